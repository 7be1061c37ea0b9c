#include "check/release_findings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "release/release_client.hpp"
#include "release/release_list.hpp"

// Every optional read here follows an ASSERT that returns when it is empty,
// which the check cannot follow.
// NOLINTBEGIN(bugprone-unchecked-optional-access)

namespace corvane {
namespace {

using nlohmann::json;

BodyPull serve(std::string body) {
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
  auto watched = latest_release_in(serve(list.dump()), &recorder);
  auto unwatched = latest_release_in(serve(list.dump()), nullptr);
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
  auto chosen = latest_release_in(serve(list.dump()), &recorder);
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error(), "No production release found");
  EXPECT_EQ(findings.releases.size(), FINDINGS_ITEM_LIMIT);
  EXPECT_EQ(findings.releases_not_shown, 5u);
  const std::string& shown = *findings.releases[0].tag_name;
  EXPECT_LE(shown.size(), FINDINGS_TEXT_LIMIT * 3 + 3);
  EXPECT_EQ(shown.find('\n'), std::string::npos);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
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
