// The installer under hostile conditions, end to end: every case must end
// with its own message and exit status, never a hang or a half-done state.
#include <gtest/gtest.h>

#include <filesystem>

#include "files/progress_channel.hpp"
#include "installer_run.hpp"
#include "local_service.hpp"
#include "release_list_builder.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::InstallerRun;
using testing::InstallerRunOptions;
using testing::InstallerRunResult;
using testing::LocalService;

std::string releases_pointing_at(const std::string& asset_url) {
  return testing::release_list_json({.assets = {{.url = asset_url}}});
}

class FaultMatrixTest : public ::testing::Test {
 protected:
  InstallerRunResult run(const std::string& base_url, InstallerRunOptions options) {
    options.service_url = base_url;
    options.environment.emplace("CORVANE_TEST_INACTIVITY_MS", "1500");
    return runner_.run(options);
  }

  InstallerRun runner_;
};

TEST_F(FaultMatrixTest, DownloadFaultsEndInTheirMessageAndStatusOne) {
  const testing::ClosedPort closed;
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed.port()) + "/corvane.dmg";
  json routes = {
      {"/reset", {{"body_size", 400000}, {"reset_after", 100000}}},
      {"/stall-head", {{"body_size", 400000}, {"stall_after_head", true}}},
      {"/stall-body", {{"body_size", 400000}, {"stall_after", 100000}}},
      {"/garbage", {{"raw", "this is not an HTTP response\r\n\r\n"}}},
      {"/big", {{"body_size", 400000}}},
  };
  LocalService assets(routes);
  // A TMPDIR that is a plain file, so no folder can be made below it.
  testing::TemporaryFolder scratch;
  const fs::path plain_file = scratch.path() / "not-a-folder";
  testing::write_file(plain_file, "");
  struct Case {
    std::string name;
    std::string asset_url;
    std::string expected_failure;  // the download's own message, after "Download failed: "
    InstallerRunOptions options = {};
  };
  const std::vector<Case> cases = {
      {"connection refused", refused,
       "Download failed: " + refused + ": Connection Failed: Connect error: Connection refused"},
      {"name does not resolve", "http://corvane-test-host.invalid/corvane.dmg",
       "Download failed: http://corvane-test-host.invalid/corvane.dmg: Dns Failed: resolve dns name "
       "'corvane-test-host.invalid:80'"},
      {"invalid URL", "not a url", "Download failed: Bad URL: "},
      {"unsupported scheme", "ftp://127.0.0.1/corvane.dmg",
       "Download failed: ftp://127.0.0.1/corvane.dmg: Unknown Scheme"},
      {"reset mid-body", assets.url("/reset"), "Read: "},
      {"stall after the head", assets.url("/stall-head"), "Read: timed out"},
      {"stall mid-body", assets.url("/stall-body"), "Read: timed out"},
      {"head that is not HTTP", assets.url("/garbage"),
       "Download failed: " + assets.url("/garbage") + ": Bad Status: "},
      {"disk fills", assets.url("/big"), "Write: File too large", {.shell_prefix = "ulimit -f 100; trap '' XFSZ;"}},
      {"download folder cannot be created",
       assets.url("/big"),
       "Create file: Not a directory",
       {.tmpdir = plain_file.string()}},
  };
  for (const auto& c : cases) {
    LocalService service(json{{"/releases", {{"body", releases_pointing_at(c.asset_url)}}}});
    const auto started = std::chrono::steady_clock::now();
    auto result = run(service.base_url(), c.options);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << c.name;
    EXPECT_EQ(result.exit.exit_status, 1) << c.name;
    const std::string line = "\nDownload failed: " + c.expected_failure;
    EXPECT_NE(result.standard_error.find(line), std::string::npos) << c.name << ": " << result.standard_error;
    ASSERT_EQ(result.dialog_scripts().size(), 1u) << c.name;
    EXPECT_TRUE(result.dialog_scripts()[0].starts_with("display dialog \"Download failed: " + c.expected_failure))
        << c.name;
    EXPECT_TRUE(result.calls_of("open").empty()) << c.name;
  }
}

TEST_F(FaultMatrixTest, AStalledReleaseListEndsTheUpdateCheck) {
  LocalService service(json{{"/releases", {{"body", "[]"}, {"stall_after_head", true}}}});
  auto result = run(service.base_url(), {});
  EXPECT_EQ(result.exit.exit_status, 1);
  EXPECT_TRUE(result.standard_error.starts_with("Failed to check for updates: Parse error: timed out"))
      << result.standard_error;
}

TEST_F(FaultMatrixTest, HostileSurroundingsStillEndInACompletedRun) {
  LocalService assets(json{{"/image", {{"body", "image bytes"}}}});
  LocalService service(json{{"/releases", {{"body", releases_pointing_at(assets.url("/image"))}}}});
  struct Case {
    std::string name;
    InstallerRunOptions options;
    std::string expected_output;  // a line standard output must hold; empty when it is closed
  };
  const std::vector<Case> cases = {
      {"standard output and error closed", {.shell_prefix = "exec >&- 2>&-;"}, ""},
      {"every platform tool missing",
       {.tools = {}},
       "Warning: could not run spctl (No such file or directory), proceeding\n"},
      {"spctl floods both streams", {.environment = {{"STAND_IN_SPCTL", "chatty"}}}, "Signature verified OK\n"},
  };
  for (const auto& c : cases) {
    auto result = run(service.base_url(), c.options);
    EXPECT_TRUE(result.exit.succeeded()) << c.name << ": " << result.standard_error;
    EXPECT_EQ(testing::read_file(result.tmpdir / "corvane-installer" / "corvane.dmg"), "image bytes") << c.name;
    if (!c.expected_output.empty()) {
      EXPECT_NE(result.standard_output.find(c.expected_output), std::string::npos) << c.name;
      continue;
    }
    // Nothing can be read from streams the shell closed, so what shows the
    // run kept them is what took their place: the null device, which the
    // children that share the console (open, the success dialog) inherit,
    // rather than a file of the run's that would have taken the lowest free
    // descriptors and received the console's lines.
    const auto opened = result.calls_of("open");
    const auto dialogs = result.calls_of("osascript");
    ASSERT_EQ(opened.size(), 1u) << c.name;
    ASSERT_FALSE(dialogs.empty()) << c.name;
    for (const auto& call : {opened[0], dialogs.back()}) {
      EXPECT_EQ(call["stdout"], "/dev/null") << c.name << ": " << call["tool"];
      EXPECT_EQ(call["stderr"], "/dev/null") << c.name << ": " << call["tool"];
    }
  }
}

TEST_F(FaultMatrixTest, ChildrenGetNoDescriptorsOfOursAndNoneIsLeftUnreaped) {
  // The image takes a second or so, so the window is sure to be up.
  LocalService assets(json{{"/image", {{"body_size", 300000}, {"piece_size", 32768}, {"piece_every", 0.12}}}});
  LocalService service(json{{"/releases", {{"body", releases_pointing_at(assets.url("/image"))}}}});
  // The installer starts with descriptors it did not open and that are not
  // close-on-exec, as a test runner's log or a terminal's leftovers are: one
  // on a file, one on the null device. A child must get none of them, nor any
  // of the installer's own (its sockets, its files), whatever the runner holds.
  testing::TemporaryFolder scratch;
  const std::string runner_log = (scratch.path() / "runner.log").string();
  const std::string held_open = "exec 3>>'" + runner_log + "' 9</dev/null;";
  // spctl rejects so that codesign runs too: every kind of child takes part.
  auto result = run(service.base_url(), {.environment = {{"STAND_IN_SPCTL", "reject"}}, .shell_prefix = held_open});
  ASSERT_TRUE(result.exit.succeeded()) << result.standard_error;
  ASSERT_EQ(result.calls.size(), 6u);
  for (const auto& call : result.calls) {
    // On the Python the suite checked, not the system's: another one (a
    // launcher in front of it) could hold descriptors of its own.
    EXPECT_EQ(call["interpreter"], CORVANE_TEST_PYTHON) << call["tool"];
    EXPECT_EQ(call["inherited_fds"], json::object()) << call["tool"] << " got more than its three standard streams";
    EXPECT_EQ(call["parent_zombies"], 0) << call["tool"] << " saw an unreaped child";
  }
}

}  // namespace
}  // namespace corvane
