#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

/// The most characters an error dialog shows; a longer message is cut and
/// ends in "…".
inline constexpr std::size_t ERROR_DIALOG_TEXT_LIMIT = 2000;

std::string start_notification_script();
std::string error_dialog_script(std::string_view message);
std::string success_dialog_script();

/// Posts the start notification and waits for the script runner, at most
/// `limit` (then it is ended); what the runner does is not examined.
void show_start_notification(std::chrono::milliseconds limit);

/// Shows the modal error dialog and returns once the user dismissed it, or at
/// once when the script runner cannot run.
void show_error_dialog(std::string_view message);

/// Shows the modal success dialog, like show_error_dialog.
void show_success_dialog();

}  // namespace corvane
