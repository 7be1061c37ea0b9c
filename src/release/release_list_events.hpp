#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "release/json_body_stream.hpp"
#include "release/release_assembly.hpp"

namespace corvane {

/// What nlohmann's SAX parser calls while it reads the release list (the
/// functions of nlohmann::json_sax, met by name so no call is virtual).
/// Passes the values, keys and containers inside the list on to the
/// assembly, and refuses what nlohmann would accept but the installer does
/// not: a top level that is not an array, and nesting past 127 levels. When
/// parsing stops, it says why and where, in the words of the failure texts.
class ReleaseListEvents {
 public:
  using json = nlohmann::json;

  /// `stream` and `assembly` must outlive the adapter.
  ReleaseListEvents(const JsonBodyStream& stream, ReleaseAssembly& assembly) : stream_(stream), assembly_(assembly) {}

  bool null();
  bool boolean(bool value);
  bool number_integer(json::number_integer_t value);
  bool number_unsigned(json::number_unsigned_t value);
  bool number_float(json::number_float_t value, const json::string_t& text);
  bool string(json::string_t& value);
  bool binary(json::binary_t& value);
  bool start_object(std::size_t elements);
  bool key(json::string_t& name);
  bool end_object();
  bool start_array(std::size_t elements);
  bool end_array();
  bool parse_error(std::size_t position, const std::string& last_token, const json::exception& error);

  /// Why parsing stopped, as the reason in "Failed to read JSON: ..."; empty
  /// while it has not.
  const std::string& failure() const { return failure_; }
  TextPosition failure_position() const { return failure_position_; }

 private:
  enum class Container { array, object };

  bool at_top() const { return !top_seen_; }
  bool refuse_top(std::string found);
  bool open(Container kind);
  // A value that is not a container, in the container open now.
  bool take(const ScalarValue& value);
  std::string classify(std::string_view what, const std::string& last_token) const;

  const JsonBodyStream& stream_;
  ReleaseAssembly& assembly_;
  std::vector<Container> containers_;
  bool top_seen_ = false;
  bool top_closed_ = false;
  std::string failure_;
  TextPosition failure_position_;
};

}  // namespace corvane
