#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::testing {

/// An AppleScript string literal as the script compiler reads it.
struct ScriptLiteral {
  std::string value;
  std::size_t end;  // one past the closing quote
};

// Reads the AppleScript string literal whose opening quote is at `open`, as
// the script compiler would; nothing when it never closes or holds an escape
// the compiler would reject.
inline std::optional<ScriptLiteral> read_script_literal(std::string_view script, std::size_t open) {
  if (open >= script.size() || script[open] != '"') return std::nullopt;
  std::string value;
  for (std::size_t i = open + 1; i < script.size(); ++i) {
    if (script[i] == '"') return ScriptLiteral{value, i + 1};
    if (script[i] != '\\') {
      value += script[i];
      continue;
    }
    if (++i == script.size()) return std::nullopt;
    switch (script[i]) {
      case 'n':
        value += '\n';
        break;
      case 't':
        value += '\t';
        break;
      case 'r':
        value += '\r';
        break;
      case '"':
      case '\\':
        value += script[i];
        break;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace corvane::testing
