#include "release_list.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace corvane;
using nlohmann::json;

namespace {

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ReadReleaseList, ReportsWhyAndWhereItFailed) {
  struct Case {
    std::string body;
    std::string expected_start;  // the whole message when `exact`
    bool exact;
  };
  const std::vector<Case> cases = {
      {"", "Failed to read JSON: EOF while parsing a value at line 1 column 0", true},
      {"{}", "Failed to read JSON: invalid type: map, expected a sequence at line 1 column 1", false},
      {"[1,", "Failed to read JSON: EOF while parsing a list", false},
      {"[", "Failed to read JSON: EOF while parsing a list", false},
      {"[] x", "Failed to read JSON: trailing characters", false},
      {"[]\n[]", "Failed to read JSON: trailing characters at line 2 column 1", true},
      {"[\n  1,\n  }\n]", "Failed to read JSON: expected value at line 3 column 3", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.body));
    const auto list = read_release_list(c.body);
    ASSERT_FALSE(list.has_value());
    if (c.exact) {
      EXPECT_EQ(list.error(), c.expected_start);
    } else {
      EXPECT_TRUE(list.error().starts_with(c.expected_start)) << list.error();
      EXPECT_NE(list.error().find(" at line 1 column "), std::string::npos) << list.error();
    }
  }
}

TEST(ReadReleaseList, NumberOutOfRangeIsReportedWhereItOccurs) {
  // The fault lies in the number that ends at column 6, so a position of
  // column 0 would send a reader to the wrong place.
  const auto list = read_release_list("[1e400]");
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error(), "Failed to read JSON: number out of range at line 1 column 6");
}

TEST(ReadReleaseList, AcceptsTrailingWhiteSpace) {
  const auto list = read_release_list("[{\"tag_name\": \"v1.4.0\"}] \n ");
  ASSERT_TRUE(list.has_value()) << list.error();
  EXPECT_EQ(*list, json::parse(R"([{"tag_name": "v1.4.0"}])"));
}

TEST(ReadReleaseList, AcceptsNestingUpTo127LevelsAndRefusesDeeper) {
  const auto deepest_allowed = read_release_list(nested_arrays(127));
  EXPECT_TRUE(deepest_allowed.has_value()) << deepest_allowed.error();

  const auto too_deep = read_release_list(nested_arrays(128));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_TRUE(too_deep.error().starts_with("Failed to read JSON: ")) << too_deep.error();
  EXPECT_NE(too_deep.error().find("recursion limit exceeded"), std::string::npos) << too_deep.error();
}

TEST(ReadReleaseList, LaterValueOfARepeatedMemberWins) {
  const auto list = read_release_list(R"([{"tag_name": "v1.0.0", "tag_name": "v1.4.0"}])");
  ASSERT_TRUE(list.has_value()) << list.error();
  EXPECT_EQ((*list)[0]["tag_name"], "v1.4.0");
  // The surviving value is the one selection sees, so v1.0.0 must not hide it.
  EXPECT_EQ(select_production_release(*list), (*list)[0]);
}

TEST(SelectProductionRelease, TakesTheFirstEligibleReleaseInServiceOrder) {
  struct Case {
    const char* what;
    const char* releases;
    std::optional<std::string> chosen_tag;
  };
  const std::vector<Case> cases = {
      {"nothing offered", "[]", std::nullopt},
      {"drafts are skipped", R"([{"tag_name": "v9.0.0", "draft": true}, {"tag_name": "v1.4.0", "draft": false}])",
       "v1.4.0"},
      {"pre-releases are skipped", R"([{"tag_name": "v9.0.0", "prerelease": true}, {"tag_name": "v1.4.0"}])",
       "v1.4.0"},
      {"only a boolean true marks a pre-release", R"([{"tag_name": "v9.0.0", "prerelease": "true"}])", "v9.0.0"},
      {"elements that are not objects are skipped", R"([1, "v9.0.0", null, [], {"tag_name": "v1.4.0"}])",
       "v1.4.0"},
      {"an empty tag is skipped", R"([{"tag_name": ""}, {"tag_name": "v1.4.0"}])", "v1.4.0"},
      {"a tag that is not a string is skipped", R"([{"tag_name": 9}, {"tag_name": ["v9"]}, {"tag_name": "v1.4.0"}])",
       "v1.4.0"},
      {"tags that are not release tags are skipped", R"([{"tag_name": "9.0.0"}, {"tag_name": "v1.4.0"}])", "v1.4.0"},
      {"releases below the minimum are skipped", R"([{"tag_name": "v1.3.49"}, {"tag_name": "v1.3.50"}])",
       "v1.3.50"},
      {"no sorting: the first eligible wins", R"([{"tag_name": "v1.4.0"}, {"tag_name": "v2.0.0"}])", "v1.4.0"},
      {"nothing eligible", R"([{"tag_name": "v1.3.49"}, {"prerelease": true, "tag_name": "v2"}])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto chosen = select_production_release(json::parse(c.releases));
    ASSERT_EQ(chosen.has_value(), c.chosen_tag.has_value()) << (chosen ? chosen->dump() : "none");
    if (chosen) {
      EXPECT_EQ(chosen->at("tag_name"), *c.chosen_tag);
    }
  }
}

TEST(SelectProductionRelease, ReturnsTheWholeReleaseAsSent) {
  const json releases = json::parse(R"([{"tag_name": "v1.4.0", "name": "1.4", "assets": [{"name": "a.dmg"}], "x": 1}])");
  EXPECT_EQ(select_production_release(releases), releases[0]);
}

}  // namespace
