#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

/// The one-line usage shown with a usage failure and at the head of --help.
inline constexpr std::string_view CHECK_USAGE =
    "usage: corvane-release-check [--list URL-or-FILE] [--expect TAG] [--json] [--download DIR] [--help]";

/// What the release check was asked to do.
struct CheckArguments {
  /// A list URL (http:// or https://) or a file holding a saved list;
  /// nothing for the built-in service.
  std::optional<std::string> list;
  /// The tag the installer must choose for the check to pass.
  std::optional<std::string> expect;
  bool json = false;
  /// The folder to fetch the chosen image into.
  std::optional<std::string> download;
  bool help = false;
};

/// The arguments after the program's name. Each option takes its value as
/// the next argument or after "="; a value that begins with "-" only after
/// "=", since as the next argument it is an option where the value belongs.
/// An option given twice, an unknown one, a missing or empty value, or a
/// value holding a NUL byte fails with a one-line reason (without the
/// usage).
std::expected<CheckArguments, std::string> parse_check_arguments(std::span<const std::string_view> arguments);

/// Whether a --list value names a URL rather than a file.
bool names_url(std::string_view list);

}  // namespace corvane
