// The time bounds of a run, end to end: they hold from the first name lookup
// to the last byte, and they judge the service, never our own side.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "base/unique_fd.hpp"
#include "files/progress_channel.hpp"
#include "installer_run.hpp"
#include "local_service.hpp"
#include "release_list_builder.hpp"

namespace corvane {
namespace {

using nlohmann::json;
using testing::InstallerRun;
using testing::LocalService;
using testing::TemporaryFolder;

class TimeBoundsTest : public ::testing::Test {};

std::string listing(const std::string& asset_url) {
  return testing::release_list_json({.name = nullptr, .assets = {{.url = asset_url}}});
}

// Standard error is a pipe that is full before the run starts and that
// nobody reads for three windows of the speed floor and of the inactivity
// limit, as when the terminal is paused with Ctrl-S, while the image
// arrives at about 1.6 MB/s. The live progress line is skipped while there
// is no room for it, so the image is read on and the service's limits are
// never at stake; the download completes. (Time our own side holds a body
// is not counted against the service: http_test.cpp shows that directly.)
TEST_F(TimeBoundsTest, APausedTerminalHoldsNeitherTheDownloadNorItsTimeLimits) {
  constexpr std::size_t IMAGE_SIZE = 2 * 1024 * 1024;
  constexpr auto WINDOW = std::chrono::milliseconds(1000);
  constexpr auto UNREAD_FOR = 3 * WINDOW;
  LocalService service(
      json{{"/releases", {{"body", listing("{base}/corvane.dmg")}}},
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
  auto result = runner.run({.service_url = service.base_url(),
                            .environment = {{"CORVANE_TEST_MIN_SPEED_WINDOW_MS", std::to_string(WINDOW.count())},
                                            {"CORVANE_TEST_MIN_SPEED_BPS", "1024"},
                                            {"CORVANE_TEST_INACTIVITY_MS", std::to_string(WINDOW.count())}},
                            .shell_prefix = "exec 2>'" + pipe_path + "';"});
  drain.join();

  // What the installer wrote once the pipe was read again, past the filling.
  const std::size_t written_from = std::min(standard_error.find_first_not_of('.'), standard_error.size());
  EXPECT_EQ(result.exit.exit_status, 0) << standard_error.substr(written_from);
  EXPECT_EQ(std::filesystem::file_size(result.tmpdir / "corvane-installer" / "corvane.dmg"), IMAGE_SIZE);
  EXPECT_EQ(result.calls_of("open").size(), 1u);
}

// The image's heads each come just inside the head's limit (here 1 s), so
// no hop is too slow on its own; the time to the body's first byte (here
// 2 s) still holds across the hops, and past a final head that is followed
// by silence, before the inactivity limit (here 1.5 s) would end it.
TEST_F(TimeBoundsTest, TheImageMustBeginWithinItsBoundHoweverItsHopsAreSpread) {
  const auto hop = [](const std::string& next) {
    return json{{"status", 302}, {"headers", json::array({json::array({"Location", next})})}, {"delay_head", 0.8}};
  };
  struct Case {
    std::string name;
    json routes;
    std::string failure;  // the failure line on standard error, after "{base}" is put in
  };
  const std::vector<Case> cases = {
      {"four redirects, then the image",
       {{"/corvane.dmg", hop("/hop/1")},
        {"/hop/1", hop("/hop/2")},
        {"/hop/2", hop("/hop/3")},
        {"/hop/3", hop("/hop/4")},
        {"/hop/4", {{"body", "image bytes"}, {"delay_head", 0.8}}}},
       "Download failed: Download failed: {base}/corvane.dmg: Network Error: timed out waiting for the response: the "
       "body did not begin within 2 s of the request"},
      {"a redirect, then a head and silence",
       {{"/corvane.dmg", hop("/hop/1")},
        {"/hop/1", {{"body_size", 100}, {"delay_head", 0.8}, {"stall_after_head", true}}}},
       "Download failed: Read: timed out waiting for response data: the body did not begin within 2 s of the "
       "request"},
  };
  InstallerRun runner;
  for (const auto& c : cases) {
    json routes = c.routes;
    routes["/releases"] = {{"body", listing("{base}/corvane.dmg")}};
    LocalService service(routes);
    auto result = runner.run({.service_url = service.base_url(),
                              .environment = {{"CORVANE_TEST_HEAD_MS", "1000"},
                                              {"CORVANE_TEST_BODY_START_MS", "2000"},
                                              {"CORVANE_TEST_INACTIVITY_MS", "1500"}}});
    EXPECT_EQ(result.exit.exit_status, 1) << c.name;
    std::string line = c.failure + "\n";
    if (const auto at = line.find("{base}"); at != std::string::npos) line.replace(at, 6, service.base_url());
    EXPECT_NE(result.standard_error.find(line), std::string::npos) << c.name << ": " << result.standard_error;
    EXPECT_TRUE(result.calls_of("open").empty()) << c.name;
  }
}

// Runs the installer once per request that needs a name, with every name
// left unanswered by `silence` (environment for the run, a launcher to start
// it through): each such request fails once the connection phase's budget
// (here 2 s) is spent, and the release list's deadline holds from the first
// lookup on. A lookup that never ends holds up neither the request nor the
// run: the installer reports and exits while it still waits.
void expect_each_request_ends_within_its_bounds(const std::map<std::string, std::string>& silence,
                                                const std::vector<std::string>& launcher) {
  LocalService service(json{
      {"/releases", {{"body", listing("http://images.corvane.test/corvane.dmg")}}},
      {"/moved/releases",
       {{"status", 302},
        {"headers", json::array({json::array({"Location", "http://releases.corvane.test/releases"})})}}},
  });
  const std::string two_seconds = "no answer came within 2 s";
  struct Case {
    std::string name;
    std::string service_url;
    std::map<std::string, std::string> environment;
    std::string failure;  // the failure line on standard error
  };
  const std::vector<Case> cases = {
      {"the release list",
       "http://releases.corvane.test",
       {{"CORVANE_TEST_CONNECT_MS", "2000"}},
       "Failed to check for updates: API error: http://releases.corvane.test/releases: Dns Failed: resolve dns name "
       "'releases.corvane.test:80': " +
           two_seconds},
      {"the release list after a redirect",
       service.base_url() + "/moved",
       {{"CORVANE_TEST_CONNECT_MS", "2000"}},
       "Failed to check for updates: API error: " + service.base_url() +
           "/moved/releases: Dns Failed: resolve dns name "
           "'releases.corvane.test:80': " +
           two_seconds},
      {"the image",
       service.base_url(),
       {{"CORVANE_TEST_CONNECT_MS", "2000"}},
       "Download failed: Download failed: http://images.corvane.test/corvane.dmg: Dns Failed: resolve dns name "
       "'images.corvane.test:80': " +
           two_seconds},
      {"the release list's deadline before the connection phase's",
       "http://releases.corvane.test",
       {{"CORVANE_TEST_LIST_DEADLINE_MS", "1500"}},
       "Failed to check for updates: API error: http://releases.corvane.test/releases: Network Error: timed out: no "
       "complete answer within 1500 ms"},
  };
  InstallerRun runner;
  for (const auto& c : cases) {
    auto environment = c.environment;
    environment.insert(silence.begin(), silence.end());
    const auto started = std::chrono::steady_clock::now();
    auto result = runner.run({.service_url = c.service_url, .environment = environment, .launcher = launcher});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::seconds(6)) << c.name;
    EXPECT_EQ(result.exit.exit_status, 1) << c.name;
    const std::string line = c.failure + "\n";
    EXPECT_TRUE(result.standard_error.starts_with(line) || result.standard_error.find("\n" + line) != std::string::npos)
        << c.name << ": " << result.standard_error;
  }
}

// The test entry's resolver answers numbers and never answers a name, as
// behind a name server that replies to no query; every platform can have it.
TEST_F(TimeBoundsTest, ANameLookupThatNeverAnswersEndsEachRequestWithinItsBounds) {
  expect_each_request_ends_within_its_bounds({{"CORVANE_TEST_SILENT_NAME_LOOKUP", "1"}}, {});
}

// A name server that takes every query and never answers: UDP and TCP on
// port 53 of 127.0.0.1, bound and never read.
class SilentNameServer {
 public:
  SilentNameServer() {
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
      UniqueFd socket(::socket(AF_INET, type, 0));
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(53);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (!socket.valid() || ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          (type == SOCK_STREAM && ::listen(socket.get(), 16) != 0)) {
        refusal_ = std::string("port 53 of 127.0.0.1: ") + std::strerror(errno);
        return;
      }
      sockets_.push_back(std::move(socket));
    }
  }
  /// Why the server could not be set up; empty when it is listening.
  const std::string& refusal() const { return refusal_; }

 private:
  std::vector<UniqueFd> sockets_;
  std::string refusal_;
};

// The same requests with the system's own resolver, behind a real name
// server that never answers, told to wait 30 s per query and to ask five
// times, as an odd network would. It needs a private resolver configuration,
// which only a Linux mount namespace made as root gives.
TEST_F(TimeBoundsTest, ASilentNameServerEndsEachRequestWithinItsBounds) {
  static constexpr const char* UNSHARE = "/usr/bin/unshare";
  if (::access(UNSHARE, X_OK) != 0) GTEST_SKIP() << "needs " << UNSHARE << " to give the run a private resolver";
  SilentNameServer name_server;
  if (!name_server.refusal().empty()) GTEST_SKIP() << "no silent name server: " << name_server.refusal();
  TemporaryFolder folder;
  const std::string resolver_configuration = (folder.path() / "resolv.conf").string();
  testing::write_file(resolver_configuration, "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n");
  // The configuration is bound over the system's one in a mount namespace
  // of the run's own, so nothing outside the run sees it.
  const std::vector<std::string> launcher = {UNSHARE,
                                             "--mount",
                                             "/bin/sh",
                                             "-c",
                                             "/bin/mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"",
                                             resolver_configuration};
  {
    std::vector<std::string> probe = launcher;
    probe.push_back("/bin/true");
    auto made = run_child({.argv = probe,
                           .standard_input = StreamSetup::null_device,
                           .standard_output = StreamSetup::capture,
                           .standard_error = StreamSetup::capture});
    if (!made || !made->exit.succeeded()) {
      GTEST_SKIP() << "cannot make a mount namespace with a private resolver configuration (needs root): "
                   << (made ? made->standard_error : made.error());
    }
  }
  expect_each_request_ends_within_its_bounds({}, launcher);
}

}  // namespace
}  // namespace corvane
