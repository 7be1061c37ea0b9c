#include "check/check_arguments.hpp"

#include "base/text.hpp"

namespace corvane {
namespace {

// An option's own name is ours; a value is the caller's and is quoted safely.
std::string quoted_value(std::string_view text) {
  std::string shown = "\"";
  shown += reveal_invisible_characters(shorten_for_message(text_for_display(text), 100));
  shown += '"';
  return shown;
}

}  // namespace

std::expected<CheckArguments, std::string> parse_check_arguments(std::span<const std::string_view> arguments) {
  CheckArguments parsed;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    if (argument == "--json") {
      parsed.json = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      parsed.help = true;
      continue;
    }
    std::string_view name = argument;
    std::optional<std::string_view> value;
    if (auto equals = argument.find('='); argument.starts_with("--") && equals != std::string_view::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    std::optional<std::string>* slot = nullptr;
    if (name == "--list") slot = &parsed.list;
    if (name == "--expect") slot = &parsed.expect;
    if (name == "--download") slot = &parsed.download;
    if (!slot) return std::unexpected("unknown option " + quoted_value(argument));
    if (!value) {
      if (i + 1 == arguments.size()) return std::unexpected(std::string(name) + " needs a value");
      value = arguments[++i];
      // "--expect --json" is a value left out far more often than a tag
      // meant to begin with "-", which can still be given after "=".
      if (value->starts_with('-')) {
        return std::unexpected(std::string(name) + " needs a value, not the option " + quoted_value(*value) +
                               " (give one that begins with \"-\" as " + std::string(name) + "=VALUE)");
      }
    }
    if (value->empty()) return std::unexpected(std::string(name) + " needs a value");
    // A value becomes a path or a URL, where a NUL byte would silently cut it.
    if (value->find('\0') != std::string_view::npos) {
      return std::unexpected(std::string(name) + " holds a NUL byte");
    }
    if (*slot) return std::unexpected(std::string(name) + " is given twice");
    *slot = std::string(*value);
  }
  return parsed;
}

bool names_url(std::string_view list) { return list.starts_with("https://") || list.starts_with("http://"); }

}  // namespace corvane
