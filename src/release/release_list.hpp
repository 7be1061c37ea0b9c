#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "release/list/json_body_stream.hpp"
#include "release/list/listed_release.hpp"
#include "release/release_types.hpp"

namespace corvane {

/// The most bytes of (decoded) release list the installer will read; a real
/// list is a few hundred KiB, so anything past this is a hostile service.
inline constexpr std::size_t RELEASE_LIST_SIZE_LIMIT = std::size_t{16} * 1024 * 1024;

/// The longest single value (a string's raw text between its quotes, escapes
/// as written, a number, a literal) the installer will read, and the most
/// bytes it reads between two strings or numbers. Release notes, the longest
/// real values, run to a few hundred KiB. nlohmann keeps the text of its
/// current token and copies it about seven times when a fault follows, so
/// this bound is what keeps a hostile list's cost to a few MiB on top of
/// what reading costs anyway.
inline constexpr std::size_t RELEASE_LIST_TOKEN_LIMIT = std::size_t{1024} * 1024;

/// Reads the release service's answer as it arrives and picks the first
/// release, in the service's order, that is published, not a pre-release and
/// at least MINIMUM_RELEASE_VERSION, with the disk-image asset it offers.
/// Nothing when no release qualifies. Only the release being read and the
/// one chosen are held, never the list, so memory stays bounded by
/// `token_limit`.
///
/// The answer must be one JSON array with nothing but white space after it,
/// nested at most 127 levels, at most `limit` bytes long, with no value and
/// no stretch between two strings or numbers longer than `token_limit`
/// bytes. Fails with
/// - "Failed to read JSON: " + reason + " at line L column C" for a
///   malformed document (columns count bytes; a quoted value is cut to 100
///   characters);
/// - "the release list is larger than 16 MiB" (the limit) as soon as one
///   byte more than `limit` arrives, without reading further;
/// - "the release list holds a value longer than 1 MiB" (the token limit) as
///   soon as a value runs one byte past it, and "the release list holds more
///   than 1 MiB without a string or number" when the bytes between two
///   strings or numbers do, without reading further;
/// - a read failure's text alone when it timed out, otherwise
///   "Failed to read JSON: " + its text.
///
/// `observer`, when set, is told each decision as it is made.
std::expected<std::optional<Release>, std::string> read_release_list(const BodyPull& pull,
                                                                     std::size_t limit = RELEASE_LIST_SIZE_LIMIT,
                                                                     std::size_t token_limit = RELEASE_LIST_TOKEN_LIMIT,
                                                                     SelectionObserver* observer = nullptr);

}  // namespace corvane
