#include "download/download_stream.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "append_only_folder.hpp"
#include "local_service.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::LocalService;
using testing::read_file;

// One call of the sink, with the size of the file on disk when it was made.
struct ProgressCall {
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  std::uintmax_t on_disk = 0;
};

class DownloadStream : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TMPDIR", temporary_.path().c_str(), 1);
    settings_.trusted_roots_pem = read_file(testing::test_certificates() / "ca.pem");
    settings_.inactivity_timeout = std::chrono::milliseconds(1500);
  }
  void TearDown() override { ::unsetenv("TMPDIR"); }

  fs::path folder() const { return temporary_.path() / "corvane-installer"; }

  // Streams into a freshly opened folder, recording every progress call in
  // calls_; no channel and no console take part.
  std::expected<std::string, std::string> stream(const LocalService& service, const std::string& target,
                                                 const std::string& name = "corvane.dmg",
                                                 const ListedIntegrity& listed = {}) {
    auto opened = open_download_folder();
    if (!opened) return std::unexpected(opened.error());
    calls_.clear();
    const fs::path file = folder() / fs::path(name).filename();
    const DownloadProgressSink sink{.on_progress = [this, file](std::uint64_t downloaded, std::uint64_t total) {
      std::error_code ignored;
      calls_.push_back({downloaded, total, fs::file_size(file, ignored)});
    }};
    const HttpRequest request{
        .url = service.url(target), .accept = "application/octet-stream", .user_agent = "corvane-test"};
    auto path = stream_download(request, settings_, *opened, name, listed, sink);
    if (!path) return std::unexpected(std::move(path.error().text));
    return std::move(*path);
  }

  testing::TemporaryFolder temporary_;
  HttpSettings settings_;
  std::vector<ProgressCall> calls_;
};

// The sink hears of each read once its bytes are on disk, in order, with the
// announced size or 0, and the last call counts the whole body.
TEST_F(DownloadStream, ReportsEachWrittenReadToTheSinkInOrder) {
  constexpr std::uint64_t SIZE = 5 * DOWNLOAD_BUFFER_SIZE + 1234;
  LocalService service(json{
      {"/sized", {{"body_size", SIZE}}},
      {"/unsized", {{"body_size", SIZE}, {"content_length", false}}},
  });
  for (const auto& [target, total] : {std::pair<std::string, std::uint64_t>{"/sized", SIZE}, {"/unsized", 0}}) {
    SCOPED_TRACE(target);
    auto path = stream(service, target);
    ASSERT_TRUE(path) << path.error();
    ASSERT_GE(calls_.size(), SIZE / DOWNLOAD_BUFFER_SIZE + 1) << "no read is larger than the buffer";
    std::uint64_t previous = 0;
    for (const auto& call : calls_) {
      EXPECT_GT(call.downloaded, previous);
      EXPECT_LE(call.downloaded - previous, DOWNLOAD_BUFFER_SIZE);
      EXPECT_EQ(call.total, total);
      EXPECT_EQ(call.on_disk, call.downloaded) << "reported only once written";
      previous = call.downloaded;
    }
    EXPECT_EQ(calls_.back().downloaded, SIZE);
  }
}

// Nothing is reported for an empty body, and nothing after a failure: a
// rejected first read is never written, let alone reported.
TEST_F(DownloadStream, ReportsNothingForAnEmptyBodyOrARejectedRead) {
  LocalService service(json{
      {"/empty", {{"status", 304}}},
      {"/asset", {{"body", "image bytes"}}},
  });
  auto empty = stream(service, "/empty");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(calls_.empty());

  auto too_long = stream(service, "/asset", "corvane.dmg", {.size = 5, .sha256 = std::nullopt});
  ASSERT_FALSE(too_long);
  EXPECT_TRUE(calls_.empty());

  // A digest is judged only at the end, after every read was reported.
  auto other_digest = stream(service, "/asset", "corvane.dmg", {.size = std::nullopt, .sha256 = std::string(64, '0')});
  ASSERT_FALSE(other_digest);
  ASSERT_FALSE(calls_.empty());
  EXPECT_EQ(calls_.back().downloaded, 11u);
}

TEST_F(DownloadStream, AnEmptySinkIsAllowed) {
  LocalService service(json{{"/asset", {{"body", "image"}}}});
  auto opened = open_download_folder();
  ASSERT_TRUE(opened) << opened.error();
  auto path = stream_download({.url = service.url("/asset")}, settings_, *opened, "corvane.dmg", {}, {});
  ASSERT_TRUE(path) << path.error().text;
  EXPECT_EQ(read_file(*path), "image");
}

TEST_F(DownloadStream, ABodyCutShortFailsOnlyWhenASizeWasAnnounced) {
  LocalService service(json{
      {"/announced", {{"body_size", 100000}, {"cut_after", 40000}}},
      {"/unannounced", {{"body_size", 100000}, {"cut_after", 40000}, {"content_length", false}}},
  });
  auto announced = stream(service, "/announced");
  ASSERT_FALSE(announced);
  EXPECT_EQ(announced.error(), "Read: response body closed before all bytes were read");
  EXPECT_EQ(fs::file_size(folder() / "corvane.dmg"), 40000u);
  auto unannounced = stream(service, "/unannounced");
  ASSERT_TRUE(unannounced);
  EXPECT_EQ(fs::file_size(*unannounced), 40000u);
}

TEST_F(DownloadStream, TheFileIsNamedAfterTheLastComponentAndReplacesAnOldOne) {
  LocalService service(json{{"/asset", {{"body", "new"}}}});
  fs::create_directories(folder());
  testing::write_file(folder() / "x.dmg", "a much longer old download");
  // Only the last component names the file, so a NUL byte before it is no
  // fault of the name.
  const std::vector<std::string> names = {"x.dmg", "../x.dmg", "/Users/a/x.dmg", std::string("dir\0y/x.dmg", 11)};
  for (const auto& name : names) {
    auto path = stream(service, "/asset", name);
    ASSERT_TRUE(path) << name << ": " << path.error();
    EXPECT_EQ(*path, (folder() / "x.dmg").string());
    EXPECT_EQ(read_file(*path), "new");
  }
  EXPECT_FALSE(fs::exists(temporary_.path() / "x.dmg"));
}

TEST_F(DownloadStream, LinksAtTheDownloadPathAreReplacedNeverFollowed) {
  LocalService service(json{{"/asset", {{"body", "image"}}}});
  fs::create_directories(folder());
  const fs::path victim = temporary_.path() / "victim";
  testing::write_file(victim, "keep me");
  fs::create_symlink(victim, folder() / "live.dmg");
  fs::create_symlink(temporary_.path() / "planted", folder() / "dangling.dmg");

  for (const char* name : {"live.dmg", "dangling.dmg"}) {
    auto path = stream(service, "/asset", name);
    ASSERT_TRUE(path) << name << ": " << path.error();
    EXPECT_FALSE(fs::is_symlink(*path));
    EXPECT_EQ(read_file(*path), "image");
  }
  EXPECT_EQ(read_file(victim), "keep me");
  EXPECT_FALSE(fs::exists(temporary_.path() / "planted"));
}

TEST_F(DownloadStream, AFileThatCannotBeCreatedFailsWithTheReason) {
  LocalService service(json{{"/asset", {{"body", "image"}}}});
  fs::create_directories(folder() / "in-the-way.dmg");
  auto folder_in_way = stream(service, "/asset", "in-the-way.dmg");
  ASSERT_FALSE(folder_in_way);
  EXPECT_EQ(folder_in_way.error(), "Create file: Is a directory");

  // The name cut at its NUL byte is a file of the user's; it must survive.
  testing::write_file(folder() / "evil", "mine");
  auto with_nul = stream(service, "/asset", std::string("evil\0.dmg", 9));
  ASSERT_FALSE(with_nul);
  EXPECT_EQ(with_nul.error(), "Create file: the file name contains a NUL byte");
  EXPECT_EQ(read_file(folder() / "evil"), "mine");
}

TEST_F(DownloadStream, AWriteTheSystemRefusesFailsWithItsText) {
  LocalService service(json{{"/asset", {{"body_size", 300000}}}});
  // The file-size limit stands in for a full disk: the same write path fails.
  struct rlimit previous{};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  auto previous_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = previous;
  small.rlim_cur = 100000;
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto path = stream(service, "/asset");
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, previous_handler);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "Write: File too large");
}

// A rejected image is removed; one that cannot be is said to be still there,
// so the user never takes a known-bad image for gone.
TEST_F(DownloadStream, ARejectedImageIsRemovedOrSaidToRemain) {
  LocalService service(json{{"/asset", {{"body", "image bytes"}}}});
  const std::string other_digest(64, '0');
  struct Case {
    std::string name;
    std::optional<std::uint64_t> size;
    std::string digest;  // empty when none is listed
    std::string begins;  // the rejection as the text of a removed image
    std::string ends;    // starts and ends; the digest between them varies
  };
  const std::vector<Case> cases = {
      {"longer than listed", 5, "", "Integrity: received 11 bytes, the release lists 5", ""},
      {"shorter than listed", 12, "", "Integrity: received 11 bytes, the release lists 12", ""},
      {"another digest", std::nullopt, other_digest, "Integrity: SHA-256 is ", ", the release lists " + other_digest},
  };
  for (const auto& c : cases) {
    for (const bool removable : {true, false}) {
      SCOPED_TRACE(c.name + (removable ? ", removable" : ", not removable"));
      fs::remove_all(folder());
      auto opened = open_download_folder();
      ASSERT_TRUE(opened) << opened.error();
      std::optional<testing::AppendOnlyFolder> keeping;
      if (!removable) {
        keeping.emplace(folder());
        if (!keeping->held()) {
          GTEST_SKIP() << keeping->reason();
        }
      }
      ListedIntegrity listed{c.size, std::nullopt};
      if (!c.digest.empty()) listed.sha256 = c.digest;
      auto path = stream(service, "/asset", "corvane.dmg", listed);
      ASSERT_FALSE(path);
      const fs::path image = folder() / "corvane.dmg";
      std::string rejection = path.error();
      if (removable) {
        EXPECT_FALSE(fs::exists(image));
      } else {
        EXPECT_TRUE(fs::exists(image));
        const std::string kept = "; the image could not be removed (" + std::string(std::strerror(EPERM)) +
                                 ") and must not be used: " + image.string();
        ASSERT_TRUE(rejection.ends_with(kept)) << rejection;
        rejection.resize(rejection.size() - kept.size());
      }
      EXPECT_TRUE(rejection.starts_with(c.begins) && rejection.ends_with(c.ends)) << rejection;
      if (c.ends.empty()) {
        EXPECT_EQ(rejection, c.begins);
      }
    }
  }
}

}  // namespace
}  // namespace corvane
