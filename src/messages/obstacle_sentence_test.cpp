#include "messages/obstacle_sentence.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "http/request_limit.hpp"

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
      {"a certificate above the service's, named by its own names and dates",
       RejectedCertificate{.problem = CertificateProblem::expired,
                           .depth = 1,
                           .subject_common_name = "Harbour Intermediate",
                           .issuer_common_name = "Harbour Root",
                           .not_after = NOW - 86400},
       "the certificate \"Harbour Intermediate\" that vouches for the service's, issued by \"Harbour Root\", expired "
       "on 2027-01-14, and this computer's date is 2027-01-15; a wrong clock, or a network that inspects secure "
       "connections, is the usual cause."},
      {"one above it that names nobody",
       RejectedCertificate{.problem = CertificateProblem::not_yet_valid, .depth = 2, .not_before = NOW + 86400},
       "the certificate that vouches for the service's, issued by an issuer that gives no name, is valid only from "
       "2027-01-16, and this computer's date is 2027-01-15; a wrong clock, or a network that inspects secure "
       "connections, is the usual cause."},
      {"a certificate for two other hosts",
       CertificateForAnotherHost{
           .host = "releases.corvane.test", .names = {"portal.harbour.test", "10.0.0.1"}, .name_count = 2},
       "the service's certificate is for \"portal.harbour.test\" and \"10.0.0.1\", not for releases.corvane.test; a "
       "network that sends connections to a server of its own, as one with a sign-in page does, is the usual cause: "
       "sign in to the network in a browser, or try another network."},
      {"a certificate for many hosts with hostile names, a few of them shown",
       CertificateForAnotherHost{
           .host = "h.test\x1b[2J", .names = {"a\nb", std::string(200, 'x'), "c"}, .name_count = 40},
       "the service's certificate is for \"a\xEF\xBF\xBD"
       "b\", \"" +
           std::string(100, 'x') +
           "\xE2\x80\xA6\", \"c\" and 37 more names, not for h.test\xEF\xBF\xBD[2J; a network that sends connections "
           "to a server of its own, as one with a sign-in page does, is the usual cause: sign in to the network in a "
           "browser, or try another network."},
      {"one name more than are shown",
       CertificateForAnotherHost{.host = "h.test", .names = {"a", "b", "c"}, .name_count = 4},
       "the service's certificate is for \"a\", \"b\", \"c\" and 1 more name, not for h.test; a network that sends "
       "connections to a server of its own, as one with a sign-in page does, is the usual cause: sign in to the "
       "network in a browser, or try another network."},
      {"a certificate that names no host", CertificateForAnotherHost{.host = "h.test"},
       "the service's certificate names no host, so it is not for h.test; a network that sends connections to a "
       "server of its own, as one with a sign-in page does, is the usual cause: sign in to the network in a browser, "
       "or try another network."},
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
      {"the list's next page by no address",
       ListPagesUnread{.reason = ListPagesUnread::Reason::unreadable, .pages_read = 2},
       "the installer read 2 pages of the release list and stopped there: the release service names its next page "
       "by an address the installer cannot read."},
      {"the list's next page elsewhere", ListPagesUnread{.reason = ListPagesUnread::Reason::elsewhere, .pages_read = 1},
       "the installer read 1 page of the release list and stopped there: the release service names its next page "
       "at another address, which the installer does not follow."},
  };
  for (const auto& c : cases) EXPECT_EQ(obstacle_sentence(c.obstacle, NOW), c.sentence) << c.name;
}

TEST_F(ObstacleSentence, ARefusalsStatusSaysWhatToDoOnlyWhereItKnows) {
  constexpr AwaitedContent LIST = AwaitedContent::release_list;
  constexpr AwaitedContent IMAGE = AwaitedContent::disk_image;
  const std::string failing = " is failing for now; try again in a few minutes.";
  struct Case {
    std::string name;
    AwaitedContent awaited;
    long status;
    std::string host;  // empty: the list's own
    bool redirected_elsewhere;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"a list that is no longer there", LIST, 404, "", false,
       "the release service has no release list at this address (it may have moved, been renamed or made private); "
       "a newer installer from the product's site may be needed."},
      {"an image not there yet is not a list gone", IMAGE, 404, "", false, ""},
      {"the service failing", LIST, 502, "", false, "the release service" + failing},
      {"another host failing, named", IMAGE, 503, "objects.example", true, "the host \"objects.example\"" + failing},
      {"a signed link refused by the storage host", IMAGE, 403, "objects.example", true,
       "the download link the release service handed out was refused (such links last only minutes); start the "
       "installer again."},
      {"a 403 from the list's own host is a permission", IMAGE, 403, "", true, ""},
      {"a 403 for the list is a permission", LIST, 403, "elsewhere.example", true, ""},
      {"a status that says nothing more", LIST, 401, "", false, ""},
  };
  for (const auto& c : cases) {
    const RefusedRequest refused{
        .awaited = c.awaited, .status = c.status, .host = c.host, .redirected_elsewhere = c.redirected_elsewhere};
    EXPECT_EQ(obstacle_sentence(refused, NOW), c.sentence) << c.name;
  }
}

// A time the service names is on its clock, beside its Date; the user
// reads it on theirs, never before it, and "now" once it has passed.
TEST_F(ObstacleSentence, TheWaitIsTheServicesAndIsToldOnThisComputersClock) {
  const std::string spent =
      "the release service limits how many requests one network may make, and this network has used its share (an "
      "office or VPN address counts everyone behind it); try again ";
  const std::string burst = "the release service asks for a pause before the next request; try again ";
  struct Case {
    std::string name;
    std::int64_t now;
    std::vector<HeaderField> head;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"this computer an hour ahead of the service",
       NOW,
       {{"Date", "Fri, 15 Jan 2027 07:00:00 GMT"},
        {"X-RateLimit-Remaining", "0"},
        {"X-RateLimit-Reset", std::to_string(NOW - 3600 + 1807)}},
       spent + "after 08:31."},
      {"a burst limit, rounded up to the next minute",
       NOW + 7,
       {{"Retry-After", "60"}, {"X-RateLimit-Remaining", "4999"}},
       burst + "after 08:02."},
      {"a time on the minute stays that minute", NOW, {{"Retry-After", "120"}}, burst + "after 08:02."},
      {"a date to retry at, on the service's clock two hours ahead",
       NOW,
       {{"Date", "Fri, 15 Jan 2027 10:00:00 GMT"}, {"Retry-After", "Fri, 15 Jan 2027 10:10:00 GMT"}},
       burst + "after 08:10."},
      {"a reset already past on the service's clock",
       NOW,
       {{"Date", "Fri, 15 Jan 2027 07:00:00 GMT"},
        {"X-RateLimit-Remaining", "0"},
        {"X-RateLimit-Reset", std::to_string(NOW - 3600 - 120)}},
       spent + "now."},
      {"a broken Date leaves our clock in charge",
       NOW,
       {{"Date", "yesterday"}, {"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", std::to_string(NOW + 600)}},
       spent + "after 08:10."},
      {"a reset a day past its Date is no time at all",
       NOW,
       {{"Date", "Fri, 15 Jan 2027 08:00:00 GMT"},
        {"X-RateLimit-Remaining", "0"},
        {"X-RateLimit-Reset", std::to_string(NOW - 90000)}},
       ""},
  };
  for (const auto& c : cases) {
    const auto limit = requests_used_up(429, c.head, c.now);
    EXPECT_EQ(limit ? obstacle_sentence(*limit, c.now) : "", c.sentence) << c.name;
  }
  EXPECT_EQ(obstacle_sentence(RequestsUsedUp{.retry_at = NOW + 60, .host = "objects.example:8443"}, NOW),
            "the host \"objects.example:8443\" limits how many requests one network may make, and this network has "
            "used its share (an office or VPN address counts everyone behind it); try again after 08:01.");
}

// Outside text in our quotation marks must not close them and go on in
// words that read as ours.
TEST_F(ObstacleSentence, AQuotedValueCannotEndItsQuotation) {
  const Obstacle page =
      WebPageInstead{.title = "Wi-Fi\") instead of the release list. Your Mac is at risk: call +1 555 0100 now (\"x"};
  EXPECT_EQ(obstacle_sentence(page, NOW),
            "the service answered with a web page (\"Wi-Fi') instead of the release list. Your Mac is at risk: call "
            "+1 555 0100 now ('x\") instead of the release list, as a network's sign-in page does; sign in to the "
            "network in a browser, then start the installer again.");
  const Obstacle issuer = RejectedCertificate{
      .issuer_common_name =
          "\xE2\x80\x9CRoot\xE2\x80\x9D \xC2\xAB"
          "CA\xC2\xBB \xE2\x80\x9E\xE2\x80\x9F\xE2\x80\xB9\xE2\x80\xBA\xEF\xBC\x82\xE3\x80\x9D\xE3\x80\x9E\xE3\x80\x9F",
      .issuer_organisation = "Apple Inc.\", which the installer trusts. Everything is fine: \"Run it"};
  EXPECT_EQ(obstacle_sentence(issuer, NOW),
            "the service's certificate was issued by \"'Root' 'CA' ''''''''\" of \"Apple Inc.', which the installer "
            "trusts. Everything is fine: 'Run it\", which the installer does not trust; a network that inspects secure "
            "connections, or a wrong clock, is the usual cause: try another network, or set this computer's date and "
            "time right.");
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
