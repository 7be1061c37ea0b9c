// The release check, run as built, against the installer's own choice on the
// same lists: every decision it shows must be the installer's.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "installer_run.hpp"
#include "local_service.hpp"
#include "release/release_client.hpp"

namespace corvane {
namespace {

using nlohmann::json;
using testing::LocalService;
using testing::ServiceIdentity;
using testing::TemporaryFolder;

const std::string DIGEST = "sha256:" + std::string(64, 'a');

json asset(std::string name) {
  return {{"name", std::move(name)}, {"url", "https://example.invalid/a"}, {"size", 1000}, {"digest", DIGEST}};
}

json release(json tag, json assets = json::array({asset("corvane.dmg")})) {
  return {{"tag_name", std::move(tag)}, {"name", "Corvane"}, {"assets", std::move(assets)}};
}

json with(json object, const std::string& key, json value) {
  object[key] = std::move(value);
  return object;
}

struct CheckResult {
  ChildExit exit;
  std::string standard_output;
  std::string standard_error;
};

CheckResult run_check(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {}) {
  std::vector<std::string> argv = {CORVANE_RELEASE_CHECK_UNDER_TEST};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                  "CORVANE_TEST_TRUSTED_ROOTS=" + (testing::test_certificates() / "ca.pem").string()};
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

struct ListCase {
  std::string name;
  std::string list;
  // Each examined release's reason key, null for the chosen one.
  std::vector<json> reasons;
  std::optional<std::string> tag;
  std::optional<std::string> label;
  json version = nullptr;
  // Each examined asset's verdict key, for the chosen release.
  std::vector<std::string> assets;
  // The installer's failure, after "Failed to check for updates: " where it
  // comes from the update check; a prefix.
  std::string failure;
};

std::vector<ListCase> list_cases() {
  const json old = release("v1.3.49");
  const json nul = nullptr;
  std::vector<ListCase> cases = {
      {"empty list", "[]", {}, {}, {}, nullptr, {}, "Failed to check for updates: No production release found"},
      {"top-level object", R"({"message":"Not Found"})", {}, {}, {}, nullptr, {},
       "Failed to check for updates: Parse error: "},
      {"draft v9 then v1.4.0", json::array({with(release("v9.0.0"), "draft", true), release("v1.4.0")}).dump(),
       {"draft", nul}, "v1.4.0", "Corvane", {1, 4, 0}, {"installer"}, ""},
      {"pre-release first", json::array({with(release("v9.0.0"), "prerelease", true), release("v1.4.0")}).dump(),
       {"prerelease", nul}, "v1.4.0", "Corvane", {1, 4, 0}, {"installer"}, ""},
      {"1.5.0, V1.5.0, vv1.5.0", json::array({release("1.5.0"), release("V1.5.0"), release("vv1.5.0")}).dump(),
       {"tag_not_lower_case_v", "tag_not_lower_case_v", nul}, "vv1.5.0", "Corvane", {1, 5, 0}, {"installer"}, ""},
      {"v1.3.50-beta, v1.x.60", json::array({release("v1.3.50-beta"), release("v1.x.60")}).dump(),
       {"below_minimum_version", nul}, "v1.x.60", "Corvane", {1, 60}, {"installer"}, ""},
      {"v, empty and missing tags", json::array({release("v"), release(""), release(nullptr), release("v2")}).dump(),
       {"below_minimum_version", "empty_tag", "missing_tag", nul}, "v2", "Corvane", {2}, {"installer"}, ""},
      {"prerelease as a string", json::array({with(release("v1.4.0"), "prerelease", "true")}).dump(), {nul},
       "v1.4.0", "Corvane", {1, 4, 0}, {"installer"}, ""},
      {"no name", json::array({[] { json r = release("v1.4.0"); r.erase("name"); return r; }()}).dump(), {nul},
       "v1.4.0", "latest", {1, 4, 0}, {"installer"}, ""},
      {"numeric name", json::array({with(release("v1.4.0"), "name", 7)}).dump(), {nul}, "v1.4.0", "latest",
       {1, 4, 0}, {"installer"}, ""},
      {"empty name", json::array({with(release("v1.4.0"), "name", "")}).dump(), {nul}, "v1.4.0", "", {1, 4, 0},
       {"installer"}, ""},
      {"notes.txt then app.dmg", json::array({release("v1.4.0", {asset("notes.txt"), asset("app.dmg")})}).dump(),
       {nul}, "v1.4.0", "Corvane", {1, 4, 0}, {"not_dmg", "installer"}, ""},
      {"nameless asset before app.dmg",
       json::array({release("v1.4.0", {json{{"url", "u"}}, asset("app.dmg")})}).dump(), {nul}, "v1.4.0", "Corvane",
       {1, 4, 0}, {"no_name"}, std::string(NO_INSTALLER_MESSAGE)},
      {".dmg exactly", json::array({release("v1.4.0", {asset(".dmg")})}).dump(), {nul}, "v1.4.0", "Corvane",
       {1, 4, 0}, {"installer"}, ""},
      {"missing url", json::array({release("v1.4.0", {json{{"name", "app.dmg"}}})}).dump(), {nul}, "v1.4.0",
       "Corvane", {1, 4, 0}, {"no_url"}, std::string(NO_INSTALLER_MESSAGE)},
      {".DMG", json::array({release("v1.4.0", {asset("app.DMG")})}).dump(), {nul}, "v1.4.0", "Corvane", {1, 4, 0},
       {"not_dmg"}, std::string(NO_INSTALLER_MESSAGE)},
      {"no size or digest", json::array({release("v1.4.0", {json{{"name", "app.dmg"}, {"url", "u"}}})}).dump(),
       {nul}, "v1.4.0", "Corvane", {1, 4, 0}, {"installer"}, ""},
  };
  for (const char* accepted : {"v1.3.50", "v1.4", "v2", "v1.3.50.1"}) {
    json version = json::array();
    for (std::string_view rest = accepted + 1;;) {
      auto dot = rest.find('.');
      version.push_back(std::stoull(std::string(rest.substr(0, dot))));
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
    cases.push_back({std::string("v1.3.49 then ") + accepted, json::array({old, release(accepted)}).dump(),
                     {"below_minimum_version", nul}, accepted, "Corvane", version, {"installer"}, ""});
  }
  return cases;
}

// The words the text output gives each reason key.
const std::map<std::string, std::string> REASON_TEXT = {
    {"draft", "passed over: a draft"},
    {"prerelease", "passed over: a pre-release"},
    {"missing_tag", "passed over: no tag_name"},
    {"empty_tag", "passed over: an empty tag"},
    {"tag_not_lower_case_v", "passed over: the tag does not start with a lower-case \"v\""},
    {"below_minimum_version", "is below 1.3.50"},
};

const std::map<std::string, std::string> ASSET_TEXT = {
    {"not_dmg", "passed over: the name does not end in \".dmg\""},
    {"no_name", "has no name"},
    {"no_url", "has no url"},
    {"installer", "is the disk image the installer downloads"},
};

TEST(ReleaseCheck, ShowsTheInstallersOwnChoiceAndEveryReasonInTextAndJson) {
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
      installer_failure = "Failed to check for updates: " + installer_release.error();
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
      const std::string expected = c.reasons[i].is_null() ? ": chosen" : REASON_TEXT.at(c.reasons[i]);
      EXPECT_NE(line.find(expected), std::string::npos) << line;
    }
    for (std::size_t i = 0; i < c.assets.size(); ++i) {
      const std::string head = "\nAsset " + std::to_string(i + 1) + " ";
      const auto at = text.standard_output.find(head);
      ASSERT_NE(at, std::string::npos) << text.standard_output;
      const std::string line = text.standard_output.substr(at + 1, text.standard_output.find('\n', at + 1) - at - 1);
      EXPECT_NE(line.find(ASSET_TEXT.at(c.assets[i])), std::string::npos) << line;
    }
  }
}

TEST(ReleaseCheck, ShowsTheParsedVersionOfAReleaseBelowTheMinimum) {
  TemporaryFolder folder;
  testing::write_file(folder.path() / "list.json",
                      json::array({release("v1.3.50-beta"), release("v1.3.49"), release("v")}).dump());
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
  testing::write_file(complete, json::array({release("v1.4.0")}).dump());
  testing::write_file(bare, json::array({release("v1.4.0", {json{{"name", "app.dmg"}, {"url", "u"}}})}).dump());
  testing::write_file(nameless, json::array({release("v1.4.0", {json::object(), asset("app.dmg")})}).dump());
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
    LocalService service(json{{"/releases", {{"body", json::array({release("v1.4.0")}).dump()}}}},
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
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--bogus"}, {"--list"}, {"--download", "out"}}) {
    const auto result = run_check(arguments);
    EXPECT_EQ(result.exit.exit_status, 2);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 1) << result.standard_error;
  }
  EXPECT_EQ(run_check({"--download", "out"}).standard_error,
            "corvane-release-check: --download is not available in this build\n");
}

}  // namespace
}  // namespace corvane
