#include "release_client.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace corvane;
using nlohmann::json;

namespace {

TEST(ChooseInstallerAsset, LabelsTheChoiceWithTheReleaseNameOrLatest) {
  struct Case {
    const char* name_member;  // spliced in as JSON, empty for none
    std::string label;
  };
  const std::vector<Case> cases = {
      {R"("name": "1.4 beta",)", "1.4 beta"},
      {"", "latest"},
      {R"("name": 14,)", "latest"},
      {R"("name": null,)", "latest"},
      {R"("name": "",)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name_member);
    const auto release =
        json::parse(std::string("{") + c.name_member + R"("assets": [{"name": "a.dmg", "url": "u"}]})");
    const auto choice = choose_installer_asset(release);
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
      {"an asset without a name ends the search",
       R"({"assets": [{"url": "u1"}, {"name": "app.dmg", "url": "u2"}]})", std::nullopt, ""},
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
    const auto choice = choose_installer_asset(json::parse(c.release));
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

}  // namespace
