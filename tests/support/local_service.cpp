#include "local_service.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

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
  static const fs::path folder = fs::path(CORVANE_TEST_BINARY_DIR) / "test-pki";
  std::call_once(made, [] {
    auto made_pki = run_child(
        {.argv = {"bash", std::string(CORVANE_TEST_SOURCE_DIR) + "/support/make_test_certs.sh", folder.string()},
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
  std::vector<std::string> argv = {
      CORVANE_TEST_PYTHON, std::string(CORVANE_TEST_SOURCE_DIR) + "/support/fake_service.py",
      "--routes",          routes_file.string(),
      "--port-file",       port_file.string(),
      "--log-dir",         (folder_.path() / "requests").string()};
  if (tls_) {
    const fs::path pki = test_certificates();
    argv.insert(argv.end(), {"--tls-cert", (pki / (identity.certificate + ".pem")).string(), "--tls-key",
                             (pki / (identity.certificate + ".key")).string()});
  }
  auto started = start_child({.argv = argv, .standard_input = StreamSetup::null_device});
  if (!started) throw std::runtime_error("cannot start fake_service.py: " + started.error());
  process_ = std::move(*started);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!fs::exists(port_file)) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("fake_service.py did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  port_ = std::stoi(read_file(port_file));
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

int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);  // bound but never listening, then released: connecting is refused
  return ntohs(address.sin_port);
}

}  // namespace corvane::testing
