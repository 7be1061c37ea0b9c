#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "release/list/json_body_stream.hpp"
#include "release/list/listed_release.hpp"

namespace corvane {

/// Why the list reader refused the document, and where.
struct ListRefusal {
  enum class Reason {
    /// The top-level value is not an array; the detail names what it is, at
    /// the value's first byte.
    not_a_list,
    /// A container opened 128 levels deep, at its bracket.
    too_deep,
    /// The document is not JSON, or something other than white space
    /// follows the list; the detail is the reason, at where it was found.
    malformed,
  };
  Reason reason = Reason::malformed;
  std::string detail;
  TextPosition where;
};

/// What nlohmann's SAX parser calls while it reads the release list (the
/// functions of nlohmann::json_sax, met by name so no call is virtual).
/// Keeps where in the list it is, assembles the release being read into a
/// plain record, judges it as it closes and keeps the first one the
/// installer offers; every other value is skipped. Of a release's assets it
/// keeps only what the search for the installer needs (ListedAssets), and
/// once a release is chosen nothing more is assembled. Refuses what
/// nlohmann would accept but the installer does not: a top level that is
/// not an array, and nesting past 127 levels.
class ReleaseListEvents {
 public:
  using json = nlohmann::json;

  /// `stream`, and `observer` when set, must outlive the reader.
  ReleaseListEvents(const JsonBodyStream& stream, SelectionObserver* observer) : stream_(stream), observer_(observer) {}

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

  /// Why the reader refused the document; nothing when it did not.
  const std::optional<ListRefusal>& refusal() const { return refusal_; }
  /// The release chosen, when one was.
  const std::optional<ListedRelease>& chosen() const { return chosen_; }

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

  // The one place a refusal is set; the parser stops at once.
  bool refuse(ListRefusal::Reason reason, std::string detail, TextPosition where);
  bool refuse_top(std::string found);
  bool open(Container kind);
  Place opened_in(Container kind);
  void close();
  // A value that is not a container, where the reader is.
  bool take(ScalarValue value);
  // An element of the assets array, read or not an object.
  void asset_closed(ListedAsset asset);
  void release_closed();
  bool searching() const { return release_.assets && !release_.assets->settling; }
  // The containers open around the reader, the list included.
  std::size_t depth() const;
  std::string_view eof_reason() const;
  std::string classify(std::string_view what, const std::string& last_token) const;

  const JsonBodyStream& stream_;
  SelectionObserver* const observer_;
  Place place_ = Place::before_list;
  Place skipped_from_ = Place::before_list;
  std::vector<Container> skipped_;
  ListedRelease release_;
  MemberSlot release_member_;
  ListedAsset asset_;
  MemberSlot asset_member_;
  std::optional<ListedRelease> chosen_;
  std::optional<ListRefusal> refusal_;
};

}  // namespace corvane
