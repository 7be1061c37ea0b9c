#include "base/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Every optional read here follows an ASSERT that returns when it is empty,
// which the check cannot follow.
// NOLINTBEGIN(bugprone-unchecked-optional-access)

using namespace corvane;
using namespace std::chrono_literals;

namespace {

ChildCommand shell(const std::string& script) {
  return {.argv = {"sh", "-c", script},
          .standard_input = StreamSetup::null_device,
          .standard_output = StreamSetup::capture,
          .standard_error = StreamSetup::capture};
}

// True when `pid` is not a child of ours: it has been reaped.
bool reaped(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == -1 && errno == ECHILD;
}

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-process-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(RunChild, CapturesStandardOutputAndErrorSeparately) {
  const auto finished = run_child(shell("echo out; echo err >&2"));
  ASSERT_TRUE(finished.has_value()) << finished.error();
  EXPECT_EQ(finished->standard_output, "out\n");
  EXPECT_EQ(finished->standard_error, "err\n");
  EXPECT_TRUE(finished->exit.succeeded());
}

TEST(RunChild, ReportsHowTheChildEnded) {
  struct Case {
    std::string script;
    bool exited;
    int exit_status;
    int signal;
  };
  const std::vector<Case> cases = {
      {"exit 0", true, 0, 0},
      {"exit 3", true, 3, 0},
      {"kill -9 $$", false, 0, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const auto finished = run_child(shell(c.script));
    ASSERT_TRUE(finished.has_value()) << finished.error();
    EXPECT_EQ(finished->exit.exited, c.exited);
    EXPECT_EQ(finished->exit.exit_status, c.exit_status);
    EXPECT_EQ(finished->exit.signal, c.signal);
    EXPECT_EQ(finished->exit.succeeded(), c.exited && c.exit_status == 0);
  }
}

TEST(RunChild, DrainsBothStreamsOfAChattyChildKeepingTheStartOfEach) {
  // Far beyond a pipe's buffer on each stream: draining one stream to its end
  // before the other would leave the child blocked forever, and keeping it
  // all would let a tool fill our memory.
  const auto finished = run_child(
      shell("echo first; head -c 4194304 /dev/zero; echo first >&2; head -c 4194304 /dev/zero >&2; echo last"));
  ASSERT_TRUE(finished.has_value()) << finished.error();
  EXPECT_EQ(finished->standard_output.size(), CAPTURE_LIMIT);
  EXPECT_EQ(finished->standard_error.size(), CAPTURE_LIMIT);
  EXPECT_TRUE(finished->standard_output.starts_with("first\n"));
  EXPECT_TRUE(finished->standard_error.starts_with("first\n"));
  EXPECT_TRUE(finished->exit.succeeded());
}

TEST(RunChild, StopsReadingSoonAfterTheChildEndsWhoeverHoldsThePipes) {
  // The background sleep keeps both pipes open for half a minute after the
  // shell itself has ended.
  const auto begun = std::chrono::steady_clock::now();
  const auto finished = run_child(shell("sleep 30 & echo $!; echo said >&2"));
  const auto took = std::chrono::steady_clock::now() - begun;
  ASSERT_TRUE(finished.has_value()) << finished.error();
  const pid_t background = std::stoi(finished->standard_output);
  ::kill(background, SIGKILL);
  EXPECT_TRUE(finished->exit.succeeded());
  EXPECT_EQ(finished->standard_error, "said\n");
  EXPECT_LT(took, 15s);
}

TEST(RunChild, AChildPastItsTimeLimitIsKilledReapedAndFails) {
  struct Case {
    std::string name;
    ChildCommand command;
    bool timed_out;
  };
  auto limited = [](ChildCommand command, std::chrono::milliseconds limit) {
    command.time_limit = limit;
    return command;
  };
  const std::vector<Case> cases = {
      {"captured, never ends", limited(shell("echo started; exec sleep 30"), 300ms), true},
      {"not captured, never ends",
       limited({.argv = {"sleep", "30"}, .standard_input = StreamSetup::null_device}, 300ms), true},
      {"ends in time", limited(shell("echo started"), 30s), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto begun = std::chrono::steady_clock::now();
    const auto finished = run_child(c.command);
    ASSERT_TRUE(finished.has_value()) << finished.error();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 15s);
    EXPECT_EQ(finished->exit.timed_out, c.timed_out);
    EXPECT_EQ(finished->exit.succeeded(), !c.timed_out);
    if (c.timed_out) {
      EXPECT_EQ(finished->exit.signal, SIGKILL);
    }
    if (c.command.standard_output == StreamSetup::capture) {
      EXPECT_EQ(finished->standard_output, "started\n");
    }
    EXPECT_TRUE(reaped(-1)) << "no child of ours may be left behind";
  }
  // Only a waited child can be held to a limit.
  EXPECT_FALSE(start_child(limited({.argv = {"true"}}, 1s)).has_value());
}

TEST(RunChild, NullDeviceInputReadsAsEndOfFile) {
  const auto finished = run_child(shell("cat; echo done"));
  ASSERT_TRUE(finished.has_value()) << finished.error();
  EXPECT_EQ(finished->standard_output, "done\n");
}

TEST(RunChild, MissingProgramFailsWithTheSystemText) {
  const auto finished = run_child({.argv = {"corvane-no-such-program-here"}});
  ASSERT_FALSE(finished.has_value());
  EXPECT_EQ(finished.error(), "No such file or directory");

  const auto started = start_child({.argv = {"corvane-no-such-program-here"}});
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "No such file or directory");
}

TEST(Child, ArgumentWithNulByteIsRefusedBeforeStarting) {
  ScratchFolder scratch;
  const std::string marker = (scratch.path() / "started").string();
  // Were it started, the child would leave the marker behind; the cut-short
  // argument is the script's $0, so it does not change what runs.
  const ChildCommand command{.argv = {"sh", "-c", "touch '" + marker + "'", std::string("a\0b", 3)}};

  const auto finished = run_child(command);
  EXPECT_FALSE(finished.has_value());

  auto started = start_child(command);
  EXPECT_FALSE(started.has_value());
  if (started) (void)started->wait();  // reaps a child that should not have started; the failure is reported above

  EXPECT_FALSE(std::filesystem::exists(marker));
}

// What a child started by us reports about itself, by fact: "blocked" and
// "ignored" signals, "open" descriptors.
using ChildFacts = std::map<std::string, std::set<int>>;

std::expected<ChildFacts, std::string> child_facts() {
  const auto finished = run_child({.argv = {CORVANE_CHILD_FACTS},
                                   .standard_input = StreamSetup::null_device,
                                   .standard_output = StreamSetup::capture,
                                   .standard_error = StreamSetup::capture});
  if (!finished) return std::unexpected("cannot run the child: " + finished.error());
  if (!finished->exit.succeeded()) return std::unexpected("the child failed: " + finished->standard_error);
  ChildFacts facts;
  std::istringstream lines(finished->standard_output);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) return std::unexpected("not a fact: " + line);
    auto& numbers = facts[line.substr(0, colon)];
    std::istringstream listed(line.substr(colon + 1));
    for (int number = 0; listed >> number;) numbers.insert(number);
  }
  return facts;
}

TEST(Child, StartsWithDefaultSignalDispositionsAndNothingBlocked) {
  // The installer ignores SIGPIPE; a child inheriting that would not stop
  // when its reader goes away, and a blocked signal would stay blocked in it.
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  sigset_t blocked;
  sigset_t previous_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask);
  const auto facts = child_facts();
  ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  ::signal(SIGPIPE, previous);
  ASSERT_TRUE(facts.has_value()) << facts.error();

  EXPECT_EQ(facts->at("ignored"), std::set<int>{});
  EXPECT_EQ(facts->at("blocked"), std::set<int>{});
}

TEST(Child, WaitForGivesUpOnARunningChildAndKillReapsIt) {
  const auto begun = std::chrono::steady_clock::now();
  auto started = start_child({.argv = {"sleep", "5"}, .standard_input = StreamSetup::null_device});
  ASSERT_TRUE(started.has_value()) << started.error();
  const pid_t pid = started->pid();

  EXPECT_FALSE(started->wait_for(100ms).has_value());
  EXPECT_FALSE(reaped(pid)) << "the child should still be ours";

  started->kill();
  EXPECT_TRUE(reaped(pid));
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 4s);
}

TEST(Child, WaitForReportsAChildThatEndsInTime) {
  auto started = start_child({.argv = {"sh", "-c", "exit 4"}, .standard_input = StreamSetup::null_device});
  ASSERT_TRUE(started.has_value()) << started.error();
  const pid_t pid = started->pid();
  const auto exit = started->wait_for(5s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->exit_status, 4);
  EXPECT_TRUE(reaped(pid));
}

TEST(Child, DestructorKillsAndReapsARunningChild) {
  const auto begun = std::chrono::steady_clock::now();
  pid_t pid = -1;
  {
    auto started = start_child({.argv = {"sleep", "5"}, .standard_input = StreamSetup::null_device});
    ASSERT_TRUE(started.has_value()) << started.error();
    pid = started->pid();
  }
  EXPECT_TRUE(reaped(pid));
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 4s);
}

TEST(Child, StartsWithItsThreeStandardStreamsAndNoOtherDescriptor) {
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(null_fd, 0);
  // One marked close-on-exec, and one left inheritable, as system frameworks
  // leave theirs and as a test runner leaves its log: neither may reach a
  // child, on any platform.
  const int private_fd = ::fcntl(null_fd, F_DUPFD_CLOEXEC, 200);
  const int shared_fd = ::fcntl(null_fd, F_DUPFD, 300);
  ::close(null_fd);
  ASSERT_GE(private_fd, 200);
  ASSERT_GE(shared_fd, 300);

  const auto facts = child_facts();
  ::close(private_fd);
  ::close(shared_fd);
  ASSERT_TRUE(facts.has_value()) << facts.error();

  // Whatever else this process holds, the child holds exactly these.
  EXPECT_EQ(facts->at("open"), (std::set<int>{0, 1, 2}));
}

}  // namespace

// NOLINTEND(bugprone-unchecked-optional-access)
