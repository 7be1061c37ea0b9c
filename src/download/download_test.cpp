#include "download/download.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "files/download_folder.hpp"
#include "files/progress_channel.hpp"
#include "local_service.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::LocalService;
using testing::read_file;

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TMPDIR", temporary_.path().c_str(), 1);
    service_.http.trusted_roots_pem = read_file(testing::test_certificates() / "ca.pem");
    service_.http.inactivity_timeout = std::chrono::milliseconds(1500);
  }
  void TearDown() override { ::unsetenv("TMPDIR"); }

  fs::path folder() const { return temporary_.path() / "corvane-installer"; }
  // As the install phase does it: the folder first, then the download into
  // it, with the channel beside the image.
  std::expected<std::string, std::string> download(const LocalService& service, const std::string& target,
                                                   const std::string& name = "corvane.dmg") {
    auto opened = open_download_folder();
    if (!opened) return std::unexpected(opened.error());
    ProgressChannel channel(*opened);
    DownloadProgressDisplay progress(&channel);
    auto written = download_asset(image_request_settings(service_), service.url(target), name, *opened, progress);
    if (!written) return std::unexpected(written.error().text);
    return written->path;
  }
  std::string progress() const { return read_file(folder() / PROGRESS_FILE); }
  std::string detail() const { return read_file(folder() / DETAIL_FILE); }

  testing::TemporaryFolder temporary_;
  ReleaseService service_;
};

TEST_F(DownloadTest, StoresTheBodyAndPublishesPercentAndSizes) {
  const std::string body = pattern(std::size_t{2} * 1024 * 1024);
  LocalService service(json{{"/asset", {{"body_size", body.size()}}}});
  auto path = download(service, "/asset");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, (folder() / "corvane.dmg").string());
  EXPECT_EQ(read_file(*path), body);
  EXPECT_EQ(progress(), "100");
  EXPECT_EQ(detail(), "2.0 MB / 2.0 MB  \u2022  100%");
}

TEST_F(DownloadTest, AStallHalfWayLeavesThePartialFileAndTheLastRecords) {
  LocalService service(json{{"/asset", {{"body_size", 2097152}, {"stall_after", 1048576}}}});
  auto path = download(service, "/asset");
  ASSERT_FALSE(path);
  EXPECT_TRUE(path.error().starts_with("Read: timed out")) << path.error();
  EXPECT_EQ(fs::file_size(folder() / "corvane.dmg"), 1048576u);
  EXPECT_EQ(progress(), "50");
  EXPECT_EQ(detail(), "1.0 MB / 2.0 MB  \u2022  50%");
}

TEST_F(DownloadTest, WithoutAnAnnouncedSizeProgressStaysAtZero) {
  const std::string text(524288, 'a');
  LocalService service(json{
      {"/unsized", {{"body_size", 524288}, {"content_length", false}}},
      {"/gzip", {{"body", text}, {"gzip", true}}},
      {"/chunked", {{"body_size", 524288}, {"chunked", true}}},
  });
  for (const char* target : {"/unsized", "/gzip", "/chunked"}) {
    auto path = download(service, target);
    ASSERT_TRUE(path) << target << ": " << path.error();
    EXPECT_EQ(fs::file_size(*path), 524288u) << target;
    EXPECT_EQ(progress(), "0") << target;
    EXPECT_EQ(detail(), "512 KB") << target;
  }
}

TEST_F(DownloadTest, RedirectionAnswersThatAreNotFollowedAreStoredAsTheImage) {
  LocalService service(json{
      {"/found", {{"status", 302}, {"body", "moved body"}}},
      {"/not-modified", {{"status", 304}}},
  });
  auto found = download(service, "/found");
  ASSERT_TRUE(found);
  EXPECT_EQ(read_file(*found), "moved body");
  fs::remove(folder() / PROGRESS_FILE);
  auto empty = download(service, "/not-modified");
  ASSERT_TRUE(empty);
  EXPECT_EQ(fs::file_size(*empty), 0u);
  EXPECT_FALSE(fs::exists(folder() / PROGRESS_FILE)) << "an empty body writes no progress records";
}

// The release check shows the console line without a window: nothing but
// the image lands in the folder, and a line is only started (so only ended)
// once a read was shown.
TEST_F(DownloadTest, WithoutAChannelOnlyTheConsoleHearsAndTheLineStartsWithTheFirstRead) {
  LocalService service(json{{"/asset", {{"body", "image"}}}, {"/empty", {{"body", ""}}}});
  auto opened = open_download_folder();
  ASSERT_TRUE(opened) << opened.error();
  DownloadProgressDisplay quiet;
  ASSERT_TRUE(download_asset(image_request_settings(service_), service.url("/empty"), "empty.dmg", *opened, quiet));
  EXPECT_FALSE(quiet.line_started());
  DownloadProgressDisplay shown;
  ASSERT_TRUE(download_asset(image_request_settings(service_), service.url("/asset"), "corvane.dmg", *opened, shown));
  EXPECT_TRUE(shown.line_started());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"corvane.dmg", "empty.dmg"}));
}

TEST_F(DownloadTest, AFailedRequestTouchesNothingOnDisk) {
  LocalService service(json{{"/missing", {{"status", 404}}}});
  auto path = download(service, "/missing");
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "Download failed: " + service.url("/missing") + ": status code 404");
  EXPECT_TRUE(fs::is_empty(folder())) << "no image and no records";
}

TEST_F(DownloadTest, TheImageGoesOnlyIntoAFolderOfOurOwn) {
  LocalService service(json{{"/asset", {{"body", "image"}}}});
  const fs::path elsewhere = temporary_.path() / "elsewhere";
  struct Case {
    std::string name;
    std::function<bool()> prepare;  // false when the case cannot be set up here
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a link to a folder of ours",
       [&] {
         fs::rename(folder(), elsewhere);
         fs::create_directory_symlink(elsewhere, folder());
         return true;
       },
       "is a symbolic link"},
      {"owned by another user",
       [&] {
         // Only root can hand a folder to another user.
         return ::geteuid() == 0 && ::chown(folder().c_str(), 65534, 65534) == 0;
       },
       "belongs to another user"},
      {"another user's, writable by everyone",
       [&] {
         fs::permissions(folder(), fs::perms::all);
         return ::geteuid() == 0 && ::chown(folder().c_str(), 65534, 65534) == 0;
       },
       "belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder());
    fs::remove_all(elsewhere);
    fs::create_directory(folder(), temporary_.path());
    fs::permissions(folder(), fs::perms::owner_all);
    testing::write_file(folder() / "corvane.dmg", "old");
    if (!c.prepare()) continue;
    auto path = download(service, "/asset");
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), "Create file: the download folder " + folder().string() + " " + c.reason);
    EXPECT_EQ(read_file(folder() / "corvane.dmg"), "old") << "nothing may be removed or written";
  }
}

// A folder of our own that a loose umask or a hand left open to others is
// made ours alone as it is opened, before anything is written in it, and
// then used.
TEST_F(DownloadTest, AFolderOfOursOpenToOthersIsMadeOursAlone) {
  LocalService service(json{{"/asset", {{"body", "image"}}}});
  const std::vector<std::pair<std::string, fs::perms>> modes = {
      {"0775", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec},
      {"0777", fs::perms::all},
      {"0770", fs::perms::owner_all | fs::perms::group_all},
      {"0703", fs::perms::owner_all | fs::perms::others_write | fs::perms::others_exec},
      {"1777", fs::perms::all | fs::perms::sticky_bit},
  };
  for (const auto& [name, mode] : modes) {
    SCOPED_TRACE(name);
    fs::remove_all(folder());
    fs::create_directory(folder());
    fs::permissions(folder(), mode);
    auto opened = open_download_folder();
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(fs::status(folder()).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(folder())) << "opening writes nothing";
    auto path = download(service, "/asset");
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(read_file(*path), "image");
  }
}

TEST_F(DownloadTest, AFolderWeCreateIsOursAloneWhateverTheUmask) {
  LocalService service(json{{"/asset", {{"body", "image"}}}});
  const mode_t previous = ::umask(0002);
  auto path = download(service, "/asset");
  ::umask(previous);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fs::status(folder()).permissions(), fs::perms::owner_all);
}

// Missing folders above ours are made for us alone too: one that a loose
// umask left open to the group would be refused as a place where others
// could swap our folder.
TEST_F(DownloadTest, MissingFoldersAboveOursAreOursAloneWhateverTheUmask) {
  const fs::path tmpdir = temporary_.path() / "missing" / "deeper";
  ::setenv("TMPDIR", tmpdir.c_str(), 1);
  const mode_t previous = ::umask(0002);
  auto opened = open_download_folder();
  ::umask(previous);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(fs::status(temporary_.path() / "missing").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(tmpdir).permissions(), fs::perms::owner_all);
}

TEST_F(DownloadTest, ChannelWritesNeverFollowLinksOrTouchSharedFiles) {
  LocalService service(json{{"/asset", {{"body_size", 1000}}}});
  const fs::path victim = temporary_.path() / "victim";
  testing::write_file(victim, "keep me");
  fs::create_directories(folder());
  fs::create_symlink(victim, folder() / PROGRESS_FILE);
  fs::create_hard_link(victim, folder() / DETAIL_FILE);
  ASSERT_TRUE(download(service, "/asset"));
  EXPECT_EQ(read_file(victim), "keep me");
}

TEST(DownloadFolder, FollowsTmpdirUnchangedElseFallsBack) {
  ::setenv("TMPDIR", "relative/dir", 1);
  EXPECT_EQ(download_folder(), "relative/dir/corvane-installer");
  ::setenv("TMPDIR", "", 1);
  EXPECT_EQ(download_folder(), "corvane-installer");
  ::unsetenv("TMPDIR");
#if !defined(__APPLE__)
  EXPECT_EQ(download_folder(), "/tmp/corvane-installer");
#endif
}

// The folder's path is the start of every path handed to spctl, codesign and
// open; one that began with a dash would be read there as an option.
TEST(DownloadFolder, NeverBeginsWithADash) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"-dash", "./-dash/corvane-installer"},   {"-", "./-/corvane-installer"},
      {"--", "./--/corvane-installer"},         {"-dash/", "./-dash/corvane-installer"},
      {"./-dash", "./-dash/corvane-installer"}, {"a-dash", "a-dash/corvane-installer"},
      {"/-dash", "/-dash/corvane-installer"},
  };
  for (const auto& [tmpdir, folder] : cases) {
    ::setenv("TMPDIR", tmpdir.c_str(), 1);
    EXPECT_EQ(download_folder(), folder) << tmpdir;
  }
  ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace corvane
