// The osascript stand-in plays the progress window from the script the
// installer hands it, finding the poll where the script writes it. These
// tests hold its reading to the poll the script is built from, so a script
// reworded past what the stand-in knows fails here, naming the piece it no
// longer finds, rather than as a window that never opened in some run.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "base/process.hpp"
#include "local_service.hpp"
#include "ui/progress_window.hpp"

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Pauses that differ from each other and from the shipped ones, so a wait
// read from the wrong place shows.
constexpr WindowPauses PAUSES{
    .appear = 0ms, .after_done = 0ms, .poll = 50ms, .done_display = 1250ms, .failure_display = 7000ms};
// A folder name that needs quoting in the shell and escaping in the script.
constexpr std::string_view FOLDER = "/tmp/it's a \"folder\" \\ here";
constexpr pid_t INSTALLER = 4321;

// What the stand-in reads from `script`: its JSON, or its complaint.
FinishedChild stand_in_reading(const std::string& script) {
  corvane::testing::TemporaryFolder folder;
  const fs::path file = folder.path() / "window.applescript";
  corvane::testing::write_file(file, script);
  auto finished =
      run_child({.argv = {CORVANE_TEST_PYTHON, std::string(CORVANE_STAND_INS_DIR) + "/window_script.py", file.string()},
                 .standard_input = StreamSetup::null_device,
                 .standard_output = StreamSetup::capture,
                 .standard_error = StreamSetup::capture,
                 .time_limit = 30s});
  if (!finished) throw std::runtime_error("cannot run the stand-in's reader: " + finished.error());
  return *std::move(finished);
}

TEST(WindowScriptContract, TheStandInReadsThePollTheScriptIsBuiltFrom) {
  const std::string script = progress_window_script("1.4 \"beta\"", FOLDER, INSTALLER, PAUSES);
  const WindowPoll poll = window_poll(FOLDER, INSTALLER, PAUSES);

  const FinishedChild reading = stand_in_reading(script);
  ASSERT_TRUE(reading.exit.succeeded()) << reading.standard_error;
  const auto read = nlohmann::json::parse(reading.standard_output);
  EXPECT_EQ(read.at("read_progress"), poll.read_progress);
  EXPECT_EQ(read.at("read_detail"), poll.read_detail);
  EXPECT_EQ(read.at("installer_gone"), poll.installer_gone);
  EXPECT_EQ(read.at("after_done"), poll.after_done);
  EXPECT_EQ(read.at("after_failure"), poll.after_failure);
  EXPECT_EQ(read.at("between_polls"), poll.between_polls);
}

// A script worded past what the stand-in knows is refused with the piece it
// missed, not played with a guess.
TEST(WindowScriptContract, ARewordedScriptIsRefusedNamingWhatTheStandInMissed) {
  const std::string script = progress_window_script("1.4", FOLDER, INSTALLER, PAUSES);
  struct Rewording {
    std::string_view from, to, named;
  };
  const Rewording rewordings[] = {
      {"set windowProcess to", "set theWindowProcess to", "window process id"},
      {"set progressLine to do shell script", "set progressLine to (do shell script", "progress poll"},
      {"set detailText to do shell script", "set detailText to (do shell script", "detail poll"},
      {"if progressLine is \"GONE\"", "if progressLine = \"GONE\"", "ended installer"},
      {"my waitDispatchingEvents(0.05)", "my waitDispatchingEvents(pollSeconds)", "three waits"},
  };
  for (const auto& rewording : rewordings) {
    SCOPED_TRACE(rewording.named);
    std::string reworded = script;
    const std::size_t at = reworded.find(rewording.from);
    ASSERT_NE(at, std::string::npos) << "the script no longer holds: " << rewording.from;
    reworded.replace(at, rewording.from.size(), rewording.to);

    const FinishedChild reading = stand_in_reading(reworded);
    EXPECT_TRUE(reading.exit.exited && reading.exit.exit_status == 1) << reading.standard_output;
    EXPECT_NE(reading.standard_error.find(rewording.named), std::string::npos) << reading.standard_error;
  }
}

}  // namespace
