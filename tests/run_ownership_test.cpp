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
#include <map>
#include <set>
#include <thread>

#include "files/progress_channel.hpp"
#include "files/run_lock.hpp"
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

// Waits until the image has begun to arrive; false when the run ended first.
bool image_begins(const fs::path& image, const std::future<InstallerRunResult>& run) {
  while (run.wait_for(20ms) == std::future_status::timeout) {
    std::error_code error;
    const auto size = fs::file_size(image, error);
    if (!error && size > 0) return true;
  }
  return false;
}

const std::string OTHER_IMAGE = "not the image you downloaded!";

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
  fs::permissions(tmpdir, fs::perms::owner_all);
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

// Whoever may rename entries in a folder above ours, or re-point a link on
// the way to it, can put a folder of their own, with their own image, in its
// place between the download and the tools. Such a place is refused before
// anything is fetched or made there; a sticky one such as /tmp lets only us
// rename our folder or our link, and is used.
TEST(RunOwnership, ADownloadFolderOthersCouldSwapIsRefused) {
  LocalService service(slow_image_routes(2.0));
  using fs::perms;
  const perms readable = perms::group_read | perms::group_exec | perms::others_read | perms::others_exec;
  struct Case {
    std::string name;
    perms parent_mode;
    bool foreign;        // the parent handed to another user; needs root
    bool through_link;   // TMPDIR is a link of ours in the parent, to a folder of ours elsewhere
    std::string reason;  // after "could be swapped by another user: "; empty when the run goes ahead
  };
  const std::string open_to_all = "is writable by others and not sticky";
  const std::vector<Case> cases = {
      {"writable by all", perms::all, false, false, "the folder above it " + open_to_all},
      {"writable by its group", perms::owner_all | perms::group_all, false, false,
       "the folder above it " + open_to_all},
      {"another user's", perms::owner_all | readable, true, false, "the folder above it belongs to another user"},
      {"sticky, writable by all", perms::all | perms::sticky_bit, false, false, ""},
      {"writable by all, holding a link of ours", perms::all, false, true,
       "the folder 2 levels above it " + open_to_all},
      {"ours alone, holding a link of ours", perms::owner_all, false, true, ""},
      {"sticky, writable by all, holding a link of ours", perms::all | perms::sticky_bit, false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.foreign && ::geteuid() != 0) continue;
    testing::TemporaryFolder scratch;
    const fs::path parent = scratch.path() / "shared";
    fs::create_directory(parent);
    fs::permissions(parent, c.parent_mode);
    if (c.foreign) {
      ASSERT_EQ(::chown(parent.c_str(), 65534, 65534), 0);
    }
    const fs::path own = scratch.path() / "own";
    fs::create_directory(own);
    fs::permissions(own, perms::owner_all);
    const fs::path tmpdir = c.through_link ? parent / "t" : parent;
    if (c.through_link) fs::create_directory_symlink(own, tmpdir);
    const fs::path folder = tmpdir / "corvane-installer";
    InstallerRun runner;
    auto running = std::async(std::launch::async, [&] {
      return runner.run({.service_url = service.base_url(),
                         .environment = {{"STAND_IN_SPCTL", "reject"}},
                         .tmpdir = tmpdir.string()});
    });
    // What the other user would do once the run is under way.
    if (image_begins(folder / "corvane.dmg", running) && !c.reason.empty()) {
      if (c.through_link) {
        const fs::path theirs = scratch.path() / "theirs";
        fs::create_directories(theirs / "corvane-installer");
        testing::write_file(theirs / "corvane-installer" / "corvane.dmg", OTHER_IMAGE);
        fs::create_directory_symlink(theirs, parent / "t.new");
        fs::rename(parent / "t.new", tmpdir);
      } else {
        fs::rename(folder, parent / "moved");
        fs::create_directory(folder);
        testing::write_file(folder / "corvane.dmg", OTHER_IMAGE);
      }
    }
    const InstallerRunResult result = running.get();
    const json listed = {{"size", IMAGE.size()}, {"sha256", sha256_hex(IMAGE)}};
    if (c.reason.empty()) {
      ASSERT_TRUE(result.exit.succeeded()) << result.standard_error;
      for (const char* tool : {"spctl", "codesign", "open"}) {
        ASSERT_EQ(result.calls_of(tool).size(), 1u) << tool;
        EXPECT_EQ(result.calls_of(tool)[0]["shown"], listed) << tool;
      }
      continue;
    }
    EXPECT_EQ(result.exit.exit_status, 1);
    const std::string failure = "Download failed: Create file: the download folder " + folder.string() +
                                " could be swapped by another user: " + c.reason;
    EXPECT_NE(result.standard_error.find("\n" + failure + "\n"), std::string::npos) << result.standard_error;
    for (const char* tool : {"spctl", "codesign", "open"}) {
      EXPECT_TRUE(result.calls_of(tool).empty()) << tool << " was shown " << result.calls_of(tool)[0]["shown"];
    }
    // Nothing is made in a place refused, nor where its link leads.
    EXPECT_FALSE(fs::exists(parent / "corvane-installer"));
    EXPECT_FALSE(fs::exists(own / "corvane-installer"));
  }
}

// Root, or a program of the user's own, can still put another file at the
// image's path between two tools. The path is confirmed to name the file
// written before each one, so no check and no `open` sees another file.
TEST(RunOwnership, NoToolIsShownAFileOtherThanTheOneWritten) {
  LocalService service(
      json{{"/releases", {{"body", releases_listing("{base}/image", IMAGE.size(), "sha256:" + sha256_hex(IMAGE))}}},
           {"/image", {{"body", IMAGE}}}});
  struct Case {
    std::string name;
    std::map<std::string, std::string> environment;
    std::string team;
  };
  const std::vector<Case> cases = {
      {"spctl accepts, open is next", {{"STAND_IN_SPCTL_THEN", "replace"}}, ""},
      {"spctl rejects, codesign is next", {{"STAND_IN_SPCTL", "reject"}, {"STAND_IN_SPCTL_THEN", "replace"}}, ""},
      {"spctl accepts, the team pin is next", {{"STAND_IN_SPCTL_THEN", "replace"}}, "STANDIN001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerRun runner;
    const InstallerRunResult result =
        runner.run({.service_url = service.base_url(), .expected_team_id = c.team, .environment = c.environment});
    const std::string image = (result.tmpdir / "corvane-installer" / "corvane.dmg").string();
    const std::string message = "The downloaded installer was not opened: " + image +
                                " is no longer the image downloaded: another file is "
                                "there now";
    EXPECT_EQ(result.exit.exit_status, 1);
    EXPECT_NE(result.standard_error.find("\n" + message + "\n"), std::string::npos) << result.standard_error;
    ASSERT_EQ(result.dialog_scripts().size(), 1u);
    EXPECT_TRUE(result.dialog_scripts()[0].starts_with("display dialog \"" + message + "\""));
    ASSERT_EQ(result.calls_of("spctl").size(), 1u);
    EXPECT_EQ(result.calls_of("spctl")[0]["shown"], (json{{"size", IMAGE.size()}, {"sha256", sha256_hex(IMAGE)}}));
    for (const char* tool : {"codesign", "open"}) {
      EXPECT_TRUE(result.calls_of(tool).empty()) << tool << " was shown " << result.calls_of(tool)[0]["shown"];
    }
  }
}

// A folder of ours found open to others holds whatever they put there. Once
// it is ours alone and the run holds its lock, nothing of theirs stays, and
// the channel is made afresh rather than read as found; our own earlier
// image stays.
TEST(RunOwnership, AFolderFoundOpenKeepsNothingOthersPutInIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting another user's files needs root";
  LocalService service(slow_image_routes(1.0));
  testing::TemporaryFolder tmp;
  const fs::path folder = tmp.path() / "corvane-installer";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::all);
  const std::string hostile = "ERROR:Your copy of macOS is out of date. Call 555-0100.";
  const std::map<std::string, std::string> planted = {{std::string(PROGRESS_FILE), hostile},
                                                      {std::string(DETAIL_FILE), hostile},
                                                      {std::string(RUN_LOCK_FILE), ""},
                                                      {"corvane-1.3.dmg", "theirs"}};
  for (const auto& [name, content] : planted) {
    testing::write_file(folder / name, content);
    ASSERT_EQ(::chown((folder / name).c_str(), 65534, 65534), 0);
  }
  testing::write_file(folder / "corvane-1.4.dmg", "ours");

  InstallerRun runner;
  const InstallerRunResult result = runner.run({.service_url = service.base_url(), .tmpdir = tmp.path().string()});
  ASSERT_TRUE(result.exit.succeeded()) << result.standard_error;
  ASSERT_FALSE(result.window_reads.empty());
  for (const auto& read : result.window_reads) EXPECT_EQ(read.find("555-0100"), std::string::npos) << read;
  EXPECT_TRUE(holds(result.window_reads, "DONE"));
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    left.insert(entry.path().filename().string());
    struct stat info{};
    ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid()) << entry.path();
  }
  EXPECT_EQ(left, (std::set<std::string>{"corvane.dmg", "corvane-1.4.dmg", std::string(RUN_LOCK_FILE)}));
  EXPECT_EQ(testing::read_file(folder / "corvane-1.4.dmg"), "ours");
}

}  // namespace
}  // namespace corvane
