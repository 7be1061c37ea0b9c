#include "http_resolver.hpp"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <future>
#include <memory>
#include <thread>

namespace corvane {
namespace {

// getaddrinfo cannot be cancelled or bounded; it runs beside us so that only
// our wait is bounded, and a lookup that outlives the wait keeps its own
// copies of what it needs.
int lookup(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int code = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (found) ::freeaddrinfo(found);
  return code;
}

}  // namespace

std::optional<std::string> resolver_failure_text(const std::string& host_and_port, std::chrono::milliseconds wait) {
  const auto colon = host_and_port.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string host = host_and_port.substr(0, colon);
  std::string port = host_and_port.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  std::packaged_task<int()> task([host, port] { return lookup(host, port); });
  std::future<int> answer = task.get_future();
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error&) {
    return std::nullopt;  // no thread to spare: curl's words will do
  }
  if (answer.wait_for(wait) != std::future_status::ready) return std::nullopt;
  const int code = answer.get();
  if (code == 0) return std::nullopt;
  return std::string(::gai_strerror(code));
}

}  // namespace corvane
