// A hostile release service, end to end: whatever it sends, the run ends
// with its own message and status, soon, and never installs what it got.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "installer_run.hpp"
#include "local_service.hpp"
#include "release_list_builder.hpp"

namespace corvane {
namespace {

using nlohmann::json;
using testing::InstallerRun;
using testing::LocalService;

const std::string LISTING = testing::release_list_json({.name = nullptr, .assets = {{.url = "{base}/corvane.dmg"}}});

// Enough decoded bytes to pass any sane cap on the release list, from a few
// kilobytes on the wire.
constexpr int FLOOD_BYTES = 40 * 1024 * 1024;

struct ServiceFault {
  std::string name;
  json list;   // the route answering /releases
  json asset;  // the route answering /corvane.dmg
  std::map<std::string, std::string> environment;
  // The failure line on standard error, after the service's URL is put in
  // for "{base}".
  std::string failure;
};

class ServiceFaultsTest : public ::testing::Test {};

std::string with_base(std::string text, const std::string& base) {
  for (auto at = text.find("{base}"); at != std::string::npos; at = text.find("{base}", at + base.size())) {
    text.replace(at, 6, base);
  }
  return text;
}

TEST_F(ServiceFaultsTest, EveryFaultEndsInItsOwnMessageAndStatusOneWithoutOpeningAnything) {
  const json listed = {{"body", LISTING}};
  const json image = {{"body", "image bytes"}};
  const std::vector<ServiceFault> cases = {
      {"forged status field on the list",
       {{"raw", "HTTP/1.1 503 Service Unavailable\r\nHTTP/x: y\r\nContent-Length: 2\r\n\r\n[]"}},
       image,
       {},
       "Failed to check for updates: API error: {base}/releases: status code 503. The release service is failing for "
       "now; try again in a few minutes."},
      {"forged status field on the image",
       listed,
       {{"raw", "HTTP/1.1 404 Not Found\r\nHTTP/x: y\r\nContent-Length: 9\r\n\r\nNot Found"}},
       {},
       "Download failed: Download failed: {base}/corvane.dmg: status code 404"},
      {"two lengths for the image",
       listed,
       {{"headers", json::array({json::array({"Content-Length", "1000"}), json::array({"Content-Length", "1048576"})})},
        {"body_size", 1048576}},
       {},
       "Download failed: Download failed: {base}/corvane.dmg: Bad Header: differing Content-Length values"},
      // Cut by the connection's end over plain HTTP, which a length the
      // transfer cannot hold would leave to frame the image.
      {"an image length beyond 64 bits",
       listed,
       {{"raw", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\ncut short"}},
       {},
       "Download failed: Download failed: {base}/corvane.dmg: Bad Header: Content-Length too large"},
      {"an image length one past 64 bits",
       listed,
       {{"raw", "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\ncut short"}},
       {},
       "Download failed: Download failed: {base}/corvane.dmg: Bad Header: Content-Length too large"},
      {"an image length beside chunks",
       listed,
       {{"raw", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n" +
                    std::string("7\r\nchunked\r\n0\r\n\r\n")}},
       {},
       "Download failed: Download failed: {base}/corvane.dmg: Bad Header: Content-Length beside chunked "
       "Transfer-Encoding"},
      {"only an interim answer to the list",
       {{"raw", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: other\r\n\r\n"}},
       image,
       {},
       "Failed to check for updates: API error: {base}/releases: Bad Status: invalid HTTP response: "
       "no final response after status 101"},
      {"list dripping a space every 0.9 s",
       {{"body", "["}, {"content_length", false}, {"drip_every", 0.9}},
       image,
       {{"CORVANE_TEST_LIST_DEADLINE_MS", "3000"}},
       "Failed to check for updates: Parse error: timed out: no complete answer within 3 s"},
      {"image dripping a byte every 0.2 s",
       listed,
       {{"body", "x"}, {"content_length", false}, {"drip_every", 0.2}},
       {{"CORVANE_TEST_MIN_SPEED_WINDOW_MS", "1500"}, {"CORVANE_TEST_MIN_SPEED_BPS", "1024"}},
       "Download failed: Read: the download is slower than 1 KiB/s over 1500 ms"},
      {"image silent after its first bytes",
       listed,
       {{"body_size", 1048576}, {"stall_after", 65536}},
       {{"CORVANE_TEST_MIN_SPEED_WINDOW_MS", "1000"},
        {"CORVANE_TEST_MIN_SPEED_BPS", "1024"},
        {"CORVANE_TEST_INACTIVITY_MS", "1000"}},
       "Download failed: Read: timed out waiting for response data: nothing arrived for 1 s"},
      {"list head dripping a field every 0.25 s",
       {{"body", LISTING}, {"head_drip_every", 0.25}, {"head_drip_lines", 20}},
       image,
       {{"CORVANE_TEST_HEAD_MS", "1500"}},
       "Failed to check for updates: API error: {base}/releases: Network Error: timed out waiting for the response: "
       "no complete response head within 1500 ms"},
      {"image head dripping a field every 0.25 s",
       listed,
       {{"body", "image bytes"}, {"head_drip_every", 0.25}, {"head_drip_lines", 20}},
       {{"CORVANE_TEST_HEAD_MS", "1500"}},
       "Download failed: Download failed: {base}/corvane.dmg: Network Error: timed out waiting for the response: "
       "no complete response head within 1500 ms"},
      {"gzip bomb of empty objects",
       {{"body_repeat", json::array({"[", "{\"a\":[]},", FLOOD_BYTES / 9, "{}]"})}, {"gzip", true}},
       image,
       {},
       "Failed to check for updates: Parse error: the release list is larger than 16 MiB"},
      {"gzip flood of white space",
       {{"body_repeat", json::array({"", " ", FLOOD_BYTES, "[]"})}, {"gzip", true}},
       image,
       {},
       "Failed to check for updates: Parse error: the release list is larger than 16 MiB"},
  };
  InstallerRun runner;
  for (const auto& c : cases) {
    LocalService service(json{{"/releases", c.list}, {"/corvane.dmg", c.asset}});
    const auto started = std::chrono::steady_clock::now();
    auto result = runner.run({.service_url = service.base_url(), .environment = c.environment});
    // Generous: a hang, not a slow machine, is what must fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << c.name;
    EXPECT_EQ(result.exit.exit_status, 1) << c.name;
    const std::string line = with_base(c.failure, service.base_url()) + "\n";
    EXPECT_TRUE(result.standard_error.starts_with(line) || result.standard_error.find("\n" + line) != std::string::npos)
        << c.name << ": " << result.standard_error;
    EXPECT_TRUE(result.calls_of("open").empty()) << c.name;
  }
}

// An image without Content-Length or chunks, over TLS, ends with the
// connection; cut without close_notify it is not taken for the whole image.
TEST_F(ServiceFaultsTest, AnUnframedImageOverTlsNeedsCloseNotify) {
  InstallerRun runner;
  for (const bool close_notify : {false, true}) {
    LocalService service(
        json{{"/releases", {{"body", LISTING}}},
             {"/corvane.dmg", {{"body_size", 300000}, {"content_length", false}, {"close_notify", close_notify}}}},
        testing::ServiceIdentity{"server"});
    auto result = runner.run({.service_url = service.base_url()});
    if (close_notify) {
      EXPECT_EQ(result.exit.exit_status, 0) << result.standard_error;
      EXPECT_EQ(result.calls_of("open").size(), 1u);
      continue;
    }
    EXPECT_EQ(result.exit.exit_status, 1);
    EXPECT_NE(result.standard_error.find("\nDownload failed: Read: "), std::string::npos) << result.standard_error;
    EXPECT_TRUE(result.calls_of("open").empty());
    EXPECT_TRUE(result.calls_of("spctl").empty());
  }
}

// SSLKEYLOGFILE would have both connections write their TLS secrets to
// that file; the installer takes no setting from its environment but
// TMPDIR and PATH.
TEST_F(ServiceFaultsTest, NoTlsSecretIsWrittenWhereSslKeyLogFileSays) {
  testing::TemporaryFolder folder;
  const auto key_log = folder.path() / "keys.log";
  LocalService service(json{{"/releases", {{"body", LISTING}}}, {"/corvane.dmg", {{"body", "image bytes"}}}},
                       testing::ServiceIdentity{"server"});
  InstallerRun runner;
  auto result = runner.run({.service_url = service.base_url(), .environment = {{"SSLKEYLOGFILE", key_log.string()}}});
  ASSERT_EQ(result.exit.exit_status, 0) << result.standard_error;
  EXPECT_EQ(service.requests().size(), 2u);
  // libcurl opens the file when it starts, whatever becomes of the log.
  const std::string logged = std::filesystem::exists(key_log) ? testing::read_file(key_log) : "";
  EXPECT_TRUE(logged.empty()) << logged.size() << " bytes of TLS secrets";
}

// A field folded onto the next line, which only our reader would join: it
// would take the image for chunked where the transfer frames it by the
// connection's end, and a cut image would pass for whole. No such head is
// read. libcurl 8.18 and later join folded lines before handing them over,
// so there the reader and the transfer see one field alike and no fold is
// left to refuse; the cut image must still never pass.
TEST_F(ServiceFaultsTest, AFoldedFieldLineNeverLetsACutImageThrough) {
  const bool lines_come_as_sent = curl_version_info(CURLVERSION_NOW)->version_num < 0x081200;
  InstallerRun runner;
  for (const std::string folded :
       {"Transfer-Encoding: identity,\r\n chunked\r\n", "Transfer-Encoding:\r\n chunked\r\n"}) {
    LocalService service(
        json{{"/releases", {{"body", LISTING}}},
             {"/corvane.dmg",
              {{"raw", "HTTP/1.1 200 OK\r\n" + folded + "\r\n" + std::string(40000, 'x')}, {"close_notify", false}}}},
        testing::ServiceIdentity{"server"});
    auto result = runner.run({.service_url = service.base_url()});
    EXPECT_EQ(result.exit.exit_status, 1) << folded;
    EXPECT_TRUE(result.calls_of("spctl").empty()) << folded;
    EXPECT_TRUE(result.calls_of("open").empty()) << folded;
    const std::string line = lines_come_as_sent ? "\nDownload failed: Download failed: " + service.base_url() +
                                                      "/corvane.dmg: Bad Header: folded header line\n"
                                                : "Download failed: ";
    EXPECT_NE(result.standard_error.find(line), std::string::npos) << folded << result.standard_error;
  }
}

TEST_F(ServiceFaultsTest, TextFromTheServiceReachesTheUserBoundedAndInert) {
  InstallerRun runner;
  // A top-level string is quoted, but only its first 100 characters.
  {
    LocalService service(json{{"/releases", {{"body", json(std::string(200000, 'q')).dump()}}}});
    auto result = runner.run({.service_url = service.base_url()});
    const std::string message =
        "Failed to check for updates: Parse error: Failed to read JSON: invalid type: string \"" +
        std::string(100, 'q') + "\u2026\", expected a sequence at line 1 column 1";
    EXPECT_EQ(result.standard_error, message + "\n");
    ASSERT_EQ(result.dialog_scripts().size(), 1u);
  }
  // An asset address of any length is named by its first 300 characters,
  // on the console and in the dialog alike.
  {
    LocalService service(json{
        {"/releases",
         {{"body",
           testing::release_list_json({.name = nullptr, .assets = {{.url = "{base}/" + std::string(5000, 'p')}}})}}}});
    auto result = runner.run({.service_url = service.base_url()});
    EXPECT_EQ(result.exit.exit_status, 1);
    const std::string url = service.base_url() + "/" + std::string(5000, 'p');
    const std::string shown = url.substr(0, 300) + "\u2026: status code 404";
    EXPECT_NE(result.standard_error.find("Download failed: Download failed: " + shown + "\n"), std::string::npos)
        << result.standard_error.substr(0, 400);
    EXPECT_LT(result.standard_error.size(), 600u);
    ASSERT_EQ(result.dialog_scripts().size(), 1u);
    const std::string dialog = result.dialog_scripts()[0];
    EXPECT_TRUE(dialog.starts_with("display dialog \"Download failed: Download failed: " + shown + "\" with title"))
        << dialog.substr(0, 400);
  }
  // Control characters in a label or a file name cannot steer the terminal,
  // nor can a direction override make either read in another order.
  {
    LocalService service(
        json{{"/releases",
              {{"body", testing::release_list_json({.name = "corvane\x1b]0;owned\x07 1.4\x1b[2J\u2067",
                                                    .assets = {{.name = "c\x1b[2J\u202Egmd.app.dmg"}}})}}},
             {"/image", {{"body", "image bytes"}}}});
    auto result = runner.run({.service_url = service.base_url()});
    ASSERT_TRUE(result.exit.succeeded()) << result.standard_error;
    EXPECT_NE(result.standard_output.find("Downloading corvane\uFFFD]0;owned\uFFFD 1.4\uFFFD[2J\uFFFD...\n"),
              std::string::npos)
        << result.standard_output;
    EXPECT_NE(result.standard_output.find("c\uFFFD[2J\uFFFDgmd.app.dmg...\nSignature verified OK\n"),
              std::string::npos);
    EXPECT_EQ(result.standard_output.find('\x07'), std::string::npos);
    EXPECT_EQ(result.standard_output.find("\x1b]"), std::string::npos);
    EXPECT_EQ(result.standard_output.find("\u202E"), std::string::npos);
    // The window's title is the label as the console shows it.
    const auto scripts = result.calls_of("osascript");
    const auto window = std::find_if(scripts.begin(), scripts.end(), [](const json& call) {
      return call["argv"].back().get<std::string>().find("setTitle:") != std::string::npos;
    });
    ASSERT_NE(window, scripts.end());
    EXPECT_NE((*window)["argv"].back().get<std::string>().find("corvane\uFFFD]0;owned\uFFFD 1.4\uFFFD[2J\uFFFD\""),
              std::string::npos);
    // The file itself keeps the name the service gave it.
    EXPECT_EQ(testing::read_file(result.tmpdir / "corvane-installer" / "c\x1b[2J\u202Egmd.app.dmg"), "image bytes");
  }
  // The rest of the bidirectional controls (U+061C, U+200E, U+200F) reorder
  // as well, the line and paragraph separators break a line unseen, and a
  // line feed or tab in a label or a file name would start a console line
  // of its own ("Signature verified OK") or push what follows out of place.
  {
    const std::string marks = "\u061C\u200E\u200F\u2028\u2029\n\t";
    const std::string shown = "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD";
    LocalService service(json{{"/releases",
                               {{"body", testing::release_list_json({.name = "corvane " + marks + "1.4",
                                                                     .assets = {{.name = "c" + marks + ".dmg"}}})}}},
                              {"/image", {{"body", "image bytes"}}}});
    auto result = runner.run({.service_url = service.base_url()});
    ASSERT_TRUE(result.exit.succeeded()) << result.standard_error;
    EXPECT_NE(result.standard_output.find("Downloading corvane " + shown + "1.4...\n"), std::string::npos)
        << result.standard_output;
    const std::string path = (result.tmpdir / "corvane-installer").string() + "/c" + shown + ".dmg";
    EXPECT_NE(result.standard_output.find("Verifying signature of " + path + "...\n"), std::string::npos);
    EXPECT_NE(result.standard_output.find("Opening " + path + "...\n"), std::string::npos);
    for (const char* mark : {"\u061C", "\u200E", "\u200F", "\u2028", "\u2029"}) {
      EXPECT_EQ(result.standard_output.find(mark), std::string::npos) << ::testing::PrintToString(mark);
      EXPECT_EQ(result.standard_error.find(mark), std::string::npos) << ::testing::PrintToString(mark);
    }
    const auto scripts = result.calls_of("osascript");
    const auto window = std::find_if(scripts.begin(), scripts.end(), [](const json& call) {
      return call["argv"].back().get<std::string>().find("setTitle:") != std::string::npos;
    });
    ASSERT_NE(window, scripts.end());
    EXPECT_NE((*window)["argv"].back().get<std::string>().find("corvane " + shown + "1.4\""), std::string::npos);
    EXPECT_EQ(testing::read_file(result.tmpdir / "corvane-installer" / ("c" + marks + ".dmg")), "image bytes");
  }
}

}  // namespace
}  // namespace corvane
