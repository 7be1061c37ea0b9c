#include "release/release_list_events.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

#include "base/text.hpp"

namespace corvane {
namespace {

constexpr std::size_t MAX_NESTING = 127;

std::string quote(const std::string& text) {
  return nlohmann::json(shorten_for_message(text, MAX_QUOTED_CHARACTERS))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

bool ReleaseListEvents::null() { return at_top() ? refuse_top("null") : take({}); }

bool ReleaseListEvents::boolean(bool value) {
  if (at_top()) return refuse_top(value ? "boolean `true`" : "boolean `false`");
  return take({.kind = ScalarValue::Kind::boolean, .boolean = value});
}

bool ReleaseListEvents::number_integer(json::number_integer_t value) {
  if (at_top()) return refuse_top("integer `" + std::to_string(value) + "`");
  if (value < 0) return take({});
  return take({.kind = ScalarValue::Kind::count, .count = static_cast<std::uint64_t>(value)});
}

bool ReleaseListEvents::number_unsigned(json::number_unsigned_t value) {
  if (at_top()) return refuse_top("integer `" + std::to_string(value) + "`");
  return take({.kind = ScalarValue::Kind::count, .count = value});
}

bool ReleaseListEvents::number_float(json::number_float_t, const json::string_t& text) {
  if (at_top()) return refuse_top("floating point `" + shorten_for_message(text, MAX_QUOTED_CHARACTERS) + "`");
  return take({});
}

bool ReleaseListEvents::string(json::string_t& value) {
  if (at_top()) return refuse_top("string " + quote(value));
  return take({.kind = ScalarValue::Kind::string, .text = &value});
}

bool ReleaseListEvents::binary(json::binary_t&) { return at_top() ? refuse_top("bytes") : take({}); }

bool ReleaseListEvents::start_object(std::size_t) {
  if (at_top()) return refuse_top("map");
  if (!open(Container::object)) return false;
  assembly_.open_object(containers_.size());
  return true;
}

bool ReleaseListEvents::key(json::string_t& name) {
  assembly_.key(containers_.size(), name);
  return true;
}

bool ReleaseListEvents::end_object() {
  const std::size_t depth = containers_.size();
  containers_.pop_back();
  assembly_.close_object(depth);
  return true;
}

bool ReleaseListEvents::start_array(std::size_t) {
  top_seen_ = true;
  if (!open(Container::array)) return false;
  assembly_.open_array(containers_.size());
  return true;
}

bool ReleaseListEvents::end_array() {
  const std::size_t depth = containers_.size();
  containers_.pop_back();
  if (containers_.empty()) top_closed_ = true;
  assembly_.close_array(depth);
  return true;
}

bool ReleaseListEvents::parse_error(std::size_t position, const std::string& last_token, const json::exception& error) {
  failure_position_ = stream_.position_of_parser_offset(position);
  failure_ = classify(error.what(), last_token);
  return false;
}

bool ReleaseListEvents::refuse_top(std::string found) {
  top_seen_ = true;
  failure_ = "invalid type: " + found + ", expected a sequence";
  failure_position_ = stream_.first_value();
  return false;
}

bool ReleaseListEvents::open(Container kind) {
  if (containers_.size() >= MAX_NESTING) {
    failure_ = "recursion limit exceeded";
    // The bracket that goes one level too deep has just been taken.
    failure_position_ = stream_.position_at(stream_.consumed());
    return false;
  }
  containers_.push_back(kind);
  return true;
}

bool ReleaseListEvents::take(const ScalarValue& value) {
  assembly_.value(containers_.size(), value);
  return true;
}

std::string ReleaseListEvents::classify(std::string_view what, const std::string& last_token) const {
  if (top_closed_) return "trailing characters";
  if (what.find("unexpected end of input") != std::string_view::npos) {
    if (containers_.empty()) return "EOF while parsing a value";
    return containers_.back() == Container::array ? "EOF while parsing a list" : "EOF while parsing an object";
  }
  if (what.find("missing closing quote") != std::string_view::npos) return "EOF while parsing a string";
  if (what.find("while parsing value") != std::string_view::npos) return "expected value";
  if (what.find("number overflow") != std::string_view::npos) return "number out of range";
  // Keep nlohmann's own explanation, without its exception prefix, but cut
  // the token it quotes: a string token can be megabytes long.
  if (auto dash = what.find(" - "); dash != std::string_view::npos) {
    std::string_view reason = what.substr(dash + 3);
    constexpr std::string_view LAST_READ = "; last read: '";
    const auto quoted = reason.find(LAST_READ);
    if (quoted == std::string_view::npos) return shorten_for_message(reason, MAX_QUOTED_CHARACTERS);
    // The token is followed by "'" and maybe "; expected <what>"; the
    // token itself may hold either, so search from the end, and cut what
    // follows too in case the search landed inside the token.
    std::string_view token = reason.substr(quoted + LAST_READ.size());
    std::string_view after = "'";
    if (auto expected = token.rfind("'; expected "); expected != std::string_view::npos) {
      after = token.substr(expected);
      token = token.substr(0, expected);
    } else if (token.ends_with('\'')) {
      token.remove_suffix(1);
    }
    return std::string(reason.substr(0, quoted + LAST_READ.size())) +
           shorten_for_message(token, MAX_QUOTED_CHARACTERS) + shorten_for_message(after, MAX_QUOTED_CHARACTERS);
  }
  return last_token.empty() ? shorten_for_message(what, MAX_QUOTED_CHARACTERS)
                            : "unexpected " + shorten_for_message(last_token, MAX_QUOTED_CHARACTERS);
}

}  // namespace corvane
