// Variables in the user's environment that the TLS library, libcurl or the
// C library would act on: none may steer a request or stall a run, in the
// installer or in the release check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "installer_run.hpp"
#include "local_service.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Far beyond a run's own second or so, and still short: a run that waits on
// a FIFO would wait for ever.
constexpr std::chrono::seconds RUN_LIMIT{20};

// The allowance used up, with its reset an hour ahead: a request that must
// get through TLS, and a sentence with a local time in it.
json rate_limited_list() {
  const auto reset =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
      3600;
  json headers = json::array(
      {json::array({"X-RateLimit-Remaining", "0"}), json::array({"X-RateLimit-Reset", std::to_string(reset)})});
  return json{{"/releases", {{"status", 403}, {"headers", headers}}}};
}

TEST(HostileEnvironment, NeitherStallsNorSteersEitherProgram) {
  const testing::TemporaryFolder room;
  const fs::path fifo = room.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path key_log = room.path() / "keys.log";
  const fs::path openssl_conf = room.path() / "openssl.cnf";
  std::ofstream(openssl_conf) << "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = narrow\n"
                                 "[narrow]\nSignatureAlgorithms = RSA+SHA512\n";
  const testing::LocalService service(rate_limited_list(), testing::ServiceIdentity{"server"});

  struct Outcome {
    ChildExit exit;
    std::string standard_error;
  };
  testing::InstallerRun runner;
  // No stand-in tools: they are Python, which reads TZ as it starts, and
  // the tools are given the user's environment unchanged; what is judged
  // here is the installer alone, whose dialogs are then best-effort misses.
  const auto installer = [&](const std::map<std::string, std::string>& environment) {
    const auto result = runner.run(
        {.service_url = service.base_url(), .tools = {}, .environment = environment, .time_limit = RUN_LIMIT});
    return Outcome{result.exit, result.standard_error};
  };
  const auto check = [&](const std::map<std::string, std::string>& environment) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "CORVANE_TEST_SERVICE_URL=" + service.base_url(),
                                    "CORVANE_TEST_TRUSTED_ROOTS=" + (testing::test_certificates() / "ca.pem").string()};
    for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
    auto finished = run_child({.argv = {CORVANE_RELEASE_CHECK_UNDER_TEST},
                               .standard_input = StreamSetup::null_device,
                               .standard_output = StreamSetup::capture,
                               .standard_error = StreamSetup::capture,
                               .environment = env,
                               .time_limit = RUN_LIMIT});
    if (!finished) throw std::runtime_error("cannot run the check: " + finished.error());
    return Outcome{finished->exit, finished->standard_error};
  };

  // Local time as UTC: what a zone file that cannot be read safely gives.
  const std::map<std::string, std::string> utc = {{"TZ", "UTC0"}};
  struct Case {
    std::string name;
    std::map<std::string, std::string> environment;
  };
  const std::vector<Case> cases = {
      {"an OpenSSL configuration that narrows the signature algorithms",
       {{"OPENSSL_CONF", openssl_conf.string()}, {"TZ", "UTC0"}}},
      {"a key log that is a FIFO", {{"SSLKEYLOGFILE", fifo.string()}, {"TZ", "UTC0"}}},
      {"a key log at a plain path", {{"SSLKEYLOGFILE", key_log.string()}, {"TZ", "UTC0"}}},
      {"a zone file that is a FIFO", {{"TZ", fifo.string().insert(0, 1, ':')}}},
      {"a zone file that is a FIFO in the zone folder", {{"TZ", "fifo"}, {"TZDIR", room.path().string()}}},
  };
  for (const auto& [program, run] :
       std::vector<std::pair<std::string, std::function<Outcome(const std::map<std::string, std::string>&)>>>{
           {"installer", installer}, {"release check", check}}) {
    const Outcome expected = run(utc);
    ASSERT_EQ(expected.exit.exit_status, 1) << program << ": " << expected.standard_error;
    ASSERT_NE(expected.standard_error.find("try again after"), std::string::npos) << expected.standard_error;
    for (const auto& c : cases) {
      SCOPED_TRACE(program + ", " + c.name);
      const Outcome got = run(c.environment);
      EXPECT_FALSE(got.exit.timed_out);
      EXPECT_EQ(got.exit.exit_status, 1);
      EXPECT_EQ(got.standard_error, expected.standard_error);
      // Removed as it is judged, so each case is judged on its own.
      EXPECT_FALSE(fs::remove(key_log));
    }
  }
}

}  // namespace
}  // namespace corvane
