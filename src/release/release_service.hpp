#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "http/http_types.hpp"

namespace corvane {

/// User-Agent of every request to the release service.
inline constexpr std::string_view USER_AGENT = "corvane-installer/1.0";

/// Where the release service lives and how to reach it.
struct ReleaseService {
  std::string base_url;  // an origin, no trailing slash
  HttpSettings http;
  /// The whole release-list request, redirects and body included.
  std::chrono::milliseconds list_deadline{120000};
  /// The slowest average a disk-image download may keep up.
  MinimumSpeed download_minimum_speed{};
};

}  // namespace corvane
