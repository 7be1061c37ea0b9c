#include "local_service.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "base/unique_fd.hpp"

namespace corvane::testing {
namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (fs::temp_directory_path() / "corvane-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

fs::path test_certificates() {
  static std::once_flag made;
  static const fs::path folder = fs::path(CORVANE_TEST_BINARY_DIR) / "test-pki-3";
  std::call_once(made, [] {
    auto made_pki = run_child({.argv = {"bash", std::string(CORVANE_TEST_SOURCE_DIR) + "/support/make_test_certs.sh",
                                        folder.string(), CORVANE_TEST_PYTHON},
                               .standard_output = StreamSetup::capture,
                               .standard_error = StreamSetup::capture});
    if (!made_pki || !made_pki->exit.succeeded()) {
      throw std::runtime_error("make_test_certs.sh failed: " +
                               (made_pki ? made_pki->standard_error : made_pki.error()));
    }
  });
  return folder;
}

LocalService::LocalService(const nlohmann::json& routes, ServiceIdentity identity)
    : tls_(!identity.certificate.empty()) {
  const fs::path routes_file = folder_.path() / "routes.json";
  const fs::path port_file = folder_.path() / "port";
  fs::create_directory(folder_.path() / "requests");
  write_file(routes_file, routes.dump());
  // The service needs only the standard library, and the site packages'
  // setup (-S skips it) would cost more than the service's own start.
  std::vector<std::string> argv = {CORVANE_TEST_PYTHON, "-S",
                                   std::string(CORVANE_TEST_SOURCE_DIR) + "/support/fake_service.py"};
  argv.insert(argv.end(), {"--routes", routes_file.string(), "--port-file", port_file.string(), "--log-dir",
                           (folder_.path() / "requests").string()});
  if (tls_) {
    const fs::path pki = test_certificates();
    argv.insert(argv.end(), {"--tls-cert", (pki / (identity.certificate + ".pem")).string(), "--tls-key",
                             (pki / (identity.certificate + ".key")).string()});
  }
  // The service writes its port into a FIFO once it listens, and we wait for
  // those bytes. Our own writer keeps the FIFO from reading as ended before
  // the service opens it, on every platform; a service that dies first is
  // noticed at the deadline.
  if (::mkfifo(port_file.c_str(), 0600) != 0) throw std::runtime_error("cannot make the port FIFO");
  UniqueFd port_reader(::open(port_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  UniqueFd port_writer(::open(port_file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (!port_reader.valid() || !port_writer.valid()) throw std::runtime_error("cannot open the port FIFO");
  auto started = start_child({.argv = argv, .standard_input = StreamSetup::null_device});
  if (!started) throw std::runtime_error("cannot start fake_service.py: " + started.error());
  process_ = std::move(*started);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  std::string port;
  // The port is a few digits written at once; the service closes the FIFO
  // right after, but our writer keeps it open, so the digits end the wait.
  while (port.empty()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{.fd = port_reader.get(), .events = POLLIN, .revents = 0};
    const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) throw std::runtime_error("fake_service.py did not start");
    char digits[16];
    const ssize_t got = ::read(port_reader.get(), digits, sizeof digits);
    if (got > 0) port.assign(digits, static_cast<std::size_t>(got));
  }
  port_ = std::stoi(port);
}

std::string LocalService::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> LocalService::requests() const {
  std::vector<std::string> heads;
  for (int i = 1;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "request-%03d.bin", i);
    const fs::path file = folder_.path() / "requests" / name;
    if (!fs::exists(file)) return heads;
    heads.push_back(read_file(file));
  }
}

ClosedPort::ClosedPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!socket_.valid() || ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot hold a loopback port");
  }
  port_ = ntohs(address.sin_port);
}

}  // namespace corvane::testing
