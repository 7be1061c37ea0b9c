#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "download/obstacle.hpp"

namespace corvane {

/// The most characters of a page's title or a certificate's name a
/// sentence quotes, and of a folder's path.
inline constexpr std::size_t OBSTACLE_NAME_LIMIT = 100;
inline constexpr std::size_t OBSTACLE_PATH_LIMIT = 200;

/// One plain sentence that tells the user what stood in the way and what to
/// do about it, beginning in lower case and ending with a full stop; empty
/// for no obstacle. Times and dates are local, as the C library reads the
/// time zone (TZ included), and `now` (seconds since the epoch) is the
/// computer's clock. Outside text in it (a title, a certificate's names, a
/// folder) is cut to its limit and shown inert.
std::string obstacle_sentence(const Obstacle& obstacle, std::int64_t now);

/// `message` as the user reads it, followed by the sentence for `obstacle`
/// at this moment: after ". " with its first letter raised, or as the whole
/// rest when the message is empty or ends in ": ". The message itself is
/// never changed.
std::string with_obstacle_sentence(std::string message, const Obstacle& obstacle);

}  // namespace corvane
