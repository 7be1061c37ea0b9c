#include "base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "base/posix_io.hpp"
#include "base/unique_fd.hpp"

extern char** environ;

namespace corvane {
namespace {

// How often a running child is looked at while nothing else wakes us: a
// background process may hold the pipes open after the child has ended.
constexpr std::chrono::milliseconds CHILD_CHECK_INTERVAL{20};

// A child gets its three standard streams and nothing else: neither what
// system frameworks open in our process without close-on-exec, nor what we
// were started with (a test runner's log, a terminal's leftovers). macOS
// closes every descriptor the file actions do not name; glibc closes all
// from 3 up as the last file action. A platform with neither cannot keep
// that promise, so it does not build.
#if defined(__APPLE__) && defined(POSIX_SPAWN_CLOEXEC_DEFAULT)
#define CORVANE_SPAWN_CLOSES_UNNAMED_DESCRIPTORS 1
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
#define CORVANE_SPAWN_CLOSES_FROM_THREE 1
#else
#error \
    "children would inherit every descriptor without close-on-exec: no POSIX_SPAWN_CLOEXEC_DEFAULT or posix_spawn_file_actions_addclosefrom_np here"
#endif

ChildExit decode_wait_status(int status) {
  ChildExit result;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

std::expected<Pipe, std::string> make_pipe() {
  int fds[2];
#if defined(__linux__)
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(system_error_text(errno));
#else
  // No pipe2 on macOS. Only the main thread starts children, so none starts
  // between the two calls (the name lookup's thread never spawns), and there
  // children are spawned with POSIX_SPAWN_CLOEXEC_DEFAULT anyway.
  if (::pipe(fds) != 0) return std::unexpected(system_error_text(errno));
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::expected<void, std::string> set_up(int error, const char* step) {
  if (error == 0) return {};
  return std::unexpected(std::string("cannot prepare the child (") + step + "): " + system_error_text(error));
}

// The spawn attributes and file actions of one child, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() = default;
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (actions_ready_) posix_spawn_file_actions_destroy(&actions_);
    if (attributes_ready_) posix_spawnattr_destroy(&attributes_);
  }

  std::expected<void, std::string> prepare() {
    if (auto done = set_up(posix_spawn_file_actions_init(&actions_), "file actions"); !done) return done;
    actions_ready_ = true;
    if (auto done = set_up(posix_spawnattr_init(&attributes_), "attributes"); !done) return done;
    attributes_ready_ = true;
    // The installer ignores SIGPIPE and may block signals for itself;
    // children must start with the ordinary dispositions and an empty mask.
    sigset_t all;
    sigfillset(&all);
    if (auto done = set_up(posix_spawnattr_setsigdefault(&attributes_, &all), "signal defaults"); !done) return done;
    sigset_t none;
    sigemptyset(&none);
    if (auto done = set_up(posix_spawnattr_setsigmask(&attributes_, &none), "signal mask"); !done) return done;
    int flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
#if defined(CORVANE_SPAWN_CLOSES_UNNAMED_DESCRIPTORS)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    return set_up(posix_spawnattr_setflags(&attributes_, static_cast<short>(flags)), "flags");
  }

  std::expected<void, std::string> inherit(int target) {
#if defined(CORVANE_SPAWN_CLOSES_UNNAMED_DESCRIPTORS)
    // With unnamed descriptors closed, a shared stream must be named to stay;
    // one we do not have open stays closed in the child as well.
    if (::fcntl(target, F_GETFD) < 0) return {};
    return set_up(posix_spawn_file_actions_addinherit_np(&actions_, target), "inherited stream");
#else
    (void)target;
    return {};
#endif
  }

  std::expected<void, std::string> connect_null(int target) {
    const int flags = target == STDIN_FILENO ? O_RDONLY : O_WRONLY;
    return set_up(posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", flags, 0), "null device");
  }

  std::expected<void, std::string> connect_fd(int source, int target) {
    return set_up(posix_spawn_file_actions_adddup2(&actions_, source, target), "captured stream");
  }

  // After the streams are wired: the capture pipes' own descriptors are
  // among those it closes.
  std::expected<void, std::string> close_the_rest() {
#if defined(CORVANE_SPAWN_CLOSES_FROM_THREE)
    return set_up(posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1), "closing the rest");
#else
    return {};
#endif
  }

  std::expected<pid_t, std::string> spawn(const ChildCommand& command) {
    std::vector<char*> argv;
    for (const auto& argument : command.argv) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    char** environment = environ;
    if (command.environment) {
      for (const auto& entry : *command.environment) envp.push_back(const_cast<char*>(entry.c_str()));
      envp.push_back(nullptr);
      environment = envp.data();
    }
    pid_t pid = -1;
    int error = posix_spawnp(&pid, argv[0], &actions_, &attributes_, argv.data(), environment);
    if (error != 0) return std::unexpected(system_error_text(error));
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  bool actions_ready_ = false;
  bool attributes_ready_ = false;
};

std::expected<void, std::string> check_arguments(const ChildCommand& command) {
  if (command.argv.empty()) return std::unexpected(std::string("no program given"));
  for (const auto& argument : command.argv) {
    if (holds_nul(argument)) return std::unexpected(std::string("an argument contains a NUL byte"));
  }
  if (command.environment) {
    for (const auto& entry : *command.environment) {
      if (holds_nul(entry)) return std::unexpected(std::string("an environment entry contains a NUL byte"));
    }
  }
  return {};
}

// A started child and our ends of its capture pipes.
struct Spawned {
  pid_t pid = -1;
  UniqueFd standard_output;
  UniqueFd standard_error;
};

// Wires one stream; hands back our end of a capture pipe.
std::expected<void, std::string> wire_stream(SpawnSetup& setup, StreamSetup how, int target,
                                             std::optional<Pipe>& capture) {
  switch (how) {
    case StreamSetup::inherit:
      return setup.inherit(target);
    case StreamSetup::null_device:
      return setup.connect_null(target);
    case StreamSetup::capture: {
      if (target == STDIN_FILENO) return std::unexpected(std::string("standard input cannot be captured"));
      auto pipe = make_pipe();
      if (!pipe) return std::unexpected(pipe.error());
      capture = std::move(*pipe);
      return setup.connect_fd(capture->write_end.get(), target);
    }
  }
  return {};
}

// The one place children are started.
std::expected<Spawned, std::string> spawn_child(const ChildCommand& command) {
  if (auto checked = check_arguments(command); !checked) return std::unexpected(checked.error());
  SpawnSetup setup;
  if (auto prepared = setup.prepare(); !prepared) return std::unexpected(prepared.error());
  std::optional<Pipe> unused;
  std::optional<Pipe> out_pipe;
  std::optional<Pipe> err_pipe;
  if (auto wired = wire_stream(setup, command.standard_input, STDIN_FILENO, unused); !wired) {
    return std::unexpected(wired.error());
  }
  if (auto wired = wire_stream(setup, command.standard_output, STDOUT_FILENO, out_pipe); !wired) {
    return std::unexpected(wired.error());
  }
  if (auto wired = wire_stream(setup, command.standard_error, STDERR_FILENO, err_pipe); !wired) {
    return std::unexpected(wired.error());
  }
  if (auto closed = setup.close_the_rest(); !closed) return std::unexpected(closed.error());
  auto pid = setup.spawn(command);
  if (!pid) return std::unexpected(pid.error());
  // Our copies of the write ends go now (when the pipes do), or the reads
  // would never see the end.
  Spawned spawned{.pid = *pid};
  if (out_pipe) spawned.standard_output = std::move(out_pipe->read_end);
  if (err_pipe) spawned.standard_error = std::move(err_pipe->read_end);
  return spawned;
}

std::expected<ChildExit, std::string> wait_blocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(system_error_text(errno));
  }
  return decode_wait_status(status);
}

// The child's end if it has come, nothing while it still runs.
std::expected<std::optional<ChildExit>, std::string> reap_if_ended(pid_t pid) {
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return std::optional<ChildExit>(decode_wait_status(status));
    if (got == 0) return std::optional<ChildExit>{};
    if (errno != EINTR) return std::unexpected(system_error_text(errno));
  }
}

// One captured stream: what is kept, and the pipe while it is read.
struct Capture {
  UniqueFd pipe;
  std::string* text;
  std::size_t limit;
};

void read_ready(Capture& capture) {
  char buffer[65536];
  const ssize_t got = ::read(capture.pipe.get(), buffer, sizeof buffer);
  if (got > 0) {
    const std::size_t room = capture.limit - std::min(capture.limit, capture.text->size());
    capture.text->append(buffer, std::min(room, static_cast<std::size_t>(got)));
  } else if (got == 0 || errno != EINTR) {
    capture.pipe.reset();
  }
}

int poll_timeout(std::chrono::steady_clock::duration left) {
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::clamp<decltype(milliseconds)>(milliseconds, 0, 60000));
}

// Drains the captures while the child runs, and waits for it. Reading ends
// CAPTURE_GRACE after the child did, and a child past its limit is killed.
std::expected<ChildExit, std::string> collect(pid_t pid, Capture (&captures)[2],
                                              std::optional<std::chrono::milliseconds> limit) {
  using clock = std::chrono::steady_clock;
  const auto kill_at = limit ? std::optional(clock::now() + *limit) : std::nullopt;
  std::optional<ChildExit> exit;
  clock::time_point reading_ends{};
  for (;;) {
    if (!exit) {
      auto ended = reap_if_ended(pid);
      if (!ended) return std::unexpected(ended.error());
      if (*ended) {
        exit = **ended;
        reading_ends = clock::now() + CAPTURE_GRACE;
      } else if (kill_at && clock::now() >= *kill_at) {
        ::kill(pid, SIGKILL);
        auto killed = wait_blocking(pid);
        if (!killed) return std::unexpected(killed.error());
        exit = *killed;
        exit->timed_out = true;
        reading_ends = clock::now() + CAPTURE_GRACE;
      }
    }

    pollfd fds[2];
    Capture* owners[2];
    nfds_t count = 0;
    for (auto& capture : captures) {
      if (!capture.pipe.valid()) continue;
      fds[count] = {capture.pipe.get(), POLLIN, 0};
      owners[count++] = &capture;
    }
    const auto now = clock::now();
    if (exit && (count == 0 || now >= reading_ends)) break;
    if (!exit && count == 0 && !kill_at) {
      auto waited = wait_blocking(pid);
      if (!waited) return std::unexpected(waited.error());
      exit = *waited;
      break;
    }
    int timeout = poll_timeout(CHILD_CHECK_INTERVAL);
    if (exit)
      timeout = poll_timeout(reading_ends - now);
    else if (kill_at)
      timeout = std::min(timeout, poll_timeout(*kill_at - now));

    const int ready = ::poll(fds, count, timeout);
    if (ready < 0 && errno != EINTR) {
      for (auto& capture : captures) capture.pipe.reset();
      continue;
    }
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      if (fds[i].revents != 0) read_ready(*owners[i]);
    }
  }
  for (auto& capture : captures) capture.pipe.reset();
  return *exit;
}

}  // namespace

Child::Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    kill();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

Child::~Child() { kill(); }

std::expected<ChildExit, std::string> Child::wait() {
  if (pid_ < 0) return std::unexpected(std::string("no child to wait for"));
  auto result = wait_blocking(pid_);
  pid_ = -1;
  return result;
}

std::optional<ChildExit> Child::wait_for(std::chrono::milliseconds limit) {
  if (pid_ < 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      pid_ = -1;
      return decode_wait_status(status);
    }
    if (got < 0 && errno != EINTR) {
      pid_ = -1;
      return ChildExit{};
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(CHILD_CHECK_INTERVAL);
  }
}

void Child::kill() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);
  // Only the reaping matters here: how a killed child ended tells nothing.
  (void)wait_blocking(pid_);
  pid_ = -1;
}

std::expected<Child, std::string> start_child(const ChildCommand& command) {
  if (command.standard_output == StreamSetup::capture || command.standard_error == StreamSetup::capture) {
    return std::unexpected(std::string("a child that is not waited for cannot have captured streams"));
  }
  if (command.time_limit) {
    return std::unexpected(std::string("a child that is not waited for cannot have a time limit"));
  }
  auto spawned = spawn_child(command);
  if (!spawned) return std::unexpected(spawned.error());
  return Child(spawned->pid);
}

std::expected<FinishedChild, std::string> run_child(const ChildCommand& command) {
  auto spawned = spawn_child(command);
  if (!spawned) return std::unexpected(spawned.error());
  FinishedChild finished;
  Capture captures[2] = {{std::move(spawned->standard_output), &finished.standard_output, command.capture_limit},
                         {std::move(spawned->standard_error), &finished.standard_error, command.capture_limit}};
  auto exit = collect(spawned->pid, captures, command.time_limit);
  if (!exit) return std::unexpected(exit.error());
  finished.exit = *exit;
  return finished;
}

}  // namespace corvane
