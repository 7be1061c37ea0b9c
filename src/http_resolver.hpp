#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace corvane {

/// The system resolver's own words for why "host:port" does not resolve
/// ("Name or service not known", "Temporary failure in name resolution"),
/// which tell a user apart a wrong name from a missing network. curl keeps
/// the resolver's code to itself, so this asks the resolver once more.
/// Nothing when the name resolves now, or when no answer comes within
/// `wait`: the lookup is then left to finish on its own.
std::optional<std::string> resolver_failure_text(const std::string& host_and_port, std::chrono::milliseconds wait);

}  // namespace corvane
