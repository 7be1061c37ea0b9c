// The time bounds of a run, end to end: they hold from the first name lookup
// to the last byte, and they judge the service, never our own side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "installer_run.hpp"
#include "local_service.hpp"
#include "progress_channel.hpp"
#include "unique_fd.hpp"

namespace corvane {
namespace {

using nlohmann::json;
using testing::InstallerRun;
using testing::LocalService;
using testing::TemporaryFolder;

class TimeBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override { remove_channel_files(); }
  void TearDown() override { remove_channel_files(); }
};

json listing(const std::string& asset_url) {
  return json::array(
      {{{"tag_name", "v1.4.0"}, {"assets", json::array({{{"name", "corvane.dmg"}, {"url", asset_url}}})}}});
}

// Standard error is a pipe that is full before the run starts and that
// nobody reads for three windows of the speed floor and of the inactivity
// limit, as when the terminal is paused with Ctrl-S. The installer is held
// up at its first progress line while the image keeps arriving at about
// 1.6 MB/s; once the pipe is read again the download goes on and completes.
TEST_F(TimeBoundsTest, TimeHeldUpOnOurOwnSideIsNotCountedAgainstTheService) {
  constexpr std::size_t IMAGE_SIZE = 2 * 1024 * 1024;
  constexpr auto WINDOW = std::chrono::milliseconds(1000);
  constexpr auto UNREAD_FOR = 3 * WINDOW;
  LocalService service(
      json{{"/releases", {{"body", listing("{base}/corvane.dmg").dump()}}},
           {"/corvane.dmg", {{"body_size", IMAGE_SIZE}, {"piece_size", 32768}, {"piece_every", 0.02}}}});

  TemporaryFolder folder;
  const std::string pipe_path = (folder.path() / "standard-error").string();
  ASSERT_EQ(::mkfifo(pipe_path.c_str(), 0600), 0);
  UniqueFd reader(::open(pipe_path.c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(reader.valid());
  {
    UniqueFd filler(::open(pipe_path.c_str(), O_WRONLY | O_NONBLOCK));
    ASSERT_TRUE(filler.valid());
    while (::write(filler.get(), ".", 1) == 1) {
    }
  }

  std::string standard_error;
  std::thread drain([&] {
    std::this_thread::sleep_for(UNREAD_FOR);
    ::fcntl(reader.get(), F_SETFL, ::fcntl(reader.get(), F_GETFL) & ~O_NONBLOCK);
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(reader.get(), buffer, sizeof buffer);
      if (got > 0) {
        standard_error.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        return;
      }
    }
  });
  InstallerRun runner;
  const auto started = std::chrono::steady_clock::now();
  auto result = runner.run({.service_url = service.base_url(),
                            .environment = {{"CORVANE_TEST_MIN_SPEED_WINDOW_MS", std::to_string(WINDOW.count())},
                                            {"CORVANE_TEST_MIN_SPEED_BPS", "1024"},
                                            {"CORVANE_TEST_INACTIVITY_MS", std::to_string(WINDOW.count())}},
                            .shell_prefix = "exec 2>'" + pipe_path + "';"});
  const auto took = std::chrono::steady_clock::now() - started;
  drain.join();

  EXPECT_GE(took, UNREAD_FOR) << "the installer was never held up";
  const std::string last_line = standard_error.substr(standard_error.rfind('\r') + 1);
  EXPECT_EQ(result.exit.exit_status, 0) << last_line;
  EXPECT_EQ(last_line, "  2.0 MB / 2.0 MB  \u2022  100%\n");
  EXPECT_EQ(std::filesystem::file_size(result.tmpdir / "corvane-installer" / "corvane.dmg"), IMAGE_SIZE);
  EXPECT_EQ(result.calls_of("open").size(), 1u);
}

}  // namespace
}  // namespace corvane
