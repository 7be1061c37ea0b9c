// The built installer, run whole against a local release service, with the
// stand-in platform tools alone on PATH.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "files/progress_channel.hpp"
#include "installer_run.hpp"
#include "local_service.hpp"
#include "release_list_builder.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::InstallerRun;
using testing::InstallerRunOptions;
using testing::InstallerRunResult;
using testing::LocalService;
using testing::ServiceIdentity;

const std::string BANNER = "\x1b[1mcorvane Desktop Installer\x1b[0m\n\n";
const std::string IMAGE(300000, 'i');

const testing::AssetEntry DMG = {.name = "corvane-1.4.0.dmg", .url = "{base}/assets/corvane-1.4.0.dmg"};

// A production release, as the list says so outright.
std::string release_list(const json& name, const std::vector<testing::AssetEntry>& assets = {DMG}) {
  return testing::release_list_json({.name = name, .assets = assets, .draft = false, .prerelease = false});
}

json service_routes(const std::string& list, const json& asset_route = {{"body", IMAGE}}) {
  return {{"/releases", {{"body", list}}}, {"/assets/corvane-1.4.0.dmg", asset_route}};
}

class EndToEndTest : public ::testing::Test {
 protected:
  InstallerRunResult run(const LocalService& service, InstallerRunOptions options = {}) {
    options.service_url = service.base_url();
    return runner_.run(options);
  }

  InstallerRun runner_;
};

std::string image_path(const InstallerRunResult& result) {
  return (result.tmpdir / "corvane-installer" / "corvane-1.4.0.dmg").string();
}

fs::path channel_file(const InstallerRunResult& result, std::string_view name) {
  return result.tmpdir / "corvane-installer" / name;
}

std::string dialog_text_script(const std::string& escaped_text) {
  return "display dialog \"" + escaped_text +
         "\" with title \"corvane Installer\" buttons {\"Try Again\", \"Close\"} default button \"Try Again\" with "
         "icon stop";
}

TEST_F(EndToEndTest, ACompleteRunDownloadsVerifiesOpensAndShowsSuccess) {
  LocalService service(service_routes(release_list("corvane 1.4.0")), ServiceIdentity{"server"});
  // With the window's pauses as shipped: the half second it is given to
  // appear lets it show the first record, the 0.8 s after DONE let it show
  // that one.
  auto result = run(service, {.arguments = {"--ignored", "argument"}, .shipped_window_pauses = true});
  const std::string path = image_path(result);

  ASSERT_TRUE(result.exit.succeeded()) << result.standard_error;
  EXPECT_EQ(result.standard_output, BANNER +
                                        "Checking for latest version...\nDownloading corvane 1.4.0...\n"
                                        "Verifying signature of " +
                                        path +
                                        "...\nSignature verified OK\n"
                                        "Opening " +
                                        path + "...\n");
  EXPECT_TRUE(result.standard_error.starts_with("\r  293 KB / 293 KB  \u2022  100%") ||
              result.standard_error.find("\r  293 KB / 293 KB  \u2022  100%\n") != std::string::npos)
      << result.standard_error;
  EXPECT_TRUE(result.standard_error.ends_with("100%\n"));
  EXPECT_EQ(testing::read_file(path), IMAGE) << "the image stays in the download folder";

  std::vector<std::string> tools;
  for (const auto& call : result.calls) tools.push_back(call["tool"]);
  EXPECT_EQ(tools, (std::vector<std::string>{"osascript", "osascript", "spctl", "open", "osascript"}));

  const auto notification = result.calls[0];
  EXPECT_EQ(notification["argv"], json({"-e",
                                        "display notification \"Checking for latest version...\" with title "
                                        "\"corvane Installer\""}));
  EXPECT_EQ(notification["stdin"], "/dev/null");
  EXPECT_TRUE(notification["stdout"].get<std::string>().starts_with("pipe:"));

  const auto window = result.calls[1];
  EXPECT_EQ(window["argv"][0], "-l");
  EXPECT_EQ(window["argv"][1], "AppleScript");
  EXPECT_EQ(window["argv"][2], "-e");
  EXPECT_NE(window["argv"][3].get<std::string>().find("setTitle:\"corvane Installer \u2014 corvane 1.4.0\""),
            std::string::npos);
  for (const char* stream : {"stdin", "stdout", "stderr"}) EXPECT_EQ(window[stream], "/dev/null");

  EXPECT_EQ(result.calls[2]["argv"],
            json({"--assess", "--type", "open", "--context", "context:primary-signature", "-v", path}));
  EXPECT_EQ(result.calls[3]["argv"], json({path}));
  EXPECT_EQ(result.calls[3]["stdout"], result.calls[4]["stdout"])
      << "open and the dialog share the installer's console";
  EXPECT_NE(result.calls[3]["stdout"], notification["stdout"]) << "the notification's output is captured";

  // The window followed the channel to the end and was ended; the channel is gone.
  // Measured from the notification, which has ended before the window is
  // started: a stand-in notes its start only once its interpreter is up, so
  // the window's own note can come after the pause has begun.
  EXPECT_GE(result.calls[2]["start"].get<double>() - notification["start"].get<double>(), 0.5 + 0.8)
      << "the run pauses after starting the window and after DONE";
  EXPECT_NE(std::find(result.window_reads.begin(), result.window_reads.end(), "0"), result.window_reads.end());
  EXPECT_NE(std::find(result.window_reads.begin(), result.window_reads.end(), "DONE"), result.window_reads.end());
  EXPECT_FALSE(fs::exists(channel_file(result, PROGRESS_FILE)));
  EXPECT_FALSE(fs::exists(channel_file(result, DETAIL_FILE)));

  const auto dialogs = result.dialog_scripts();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(dialogs[0].starts_with("display dialog \"corvane has been downloaded successfully.\\n\\n"));
}

TEST_F(EndToEndTest, UpdateCheckFailuresShowTheDialogThenTheLineAndExitWithOne) {
  LocalService failing(json{{"/releases", {{"status", 500}}}});
  struct Case {
    std::string name;
    json routes;
    std::string message;  // empty: compare by prefix below
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"no production release",
       service_routes(testing::release_list_json({.tag = "v1.3.49", .name = nullptr, .assets = {}})),
       "Failed to check for updates: No production release found", ""},
      {"not an array",
       {{"/releases", {{"body", "{\"message\": \"rate limited\"}"}}}},
       "Failed to check for updates: Parse error: Failed to read JSON: invalid type: map, expected a sequence at "
       "line 1 column 1",
       ""},
      {"status 500", {{"/releases", {{"status", 500}}}}, "", "Failed to check for updates: API error: "},
  };
  for (const auto& c : cases) {
    LocalService service(c.routes);
    auto result = run(service);
    std::string expected = c.message;
    if (expected.empty()) {
      expected = c.prefix + service.url("/releases") +
                 ": status code 500. The release service is failing for now; try again in a few minutes.";
    }
    EXPECT_EQ(result.exit.exit_status, 1) << c.name;
    EXPECT_EQ(result.standard_output, BANNER + "Checking for latest version...\n") << c.name;
    EXPECT_EQ(result.standard_error, expected + "\n") << c.name;
    auto dialogs = result.dialog_scripts();
    ASSERT_EQ(dialogs.size(), 1u) << c.name;
    EXPECT_EQ(dialogs[0], dialog_text_script(expected)) << c.name;
  }
}

TEST_F(EndToEndTest, AnUnreachableServiceIsReportedWithTheClientsDescription) {
  InstallerRun runner;
  const testing::ClosedPort closed;
  const std::string base = "http://127.0.0.1:" + std::to_string(closed.port());
  auto result = runner.run({.service_url = base});
  EXPECT_EQ(result.exit.exit_status, 1);
  const std::string prefix = "Failed to check for updates: API error: " + base + "/releases: Connection Failed: ";
  EXPECT_TRUE(result.standard_error.starts_with(prefix)) << result.standard_error;
  ASSERT_EQ(result.dialog_scripts().size(), 1u);
  EXPECT_TRUE(result.dialog_scripts()[0].starts_with("display dialog \"" + prefix));
}

TEST_F(EndToEndTest, AReleaseWithoutDiskImageEndsQuietlyWithTheDialog) {
  LocalService service(service_routes(release_list("corvane 1.4.0", {{.name = "notes.txt", .url = "{base}/n"}})));
  auto result = run(service);
  EXPECT_EQ(result.exit.exit_status, 1);
  EXPECT_EQ(result.standard_output, BANNER + "Checking for latest version...\n");
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.dialog_scripts(),
            std::vector<std::string>{dialog_text_script("No macOS installer (.dmg) found in the latest release.")});
}

TEST_F(EndToEndTest, AReleaseWithoutNameIsAnnouncedAsLatest) {
  LocalService service(service_routes(release_list(nullptr)));
  auto result = run(service);
  EXPECT_TRUE(result.exit.succeeded());
  EXPECT_NE(result.standard_output.find("\nDownloading latest...\n"), std::string::npos);
}

// A label is one line wherever it is shown: a line feed in it would start a
// console line of its own, or a second line in a title that has none.
TEST_F(EndToEndTest, ALabelWithALineFeedOrTabStaysOnOneLine) {
  LocalService service(service_routes(release_list("corvane\t1.4\nbeta")));
  auto result = run(service);
  ASSERT_TRUE(result.exit.succeeded()) << result.standard_error;
  EXPECT_NE(result.standard_output.find("\nDownloading corvane\uFFFD1.4\uFFFDbeta...\n"), std::string::npos)
      << result.standard_output;
  const auto scripts = result.calls_of("osascript");
  ASSERT_EQ(scripts.size(), 3u) << "notification, window and success dialog";
  EXPECT_NE(scripts[1]["argv"].back().get<std::string>().find(
                "setTitle:\"corvane Installer \u2014 corvane\uFFFD1.4\uFFFDbeta\"\n"),
            std::string::npos);
}

TEST_F(EndToEndTest, AFailedDownloadWaitsForTheWindowThenShowsTheDialog) {
  LocalService service(service_routes(release_list("corvane 1.4.0"), {{"status", 404}}));
  auto result = run(service, {.shipped_window_pauses = true});
  const std::string failure = "Download failed: " + service.url("/assets/corvane-1.4.0.dmg") + ": status code 404";

  EXPECT_EQ(result.exit.exit_status, 1);
  EXPECT_EQ(result.standard_error, "\nDownload failed: " + failure + "\n");
  EXPECT_EQ(result.window_reads.back(), "closed:error") << "the window closed itself after showing the failure";
  EXPECT_NE(std::find(result.window_reads.begin(), result.window_reads.end(), "ERROR:" + failure),
            result.window_reads.end());
  const auto dialogs = result.calls_of("osascript");
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[2]["argv"][1], dialog_text_script("Download failed: " + failure));
  // The window shows the failure for 5 seconds before it closes itself.
  EXPECT_GE(dialogs[2]["start"].get<double>() - dialogs[1]["start"].get<double>(), 5.0);
  EXPECT_EQ(testing::read_file(channel_file(result, PROGRESS_FILE)), "ERROR:" + failure);
  EXPECT_TRUE(result.calls_of("open").empty());
}

// The image's address answers with a link to a storage host signed in its
// query, a credential that lasts minutes and runs to hundreds of
// characters. The request carries it byte for byte, percent-encoding and
// all; what the user reads (the console, the dialog, the window's line)
// never shows it, and keeps the status and where the link came from.
TEST_F(EndToEndTest, ASignedLinkReachesItsHostWholeAndIsNeverShown) {
  const std::string signature(64, 'e');
  const std::string path = "/objects/7c1f/corvane-1.4.0.dmg";
  const std::string query =
      "X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKIAEXAMPLE%2F20270103%2Fus-east-1%2Fs3%2Faws4_request&"
      "X-Amz-Date=20270103T040000Z&X-Amz-Expires=300&X-Amz-Signature=" +
      signature +
      "&X-Amz-SignedHeaders=host&response-content-disposition=attachment%3B%20filename%3Dcorvane-1.4.0.dmg&"
      "response-content-type=application%2Foctet-stream&jwt=eyJhbGciOiJIUzI1NiJ9." +
      std::string(300, 'J') + ".sig-_~";
  LocalService storage(json{{path + "?" + query, {{"status", 403}}}});
  LocalService service(service_routes(
      release_list("corvane 1.4.0"),
      {{"status", 302}, {"headers", json::array({json::array({"Location", storage.url(path + "?" + query)})})}}));
  auto result = run(service);

  const auto requests = storage.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("GET " + path + "?" + query + " HTTP/1.1\r\n")) << requests[0];
  const std::string failure = "Download failed: Download failed: " + storage.url(path) +
                              "?\u2026: status code 403 (redirected from " + service.url("/assets/corvane-1.4.0.dmg") +
                              ")";
  EXPECT_EQ(result.exit.exit_status, 1);
  EXPECT_NE(result.standard_error.find("\n" + failure), std::string::npos) << result.standard_error;
  ASSERT_EQ(result.dialog_scripts().size(), 1u);
  EXPECT_NE(result.dialog_scripts()[0].find(failure), std::string::npos) << result.dialog_scripts()[0];
  const std::string window_failure = "ERROR:" + failure.substr(std::string("Download failed: ").size());
  EXPECT_TRUE(std::ranges::any_of(result.window_reads,
                                  [&](const std::string& read) { return read.starts_with(window_failure); }));
  for (const std::string& shown : {result.standard_error, result.dialog_scripts()[0]}) {
    EXPECT_EQ(shown.find(signature), std::string::npos) << shown;
  }
  for (const auto& read : result.window_reads) EXPECT_EQ(read.find(signature), std::string::npos) << read;
}

TEST_F(EndToEndTest, AWindowThatNeverClosesIsEndedAfterTheLimit) {
  LocalService service(service_routes(release_list("corvane 1.4.0"), {{"status", 404}}));
  const auto started = std::chrono::steady_clock::now();
  auto result =
      run(service,
          {.environment = {{"STAND_IN_WINDOW_NEVER_CLOSES", "1"}, {"CORVANE_TEST_WINDOW_CLOSE_LIMIT_MS", "1500"}}});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  EXPECT_EQ(result.exit.exit_status, 1);
  EXPECT_EQ(result.dialog_scripts().size(), 1u);
  for (const auto& read : result.window_reads) EXPECT_FALSE(read.starts_with("closed:")) << read;
}

TEST_F(EndToEndTest, ANulInTheLabelOrNoScriptRunnerStillCompletesTheRun) {
  // The image waits a second, so the window is sure to be up.
  LocalService service(
      service_routes(release_list(std::string("nul\0label", 9)), {{"body", IMAGE}, {"delay_head", 1.0}}));
  // The window's title shows the NUL byte as U+FFFD, like any control
  // character, so it never has to ride in an argument.
  auto with_nul = run(service);
  EXPECT_TRUE(with_nul.exit.succeeded());
  const auto scripts = with_nul.calls_of("osascript");
  ASSERT_EQ(scripts.size(), 3u) << "notification, window and success dialog";
  EXPECT_NE(scripts[1]["argv"].back().get<std::string>().find("nul\uFFFDlabel"), std::string::npos);
  EXPECT_EQ(with_nul.calls_of("open").size(), 1u);

  auto without_runner = run(service, {.tools = {"spctl", "codesign", "open"}});
  EXPECT_TRUE(without_runner.exit.succeeded());
  EXPECT_EQ(without_runner.calls_of("open").size(), 1u);
}

TEST_F(EndToEndTest, VerificationDecidesWhetherTheImageIsOpened) {
  LocalService service(service_routes(release_list("corvane 1.4.0")));
  struct Case {
    std::string name;
    std::map<std::string, std::string> environment;
    std::vector<std::string> tools;
    std::string console_line;  // after "Verifying signature of ..."; empty when withheld
  };
  const std::vector<std::string> all = {"osascript", "spctl", "codesign", "open"};
  const std::string rejection = "{path}: rejected\nsource=no usable signature";
  const std::vector<Case> cases = {
      {"accepted", {}, all, "Signature verified OK\n"},
      {"codesign accepts",
       {{"STAND_IN_SPCTL", "reject"}},
       all,
       "codesign verification OK (spctl: " + rejection + ")\n"},
      {"spctl killed", {{"STAND_IN_SPCTL", "signal"}}, all, "codesign verification OK (spctl: )\n"},
      {"spctl missing",
       {},
       {"osascript", "codesign", "open"},
       "Warning: could not run spctl (No such file or directory), proceeding\n"},
      {"both reject", {{"STAND_IN_SPCTL", "reject"}, {"STAND_IN_CODESIGN", "reject"}}, all, ""},
      {"codesign killed", {{"STAND_IN_SPCTL", "reject"}, {"STAND_IN_CODESIGN", "signal"}}, all, ""},
      {"codesign missing", {{"STAND_IN_SPCTL", "reject"}}, {"osascript", "spctl", "open"}, ""},
  };
  for (const auto& c : cases) {
    auto result = run(service, {.tools = c.tools, .environment = c.environment});
    const std::string path = image_path(result);
    auto expand = [&](std::string text) {
      if (auto at = text.find("{path}"); at != std::string::npos) text.replace(at, 6, path);
      return text;
    };
    EXPECT_TRUE(result.exit.succeeded()) << c.name;
    const std::string verifying = "Verifying signature of " + path + "...\n";
    const auto after = result.standard_output.substr(
        std::min(result.standard_output.size(), result.standard_output.find(verifying) + verifying.size()));
    if (!c.console_line.empty()) {
      EXPECT_EQ(after, expand(c.console_line) + "Opening " + path + "...\n") << c.name;
      EXPECT_EQ(result.calls_of("open").size(), 1u) << c.name;
    } else {
      EXPECT_EQ(after, "") << c.name;
      EXPECT_TRUE(result.calls_of("open").empty()) << c.name;
      ASSERT_EQ(result.dialog_scripts().size(), 1u) << c.name;
      std::string escaped_rejection = expand(rejection);
      escaped_rejection.replace(escaped_rejection.find('\n'), 1, "\\n");
      EXPECT_EQ(result.dialog_scripts()[0],
                dialog_text_script("The downloaded installer could not be verified.\\n\\n" + escaped_rejection))
          << c.name;
    }
  }
}

TEST_F(EndToEndTest, AnImageThatCannotBeOpenedStillEndsInSuccess) {
  LocalService service(service_routes(release_list("corvane 1.4.0")));
  auto result = run(service, {.environment = {{"STAND_IN_OPEN", "fail"}}});
  EXPECT_TRUE(result.exit.succeeded());
  EXPECT_EQ(result.dialog_scripts().size(), 1u);
}

}  // namespace
}  // namespace corvane
