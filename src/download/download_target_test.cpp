#include "download/download_target.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "download/download_stream.hpp"
#include "local_service.hpp"

namespace corvane {
namespace {

using nlohmann::json;

// What the rule says of an address and a name is what the download itself
// does with them, word for word, against a service that would serve the
// image: a reader of the rule (the release check) can then speak for the
// installer.
TEST(CheckDownloadTarget, RefusesExactlyWhatTheDownloadRefusesInItsWords) {
  testing::TemporaryFolder temporary;
  ::setenv("TMPDIR", temporary.path().c_str(), 1);
  testing::LocalService service(json{{"/image", {{"body", "image"}}}});
  HttpSettings settings;
  settings.trusted_roots_pem = testing::read_file(testing::test_certificates() / "ca.pem");
  const std::string served = service.url("/image");
  struct Case {
    std::string url;
    std::string name;
    // A prefix of the failure; empty when the image downloads.
    std::string failure;
  };
  const std::vector<Case> cases = {
      {served, "a.dmg", ""},
      {served, "../dir/a.dmg", ""},
      // Only the last component names the file.
      {served, std::string("dir\0x/a.dmg", 11), ""},
      {served, std::string("a\0.dmg", 6), "Create file: the file name contains a NUL byte"},
      {"file:///etc/passwd", "a.dmg", "Download failed: file:///etc/passwd: Unknown Scheme"},
      {"ftp://127.0.0.1/a.dmg", "a.dmg", "Download failed: ftp://127.0.0.1/a.dmg: Unknown Scheme"},
      {"http://[::1", "a.dmg", "Download failed: Bad URL: "},
      {"not a url", "a.dmg", "Download failed: Bad URL: "},
      {served + std::string("\0x", 2), "a.dmg", "Download failed: Bad URL: "},
      // No file system here takes a name of more than 255 bytes, so the
      // service is not asked for an image that could not be stored.
      {served, std::string(251, 'a') + ".dmg", ""},
      {served, "dir/" + std::string(252, 'a') + ".dmg",
       "Create file: the file name is 256 bytes long, and a file name may have at most 255"},
      {served,
       std::string(84, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" +
           std::string(84, 'a') + std::string(68, 'b') + ".dmg",
       "Create file: the file name is 256 bytes long"},
      // The name is judged before any request, so its failure is the one
      // reported.
      {"file:///etc/passwd", std::string("a\0.dmg", 6), "Create file: the file name contains a NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.name);
    auto folder = open_download_folder();
    ASSERT_TRUE(folder) << folder.error();
    const auto verdict = check_download_target(c.url, c.name);
    const auto downloaded =
        stream_download({.url = c.url, .accept = "application/octet-stream", .user_agent = "corvane-test"}, settings,
                        *folder, c.name, {}, {});
    ASSERT_EQ(verdict.has_value(), downloaded.has_value());
    EXPECT_EQ(downloaded.has_value(), c.failure.empty());
    if (downloaded) continue;
    EXPECT_EQ(verdict.error(), downloaded.error().text);
    EXPECT_TRUE(verdict.error().starts_with(c.failure)) << verdict.error();
  }
  ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace corvane
