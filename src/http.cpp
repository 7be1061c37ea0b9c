#include "http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "gzip_decoder.hpp"
#include "http_failure.hpp"
#include "http_url.hpp"

namespace corvane {
namespace {

constexpr int REDIRECT_LIMIT = 5;  // the fifth redirect response fails
constexpr std::size_t PENDING_LIMIT = 65536;
constexpr int POLL_INTERVAL_MS = 100;

void initialise_curl_once() {
  static const bool initialised = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)initialised;
}

bool is_visible_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
}

std::string_view trim_http_space(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' ||
                            value.back() == '\n')) {
    value.remove_suffix(1);
  }
  return value;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool is_followed_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct HeaderField {
  std::string name;
  std::string value;
};

std::optional<std::string> find_header(const std::vector<HeaderField>& fields, std::string_view name) {
  for (const auto& field : fields) {
    if (!equals_ignoring_case(field.name, name)) continue;
    std::string_view value = trim_http_space(field.value);
    if (!is_visible_header_text(value)) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace

/// One hop of a request: a fresh easy handle on its own multi handle, driven
/// by whoever pulls the head or the body.
struct Transfer {
  enum class HeadOutcome { pending, deliver, failure_status, redirect };

  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};

  long status = 0;
  std::vector<HeaderField> headers;
  HeadOutcome head = HeadOutcome::pending;

  std::string pending;
  std::size_t pending_offset = 0;
  bool paused = false;
  bool finished = false;
  CURLcode result = CURLE_OK;

  std::optional<GzipDecoder> gzip;
  std::vector<char> compressed;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    if (header_list) curl_slist_free_all(header_list);
  }

  std::size_t unread() const { return pending.size() - pending_offset; }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->take_header_line(std::string_view(data, size * count));
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->take_body(std::string_view(data, size * count));
  }

  std::size_t take_header_line(std::string_view line) {
    const std::size_t accepted = line.size();
    if (line.empty()) return accepted;
    if (line.starts_with("HTTP/")) {
      // A new status line: interim (1xx) heads before it are forgotten.
      headers.clear();
      status = 0;
      auto space = line.find(' ');
      if (space != std::string_view::npos) {
        std::string_view code = line.substr(space + 1, 3);
        for (char c : code) {
          if (c < '0' || c > '9') break;
          status = status * 10 + (c - '0');
        }
      }
      return accepted;
    }
    if (line == "\r\n" || line == "\n") {
      if (status >= 100 && status < 200) return accepted;
      if (status >= 400) {
        head = HeadOutcome::failure_status;
        return 0;  // stops the transfer before any body byte is read
      }
      if (is_followed_redirect_status(status) && find_header(headers, "location")) {
        head = HeadOutcome::redirect;
        return 0;
      }
      head = HeadOutcome::deliver;
      return accepted;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
      headers.back().value.append(" ").append(trim_http_space(line));
      return accepted;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return accepted;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    return accepted;
  }

  std::size_t take_body(std::string_view data) {
    if (unread() == 0) {
      pending.clear();
      pending_offset = 0;
    } else if (unread() + data.size() > PENDING_LIMIT) {
      paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    pending.append(data);
    return data.size();
  }

  void collect_finished() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        finished = true;
        result = message->data.result;
      }
    }
  }

  template <typename Done>
  void drive_until(Done done) {
    while (!done() && !finished) {
      int running = 0;
      curl_multi_perform(multi, &running);
      collect_finished();
      if (done() || finished) break;
      curl_multi_poll(multi, nullptr, 0, POLL_INTERVAL_MS, nullptr);
    }
  }

  std::string body_failure_text() const {
    switch (result) {
      case CURLE_PARTIAL_FILE:
        return "response body closed before all bytes were read";
      case CURLE_OPERATION_TIMEDOUT:
        return std::string("timed out waiting for response data: ") + error_buffer;
      default:
        return error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(result));
    }
  }

  std::expected<std::size_t, HttpFailure> read_raw(std::span<char> buffer) {
    if (unread() == 0 && !finished) {
      if (paused) {
        paused = false;
        curl_easy_pause(easy, CURLPAUSE_CONT);
      }
      drive_until([this] { return unread() > 0; });
    }
    if (unread() > 0) {
      std::size_t n = std::min(unread(), buffer.size());
      std::memcpy(buffer.data(), pending.data() + pending_offset, n);
      pending_offset += n;
      return n;
    }
    if (result != CURLE_OK) {
      const auto kind = result == CURLE_OPERATION_TIMEDOUT ? HttpFailureKind::timed_out : HttpFailureKind::body;
      return std::unexpected(HttpFailure{kind, body_failure_text()});
    }
    return 0;
  }

  std::expected<std::size_t, HttpFailure> read_decoded(std::span<char> buffer) {
    for (;;) {
      auto produced = gzip->decode(buffer);
      if (!produced) return std::unexpected(HttpFailure{HttpFailureKind::body, produced.error()});
      if (*produced > 0) return *produced;
      auto got = read_raw(compressed);
      if (!got) return got;
      if (*got == 0) {
        if (gzip->at_member_boundary()) return 0;
        return std::unexpected(HttpFailure{HttpFailureKind::body, "gzip stream ended before its end"});
      }
      gzip->feed(std::span<const char>(compressed.data(), *got));
    }
  }
};

namespace {

std::unique_ptr<Transfer> start_hop(const RequestUrl& url, const HttpRequest& request,
                                    const HttpSettings& settings) {
  auto transfer = std::make_unique<Transfer>();
  transfer->multi = curl_multi_init();
  transfer->easy = curl_easy_init();
  CURL* easy = transfer->easy;

  // Our own header list replaces curl's defaults for Accept; curl adds only
  // Host, so the request carries exactly the headers the conventions name.
  std::vector<std::string> lines = {"Accept: " + request.accept, "User-Agent: " + request.user_agent,
                                    "accept-encoding: gzip"};
  if (auto authorization = url.basic_authorization()) lines.push_back("Authorization: " + *authorization);
  for (const auto& line : lines) transfer->header_list = curl_slist_append(transfer->header_list, line.c_str());

  curl_easy_setopt(easy, CURLOPT_CURLU, url.for_request());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->header_list);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_buffer);
  // A receive buffer as large as one body read lets each read take a whole
  // 64 KiB instead of alternating with 16 KiB leftovers.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(PENDING_LIMIT));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
  const long stall_seconds = std::max<long>(1, static_cast<long>((settings.inactivity_timeout.count() + 999) / 1000));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, stall_seconds);
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(easy, CURLOPT_SSL_ENABLE_ALPN, 0L);
  // Only the built-in roots: no bundle or folder from the system on top.
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_blob roots{const_cast<char*>(settings.trusted_roots_pem.data()), settings.trusted_roots_pem.size(),
                  CURL_BLOB_COPY};
  curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &roots);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl_multi_add_handle(transfer->multi, easy);
  return transfer;
}

}  // namespace

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

long HttpResponse::status() const { return transfer_->status; }

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  return find_header(transfer_->headers, name);
}

std::expected<std::size_t, HttpFailure> HttpResponse::read(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  if (transfer_->gzip) return transfer_->read_decoded(buffer);
  return transfer_->read_raw(buffer);
}

std::expected<HttpResponse, HttpFailure> http_get(const HttpRequest& request, const HttpSettings& settings) {
  initialise_curl_once();
  auto first = RequestUrl::parse(request.url);
  const auto transport = [](std::string text) { return std::unexpected(HttpFailure{HttpFailureKind::transport, std::move(text)}); };
  if (!first) return transport(transport_failure(std::nullopt, "Bad URL", first.error()));
  if (!first->has_http_scheme()) return transport(transport_failure(first->display(), "Unknown Scheme"));

  RequestUrl current = *first;
  for (int redirects = 0;; ++redirects) {
    auto transfer = start_hop(current, request, settings);
    transfer->drive_until([&] { return transfer->head != Transfer::HeadOutcome::pending; });

    switch (transfer->head) {
      case Transfer::HeadOutcome::pending: {
        const auto kind = transfer->result == CURLE_OPERATION_TIMEDOUT ? HttpFailureKind::timed_out
                                                                       : HttpFailureKind::transport;
        return std::unexpected(HttpFailure{kind, describe_transfer_failure(transfer->easy, transfer->result,
                                                                           transfer->error_buffer, first->display(),
                                                                           current.host_and_port())});
      }
      case Transfer::HeadOutcome::failure_status: {
        std::string text = *current.display() + ": status code " + std::to_string(transfer->status);
        if (redirects > 0) text += " (redirected from " + *first->display() + ")";
        return std::unexpected(HttpFailure{HttpFailureKind::status, text});
      }
      case Transfer::HeadOutcome::redirect: {
        if (redirects + 1 >= REDIRECT_LIMIT) {
          return transport(transport_failure(first->display(), "Too Many Redirects",
                                                   "reached max redirects (" + std::to_string(REDIRECT_LIMIT) + ")"));
        }
        auto next = current.resolve(*find_header(transfer->headers, "location"));
        if (!next) return transport(transport_failure(first->display(), "Bad Header", next.error()));
        if (!next->has_http_scheme()) {
          return transport(transport_failure(first->display(), "Unknown Scheme"));
        }
        current = std::move(*next);
        continue;
      }
      case Transfer::HeadOutcome::deliver:
        break;
    }

    auto coding = find_header(transfer->headers, "content-encoding");
    if (coding && (*coding == "gzip" || *coding == "x-gzip")) {
      transfer->gzip.emplace();
      transfer->compressed.resize(PENDING_LIMIT);
      std::erase_if(transfer->headers, [](const HeaderField& field) {
        return equals_ignoring_case(field.name, "content-encoding") ||
               equals_ignoring_case(field.name, "content-length");
      });
    }
    return HttpResponse(std::move(transfer));
  }
}

std::expected<std::string, HttpFailure> read_whole_body(HttpResponse& response) {
  std::string body;
  std::vector<char> buffer(PENDING_LIMIT);
  for (;;) {
    auto got = response.read(buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return body;
    body.append(buffer.data(), *got);
  }
}

}  // namespace corvane
