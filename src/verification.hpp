#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

enum class Verdict { proceed, withhold };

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

/// Asks Gatekeeper about the image, falling back to a plain signature check.
/// Only an image that fails both is withheld, after the error dialog says why;
/// an assessment tool that cannot run does not block the installation.
///
/// With `expected_team`, the signature check also requires a Developer ID
/// signature of that team, and it must pass whatever Gatekeeper said: an
/// image signed by anyone else, or one that cannot be checked, is withheld
/// even when spctl accepts it or cannot run.
///
/// A check still running after `limit` is ended and counts as failed.
Verdict verify_installer(std::string_view path, const std::optional<TeamId>& expected_team,
                         std::chrono::milliseconds limit);

}  // namespace corvane
