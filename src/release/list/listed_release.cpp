/*
 * Turns the members of a release or an asset, as the parser meets them, into typed record fields.
 * Each record has a table from member name to a field handler, and each handler knows how to
 * forget its field and how to take a scalar. A caller first names a member, which empties the
 * field and returns its table index as a slot, then passes that slot with the value. A value that
 * never arrives, or has the wrong type, therefore leaves the field as the naming left it.
 */
#include "release/list/listed_release.hpp"

#include <array>
#include <utility>
#include <variant>

namespace corvane {
namespace {

constexpr std::string_view DIGEST_PREFIX = "sha256:";

// The length test demands 7 + 64 = 71 characters, so the loop yields exactly 64 digits or nothing.
// Upper-case digits are folded, "sha256:AB..." giving "ab...", but the prefix must be lower case.
std::optional<std::string> sha256_of_digest(std::string_view digest) {
  if (!digest.starts_with(DIGEST_PREFIX) || digest.size() != DIGEST_PREFIX.size() + 64) return std::nullopt;
  std::string hex;
  hex.reserve(64);
  for (char c : digest.substr(DIGEST_PREFIX.size())) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    hex.push_back(c);
  }
  return hex;
}

// How each kind of field takes a value, and forgets it when named again.
template <class Record>
struct TextField {
  std::optional<std::string> Record::* field;
  void forget(Record& record) const { (record.*field).reset(); }
  // Moves the text out of the parser's string, so the caller must not read that string afterwards.
  void take(Record& record, ScalarValue& value) const {
    if (value.kind == ScalarValue::Kind::string) record.*field = std::move(*value.text);
  }
};

// A flag has no absent state: a value of another type, the string "true" included, reads as false.
template <class Record>
struct FlagField {
  bool Record::* field;
  void forget(Record& record) const { record.*field = false; }
  void take(Record& record, ScalarValue& value) const {
    record.*field = value.kind == ScalarValue::Kind::boolean && value.boolean;
  }
};

// Negative and fractional numbers arrive as Kind::other, so they leave the count absent.
struct CountField {
  std::optional<std::uint64_t> ListedAsset::* field;
  void forget(ListedAsset& asset) const { (asset.*field).reset(); }
  void take(ListedAsset& asset, ScalarValue& value) const {
    if (value.kind == ScalarValue::Kind::count) asset.*field = value.count;
  }
};

struct DigestField {
  void forget(ListedAsset& asset) const { asset.sha256.reset(); }
  void take(ListedAsset& asset, ScalarValue& value) const {
    if (value.kind == ScalarValue::Kind::string) asset.sha256 = sha256_of_digest(*value.text);
  }
};

// Only the one word matters, so the state's text is never kept.
struct StateField {
  void forget(ListedAsset& asset) const { asset.still_uploading = false; }
  void take(ListedAsset& asset, ScalarValue& value) const {
    asset.still_uploading = value.kind == ScalarValue::Kind::string && *value.text != "uploaded";
  }
};

// An array value is read by the list reader; any other value leaves the
// assets absent, as naming the member again already made them.
struct AssetsField {
  void forget(ListedRelease& release) const {
    release.assets.reset();
    release.assets_named = true;
  }
  void take(ListedRelease&, ScalarValue&) const {}
};

using ReleaseField = std::variant<TextField<ListedRelease>, FlagField<ListedRelease>, AssetsField>;
using AssetField = std::variant<TextField<ListedAsset>, CountField, DigestField, StateField>;

// The members read, by name; everything else in a release or asset is
// ignored. Adding one is a field of its record and a line here.
const std::array<std::pair<std::string_view, ReleaseField>, 5> RELEASE_MEMBERS = {{
    {"tag_name", TextField<ListedRelease>{&ListedRelease::tag_name}},
    {"name", TextField<ListedRelease>{&ListedRelease::name}},
    {"draft", FlagField<ListedRelease>{&ListedRelease::draft}},
    {"prerelease", FlagField<ListedRelease>{&ListedRelease::prerelease}},
    {"assets", AssetsField{}},
}};

// A slot is a position in its table, so the order of the lines is free, but a slot must go back to
// the table that issued it.
const std::array<std::pair<std::string_view, AssetField>, 5> ASSET_MEMBERS = {{
    {"name", TextField<ListedAsset>{&ListedAsset::name}},
    {"url", TextField<ListedAsset>{&ListedAsset::url}},
    {"size", CountField{&ListedAsset::size}},
    {"digest", DigestField{}},
    {"state", StateField{}},
}};

// Forgetting happens here, not when the value comes, because a container value never reaches
// take_member. With "name": "a" followed by "name": {}, the field ends up absent instead of
// keeping "a".
template <class Record, class Table>
MemberSlot name_member(const Table& table, Record& record, std::string_view name) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].first != name) continue;
    std::visit([&record](const auto& field) { field.forget(record); }, table[i].second);
    return {i};
  }
  return {};
}

// Both tables have five entries, so at() would not notice a slot from the other one.
template <class Record, class Table>
void take_member(const Table& table, Record& record, MemberSlot member, ScalarValue& value) {
  if (!member.read()) return;
  std::visit([&](const auto& field) { field.take(record, value); }, table.at(member.index).second);
}

}  // namespace

MemberSlot name_release_member(ListedRelease& release, std::string_view name) {
  return name_member(RELEASE_MEMBERS, release, name);
}

void take_release_member(ListedRelease& release, MemberSlot member, ScalarValue& value) {
  take_member(RELEASE_MEMBERS, release, member, value);
}

// Asks for the handler's type, not a fixed index, so the table may be reordered.
bool is_assets_member(MemberSlot member) {
  return member.read() && std::holds_alternative<AssetsField>(RELEASE_MEMBERS.at(member.index).second);
}

MemberSlot name_asset_member(ListedAsset& asset, std::string_view name) {
  return name_member(ASSET_MEMBERS, asset, name);
}

void take_asset_member(ListedAsset& asset, MemberSlot member, ScalarValue& value) {
  take_member(ASSET_MEMBERS, asset, member, value);
}

}  // namespace corvane
