// The release list arrives from the network, so any bytes at all, in any
// chunking and under any size limit, must end in either a chosen release that
// nlohmann's own reading of the whole document agrees with, or one of the
// documented failure texts.
//
// Input: a parameter byte (low nibble: read size 1..16; high nibble: the
// limit, 32 bytes per step, 15 for the shipped limit), an ending byte (low
// nibble 0: the body ends; 1: the read times out; 2: the body breaks off;
// high nibble: the token limit, 8 bytes per step, 0 for the shipped limit),
// then the body.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "release/release_client.hpp"
#include "release/release_list.hpp"
#include "release/release_version.hpp"

namespace {

using nlohmann::json;

constexpr std::string_view READ_FAILURE_PREFIX = "Failed to read JSON: ";
constexpr std::string_view TOO_LARGE_PREFIX = "the release list is larger than ";
constexpr std::string_view VALUE_TOO_LONG_PREFIX = "the release list holds a value longer than ";
constexpr std::string_view TOO_LONG_WITHOUT_VALUE_PREFIX = "the release list holds more than ";
constexpr std::string_view TIMED_OUT_TEXT = "Operation timed out";
constexpr std::string_view BROKEN_TEXT = "connection reset";
// Fixed wording plus at most 100 quoted characters (4 bytes each at most)
// and nlohmann's short token description.
constexpr std::size_t LONGEST_MESSAGE = 700;

// A plain trap rather than assert(): it fires in every build type and
// libFuzzer keeps the input that tripped it.
void require(bool holds) {
  if (!holds) __builtin_trap();
}

const json* member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

bool is_string(const json* value) { return value && value->is_string(); }
bool is_true(const json* value) { return value && value->is_boolean() && value->get<bool>(); }

// The selection rules applied to the whole document, independently of the
// streaming reader.
std::optional<json> reference_release(const json& list) {
  for (const auto& release : list) {
    const json* tag = member(release, "tag_name");
    if (!is_string(tag) || tag->get_ref<const std::string&>().empty()) continue;
    if (is_true(member(release, "draft")) || is_true(member(release, "prerelease"))) continue;
    const auto version = corvane::parse_release_tag(tag->get_ref<const std::string&>());
    if (version && corvane::compare_release_versions(*version, corvane::MINIMUM_RELEASE_VERSION) >= 0) return release;
  }
  return std::nullopt;
}

std::optional<corvane::InstallerChoice> reference_installer(const json& release) {
  const json* assets = member(release, "assets");
  if (!assets || !assets->is_array()) return std::nullopt;
  for (const auto& asset : *assets) {
    const json* name = member(asset, "name");
    if (!is_string(name)) return std::nullopt;
    if (!name->get_ref<const std::string&>().ends_with(".dmg")) continue;
    const json* url = member(asset, "url");
    if (!is_string(url)) return std::nullopt;
    corvane::InstallerChoice chosen{.version_label = {},
                                    .asset_name = name->get<std::string>(),
                                    .asset_url = url->get<std::string>(),
                                    .listed = {}};
    // An upload not yet finished lists nothing the image can be checked by.
    if (const json* state = member(asset, "state"); is_string(state) && state->get<std::string>() != "uploaded") {
      chosen.listed.still_uploading = true;
      return chosen;
    }
    if (const json* size = member(asset, "size"); size && size->is_number_unsigned()) {
      chosen.listed.size = size->get<std::uint64_t>();
    } else if (size && size->is_number_integer() && size->get<std::int64_t>() == 0) {
      chosen.listed.size = 0;  // "-0"
    }
    if (const json* digest = member(asset, "digest"); is_string(digest)) {
      std::string text = digest->get<std::string>();
      if (text.size() == 71 && text.starts_with("sha256:") &&
          text.find_first_not_of("0123456789abcdefABCDEF", 7) == std::string::npos) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
        chosen.listed.sha256 = text.substr(7);
      }
    }
    return chosen;
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t chunk = 1 + (data[0] & 0x0F);
  const std::size_t limit_step = data[0] >> 4;
  const std::size_t limit = limit_step == 15 ? corvane::RELEASE_LIST_SIZE_LIMIT : limit_step * 32;
  const std::size_t token_step = data[1] >> 4;
  const std::size_t token_limit = token_step == 0 ? corvane::RELEASE_LIST_TOKEN_LIMIT : token_step * 8;
  std::optional<corvane::HttpFailure> ending;
  const int ending_kind = data[1] & 0x0F;
  if (ending_kind == 1) ending = corvane::HttpFailure{corvane::HttpFailureKind::timed_out, std::string(TIMED_OUT_TEXT)};
  if (ending_kind == 2) ending = corvane::HttpFailure{corvane::HttpFailureKind::body, std::string(BROKEN_TEXT)};
  const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);

  std::size_t at = 0;
  const auto result = corvane::read_release_list(
      [&](std::span<char> buffer) -> std::expected<std::size_t, corvane::HttpFailure> {
        if (at == body.size() && ending) return std::unexpected(*ending);
        const std::size_t n = std::min({chunk, buffer.size(), body.size() - at});
        std::memcpy(buffer.data(), body.data() + at, n);
        at += n;
        return n;
      },
      limit, token_limit);
  const bool has_nul = body.find('\0') != std::string_view::npos;
  // Never more than one byte past the limit is pulled.
  require(at <= limit + 1);

  if (!result) {
    const std::string& text = result.error();
    require(text.size() <= LONGEST_MESSAGE);
    if (text.starts_with(TOO_LARGE_PREFIX)) {
      require(body.size() > limit);
      return 0;
    }
    // Passing the token limit takes more bytes than the limit, all within
    // the size limit.
    if (text.starts_with(VALUE_TOO_LONG_PREFIX) || text.starts_with(TOO_LONG_WITHOUT_VALUE_PREFIX)) {
      require(at > token_limit);
      require(token_step == 0 || text.find(std::to_string(token_limit) + " bytes") != std::string::npos);
      return 0;
    }
    if (ending && (text == TIMED_OUT_TEXT || text == std::string(READ_FAILURE_PREFIX) + std::string(BROKEN_TEXT))) {
      require(body.size() <= limit);
      return 0;
    }
    require(text.starts_with(READ_FAILURE_PREFIX));
    // A document nlohmann accepts is refused only for what the installer
    // adds: an array at the top, at most 127 levels. (nlohmann stops at a
    // NUL byte as if the input ended there, so it is no judge of those.)
    if (body.size() <= limit && !has_nul && json::accept(body)) {
      require(text.find("expected a sequence") != std::string::npos ||
              text.find("recursion limit exceeded") != std::string::npos);
    }
    return 0;
  }

  // Success means the whole body fit and nlohmann reads it the same way.
  require(body.size() <= limit && !ending && !has_nul);
  const json list = json::parse(body);
  require(list.is_array());
  const auto expected = reference_release(list);
  require(result->has_value() == expected.has_value());
  if (!expected) return 0;
  const corvane::Release& release = **result;
  require(release.tag_name == expected->at("tag_name").get<std::string>());
  const json* name = member(*expected, "name");
  require(release.version_label == (is_string(name) ? name->get<std::string>() : "latest"));

  const auto installer = reference_installer(*expected);
  const auto choice = corvane::choose_installer_asset(release);
  require(choice.has_value() == installer.has_value());
  if (!choice) {
    require(choice.error() == corvane::NO_INSTALLER_MESSAGE);
    return 0;
  }
  require(choice->version_label == release.version_label);
  require(choice->asset_name == installer->asset_name && choice->asset_url == installer->asset_url);
  require(choice->listed.size == installer->listed.size && choice->listed.sha256 == installer->listed.sha256);
  require(choice->listed.still_uploading == installer->listed.still_uploading);
  return 0;
}
