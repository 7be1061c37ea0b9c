#pragma once

#include <filesystem>
#include <string>

namespace corvane::testing {

/// While it lives, `folder` takes new entries but gives none up: unlinking
/// in it fails for every user, root included, since permission bits do not
/// stop root. Made with the append-only flag (FS_APPEND_FL on Linux,
/// UF_APPEND on macOS), and checked by trying it: where the system, the file
/// system or our privileges do not allow it, or where the refused removal
/// fails with another error than EPERM (macOS's unlink(2) documents none for
/// a flagged folder), `held()` is false and `reason()` says why. The flag is cleared again at destruction, so the
/// folder can be deleted.
class AppendOnlyFolder {
 public:
  explicit AppendOnlyFolder(std::filesystem::path folder);
  AppendOnlyFolder(const AppendOnlyFolder&) = delete;
  AppendOnlyFolder& operator=(const AppendOnlyFolder&) = delete;
  ~AppendOnlyFolder();

  bool held() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }

 private:
  std::filesystem::path folder_;
  bool flag_set_ = false;
  std::string reason_;
};

}  // namespace corvane::testing
