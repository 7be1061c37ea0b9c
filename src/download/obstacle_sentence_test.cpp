#include "download/obstacle_sentence.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace corvane {
namespace {

// 2027-01-15 08:00:00 UTC.
constexpr std::int64_t NOW = 1800000000;

class ObstacleSentence : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
  }
  void TearDown() override {
    ::unsetenv("TZ");
    ::tzset();
  }
};

TEST_F(ObstacleSentence, NamesWhatTheUserCanCheck) {
  struct Case {
    std::string name;
    Obstacle obstacle;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"nothing in the way", std::monostate{}, ""},
      {"a time on another day carries its date", RequestsUsedUp{.retry_at = NOW + std::int64_t{2} * 86400 + 300},
       "the release service limits how many requests one network may make, and this network has used its share (an "
       "office or VPN address counts everyone behind it); try again after 08:05 on 2027-01-17."},
      {"an issuer that names nobody", RejectedCertificate{},
       "the service's certificate was issued by an issuer that gives no name, which the installer does not trust; a "
       "network that inspects secure connections, or a wrong clock, is the usual cause: try another network, or set "
       "this computer's date and time right."},
      {"an issuer known by its organisation alone",
       RejectedCertificate{.problem = CertificateProblem::expired,
                           .issuer_organisation = "Harbour\nNetworks",
                           .not_after = NOW - 86400},
       "the service's certificate, issued by \"Harbour\xEF\xBF\xBDNetworks\", expired on 2027-01-14, and this "
       "computer's date "
       "is 2027-01-15; a wrong clock, or a network that inspects secure connections, is the usual cause."},
      {"a page without a title, in place of the image", WebPageInstead{.awaited = AwaitedContent::disk_image},
       "the service answered with a web page instead of the disk image, as a network's sign-in page does; sign in "
       "to the network in a browser, then start the installer again."},
      {"sizes as the progress line writes them",
       NoRoomForImage{.needed = std::uint64_t{6} * 1048576,
                      .free = 1992294,
                      .folder = "/tmp/a\x1b]0;x\x07/corvane-installer",
                      .kept_free = 131072},
       "the image needs 6.0 MB and 1.9 MB are free in /tmp/a\xEF\xBF\xBD]0;x\xEF\xBF\xBD/corvane-installer (the "
       "installer leaves the last 128 KB of a disk to other programs); make room there, then start the installer "
       "again."},
      {"no size known, and the disk already at its reserve",
       NoRoomForImage{.free = 4096, .folder = "/t/corvane-installer", .kept_free = 262144},
       "the image's size is not known and only 4 KB are free in /t/corvane-installer (the installer leaves the last "
       "256 KB of a disk to other programs); make room there, then start the installer again."},
      {"stopped part-way without a size",
       NoRoomForImage{.free = 300000, .folder = "/t/corvane-installer", .kept_free = 262144, .written = 3932160},
       "the image did not fit: the download stopped after 3.8 MB with 293 KB free in /t/corvane-installer (the "
       "installer leaves the last 256 KB of a disk to other programs), and the part downloaded was removed; make room "
       "there, then start the installer again."},
      {"stopped part-way by another writer, the part left",
       NoRoomForImage{.needed = 8388608,
                      .free = 1048576,
                      .folder = "/t/corvane-installer",
                      .kept_free = 16777216,
                      .written = 2097152,
                      .part_left = true},
       "the image did not fit: the download stopped after 2.0 MB of 8.0 MB with 1.0 MB free in /t/corvane-installer "
       "(the installer leaves the last 16.0 MB of a disk to other programs), and the part downloaded could not be "
       "removed from there; make room there, then start the installer again."},
      {"a listed size beyond the whole disk",
       NoRoomForImage{.needed = 18446744073709551615U,
                      .free = 4194304,
                      .folder = "/t/corvane-installer",
                      .capacity = 4194304,
                      .size_listed = true},
       "the release list gives the image a size of 18446744073709551615 bytes, more than the whole disk that holds "
       "/t/corvane-installer (4.0 MB); the list is at fault unless the image truly is that large: try again later, "
       "or set TMPDIR to a folder on a larger disk."},
      {"an announced length beyond the whole disk",
       NoRoomForImage{.needed = 6291456, .free = 2097152, .folder = "/t/corvane-installer", .capacity = 2097152},
       "the service announced an image of 6291456 bytes, more than the whole disk that holds /t/corvane-installer "
       "(2.0 MB); its answer is at fault unless the image truly is that large: try again later, or set TMPDIR to a "
       "folder on a larger disk."},
      {"the list's pages read to the bound", ListPagesUnread{.pages_read = 10},
       "the installer read 10 pages of the release list and stopped there, the most it reads; the release service "
       "lists more pages after them."},
      {"the list's next page elsewhere", ListPagesUnread{.reason = ListPagesUnread::Reason::elsewhere, .pages_read = 1},
       "the installer read 1 page of the release list and stopped there: the release service names its next page "
       "at another address, which the installer does not follow."},
  };
  for (const auto& c : cases) EXPECT_EQ(obstacle_sentence(c.obstacle, NOW), c.sentence) << c.name;
}

TEST_F(ObstacleSentence, FollowsTheMessageWithoutChangingIt) {
  const Obstacle page = WebPageInstead{.title = "Sign in"};
  const std::string sentence =
      "he service answered with a web page (\"Sign in\") instead of the release list, as a "
      "network's sign-in page does; sign in to the network in a browser, then start the "
      "installer again.";
  EXPECT_EQ(with_obstacle_sentence("Parse error: x", page), "Parse error: x. T" + sentence);
  EXPECT_EQ(with_obstacle_sentence("Parse error: x.", page), "Parse error: x. T" + sentence);
  EXPECT_EQ(with_obstacle_sentence("", page), "t" + sentence);
  EXPECT_EQ(with_obstacle_sentence("Download failed: ", page), "Download failed: t" + sentence);
  EXPECT_EQ(with_obstacle_sentence("Read: x", std::monostate{}), "Read: x");
}

}  // namespace
}  // namespace corvane
