#include "text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace corvane;

namespace {

const std::string FFFD = "\xEF\xBF\xBD";

TEST(Utf8Lossy, KeepsValidTextByteForByte) {
  const std::string text = "plain, caf\xC3\xA9, \xE2\x80\x94, \xE6\x97\xA5\xE6\x9C\xAC, \xF0\x9F\x98\x80, \xF4\x8F\xBF\xBF";
  EXPECT_EQ(utf8_lossy(text), text);
  EXPECT_EQ(utf8_lossy(""), "");
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidPieceWithOneReplacementCharacter) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a\xFF" "b", "a" + FFFD + "b"},
      {"\x80\xBF", FFFD + FFFD},
      // A sequence cut short is one fault, whether the text ends there or not.
      {"x\xE2\x82", "x" + FFFD},
      {"\xE2\x82z", FFFD + "z"},
      {"\xF0\x9F\x98", FFFD},
      // Overlong forms and surrogates are not code points in UTF-8: no prefix
      // of them is valid, so every byte is its own fault.
      {"\xC0\xAF", FFFD + FFFD},
      {"\xE0\x80\xAF", FFFD + FFFD + FFFD},
      {"\xED\xA0\x80", FFFD + FFFD + FFFD},
      {"\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.input), c.expected) << "input bytes: " << testing::PrintToString(c.input);
  }
}

TEST(TrimUnicodeWhitespace, TrimsAsciiAndUnicodeSpacesAtBothEndsOnly) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {" \t\r\n 1.4 beta \n\t ", "1.4 beta"},
      {"\xC2\xA0\xE3\x80\x80name\xE3\x80\x80\xC2\xA0", "name"},
      {"a \xC2\xA0\xE3\x80\x80 b", "a \xC2\xA0\xE3\x80\x80 b"},
      {" \xC2\xA0\xE3\x80\x80\t", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_unicode_whitespace(c.input), c.expected) << testing::PrintToString(c.input);
  }
}

TEST(ParseUnsignedDecimal, AcceptsOnlyDigitsWithOptionalPlusThatFitIn64Bits) {
  struct Case {
    std::string input;
    std::optional<std::uint64_t> expected;
  };
  const std::vector<Case> cases = {
      {"0", 0},
      {"007", 7},
      {"+5", 5},
      {"18446744073709551615", UINT64_MAX},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {"-5", std::nullopt},
      {"5x", std::nullopt},
      {" 5", std::nullopt},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_unsigned_decimal(c.input), c.expected) << '"' << c.input << '"';
  }
}

TEST(JoinPath, AddsOneSeparatorOnlyWhereNeeded) {
  struct Case {
    std::string folder;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", "n"},
      {"/tmp/", "/tmp/n"},
      {"/tmp", "/tmp/n"},
      {"rel", "rel/n"},
      {"/", "/n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_path(c.folder, "n"), c.expected) << '"' << c.folder << '"';
  }
}

}  // namespace
