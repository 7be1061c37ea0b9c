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
  /// http(s)://host[:port] and an optional path, no trailing slash: the
  /// list is at this address followed by "/releases".
  std::string base_url;
  HttpSettings http;
  /// The whole release list, every page of it, redirects and bodies included.
  std::chrono::milliseconds list_deadline{120000};
  /// The slowest average a disk-image download may keep up.
  MinimumSpeed download_minimum_speed{};
};

}  // namespace corvane
