#include "files/folder_walk.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/posix_io.hpp"
#include "files/download_folder.hpp"
#include "local_service.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class DownloadFolderTest : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv("TMPDIR"); }

  // A folder in the scratch folder with the mode given, whatever the umask.
  fs::path folder(const std::string& name, fs::perms mode) const {
    const fs::path made = scratch_.path() / name;
    fs::create_directories(made);
    fs::permissions(made, mode);
    return made;
  }

  testing::TemporaryFolder scratch_;
};

// The tools look the download folder's path up anew, through whatever links
// it holds, so who may re-point a link, or rename in a folder the lookup
// passes through, is judged on the path as written. A place refused is left
// as it was: nothing is made in it, nor anywhere its links lead.
TEST_F(DownloadFolderTest, EveryFolderAndLinkOnThePathMustBeBeyondOtherUsers) {
  using fs::perms;
  const perms open = perms::all;
  const perms sticky = perms::all | perms::sticky_bit;
  struct Case {
    std::string name;
    std::function<std::optional<fs::path>()> tmpdir;  // nothing when the case cannot be set up here
    std::string reason;                               // what the refusal says after the folder; empty when used
    std::vector<std::string> untouched;               // where no corvane-installer may be made
  };
  const auto link = [&](const fs::path& at, const fs::path& to) {
    fs::create_directory_symlink(to, at);
    return std::optional<fs::path>(at);
  };
  const std::string swappable = " could be swapped by another user: ";
  const std::vector<Case> cases = {
      {"a folder others may write in, named directly",
       [&] { return std::optional(folder("shared", open)); },
       swappable + "the folder above it is writable by others and not sticky",
       {"shared"}},
      {"a link of ours in a folder others may write in",
       [&] { return link(folder("shared", open) / "t", folder("own", perms::owner_all)); },
       swappable + "the folder 2 levels above it is writable by others and not sticky",
       {"own", "shared"}},
      {"a link of ours in a folder of ours",
       [&] { return link(folder("private", perms::owner_all) / "t", folder("own", perms::owner_all)); },
       "",
       {}},
      {"a link of ours in a sticky folder",
       [&] { return link(folder("sticky", sticky) / "t", folder("own", perms::owner_all)); },
       "",
       {}},
      {"a relative link in a folder of ours",
       [&] {
         folder("private/own", perms::owner_all);
         return link(folder("private", perms::owner_all) / "t", "own");
       },
       "",
       {}},
      {"a link that leads through a folder others may write in",
       [&] {
         folder("shared", open);
         return link(folder("private", perms::owner_all) / "t", folder("shared/own", perms::owner_all));
       },
       swappable + "the folder " + (scratch_.path() / "shared").string() + ", reached through the link " +
           (scratch_.path() / "private" / "t").string() + ", is writable by others and not sticky",
       {"shared/own"}},
      {"another user's link in a sticky folder",
       [&]() -> std::optional<fs::path> {
         // Only root can hand a link to another user.
         if (::geteuid() != 0) return std::nullopt;
         const auto at = link(folder("sticky", sticky) / "t", folder("own", perms::owner_all));
         if (::lchown(at->c_str(), 65534, 65534) != 0) return std::nullopt;
         return at;
       },
       swappable + "the link " + (scratch_.path() / "sticky" / "t").string() + " belongs to another user",
       {"own"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(scratch_.path())) {
      fs::permissions(entry.path(), perms::owner_all, fs::perm_options::add);
      fs::remove_all(entry.path());
    }
    const auto tmpdir = c.tmpdir();
    if (!tmpdir) continue;
    ::setenv("TMPDIR", tmpdir->c_str(), 1);
    const fs::path download = *tmpdir / "corvane-installer";
    auto opened = open_download_folder();
    if (c.reason.empty()) {
      ASSERT_TRUE(opened) << opened.error();
      EXPECT_TRUE(fs::is_directory(download));
      continue;
    }
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Create file: the download folder " + download.string() + c.reason);
    for (const auto& place : c.untouched) {
      EXPECT_FALSE(fs::exists(scratch_.path() / place / "corvane-installer")) << place << " was written in";
    }
  }
}

TEST_F(DownloadFolderTest, ALinkLoopEndsTheWalk) {
  const fs::path private_folder = folder("private", fs::perms::owner_all);
  fs::create_directory_symlink("b", private_folder / "a");
  fs::create_directory_symlink("a", private_folder / "b");
  ::setenv("TMPDIR", (private_folder / "a").c_str(), 1);
  auto opened = open_download_folder();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "Create file: " + system_error_text(ELOOP));
}

// The folder that cannot be made is the cause, not the missing file that
// follows from it. Root may write anywhere, so a root run makes the attempt
// as nobody, in a child.
TEST_F(DownloadFolderTest, AFolderThatCannotBeMadeSaysWhy) {
  fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path locked = folder("locked", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  if (::geteuid() != 0) fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  int result[2];
  ASSERT_EQ(::pipe(result), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(result[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::setenv("TMPDIR", locked.c_str(), 1);
    auto opened = open_download_folder();
    const std::string said = opened ? std::string("opened") : opened.error();
    ssize_t written = ::write(result[1], said.data(), said.size());
    ::_exit(written == static_cast<ssize_t>(said.size()) ? 0 : 3);
  }
  ::close(result[1]);
  std::string said;
  char buffer[512];
  for (ssize_t got; (got = ::read(result[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(got));
  ::close(result[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "root could not become nobody to meet a folder it may not write in";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(said, "Create file: the download folder " + (locked / "corvane-installer").string() +
                      " could not be created: " + system_error_text(EACCES));
  EXPECT_FALSE(fs::exists(locked / "corvane-installer"));
}

}  // namespace
}  // namespace corvane
