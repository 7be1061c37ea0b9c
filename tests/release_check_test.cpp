// The release check, run as built, against the installer's own choice on the
// same lists: every decision it shows must be the installer's. (The table of
// selection cases runs in process, in src/check/release_findings_test.cpp.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "append_only_folder.hpp"
#include "base/process.hpp"
#include "installer_run.hpp"
#include "local_service.hpp"
#include "release/release_client.hpp"
#include "release_check_cases.hpp"
#include "release_list_builder.hpp"

namespace corvane {
namespace {

using nlohmann::json;
using testing::listed_asset;
using testing::listed_release;
using testing::LocalService;
using testing::ServiceIdentity;
using testing::TemporaryFolder;
using testing::with_member;

struct CheckResult {
  ChildExit exit;
  std::string standard_output;
  std::string standard_error;
};

CheckResult run_check(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {}) {
  std::vector<std::string> argv = {CORVANE_RELEASE_CHECK_UNDER_TEST};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  environment.try_emplace("PATH", "/usr/bin:/bin");
  environment.try_emplace("CORVANE_TEST_TRUSTED_ROOTS", (testing::test_certificates() / "ca.pem").string());
  std::vector<std::string> env;
  for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
  auto finished = run_child({.argv = argv,
                             .standard_input = StreamSetup::null_device,
                             .standard_output = StreamSetup::capture,
                             .standard_error = StreamSetup::capture,
                             .environment = env,
                             // The findings of a hostile list run to a few hundred KiB.
                             .capture_limit = std::numeric_limits<std::size_t>::max(),
                             .time_limit = std::chrono::seconds(60)});
  if (!finished) throw std::runtime_error("cannot run the check: " + finished.error());
  return {finished->exit, finished->standard_output, finished->standard_error};
}

// A few lists, one of each outcome: the whole table of selection cases runs
// in process beside the findings; these show that the built program agrees.
std::vector<testing::SelectionCase> list_cases() {
  const json nul = nullptr;
  return {
      {"top-level object",
       R"({"message":"Not Found"})",
       {},
       {},
       {},
       nullptr,
       {},
       "Failed to check for updates: Parse error: "},
      {"draft v9, v1.3.50-beta, then v1.4.0 with notes.txt and app.dmg",
       json::array({with_member(listed_release("v9.0.0"), "draft", true), listed_release("v1.3.50-beta"),
                    listed_release("v1.4.0", {listed_asset("notes.txt"), listed_asset("app.dmg")})})
           .dump(),
       {"draft", "below_minimum_version", nul},
       "v1.4.0",
       "Corvane",
       {1, 4, 0},
       {"not_dmg", "installer"},
       ""},
      {"nameless asset before app.dmg",
       json::array({with_member(listed_release("v1.4.0", {json{{"url", "u"}}, listed_asset("app.dmg")}), "name", 7)})
           .dump(),
       {nul},
       "v1.4.0",
       "latest",
       {1, 4, 0},
       {"no_name"},
       std::string(NO_INSTALLER_MESSAGE)},
  };
}

TEST(ReleaseCheck, AgreesWithTheInstallersOwnChoiceInTextAndJson) {
  TemporaryFolder folder;
  for (const auto& c : list_cases()) {
    SCOPED_TRACE(c.name);
    const auto file = folder.path() / "list.json";
    testing::write_file(file, c.list);

    // The installer's own choice, over the service, in this process.
    LocalService service(json{{"/releases", {{"body", c.list}}}});
    const auto installer_release = fetch_latest_release({.base_url = service.base_url()});
    std::optional<std::string> installer_failure;
    std::optional<InstallerChoice> installer_choice;
    if (!installer_release) {
      installer_failure = "Failed to check for updates: " + installer_release.error().text;
    } else if (auto choice = choose_installer_asset(*installer_release); !choice) {
      installer_failure = choice.error();
    } else {
      installer_choice = *choice;
    }

    for (const auto& source : {file.string(), service.url("/releases")}) {
      const auto result = run_check({"--list", source, "--json"});
      json document;
      ASSERT_NO_THROW(document = json::parse(result.standard_output)) << result.standard_output;
      EXPECT_EQ(result.exit.exit_status, installer_choice ? 0 : 1) << result.standard_error;

      // Agrees with the installer.
      EXPECT_EQ(document["failure"].is_null(), !installer_failure.has_value());
      if (installer_failure) {
        EXPECT_EQ(document["failure"], *installer_failure);
        EXPECT_TRUE(installer_failure->starts_with(c.failure)) << *installer_failure;
        EXPECT_NE(result.standard_error.find(*installer_failure), std::string::npos) << result.standard_error;
      }
      if (installer_release) {
        EXPECT_EQ(document["chosen"]["tag_name"], installer_release->tag_name);
        EXPECT_EQ(document["chosen"]["label"], installer_release->version_label);
      } else {
        EXPECT_TRUE(document["chosen"].is_null());
      }
      if (installer_choice) {
        EXPECT_EQ(document["chosen"]["installer"]["name"], installer_choice->asset_name);
      }

      // And with what the case says.
      ASSERT_EQ(document["releases"].size(), c.reasons.size());
      for (std::size_t i = 0; i < c.reasons.size(); ++i) {
        EXPECT_EQ(document["releases"][i]["passed_over"], c.reasons[i]) << i;
      }
      if (c.tag) {
        EXPECT_EQ(document["chosen"]["tag_name"], *c.tag);
        EXPECT_EQ(document["chosen"]["label"], *c.label);
        EXPECT_EQ(document["chosen"]["version"], c.version);
        std::vector<std::string> verdicts;
        for (const auto& a : document["chosen"]["assets"]) verdicts.push_back(a["verdict"]);
        EXPECT_EQ(verdicts, c.assets);
      }
    }

    // The same findings in words, line by line.
    const auto text = run_check({"--list", file.string()});
    for (std::size_t i = 0; i < c.reasons.size(); ++i) {
      const std::string head = "\nRelease " + std::to_string(i + 1) + " ";
      const auto at = ("\n" + text.standard_output).find(head);
      ASSERT_NE(at, std::string::npos) << text.standard_output;
      const std::string line = text.standard_output.substr(at, text.standard_output.find('\n', at) - at);
      const std::string expected = c.reasons[i].is_null() ? ": chosen" : testing::REASON_TEXT.at(c.reasons[i]);
      EXPECT_NE(line.find(expected), std::string::npos) << line;
    }
    for (std::size_t i = 0; i < c.assets.size(); ++i) {
      const std::string head = "\nAsset " + std::to_string(i + 1) + " ";
      const auto at = text.standard_output.find(head);
      ASSERT_NE(at, std::string::npos) << text.standard_output;
      const std::string line = text.standard_output.substr(at + 1, text.standard_output.find('\n', at + 1) - at - 1);
      EXPECT_NE(line.find(testing::ASSET_TEXT.at(c.assets[i])), std::string::npos) << line;
    }
  }
}

TEST(ReleaseCheck, ShowsTheParsedVersionOfAReleaseBelowTheMinimum) {
  TemporaryFolder folder;
  testing::write_file(
      folder.path() / "list.json",
      json::array({listed_release("v1.3.50-beta"), listed_release("v1.3.49"), listed_release("v")}).dump());
  const auto result = run_check({"--list", (folder.path() / "list.json").string()});
  EXPECT_EQ(result.exit.exit_status, 1);
  for (const char* line : {"Release 1 \"v1.3.50-beta\": passed over: version 1.3 is below 1.3.50\n",
                           "Release 2 \"v1.3.49\": passed over: version 1.3.49 is below 1.3.50\n",
                           "Release 3 \"v\": passed over: version (none) is below 1.3.50\n"}) {
    EXPECT_NE(result.standard_output.find(line), std::string::npos) << result.standard_output;
  }
  EXPECT_EQ(result.standard_error,
            "the installer would stop: Failed to check for updates: No production release found\n");
}

TEST(ReleaseCheck, ExpectPassesOnlyForThatTagWithADiskImageSizeAndDigest) {
  TemporaryFolder folder;
  const auto complete = folder.path() / "complete.json";
  const auto bare = folder.path() / "bare.json";
  const auto nameless = folder.path() / "nameless.json";
  testing::write_file(complete, json::array({listed_release("v1.4.0")}).dump());
  testing::write_file(
      bare, json::array({listed_release(
                            "v1.4.0", json::array({json{{"name", "app.dmg"}, {"url", "https://example.invalid/a"}}}))})
                .dump());
  testing::write_file(nameless,
                      json::array({listed_release("v1.4.0", {json::object(), listed_asset("app.dmg")})}).dump());
  struct Case {
    std::filesystem::path list;
    std::string expect;
    int status;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {complete, "v1.4.0", 0, ""},
      {complete, "v1.5.0", 1, "expected v1.5.0, but the installer would choose v1.4.0\n"},
      {complete, "v1.4", 1, "expected v1.4, but the installer would choose v1.4.0\n"},
      {bare, "v1.4.0", 1, "expected v1.4.0: its disk image lists no usable size\n"},
      {nameless, "v1.4.0", 1,
       "expected v1.4.0: the installer would stop: No macOS installer (.dmg) found in the latest release.\n"},
  };
  for (const auto& c : cases) {
    const auto result = run_check({"--list", c.list.string(), "--expect", c.expect});
    EXPECT_EQ(result.exit.exit_status, c.status) << c.expect << result.standard_output;
    EXPECT_EQ(result.standard_error, c.reason);
    const auto json_result = run_check({"--list", c.list.string(), "--expect", c.expect, "--json"});
    EXPECT_EQ(json_result.exit.exit_status, c.status);
    const json document = json::parse(json_result.standard_output);
    EXPECT_EQ(document["passed"], c.status == 0);
    EXPECT_EQ(document["expect"], c.expect);
  }
  // Without --expect a missing digest or size is a warning, not a failure.
  const auto result = run_check({"--list", bare.string()});
  EXPECT_EQ(result.exit.exit_status, 0);
  EXPECT_NE(result.standard_output.find("Warning: the image lists no usable size"), std::string::npos);
  EXPECT_NE(result.standard_output.find("the integrity check will be off for it"), std::string::npos);
}

TEST(ReleaseCheck, ReadsTheServiceOverTlsWithTheInstallersRoots) {
  for (const std::string certificate : {"server", "untrusted"}) {
    LocalService service(json{{"/releases", {{"body", json::array({listed_release("v1.4.0")}).dump()}}}},
                         ServiceIdentity{certificate});
    // The default list is the service's, as the installer asks for it.
    const auto result = run_check({"--expect", "v1.4.0"}, {{"CORVANE_TEST_SERVICE_URL", service.base_url()}});
    testing::InstallerRun runner;
    const auto installer = runner.run({.service_url = service.base_url(), .tools = {"osascript", "spctl", "codesign"}});
    if (certificate == "server") {
      EXPECT_EQ(result.exit.exit_status, 0) << result.standard_error;
      EXPECT_NE(result.standard_output.find("Release list: " + service.url("/releases") + "\n"), std::string::npos);
      continue;
    }
    EXPECT_EQ(result.exit.exit_status, 1);
    const auto line_end = installer.standard_error.find('\n');
    const std::string installer_line = installer.standard_error.substr(0, line_end);
    ASSERT_TRUE(installer_line.starts_with("Failed to check for updates: API error: ")) << installer.standard_error;
    EXPECT_EQ(result.standard_error, "expected v1.4.0, but the installer would stop: " + installer_line + "\n");
  }
}

// An image the installer's download refuses, whatever the service answers:
// the check fails with the very line the installer ends on.
TEST(ReleaseCheck, FailsWithTheInstallersWordsForAnImageItsDownloadRefuses) {
  testing::InstallerRun runner;
  for (const testing::AssetEntry& image :
       {testing::AssetEntry{.url = "file:///etc/passwd"}, testing::AssetEntry{.name = std::string("a\0.dmg", 6)},
        testing::AssetEntry{.name = std::string(252, 'a') + ".dmg"}}) {
    SCOPED_TRACE(image.url);
    testing::AssetEntry listed = image;
    listed.size = 5;
    listed.digest = testing::LISTED_DIGEST;
    LocalService service(json{{"/releases", {{"body", testing::release_list_json({.assets = {listed}})}}},
                              {"/image", {{"body", "image"}}}},
                         ServiceIdentity{"server"});
    const auto installer = runner.run({.service_url = service.base_url()});
    EXPECT_EQ(installer.exit.exit_status, 1);
    const std::string installer_line =
        installer.standard_error.substr(installer.standard_error.rfind('\n', installer.standard_error.size() - 2) + 1);
    ASSERT_TRUE(installer_line.starts_with("Download failed: ")) << installer.standard_error;
    const auto result = run_check({"--expect", "v1.4.0"}, {{"CORVANE_TEST_SERVICE_URL", service.base_url()}});
    EXPECT_EQ(result.exit.exit_status, 1) << result.standard_output;
    EXPECT_EQ(result.standard_error, "expected v1.4.0: the installer would stop: " + installer_line);
  }
}

// A list given with --list is the list the image comes from: a refusal
// from its host is the release service's, whatever the built-in address.
TEST(ReleaseCheck, AnImageRefusedByTheGivenListsHostIsTheServicesRefusal) {
  LocalService service(json{{"/releases", {{"body", testing::release_list_json({})}}}, {"*", {{"status", 503}}}},
                       ServiceIdentity{"server"});
  const testing::ClosedPort built_in;
  const TemporaryFolder folder;
  const auto result = run_check({"--list", service.url("/releases"), "--download", folder.path().string()},
                                {{"CORVANE_TEST_SERVICE_URL", "http://127.0.0.1:" + std::to_string(built_in.port())}});
  EXPECT_EQ(result.exit.exit_status, 1) << result.standard_output;
  EXPECT_NE(result.standard_error.find(". The release service is failing for now; try again in a few minutes."),
            std::string::npos)
      << result.standard_error;
}

// The service answers nothing at the address of an image still being
// uploaded, so the installer cannot have it yet: the check fails and says
// so, rather than on the size and digest such an image lists as 0 and null.
TEST(ReleaseCheck, FailsOnAnImageStillBeingUploaded) {
  LocalService service(json{{"/releases", {{"body", testing::release_list_with_upload("starter")}}},
                            {"/repos/o/r/releases/assets/7", {{"status", 404}}}},
                       ServiceIdentity{"server"});
  const std::string reason =
      "the list shows its disk image as still being uploaded, and until the upload ends the installer cannot "
      "download it\n";
  for (const auto& [arguments, expected] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, reason}, {{"--expect", "v1.4.0"}, "expected v1.4.0: " + reason}}) {
    const auto result = run_check(arguments, {{"CORVANE_TEST_SERVICE_URL", service.base_url()}});
    EXPECT_EQ(result.exit.exit_status, 1) << result.standard_output;
    EXPECT_EQ(result.standard_error, expected);
    EXPECT_NE(result.standard_output.find("\nUpload: not finished; its listed size and digest are not used\n"),
              std::string::npos)
        << result.standard_output;
    EXPECT_EQ(result.standard_output.find("Warning:"), std::string::npos) << result.standard_output;
  }
}

// A hostile list ends the check as it ends the installer: same bound, same
// words, soon.
TEST(ReleaseCheck, AHostileListEndsAsItDoesForTheInstaller) {
  constexpr int FLOOD_BYTES = 40 * 1024 * 1024;
  const std::vector<std::pair<json, std::map<std::string, std::string>>> cases = {
      {{{"body_repeat", json::array({"[", "{\"a\":[]},", FLOOD_BYTES / 9, "{}]"})}, {"gzip", true}}, {}},
      {{{"body", "["}, {"content_length", false}, {"drip_every", 0.9}}, {{"CORVANE_TEST_LIST_DEADLINE_MS", "3000"}}},
  };
  testing::InstallerRun runner;
  for (const auto& [route, environment] : cases) {
    LocalService service(json{{"/releases", route}});
    const auto installer = runner.run({.service_url = service.base_url(), .environment = environment});
    const std::string installer_line = installer.standard_error.substr(0, installer.standard_error.find('\n'));
    ASSERT_TRUE(installer_line.starts_with("Failed to check for updates: Parse error: ")) << installer.standard_error;
    const auto result = run_check({"--list", service.url("/releases"), "--json"}, environment);
    EXPECT_EQ(result.exit.exit_status, 1);
    EXPECT_EQ(json::parse(result.standard_output)["failure"], installer_line);
    EXPECT_EQ(result.standard_error, "the installer would stop: " + installer_line + "\n");
  }
}

TEST(ReleaseCheck, RefusesUnknownOptionsWithOneUsageLine) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--list"}, {"--download"}, {"--list", "saved.json", "--expect", "--json"}}) {
    const auto result = run_check(arguments);
    EXPECT_EQ(result.exit.exit_status, 2);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 1) << result.standard_error;
  }
}

const std::string IMAGE(300000, 'i');
const std::string IMAGE_DIGEST = "sha256:e327a74e9a14ae13e010f3614e258c50b6150b6845e691691f54768f8bb3b5ee";

// The image fetched with the installer's download code and checked with its
// tools: the stand-ins alone on PATH, as in the installer's own runs.
class ReleaseCheckDownload : public ::testing::Test {
 protected:
  ReleaseCheckDownload() {
    std::filesystem::create_directories(bin_);
    std::filesystem::create_directories(folder_);
    ::chmod(folder_.c_str(), 0700);
    for (const char* tool : {"spctl", "codesign"}) {
      std::filesystem::create_symlink(std::filesystem::path(CORVANE_STAND_INS_DIR) / tool, bin_ / tool);
    }
  }

  CheckResult check(const std::string& image, const std::string& folder, std::map<std::string, std::string> tools,
                    const json& image_head = json::array()) {
    LocalService service(
        json{{"/releases",
              {{"body", testing::release_list_json({.assets = {{.size = 300000, .digest = IMAGE_DIGEST}}})}}},
             {"/image", {{"headers", image_head}, {"body", image}}}},
        ServiceIdentity{"server"});
    tools["PATH"] = bin_.string();
    tools["CORVANE_TEST_SERVICE_URL"] = service.base_url();
    tools.try_emplace("CORVANE_TEST_EXPECTED_TEAM_ID", "");
    return run_check({"--expect", "v1.4.0", "--download", folder, "--json"}, tools);
  }

  TemporaryFolder scratch_;
  const std::filesystem::path bin_ = scratch_.path() / "bin";
  const std::filesystem::path folder_ = scratch_.path() / "images";
};

TEST_F(ReleaseCheckDownload, ExpectPassesOnlyForAnImageThatDownloadsMatchesAndPassesEveryCheck) {
  struct Case {
    std::string name;
    std::string image;
    std::map<std::string, std::string> environment;
    int status;
    // The one-line reason; empty when the check passes.
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"good image", IMAGE, {}, 0, ""},
      {"good image, pinned to its team", IMAGE, {{"CORVANE_TEST_EXPECTED_TEAM_ID", "STANDIN001"}}, 0, ""},
      {"digest mismatch",
       std::string(300000, 'j'),
       {},
       1,
       "expected v1.4.0: the image did not download: Integrity: SHA-256 is "
       "abd30bef6db706e1f065d7e64781d2c5bcc0369b8a49f5cafb2f2596e0bf5e9b, the release lists "
       "e327a74e9a14ae13e010f3614e258c50b6150b6845e691691f54768f8bb3b5ee"},
      {"spctl and codesign reject",
       IMAGE,
       {{"STAND_IN_SPCTL", "reject"}, {"STAND_IN_CODESIGN", "reject"}},
       1,
       "expected v1.4.0: the installer would withhold the image: spctl assessment failed: "},
      // Gatekeeper's yes does not stand in for the pin, for the installer or the check.
      {"spctl accepts, another team signed",
       IMAGE,
       {{"CORVANE_TEST_EXPECTED_TEAM_ID", "OTHERTEAM1"}},
       1,
       "expected v1.4.0: the installer would withhold the image: team pin failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = check(c.image, folder_.string(), c.environment);
    EXPECT_EQ(result.exit.exit_status, c.status) << result.standard_error;
    const json document = json::parse(result.standard_output);
    const json& image = document["image"];
    if (c.status == 0) {
      EXPECT_EQ(result.standard_error.find('\n'), result.standard_error.size() - 1) << result.standard_error;
      EXPECT_EQ(image["path"], (folder_ / "corvane.dmg").string());
      EXPECT_EQ(image["bytes"], 300000);
      EXPECT_EQ(image["size"], "matched");
      EXPECT_EQ(image["digest"], "matched");
      EXPECT_EQ(image["accepted"], true);
      EXPECT_EQ(testing::read_file(folder_ / "corvane.dmg"), IMAGE);
      // The console line of the installer, and nothing opened or shown.
      EXPECT_TRUE(result.standard_error.ends_with("\r  293 KB / 293 KB  \u2022  100%\n")) << result.standard_error;
      std::vector<std::string> checks;
      for (const auto& verdict : image["checks"]) {
        EXPECT_EQ(verdict["outcome"], "passed") << verdict;
        checks.push_back(verdict["check"]);
      }
      const std::vector<std::string> expected_checks =
          c.environment.empty() ? std::vector<std::string>{"assessment", "signature"}
                                : std::vector<std::string>{"assessment", "signature", "team"};
      EXPECT_EQ(checks, expected_checks);
      continue;
    }
    const std::string last_line =
        result.standard_error.substr(result.standard_error.rfind('\n', result.standard_error.size() - 2) + 1);
    EXPECT_TRUE(result.standard_error.ends_with("\n"));
    EXPECT_TRUE(last_line.starts_with(c.reason)) << result.standard_error;
    EXPECT_EQ(document["passed"], false);
    EXPECT_EQ(document["reason"], last_line.substr(0, last_line.size() - 1));
    // A mismatched image is not left where it could be used.
    EXPECT_EQ(std::filesystem::exists(folder_ / "corvane.dmg"), image["failure"].is_null());
  }
}

// A real image a misconfigured server labels text/html is judged by its
// bytes, as the installer judges it: stored, checked and accepted.
TEST_F(ReleaseCheckDownload, AnImageLabelledAsAWebPageIsStillAnImage) {
  const auto result =
      check(IMAGE, folder_.string(), {}, json::array({json::array({"Content-Type", "text/html; charset=utf-8"})}));
  EXPECT_EQ(result.exit.exit_status, 0) << result.standard_error;
  const json document = json::parse(result.standard_output);
  EXPECT_EQ(document["image"]["digest"], "matched");
  EXPECT_EQ(document["image"]["accepted"], true);
  EXPECT_EQ(testing::read_file(folder_ / "corvane.dmg"), IMAGE);
}

TEST_F(ReleaseCheckDownload, RefusesAFolderThatIsALinkOrOpenToOthers) {
  const std::filesystem::path link = scratch_.path() / "link";
  std::filesystem::create_directory_symlink(folder_, link);
  const std::filesystem::path open_folder = scratch_.path() / "open";
  std::filesystem::create_directory(open_folder);
  ::chmod(open_folder.c_str(), 0777);
  // Ours alone, but in a folder where anyone may rename it and put another in its place.
  const std::filesystem::path swappable = open_folder / "images";
  std::filesystem::create_directory(swappable);
  ::chmod(swappable.c_str(), 0700);
  // Ours alone, named through a link that anyone may re-point to their own.
  const std::filesystem::path through_link = open_folder / "t" / folder_.filename();
  std::filesystem::create_directory_symlink(scratch_.path(), open_folder / "t");
  for (const auto& [folder, reason] : std::vector<std::pair<std::filesystem::path, std::string>>{
           {link, " is a symbolic link"},
           {open_folder, " is writable by others"},
           {swappable, " could be swapped by another user: the folder above it is writable by others and not sticky"},
           {through_link,
            " could be swapped by another user: the folder 2 levels above it is writable by others and not sticky"}}) {
    SCOPED_TRACE(folder.string());
    const auto result = check(IMAGE, folder.string(), {});
    EXPECT_EQ(result.exit.exit_status, 1);
    EXPECT_EQ(result.standard_error, "expected v1.4.0: the image did not download: Create file: the folder " +
                                         folder.string() + reason + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
    EXPECT_TRUE(std::filesystem::is_empty(swappable));
  }
  // Left as the user made it.
  struct stat info{};
  ASSERT_EQ(::stat(open_folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0777u);
}

// The folder named can still be swapped for a link by the user's own
// programs, or root, while the image arrives: the checks are never run on
// what the path then names, and the image is not reported as downloaded.
TEST_F(ReleaseCheckDownload, NeverExaminesNorReportsAFileItDidNotWrite) {
  LocalService service(
      json{
          {"/releases", {{"body", testing::release_list_json({.assets = {{.size = 300000, .digest = IMAGE_DIGEST}}})}}},
          {"/image", {{"body", IMAGE}, {"piece_size", 32768}, {"piece_every", 0.2}}}},
      ServiceIdentity{"server"});
  const std::filesystem::path logs = scratch_.path() / "logs";
  const std::filesystem::path other = scratch_.path() / "other";
  std::filesystem::create_directories(logs);
  std::filesystem::create_directories(other);
  testing::write_file(other / "corvane.dmg", "12345");
  auto running = std::async(std::launch::async, [&] {
    return run_check({"--expect", "v1.4.0", "--download", folder_.string()},
                     {{"PATH", bin_.string()},
                      {"CORVANE_TEST_SERVICE_URL", service.base_url()},
                      {"CORVANE_TEST_EXPECTED_TEAM_ID", ""},
                      {"STAND_IN_LOG_DIR", logs.string()}});
  });
  bool swapped = false;
  while (!swapped && running.wait_for(std::chrono::milliseconds(20)) == std::future_status::timeout) {
    std::error_code error;
    const auto size = std::filesystem::file_size(folder_ / "corvane.dmg", error);
    if (error || size == 0) continue;
    std::filesystem::rename(folder_, scratch_.path() / "moved");
    std::filesystem::create_directory_symlink(other, folder_);
    swapped = true;
  }
  const CheckResult result = running.get();
  ASSERT_TRUE(swapped) << "the check ended before the image began: " << result.standard_error;
  const std::string replaced = (folder_ / "corvane.dmg").string() +
                               " is no longer the image downloaded: another "
                               "file is there now";
  EXPECT_EQ(result.exit.exit_status, 1);
  EXPECT_NE(
      result.standard_output.find("\nDownloaded: 300000 bytes into " + folder_.string() + ", but " + replaced + "\n"),
      std::string::npos)
      << result.standard_output;
  EXPECT_TRUE(result.standard_error.ends_with("\nexpected v1.4.0: the image cannot be checked: " + replaced + "\n"))
      << result.standard_error;
  EXPECT_FALSE(std::filesystem::exists(logs / "calls.jsonl")) << testing::read_file(logs / "calls.jsonl");
}

// The download line says what the folder holds after a failure: nothing, or
// a file that must not be used and why.
TEST_F(ReleaseCheckDownload, TheDownloadLineSaysWhatIsLeft) {
  const std::string mismatch =
      "Integrity: SHA-256 is abd30bef6db706e1f065d7e64781d2c5bcc0369b8a49f5cafb2f2596e0bf5e9b, the release lists "
      "e327a74e9a14ae13e010f3614e258c50b6150b6845e691691f54768f8bb3b5ee";
  const std::string image = (folder_ / "corvane.dmg").string();
  struct Case {
    std::string name;
    json route;
    bool keep;  // the folder gives up no entry
    std::string line;
  };
  const std::vector<Case> cases = {
      {"rejected and removed",
       {{"body", std::string(300000, 'j')}},
       false,
       "Downloaded: nothing into " + folder_.string() + ": " + mismatch},
      {"rejected, cannot be removed",
       {{"body", std::string(300000, 'j')}},
       true,
       "Downloaded: " + image + " (300000 bytes), not to be used: " + mismatch + "; the image could not be removed (" +
           std::strerror(EPERM) + ") and must not be used: " + image},
      {"cut short",
       {{"body", IMAGE}, {"cut_after", 100000}},
       false,
       "Downloaded: " + image + " (100000 bytes), not to be used: Read: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder_ / "corvane.dmg");
    std::optional<testing::AppendOnlyFolder> keeping;
    if (c.keep) {
      keeping.emplace(folder_);
      if (!keeping->held()) continue;
    }
    LocalService service(
        json{{"/releases",
              {{"body", testing::release_list_json({.assets = {{.size = 300000, .digest = IMAGE_DIGEST}}})}}},
             {"/image", c.route}},
        ServiceIdentity{"server"});
    const auto result = run_check({"--expect", "v1.4.0", "--download", folder_.string()},
                                  {{"PATH", bin_.string()},
                                   {"CORVANE_TEST_SERVICE_URL", service.base_url()},
                                   {"CORVANE_TEST_EXPECTED_TEAM_ID", ""}});
    EXPECT_EQ(result.exit.exit_status, 1);
    EXPECT_NE(result.standard_output.find("\n" + c.line), std::string::npos) << result.standard_output;
  }
}

// The release service as it answers in production: thirty nightly
// pre-releases a page, the release to install further down. The check reads
// the pages the installer reads and says how many.
TEST(ReleaseCheck, ReadsTheListsPagesAsTheInstallerDoes) {
  const json production = testing::service_release(2000, "v1.4.0", false, IMAGE.size(), IMAGE_DIGEST);
  struct Case {
    int pages;
    // The installer's line on standard error; empty when it downloads.
    std::string failure;
  };
  const std::vector<Case> cases = {
      {2, ""},
      {12,
       "Failed to check for updates: No production release found. The installer read 10 pages of the release list "
       "and stopped there, the most it reads; the release service lists more pages after them."},
  };
  testing::InstallerRun runner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pages);
    json routes = testing::service_pages(c.pages, production);
    routes["/image"] = {{"body", IMAGE}};
    LocalService service(routes, ServiceIdentity{"server"});
    const std::string base = service.url(testing::SERVICE_LIST_BASE);
    const std::size_t pages_read = std::min(static_cast<std::size_t>(c.pages), RELEASE_LIST_PAGE_LIMIT);

    const auto installer = runner.run({.service_url = base});
    EXPECT_EQ(service.requests().size(), pages_read + (c.failure.empty() ? 1 : 0));
    const auto result = run_check({}, {{"CORVANE_TEST_SERVICE_URL", base}});
    const auto document = json::parse(run_check({"--json"}, {{"CORVANE_TEST_SERVICE_URL", base}}).standard_output);
    EXPECT_NE(result.standard_output.find("Release list: " + base +
                                          "/releases\nPages read: " + std::to_string(pages_read) + "\n"),
              std::string::npos)
        << result.standard_output;
    EXPECT_EQ(document["pages"], pages_read);
    if (c.failure.empty()) {
      EXPECT_EQ(installer.exit.exit_status, 0) << installer.standard_error;
      EXPECT_NE(installer.standard_output.find("Downloading corvane 1.4.0...\n"), std::string::npos);
      EXPECT_EQ(result.exit.exit_status, 0) << result.standard_error;
      EXPECT_NE(result.standard_output.find("\nRelease 31 \"v1.4.0\": chosen\n"), std::string::npos);
      continue;
    }
    EXPECT_EQ(installer.exit.exit_status, 1);
    EXPECT_EQ(installer.standard_error, c.failure + "\n");
    EXPECT_EQ(result.exit.exit_status, 1);
    EXPECT_EQ(result.standard_error, "the installer would stop: " + c.failure + "\n");
    EXPECT_EQ(document["failure"], c.failure);
  }
}

// A list that moved for good keeps working only while the service keeps
// the redirect: the check passes, as the installer still finds it, and says
// where the list is now.
TEST(ReleaseCheck, SaysTheListMovedForGoodAndWhereYetPasses) {
  const std::string list =
      json::array({testing::service_release(2000, "v1.4.0", false, IMAGE.size(), IMAGE_DIGEST)}).dump();
  testing::InstallerRun runner;
  for (const int status : {301, 308, 302}) {
    SCOPED_TRACE(status);
    LocalService service(
        json{{testing::SERVICE_LIST_PATH,
              {{"status", status}, {"headers", json::array({{"Location", "{base}/repositories/7/releases"}})}}},
             {"/repositories/7/releases", {{"headers", testing::service_list_head("")}, {"body", list}}},
             {"/image", {{"body", IMAGE}}}});
    const std::string base = service.url(testing::SERVICE_LIST_BASE);
    const std::string moved = service.url("/repositories/7/releases");
    const auto installer = runner.run({.service_url = base});
    EXPECT_EQ(installer.exit.exit_status, 0) << installer.standard_error;

    const auto result = run_check({"--expect", "v1.4.0"}, {{"CORVANE_TEST_SERVICE_URL", base}});
    const auto document =
        json::parse(run_check({"--expect", "v1.4.0", "--json"}, {{"CORVANE_TEST_SERVICE_URL", base}}).standard_output);
    EXPECT_EQ(result.exit.exit_status, 0) << result.standard_error;
    EXPECT_EQ(document["passed"], true);
    const std::string warning = "the release list has moved for good to " + moved +
                                ": the installer follows the move only while the service keeps redirecting; build "
                                "the installer with CORVANE_RELEASE_SERVICE_BASE_URL=" +
                                service.url("/repositories/7");
    if (status == 302) {
      EXPECT_EQ(result.standard_output.find("moved"), std::string::npos) << result.standard_output;
      EXPECT_TRUE(document["moved_to"].is_null());
      continue;
    }
    EXPECT_NE(result.standard_output.find("\nWarning: " + warning + "\n"), std::string::npos) << result.standard_output;
    EXPECT_EQ(document["moved_to"], moved);
    EXPECT_EQ(document["warnings"], json::array({warning}));
  }
}

}  // namespace
}  // namespace corvane
