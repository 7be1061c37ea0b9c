#include "run/installer_run.hpp"

#include <cstdlib>
#include <utility>

#include "base/console.hpp"
#include "base/file_identity.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "base/time_zone_file.hpp"
#include "download/download.hpp"
#include "files/download_folder.hpp"
#include "files/run_lock.hpp"
#include "http/http.hpp"
#include "messages/obstacle_sentence.hpp"
#include "messages/run_messages.hpp"
#include "messages/verification_messages.hpp"
#include "ui/dialogs.hpp"
#include "ui/progress_window.hpp"
#include "ui/window_signals.hpp"
#include "verification/image_checks.hpp"
#include "verification/quarantine.hpp"
#include "verification/verification.hpp"

namespace corvane {
namespace {

constexpr std::string_view BANNER = "\x1b[1mcorvane Desktop Installer\x1b[0m\n\n";

constexpr std::string_view ANOTHER_RUN_MESSAGE = "Another corvane installer is already running.";

// A download that failed, as the user learns of it: the console line first,
// then the dialog.
int report_download_failure(const std::string& message) {
  write_standard_error_line("\n" + message + "\n");
  show_error_dialog(message);
  return 1;
}

// The image's path no longer names the file the run wrote and checked, so
// neither a verdict nor `open` would be about our image. Nothing more is
// run; the user learns why as for any failure that ends the run, since the
// run could not do what it set out to.
int report_image_replaced(const std::string& why) {
  const std::string message = text_for_display("The downloaded installer was not opened: " + why);
  write_standard_error_line(message + "\n");
  show_error_dialog(message);
  return 1;
}

// The image's checks as the user follows them: each line as soon as what it
// tells is known, so the warning about an assessment that could not run
// comes before the check that follows it. Fails with confirm_image's text
// once the path no longer names the image.
std::expected<Verdict, std::string> verify_image(const WrittenFile& image, const InstallerSettings& settings) {
  write_standard_output(verifying_line(image));
  auto assessment = assess_image(image, settings.verification_limit);
  if (!assessment) return std::unexpected(std::move(assessment.error()));
  if (auto warning = assessment_warning_line(*assessment)) write_standard_output(*warning);
  auto found =
      verify_assessed_image(image, std::move(*assessment), settings.expected_team, settings.verification_limit);
  if (!found) return std::unexpected(std::move(found.error()));
  const VerificationWords words = verification_words(*found, settings.expected_team);
  if (!words.console_line.empty()) write_standard_output(words.console_line);
  if (!words.dialog.empty()) show_error_dialog(words.dialog);
  return found->verdict;
}

// The download beside its window. The window goes away on every path, even
// when the run is ended by a signal meanwhile; the partial image stays.
std::expected<WrittenFile, std::string> download_beside_window(const InstallerChoice& choice,
                                                               const DownloadFolder& folder,
                                                               const InstallerSettings& settings) {
  ProgressChannel channel(folder);
  WindowSignalGuard signals;
  ProgressWindow window =
      start_progress_window(text_for_display(choice.version_label), folder, channel, settings.window_pauses);
  signals.watch(window.process ? window.process->pid() : 0);

  DownloadProgressDisplay progress(&channel);
  auto downloaded = download_asset(image_request_settings(settings.service), choice.asset_url, choice.asset_name,
                                   folder, progress, choice.listed);
  if (!downloaded) {
    const std::string reason = with_obstacle_sentence(downloaded.error().text, downloaded.error().obstacle);
    const std::string message = download_failure_message(reason);
    report_progress_failure(channel, text_for_display(reason));
    progress.end_line_with(message);
    await_progress_window(window, settings.window_close_limit);
    return std::unexpected(message);
  }
  progress.end_line();
  finish_progress_window(window, channel, settings.window_pauses);
  return *downloaded;
}

// Everything the run writes lives in the download folder, and the run lock
// there is taken before any of it is: a second run of the same user (a
// double-click twice) would otherwise write the same image and channel, and
// the checks and `open` of one run could be shown the other's half-written
// file. The lock is held until the run ends, through verification and open.
// Only its holder clears out what other users left in the folder, so a
// second run can never remove what the first is using.
int install(const InstallerChoice& choice, const InstallerSettings& settings) {
  auto folder = open_download_folder();
  if (!folder) return report_download_failure(download_failure_message(folder.error()));
  auto lock = lock_run(*folder);
  if (!lock && lock.error().held_elsewhere) {
    const std::string message(ANOTHER_RUN_MESSAGE);
    show_error_dialog(message);
    write_standard_error_line(message + "\n");
    return 1;
  }
  if (!lock) return report_download_failure(download_failure_message(lock.error().text));
  remove_foreign_entries(*folder, *lock);

  auto downloaded = download_beside_window(choice, *folder, settings);
  if (!downloaded) {
    show_error_dialog(downloaded.error());
    return 1;
  }
  const WrittenFile& image = *downloaded;

  mark_as_downloaded(image.path);
  auto verdict = verify_image(image, settings);
  if (!verdict) return report_image_replaced(verdict.error());
  if (*verdict == Verdict::withhold) return 0;
  // The last check's verdict is about our image only if the path still
  // names it, and `open` looks the path up anew.
  if (auto confirmed = confirm_image(image); !confirmed) return report_image_replaced(confirmed.error());

  write_standard_output("Opening " + line_for_display(image.path) + "...\n");
  // Opening the image is a courtesy: the download is done whatever it does.
  (void)run_child({.argv = {"open", image.path}});
  show_success_dialog();
  return 0;
}

}  // namespace

InstallerSettings shipped_installer_settings() {
  InstallerSettings settings;
  settings.service = shipped_release_service();
  settings.expected_team = shipped_expected_team();
  return settings;
}

int run_installer(const InstallerSettings& settings) {
  prepare_standard_streams();
  // Before any thread starts: each hides a variable from the environment
  // for a moment.
  settle_time_zone();
  initialise_http();
  write_standard_output(BANNER);
  show_start_notification(settings.notification_limit);
  write_standard_output("Checking for latest version...\n");

  auto update = check_for_update(settings.service, release_list_url(settings.service), nullptr);
  if (!update.choice) {
    const std::string message = text_for_display(
        with_obstacle_sentence(update_check_failure_text(update), widened<Obstacle>(update.choice.error().obstacle)));
    show_error_dialog(message);
    // A release without a disk image is told in the dialog alone.
    if (update.list_failed()) write_standard_error_line(message + "\n");
    return 1;
  }
  const InstallerChoice& choice = *update.choice;
  write_standard_output("Downloading " + line_for_display(choice.version_label) + "...\n");
  return install(choice, settings);
}

void run() {
  if (int status = run_installer(shipped_installer_settings()); status != 0) std::exit(status);
}

}  // namespace corvane
