#include "release/release_client.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "release/release_list.hpp"

using namespace corvane;

namespace {

// The release as the list reader hands it over: `members` is the body of a
// release object, which gets an eligible tag.
Release read_release(const std::string& members) {
  const std::string body = R"([{"tag_name": "v1.4.0", )" + members + "}]";
  const BodyPull pull =
      [&, at = std::size_t{0}](std::span<char> buffer) mutable -> std::expected<std::size_t, HttpFailure> {
    const std::size_t n = std::min(buffer.size(), body.size() - at);
    std::memcpy(buffer.data(), body.data() + at, n);
    at += n;
    return n;
  };
  auto list = read_release_list(pull);
  EXPECT_TRUE(list.has_value() && list->has_value()) << body;
  if (!list) return Release{};
  auto& found = *list;
  return found ? std::move(*found) : Release{};
}

TEST(ChooseInstallerAsset, LabelsTheChoiceWithTheReleaseNameOrLatest) {
  struct Case {
    const char* name_member;  // spliced in as JSON, empty for none
    std::string label;
  };
  const std::vector<Case> cases = {
      {R"("name": "1.4 beta",)", "1.4 beta"}, {"", "latest"},         {R"("name": 14,)", "latest"},
      {R"("name": null,)", "latest"},         {R"("name": "",)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name_member);
    const auto choice = choose_installer_asset(
        read_release(std::string(c.name_member) + R"("assets": [{"name": "a.dmg", "url": "u"}])"));
    ASSERT_TRUE(choice.has_value()) << choice.error();
    EXPECT_EQ(choice->version_label, c.label);
  }
}

TEST(ChooseInstallerAsset, PicksTheFirstDiskImageOrFails) {
  struct Case {
    const char* what;
    const char* release;
    std::optional<std::string> name;  // nothing: no installer
    std::string url;
  };
  const std::vector<Case> cases = {
      {"skips other files", R"({"assets": [{"name": "notes.txt", "url": "u1"}, {"name": "app.dmg", "url": "u2"}]})",
       "app.dmg", "u2"},
      {"first disk image wins", R"({"assets": [{"name": "a.dmg", "url": "u1"}, {"name": "b.dmg", "url": "u2"}]})",
       "a.dmg", "u1"},
      {"a bare extension counts", R"({"assets": [{"name": ".dmg", "url": "u"}]})", ".dmg", "u"},
      {"an asset without a name ends the search", R"({"assets": [{"url": "u1"}, {"name": "app.dmg", "url": "u2"}]})",
       std::nullopt, ""},
      {"an asset that is not an object ends the search", R"({"assets": [5, {"name": "app.dmg", "url": "u2"}]})",
       std::nullopt, ""},
      {"the extension is case-sensitive", R"({"assets": [{"name": "APP.DMG", "url": "u"}]})", std::nullopt, ""},
      {"the chosen asset needs a url", R"({"assets": [{"name": "app.dmg"}, {"name": "b.dmg", "url": "u"}]})",
       std::nullopt, ""},
      {"a url that is not a string is missing", R"({"assets": [{"name": "app.dmg", "url": 5}]})", std::nullopt, ""},
      {"assets must be an array", R"({"assets": {"name": "app.dmg", "url": "u"}})", std::nullopt, ""},
      {"assets must not be empty", R"({"assets": []})", std::nullopt, ""},
      {"assets must be present", R"({"name": "1.4"})", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string_view release = c.release;
    release.remove_prefix(1);  // the opening brace
    release.remove_suffix(1);
    const auto choice = choose_installer_asset(read_release(std::string(release)));
    if (!c.name) {
      ASSERT_FALSE(choice.has_value()) << choice->asset_name;
      EXPECT_EQ(choice.error(), "No macOS installer (.dmg) found in the latest release.");
      continue;
    }
    ASSERT_TRUE(choice.has_value()) << choice.error();
    EXPECT_EQ(choice->asset_name, *c.name);
    EXPECT_EQ(choice->asset_url, c.url);
  }
}

TEST(ChooseInstallerAsset, CarriesWhatTheListSaysOfTheImage) {
  const auto choice = choose_installer_asset(read_release(
      R"("assets": [{"name": "a.dmg", "url": "u", "size": 42, "digest": "sha256:)" + std::string(64, 'A') + "\"}]"));
  ASSERT_TRUE(choice.has_value()) << choice.error();
  EXPECT_EQ(choice->listed.size, 42u);
  EXPECT_EQ(choice->listed.sha256, std::string(64, 'a'));
}

}  // namespace

// Both programs stop where the run does and in its words: a failed list with
// the run's prefix and what stood in its way, a release without an image with
// the release kept for whoever shows it.
TEST(SettleUpdateCheck, GivesTheChoiceOrWhereAndWhyTheRunStops) {
  auto failed =
      settle_update_check(std::unexpected(ClientFailure("API error: refused", RequestsUsedUp{.retry_at = 1767225600})));
  ASSERT_FALSE(failed.choice);
  EXPECT_EQ(failed.choice.error().stop, UpdateCheckStop::list_failed);
  EXPECT_EQ(failed.choice.error().text, "Failed to check for updates: API error: refused");
  ASSERT_TRUE(std::holds_alternative<RequestsUsedUp>(failed.choice.error().obstacle));
  EXPECT_EQ(std::get<RequestsUsedUp>(failed.choice.error().obstacle).retry_at, 1767225600);
  EXPECT_FALSE(failed.release);

  auto no_image = settle_update_check(read_release(R"("assets": [{"name": "notes.txt", "url": "u"}])"));
  ASSERT_FALSE(no_image.choice);
  EXPECT_EQ(no_image.choice.error().stop, UpdateCheckStop::no_installer);
  EXPECT_EQ(no_image.choice.error().text, NO_INSTALLER_MESSAGE);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(no_image.choice.error().obstacle));
  EXPECT_EQ(no_image.release.value_or(Release{}).tag_name, "v1.4.0");

  auto chosen = settle_update_check(read_release(R"("name": "1.4", "assets": [{"name": "a.dmg", "url": "u"}])"));
  ASSERT_TRUE(chosen.choice);
  EXPECT_EQ(chosen.choice->asset_name, "a.dmg");
  EXPECT_EQ(chosen.choice->version_label, "1.4");
  const auto installer = chosen.release.value_or(Release{}).installer;
  EXPECT_EQ(installer.value_or(InstallerChoice{}).asset_url, "u");
}
