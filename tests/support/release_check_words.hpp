#pragma once

// The words the release check's text gives each reason key of its JSON, so
// the in-process table and the runs of the built check judge one wording.

#include <map>
#include <string>

namespace corvane::testing {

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
