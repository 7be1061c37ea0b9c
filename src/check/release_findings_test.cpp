#include "check/release_findings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check/findings_report.hpp"
#include "release/release_client.hpp"
#include "release/release_list.hpp"
#include "release_check_cases.hpp"

// Every optional read here follows an ASSERT that returns when it is empty,
// which the check cannot follow.
// NOLINTBEGIN(bugprone-unchecked-optional-access)

namespace corvane {
namespace {

using nlohmann::json;

const std::string DIGEST = "sha256:" + std::string(64, 'a');

BodyPull pull_of(std::string body) {
  return [body = std::move(body),
          at = std::size_t{0}](std::span<char> buffer) mutable -> std::expected<std::size_t, HttpFailure> {
    const std::size_t n = std::min(buffer.size(), body.size() - at);
    std::memcpy(buffer.data(), body.data() + at, n);
    at += n;
    return n;
  };
}

json release(std::string tag, json assets = json::array()) {
  return {{"tag_name", std::move(tag)}, {"name", "Corvane"}, {"assets", std::move(assets)}};
}

// The recorder sees what the selection decided, and watching changes nothing
// the installer would choose.
TEST(FindingsRecorder, RecordsEachDecisionWithoutChangingTheChoice) {
  json list = json::array({json{{"tag_name", "v9.0.0"}, {"draft", true}},
                           json{{"tag_name", "v1.3.49"}, {"assets", json::array({{{"name", "old.dmg"}}})}},
                           release("v1.4.0", json::array({{{"name", "notes.txt"}, {"url", "u1"}},
                                                          {{"name", "app.DMG"}, {"url", "u2"}},
                                                          {{"name", "app.dmg"}, {"url", "u3"}},
                                                          {{"name", "later.dmg"}, {"url", "u4"}}})),
                           release("v2.0.0")});
  ReleaseFindings findings;
  FindingsRecorder recorder(findings);
  auto watched = latest_release_in(pull_of(list.dump()), &recorder);
  auto unwatched = latest_release_in(pull_of(list.dump()), nullptr);
  ASSERT_TRUE(watched && unwatched);
  EXPECT_EQ(watched->tag_name, unwatched->tag_name);
  ASSERT_TRUE(watched->installer && unwatched->installer);
  EXPECT_EQ(watched->installer->asset_url, unwatched->installer->asset_url);
  EXPECT_EQ(watched->installer->asset_url, "u3");

  ASSERT_EQ(findings.releases.size(), 3u);  // v2.0.0 is never judged
  EXPECT_EQ(findings.releases[0].passed_over, ReleasePassOver::draft);
  EXPECT_EQ(findings.releases[1].passed_over, ReleasePassOver::below_minimum);
  EXPECT_EQ(findings.releases[1].version, (ReleaseVersion{1, 3, 49}));
  EXPECT_EQ(findings.releases[2].passed_over, std::nullopt);
  EXPECT_EQ(findings.chosen_version, (ReleaseVersion{1, 4, 0}));
  // Only the chosen release's assets, up to the one that settled the search.
  ASSERT_EQ(findings.assets.size(), 3u);
  EXPECT_EQ(findings.assets[0].name, "notes.txt");
  EXPECT_EQ(findings.assets[1].verdict, AssetVerdict::not_disk_image);
  EXPECT_EQ(findings.assets[2].verdict, AssetVerdict::installer);
}

TEST(FindingsRecorder, KeepsAHostileListToAFewThousandEntriesOfShortText) {
  json list = json::array();
  const std::string long_tag = "v1." + std::string(5000, '7') + "\n\x1b[31m";
  for (std::size_t i = 0; i < FINDINGS_ITEM_LIMIT + 5; ++i) list.push_back({{"tag_name", long_tag}, {"draft", true}});
  ReleaseFindings findings;
  FindingsRecorder recorder(findings);
  auto chosen = latest_release_in(pull_of(list.dump()), &recorder);
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error(), "No production release found");
  EXPECT_EQ(findings.releases.size(), FINDINGS_ITEM_LIMIT);
  EXPECT_EQ(findings.releases_not_shown, 5u);
  const std::string& shown = *findings.releases[0].tag_name;
  EXPECT_LE(shown.size(), FINDINGS_TEXT_LIMIT * 3 + 3);
  EXPECT_EQ(shown.find('\n'), std::string::npos);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
}

// What the check makes of one list, as the program does it, without the
// reading: findings, outcome and verdict.
struct Checked {
  ReleaseFindings findings;
  std::expected<Release, std::string> installer;
  CheckConclusion verdict;
  std::string text;
  json document;
};

Checked check_list(const std::string& list, const std::optional<std::string>& expect = std::nullopt) {
  Checked checked;
  FindingsRecorder recorder(checked.findings);
  auto release = latest_release_in(pull_of(list), &recorder);
  checked.installer = latest_release_in(pull_of(list), nullptr);
  record_outcome(checked.findings, settle_update_check(std::move(release)));
  checked.verdict = judge_findings(checked.findings, expect);
  checked.text = findings_text(checked.findings, expect, checked.verdict);
  checked.document = findings_json(checked.findings, expect, checked.verdict);
  return checked;
}

using testing::SelectionCase;

json listed(std::string name) {
  return {{"name", std::move(name)}, {"url", "https://example.invalid/a"}, {"size", 1000}, {"digest", DIGEST}};
}

json offering(json tag, json assets = json::array({listed("corvane.dmg")})) {
  return {{"tag_name", std::move(tag)}, {"name", "Corvane"}, {"assets", std::move(assets)}};
}

json with(json object, const std::string& key, json value) {
  object[key] = std::move(value);
  return object;
}

std::vector<SelectionCase> selection_cases() {
  const json nul = nullptr;
  const std::string no_installer(NO_INSTALLER_MESSAGE);
  json nameless_first = offering("v1.4.0");
  nameless_first.erase("name");
  std::vector<SelectionCase> cases = {
      {"empty list", "[]", {}, {}, {}, nullptr, {}, "Failed to check for updates: No production release found"},
      {"top-level object",
       R"({"message":"Not Found"})",
       {},
       {},
       {},
       nullptr,
       {},
       "Failed to check for updates: Parse error: "},
      {"draft v9 then v1.4.0",
       json::array({with(offering("v9.0.0"), "draft", true), offering("v1.4.0")}).dump(),
       {"draft", nul},
       "v1.4.0",
       "Corvane",
       {1, 4, 0},
       {"installer"},
       ""},
      {"pre-release first",
       json::array({with(offering("v9.0.0"), "prerelease", true), offering("v1.4.0")}).dump(),
       {"prerelease", nul},
       "v1.4.0",
       "Corvane",
       {1, 4, 0},
       {"installer"},
       ""},
      {"1.5.0, V1.5.0, vv1.5.0",
       json::array({offering("1.5.0"), offering("V1.5.0"), offering("vv1.5.0")}).dump(),
       {"tag_not_lower_case_v", "tag_not_lower_case_v", nul},
       "vv1.5.0",
       "Corvane",
       {1, 5, 0},
       {"installer"},
       ""},
      {"v1.3.50-beta, v1.x.60",
       json::array({offering("v1.3.50-beta"), offering("v1.x.60")}).dump(),
       {"below_minimum_version", nul},
       "v1.x.60",
       "Corvane",
       {1, 60},
       {"installer"},
       ""},
      {"v, empty and missing tags",
       json::array({offering("v"), offering(""), offering(nullptr), offering("v2")}).dump(),
       {"below_minimum_version", "empty_tag", "missing_tag", nul},
       "v2",
       "Corvane",
       {2},
       {"installer"},
       ""},
      {"prerelease as a string",
       json::array({with(offering("v1.4.0"), "prerelease", "true")}).dump(),
       {nul},
       "v1.4.0",
       "Corvane",
       {1, 4, 0},
       {"installer"},
       ""},
      {"no name", json::array({nameless_first}).dump(), {nul}, "v1.4.0", "latest", {1, 4, 0}, {"installer"}, ""},
      {"numeric name",
       json::array({with(offering("v1.4.0"), "name", 7)}).dump(),
       {nul},
       "v1.4.0",
       "latest",
       {1, 4, 0},
       {"installer"},
       ""},
      {"empty name",
       json::array({with(offering("v1.4.0"), "name", "")}).dump(),
       {nul},
       "v1.4.0",
       "",
       {1, 4, 0},
       {"installer"},
       ""},
      {"notes.txt then app.dmg",
       json::array({offering("v1.4.0", {listed("notes.txt"), listed("app.dmg")})}).dump(),
       {nul},
       "v1.4.0",
       "Corvane",
       {1, 4, 0},
       {"not_dmg", "installer"},
       ""},
      {"nameless asset before app.dmg",
       json::array({offering("v1.4.0", {json{{"url", "u"}}, listed("app.dmg")})}).dump(),
       {nul},
       "v1.4.0",
       "Corvane",
       {1, 4, 0},
       {"no_name"},
       no_installer},
      {".dmg exactly",
       json::array({offering("v1.4.0", json::array({listed(".dmg")}))}).dump(),
       {nul},
       "v1.4.0",
       "Corvane",
       {1, 4, 0},
       {"installer"},
       ""},
      {"missing url",
       json::array({offering("v1.4.0", json::array({json{{"name", "app.dmg"}}}))}).dump(),
       {nul},
       "v1.4.0",
       "Corvane",
       {1, 4, 0},
       {"no_url"},
       no_installer},
      {".DMG",
       json::array({offering("v1.4.0", json::array({listed("app.DMG")}))}).dump(),
       {nul},
       "v1.4.0",
       "Corvane",
       {1, 4, 0},
       {"not_dmg"},
       no_installer},
      {"no size or digest",
       json::array({offering("v1.4.0", json::array({json{{"name", "app.dmg"}, {"url", "https://example.invalid/a"}}}))})
           .dump(),
       {nul},
       "v1.4.0",
       "Corvane",
       {1, 4, 0},
       {"installer"},
       ""},
  };
  for (const auto& [accepted, version] : std::vector<std::pair<std::string, json>>{
           {"v1.3.50", {1, 3, 50}}, {"v1.4", {1, 4}}, {"v2", {2}}, {"v1.3.50.1", {1, 3, 50, 1}}}) {
    cases.push_back({"v1.3.49 then " + accepted,
                     json::array({offering("v1.3.49"), offering(accepted)}).dump(),
                     {"below_minimum_version", nul},
                     accepted,
                     "Corvane",
                     version,
                     {"installer"},
                     ""});
  }
  return cases;
}

// The line of `text` that starts with `head`, or nothing.
std::optional<std::string> line_starting(const std::string& text, const std::string& head) {
  const auto at = ("\n" + text).find("\n" + head);
  if (at == std::string::npos) return std::nullopt;
  return text.substr(at, text.find('\n', at) - at);
}

// Every decision the check shows is the installer's own, in its text and its
// JSON alike.
TEST(ReleaseFindings, ShowTheInstallersOwnChoiceAndEveryReasonInTextAndJson) {
  for (const auto& c : selection_cases()) {
    SCOPED_TRACE(c.name);
    const Checked checked = check_list(c.list);
    const json& document = checked.document;

    // Agrees with the installer's own choice on the same list.
    std::optional<std::string> installer_failure;
    std::optional<InstallerChoice> installer_choice;
    if (!checked.installer) {
      installer_failure = "Failed to check for updates: " + checked.installer.error();
    } else if (auto choice = choose_installer_asset(*checked.installer); !choice) {
      installer_failure = choice.error();
    } else {
      installer_choice = *choice;
    }
    EXPECT_EQ(checked.verdict.status, installer_choice ? 0 : 1) << checked.verdict.reason;
    EXPECT_EQ(document["failure"].is_null(), !installer_failure.has_value());
    if (installer_failure) {
      EXPECT_EQ(document["failure"], *installer_failure);
      EXPECT_TRUE(installer_failure->starts_with(c.failure)) << *installer_failure;
      EXPECT_EQ(checked.verdict.reason, "the installer would stop: " + *installer_failure);
    }
    if (checked.installer) {
      EXPECT_EQ(document["chosen"]["tag_name"], checked.installer->tag_name);
      EXPECT_EQ(document["chosen"]["label"], checked.installer->version_label);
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
      const auto line = line_starting(checked.text, "Release " + std::to_string(i + 1) + " ");
      ASSERT_TRUE(line) << checked.text;
      const std::string expected = c.reasons[i].is_null() ? ": chosen" : testing::REASON_TEXT.at(c.reasons[i]);
      EXPECT_NE(line->find(expected), std::string::npos) << *line;
    }
    if (!c.tag) continue;
    EXPECT_EQ(document["chosen"]["tag_name"], *c.tag);
    EXPECT_EQ(document["chosen"]["label"], *c.label);
    EXPECT_EQ(document["chosen"]["version"], c.version);
    std::vector<std::string> verdicts;
    for (const auto& a : document["chosen"]["assets"]) verdicts.push_back(a["verdict"]);
    EXPECT_EQ(verdicts, c.assets);
    for (std::size_t i = 0; i < c.assets.size(); ++i) {
      const auto line = line_starting(checked.text, "Asset " + std::to_string(i + 1) + " ");
      ASSERT_TRUE(line) << checked.text;
      EXPECT_NE(line->find(testing::ASSET_TEXT.at(c.assets[i])), std::string::npos) << *line;
    }
  }
}

// A release may name `assets` twice (only the later counts) or give it
// another type (it counts as absent): the assets shown and the reason given
// are those of the member the installer goes by.
TEST(FindingsRecorder, FollowsTheAssetsMemberThatCountsAndGivesTheRealReason) {
  const std::string image = R"({"name":"a.dmg","url":"https://example.invalid/a.dmg"})";
  std::string many = R"("assets":[)";
  for (std::size_t i = 0; i <= FINDINGS_ITEM_LIMIT; ++i) many += R"({"name":"notes.txt"},)";
  many += "{}," + image + "]";
  struct Case {
    std::string assets;
    std::vector<std::string> verdicts;
    // Why there is no image; empty when a.dmg is downloaded.
    std::string reason;
  };
  const std::vector<Case> cases = {
      {R"("assets":[)" + image + R"(],"assets":[])", {}, "assets is empty"},
      {R"("assets":[{}],"assets":[)" + image + "]", {"installer"}, ""},
      {R"("assets":)" + image, {}, "assets is not an array"},
      {R"("assets":[)" + image + R"(],"assets":{})", {}, "assets is not an array"},
      {R"("assets":[)" + image + R"(],"assets":null)", {}, "assets is not an array"},
      {R"("assets":{},"assets":[)" + image + "]", {"installer"}, ""},
      {R"("name":"Corvane")", {}, "the release has no assets"},
      {R"("assets":[{"name":"notes.txt"},7,)" + image + "]",
       {"not_dmg", "no_name"},
       "an asset before any disk image has no name"},
      {R"("assets":[{"name":"a.dmg"},)" + image + "]", {"no_url"}, "its disk image has no url"},
      {R"("assets":[{"name":"a.DMG","url":"u"}])", {"not_dmg"}, "no asset's name ends in \".dmg\""},
      // The asset that ends the search is past those shown.
      {many, std::vector<std::string>(FINDINGS_ITEM_LIMIT, "not_dmg"), "an asset before any disk image has no name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assets.substr(0, 120));
    const Checked checked = check_list(R"([{"tag_name":"v1.4.0",)" + c.assets + "}]");
    ASSERT_TRUE(checked.installer);
    EXPECT_EQ(checked.installer->installer.has_value(), c.reason.empty());
    const json& chosen = checked.document["chosen"];
    std::vector<std::string> verdicts;
    for (const auto& asset : chosen["assets"]) verdicts.push_back(asset["verdict"]);
    EXPECT_EQ(verdicts, c.verdicts);
    if (c.reason.empty()) {
      EXPECT_EQ(chosen["installer"]["name"], "a.dmg");
      EXPECT_EQ(chosen["no_image"], nullptr);
      EXPECT_NE(checked.text.find("Download: a.dmg from "), std::string::npos) << checked.text;
      continue;
    }
    EXPECT_EQ(chosen["installer"], nullptr);
    ASSERT_TRUE(checked.findings.chosen && !checked.findings.chosen->installer);
    EXPECT_EQ(chosen["no_image"], no_image_key(checked.findings.chosen->installer.error()));
    EXPECT_NE(checked.text.find("Download: none (" + c.reason + ")\n"), std::string::npos) << checked.text;
    EXPECT_EQ(checked.verdict.reason, "the installer would stop: " + std::string(NO_INSTALLER_MESSAGE));
  }
}

// An image the installer's download cannot fetch, whatever the service
// answers, fails the check with the words the installer would stop with.
TEST(RecordOutcome, AnImageTheDownloadRefusesStopsTheCheckInTheInstallersWords) {
  const std::string digest = "sha256:" + std::string(64, 'a');
  struct Case {
    std::string url;
    std::string name;
    // A prefix of the installer's failure line; empty when it downloads.
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"https://example.invalid/a.dmg", "a.dmg", ""},
      {"file:///etc/passwd", "a.dmg", "Download failed: Download failed: file:///etc/passwd: Unknown Scheme"},
      {"ftp://example.invalid/a.dmg", "a.dmg",
       "Download failed: Download failed: ftp://example.invalid/a.dmg: Unknown Scheme"},
      {"http://[::1", "a.dmg", "Download failed: Download failed: Bad URL: "},
      {"https://example.invalid/a.dmg", std::string("a\0.dmg", 6),
       "Download failed: Create file: the file name contains a NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    json asset = {{"name", c.name}, {"url", c.url}, {"size", 10}, {"digest", digest}};
    const std::string list = json::array({release("v1.4.0", json::array({asset}))}).dump();
    for (const auto& expect : {std::optional<std::string>(), std::optional<std::string>("v1.4.0")}) {
      const Checked checked = check_list(list, expect);
      if (c.failure.empty()) {
        EXPECT_EQ(checked.verdict.status, 0) << checked.verdict.reason;
        EXPECT_EQ(checked.findings.failure, std::nullopt);
        continue;
      }
      ASSERT_TRUE(checked.findings.failure);
      const std::string& failure = *checked.findings.failure;
      EXPECT_TRUE(failure.starts_with(c.failure)) << failure;
      EXPECT_EQ(checked.verdict.status, 1);
      EXPECT_EQ(checked.verdict.reason,
                (expect ? "expected v1.4.0: the installer would stop: " : "the installer would stop: ") + failure);
      EXPECT_EQ(checked.document["failure"], failure);
      EXPECT_NE(checked.text.find("The installer would stop with: " + failure + "\n"), std::string::npos);
    }
  }
}

// A tag that differs from the expected one by a character that prints as
// nothing reads differently in the text; the JSON keeps the tag as it is.
TEST(FindingsText, ShowsCharactersThatPrintAsNothingWhileTheJsonKeepsThem) {
  json chosen = release("v1.4.0\u200B", json::array({{{"name", "a.dmg"}, {"url", "https://example.invalid/a"}}}));
  chosen["name"] = "Corvane\u00AD\u202E";
  const Checked checked = check_list(json::array({chosen}).dump(), "v1.4.0");
  EXPECT_EQ(checked.verdict.reason, "expected v1.4.0, but the installer would choose v1.4.0\u200B");
  for (const std::string line : {"Release 1 \"v1.4.0<U+200B>\": chosen\n",
                                 // The bidirectional control stays replaced.
                                 "Label: \"Corvane<U+00AD>\xEF\xBF\xBD\"\n",
                                 "Check failed: expected v1.4.0, but the installer would choose v1.4.0<U+200B>\n"}) {
    EXPECT_NE(checked.text.find(line), std::string::npos) << checked.text;
  }
  EXPECT_EQ(checked.document["chosen"]["tag_name"], "v1.4.0\u200B");
  EXPECT_EQ(checked.document["releases"][0]["tag_name"], "v1.4.0\u200B");
  EXPECT_EQ(checked.document["reason"], checked.verdict.reason);
}

// The text is what gets pasted into a ticket: a signed address's credential
// stays out of it. Tools read the JSON, which keeps the address as listed.
TEST(FindingsText, ShowsTheImagesAddressWithoutItsQueryWhileTheJsonKeepsIt) {
  const std::string url = "https://objects.example.invalid/a.dmg?X-Amz-Signature=0f1e&X-Amz-Credential=k%2Fday";
  const Checked checked =
      check_list(json::array({release("v1.4.0", json::array({{{"name", "a.dmg"}, {"url", url}}}))}).dump());
  EXPECT_NE(checked.text.find("Download: a.dmg from https://objects.example.invalid/a.dmg?\u2026\n"), std::string::npos)
      << checked.text;
  EXPECT_EQ(checked.text.find("X-Amz"), std::string::npos) << checked.text;
  EXPECT_EQ(checked.document["chosen"]["installer"]["url"], url);
}

TEST(OneLine, ShowsOutsideTextOnOneSafeLine) {
  EXPECT_EQ(one_line("a\nb\tc\x1b"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xEF\xBF\xBD");
  EXPECT_EQ(one_line("\xff"), "\xEF\xBF\xBD");
  EXPECT_EQ(one_line("abcdef", 3), "abc\xE2\x80\xA6");
}

}  // namespace
}  // namespace corvane

// NOLINTEND(bugprone-unchecked-optional-access)
