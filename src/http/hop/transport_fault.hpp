#pragma once

#include <string>
#include <string_view>

namespace corvane {

/// A transport failure before the URL is known to the reader: the kind
/// ("Bad Header", "Network Error", ...), a message and an optional cause.
struct TransportFault {
  std::string_view kind;
  std::string message;
  std::string cause;
};

}  // namespace corvane
