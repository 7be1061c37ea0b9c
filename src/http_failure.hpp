#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// A transport failure as the request conventions describe it: the URL first
/// requested and ": " (left out when it is not a URL), the kind, then
/// ": " + message and ": " + cause where present.
std::string transport_failure(const std::optional<std::string>& url, std::string_view kind,
                              std::string_view message = {}, std::string_view cause = {});

/// Describes a transfer that ended before its response head, from curl's
/// result and error text.
std::string describe_transfer_failure(CURL* easy, CURLcode result, const char* error_buffer,
                                      const std::optional<std::string>& shown, const std::string& host_and_port);

}  // namespace corvane
