#include "http/link_header.hpp"

#include "base/text.hpp"

namespace corvane {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }

// RFC 9110's tchar.
bool is_token_char(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A relation-type list: types separated by white space.
bool names_relation(std::string_view types, std::string_view relation) {
  std::size_t at = 0;
  while (at < types.size()) {
    while (at < types.size() && is_space(types[at])) ++at;
    std::size_t end = at;
    while (end < types.size() && !is_space(types[end])) ++end;
    if (end > at && equals_ignoring_case(types.substr(at, end - at), relation)) return true;
    at = end;
  }
  return false;
}

// Reads one field value left to right; every step either moves on or stops,
// so the reader ends within the text's length.
class LinkReader {
 public:
  /// `cut`: the field runs on past `text`, so a link that reaches its end
  /// may not be whole.
  LinkReader(std::string_view text, bool cut) : text_(text), cut_(cut) {}

  std::optional<std::string> find(std::string_view relation) {
    for (;;) {
      while (at_ < text_.size() && (is_space(text_[at_]) || text_[at_] == ',')) ++at_;
      if (at_ >= text_.size()) return std::nullopt;
      auto link = read_link(relation);
      if (!link) return std::nullopt;
      if (link->matches) return std::move(link->target);
    }
  }

 private:
  struct Link {
    std::string target;
    bool matches = false;
  };

  // One link-value and the comma after it; a malformed one reads as a link
  // that matches nothing. Nothing when the text ends inside it.
  std::optional<Link> read_link(std::string_view relation) {
    if (text_[at_] != '<') return skip_to_comma();
    const std::size_t close = text_.find('>', at_ + 1);
    if (close == std::string_view::npos) return std::nullopt;
    Link link{.target = std::string(text_.substr(at_ + 1, close - at_ - 1))};
    at_ = close + 1;
    bool rel_seen = false;
    for (;;) {
      skip_space();
      if (at_ >= text_.size()) {
        if (cut_) return std::nullopt;
        return link;
      }
      if (text_[at_] == ',') {
        ++at_;
        return link;
      }
      if (text_[at_] != ';') return skip_to_comma();
      ++at_;
      skip_space();
      const std::size_t name_start = at_;
      while (at_ < text_.size() && is_token_char(text_[at_])) ++at_;
      const std::string_view name = text_.substr(name_start, at_ - name_start);
      if (name.empty()) return skip_to_comma();
      skip_space();
      std::string value;
      if (at_ < text_.size() && text_[at_] == '=') {
        ++at_;
        skip_space();
        auto read = read_value();
        if (!read) return std::nullopt;
        value = std::move(*read);
      }
      if (equals_ignoring_case(name, "rel") && !rel_seen) {
        rel_seen = true;
        link.matches = names_relation(value, relation);
      }
    }
  }

  // A token or a quoted string; nothing when the text ends inside a quote.
  std::optional<std::string> read_value() {
    std::string value;
    if (at_ < text_.size() && text_[at_] == '"') {
      for (++at_; at_ < text_.size(); ++at_) {
        if (text_[at_] == '"') {
          ++at_;
          return value;
        }
        if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
        value += text_[at_];
      }
      return std::nullopt;
    }
    while (at_ < text_.size() && is_token_char(text_[at_])) value += text_[at_++];
    return value;
  }

  // Passes over the rest of a malformed link: up to a comma outside quotes.
  std::optional<Link> skip_to_comma() {
    bool quoted = false;
    for (; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (quoted && c == '\\') {
        ++at_;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        ++at_;
        return Link{};
      }
    }
    return std::nullopt;
  }

  void skip_space() {
    while (at_ < text_.size() && is_space(text_[at_])) ++at_;
  }

  std::string_view text_;
  bool cut_ = false;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<std::string> link_target(std::string_view field_value, std::string_view relation) {
  const bool cut = field_value.size() > LINK_FIELD_READ_LIMIT;
  return LinkReader(field_value.substr(0, LINK_FIELD_READ_LIMIT), cut).find(relation);
}

}  // namespace corvane
