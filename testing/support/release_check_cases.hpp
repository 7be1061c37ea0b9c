#pragma once

// The shape of a selection case and the words the release check's text
// gives each reason key of its JSON, so the in-process table and the runs of
// the built check judge the same things in one wording.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

/// A release list and what the check must find in it: each examined
/// release's reason key (null for the chosen one), the chosen release, and
/// each examined asset's verdict key.
struct SelectionCase {
  std::string name;
  std::string list;
  std::vector<nlohmann::json> reasons;
  std::optional<std::string> tag;
  std::optional<std::string> label;
  nlohmann::json version = nullptr;
  std::vector<std::string> assets;
  // A prefix of the installer's failure, after "Failed to check for
  // updates: " where it comes from the update check; empty when it would
  // download.
  std::string failure;
};

inline const std::map<std::string, std::string> REASON_TEXT = {
    {"draft", "passed over: a draft"},
    {"prerelease", "passed over: a pre-release"},
    {"missing_tag", "passed over: no tag_name"},
    {"empty_tag", "passed over: an empty tag"},
    {"tag_not_lower_case_v", "passed over: the tag does not start with a lower-case \"v\""},
    {"below_minimum_version", "is below 1.3.50"},
};

inline const std::map<std::string, std::string> ASSET_TEXT = {
    {"not_dmg", "passed over: the name does not end in \".dmg\""},
    {"no_name", "has no name"},
    {"no_url", "has no url"},
    {"installer", "is the disk image the installer downloads"},
};

}  // namespace corvane::testing
