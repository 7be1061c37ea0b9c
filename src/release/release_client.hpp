#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "http/obstacle.hpp"
#include "release/json_body_stream.hpp"
#include "release/release_selection.hpp"
#include "release/release_service.hpp"
#include "release/release_types.hpp"

namespace corvane {

inline constexpr std::string_view NO_INSTALLER_MESSAGE = "No macOS installer (.dmg) found in the latest release.";

/// The first production release at or above the minimum version, read from
/// the service within RELEASE_LIST_SIZE_LIMIT bytes and RELEASE_LIST_TOKEN_LIMIT
/// for any one value. Fails with "API error: ...", "Parse error: ..." (among
/// them the texts for a list past either bound) or "No production release
/// found", and with what stood in the way when it is known: a refusal's
/// spent request allowance, a certificate refused, or, for a list that does
/// not parse, a web page (Content-Type text/html, or a body that opens with
/// "<") and its title.
std::expected<Release, ClientFailure> fetch_latest_release(const ReleaseService& service);

/// Where the service lists its releases.
std::string release_list_url(const ReleaseService& service);

/// fetch_latest_release for the list at `list_url`, asked for with the
/// service's client settings, telling `observer` (when set) each decision.
std::expected<Release, ClientFailure> fetch_latest_release(const ReleaseService& service, std::string_view list_url,
                                                           SelectionObserver* observer);

/// The same choice from a list read by `pull` within the same bounds; fails
/// with "Parse error: ..." or "No production release found".
std::expected<Release, std::string> latest_release_in(const BodyPull& pull, SelectionObserver* observer);

/// The disk image the release offers, under the release's label; fails with
/// NO_INSTALLER_MESSAGE when it offers none.
std::expected<InstallerChoice, std::string> choose_installer_asset(const Release& release);

}  // namespace corvane
