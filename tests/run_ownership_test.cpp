// Each run owns its files and its window: a second run of the same user is
// turned away, another user's files in the shared /tmp are never read, a
// temporary directory with awkward characters still carries the channel, and
// a window never outlives its installer, however the installer ended.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "files/progress_channel.hpp"
#include "installer_run.hpp"
#include "local_service.hpp"
#include "release_list.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::InstallerRun;
using testing::InstallerRunOptions;
using testing::InstallerRunResult;
using testing::LocalService;

const std::string IMAGE(300000, 'i');

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return "";
  static constexpr char HEX[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex.append({HEX[digest[i] >> 4], HEX[digest[i] & 15]});
  return hex;
}

std::string releases_listing(const std::string& asset_url, const json& size = nullptr, const json& digest = nullptr) {
  return testing::release_list_json({.assets = {{.url = asset_url, .size = size, .digest = digest}}});
}

// A release service whose image arrives over about `seconds`, the first
// piece a second after the request, so the window is up and has read the
// run's first record by then.
json slow_image_routes(double seconds) {
  const std::size_t piece = 32768;
  const double pieces = static_cast<double>((IMAGE.size() + piece - 1) / piece);
  return json{
      {"/releases", {{"body", releases_listing("{base}/image", IMAGE.size(), "sha256:" + sha256_hex(IMAGE))}}},
      {"/image", {{"body", IMAGE}, {"piece_size", piece}, {"piece_every", seconds / pieces}, {"delay_head", 1.0}}}};
}

bool holds(const std::vector<std::string>& reads, const std::string& line) {
  return std::find(reads.begin(), reads.end(), line) != reads.end();
}

bool is_percent(const std::string& read) {
  return !read.empty() && read.find_first_not_of("0123456789") == std::string::npos;
}

TEST(RunOwnership, ASecondRunIsTurnedAwayAndTheFirstShowsEveryToolTheListedBytes) {
  LocalService service(slow_image_routes(4.0));
  testing::TemporaryFolder tmp;
  const fs::path image = tmp.path() / "corvane-installer" / "corvane.dmg";
  // spctl rejects, so codesign is asked too and every tool sees the image.
  const InstallerRunOptions options = {
      .service_url = service.base_url(), .environment = {{"STAND_IN_SPCTL", "reject"}}, .tmpdir = tmp.path().string()};

  InstallerRun first_runner;
  auto first = std::async(std::launch::async, [&] { return first_runner.run(options); });
  // The first run holds the lock before it creates the image.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  std::error_code error;
  while (!(fs::exists(image, error) && fs::file_size(image, error) > 0) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(fs::exists(image)) << "the first run never began its image";

  InstallerRun second_runner;
  const auto second_started = std::chrono::steady_clock::now();
  const InstallerRunResult second = second_runner.run(options);
  const auto second_took = std::chrono::steady_clock::now() - second_started;
  const InstallerRunResult result = first.get();
  ::testing::Test::RecordProperty(
      "second_run_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(second_took).count()));

  EXPECT_EQ(second.exit.exit_status, 1);
  EXPECT_EQ(second.dialog_scripts(),
            std::vector<std::string>{"display dialog \"Another corvane installer is already running.\" with title "
                                     "\"corvane Installer\" buttons {\"Try Again\", \"Close\"} default button \"Try "
                                     "Again\" with icon stop"});
  EXPECT_EQ(second.standard_error, "Another corvane installer is already running.\n");
  EXPECT_EQ(second.calls_of("osascript").size(), 2u) << "the notification and the dialog, no window";
  EXPECT_TRUE(second.calls_of("spctl").empty() && second.calls_of("codesign").empty() &&
              second.calls_of("open").empty());

  ASSERT_TRUE(result.exit.succeeded()) << result.standard_error;
  const json listed = {{"size", IMAGE.size()}, {"sha256", sha256_hex(IMAGE)}};
  for (const char* tool : {"spctl", "codesign", "open"}) {
    const auto calls = result.calls_of(tool);
    ASSERT_EQ(calls.size(), 1u) << tool;
    EXPECT_EQ(calls[0]["shown"], listed) << tool << " was shown other bytes";
  }
  EXPECT_EQ(testing::read_file(image), IMAGE);

  // The first window read only its own run's records, whole and in order.
  unsigned long last = 0;
  for (const auto& read : result.window_reads) {
    if (read.starts_with("detail:") || read.starts_with("closed:") || read == "DONE") continue;
    ASSERT_TRUE(is_percent(read)) << "a record that is not ours: " << read;
    EXPECT_GE(std::stoul(read), last) << "the bar went back";
    last = std::stoul(read);
  }
  EXPECT_TRUE(holds(result.window_reads, "DONE"));
}

TEST(RunOwnership, TheWindowShowsOnlyItsOwnRunsRecords) {
  LocalService failing(
      json{{"/releases", {{"body", releases_listing("{base}/image")}}}, {"/image", {{"status", 404}}}});
  LocalService service(slow_image_routes(1.5));
  testing::TemporaryFolder tmp;
  InstallerRun runner;

  // A failed run of our own leaves its failure record behind...
  auto failed = runner.run({.service_url = failing.base_url(), .tmpdir = tmp.path().string()});
  ASSERT_EQ(failed.exit.exit_status, 1);
  ASSERT_TRUE(testing::read_file(tmp.path() / "corvane-installer" / PROGRESS_FILE).starts_with("ERROR:"));

  // ...and another user has planted records at the fixed names in the shared /tmp.
  const std::string hostile = "ERROR:Your copy of macOS is out of date. Call 555-0100.";
  const std::vector<fs::path> planted = {"/tmp/corvane_installer_progress", "/tmp/corvane_installer_substatus"};
  std::error_code ignored;
  for (const auto& path : planted) {
    fs::remove(path, ignored);
    testing::write_file(path, hostile);
    ::chmod(path.c_str(), 0644);
    if (::geteuid() == 0) (void)::chown(path.c_str(), 65534, 65534);
  }
  auto result = runner.run({.service_url = service.base_url(), .tmpdir = tmp.path().string()});
  for (const auto& path : planted) fs::remove(path, ignored);

  ASSERT_TRUE(result.exit.succeeded()) << result.standard_error;
  ASSERT_FALSE(result.window_reads.empty());
  EXPECT_EQ(result.window_reads.front(), "0");
  for (const auto& read : result.window_reads) {
    EXPECT_EQ(read.find("ERROR:"), std::string::npos) << read;
    EXPECT_EQ(read.find("555-0100"), std::string::npos) << read;
  }
  EXPECT_TRUE(holds(result.window_reads, "DONE"));
}

TEST(RunOwnership, TheWindowFollowsADownloadWhoseFolderNeedsQuoting) {
  LocalService service(slow_image_routes(1.5));
  testing::TemporaryFolder scratch;
  const fs::path tmpdir = scratch.path() / "it's a \"quoted\" \\ place";
  fs::create_directory(tmpdir);
  InstallerRun runner;
  auto result = runner.run({.service_url = service.base_url(), .tmpdir = tmpdir.string()});

  ASSERT_TRUE(result.exit.succeeded()) << result.standard_error;
  EXPECT_EQ(testing::read_file(tmpdir / "corvane-installer" / "corvane.dmg"), IMAGE);
  bool part_way = false;
  bool detail = false;
  for (const auto& read : result.window_reads) {
    part_way |= is_percent(read) && read != "0" && read != "100";
    detail |= read.starts_with("detail:") && read.find(" / 293 KB  \u2022  ") != std::string::npos;
  }
  EXPECT_TRUE(part_way) << "the window never saw the download under way";
  EXPECT_TRUE(detail) << "the window never read the detail line";
  EXPECT_TRUE(holds(result.window_reads, "DONE"));
}

// Nothing in the installer runs after these ends, so only the window itself
// can notice; the next run in the same folder must find the lock free.
TEST(RunOwnership, TheWindowEndsWithItsInstallerHoweverItEnds) {
  // The image waits a second, so the window is up before the run dies.
  LocalService stalled(json{{"/image", {{"body_size", 4000000}, {"stall_after", 200000}, {"delay_head", 1.0}}}});
  LocalService stalling(json{{"/releases", {{"body", releases_listing(stalled.url("/image"))}}}});
  LocalService service(slow_image_routes(0.5));
  struct Case {
    std::string name;  // of the signal that ends the installer
    InstallerRunOptions options;
  };
  const std::vector<Case> cases = {
      {"SIGKILL", {.signal_while_downloading = SIGKILL}},
      {"SIGSEGV", {.environment = {{"CORVANE_TEST_CRASH_MID_DOWNLOAD", "SIGSEGV"}}}},
      {"SIGABRT", {.environment = {{"CORVANE_TEST_CRASH_MID_DOWNLOAD", "SIGABRT"}}}},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    testing::TemporaryFolder tmp;
    InstallerRun runner;
    c.options.service_url = stalling.base_url();
    c.options.tmpdir = tmp.path().string();
    c.options.environment.emplace("CORVANE_TEST_INACTIVITY_MS", "60000");
    // The window notices within one of its shipped 0.3 s polls.
    c.options.shipped_window_pauses = true;
    auto result = runner.run(c.options);
    const auto ended = std::chrono::steady_clock::now();
    // A sanitizer build turns the crash into its report and an exit status.
    EXPECT_FALSE(result.exit.succeeded()) << "the installer was to die mid-download: " << result.standard_error;
    EXPECT_TRUE(result.calls_of("open").empty());

    const pid_t window = testing::recorded_pid(result.logs / "window.pid");
    ASSERT_GT(window, 0) << "the window never started";
    while (testing::still_running(window) && std::chrono::steady_clock::now() - ended < 10s)
      std::this_thread::sleep_for(20ms);
    const auto gone_after =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ended);
    if (testing::still_running(window)) ::kill(window, SIGKILL);
    EXPECT_LE(gone_after, 2000ms) << "the window outlived its installer";
    ::testing::Test::RecordProperty("window_gone_ms_after_" + c.name, std::to_string(gone_after.count()));
    const auto reads = testing::read_file(result.logs / "window-reads.txt");
    EXPECT_TRUE(reads.ends_with("closed:gone\n")) << "the window did not close itself: " << reads;

    auto next = runner.run({.service_url = service.base_url(), .tmpdir = tmp.path().string()});
    EXPECT_TRUE(next.exit.succeeded()) << "the lock outlived the run: " << next.standard_error;
  }
}

// A parent that never reaps its children leaves a killed installer a
// zombie, which still exists for kill -0: the window must count it as gone
// all the same, or it would poll for good.
TEST(RunOwnership, TheWindowEndsWithAnInstallerItsParentNeverReaps) {
  LocalService stalled(json{{"/image", {{"body_size", 4000000}, {"stall_after", 200000}}}});
  LocalService stalling(json{{"/releases", {{"body", releases_listing(stalled.url("/image"))}}}});
  testing::TemporaryFolder tmp;
  InstallerRun runner;
  // The parent gives the window 10 s, some thirty polls, before it gives up.
  auto result = runner.run({.service_url = stalling.base_url(),
                            .environment = {{"CORVANE_TEST_INACTIVITY_MS", "60000"}},
                            .tmpdir = tmp.path().string(),
                            .launcher = {CORVANE_UNREAPING_PARENT, "10"},
                            .signal_while_downloading = SIGKILL});
  EXPECT_TRUE(result.calls_of("open").empty());

  const json parent = json::parse(testing::read_file(result.logs / "unreaping-parent.json"));
  ASSERT_TRUE(parent["installer_state"].get<std::string>().starts_with("Z"))
      << "the installer was to be a zombie while the window was judged: " << parent.dump();
  EXPECT_FALSE(parent["window_gone_ms"].is_null()) << "the window outlived its unreaped installer";
  if (!parent["window_gone_ms"].is_null()) {
    ::testing::Test::RecordProperty("window_gone_ms_after_unreaped_SIGKILL",
                                    std::to_string(parent["window_gone_ms"].get<long long>()));
  }
  const auto reads = testing::read_file(result.logs / "window-reads.txt");
  EXPECT_TRUE(reads.ends_with("closed:gone\n")) << "the window did not close itself: " << reads;
}

}  // namespace
}  // namespace corvane
