#include "release_list.hpp"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "release_version.hpp"
#include "text.hpp"

namespace corvane {
namespace {

using nlohmann::json;

constexpr std::size_t MAX_NESTING = 127;
constexpr std::string_view READ_FAILURE_PREFIX = "Failed to read JSON: ";
constexpr std::string_view DIGEST_PREFIX = "sha256:";

std::string describe_limit(std::size_t limit) {
  constexpr std::size_t MIB = 1024 * 1024;
  if (limit != 0 && limit % MIB == 0) return std::to_string(limit / MIB) + " MiB";
  return std::to_string(limit) + " bytes";
}

std::string describe(TextPosition position) {
  return " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

std::optional<std::string> sha256_of_digest(std::string_view digest) {
  if (!digest.starts_with(DIGEST_PREFIX) || digest.size() != DIGEST_PREFIX.size() + 64) return std::nullopt;
  std::string hex;
  hex.reserve(64);
  for (char c : digest.substr(DIGEST_PREFIX.size())) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    hex.push_back(c);
  }
  return hex;
}

// A value as the selection sees it: only the types it reads are told apart,
// every other value just makes a member absent.
struct Value {
  enum class Kind { other, boolean, count, string };
  Kind kind = Kind::other;
  bool boolean = false;
  std::uint64_t count = 0;
  std::string* text = nullptr;
};

// The asset search of one `assets` array.
enum class Search { absent, searching, found, failed };

struct PendingAsset {
  std::optional<std::string> name;
  std::optional<std::string> url;
  std::optional<std::uint64_t> size;
  std::optional<std::string> sha256;
};

struct PendingRelease {
  std::optional<std::string> tag_name;
  std::optional<std::string> name;
  bool draft = false;
  bool prerelease = false;
  Search search = Search::absent;
  std::optional<InstallerAsset> installer;
};

enum class ReleaseMember { other, tag_name, name, draft, prerelease, assets };
enum class AssetMember { other, name, url, size, digest };

// Depths of the containers the selection looks into: the list, a release in
// it, the release's assets, an asset.
constexpr std::size_t RELEASE_DEPTH = 2;
constexpr std::size_t ASSETS_DEPTH = 3;
constexpr std::size_t ASSET_DEPTH = 4;

// Selects while the parser streams: members are applied as they arrive (a
// repeated name resets the member first, so the later value counts, and a
// wrong type leaves it absent), and a release is judged when it closes.
// Also refuses what nlohmann accepts but the installer does not (a top level
// that is not an array, deep nesting) and remembers why parsing stopped.
class ReleaseSelector {
 public:
  explicit ReleaseSelector(const JsonBodyStream& stream) : stream_(stream) {}

  bool null() { return at_top() ? refuse_top("null") : take({}); }
  bool boolean(bool value) {
    if (at_top()) return refuse_top(value ? "boolean `true`" : "boolean `false`");
    return take({.kind = Value::Kind::boolean, .boolean = value});
  }
  bool number_integer(json::number_integer_t value) {
    if (at_top()) return refuse_top("integer `" + std::to_string(value) + "`");
    if (value < 0) return take({});
    return take({.kind = Value::Kind::count, .count = static_cast<std::uint64_t>(value)});
  }
  bool number_unsigned(json::number_unsigned_t value) {
    if (at_top()) return refuse_top("integer `" + std::to_string(value) + "`");
    return take({.kind = Value::Kind::count, .count = value});
  }
  bool number_float(json::number_float_t, const json::string_t& text) {
    if (at_top()) return refuse_top("floating point `" + shorten_for_message(text, MAX_QUOTED_CHARACTERS) + "`");
    return take({});
  }
  bool string(json::string_t& value) {
    if (at_top()) return refuse_top("string " + quote(value));
    return take({.kind = Value::Kind::string, .text = &value});
  }
  bool binary(json::binary_t&) { return at_top() ? refuse_top("bytes") : take({}); }

  bool start_object(std::size_t) {
    if (at_top()) return refuse_top("map");
    if (!open(Container::object)) return false;
    const std::size_t depth = containers_.size();
    if (depth == RELEASE_DEPTH && !chosen_) {
      release_open_ = true;
      release_ = {};
    } else if (depth == ASSET_DEPTH && assets_open_ && release_.search == Search::searching) {
      asset_open_ = true;
      asset_ = {};
    } else {
      nested_value(depth - 1);
    }
    return true;
  }
  bool key(json::string_t& name) {
    const std::size_t depth = containers_.size();
    if (depth == RELEASE_DEPTH && release_open_) {
      release_member_ = reset_release_member(name);
    } else if (depth == ASSET_DEPTH && asset_open_) {
      asset_member_ = reset_asset_member(name);
    }
    return true;
  }
  bool end_object() {
    const std::size_t depth = containers_.size();
    containers_.pop_back();
    if (depth == ASSET_DEPTH && asset_open_) {
      asset_open_ = false;
      judge_asset();
    } else if (depth == RELEASE_DEPTH && release_open_) {
      release_open_ = false;
      judge_release();
    }
    return true;
  }
  bool start_array(std::size_t) {
    top_seen_ = true;
    if (!open(Container::array)) return false;
    const std::size_t depth = containers_.size();
    if (depth == ASSETS_DEPTH && release_open_ && release_member_ == ReleaseMember::assets) {
      assets_open_ = true;
      release_.search = Search::searching;
      release_member_ = ReleaseMember::other;
    } else {
      nested_value(depth - 1);
    }
    return true;
  }
  bool end_array() {
    const std::size_t depth = containers_.size();
    containers_.pop_back();
    if (containers_.empty()) top_closed_ = true;
    if (depth == ASSETS_DEPTH && assets_open_) {
      assets_open_ = false;
      // Running out of assets, an empty array included, finds nothing.
      if (release_.search == Search::searching) release_.search = Search::failed;
    }
    return true;
  }
  bool parse_error(std::size_t position, const std::string& last_token, const json::exception& error) {
    failure_position_ = stream_.position_of_parser_offset(position);
    failure_ = classify(error.what(), last_token);
    return false;
  }

  // Empty when parsing has not failed.
  const std::string& failure() const { return failure_; }
  TextPosition failure_position() const { return failure_position_; }
  std::optional<Release>& chosen() { return chosen_; }

 private:
  enum class Container { array, object };

  bool at_top() const { return !top_seen_; }

  bool refuse_top(std::string found) {
    top_seen_ = true;
    failure_ = "invalid type: " + found + ", expected a sequence";
    failure_position_ = stream_.first_value();
    return false;
  }

  static std::string quote(const std::string& text) {
    return json(shorten_for_message(text, MAX_QUOTED_CHARACTERS)).dump(-1, ' ', false, json::error_handler_t::replace);
  }

  bool open(Container kind) {
    if (containers_.size() >= MAX_NESTING) {
      failure_ = "recursion limit exceeded";
      // The bracket that goes one level too deep has just been taken.
      failure_position_ = stream_.position_at(stream_.consumed());
      return false;
    }
    containers_.push_back(kind);
    return true;
  }

  ReleaseMember reset_release_member(const std::string& name) {
    if (name == "tag_name") {
      release_.tag_name.reset();
      return ReleaseMember::tag_name;
    }
    if (name == "name") {
      release_.name.reset();
      return ReleaseMember::name;
    }
    if (name == "draft") {
      release_.draft = false;
      return ReleaseMember::draft;
    }
    if (name == "prerelease") {
      release_.prerelease = false;
      return ReleaseMember::prerelease;
    }
    if (name == "assets") {
      release_.search = Search::absent;
      release_.installer.reset();
      return ReleaseMember::assets;
    }
    return ReleaseMember::other;
  }

  AssetMember reset_asset_member(const std::string& name) {
    if (name == "name") {
      asset_.name.reset();
      return AssetMember::name;
    }
    if (name == "url") {
      asset_.url.reset();
      return AssetMember::url;
    }
    if (name == "size") {
      asset_.size.reset();
      return AssetMember::size;
    }
    if (name == "digest") {
      asset_.sha256.reset();
      return AssetMember::digest;
    }
    return AssetMember::other;
  }

  // A value that is not a container, in the container at the current depth.
  bool take(const Value& value) {
    const std::size_t depth = containers_.size();
    if (depth == RELEASE_DEPTH && release_open_) {
      apply_release_member(value);
    } else if (depth == ASSETS_DEPTH && assets_open_) {
      // An asset that is not an object has no name, which ends the search.
      if (release_.search == Search::searching) release_.search = Search::failed;
    } else if (depth == ASSET_DEPTH && asset_open_) {
      apply_asset_member(value);
    }
    return true;
  }

  // A container opened inside the container at `depth`: as a member it is of
  // the wrong type (already reset), as an asset it is not an object.
  void nested_value(std::size_t depth) {
    if (depth == RELEASE_DEPTH && release_open_) {
      release_member_ = ReleaseMember::other;
    } else if (depth == ASSETS_DEPTH && assets_open_) {
      if (release_.search == Search::searching) release_.search = Search::failed;
    } else if (depth == ASSET_DEPTH && asset_open_) {
      asset_member_ = AssetMember::other;
    }
  }

  void apply_release_member(const Value& value) {
    const ReleaseMember member = std::exchange(release_member_, ReleaseMember::other);
    const bool is_string = value.kind == Value::Kind::string;
    const bool is_true = value.kind == Value::Kind::boolean && value.boolean;
    switch (member) {
      case ReleaseMember::tag_name:
        if (is_string) release_.tag_name = std::move(*value.text);
        break;
      case ReleaseMember::name:
        if (is_string) release_.name = std::move(*value.text);
        break;
      case ReleaseMember::draft:
        release_.draft = is_true;
        break;
      case ReleaseMember::prerelease:
        release_.prerelease = is_true;
        break;
      case ReleaseMember::assets:
      case ReleaseMember::other:
        break;
    }
  }

  void apply_asset_member(const Value& value) {
    const AssetMember member = std::exchange(asset_member_, AssetMember::other);
    const bool is_string = value.kind == Value::Kind::string;
    switch (member) {
      case AssetMember::name:
        if (is_string) asset_.name = std::move(*value.text);
        break;
      case AssetMember::url:
        if (is_string) asset_.url = std::move(*value.text);
        break;
      case AssetMember::size:
        if (value.kind == Value::Kind::count) asset_.size = value.count;
        break;
      case AssetMember::digest:
        if (is_string) asset_.sha256 = sha256_of_digest(*value.text);
        break;
      case AssetMember::other:
        break;
    }
  }

  void judge_asset() {
    if (release_.search != Search::searching) return;
    if (!asset_.name) {
      release_.search = Search::failed;
      return;
    }
    if (!asset_.name->ends_with(".dmg")) return;
    if (!asset_.url) {
      release_.search = Search::failed;
      return;
    }
    release_.search = Search::found;
    release_.installer = InstallerAsset{.name = std::move(*asset_.name),
                                        .url = std::move(*asset_.url),
                                        .listed = {.size = asset_.size, .sha256 = std::move(asset_.sha256)}};
  }

  void judge_release() {
    if (release_.draft || release_.prerelease || !release_.tag_name || release_.tag_name->empty()) return;
    const auto version = parse_release_tag(*release_.tag_name);
    if (!version || compare_release_versions(*version, MINIMUM_RELEASE_VERSION) < 0) return;
    chosen_ = Release{.tag_name = std::move(*release_.tag_name),
                      .version_label = release_.name ? std::move(*release_.name) : std::string("latest"),
                      .installer = release_.search == Search::found ? std::move(release_.installer) : std::nullopt};
    release_ = {};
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

  const JsonBodyStream& stream_;
  std::vector<Container> containers_;
  bool top_seen_ = false;
  bool top_closed_ = false;
  std::string failure_;
  TextPosition failure_position_;

  bool release_open_ = false;
  bool assets_open_ = false;
  bool asset_open_ = false;
  ReleaseMember release_member_ = ReleaseMember::other;
  AssetMember asset_member_ = AssetMember::other;
  PendingRelease release_;
  PendingAsset asset_;
  std::optional<Release> chosen_;
};

}  // namespace

std::expected<std::optional<Release>, std::string> read_release_list(const BodyPull& pull, std::size_t limit,
                                                                     std::size_t token_limit) {
  JsonBodyStream stream(pull, limit, token_limit);
  ReleaseSelector selector(stream);
  bool parsed = false;
  std::string thrown;
  try {
    parsed = json::sax_parse(JsonBodyIterator(stream), JsonBodyIterator(), &selector, json::input_format_t::json, true);
  } catch (const std::exception& error) {
    thrown = error.what();
  }
  // The stream's own end explains whatever the parser made of it.
  if (stream.too_large()) return std::unexpected("the release list is larger than " + describe_limit(limit));
  if (stream.value_too_long()) {
    return std::unexpected("the release list holds a value longer than " + describe_limit(token_limit));
  }
  if (stream.too_long_without_value()) {
    return std::unexpected("the release list holds more than " + describe_limit(token_limit) +
                           " without a string or number");
  }
  if (const auto& failure = stream.read_failure()) {
    // A stalled body is described by the timeout alone; other read faults
    // are reported as the reader's.
    if (failure->kind == HttpFailureKind::timed_out) return std::unexpected(failure->text);
    return std::unexpected(std::string(READ_FAILURE_PREFIX) + failure->text);
  }
  if (!thrown.empty()) return std::unexpected(std::string(READ_FAILURE_PREFIX) + thrown);
  if (parsed) {
    // nlohmann takes a NUL byte for the end of its input, but here it is a
    // byte like any other after the list, so not white space.
    if (stream.consumed() != 0 && stream.last() == '\0') {
      return std::unexpected(std::string(READ_FAILURE_PREFIX) + "trailing characters" +
                             describe(stream.position_at(stream.consumed())));
    }
    return std::move(selector.chosen());
  }
  return std::unexpected(std::string(READ_FAILURE_PREFIX) + selector.failure() + describe(selector.failure_position()));
}

}  // namespace corvane
