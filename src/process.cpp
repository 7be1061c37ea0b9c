#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "unique_fd.hpp"

extern char** environ;

namespace corvane {
namespace {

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

std::string system_error_text(int error) { return std::strerror(error); }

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
  // No pipe2 on macOS; the installer has a single thread, so nothing can fork
  // between the two calls.
  if (::pipe(fds) != 0) return std::unexpected(system_error_text(errno));
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    // The installer ignores SIGPIPE for itself; children must start with the
    // ordinary dispositions and an empty mask.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }

  void connect_null(int target, int flags) {
    posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", flags, 0);
  }
  void connect_fd(int source, int target) { posix_spawn_file_actions_adddup2(&actions_, source, target); }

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
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

std::expected<void, std::string> check_arguments(const ChildCommand& command) {
  if (command.argv.empty()) return std::unexpected(std::string("no program given"));
  for (const auto& argument : command.argv) {
    if (holds_nul(argument)) return std::unexpected(std::string("an argument contains a NUL byte"));
  }
  return {};
}

// Wires one stream; returns the parent's end of a capture pipe, if any.
std::expected<std::optional<Pipe>, std::string> wire_stream(SpawnSetup& setup, StreamSetup how, int target) {
  switch (how) {
    case StreamSetup::inherit:
      return std::optional<Pipe>{};
    case StreamSetup::null_device:
      setup.connect_null(target, target == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      return std::optional<Pipe>{};
    case StreamSetup::capture: {
      if (target == STDIN_FILENO) return std::unexpected(std::string("standard input cannot be captured"));
      auto pipe = make_pipe();
      if (!pipe) return std::unexpected(pipe.error());
      setup.connect_fd(pipe->write_end.get(), target);
      return std::optional<Pipe>{std::move(*pipe)};
    }
  }
  return std::optional<Pipe>{};
}

std::expected<ChildExit, std::string> wait_blocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(system_error_text(errno));
  }
  return decode_wait_status(status);
}

void drain_captures(UniqueFd& out, std::string& out_text, UniqueFd& err, std::string& err_text) {
  char buffer[65536];
  while (out.valid() || err.valid()) {
    pollfd fds[2];
    nfds_t count = 0;
    UniqueFd* owners[2];
    std::string* sinks[2];
    if (out.valid()) {
      fds[count] = {out.get(), POLLIN, 0};
      owners[count] = &out;
      sinks[count++] = &out_text;
    }
    if (err.valid()) {
      fds[count] = {err.get(), POLLIN, 0};
      owners[count] = &err;
      sinks[count++] = &err_text;
    }
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      out.reset();
      err.reset();
      return;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        owners[i]->reset();
      }
    }
  }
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
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Child::kill() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);
  (void)wait_blocking(pid_);
  pid_ = -1;
}

std::expected<Child, std::string> start_child(const ChildCommand& command) {
  if (auto checked = check_arguments(command); !checked) return std::unexpected(checked.error());
  if (command.standard_output == StreamSetup::capture || command.standard_error == StreamSetup::capture) {
    return std::unexpected(std::string("a child that is not waited for cannot have captured streams"));
  }
  SpawnSetup setup;
  for (auto [how, target] : {std::pair{command.standard_input, STDIN_FILENO},
                             std::pair{command.standard_output, STDOUT_FILENO},
                             std::pair{command.standard_error, STDERR_FILENO}}) {
    if (auto wired = wire_stream(setup, how, target); !wired) return std::unexpected(wired.error());
  }
  auto pid = setup.spawn(command);
  if (!pid) return std::unexpected(pid.error());
  return Child(*pid);
}

std::expected<FinishedChild, std::string> run_child(const ChildCommand& command) {
  if (auto checked = check_arguments(command); !checked) return std::unexpected(checked.error());
  SpawnSetup setup;
  if (auto wired = wire_stream(setup, command.standard_input, STDIN_FILENO); !wired) {
    return std::unexpected(wired.error());
  }
  auto out_pipe = wire_stream(setup, command.standard_output, STDOUT_FILENO);
  if (!out_pipe) return std::unexpected(out_pipe.error());
  auto err_pipe = wire_stream(setup, command.standard_error, STDERR_FILENO);
  if (!err_pipe) return std::unexpected(err_pipe.error());

  auto pid = setup.spawn(command);
  if (!pid) return std::unexpected(pid.error());

  FinishedChild finished;
  UniqueFd out_read;
  UniqueFd err_read;
  // Our copies of the write ends must go, or the reads below never see the end.
  if (*out_pipe) {
    (*out_pipe)->write_end.reset();
    out_read = std::move((*out_pipe)->read_end);
  }
  if (*err_pipe) {
    (*err_pipe)->write_end.reset();
    err_read = std::move((*err_pipe)->read_end);
  }
  drain_captures(out_read, finished.standard_output, err_read, finished.standard_error);

  auto exit = wait_blocking(*pid);
  if (!exit) return std::unexpected(exit.error());
  finished.exit = *exit;
  return finished;
}

}  // namespace corvane
