#include "dialogs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_literal.hpp"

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

TEST(DialogScripts, AreExactlyTheExpectedAppleScript) {
  struct Case {
    const char* what;
    std::string script;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"start notification", start_notification_script(),
       R"(display notification "Checking for latest version..." with title "corvane Installer")"},
      {"error dialog", error_dialog_script(R"(a "b")"),
       R"(display dialog "a \"b\"" with title "corvane Installer" buttons {"Try Again", "Close"} default button "Try Again" with icon stop)"},
      // The \n pairs are meant for the script compiler, which makes them line breaks.
      {"success dialog", success_dialog_script(),
       R"(display dialog "corvane has been downloaded successfully.\n\nThe disk image will open — drag corvane to your Applications folder to install." with title "corvane Installer" buttons {"OK"} default button "OK" with icon note)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.script, c.expected) << c.what;
  }
}

TEST(DialogScripts, ErrorMessageCannotLeaveItsLiteral) {
  const std::string message = "x\" buttons {\"Evil\"}\n\" & (do shell script \"x\") & \"\\";
  const std::string script = error_dialog_script(message);
  const std::string_view opening = "display dialog ";
  ASSERT_TRUE(script.starts_with(opening)) << script;
  const auto read = read_script_literal(script, opening.size());
  ASSERT_TRUE(read.has_value()) << script;
  EXPECT_EQ(read->value, message);
  EXPECT_EQ(
      script.substr(read->end),
      R"( with title "corvane Installer" buttons {"Try Again", "Close"} default button "Try Again" with icon stop)");
}

}  // namespace
