#include "ui/dialogs.hpp"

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

// NOLINTEND(bugprone-unchecked-optional-access)
