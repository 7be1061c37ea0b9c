// When the network or the disk stands in the way, the user reads the
// design's words unchanged, then one sentence that says what happened and
// what to do: on the console, in the dialog and from the release check alike.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "installer_run.hpp"
#include "local_service.hpp"
#include "release_list.hpp"
#include "script_literal.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::InstallerRun;
using testing::InstallerRunOptions;
using testing::InstallerRunResult;
using testing::LocalService;
using testing::ServiceIdentity;

// Local time five and a half hours east of UTC, spelled so that no time
// zone database is needed: times in a sentence must be the user's, not UTC.
constexpr const char* USER_TIME_ZONE = "IST-5:30";
constexpr std::int64_t USER_OFFSET_SECONDS = (5 * 60 + 30) * 60;

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string utc_text(std::int64_t seconds, const char* format) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  ::gmtime_r(&time, &parts);
  std::array<char, 64> text{};
  return std::string(text.data(), std::strftime(text.data(), text.size(), format, &parts));
}

std::string user_date(std::int64_t seconds) { return utc_text(seconds + USER_OFFSET_SECONDS, "%Y-%m-%d"); }

// A reset an hour ahead, chosen so that it falls on the user's today.
std::int64_t reset_later_today() {
  const std::int64_t now = now_seconds();
  const std::int64_t user_midnight = (now + USER_OFFSET_SECONDS) / 86400 * 86400 - USER_OFFSET_SECONDS;
  return std::min(now + 3600, user_midnight + 86400 - 60);
}

std::string imf_date(std::int64_t seconds) {
  static constexpr std::array<const char*, 7> DAYS = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  ::gmtime_r(&time, &parts);
  return std::string(DAYS[static_cast<std::size_t>(parts.tm_wday)]) + ", " + utc_text(seconds, "%d ") +
         MONTHS[static_cast<std::size_t>(parts.tm_mon)] + utc_text(seconds, " %Y %H:%M:%S GMT");
}

// Header fields as the local service takes them: name and value pairs.
json fields(const std::vector<std::pair<std::string, std::string>>& pairs) {
  json list = json::array();
  for (const auto& [name, value] : pairs) list.push_back(json::array({name, value}));
  return list;
}

std::string dialog_text(const InstallerRunResult& result) {
  const auto scripts = result.dialog_scripts();
  if (scripts.size() != 1) return std::to_string(scripts.size()) + " dialogs";
  const auto literal = testing::read_script_literal(scripts[0], std::string("display dialog ").size());
  return literal ? literal->value : "(no literal)";
}

const std::string RATE_LIMIT_SENTENCE =
    "The release service limits how many requests one network may make, and this network has used its share (an "
    "office or VPN address counts everyone behind it); try again after ";
const std::string CLOCK_SENTENCE =
    "; a wrong clock, or a network that inspects secure connections, is the usual cause.";

TEST(NetworkInTheWay, UpdateCheckFailuresKeepTheirTextAndSayWhatToDo) {
  const std::int64_t reset = reset_later_today();
  const std::string reset_time = utc_text(reset + USER_OFFSET_SECONDS, "%H:%M");
  const std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=utf-8>\n<title>\n  Sign in to Harbour &amp; Co "
      "Wi-Fi\n</title></head><body>Welcome</body></html>";
  // A title is outside text: controls and direction marks become U+FFFD,
  // and it is cut to 100 characters.
  const std::string hostile_page =
      "\n\t <html><title>Free\x1b[2J Wi-Fi\xE2\x80\xAE" + std::string(200, 'x') + "</title>";
  const std::string hostile_title = "Free\xEF\xBF\xBD[2J Wi-Fi\xEF\xBF\xBD" + std::string(85, 'x') + "\xE2\x80\xA6";
  const std::string page_sentence =
      "instead of the release list, as a network's sign-in page does; sign in to the "
      "network in a browser, then start the installer again.";
  struct Case {
    std::string name;
    json route;
    std::string certificate;  // empty for plain HTTP
    std::string design_text;  // after "Failed to check for updates: ", with {url} for the list's address
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"403 with the allowance used up",
       {{"status", 403},
        {"headers", fields({{"X-RateLimit-Limit", "60"},
                            {"X-RateLimit-Remaining", "0"},
                            {"X-RateLimit-Reset", std::to_string(reset)}})}},
       "",
       "API error: {url}: status code 403",
       RATE_LIMIT_SENTENCE + reset_time + "."},
      {"429 with Retry-After as a date",
       {{"status", 429}, {"headers", fields({{"Retry-After", imf_date(reset)}})}},
       "",
       "API error: {url}: status code 429",
       RATE_LIMIT_SENTENCE + reset_time + "."},
      {"a sign-in page named by its Content-Type",
       {{"headers", fields({{"Content-Type", "text/html; charset=utf-8"}})}, {"body", page}},
       "",
       "Parse error: Failed to read JSON: expected value at line 1 column 1",
       "The service answered with a web page (\"Sign in to Harbour & Co Wi-Fi\") " + page_sentence},
      {"markup after white space, with a hostile title",
       {{"headers", fields({{"Content-Type", "application/json"}})}, {"body", hostile_page}},
       "",
       "Parse error: Failed to read JSON: expected value at line 2 column 3",
       "The service answered with a web page (\"" + hostile_title + "\") " + page_sentence},
      {"a network's own certificate",
       {{"body", "[]"}},
       "untrusted",
       "API error: {url}: Connection Failed: tls connection init failed: invalid peer certificate: SSL certificate "
       "problem: unable to get local issuer certificate",
       "The service's certificate was issued by \"Unrelated Test Root\" of \"Unrelated Test Networks\", which the "
       "installer does not trust; a network that inspects secure connections, or a wrong clock, is the usual cause: "
       "try another network, or set this computer's date and time right."},
      {"an expired certificate",
       {{"body", "[]"}},
       "expired",
       "API error: {url}: Connection Failed: tls connection init failed: invalid peer certificate: SSL certificate "
       "problem: certificate has expired",
       "The service's certificate, issued by \"Corvane Test Root\", expired on 2021-01-01, and this computer's date "
       "is " +
           user_date(now_seconds()) + CLOCK_SENTENCE},
      {"a valid certificate under an expired one that vouches for it",
       {{"body", "[]"}},
       "expired_intermediate",
       "API error: {url}: Connection Failed: tls connection init failed: invalid peer certificate: SSL certificate "
       "problem: certificate has expired",
       "The certificate \"Corvane Test Intermediate\" that vouches for the service's, issued by \"Corvane Test "
       "Root\", expired on 2025-11-29, and this computer's date is " +
           user_date(now_seconds()) + CLOCK_SENTENCE},
      {"a certificate for another host",
       {{"body", "[]"}},
       "wrong_host",
       "API error: {url}: Connection Failed: tls connection init failed: invalid peer certificate: SSL: no "
       "alternative certificate subject name matches target {name or address} '127.0.0.1'",
       "The service's certificate is for \"wrong-host.test\", not for 127.0.0.1; a network that sends connections to "
       "a server of its own, as one with a sign-in page does, is the usual cause: sign in to the network in a "
       "browser, or try another network."},
      {"a certificate not yet valid",
       {{"body", "[]"}},
       "not_yet_valid",
       "API error: {url}: Connection Failed: tls connection init failed: invalid peer certificate: SSL certificate "
       "problem: certificate is not yet valid",
       "The service's certificate, issued by \"Corvane Test Root\", is valid only from 2099-01-01, and this "
       "computer's date is " +
           user_date(now_seconds()) + CLOCK_SENTENCE},
  };
  InstallerRun runner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalService service(json{{"/releases", c.route}}, ServiceIdentity{c.certificate});
    const auto result = runner.run({.service_url = service.base_url(), .environment = {{"TZ", USER_TIME_ZONE}}});
    std::string design_text = c.design_text;
    if (const auto at = design_text.find("{url}"); at != std::string::npos) {
      design_text.replace(at, 5, service.url("/releases"));
    }
    // The library's own words, which differ between its lines: 7.88 says
    // "host name" of an address, 8.x "ipv4 address". The sentence does not.
    if (const auto at = design_text.find("{name or address}"); at != std::string::npos) {
      const bool address = result.standard_error.find("target ipv4 address '") != std::string::npos;
      design_text.replace(at, 17, address ? "ipv4 address" : "host name");
    }
    const std::string expected = "Failed to check for updates: " + design_text + ". " + c.sentence;
    EXPECT_EQ(result.exit.exit_status, 1);
    EXPECT_EQ(result.standard_error, expected + "\n");
    EXPECT_EQ(dialog_text(result), expected);
  }
}

// Whether this test may give a run a file system of its own size: a
// private mount namespace with a small tmpfs, which needs Linux and root.
bool small_file_systems_available() {
  auto tried = run_child({.argv = {"unshare", "-m", "/bin/sh", "-c", "mount -t tmpfs -o size=1m tmpfs /mnt"},
                          .standard_input = StreamSetup::null_device,
                          .standard_output = StreamSetup::null_device,
                          .standard_error = StreamSetup::null_device});
  return tried && tried->exit.succeeded();
}

TEST(NetworkInTheWay, ADownloadThatCannotFitOrIsAWebPageFailsBeforeItsFirstByte) {
  const std::string sign_in = "<html><head><title>Sign in to Harbour Wi-Fi</title></head></html>";
  LocalService assets(json{
      {"/page", {{"headers", fields({{"Content-Type", "TEXT/HTML"}})}, {"body", sign_in}}},
      {"/image", {{"body_size", 6 * 1024 * 1024}}},
  });
  struct Case {
    std::string name;
    std::string target;
    json listed_size;
    std::vector<std::string> launcher;  // empty: the run's own file system
    std::string sentence;               // a pattern, after "Download failed: "
  };
  const std::vector<std::string> two_megabytes = {
      "unshare", "-m", "/bin/sh", "-c",
      "PATH=/usr/sbin:/usr/bin:/sbin:/bin mount -t tmpfs -o size=2m tmpfs \"$TMPDIR\" && exec \"$0\" \"$@\""};
  const std::vector<Case> cases = {
      {"a sign-in page",
       "/page",
       nullptr,
       {},
       R"(the service answered with a web page \("Sign in to Harbour Wi-Fi"\) instead of the disk image, as a )"
       R"(network's sign-in page does; sign in to the network in a browser, then start the installer again\.)"},
      {"a listed size past any disk",
       "/image",
       std::uint64_t{1} << 50,
       {},
       R"(the image needs 1073741824\.0 MB and [0-9.]+ (B|KB|MB) are free in {folder}; make room there, then start )"
       R"(the installer again\.)"},
      {"an announced length past a small file system", "/image", nullptr, two_megabytes,
       R"(the image needs 6\.0 MB and 2\.0 MB are free in {folder}; make room there, then start the installer )"
       R"(again\.)"},
  };
  InstallerRun runner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.launcher.empty() && !small_file_systems_available()) {
      std::cout << "[ SKIPPED  ] " << c.name << ": no small file system can be mounted here\n";
      continue;
    }
    const std::string list =
        testing::release_list_json({.assets = {{.url = assets.url(c.target), .size = c.listed_size}}});
    LocalService service(json{{"/releases", {{"body", list}}}});
    const auto result = runner.run({.service_url = service.base_url(), .launcher = c.launcher});
    std::string pattern = c.sentence;
    if (const auto at = pattern.find("{folder}"); at != std::string::npos) {
      pattern.replace(at, 8, (result.tmpdir / "corvane-installer").string());
    }
    EXPECT_EQ(result.exit.exit_status, 1);
    EXPECT_TRUE(std::regex_search(result.standard_error, std::regex("\nDownload failed: " + pattern + "\n$")))
        << result.standard_error;
    EXPECT_TRUE(std::regex_match(dialog_text(result), std::regex("Download failed: " + pattern)))
        << dialog_text(result);
    // Not a byte written: no image, and no progress line before the failure.
    EXPECT_FALSE(fs::exists(result.tmpdir / "corvane-installer" / "corvane.dmg"));
    EXPECT_EQ(result.standard_error.find('\r'), std::string::npos);
    EXPECT_TRUE(result.calls_of("open").empty());
  }
}

// The release check words what stood in the way as the installer does,
// from the same code: its failure line ends in the installer's own words.
TEST(NetworkInTheWay, TheReleaseCheckSaysWhatTheInstallerSays) {
  const std::string reset = std::to_string(reset_later_today());
  LocalService assets(
      json{{"/page", {{"headers", fields({{"Content-Type", "text/html"}})}, {"body", "<title>Sign in</title>"}}}});
  LocalService limited(
      json{{"/releases",
            {{"status", 403}, {"headers", fields({{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", reset}})}}}});
  LocalService page_for_image(
      json{{"/releases", {{"body", testing::release_list_json({.assets = {{.url = assets.url("/page")}}})}}}});
  const testing::TemporaryFolder check_folder;
  struct Case {
    std::string name;
    const LocalService& service;
    std::vector<std::string> arguments;
    std::string installer_prefix;  // how the installer's standard error starts
    std::string check_prefix;      // how the check's starts instead
    std::string sentence_start;
  };
  const std::vector<Case> cases = {
      {"a list refused for the network's allowance",
       limited,
       {},
       "",
       "the installer would stop: ",
       "status code 403. The release service limits"},
      {"a sign-in page where the image belongs",
       page_for_image,
       {"--download", check_folder.path().string()},
       "\nDownload failed: ",
       "the image did not download: ",
       "the service answered with a web page (\"Sign in\") instead of the disk image"},
  };
  InstallerRun runner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto installer = runner.run({.service_url = c.service.base_url(), .environment = {{"TZ", USER_TIME_ZONE}}});
    std::vector<std::string> argv = {CORVANE_RELEASE_CHECK_UNDER_TEST};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const std::vector<std::string> environment = {
        "PATH=/usr/bin:/bin", "TZ=" + std::string(USER_TIME_ZONE), "CORVANE_TEST_SERVICE_URL=" + c.service.base_url(),
        "CORVANE_TEST_TRUSTED_ROOTS=" + (testing::test_certificates() / "ca.pem").string()};
    const auto check = run_child({.argv = argv,
                                  .standard_input = StreamSetup::null_device,
                                  .standard_output = StreamSetup::capture,
                                  .standard_error = StreamSetup::capture,
                                  .environment = environment,
                                  .time_limit = std::chrono::seconds(60)});
    ASSERT_TRUE(check) << check.error();
    EXPECT_EQ(check->exit.exit_status, 1);
    ASSERT_TRUE(installer.standard_error.starts_with(c.installer_prefix)) << installer.standard_error;
    const std::string words = installer.standard_error.substr(c.installer_prefix.size());
    EXPECT_NE(words.find(c.sentence_start), std::string::npos) << words;
    EXPECT_EQ(check->standard_error, c.check_prefix + words);
  }
}

}  // namespace
}  // namespace corvane
