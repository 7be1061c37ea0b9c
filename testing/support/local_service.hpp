#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.hpp"
#include "base/unique_fd.hpp"

namespace corvane::testing {

/// A folder that is removed with everything in it.
class TemporaryFolder {
 public:
  TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

/// The test PKI, made once per test run: ca.pem, server.pem, expired.pem, ...
std::filesystem::path test_certificates();

/// Which certificate a TLS service presents; empty for plain HTTP.
struct ServiceIdentity {
  // "server", "expired", "not_yet_valid", "wrong_host", "untrusted", "expired_intermediate", "many_hosts"
  std::string certificate;
};

/// A scripted HTTP(S) server on 127.0.0.1 (testing/support/fake_service.py),
/// answering each request target from `routes` and recording request heads.
class LocalService {
 public:
  explicit LocalService(const nlohmann::json& routes, ServiceIdentity identity = {});
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;
  ~LocalService() = default;

  std::string base_url() const;
  std::string url(std::string_view target) const { return base_url() + std::string(target); }
  int port() const { return port_; }

  /// Raw request heads, in arrival order.
  std::vector<std::string> requests() const;

 private:
  TemporaryFolder folder_;
  bool tls_ = false;
  int port_ = 0;
  std::optional<Child> process_;
};

/// A loopback port that refuses every connection for as long as this lives.
/// A socket bound to it and never listening holds it, so no other process
/// can take the port meanwhile and start answering.
class ClosedPort {
 public:
  ClosedPort();
  int port() const { return port_; }

 private:
  UniqueFd socket_;
  int port_ = 0;
};

}  // namespace corvane::testing
