/*
 * Follows nlohmann's parse events through a list of releases and keeps the first one that the
 * selection rules do not pass over, without building a document tree. The state is place_: opening
 * and closing containers move it, and it decides what a key or scalar means. A key sets a member
 * slot that the next value uses up, while containers of no interest are tracked on a stack until
 * they close. Records are judged as they close, assets before their release. A handler that
 * returns false stops the parse, and the refusal it stored says why.
 */
#include "release/list/release_list_events.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

#include "base/text.hpp"
#include "release/release_selection.hpp"

namespace corvane {
namespace {

// The most containers that may be open at once: the 127th opens, the 128th is refused.
constexpr std::size_t MAX_NESTING = 127;

// Serialising through nlohmann adds the quotes and escapes control characters. With the replace
// handler, invalid UTF-8 becomes a replacement character, where the default handler would throw.
std::string quote(const std::string& text) {
  return nlohmann::json(shorten_for_message(text, MAX_QUOTED_CHARACTERS))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Like the other scalar handlers, refuses a value that stands where the list should begin.
// Elsewhere null is an untyped scalar, which leaves its member absent.
bool ReleaseListEvents::null() { return place_ == Place::before_list ? refuse_top("null") : take({}); }

bool ReleaseListEvents::boolean(bool value) {
  if (place_ == Place::before_list) return refuse_top(value ? "boolean `true`" : "boolean `false`");
  return take({.kind = ScalarValue::Kind::boolean, .boolean = value});
}

bool ReleaseListEvents::number_integer(json::number_integer_t value) {
  if (place_ == Place::before_list) return refuse_top("integer `" + std::to_string(value) + "`");
  // The cast below would turn -1 into a huge count, so negative values leave here as untyped.
  if (value < 0) return take({});
  return take({.kind = ScalarValue::Kind::count, .count = static_cast<std::uint64_t>(value)});
}

bool ReleaseListEvents::number_unsigned(json::number_unsigned_t value) {
  if (place_ == Place::before_list) return refuse_top("integer `" + std::to_string(value) + "`");
  return take({.kind = ScalarValue::Kind::count, .count = value});
}

// The message quotes the number as the body spelled it, not the converted double.
bool ReleaseListEvents::number_float(json::number_float_t, const json::string_t& text) {
  if (place_ == Place::before_list) {
    return refuse_top("floating point `" + shorten_for_message(text, MAX_QUOTED_CHARACTERS) + "`");
  }
  return take({});
}

// The pointer is good only during this call, and a record may move the text out of `value`.
bool ReleaseListEvents::string(json::string_t& value) {
  if (place_ == Place::before_list) return refuse_top("string " + quote(value));
  return take({.kind = ScalarValue::Kind::string, .text = &value});
}

bool ReleaseListEvents::binary(json::binary_t&) {
  return place_ == Place::before_list ? refuse_top("bytes") : take({});
}

bool ReleaseListEvents::start_object(std::size_t) {
  if (place_ == Place::before_list) return refuse_top("map");
  return open(Container::object);
}

// The slot lasts until the member's value arrives as a scalar in take() or a container in
// opened_in(). Keys inside skipped containers touch no record.
bool ReleaseListEvents::key(json::string_t& name) {
  if (place_ == Place::in_release) release_member_ = name_release_member(release_, name);
  if (place_ == Place::in_asset) asset_member_ = name_asset_member(asset_, name);
  return true;
}

bool ReleaseListEvents::end_object() {
  close();
  return true;
}

// Needs no check for before_list: an array is the one value accepted there, and opening it begins
// the list.
bool ReleaseListEvents::start_array(std::size_t) { return open(Container::array); }

bool ReleaseListEvents::end_array() {
  close();
  return true;
}

// `position` counts the bytes the parser was given, which may be fewer than the body holds, so the
// stream converts it.
bool ReleaseListEvents::parse_error(std::size_t position, const std::string& last_token, const json::exception& error) {
  return refuse(ListRefusal::Reason::malformed, classify(error.what(), last_token),
                stream_.position_of_parser_offset(position));
}

bool ReleaseListEvents::refuse(ListRefusal::Reason reason, std::string detail, TextPosition where) {
  refusal_ = ListRefusal{.reason = reason, .detail = std::move(detail), .where = where};
  return false;
}

bool ReleaseListEvents::refuse_top(std::string found) {
  return refuse(ListRefusal::Reason::not_a_list, std::move(found), stream_.first_value());
}

// The depth check comes first and covers skipped containers too, which bounds the skipped_ stack.
bool ReleaseListEvents::open(Container kind) {
  if (depth() >= MAX_NESTING) {
    // The bracket that goes one level too deep has just been taken.
    return refuse(ListRefusal::Reason::too_deep, {}, stream_.position_at(stream_.consumed()));
  }
  const Place next = opened_in(kind);
  // Any other container is passed over whole, and the reader comes back to
  // where it stood when the container closes.
  if (next == Place::skipping) {
    // Only the outermost skipped container records the place to return to. A nested one would
    // overwrite it with `skipping`, and close() could never leave that state.
    if (place_ != Place::skipping) skipped_from_ = place_;
    skipped_.push_back(kind);
  }
  place_ = next;
  return true;
}

// Chooses the next place and also prepares the record for it, so it must run exactly once per
// opened container, while place_ still names the parent.
ReleaseListEvents::Place ReleaseListEvents::opened_in(Container kind) {
  const bool object = kind == Container::object;
  switch (place_) {
    case Place::before_list:
      return Place::between_releases;
    case Place::between_releases:
      // Once a release is chosen, the rest of the list is only checked.
      if (!object || chosen_) return Place::skipping;
      release_ = {};
      return Place::in_release;
    // The exchange runs before `object` is tested, so the slot is used up whichever container
    // came. An object as `assets` is skipped and the member stays absent.
    case Place::in_release:
      // A container as a member's value: only the `assets` array is read.
      if (!is_assets_member(std::exchange(release_member_, {})) || object) return Place::skipping;
      release_.assets.emplace();
      if (observer_) observer_->assets_begun();
      return Place::in_assets;
    case Place::in_assets:
      // An asset is read only while the search needs it.
      if (object && searching()) {
        asset_ = {};
        return Place::in_asset;
      }
      // Reached by an array among the assets, which counts as a nameless asset, and by any
      // container after the search has settled, for which asset_closed() does nothing.
      asset_closed({});
      return Place::skipping;
    case Place::in_asset:
      asset_member_ = {};
      return Place::skipping;
    case Place::skipping:
    case Place::after_list:
      break;
  }
  return Place::skipping;
}

// Undoes one open(). For a member such as {"x": [1]} skipped inside a release, the stack holds
// object and array; the first close pops the array, the second empties the stack and returns to
// in_release.
void ReleaseListEvents::close() {
  switch (place_) {
    case Place::skipping:
      skipped_.pop_back();
      if (skipped_.empty()) place_ = skipped_from_;
      break;
    case Place::in_asset:
      asset_closed(std::exchange(asset_, {}));
      place_ = Place::in_assets;
      break;
    case Place::in_assets:
      // Running out of assets, an empty array included, leaves the search
      // without an installer.
      place_ = Place::in_release;
      break;
    case Place::in_release:
      release_closed();
      place_ = Place::between_releases;
      break;
    case Place::between_releases:
      place_ = Place::after_list;
      break;
    case Place::before_list:
    case Place::after_list:
      // nlohmann closes only what it opened.
      break;
  }
}

// The exchange clears the slot, so one key takes one value. Scalars directly in the list, such as
// the 1 in [1, {...}], are ignored.
bool ReleaseListEvents::take(ScalarValue value) {
  switch (place_) {
    case Place::in_release:
      take_release_member(release_, std::exchange(release_member_, {}), value);
      break;
    case Place::in_assets:
      // An asset that is not an object has no name, which ends the search.
      asset_closed({});
      break;
    case Place::in_asset:
      take_asset_member(asset_, std::exchange(asset_member_, {}), value);
      break;
    case Place::before_list:
    case Place::between_releases:
    case Place::skipping:
    case Place::after_list:
      break;
  }
  return true;
}

// The observer and the verdict both read the asset before it is moved into `settling`. For names
// a.txt, b.zip, c.dmg, d.dmg, passed_over ends at 2, c.dmg settles the search and d.dmg is not
// looked at.
void ReleaseListEvents::asset_closed(ListedAsset asset) {
  // A settled search reads no more assets.
  if (!searching()) return;
  if (observer_) observer_->asset_read(asset);
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): searching() says the assets are there.
  ListedAssets& assets = *release_.assets;
  if (asset_verdict(asset) == AssetVerdict::not_disk_image) {
    ++assets.passed_over;
  } else {
    assets.settling = std::move(asset);
  }
}

// The observer must see the release before it is moved from. Once chosen_ is set, opened_in()
// skips later releases, so the choice is not replaced.
void ReleaseListEvents::release_closed() {
  if (observer_) observer_->release_read(release_);
  if (!release_pass_over(release_)) chosen_ = std::move(release_);
}

// Counts the open containers. Three skipped levels inside an asset give 4 + 3 = 7. The 0 for
// `skipping` is not used, since skipped_from_ is never `skipping` itself.
std::size_t ReleaseListEvents::depth() const {
  const auto depth_of = [](Place place) -> std::size_t {
    switch (place) {
      case Place::before_list:
      case Place::after_list:
      case Place::skipping:
        return 0;
      case Place::between_releases:
        return 1;
      case Place::in_release:
        return 2;
      case Place::in_assets:
        return 3;
      case Place::in_asset:
        return 4;
    }
    return 0;
  };
  return place_ == Place::skipping ? depth_of(skipped_from_) + skipped_.size() : depth_of(place_);
}

std::string_view ReleaseListEvents::eof_reason() const {
  constexpr std::string_view IN_LIST = "EOF while parsing a list";
  constexpr std::string_view IN_OBJECT = "EOF while parsing an object";
  switch (place_) {
    case Place::between_releases:
    case Place::in_assets:
      return IN_LIST;
    case Place::in_release:
    case Place::in_asset:
      return IN_OBJECT;
    case Place::skipping:
      // back() is valid because open() pushes before entering `skipping` and close() leaves it as
      // soon as the stack is empty.
      return skipped_.back() == Container::array ? IN_LIST : IN_OBJECT;
    case Place::before_list:
    case Place::after_list:
      break;
  }
  return "EOF while parsing a value";
}

// The order of the tests matters: nlohmann's text for a body that ends early can also contain
// "while parsing value", so the end-of-input and closing-quote tests come first. A fault after the
// list has closed is trailing text, whatever the parser says.
std::string ReleaseListEvents::classify(std::string_view what, const std::string& last_token) const {
  if (place_ == Place::after_list) return "trailing characters";
  if (what.find("unexpected end of input") != std::string_view::npos) return std::string(eof_reason());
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
    // For `"a" x'; expected ':'` the token becomes `"a" x` and `after` becomes `'; expected ':'`.
    // Without that ending, the final quote is removed here because `after` already supplies it.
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
