// The release list arrives from the network, so any bytes at all must end in
// either a chosen installer or one of the documented failure texts.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "release_client.hpp"
#include "release_list.hpp"
#include "release_version.hpp"

namespace {

constexpr std::string_view READ_FAILURE_PREFIX = "Failed to read JSON: ";

// A plain trap rather than assert(): it fires in every build type and
// libFuzzer keeps the input that tripped it.
void require(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  const auto releases = corvane::read_release_list(body);
  if (!releases) {
    require(releases.error().starts_with(READ_FAILURE_PREFIX));
    return 0;
  }
  require(releases->is_array());

  const auto chosen = corvane::select_production_release(*releases);
  if (!chosen) return 0;
  // What the selection promises, checked against the release it picked.
  require(chosen->is_object());
  const auto tag = chosen->find("tag_name");
  require(tag != chosen->end() && tag->is_string());
  const auto version = corvane::parse_release_tag(tag->get_ref<const std::string&>());
  require(version.has_value());
  require(corvane::compare_release_versions(*version, corvane::MINIMUM_RELEASE_VERSION) >= 0);

  const auto choice = corvane::choose_installer_asset(*chosen);
  if (!choice) {
    require(choice.error() == corvane::NO_INSTALLER_MESSAGE);
    return 0;
  }
  require(choice->asset_name.ends_with(".dmg"));
  return 0;
}
