#include "release_list.hpp"

#include <cstdint>
#include <vector>

#include "release_version.hpp"

namespace corvane {
namespace {

using nlohmann::json;

constexpr std::size_t MAX_NESTING = 127;

std::string describe_position(std::string_view body, std::size_t consumed) {
  consumed = std::min(consumed, body.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (body[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(consumed - line_start);
}

// Bytes consumed up to and including the bracket that first opens level
// `level`; the parser has accepted everything before it, so counting
// brackets outside strings is exact.
std::size_t offset_of_nesting_level(std::string_view body, std::size_t level) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth == level) return i + 1;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return body.size();
}

// Builds the document like nlohmann's own DOM builder, but refuses deep
// nesting and anything but an array at the top, and remembers why it stopped.
class ReleaseListBuilder {
 public:
  explicit ReleaseListBuilder(json& root) : dom_(root, false) {}

  bool null() { return top_is_array("null") && dom_.null(); }
  bool boolean(bool value) { return top_is_array(value ? "boolean `true`" : "boolean `false`") && dom_.boolean(value); }
  bool number_integer(json::number_integer_t value) {
    return top_is_array("integer `" + std::to_string(value) + "`") && dom_.number_integer(value);
  }
  bool number_unsigned(json::number_unsigned_t value) {
    return top_is_array("integer `" + std::to_string(value) + "`") && dom_.number_unsigned(value);
  }
  bool number_float(json::number_float_t value, const json::string_t& text) {
    return top_is_array("floating point `" + text + "`") && dom_.number_float(value, text);
  }
  bool string(json::string_t& value) { return top_is_array("string " + json(value).dump(-1, ' ', false, json::error_handler_t::replace)) &&
           dom_.string(value); }
  bool binary(json::binary_t& value) { return top_is_array("bytes") && dom_.binary(value); }
  bool start_object(std::size_t elements) {
    return top_is_array("map") && open(Container::object) && dom_.start_object(elements);
  }
  bool key(json::string_t& value) { return dom_.key(value); }
  bool end_object() {
    containers_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t elements) {
    top_seen_ = true;
    return open(Container::array) && dom_.start_array(elements);
  }
  bool end_array() {
    containers_.pop_back();
    if (containers_.empty()) top_closed_ = true;
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& error) {
    failure_offset_ = position;
    failure_ = classify(error.what(), last_token);
    return false;
  }

  // Empty when parsing succeeded.
  const std::string& failure() const { return failure_; }
  std::size_t failure_offset() const { return failure_offset_; }
  bool stopped_for_nesting() const { return stopped_for_nesting_; }

 private:
  enum class Container { array, object };

  bool top_is_array(std::string found) {
    if (top_seen_) return true;
    top_seen_ = true;
    failure_ = "invalid type: " + found + ", expected a sequence";
    return false;
  }

  bool open(Container kind) {
    if (containers_.size() >= MAX_NESTING) {
      failure_ = "recursion limit exceeded";
      stopped_for_nesting_ = true;
      return false;
    }
    containers_.push_back(kind);
    return true;
  }

  std::string classify(std::string_view what, const std::string& last_token) const {
    if (top_closed_) return "trailing characters";
    if (what.find("unexpected end of input") != std::string_view::npos) {
      if (containers_.empty()) return "EOF while parsing a value";
      return containers_.back() == Container::array ? "EOF while parsing a list" : "EOF while parsing an object";
    }
    if (what.find("missing closing quote") != std::string_view::npos) return "EOF while parsing a string";
    if (what.find("while parsing value") != std::string_view::npos) return "expected value";
    if (what.find("number overflow") != std::string_view::npos) return "number out of range";
    // Keep nlohmann's own explanation, without its exception prefix.
    if (auto dash = what.find(" - "); dash != std::string_view::npos) return std::string(what.substr(dash + 3));
    return last_token.empty() ? std::string(what) : "unexpected " + last_token;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::vector<Container> containers_;
  bool top_seen_ = false;
  bool top_closed_ = false;
  bool stopped_for_nesting_ = false;
  std::string failure_;
  std::size_t failure_offset_ = 0;
};

std::size_t first_value_offset(std::string_view body) {
  std::size_t i = 0;
  while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r')) ++i;
  return i + 1;
}

bool true_member(const json& object, const char* name) {
  auto found = object.find(name);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

std::expected<json, std::string> read_release_list(std::string_view body) {
  json root;
  ReleaseListBuilder builder(root);
  bool parsed = false;
  try {
    parsed = json::sax_parse(body.begin(), body.end(), &builder, json::input_format_t::json, true);
  } catch (const std::exception& error) {
    return std::unexpected(std::string("Failed to read JSON: ") + error.what());
  }
  if (parsed) return root;
  std::size_t offset = builder.failure_offset();
  if (builder.stopped_for_nesting()) {
    offset = offset_of_nesting_level(body, MAX_NESTING + 1);
  } else if (builder.failure().starts_with("invalid type")) {
    offset = first_value_offset(body);
  }
  return std::unexpected("Failed to read JSON: " + builder.failure() + describe_position(body, offset));
}

const json* string_member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(name);
  return (found != object.end() && found->is_string()) ? &*found : nullptr;
}

std::optional<json> select_production_release(const json& releases) {
  for (const auto& release : releases) {
    if (!release.is_object()) continue;
    const json* tag_member = string_member(release, "tag_name");
    const std::string_view tag = tag_member ? tag_member->get_ref<const std::string&>() : std::string_view();
    if (true_member(release, "draft") || true_member(release, "prerelease") || tag.empty()) continue;
    auto version = parse_release_tag(tag);
    if (!version) continue;
    if (compare_release_versions(*version, MINIMUM_RELEASE_VERSION) >= 0) return release;
  }
  return std::nullopt;
}

}  // namespace corvane
