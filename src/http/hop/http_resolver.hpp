#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "http/http_types.hpp"

namespace corvane {

/// Why a lookup gave no address.
struct LookupFailure {
  /// No answer came within the wait; the lookup was left to finish alone.
  bool no_answer = false;
  /// The resolver's own words when it did answer ("Name or service not
  /// known", "Temporary failure in name resolution"), which tell a user a
  /// wrong name from a missing network.
  std::string resolver_text;
};

/// The numeric addresses (IPv6 without brackets) that `resolver` (the
/// system's getaddrinfo but in tests) gives for `host` and `port`, in the
/// resolver's order. The lookup runs on a thread of its own, because
/// getaddrinfo can be neither bounded nor cancelled: only our wait is
/// bounded. A lookup still running after `wait` is abandoned; it holds
/// nothing but what it shares with no one else, and ends whenever the
/// resolver gives up.
std::expected<std::vector<std::string>, LookupFailure> look_up_host(const std::string& host, const std::string& port,
                                                                    std::chrono::milliseconds wait,
                                                                    NameLookup resolver);

}  // namespace corvane
