#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

/// True for an Apple Team ID: exactly ten upper-case ASCII letters and digits.
constexpr bool is_team_id(std::string_view text) {
  if (text.size() != 10) return false;
  for (char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

/// A checked Apple Team ID. Only a value of Apple's shape can be made, so the
/// code requirement written from it never carries text of anyone else's.
class TeamId {
 public:
  /// The ID, or nothing when `text` is not one.
  static std::optional<TeamId> parse(std::string_view text) {
    if (!is_team_id(text)) return std::nullopt;
    return TeamId(std::string(text));
  }
  const std::string& text() const { return text_; }

 private:
  explicit TeamId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace corvane
