#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "local_service.hpp"

namespace corvane::testing {

struct InstallerRunOptions {
  std::string service_url;
  /// PEM file of roots to trust; the test CA by default.
  std::string trusted_roots;
  /// Stand-in platform tools placed on PATH; leave one out to make it missing.
  std::vector<std::string> tools = {"osascript", "spctl", "codesign", "open"};
  /// The team the image's signature must belong to; empty for no pin, whatever
  /// the build was configured with.
  std::string expected_team_id;
  /// Extra environment, such as STAND_IN_SPCTL=reject.
  std::map<std::string, std::string> environment;
  std::vector<std::string> arguments;
  /// TMPDIR for the run; a fresh folder when empty.
  std::optional<std::string> tmpdir;
  /// Shell commands run just before the installer replaces the shell, to
  /// start it in a hostile state: "exec >&-;" closes standard output.
  std::string shell_prefix;
  /// A command the installer is started through, followed by the
  /// installer's own command line: one that gives it a private resolver
  /// configuration, for instance.
  std::vector<std::string> launcher;
  /// When set, this signal is sent to the installer once the window is up
  /// and the image has begun to arrive, as a user closing the Terminal would.
  int signal_while_downloading = 0;
  /// The window's pauses as shipped (0.5 s and 0.8 s in the run; 0.3 s,
  /// 0.5 s and 5 s in the window) rather than the short ones every other
  /// run takes, for the few tests that are about them.
  bool shipped_window_pauses = false;
  /// When set, a run still going after this long is killed and reported as
  /// timed out, so a test of something that could hang fails rather than
  /// holding up the suite.
  std::optional<std::chrono::milliseconds> time_limit;
};

/// The window's pauses of a test run, in milliseconds: short, yet long
/// enough for the window to start, read a record and show it.
inline constexpr int TEST_WINDOW_APPEAR_MS = 100;
inline constexpr int TEST_WINDOW_AFTER_DONE_MS = 500;
inline constexpr int TEST_WINDOW_POLL_MS = 50;
inline constexpr int TEST_WINDOW_DONE_DISPLAY_MS = 50;
inline constexpr int TEST_WINDOW_FAILURE_DISPLAY_MS = 200;

struct InstallerRunResult {
  ChildExit exit;
  std::string standard_output;
  std::string standard_error;
  /// One entry per stand-in invocation: tool, argv, stdin, stdout, stderr, start.
  std::vector<nlohmann::json> calls;
  /// What the stand-in window read from the progress channel, line by line.
  std::vector<std::string> window_reads;
  std::filesystem::path tmpdir;
  /// Where the stand-ins left their records (calls.jsonl, window.pid, ...).
  std::filesystem::path logs;

  std::vector<nlohmann::json> calls_of(const std::string& tool) const;
  /// The dialog texts shown by `display dialog` scripts, in order.
  std::vector<std::string> dialog_scripts() const;
};

/// Whether `pid` still runs, asked as on any POSIX system (kill(pid, 0),
/// waitpid for our own children, then the state ps reports for others): a
/// zombie, ended and waiting for whoever adopted it to reap it, does not
/// runs. Throws when ps cannot be run, so a test cannot pass unasked.
bool still_running(pid_t pid);

/// The process id a stand-in wrote into `file` (window.pid, ...), 0 when none.
pid_t recorded_pid(const std::filesystem::path& file);

/// Runs the built installer (its test entry) with the stand-in tools first
/// and only on PATH, in a scratch folder, and collects what it did.
class InstallerRun {
 public:
  InstallerRunResult run(const InstallerRunOptions& options);

 private:
  TemporaryFolder scratch_;
  int runs_ = 0;
};

}  // namespace corvane::testing
