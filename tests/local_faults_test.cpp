// What happens on the user's own Mac rather than on the network: signals from
// the Terminal, platform tools that misbehave, a shared temporary directory.
// Every case must end promptly, leave no window behind and write nothing
// where it must not.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "base/process.hpp"
#include "files/progress_channel.hpp"
#include "installer_run.hpp"
#include "local_service.hpp"
#include "release_list_builder.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::InstallerRun;
using testing::InstallerRunOptions;
using testing::InstallerRunResult;
using testing::LocalService;

std::string release_with(const std::string& asset_name, const std::string& asset_url) {
  return testing::release_list_json({.assets = {{.name = asset_name, .url = asset_url}}});
}

bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (testing::still_running(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class LocalFaultsTest : public ::testing::Test {
 protected:
  InstallerRunResult run(const LocalService& service, InstallerRunOptions options) {
    options.service_url = service.base_url();
    options.environment.emplace("CORVANE_TEST_INACTIVITY_MS", "60000");
    return runner_.run(options);
  }

  InstallerRun runner_;
};

TEST_F(LocalFaultsTest, ASignalDuringTheDownloadEndsTheWindowWithTheRun) {
  // The body stops arriving after its first part, so the run is caught
  // mid-download for as long as the test needs.
  LocalService assets(json{{"/image", {{"body_size", 4000000}, {"stall_after", 200000}}}});
  LocalService service(json{{"/releases", {{"body", release_with("corvane.dmg", assets.url("/image"))}}}});
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    const auto started = std::chrono::steady_clock::now();
    auto result = run(service, {.signal_while_downloading = signal});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_FALSE(result.exit.exited);
    EXPECT_EQ(result.exit.signal, signal) << result.standard_error;

    const pid_t window = testing::recorded_pid(result.logs / "window.pid");
    ASSERT_GT(window, 0) << "the window never started";
    const bool ended = ends_within(window, 2s);
    if (!ended) ::kill(window, SIGKILL);
    EXPECT_TRUE(ended) << "the window outlived the run";
    // The window also closes itself once its installer is gone; the guard
    // must not lean on that. It kills the window before the run ends, so the
    // window never gets to close itself.
    EXPECT_EQ(testing::read_file(result.logs / "window-reads.txt").find("closed:"), std::string::npos)
        << "the window was left to notice the run's end by itself";

    const fs::path image = result.tmpdir / "corvane-installer" / "corvane.dmg";
    ASSERT_TRUE(fs::exists(image));
    EXPECT_GT(fs::file_size(image), 0u) << "the partial image stays where it was";
  }
}

// Output piped into a program that has stopped reading: the pipe is full
// before the run begins, so every write finds no room. The live progress
// line is skipped, every other line waits at most about a second, and the
// run ends as it would have, lock released. On a stream that blocks for
// good the launcher ends the run after its generous minute instead.
TEST_F(LocalFaultsTest, AConsoleThatNobodyReadsCannotHoldTheRun) {
  constexpr std::size_t IMAGE_SIZE = 8 * 1024 * 1024;
  LocalService assets(json{{"/image", {{"body_size", IMAGE_SIZE}}}});
  LocalService service(json{{"/releases", {{"body", release_with("corvane.dmg", assets.url("/image"))}}}});
  for (const char* stream : {"2", "1"}) {
    SCOPED_TRACE(std::string("unread descriptor ") + stream);
    const auto started = std::chrono::steady_clock::now();
    auto result = run(service, {.launcher = {CORVANE_UNREAD_STREAM, stream, "60"}});
    ::testing::Test::RecordProperty(
        std::string("run_ms_with_unread_descriptor_") + stream,
        std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
    EXPECT_EQ(result.exit.exit_status, 0) << result.standard_output << result.standard_error;
    const auto opened = result.calls_of("open");
    EXPECT_EQ(opened.size(), 1u) << "the image was never opened";
    if (!opened.empty()) {
      EXPECT_EQ(opened[0]["shown"]["size"], IMAGE_SIZE);
    }
    // What goes to the stream that is read arrives as ever.
    if (std::string_view(stream) == "2") {
      EXPECT_NE(result.standard_output.find("Opening "), std::string::npos) << result.standard_output;
    } else {
      EXPECT_NE(result.standard_error.find("\r  8.0 MB / 8.0 MB"), std::string::npos) << result.standard_error;
    }
  }
}

TEST_F(LocalFaultsTest, PlatformToolsThatMisbehaveCannotHoldTheRun) {
  LocalService assets(json{{"/image", {{"body", "image bytes"}}}});
  LocalService service(json{{"/releases", {{"body", release_with("corvane.dmg", assets.url("/image"))}}}});
  struct Case {
    std::string name;
    std::map<std::string, std::string> environment;
    std::string console_line;  // what standard output holds after "Verifying signature of ...\n"
    bool opened;
  };
  const std::string limit = "2000";
  const std::vector<Case> cases = {
      {"spctl leaves a helper holding its pipes", {{"STAND_IN_SPCTL", "background"}}, "Signature verified OK\n", true},
      {"spctl floods both streams and rejects",
       {{"STAND_IN_SPCTL", "flood"}},
       "codesign verification OK (spctl: {path}: rejected\neee",
       true},
      {"spctl never answers",
       {{"STAND_IN_SPCTL", "hang"}, {"CORVANE_TEST_TOOL_LIMIT_MS", limit}},
       "codesign verification OK (spctl: spctl gave no verdict within 2 seconds)\n",
       true},
      {"spctl rejects and codesign never answers",
       {{"STAND_IN_SPCTL", "reject"}, {"STAND_IN_CODESIGN", "hang"}, {"CORVANE_TEST_TOOL_LIMIT_MS", limit}},
       "",
       false},
      {"the notification runner never returns",
       {{"STAND_IN_OSASCRIPT_HANG", "notification"}, {"CORVANE_TEST_TOOL_LIMIT_MS", limit}},
       "Signature verified OK\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    auto result = run(service, {.environment = c.environment});
    const auto took = std::chrono::steady_clock::now() - started;
    if (pid_t helper = testing::recorded_pid(result.logs / "spctl-background.pid"); helper > 0) ::kill(helper, SIGKILL);

    // A hang would last an hour, a held pipe half a minute.
    EXPECT_LT(took, 20s);
    EXPECT_TRUE(result.exit.succeeded()) << result.standard_error;
    const std::string path = (result.tmpdir / "corvane-installer" / "corvane.dmg").string();
    const std::string verifying = "Verifying signature of " + path + "...\n";
    const auto at = result.standard_output.find(verifying);
    ASSERT_NE(at, std::string::npos) << result.standard_output.substr(0, 2000);
    std::string expected = c.console_line;
    if (auto mark = expected.find("{path}"); mark != std::string::npos) expected.replace(mark, 6, path);
    EXPECT_TRUE(result.standard_output.substr(at + verifying.size()).starts_with(expected))
        << result.standard_output.substr(at, 2000);
    // However much a tool writes, the console gets at most what we keep.
    EXPECT_LT(result.standard_output.size(), 2 * CAPTURE_LIMIT);
    EXPECT_EQ(result.calls_of("open").size(), c.opened ? 1u : 0u);
    if (!c.opened) {
      ASSERT_EQ(result.dialog_scripts().size(), 1u);
      EXPECT_TRUE(result.dialog_scripts()[0].starts_with(
          "display dialog \"The downloaded installer could not be verified.\\n\\n" + path + ": rejected"))
          << result.dialog_scripts()[0];
    }
  }
}

TEST_F(LocalFaultsTest, ADownloadFolderThatIsNotOursAloneIsRefusedUntouched) {
  LocalService assets(json{{"/image", {{"body", "image bytes"}}}});
  LocalService service(json{{"/releases", {{"body", release_with("corvane.dmg", assets.url("/image"))}}}});
  struct Case {
    std::string name;
    bool foreign;  // handed to nobody; needs root
    fs::perms mode;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"another user's, writable by all", true, fs::perms::all, "belongs to another user"},
      {"another user's, for them alone", true, fs::perms::owner_all, "belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.foreign && ::geteuid() != 0) continue;
    testing::TemporaryFolder shared_tmp;
    const fs::path folder = shared_tmp.path() / "corvane-installer";
    fs::create_directory(folder);
    fs::permissions(folder, c.mode);
    if (c.foreign) {
      ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    }
    auto result = run(service, {.tmpdir = shared_tmp.path().string()});
    EXPECT_EQ(result.exit.exit_status, 1);
    const std::string failure = "Download failed: Create file: the download folder " + folder.string() + " " + c.reason;
    EXPECT_NE(result.standard_error.find("\n" + failure + "\n"), std::string::npos) << result.standard_error;
    ASSERT_EQ(result.dialog_scripts().size(), 1u);
    EXPECT_TRUE(result.dialog_scripts()[0].starts_with("display dialog \"" + failure));
    EXPECT_TRUE(fs::is_empty(folder)) << "nothing may be written into it";
    EXPECT_EQ(fs::status(folder).permissions(), c.mode) << "nor its mode changed";
    EXPECT_TRUE(result.calls_of("spctl").empty());
  }
}

// A folder of our own that others may write in (a loose umask of 002 makes
// 0775) is made ours alone and used; the user need not delete it.
TEST_F(LocalFaultsTest, ADownloadFolderOfOursOpenToOthersIsMadePrivateAndUsed) {
  LocalService assets(json{{"/image", {{"body", "image bytes"}}}});
  LocalService service(json{{"/releases", {{"body", release_with("corvane.dmg", assets.url("/image"))}}}});
  const std::vector<std::pair<std::string, fs::perms>> modes = {
      {"0775", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec},
      {"0777", fs::perms::all},
  };
  for (const auto& [name, mode] : modes) {
    SCOPED_TRACE(name);
    testing::TemporaryFolder tmp;
    const fs::path folder = tmp.path() / "corvane-installer";
    fs::create_directory(folder);
    fs::permissions(folder, mode);
    auto result = run(service, {.tmpdir = tmp.path().string()});
    ASSERT_TRUE(result.exit.succeeded()) << result.standard_error;
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_EQ(testing::read_file(folder / "corvane.dmg"), "image bytes");
    EXPECT_EQ(result.calls_of("open").size(), 1u);
  }
}

// A relative TMPDIR is used as it is, and one that begins with a dash must
// not turn the image's path into an option of spctl, codesign or open.
TEST_F(LocalFaultsTest, ARelativeTmpdirBeginningWithADashGivesNoToolAnOption) {
  // The image waits a second, so the window is up and reading meanwhile.
  LocalService assets(json{{"/image", {{"body", "image bytes"}, {"delay_head", 1.0}}}});
  LocalService service(json{{"/releases", {{"body", release_with("corvane.dmg", assets.url("/image"))}}}});
  testing::TemporaryFolder working;
  // spctl rejects, so codesign is asked too and all three tools get the path.
  auto result = run(service, {.environment = {{"STAND_IN_SPCTL", "reject"}},
                              .tmpdir = "-dash",
                              .shell_prefix = "cd '" + working.path().string() + "' &&"});
  ASSERT_TRUE(result.exit.succeeded()) << result.standard_error;
  const std::string path = "./-dash/corvane-installer/corvane.dmg";
  EXPECT_EQ(testing::read_file(working.path() / path), "image bytes");
  for (const std::string tool : {"spctl", "codesign", "open"}) {
    SCOPED_TRACE(tool);
    const auto calls = result.calls_of(tool);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["argv"].back(), path);
  }
  EXPECT_NE(result.standard_output.find("Verifying signature of " + path + "...\n"), std::string::npos)
      << result.standard_output;
  EXPECT_NE(result.standard_output.find("Opening " + path + "...\n"), std::string::npos);
  // The window read the run's records through the same path.
  EXPECT_NE(std::find(result.window_reads.begin(), result.window_reads.end(), "0"), result.window_reads.end());
}

TEST_F(LocalFaultsTest, AnAssetNameWithANulByteLeavesTheFileItWouldBeCutToAlone) {
  LocalService assets(json{{"/image", {{"body", "image bytes"}}}});
  LocalService service(
      json{{"/releases", {{"body", release_with(std::string("keep\0.dmg", 9), assets.url("/image"))}}}});
  testing::TemporaryFolder tmp;
  const fs::path folder = tmp.path() / "corvane-installer";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all);
  testing::write_file(folder / "keep", "mine");

  auto result = run(service, {.tmpdir = tmp.path().string()});
  EXPECT_EQ(result.exit.exit_status, 1);
  EXPECT_NE(result.standard_error.find("\nDownload failed: Create file: the file name contains a NUL byte\n"),
            std::string::npos)
      << result.standard_error;
  EXPECT_EQ(testing::read_file(folder / "keep"), "mine");
}

}  // namespace
}  // namespace corvane
