#include "ui/dialogs.hpp"

#include "base/process.hpp"
#include "base/text.hpp"
#include "ui/applescript_text.hpp"

namespace corvane {
namespace {

// The dialogs share our console, so what the runner prints lands beside our
// own lines; the outcome never changes what the installer does next.
void run_script_sharing_console(const std::string& script) { (void)run_child({.argv = {"osascript", "-e", script}}); }

}  // namespace

std::string start_notification_script() {
  return "display notification " + script_string_literal("Checking for latest version...") + " with title " +
         script_string_literal(INSTALLER_TITLE);
}

std::string error_dialog_script(std::string_view message) {
  return "display dialog " + script_string_literal(message) + " with title " + script_string_literal(INSTALLER_TITLE) +
         " buttons {\"Try Again\", \"Close\"} default button \"Try Again\" with icon stop";
}

std::string success_dialog_script() {
  // The \n pairs stay as written: the script runner turns them into line breaks.
  return "display dialog \"corvane has been downloaded successfully.\\n\\nThe disk image will open \u2014 drag "
         "corvane to your Applications folder to install.\" with title " +
         script_string_literal(INSTALLER_TITLE) + " buttons {\"OK\"} default button \"OK\" with icon note";
}

// Unlike the dialogs, nothing here waits for the user, so a runner that
// does not return has hung and must not hold the update check.
void show_start_notification(std::chrono::milliseconds limit) {
  // Whether the notice showed changes nothing the installer does next.
  (void)run_child({.argv = {"osascript", "-e", start_notification_script()},
                   .standard_input = StreamSetup::null_device,
                   .standard_output = StreamSetup::capture,
                   .standard_error = StreamSetup::capture,
                   .time_limit = limit});
}

void show_error_dialog(std::string_view message) {
  // The script is one argument of the runner; past the system's argument
  // size it would not start at all and the user would see nothing.
  run_script_sharing_console(error_dialog_script(shorten_for_message(message, ERROR_DIALOG_TEXT_LIMIT)));
}

void show_success_dialog() { run_script_sharing_console(success_dialog_script()); }

}  // namespace corvane
