// When the network or the disk stands in the way, the user reads the
// design's words unchanged, then one sentence that says what happened and
// what to do: on the console, in the dialog and from the release check alike.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "installer_run.hpp"
#include "local_service.hpp"
#include "release_list_builder.hpp"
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

// A reset an hour ahead on a whole minute, chosen so that it falls on the
// user's today.
std::int64_t reset_later_today() {
  const std::int64_t now = now_seconds();
  const std::int64_t user_midnight = (now + USER_OFFSET_SECONDS) / 86400 * 86400 - USER_OFFSET_SECONDS;
  return std::min((now + 3600) / 60 * 60, user_midnight + 86400 - 60);
}

// A wait of at least `about` seconds from `now` that ends a second past a
// whole minute: the minute it is rounded up to stays the same however long
// the run takes to get its answer, up to 58 s.
std::int64_t wait_past_a_minute(std::int64_t now, std::int64_t about) {
  return about + (((1 - (now + about)) % 60) + 60) % 60;
}

// A time as a sentence names it: the user's hour and minute, rounded up,
// with the date when it is not the user's today.
std::string user_time(std::int64_t at) {
  const std::int64_t minute = (at + 59) / 60 * 60;
  std::string text = utc_text(minute + USER_OFFSET_SECONDS, "%H:%M");
  if (user_date(minute) != user_date(now_seconds())) text += " on " + user_date(minute);
  return text;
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
const std::string BURST_SENTENCE = " asks for a pause before the next request; try again after ";
const std::string CLOCK_SENTENCE =
    "; a wrong clock, or a network that inspects secure connections, is the usual cause.";
const std::string FAILING_SENTENCE = " is failing for now; try again in a few minutes.";

// The head the release service sends with its answers, its clock an hour
// behind this computer's, with the fields of a case after it.
json service_head(std::int64_t now, const std::vector<std::pair<std::string, std::string>>& more) {
  std::vector<std::pair<std::string, std::string>> head = {
      {"Date", imf_date(now - 3600)},
      {"Content-Type", "application/json; charset=utf-8"},
      {"Vary", "Accept, Accept-Encoding, Accept, X-Requested-With"},
      {"X-RateLimit-Limit", "60"},
      {"X-RateLimit-Used", "60"},
      {"X-RateLimit-Resource", "core"},
  };
  head.insert(head.end(), more.begin(), more.end());
  return fields(head);
}

TEST(NetworkInTheWay, UpdateCheckFailuresKeepTheirTextAndSayWhatToDo) {
  const std::int64_t now = now_seconds();
  const std::int64_t half_an_hour = wait_past_a_minute(now, 1800);
  const std::int64_t a_minute = wait_past_a_minute(now, 60);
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
       "The release service" + BURST_SENTENCE + reset_time + "."},
      {"the allowance counted on the service's clock, an hour behind this computer's",
       {{"status", 403},
        {"headers", service_head(now, {{"X-RateLimit-Remaining", "0"},
                                       {"X-RateLimit-Reset", std::to_string(now - 3600 + half_an_hour)}})},
        {"body", R"({"message":"API rate limit exceeded"})"}},
       "",
       "API error: {url}: status code 403",
       RATE_LIMIT_SENTENCE + user_time(now + half_an_hour) + "."},
      {"a burst limit while the allowance lasts",
       {{"status", 403},
        {"headers", service_head(now, {{"X-RateLimit-Remaining", "41"}, {"Retry-After", std::to_string(a_minute)}})},
        {"body", R"({"message":"You have exceeded a secondary rate limit."})"}},
       "",
       "API error: {url}: status code 403",
       "The release service" + BURST_SENTENCE + user_time(now + a_minute) + "."},
      {"a reset already past on the service's clock",
       {{"status", 429},
        {"headers",
         service_head(now, {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", std::to_string(now - 3600 - 120)}})}},
       "",
       "API error: {url}: status code 429",
       "The release service limits how many requests one network may make, and this network has used its share (an "
       "office or VPN address counts everyone behind it); try again now."},
      {"a list that moved or went private",
       {{"status", 404},
        {"headers", service_head(now, {{"X-RateLimit-Remaining", "59"}})},
        {"body", R"({"message":"Not Found","status":"404"})"}},
       "",
       "API error: {url}: status code 404",
       "The release service has no release list at this address (it may have moved, been renamed or made private); "
       "a newer installer from the product's site may be needed."},
      {"the service failing, its edge answering with a page",
       {{"status", 502},
        {"headers", fields({{"Content-Type", "text/html"}})},
        {"body", "<html><head><title>502 Bad Gateway</title></head><body>Server Error</body></html>"}},
       "",
       "API error: {url}: status code 502",
       "The release service" + FAILING_SENTENCE},
      {"a title that would end our quotation and speak for us",
       {{"headers", fields({{"Content-Type", "text/html"}})},
        {"body",
         "<title>Wi-Fi\") instead of the release list. Your Mac is at risk: call +1 555 0100 now (\"x</title>"}},
       "",
       "Parse error: Failed to read JSON: expected value at line 1 column 1",
       "The service answered with a web page (\"Wi-Fi') instead of the release list. Your Mac is at risk: call +1 "
       "555 0100 now ('x\") " +
           page_sentence},
      {"an error object labelled as a page is no page",
       {{"headers", fields({{"Content-Type", "text/html; charset=utf-8"}})}, {"body", R"({"message":"Bad request"})"}},
       "",
       "Parse error: Failed to read JSON: invalid type: map, expected a sequence at line 1 column 1",
       ""},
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
    const std::string expected =
        "Failed to check for updates: " + design_text + (c.sentence.empty() ? "" : ". " + c.sentence);
    EXPECT_EQ(result.exit.exit_status, 1);
    EXPECT_EQ(result.standard_error, expected + "\n");
    EXPECT_EQ(dialog_text(result), expected);
  }
}

// Whether this test may give a run a file system of its own size: a
// private mount namespace with a small tmpfs, which needs Linux and root.
bool small_file_systems_available() {
  static const bool available = [] {
    auto tried = run_child({.argv = {"unshare", "-m", "/bin/sh", "-c", "mount -t tmpfs -o size=1m tmpfs /mnt"},
                            .standard_input = StreamSetup::null_device,
                            .standard_output = StreamSetup::null_device,
                            .standard_error = StreamSetup::null_device});
    return tried && tried->exit.succeeded();
  }();
  return available;
}

// A launcher that runs the installer with a tmpfs of `size` as its TMPDIR,
// after `then` (a shell command) has run there.
std::vector<std::string> small_file_system(const std::string& size, const std::string& then = "true") {
  return {"unshare", "-m", "/bin/sh", "-c",
          "PATH=/usr/sbin:/usr/bin:/sbin:/bin mount -t tmpfs -o size=" + size + " tmpfs \"$TMPDIR\" && " + then +
              " && exec \"$0\" \"$@\""};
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
  const std::vector<std::string> two_megabytes = small_file_system("2m");
  // Eight, of which another program's file holds four.
  const std::vector<std::string> four_of_eight_free =
      small_file_system("8m", "PATH=/usr/bin:/bin head -c 4194304 /dev/zero > \"$TMPDIR/other\"");
  const std::string beyond_disk = R"( bytes, more than the whole disk that holds {folder} \([0-9.]+ (B|KB|MB)\); )";
  const std::string list_at_fault = R"(the list is at fault unless the image truly is that large: try again later, )"
                                    R"(or set TMPDIR to a folder on a larger disk\.)";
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
       "the release list gives the image a size of 1125899906842624" + beyond_disk + list_at_fault},
      {"the largest listed size there is",
       "/image",
       std::numeric_limits<std::uint64_t>::max(),
       {},
       "the release list gives the image a size of 18446744073709551615" + beyond_disk + list_at_fault},
      {"an announced length past a small file system", "/image", nullptr, two_megabytes,
       R"(the service announced an image of 6291456 bytes, more than the whole disk that holds {folder} )"
       R"(\(2\.0 MB\); its answer is at fault unless the image truly is that large: try again later, or set )"
       R"(TMPDIR to a folder on a larger disk\.)"},
      {"an announced length past a small file system's free space", "/image", nullptr, four_of_eight_free,
       R"(the image needs 6\.0 MB and 4\.0 MB are free in {folder} \(the installer leaves the last 512 KB of a )"
       R"(disk to other programs\); make room there, then start the installer again\.)"},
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

const json SERVICE_NOT_FOUND = {
    {"status", 404},
    {"headers", fields({{"Content-Type", "application/json; charset=utf-8"}, {"X-RateLimit-Remaining", "59"}})},
    {"body", R"({"message":"Not Found","documentation_url":"https://docs.invalid/rest","status":"404"})"}};

// The request still goes out, since the upload may have ended meanwhile:
// a refusal is then put down to the upload, and an image that has arrived
// is judged by what it is, not by the 0 bytes listed while it was on its
// way.
TEST(NetworkInTheWay, AnImageStillUploadingIsAskedForAndARefusalSaysWhy) {
  const std::string image(300000, 'i');
  struct Case {
    std::string state;
    json image_route;
    bool downloads;
    std::string sentence;  // after the design's text
  };
  const std::string uploading =
      ". The release's disk image is still being uploaded to the release service; try again in a few minutes.";
  const std::vector<Case> cases = {
      {"starter", SERVICE_NOT_FOUND, false, uploading},
      {"open", SERVICE_NOT_FOUND, false, uploading},
      // Nothing is known of why an uploaded image is missing.
      {"uploaded", SERVICE_NOT_FOUND, false, ""},
      {"starter", {{"body", image}}, true, ""},
  };
  InstallerRun runner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state + (c.downloads ? ", uploaded since" : ""));
    LocalService service(json{{"/releases", {{"body", testing::release_list_with_upload(c.state)}}},
                              {"/repos/o/r/releases/assets/7", c.image_route}});
    const auto result = runner.run({.service_url = service.base_url()});
    const fs::path stored = result.tmpdir / "corvane-installer" / "corvane-1.4.0.dmg";
    if (c.downloads) {
      ASSERT_TRUE(result.exit.succeeded()) << result.standard_error;
      EXPECT_EQ(testing::read_file(stored), image);
      EXPECT_EQ(result.calls_of("open").size(), 1u);
      continue;
    }
    const std::string expected = "Download failed: Download failed: " + service.url("/repos/o/r/releases/assets/7") +
                                 ": status code 404" + c.sentence;
    EXPECT_EQ(result.exit.exit_status, 1);
    EXPECT_EQ(result.standard_error, "\n" + expected + "\n");
    EXPECT_EQ(dialog_text(result), expected);
    EXPECT_FALSE(fs::exists(stored));
  }
}

// Without a size known in advance, the room is judged as the bytes arrive:
// the download stops while a reserve is still free, and the part that did
// not fit goes, so the disk is left as it was.
TEST(NetworkInTheWay, ADownloadOfUnknownSizeStopsWhileItsDiskStillHasRoom) {
  if (!small_file_systems_available()) GTEST_SKIP() << "no small file system can be mounted here";
  constexpr int SIXTY_FOUR_MEBIBYTES = 64 * 1024 * 1024;
  struct Case {
    std::string name;
    json route;
  };
  const std::vector<Case> cases = {
      {"gzip-coded", {{"body_size", SIXTY_FOUR_MEBIBYTES}, {"gzip", true}}},
      {"ended by the connection's close", {{"body_size", SIXTY_FOUR_MEBIBYTES}, {"content_length", false}}},
  };
  InstallerRun runner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalService assets(json{{"/image", c.route}});
    const std::string list = testing::release_list_json({.assets = {{.url = assets.url("/image")}}});
    LocalService service(json{{"/releases", {{"body", list}}}});
    const auto result = runner.run({.service_url = service.base_url(), .launcher = small_file_system("4m")});
    // Of 4 MiB, the last 256 KiB stay free, and a read of up to 64 KiB
    // that would reach into them is never written.
    const std::string pattern =
        "the image did not fit: the download stopped after 3\\.[0-9] MB with "
        "(25[6-9]|2[6-9][0-9]|3[01][0-9]|320) KB free in " +
        (result.tmpdir / "corvane-installer").string() +
        R"( \(the installer leaves the last 256 KB of a disk to other programs\), and the )"
        R"(part downloaded was removed; make room there, then start the installer again\.)";
    EXPECT_EQ(result.exit.exit_status, 1);
    EXPECT_TRUE(std::regex_search(result.standard_error, std::regex("\nDownload failed: " + pattern + "\n$")))
        << result.standard_error;
    EXPECT_TRUE(std::regex_match(dialog_text(result), std::regex("Download failed: " + pattern)))
        << dialog_text(result);
    EXPECT_FALSE(fs::exists(result.tmpdir / "corvane-installer" / "corvane.dmg"));
    EXPECT_TRUE(result.calls_of("open").empty());
  }
}

// Room that was there when the download began can be taken by another
// program while it runs: the download stops at the next look, short of
// the reserve, rather than writing the disk full.
TEST(NetworkInTheWay, ADiskFilledByAnotherProgramMidDownloadStopsItWhileRoomIsLeft) {
  if (!small_file_systems_available()) GTEST_SKIP() << "no small file system can be mounted here";
  constexpr int SIX_MEBIBYTES = 6 * 1024 * 1024;
  // Paced so the download is still under way when the other program,
  // started once the image has its first bytes, writes 4 MiB of the 8.
  LocalService assets(json{{"/image", {{"body_size", SIX_MEBIBYTES}, {"piece_size", 262144}, {"piece_every", 0.25}}}});
  const std::string list =
      testing::release_list_json({.assets = {{.url = assets.url("/image"), .size = SIX_MEBIBYTES}}});
  LocalService service(json{{"/releases", {{"body", list}}}});
  const std::vector<std::string> launcher = {
      "unshare", "-m", "/bin/sh", "-c",
      "run_path=$PATH; PATH=/usr/sbin:/usr/bin:/sbin:/bin; mount -t tmpfs -o size=8m tmpfs \"$TMPDIR\" || exit 97\n"
      "image=\"$TMPDIR/corvane-installer/corvane.dmg\"; PATH=\"$run_path\" \"$0\" \"$@\" & run=$!\n"
      "tries=0; while [ ! -s \"$image\" ] && [ $tries -lt 400 ]; do sleep 0.05; tries=$((tries + 1)); done\n"
      "head -c 4194304 /dev/zero > \"$TMPDIR/other\"; wait $run"};
  InstallerRun runner;
  const auto result = runner.run({.service_url = service.base_url(), .launcher = launcher});
  const std::string pattern =
      "the image did not fit: the download stopped after [0-9.]+ MB of 6\\.0 MB with "
      "[0-9.]+ MB free in " +
      (result.tmpdir / "corvane-installer").string() +
      R"( \(the installer leaves the last 512 KB of a disk to other programs\), and the )"
      R"(part downloaded was removed; make room there, then start the installer again\.)";
  EXPECT_EQ(result.exit.exit_status, 1);
  EXPECT_TRUE(std::regex_search(result.standard_error, std::regex("\nDownload failed: " + pattern + "\n$")))
      << result.standard_error;
  EXPECT_FALSE(fs::exists(result.tmpdir / "corvane-installer" / "corvane.dmg"));
}

// The image's address on the release service answers with a redirect to a
// signed link on a storage host of its own, which refuses in its own ways:
// the user is told which host it was, or that the link was refused.
TEST(NetworkInTheWay, TheStorageHostsRefusalsAreToldAsItsOwn) {
  const std::int64_t now = now_seconds();
  const std::int64_t a_minute = wait_past_a_minute(now, 60);
  const std::int64_t half_an_hour = wait_past_a_minute(now, 1800);
  struct Case {
    std::string name;
    json route;            // the storage host's answer
    std::string sentence;  // "{host}" for the storage host's name
  };
  const std::vector<Case> cases = {
      {"a signed link that has expired",
       {{"status", 403},
        {"headers", fields({{"Content-Type", "application/xml"}})},
        {"body", "<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code><Message>Request has expired</Message>"}},
       "The download link the release service handed out was refused (such links last only minutes); start the "
       "installer again."},
      {"the storage host's burst limit",
       {{"status", 429}, {"headers", fields({{"Retry-After", std::to_string(a_minute)}})}},
       "The host \"{host}\"" + BURST_SENTENCE + user_time(now + a_minute) + "."},
      // A 403 that names a spent allowance is that, not a link refused.
      {"the storage host's allowance, on its clock an hour behind",
       {{"status", 403},
        {"headers", service_head(now, {{"X-RateLimit-Remaining", "0"},
                                       {"X-RateLimit-Reset", std::to_string(now - 3600 + half_an_hour)}})}},
       "The host \"{host}\" limits how many requests one network may make, and this network has used its share (an "
       "office or VPN address counts everyone behind it); try again after " +
           user_time(now + half_an_hour) + "."},
      {"the storage host failing", {{"status", 503}}, "The host \"{host}\"" + FAILING_SENTENCE},
  };
  InstallerRun runner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalService storage(json{{"/signed/corvane.dmg", c.route}});
    const std::string list = testing::release_list_json({.assets = {{.url = "{base}/assets/7"}}});
    LocalService service(json{
        {"/releases", {{"headers", service_head(now, {{"X-RateLimit-Remaining", "59"}})}, {"body", list}}},
        {"/assets/7",
         {{"status", 302},
          {"headers", service_head(now, {{"Location", storage.url("/signed/corvane.dmg")}})},
          {"no_body", true}}},
    });
    const auto result = runner.run({.service_url = service.base_url(), .environment = {{"TZ", USER_TIME_ZONE}}});
    std::string sentence = c.sentence;
    if (const auto at = sentence.find("{host}"); at != std::string::npos) {
      sentence.replace(at, 6, "127.0.0.1:" + std::to_string(storage.port()));
    }
    const std::string expected = "Download failed: Download failed: " + storage.url("/signed/corvane.dmg") +
                                 ": status code " + std::to_string(c.route["status"].get<int>()) +
                                 " (redirected from " + service.url("/assets/7") + "). " + sentence;
    EXPECT_EQ(result.exit.exit_status, 1);
    EXPECT_TRUE(result.standard_error.ends_with("\n" + expected + "\n")) << result.standard_error;
    EXPECT_EQ(dialog_text(result), expected);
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
