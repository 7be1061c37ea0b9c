#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <string>

namespace corvane {

/// Which file something is, and how long: a name can come to mean another
/// file, a device and inode cannot.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
};

/// The identity of the open file `fd`, or the errno.
std::expected<FileIdentity, int> identity_of(int fd);

/// A file this program wrote: the path it is handed on by, and the file that
/// path named when the writing was done.
struct WrittenFile {
  std::string path;
  FileIdentity identity;
};

/// Whether `file.path` still names the file written, at the length written.
/// The last component is not followed, so a link put there counts as another
/// file even when it leads to ours. Fails with why not: "nothing is there
/// now", "a symbolic link is there now", "another file is there now", "it
/// now holds N bytes, not the M written", or the system's text.
std::expected<void, std::string> confirm_written_file(const WrittenFile& file);

}  // namespace corvane
