#include "release/release_selection.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// Every optional read here follows an ASSERT that returns when it is empty.
// NOLINTBEGIN(bugprone-unchecked-optional-access)

namespace corvane {
namespace {

ListedRelease tagged(std::optional<std::string> tag) {
  return {.tag_name = std::move(tag),
          .name = "Corvane",
          .draft = false,
          .prerelease = false,
          .assets = std::nullopt,
          .assets_named = false};
}

// The selection rules on records as the reader builds them; no JSON.
TEST(ReleasePassOver, PassesOverDraftsPreReleasesAndTagsBelowTheMinimum) {
  struct Case {
    ListedRelease release;
    std::optional<ReleasePassOver> passed_over;
    std::optional<ReleaseVersion> version;
  };
  ListedRelease draft = tagged("v9.0.0");
  draft.draft = true;
  ListedRelease prerelease = tagged("v9.0.0");
  prerelease.prerelease = true;
  // A draft is told as a draft first, whatever else holds.
  ListedRelease draft_without_tag = tagged(std::nullopt);
  draft_without_tag.draft = true;
  draft_without_tag.prerelease = true;
  const std::vector<Case> cases = {
      {draft, ReleasePassOver::draft, ReleaseVersion{9, 0, 0}},
      {prerelease, ReleasePassOver::prerelease, ReleaseVersion{9, 0, 0}},
      {draft_without_tag, ReleasePassOver::draft, std::nullopt},
      {tagged(std::nullopt), ReleasePassOver::missing_tag, std::nullopt},
      {tagged(""), ReleasePassOver::empty_tag, std::nullopt},
      {tagged("1.5.0"), ReleasePassOver::tag_not_v, std::nullopt},
      {tagged("V1.5.0"), ReleasePassOver::tag_not_v, std::nullopt},
      {tagged("v1.3.49"), ReleasePassOver::below_minimum, ReleaseVersion{1, 3, 49}},
      {tagged("v1.3.50-beta"), ReleasePassOver::below_minimum, ReleaseVersion{1, 3}},
      {tagged("v"), ReleasePassOver::below_minimum, ReleaseVersion{}},
      {tagged("v1.3.50"), std::nullopt, ReleaseVersion{1, 3, 50}},
      {tagged("v1.3.50.1"), std::nullopt, ReleaseVersion{1, 3, 50, 1}},
      {tagged("v1.4"), std::nullopt, ReleaseVersion{1, 4}},
      {tagged("v2"), std::nullopt, ReleaseVersion{2}},
      {tagged("vv1.5.0"), std::nullopt, ReleaseVersion{1, 5, 0}},
      {tagged("v1.x.60"), std::nullopt, ReleaseVersion{1, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release.tag_name.value_or("(no tag)"));
    EXPECT_EQ(release_pass_over(c.release), c.passed_over);
    EXPECT_EQ(release_version(c.release), c.version);
  }
}

TEST(AssetVerdict, ADiskImageNeedsAUrlAndANamelessAssetEndsTheSearch) {
  struct Case {
    ListedAsset asset;
    AssetVerdict verdict;
  };
  const std::vector<Case> cases = {
      {{.name = "notes.txt", .url = "u", .size = {}, .sha256 = {}}, AssetVerdict::not_disk_image},
      {{.name = "app.DMG", .url = "u", .size = {}, .sha256 = {}}, AssetVerdict::not_disk_image},
      {{.name = "dmg", .url = "u", .size = {}, .sha256 = {}}, AssetVerdict::not_disk_image},
      {{.name = std::nullopt, .url = "u", .size = {}, .sha256 = {}}, AssetVerdict::nameless},
      {{.name = "app.dmg", .url = std::nullopt, .size = {}, .sha256 = {}}, AssetVerdict::missing_url},
      {{.name = ".dmg", .url = "u", .size = {}, .sha256 = {}}, AssetVerdict::installer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asset.name.value_or("(no name)"));
    EXPECT_EQ(asset_verdict(c.asset), c.verdict);
  }
}

TEST(ChooseInstaller, TakesTheSettlingDiskImageUnderTheReleaseLabelOrSaysWhyNot) {
  const ListedAsset image{.name = "app.dmg", .url = "https://example.invalid/app.dmg", .size = 7, .sha256 = "ab"};
  struct Case {
    std::string name;
    std::optional<ListedAssets> assets;
    bool assets_named;
    std::optional<NoImageReason> reason;
  };
  const std::vector<Case> cases = {
      {"image", ListedAssets{.passed_over = 2, .settling = image}, true, std::nullopt},
      {"no assets", std::nullopt, false, NoImageReason::no_assets},
      {"assets of another type", std::nullopt, true, NoImageReason::assets_not_array},
      {"empty", ListedAssets{}, true, NoImageReason::assets_empty},
      {"no disk image", ListedAssets{.passed_over = 3, .settling = std::nullopt}, true, NoImageReason::no_disk_image},
      {"nameless", ListedAssets{.passed_over = 0, .settling = ListedAsset{}}, true, NoImageReason::nameless_asset},
      {"no url",
       ListedAssets{.passed_over = 0, .settling = ListedAsset{.name = "a.dmg", .url = {}, .size = {}, .sha256 = {}}},
       true, NoImageReason::image_without_url},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListedRelease release = tagged("v1.4.0");
    release.assets = c.assets;
    release.assets_named = c.assets_named;
    const auto choice = choose_installer(release);
    ASSERT_EQ(choice.has_value(), !c.reason.has_value());
    const Release chosen = release_as_held(release);
    EXPECT_EQ(chosen.tag_name, "v1.4.0");
    EXPECT_EQ(chosen.installer.has_value(), choice.has_value());
    if (!choice) {
      EXPECT_EQ(choice.error(), *c.reason);
      continue;
    }
    EXPECT_EQ(choice->version_label, "Corvane");
    EXPECT_EQ(choice->asset_name, "app.dmg");
    EXPECT_EQ(choice->asset_url, "https://example.invalid/app.dmg");
    EXPECT_EQ(choice->listed.size, 7u);
    EXPECT_EQ(choice->listed.sha256, "ab");
  }
}

TEST(ReleaseLabel, IsTheNameWhenTheListGivesOneElseLatest) {
  ListedRelease release = tagged("v1.4.0");
  EXPECT_EQ(release_label(release), "Corvane");
  release.name = "";
  EXPECT_EQ(release_label(release), "");
  release.name.reset();
  EXPECT_EQ(release_label(release), "latest");
}

}  // namespace
}  // namespace corvane

// NOLINTEND(bugprone-unchecked-optional-access)
