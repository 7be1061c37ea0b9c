#pragma once

#include <string_view>

namespace corvane {

/// Makes the process safe to run with closed or broken standard streams:
/// writing to a closed pipe must not kill the installer, and a closed
/// descriptor 0, 1 or 2 must not be reused by a file we open later.
void prepare_standard_streams();

/// Writes to standard output at once. Callers pass whole lines, which keeps
/// the line-buffered behaviour while children share the same stream. A
/// closed stream is not an error: the text is dropped.
void write_standard_output(std::string_view text);

/// Writes to standard error at once; failures are dropped.
void write_standard_error(std::string_view text);

}  // namespace corvane
