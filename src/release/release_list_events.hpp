#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "release/json_body_stream.hpp"
#include "release/release_assembly.hpp"
#include "release/release_list_stop.hpp"

namespace corvane {

/// What nlohmann's SAX parser calls while it reads the release list (the
/// functions of nlohmann::json_sax, met by name so no call is virtual).
/// Keeps where in the list it is, hands the members of the release being
/// read and of its assets to the assembly, and skips every other value.
/// Refuses what nlohmann would accept but the installer does not: a top
/// level that is not an array, and nesting past 127 levels. A refusal or a
/// parse error stops reading in the stop, in the words of the failure texts.
class ReleaseListEvents {
 public:
  using json = nlohmann::json;

  /// `stream`, `assembly` and `stop` must outlive the adapter.
  ReleaseListEvents(const JsonBodyStream& stream, ReleaseAssembly& assembly, ListStop& stop)
      : stream_(stream), assembly_(assembly), stop_(stop) {}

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

 private:
  enum class Container { array, object };

  /// Where the reader is. Only `open` and `close` move it.
  enum class Place {
    /// Nothing but white space read yet.
    before_list,
    /// In the list, between releases.
    between_releases,
    /// Among the members of the release being assembled.
    in_release,
    /// In that release's `assets` array.
    in_assets,
    /// Among the members of the asset being assembled.
    in_asset,
    /// Inside a value nothing is read from: `skipped_` holds the containers
    /// open in it, and `skipped_from_` where it stands.
    skipping,
    /// The list has closed.
    after_list,
  };

  bool refuse_top(std::string found);
  bool open(Container kind);
  void close();
  // A value that is not a container, where the reader is.
  bool take(const ScalarValue& value);
  // The containers open around the reader, the list included.
  std::size_t depth() const;
  std::string_view eof_reason() const;
  std::string classify(std::string_view what, const std::string& last_token) const;

  const JsonBodyStream& stream_;
  ReleaseAssembly& assembly_;
  ListStop& stop_;
  Place place_ = Place::before_list;
  Place skipped_from_ = Place::before_list;
  std::vector<Container> skipped_;
};

}  // namespace corvane
