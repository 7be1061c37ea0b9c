#include "gui.hpp"

#include <cstdlib>

#include "build_settings.hpp"
#include "console.hpp"
#include "dialogs.hpp"
#include "download.hpp"
#include "process.hpp"
#include "progress_window.hpp"
#include "text.hpp"
#include "verification.hpp"

namespace corvane {
namespace {

constexpr std::string_view BANNER = "\x1b[1mcorvane Desktop Installer\x1b[0m\n\n";

int install(const InstallerChoice& choice, const InstallerSettings& settings) {
  ProgressWindow window = start_progress_window(choice.version_label);

  auto downloaded = download_asset(settings.service, choice.asset_url, choice.asset_name, choice.listed);
  if (!downloaded) {
    const std::string message = "Download failed: " + downloaded.error();
    report_progress_failure(downloaded.error());
    write_standard_error("\n" + message + "\n");
    await_progress_window(window, settings.window_close_limit);
    show_error_dialog(message);
    return 1;
  }
  const std::string& path = *downloaded;
  write_standard_error("\n");
  finish_progress_window(window);

  mark_as_downloaded(path);
  if (verify_installer(path) == Verdict::withhold) return 0;

  write_standard_output("Opening " + utf8_lossy(path) + "...\n");
  (void)run_child({.argv = {"open", path}});
  show_success_dialog();
  return 0;
}

}  // namespace

InstallerSettings shipped_installer_settings() {
  InstallerSettings settings;
  settings.service.base_url = std::string(RELEASE_SERVICE_BASE_URL);
  settings.service.http.trusted_roots_pem = std::string(BUILT_IN_TRUSTED_ROOTS_PEM);
  return settings;
}

int run_installer(const InstallerSettings& settings) {
  prepare_standard_streams();
  write_standard_output(BANNER);
  show_start_notification();
  write_standard_output("Checking for latest version...\n");

  auto release = fetch_latest_release(settings.service);
  if (!release) {
    const std::string message = "Failed to check for updates: " + release.error();
    show_error_dialog(message);
    write_standard_error(message + "\n");
    return 1;
  }
  auto choice = choose_installer_asset(*release);
  if (!choice) {
    show_error_dialog(choice.error());
    return 1;
  }
  write_standard_output("Downloading " + choice->version_label + "...\n");
  return install(*choice, settings);
}

void run() {
  if (int status = run_installer(shipped_installer_settings()); status != 0) std::exit(status);
}

}  // namespace corvane
