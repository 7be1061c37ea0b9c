#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace corvane {

/// Makes the process safe to run with closed or broken standard streams:
/// writing to a closed pipe must not kill the installer, and a closed
/// descriptor 0, 1 or 2 must not be reused by a file we open later.
void prepare_standard_streams();

/// The most one console write may hold the run. Standard output or error
/// may be a pipe that nobody reads; the installer still has to finish and
/// let go of its folder.
inline constexpr std::chrono::milliseconds CONSOLE_WRITE_LIMIT{1000};

/// Writes as much of `text` to `fd` as the stream takes within `limit`, in
/// pieces small enough that a stream reporting room takes each without
/// blocking; the rest is dropped. With a zero limit only what the stream
/// takes at once is written. Never changes the descriptor's flags, which it
/// shares with every process on the same terminal or pipe. Returns the
/// number of bytes written; a failing or closed stream simply takes fewer.
std::size_t write_within(int fd, std::string_view text, std::chrono::milliseconds limit);

/// Writes to standard output at once. Callers pass whole lines, which keeps
/// the line-buffered behaviour while children share the same stream. A
/// closed stream is not an error: the text is dropped, as is what the stream
/// has not taken within CONSOLE_WRITE_LIMIT.
void write_standard_output(std::string_view text);

/// Writes a passing update to standard error, such as the live progress
/// line: only when the stream takes it at once. Otherwise the update is
/// skipped; the next one replaces it anyway.
void write_standard_error(std::string_view text);

/// Writes lines the user must be able to read afterwards (a failure) to
/// standard error, waiting for room up to CONSOLE_WRITE_LIMIT; what the
/// stream has not taken by then is dropped, as on a closed stream.
void write_standard_error_line(std::string_view text);

}  // namespace corvane
