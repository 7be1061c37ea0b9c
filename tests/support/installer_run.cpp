#include "installer_run.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace corvane::testing {
namespace fs = std::filesystem;

bool still_running(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  int status = 0;
  const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
  if (reaped == pid) return false;
  if (reaped == 0) return true;
  // Not our child: only ps can tell a zombie; gone by now, it prints nothing.
  const auto state = run_child({.argv = {"ps", "-o", "stat=", "-p", std::to_string(pid)},
                                .standard_input = StreamSetup::null_device,
                                .standard_output = StreamSetup::capture,
                                .standard_error = StreamSetup::null_device});
  if (!state) throw std::runtime_error("cannot run ps: " + state.error());
  const auto letter = state->standard_output.find_first_not_of(" \t\n");
  return letter != std::string::npos && state->standard_output[letter] != 'Z';
}

pid_t recorded_pid(const fs::path& file) {
  const std::string text = read_file(file);
  return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
}

std::vector<nlohmann::json> InstallerRunResult::calls_of(const std::string& tool) const {
  std::vector<nlohmann::json> found;
  for (const auto& call : calls) {
    if (call["tool"] == tool) found.push_back(call);
  }
  return found;
}

std::vector<std::string> InstallerRunResult::dialog_scripts() const {
  std::vector<std::string> scripts;
  for (const auto& call : calls_of("osascript")) {
    const auto& argv = call["argv"];
    if (argv.size() == 2 && argv[1].get<std::string>().starts_with("display dialog")) {
      scripts.push_back(argv[1].get<std::string>());
    }
  }
  return scripts;
}

InstallerRunResult InstallerRun::run(const InstallerRunOptions& options) {
  const fs::path run_folder = scratch_.path() / std::to_string(++runs_);
  const fs::path bin = run_folder / "bin";
  const fs::path logs = run_folder / "logs";
  fs::create_directories(bin);
  fs::create_directories(logs);
  for (const auto& tool : options.tools) {
    fs::create_symlink(fs::path(CORVANE_STAND_INS_DIR) / tool, bin / tool);
  }
  InstallerRunResult result;
  result.logs = logs;
  result.tmpdir = options.tmpdir ? fs::path(*options.tmpdir) : run_folder / "tmp";
  // Ours alone, as a user's temporary directory is, whatever the umask: the
  // installer refuses one that others could rename its folder in.
  if (!options.tmpdir) {
    fs::create_directories(result.tmpdir);
    fs::permissions(run_folder, fs::perms::owner_all);
    fs::permissions(result.tmpdir, fs::perms::owner_all);
  }

  std::vector<std::string> environment = {
      "PATH=" + bin.string(),
      "TMPDIR=" + result.tmpdir.string(),
      "STAND_IN_LOG_DIR=" + logs.string(),
      "CORVANE_TEST_SERVICE_URL=" + options.service_url,
      "CORVANE_TEST_EXPECTED_TEAM_ID=" + options.expected_team_id,
      "CORVANE_TEST_TRUSTED_ROOTS=" +
          (options.trusted_roots.empty() ? (test_certificates() / "ca.pem").string() : options.trusted_roots),
  };
  if (!options.shipped_window_pauses) {
    environment.insert(environment.end(),
                       {"CORVANE_TEST_WINDOW_APPEAR_MS=" + std::to_string(TEST_WINDOW_APPEAR_MS),
                        "CORVANE_TEST_WINDOW_AFTER_DONE_MS=" + std::to_string(TEST_WINDOW_AFTER_DONE_MS),
                        "CORVANE_TEST_WINDOW_POLL_MS=" + std::to_string(TEST_WINDOW_POLL_MS),
                        "CORVANE_TEST_WINDOW_DONE_DISPLAY_MS=" + std::to_string(TEST_WINDOW_DONE_DISPLAY_MS),
                        "CORVANE_TEST_WINDOW_FAILURE_DISPLAY_MS=" + std::to_string(TEST_WINDOW_FAILURE_DISPLAY_MS)});
  }
  for (const auto& [name, value] : options.environment) environment.push_back(name + "=" + value);

  // The window is the one that knows when the image is under way: it reads
  // the run's records, and its parent is the installer.
  if (options.signal_while_downloading != 0) {
    environment.push_back("STAND_IN_WINDOW_SIGNALS_INSTALLER=" + std::to_string(options.signal_while_downloading));
  }
  const std::string& shell_prefix = options.shell_prefix;
  std::vector<std::string> argv = {CORVANE_INSTALLER_UNDER_TEST};
  if (!shell_prefix.empty()) {
    argv = {"/bin/sh", "-c", shell_prefix + " exec \"$0\" \"$@\"", CORVANE_INSTALLER_UNDER_TEST};
  }
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  argv.insert(argv.begin(), options.launcher.begin(), options.launcher.end());
  auto finished = run_child({.argv = argv,
                             .standard_input = StreamSetup::null_device,
                             .standard_output = StreamSetup::capture,
                             .standard_error = StreamSetup::capture,
                             .environment = environment,
                             // Tests judge everything the installer wrote, however much.
                             .capture_limit = std::numeric_limits<std::size_t>::max(),
                             .time_limit = options.time_limit});
  if (!finished) throw std::runtime_error("cannot run the installer: " + finished.error());
  result.exit = finished->exit;
  result.standard_output = finished->standard_output;
  result.standard_error = finished->standard_error;

  std::istringstream calls(read_file(logs / "calls.jsonl"));
  for (std::string line; std::getline(calls, line);) {
    if (!line.empty()) result.calls.push_back(nlohmann::json::parse(line));
  }
  std::istringstream reads(read_file(logs / "window-reads.txt"));
  for (std::string line; std::getline(reads, line);) {
    // A window the stand-in refused to play would otherwise show only as
    // some missing step far from its cause.
    if (line.starts_with("error:")) ADD_FAILURE() << "window-reads.txt: " << line;
    result.window_reads.push_back(line);
  }
  return result;
}

}  // namespace corvane::testing
