// Dialog text comes partly from the network and the system; once escaped it
// must read back as exactly itself and never end the literal early.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/applescript_text.hpp"

namespace {

void require(bool holds) {
  if (!holds) __builtin_trap();
}

struct Literal {
  std::string value;
  std::size_t end = 0;  // one past the closing quote
};

// Reads a script string literal the way the script runner does. Escapes the
// runner would not accept count as a failure, since the escaper must never
// produce them.
std::optional<Literal> read_literal(std::string_view script) {
  if (!script.starts_with('"')) return std::nullopt;
  Literal literal;
  for (std::size_t i = 1; i < script.size(); ++i) {
    const char c = script[i];
    if (c == '"') {
      literal.end = i + 1;
      return literal;
    }
    if (c != '\\') {
      literal.value += c;
      continue;
    }
    if (++i == script.size()) return std::nullopt;
    switch (script[i]) {
      case 'n':
        literal.value += '\n';
        break;
      case 't':
        literal.value += '\t';
        break;
      case 'r':
        literal.value += '\r';
        break;
      case '\\':
      case '"':
        literal.value += script[i];
        break;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string script = "\"" + corvane::escape_for_script_string(text) + "\"";
  const auto literal = read_literal(script);
  require(literal.has_value());
  require(literal->value == text);
  require(literal->end == script.size());
  return 0;
}
