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
       NoRoomForImage{
           .needed = std::uint64_t{6} * 1048576, .free = 1992294, .folder = "/tmp/a\x1b]0;x\x07/corvane-installer"},
       "the image needs 6.0 MB and 1.9 MB are free in /tmp/a\xEF\xBF\xBD]0;x\xEF\xBF\xBD/corvane-installer; make "
       "room there, then start the installer again."},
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
