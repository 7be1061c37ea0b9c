#include "dialogs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace corvane;

namespace {

struct ScriptLiteral {
  std::string value;
  std::size_t end;  // one past the closing quote
};

// Reads the AppleScript string literal whose opening quote is at `open`, as
// the script compiler would; nothing when it never closes or holds an escape
// the compiler would reject.
std::optional<ScriptLiteral> read_script_literal(std::string_view script, std::size_t open) {
  if (open >= script.size() || script[open] != '"') return std::nullopt;
  std::string value;
  for (std::size_t i = open + 1; i < script.size(); ++i) {
    if (script[i] == '"') return ScriptLiteral{value, i + 1};
    if (script[i] != '\\') {
      value += script[i];
      continue;
    }
    if (++i == script.size()) return std::nullopt;
    switch (script[i]) {
      case 'n': value += '\n'; break;
      case 't': value += '\t'; break;
      case 'r': value += '\r'; break;
      case '"':
      case '\\': value += script[i]; break;
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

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
    EXPECT_EQ(escape_for_script_string(c.input), c.expected) << testing::PrintToString(c.input);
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
    SCOPED_TRACE(testing::PrintToString(text));
    const std::string literal = "\"" + escape_for_script_string(text) + "\"";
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
  EXPECT_EQ(script.substr(read->end),
            R"( with title "corvane Installer" buttons {"Try Again", "Close"} default button "Try Again" with icon stop)");
}

}  // namespace
