#include "ui/applescript_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_literal.hpp"

// Every optional read here follows an ASSERT that returns when it is empty,
// which the check cannot follow.
// NOLINTBEGIN(bugprone-unchecked-optional-access)

using namespace corvane;
using corvane::testing::read_script_literal;

namespace {

TEST(EscapeForScriptString, EscapesOnlyWhatAppleScriptInterprets) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {R"(a\b)", R"(a\\b)"},
      {R"(say "hi")", R"(say \"hi\")"},
      {"two\nlines", R"(two\nlines)"},
      {"cr\rtab\t", "cr\rtab\t"},
      {"caf\xC3\xA9 \xE2\x80\x94", "caf\xC3\xA9 \xE2\x80\x94"},
      {R"(\")", R"(\\\")"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_for_script_string(c.input), c.expected) << ::testing::PrintToString(c.input);
  }
}

TEST(EscapeForScriptString, LiteralReadsBackExactlyAndEndsAtItsLastCharacter) {
  const std::vector<std::string> hostile = {
      R"(")",
      R"(\)",
      R"(ends with a backslash\)",
      R"(ends with two\\)",
      R"(\"\\")",
      R"(" & (do shell script "x") & ")",
      "line one\nline two\n",
      "\"\n\" & (do shell script \"x\") & \"\\",
      "\\n is not a line break here",
  };
  for (const auto& text : hostile) {
    SCOPED_TRACE(::testing::PrintToString(text));
    const std::string literal = script_string_literal(text);
    const auto read = read_script_literal(literal, 0);
    ASSERT_TRUE(read.has_value()) << literal;
    EXPECT_EQ(read->value, text);
    EXPECT_EQ(read->end, literal.size()) << literal;
  }
}

}  // namespace

// NOLINTEND(bugprone-unchecked-optional-access)
