#include "base/console.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "base/unique_fd.hpp"
#include "full_pipe.hpp"

using namespace corvane;
using namespace std::chrono_literals;
using corvane::testing::fill_pipe;

namespace {

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

Pipe test_pipe() {
  int ends[2] = {-1, -1};
  if (::pipe(ends) != 0) return {};
  return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

std::string read_all(int fd) {
  std::string got;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return got;
    }
  }
}

// A full pipe that nobody reads takes nothing, and the writer comes back
// (an endless block would end the test by its time limit) without turning
// the shared descriptor non-blocking behind anyone's back.
TEST(ConsoleWriter, AFullPipeNobodyReadsTakesNothingAndLetsTheCallerGo) {
  for (const auto limit : {0ms, 200ms}) {
    SCOPED_TRACE(limit.count());
    Pipe pipe = test_pipe();
    ASSERT_TRUE(pipe.write_end.valid() && fill_pipe(pipe.write_end.get()));
    const int flags = ::fcntl(pipe.write_end.get(), F_GETFL);
    EXPECT_EQ(write_within(pipe.write_end.get(), "\n  a failure line that finds no room\n", limit), 0u);
    EXPECT_EQ(::fcntl(pipe.write_end.get(), F_GETFL), flags);
  }
}

// A text far larger than the pipe reaches a reader whole, in order, however
// the reader's pace cuts it.
TEST(ConsoleWriter, TextLargerThanThePipeReachesAReaderWhole) {
  Pipe pipe = test_pipe();
  ASSERT_TRUE(pipe.write_end.valid());
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += "line " + std::to_string(i) + "\n";
  std::string received;
  std::thread reader([&] { received = read_all(pipe.read_end.get()); });
  // Generous: the reader drains at once, and only the count is judged.
  const std::size_t written = write_within(pipe.write_end.get(), text, 60s);
  pipe.write_end.reset();
  reader.join();
  EXPECT_EQ(written, text.size());
  EXPECT_EQ(received, text);
}

// With nobody left to read, a write fails at once rather than waiting out
// its time, and the process is not ended by the pipe's signal.
TEST(ConsoleWriter, APipeWithoutAReaderTakesNothing) {
  struct sigaction ignore{}, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  Pipe pipe = test_pipe();
  ASSERT_TRUE(pipe.write_end.valid());
  pipe.read_end.reset();
  EXPECT_EQ(write_within(pipe.write_end.get(), "lost\n", 60s), 0u);
  ::sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
