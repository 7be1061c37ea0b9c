/*
 * Resolves a host name on a detached thread while the caller waits for a bounded time.
 * look_up_host shares a PendingLookup with that thread; run_lookup calls the resolver, fills the
 * result in under the mutex and signals it. The caller then turns the result into addresses or a
 * LookupFailure, or gives up and leaves the thread to finish.
 */
#include "http/hop/http_resolver.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/posix_io.hpp"

namespace corvane {
namespace {

/// What the lookup thread and the waiting caller share; whichever lets go
/// last frees it, so an abandoned lookup writes only into its own memory.
struct PendingLookup {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  int code = 0;
  int system_error = 0;
  std::vector<std::string> addresses;
};

// Gives nothing for a family other than IPv4 and IPv6 or for an address too short for its family,
// and the caller skips such entries.
std::optional<std::string> numeric_address(const addrinfo& entry) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* address = nullptr;
  if (entry.ai_family == AF_INET && entry.ai_addrlen >= sizeof(sockaddr_in)) {
    address = &reinterpret_cast<const sockaddr_in*>(entry.ai_addr)->sin_addr;
  } else if (entry.ai_family == AF_INET6 && entry.ai_addrlen >= sizeof(sockaddr_in6)) {
    address = &reinterpret_cast<const sockaddr_in6*>(entry.ai_addr)->sin6_addr;
  } else {
    return std::nullopt;
  }
  if (!::inet_ntop(entry.ai_family, address, text, sizeof text)) return std::nullopt;
  return std::string(text);
}

void run_lookup(const std::shared_ptr<PendingLookup>& lookup, NameLookup resolver, const std::string& host,
                const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo would list an address once for each type it supports.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int code = resolver(host.c_str(), port.c_str(), &hints, &found);
  // errno belongs to this thread and later calls may change it, so it is taken at once; it means
  // something only when the code is EAI_SYSTEM.
  const int system_error = errno;
  std::vector<std::string> addresses;
  for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
    if (auto address = numeric_address(*entry)) addresses.push_back(std::move(*address));
  }
  if (found) ::freeaddrinfo(found);
  {
    const std::lock_guard lock(lookup->mutex);
    lookup->code = code;
    lookup->system_error = system_error;
    lookup->addresses = std::move(addresses);
    lookup->done = true;
  }
  // Signalled after the lock is released, so the woken caller need not wait for the mutex.
  lookup->answered.notify_all();
}

// The thread takes no signals, so they keep reaching the run's own thread,
// whose masks and handlers decide what a signal does to a run.
std::optional<std::string> start_lookup_thread(const std::shared_ptr<PendingLookup>& lookup, NameLookup resolver,
                                               const std::string& host, const std::string& port) {
  sigset_t all;
  sigset_t previous;
  // A new thread inherits its creator's mask, so signals are blocked before it starts and the old
  // mask is put back afterwards, even when the start fails.
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  std::optional<std::string> refused;
  try {
    // The lambda copies the strings and the shared pointer, since the thread may outlive the
    // caller's arguments.
    std::thread([lookup, resolver, host, port] { run_lookup(lookup, resolver, host, port); }).detach();
  } catch (const std::system_error& error) {
    refused = std::string("cannot start a lookup: ") + error.what();
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return refused;
}

}  // namespace

std::expected<std::vector<std::string>, LookupFailure> look_up_host(const std::string& host, const std::string& port,
                                                                    std::chrono::milliseconds wait,
                                                                    NameLookup resolver) {
  auto lookup = std::make_shared<PendingLookup>();
  if (auto refused = start_lookup_thread(lookup, resolver, host, port)) {
    return std::unexpected(LookupFailure{.resolver_text = std::move(*refused)});
  }
  std::unique_lock lock(lookup->mutex);
  // Testing done covers both a spurious wakeup and an answer that came before the wait began.
  if (!lookup->answered.wait_for(lock, wait, [&] { return lookup->done; })) {
    return std::unexpected(LookupFailure{.no_answer = true});
  }
  if (lookup->code == EAI_SYSTEM) {
    return std::unexpected(LookupFailure{.resolver_text = system_error_text(lookup->system_error)});
  }
  if (lookup->code != 0) return std::unexpected(LookupFailure{.resolver_text = ::gai_strerror(lookup->code)});
  // The resolver can succeed with entries that numeric_address turned down, which leaves no
  // address to connect to.
  if (lookup->addresses.empty()) {
    return std::unexpected(LookupFailure{.resolver_text = "no IPv4 or IPv6 address"});
  }
  return std::move(lookup->addresses);
}

}  // namespace corvane
