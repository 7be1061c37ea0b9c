#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane {

/// Parses the release service's answer, which must be one JSON array with
/// nothing but white space after it. Fails with "Failed to read JSON: " and
/// the reason, with " at line L column C" where the fault has a position.
/// Nesting is limited to 127 levels so hostile input cannot exhaust memory.
std::expected<nlohmann::json, std::string> read_release_list(std::string_view body);

/// The member `name` of `object` when it is a string; nothing when `object` is
/// not an object or the member is absent or of another type.
const nlohmann::json* string_member(const nlohmann::json& object, const char* name);

/// The first release, in the service's order, that is published, not a
/// pre-release and at least MINIMUM_RELEASE_VERSION.
std::optional<nlohmann::json> select_production_release(const nlohmann::json& releases);

}  // namespace corvane
