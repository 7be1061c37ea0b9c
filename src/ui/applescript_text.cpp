#include "ui/applescript_text.hpp"

namespace corvane {

std::string escape_for_script_string(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '"':
        escaped += "\\\"";
        break;
      case '\n':
        escaped += "\\n";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// Built by appending: an optimised g++ 12 build reports a false -Wrestrict
// overlap for a quote concatenated onto a temporary string with operator+.
std::string script_string_literal(std::string_view text) {
  std::string literal;
  literal.reserve(text.size() + 2);
  literal.append(1, '"').append(escape_for_script_string(text)).append(1, '"');
  return literal;
}

}  // namespace corvane
