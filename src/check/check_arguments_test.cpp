#include "check/check_arguments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

std::expected<CheckArguments, std::string> parse(std::vector<std::string_view> arguments) {
  return parse_check_arguments(arguments);
}

TEST(CheckArguments, TakesEachOptionWithItsValueNextOrAfterAnEqualsSign) {
  auto parsed = parse({"--list", "saved.json", "--expect=v1.5.0", "--json", "--download", "out"});
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->list, "saved.json");
  EXPECT_EQ(parsed->expect, "v1.5.0");
  EXPECT_TRUE(parsed->json);
  EXPECT_EQ(parsed->download, "out");
  EXPECT_FALSE(parsed->help);

  auto dashed = parse({"--download=-images", "--expect=--json"});
  ASSERT_TRUE(dashed) << dashed.error();
  EXPECT_EQ(dashed->download, "-images");
  EXPECT_EQ(dashed->expect, "--json");
  EXPECT_FALSE(dashed->json);

  auto none = parse({});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->list || none->expect || none->download || none->json || none->help);
}

TEST(CheckArguments, RefusesWhatItCannotTakeWithOneLine) {
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
      {{"--lists", "x"}, "unknown option \"--lists\""},
      {{"saved.json"}, "unknown option \"saved.json\""},
      {{"--list"}, "--list needs a value"},
      {{"--expect="}, "--expect needs a value"},
      {{"--list", "a", "--list", "b"}, "--list is given twice"},
      {{std::string_view("--list=a\0b", 10)}, "--list holds a NUL byte"},
      {{"--x\x1b[2J"}, "unknown option \"--x\xEF\xBF\xBD[2J\""},
      {{"--json\xE2\x80\x8B"}, "unknown option \"--json<U+200B>\""},
      // An option where the value belongs is a value left out.
      {{"--expect", "--json"},
       "--expect needs a value, not the option \"--json\" (give one that begins with \"-\" as --expect=VALUE)"},
      {{"--list", "-h", "--json"},
       "--list needs a value, not the option \"-h\" (give one that begins with \"-\" as --list=VALUE)"},
  };
  for (const auto& [arguments, failure] : cases) {
    auto parsed = parse(arguments);
    ASSERT_FALSE(parsed) << failure;
    EXPECT_EQ(parsed.error(), failure);
  }
}

TEST(CheckArguments, TellsAUrlFromAFile) {
  EXPECT_TRUE(names_url("https://staging.example/releases"));
  EXPECT_TRUE(names_url("http://127.0.0.1:8080/releases"));
  EXPECT_FALSE(names_url("releases.json"));
  EXPECT_FALSE(names_url("./https:/x"));
}

}  // namespace
}  // namespace corvane
