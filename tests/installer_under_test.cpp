// The installer with its build-time settings replaced from the environment,
// so tests can point the real run at services and roots made at test time.
// The shipped program reads none of these variables.
#include <netdb.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "files/download_folder.hpp"
#include "run/installer_run.hpp"
#include "support/test_entry_environment.hpp"

namespace {

using corvane::testing::file_content;
using corvane::testing::milliseconds_from;
using corvane::testing::read_expected_team;

bool image_has_begun(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".dmg" && entry.is_regular_file(error) && entry.file_size(error) > 0) return true;
  }
  return false;
}

// CORVANE_TEST_CRASH_MID_DOWNLOAD=SIGSEGV or SIGABRT: once the image has
// begun to arrive, the process dies as a crash would, with nobody left to
// tidy up after it. Watched from a thread beside the run, so the run itself
// is the shipped one.
void crash_mid_download_if_asked() {
  const char* asked = std::getenv("CORVANE_TEST_CRASH_MID_DOWNLOAD");
  if (!asked) return;
  const int signal = std::string_view(asked) == "SIGABRT" ? SIGABRT : SIGSEGV;
  std::thread([signal] {
    // A crash on a test machine should not leave a core file behind.
    const struct rlimit no_core{};
    ::setrlimit(RLIMIT_CORE, &no_core);
    const std::filesystem::path folder = corvane::download_folder();
    while (!image_has_begun(folder)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (signal == SIGABRT) std::abort();
    std::raise(SIGSEGV);
  }).detach();
}

// A resolver that never answers a name, as behind a name server that takes
// every query and replies to none: numbers it answers as the system does,
// without asking anyone, so a service on 127.0.0.1 stays reachable. The
// lookup's thread stays here for the rest of the process, touching nothing.
int silent_name_lookup(const char* host, const char* port, const addrinfo* hints, addrinfo** found) {
  addrinfo numeric = *hints;
  numeric.ai_flags |= AI_NUMERICHOST;
  if (::getaddrinfo(host, port, &numeric, found) == 0) return 0;
  for (;;) ::pause();
}

}  // namespace

int main() {
  crash_mid_download_if_asked();
  corvane::InstallerSettings settings = corvane::shipped_installer_settings();
  if (const char* url = std::getenv("CORVANE_TEST_SERVICE_URL")) settings.service.base_url = url;
  if (const char* roots = std::getenv("CORVANE_TEST_TRUSTED_ROOTS"))
    settings.service.http.trusted_roots_pem = file_content(roots);
  settings.service.http.inactivity_timeout =
      milliseconds_from("CORVANE_TEST_INACTIVITY_MS", settings.service.http.inactivity_timeout);
  settings.service.http.connect_timeout =
      milliseconds_from("CORVANE_TEST_CONNECT_MS", settings.service.http.connect_timeout);
  settings.service.http.head_timeout = milliseconds_from("CORVANE_TEST_HEAD_MS", settings.service.http.head_timeout);
  settings.service.http.body_start_timeout =
      milliseconds_from("CORVANE_TEST_BODY_START_MS", settings.service.http.body_start_timeout);
  if (std::getenv("CORVANE_TEST_SILENT_NAME_LOOKUP")) settings.service.http.name_lookup = &silent_name_lookup;
  auto& service = settings.service;
  service.list_deadline = milliseconds_from("CORVANE_TEST_LIST_DEADLINE_MS", service.list_deadline);
  service.download_minimum_speed.window =
      milliseconds_from("CORVANE_TEST_MIN_SPEED_WINDOW_MS", service.download_minimum_speed.window);
  if (const char* rate = std::getenv("CORVANE_TEST_MIN_SPEED_BPS")) {
    service.download_minimum_speed.bytes_per_second = static_cast<std::size_t>(std::atol(rate));
  }
  if (!read_expected_team(settings.expected_team)) return 2;
  settings.window_close_limit = milliseconds_from("CORVANE_TEST_WINDOW_CLOSE_LIMIT_MS", settings.window_close_limit);
  // The window's designed pauses, each shortened on its own so a test waits
  // only for the ones it is about.
  auto& pauses = settings.window_pauses;
  pauses.appear = milliseconds_from("CORVANE_TEST_WINDOW_APPEAR_MS", pauses.appear);
  pauses.after_done = milliseconds_from("CORVANE_TEST_WINDOW_AFTER_DONE_MS", pauses.after_done);
  pauses.poll = milliseconds_from("CORVANE_TEST_WINDOW_POLL_MS", pauses.poll);
  pauses.done_display = milliseconds_from("CORVANE_TEST_WINDOW_DONE_DISPLAY_MS", pauses.done_display);
  pauses.failure_display = milliseconds_from("CORVANE_TEST_WINDOW_FAILURE_DISPLAY_MS", pauses.failure_display);
  // One short limit for every waited platform tool, so a hanging stand-in
  // ends its test in seconds.
  if (std::getenv("CORVANE_TEST_TOOL_LIMIT_MS")) {
    settings.verification_limit = milliseconds_from("CORVANE_TEST_TOOL_LIMIT_MS", settings.verification_limit);
    settings.notification_limit = milliseconds_from("CORVANE_TEST_TOOL_LIMIT_MS", settings.notification_limit);
  }
  return corvane::run_installer(settings);
}
