#include "files/run_lock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>

#include "local_service.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class RunLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("TMPDIR", temporary_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("TMPDIR"); }

  fs::path lock_path() const { return temporary_.path() / "corvane-installer" / RUN_LOCK_FILE; }

  testing::TemporaryFolder temporary_;
};

// Each run opens the lock file for itself, so a second claim in this same
// process meets the first exactly as a second process would.
TEST_F(RunLockTest, OneRunAtATimeAndTheNextOnceItEnds) {
  auto folder = open_download_folder();
  ASSERT_TRUE(folder) << folder.error();
  std::optional<RunLock> first;
  if (auto taken = lock_run(*folder)) first.emplace(std::move(*taken));
  ASSERT_TRUE(first.has_value());

  auto second = lock_run(*folder);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().held_elsewhere);

  first.reset();
  EXPECT_TRUE(lock_run(*folder));
}

TEST_F(RunLockTest, SomethingElseAtTheLockFilesNameIsAFailureNotAHeldLock) {
  const fs::path victim = temporary_.path() / "victim";
  testing::write_file(victim, "keep me");
  struct Case {
    std::string name;
    std::function<void()> plant;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"a link to a file of ours", [&] { fs::create_symlink(victim, lock_path()); }, "Create file: "},
      {"a folder", [&] { fs::create_directory(lock_path()); }, "Create file: "},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock_path().c_str(), 0600), 0); },
       "Create file: the lock file " + lock_path().string() + " is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(temporary_.path() / "corvane-installer");
    auto folder = open_download_folder();
    ASSERT_TRUE(folder) << folder.error();
    c.plant();
    auto lock = lock_run(*folder);
    ASSERT_FALSE(lock);
    EXPECT_FALSE(lock.error().held_elsewhere);
    EXPECT_TRUE(lock.error().text.starts_with(c.failure)) << lock.error().text;
  }
  EXPECT_EQ(testing::read_file(victim), "keep me");
}

// A lock file another user left while the folder was open to them is
// replaced by the run that holds it: the exclusion goes on with a file of
// our own, and nothing of theirs stays.
TEST_F(RunLockTest, ALockFileOfAnotherUserIsReplacedByTheRunHoldingIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
  auto folder = open_download_folder();
  ASSERT_TRUE(folder) << folder.error();
  testing::write_file(lock_path(), "");
  ASSERT_EQ(::chown(lock_path().c_str(), 65534, 65534), 0);

  std::optional<RunLock> first;
  if (auto taken = lock_run(*folder)) first.emplace(std::move(*taken));
  ASSERT_TRUE(first.has_value());
  struct stat info{};
  ASSERT_EQ(::lstat(lock_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_EQ(std::distance(fs::directory_iterator(lock_path().parent_path()), fs::directory_iterator()), 1);
  auto second = lock_run(*folder);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().held_elsewhere);
}

}  // namespace
}  // namespace corvane
