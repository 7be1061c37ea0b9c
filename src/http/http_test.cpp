#include "http/http.hpp"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "local_service.hpp"

namespace corvane {
namespace {

using nlohmann::json;
using testing::LocalService;
using testing::ServiceIdentity;

HttpSettings test_settings() {
  HttpSettings settings;
  settings.trusted_roots_pem = testing::read_file(testing::test_certificates() / "ca.pem");
  settings.inactivity_timeout = std::chrono::milliseconds(2000);
  return settings;
}

std::expected<std::string, std::string> fetch_body(const std::string& url,
                                                   const HttpSettings& settings = test_settings()) {
  auto response = http_get({url, "application/json", "corvane-installer/1.0"}, settings);
  if (!response) return std::unexpected(response.error().text);
  auto body = read_whole_body(*response);
  if (!body) return std::unexpected(body.error().text);
  return *body;
}

// The server takes headers as a list of [name, value] pairs, in order.
json headers(std::initializer_list<std::pair<const char*, const char*>> fields) {
  json list = json::array();
  for (const auto& [name, value] : fields) list.push_back(json::array({name, value}));
  return list;
}

std::string expected_head(const LocalService& service, const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(service.port()) +
         "\r\nAccept: application/json\r\nUser-Agent: corvane-installer/1.0\r\naccept-encoding: gzip\r\n" + extra +
         "\r\n";
}

TEST(HttpRequest, SendsExactlyTheConventionalHeadersWithoutFragmentOrProxy) {
  LocalService service(json{{"*", {{"body", "ok"}}}});
  // Proxy variables must not divert the request.
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  auto body = fetch_body(service.url("/releases?page=1#top"));
  ::unsetenv("http_proxy");
  ::unsetenv("ALL_PROXY");
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, "ok");
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0], expected_head(service, "/releases?page=1"));
}

TEST(HttpRequest, CredentialsInTheUrlBecomeBasicAuthorizationAndAreNeverShown) {
  LocalService service(json{{"/private", {{"body", "ok"}}}});
  const std::string url = "http://user:pa%20ss@127.0.0.1:" + std::to_string(service.port()) + "/private";
  ASSERT_TRUE(fetch_body(url));
  EXPECT_EQ(service.requests()[0], expected_head(service, "/private", "Authorization: Basic dXNlcjpwYSBzcw==\r\n"));

  const testing::ClosedPort closed;
  auto refused = fetch_body("http://user:secret@127.0.0.1:" + std::to_string(closed.port()) + "/x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().find("secret"), std::string::npos) << refused.error();
}

TEST(HttpRedirects, FollowsRelativeAndAbsoluteLocationsWithoutCarryingCredentials) {
  LocalService service(json{
      {"/start", {{"status", 302}, {"headers", headers({{"Location", "next"}})}}},
      {"/next", {{"status", 301}, {"headers", headers({{"Location", "{base}/moved?x=1"}})}}},
      {"/moved?x=1", {{"status", 307}, {"headers", headers({{"location", "/final"}})}}},
      {"/final", {{"status", 308}, {"headers", headers({{"Location", "/end"}})}}},
      {"/end", {{"body", "arrived"}}},
  });
  auto body = fetch_body("http://me:pw@127.0.0.1:" + std::to_string(service.port()) + "/start");
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, "arrived");
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_NE(requests[0].find("Authorization: Basic"), std::string::npos);
  EXPECT_EQ(requests[1], expected_head(service, "/next"));
  EXPECT_EQ(requests[4], expected_head(service, "/end"));
}

// Each hop's name is looked up on its own, and every address found is
// handed on in order: "localhost" may name ::1 first, where nothing listens.
TEST(HttpRedirects, EveryHopConnectsToTheAddressesItsNameResolvesTo) {
  LocalService service(json{
      {"/start", {{"status", 302}, {"headers", headers({{"Location", "/end"}})}}},
      {"/end", {{"body", "arrived"}}},
  });
  auto body = fetch_body("http://localhost:" + std::to_string(service.port()) + "/start");
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, "arrived");
  EXPECT_EQ(service.requests().size(), 2u);
}

TEST(HttpRedirects, TheFifthRedirectResponseFails) {
  json routes;
  for (int i = 0; i < 6; ++i) {
    routes["/r" + std::to_string(i)] = {
        {"status", 302}, {"headers", json::array({json::array({"Location", "/r" + std::to_string(i + 1)})})}};
  }
  routes["/r4"] = {{"body", "four hops"}};
  LocalService four(routes);
  auto reached = fetch_body(four.url("/r0"));
  ASSERT_TRUE(reached) << reached.error();
  EXPECT_EQ(*reached, "four hops");

  routes["/r4"] = {{"status", 303}, {"headers", headers({{"Location", "/r5"}})}};
  LocalService five(routes);
  auto failed = fetch_body(five.url("/r0"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), five.url("/r0") + ": Too Many Redirects: reached max redirects (5)");
  EXPECT_EQ(five.requests().size(), 5u);
}

TEST(HttpStatus, OtherRedirectionStatusesAreSuccessesWithTheirBody) {
  LocalService service(json{
      {"/no-location", {{"status", 302}, {"body", "stay"}}},
      {"/multiple", {{"status", 300}, {"headers", headers({{"Location", "/elsewhere"}})}, {"body", "choices"}}},
      {"/not-modified", {{"status", 304}}},
  });
  EXPECT_EQ(fetch_body(service.url("/no-location")).value_or("?"), "stay");
  EXPECT_EQ(fetch_body(service.url("/multiple")).value_or("?"), "choices");
  EXPECT_EQ(fetch_body(service.url("/not-modified")).value_or("?"), "");
}

TEST(HttpStatus, FourHundredAndAboveFailWithTheFinalUrlAndTheOrigin) {
  LocalService service(json{
      {"/missing", {{"status", 404}, {"body", "not here"}}},
      {"/hop", {{"status", 302}, {"headers", headers({{"Location", "/broken"}})}}},
      {"/broken", {{"status", 500}}},
  });
  auto missing = fetch_body(service.url("/missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), service.url("/missing") + ": status code 404");
  auto broken = fetch_body(service.url("/hop"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), service.url("/broken") + ": status code 500 (redirected from " + service.url("/hop") + ")");
}

TEST(HttpBody, GzipIsDecodedAndItsHeadersRemovedOtherCodingsPassThrough) {
  const std::string text(100000, 'z');
  LocalService service(json{
      {"/gzip", {{"body", text}, {"gzip", "gzip"}}},
      {"/x-gzip", {{"body", text}, {"gzip", "x-gzip"}}},
      {"/deflate", {{"body", "raw"}, {"headers", headers({{"Content-Encoding", "deflate"}})}}},
      {"/cut-gzip", {{"body", text}, {"gzip", true}, {"cut_after", 40}, {"content_length", false}}},
  });
  for (const char* target : {"/gzip", "/x-gzip"}) {
    auto response = http_get({service.url(target), "a", "b"}, test_settings());
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_FALSE(response->header("Content-Encoding"));
    EXPECT_FALSE(response->header("Content-Length"));
    EXPECT_EQ(read_whole_body(*response).value_or("?"), text) << target;
  }
  auto deflate = http_get({service.url("/deflate"), "a", "b"}, test_settings());
  ASSERT_TRUE(deflate);
  EXPECT_EQ(deflate->header("content-encoding").value_or("?"), "deflate");
  EXPECT_EQ(read_whole_body(*deflate).value_or("?"), "raw");

  EXPECT_FALSE(fetch_body(service.url("/cut-gzip"))) << "a cut gzip stream must never pass as complete";
}

TEST(HttpBody, FramingByChunksLengthOrClose) {
  LocalService service(json{
      {"/chunked", {{"body_size", 100000}, {"chunked", true}, {"chunk_size", 7000}}},
      {"/until-close", {{"body_size", 5000}, {"content_length", false}}},
      {"/short", {{"body_size", 5000}, {"content_length", 9000}}},
      {"/cut-chunked", {{"body_size", 50000}, {"chunked", true}, {"cut_after", 20000}}},
  });
  EXPECT_EQ(fetch_body(service.url("/chunked")).value_or("").size(), 100000u);
  EXPECT_EQ(fetch_body(service.url("/until-close")).value_or("").size(), 5000u);
  auto short_body = fetch_body(service.url("/short"));
  ASSERT_FALSE(short_body);
  EXPECT_EQ(short_body.error(), "response body closed before all bytes were read");
  EXPECT_FALSE(fetch_body(service.url("/cut-chunked")));
}

TEST(HttpBody, ReadsReturnWhatArrivedAndNeverMoreThanAsked) {
  LocalService service(json{{"/big", {{"body_size", 3 * 1024 * 1024}}}});
  auto response = http_get({service.url("/big"), "a", "b"}, test_settings());
  ASSERT_TRUE(response);
  std::vector<char> buffer(std::size_t{4} * 1024 * 1024);
  std::size_t total = 0;
  for (;;) {
    auto got = response->read(std::span<char>(buffer.data(), 65536));
    ASSERT_TRUE(got) << got.error().text;
    if (*got == 0) break;
    EXPECT_LE(*got, 65536u);
    for (std::size_t i = 0; i < *got; ++i) {
      ASSERT_EQ(static_cast<unsigned char>(buffer[i]), (total + i) % 251) << "at byte " << total + i;
    }
    total += *got;
  }
  EXPECT_EQ(total, 3u * 1024 * 1024);
}

TEST(HttpHeaders, LookupIgnoresCaseTrimsAndRejectsNonVisibleBytes) {
  LocalService service(json{
      {"/h",
       {{"headers", headers({{"X-Plain", "  spaced value \t"}, {"x-plain", "second"}, {"X-Binary", "caf\u00e9"}})}}}});
  auto response = http_get({service.url("/h"), "a", "b"}, test_settings());
  ASSERT_TRUE(response);
  EXPECT_EQ(response->header("X-PLAIN").value_or("?"), "spaced value");
  EXPECT_FALSE(response->header("x-binary"));
  EXPECT_FALSE(response->header("x-absent"));
}

// What the system resolver itself says about a name.
std::string resolver_words(const char* host, const char* port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int code = ::getaddrinfo(host, port, &hints, &found);
  if (found) ::freeaddrinfo(found);
  return code == 0 ? "(resolves)" : ::gai_strerror(code);
}

TEST(HttpFailures, TransportFailuresNameTheUrlAndTheKind) {
  LocalService garbage(json{{"*", {{"raw", "SSH-2.0-something\r\n\r\n"}}}});
  const testing::ClosedPort closed;
  const std::string refused_url = "http://127.0.0.1:" + std::to_string(closed.port()) + "/releases";
  struct Case {
    std::string url;
    std::string starts_with;
  };
  // An IPv6 address is read as an address, never looked up.
  const std::string ipv6_url = "http://[::1]:" + std::to_string(closed.port()) + "/releases";
  const std::vector<Case> cases = {
      {refused_url, refused_url + ": Connection Failed: Connect error: Connection refused"},
      {ipv6_url, ipv6_url + ": Connection Failed: Connect error"},
      {"not a url", "Bad URL: "},
      {"ftp://127.0.0.1/file.dmg", "ftp://127.0.0.1/file.dmg: Unknown Scheme"},
      {garbage.url("/releases"), garbage.url("/releases") + ": Bad Status: "},
      {"http://corvane-test-host.invalid/releases",
       "http://corvane-test-host.invalid/releases: Dns Failed: resolve dns name 'corvane-test-host.invalid:80': " +
           resolver_words("corvane-test-host.invalid", "80")},
  };
  for (const auto& c : cases) {
    auto result = fetch_body(c.url);
    ASSERT_FALSE(result) << c.url;
    EXPECT_TRUE(result.error().starts_with(c.starts_with)) << result.error();
  }
}

// The one silence waited out over a real socket; when each limit passes,
// and what it says, is HopLimits' table.
TEST(HttpFailures, StallsEndInFailureInsteadOfHanging) {
  LocalService service(json{
      {"/head", {{"delay_head", 30}}},
      {"/body", {{"body_size", 100000}, {"stall_after", 1000}}},
  });
  HttpSettings settings = test_settings();
  settings.inactivity_timeout = std::chrono::milliseconds(200);
  auto head = fetch_body(service.url("/head"), settings);
  ASSERT_FALSE(head);
  EXPECT_NE(head.error().find("Network Error"), std::string::npos) << head.error();
  auto body = fetch_body(service.url("/body"), settings);
  ASSERT_FALSE(body);
  EXPECT_TRUE(body.error().starts_with("timed out")) << body.error();
}

TEST(HttpRequest, AnEmptyQueryAndAnEmptyOrFragmentLocationKeepTheRequestTarget) {
  LocalService service(json{
      {"/asset", {{"body", "ok"}}},
      {"/empty?q=1", {{"status", 302}, {"headers", headers({{"Location", ""}})}}},
      {"/fragment?q=1", {{"status", 302}, {"headers", headers({{"Location", "#frag"}})}}},
  });
  EXPECT_TRUE(fetch_body(service.url("/asset?")));
  // Both redirects point back at themselves, so each ends at the redirect limit.
  EXPECT_FALSE(fetch_body(service.url("/empty?q=1")));
  EXPECT_FALSE(fetch_body(service.url("/fragment?q=1")));
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 11u);
  EXPECT_EQ(requests[0], expected_head(service, "/asset"));
  EXPECT_EQ(requests[1], expected_head(service, "/empty?q=1"));
  EXPECT_EQ(requests[2], expected_head(service, "/empty?q=1"));
  EXPECT_EQ(requests[10], expected_head(service, "/fragment?q=1"));
}

TEST(HttpFailures, HostileHeadsNeitherFakeAStatusNorPassAsSuccess) {
  std::string many_fields = "HTTP/1.1 200 OK\r\n";
  while (many_fields.size() <= std::size_t{70} * 1024) many_fields += "X-Filler: " + std::string(100, 'f') + "\r\n";
  LocalService service(json{
      {"/forged-404", {{"raw", "HTTP/1.1 404 Not Found\r\nHTTP/x: y\r\nContent-Length: 9\r\n\r\nNot Found"}}},
      {"/forged-503", {{"status", 503}, {"headers", headers({{"HTTP/x", "y"}})}, {"body", "[]"}}},
      {"/interim-only", {{"raw", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: other\r\n\r\n"}}},
      {"/interim-then-bytes", {{"raw", "HTTP/1.1 101 Switching Protocols\r\n\r\nsomething else"}}},
      {"/many-fields", {{"raw", many_fields + "\r\nbody"}}},
      {"/long-line",
       {{"raw", "HTTP/1.1 200 OK\r\nX-Long: " + std::string(std::size_t{2} * 1024 * 1024, 'l') + "\r\n\r\nbody"}}},
  });
  struct Case {
    std::string target;
    std::string failure;  // after the URL and ": "
    HttpFailureKind kind;
  };
  const std::vector<Case> cases = {
      {"/forged-404", "status code 404", HttpFailureKind::status},
      {"/forged-503", "status code 503", HttpFailureKind::status},
      {"/interim-only", "Bad Status: invalid HTTP response: no final response after status 101",
       HttpFailureKind::transport},
      {"/interim-then-bytes", "Bad Status: invalid HTTP response: no final response after status 101",
       HttpFailureKind::transport},
      {"/many-fields", "Bad Header: response head larger than 64 KiB", HttpFailureKind::transport},
      {"/long-line", "Bad Header: response head larger than 64 KiB", HttpFailureKind::transport},
  };
  for (const auto& c : cases) {
    auto response = http_get({service.url(c.target), "a", "b"}, test_settings());
    ASSERT_FALSE(response) << c.target;
    EXPECT_EQ(response.error().text, service.url(c.target) + ": " + c.failure);
    EXPECT_EQ(response.error().kind, c.kind) << c.target;
  }
}

// curl 8.14 keeps at most 5000 fields per transfer and refuses codings and
// lengths 7.88 let through; each version must refuse the same heads alike.
TEST(HttpFailures, HeadsAreBoundAndFramedAlikeWhateverTheHttpLibrary) {
  const auto head_with = [](int fields, const std::string& more = "") {
    std::string head = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < fields; ++i) head += "a:b\r\n";
    return head + more;
  };
  LocalService service(json{
      {"/5000-fields", {{"raw", head_with(4999, "Content-Length: 2\r\n\r\nok")}}},
      {"/5001-fields", {{"raw", head_with(5000, "Content-Length: 2\r\n\r\nok")}}},
      {"/interim-fields",
       {{"raw", "HTTP/1.1 100 Continue\r\n" + std::string("a:b\r\n") + "\r\n" + head_with(5000, "\r\nok")}}},
      {"/trailers",
       {{"raw",
         head_with(1, "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n") + head_with(5000).substr(17) + "\r\n"}}},
      {"/gzip-chunked", {{"raw", head_with(0, "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n")}}},
      {"/unknown-coding", {{"raw", head_with(0, "Transfer-Encoding: foo\r\n\r\nok")}}},
      {"/after-chunked", {{"raw", head_with(0, "Transfer-Encoding: chunked, gzip\r\n\r\n2\r\nok\r\n0\r\n\r\n")}}},
      {"/coding-on-404", {{"raw", "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: foo\r\n\r\nok"}}},
      {"/identity-chunked",
       {{"raw", head_with(0, "Transfer-Encoding: identity, chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n")}}},
      // Identity alone is no coding: the body lasts to the connection's end.
      {"/identity-to-the-end", {{"raw", head_with(0, "Transfer-Encoding: identity\r\n\r\nok")}}},
      // Beside a length, 7.88 would take this cut body for whole and 8.x not.
      {"/identity-beside-length",
       {{"raw", head_with(0, "Transfer-Encoding: identity\r\nContent-Length: 5\r\n\r\nok")}}},
      {"/signed-length", {{"raw", head_with(0, "Content-Length: +2\r\n\r\nok")}}},
  });
  struct Case {
    std::string target;
    std::string failure;  // empty: the body "ok"
    HttpFailureKind kind = HttpFailureKind::transport;
  };
  const std::vector<Case> cases = {
      {"/5000-fields", ""},
      {"/5001-fields", "Bad Header: more than 5000 header fields"},
      {"/interim-fields", "Bad Header: more than 5000 header fields"},
      {"/trailers", "more than 5000 header fields, trailers included", HttpFailureKind::body},
      {"/gzip-chunked", "Bad Header: unsupported Transfer-Encoding"},
      {"/unknown-coding", "Bad Header: unsupported Transfer-Encoding"},
      {"/after-chunked", "Bad Header: unsupported Transfer-Encoding"},
      {"/coding-on-404", "Bad Header: unsupported Transfer-Encoding"},
      {"/identity-chunked", ""},
      {"/identity-to-the-end", ""},
      {"/identity-beside-length", "Bad Header: Content-Length beside identity Transfer-Encoding"},
      {"/signed-length", "Bad Status: invalid HTTP response: Invalid Content-Length: value"},
  };
  for (const auto& c : cases) {
    auto response = http_get({service.url(c.target), "a", "b"}, test_settings());
    const auto outcome = response ? read_whole_body(*response) : std::unexpected(response.error());
    if (c.failure.empty()) {
      EXPECT_EQ(outcome.value_or("?"), "ok") << c.target << ": " << (outcome ? "" : outcome.error().text);
      continue;
    }
    ASSERT_FALSE(outcome) << c.target;
    const std::string url = c.kind == HttpFailureKind::body ? "" : service.url(c.target) + ": ";
    EXPECT_EQ(outcome.error().text, url + c.failure);
    EXPECT_EQ(outcome.error().kind, c.kind) << c.target;
  }
}

// A service that sends a byte just often enough to dodge the inactivity limit.
// The reader holds the body for three windows of the speed floor and of
// the inactivity limit between two reads, as a caller busy with its own
// work would, while the image keeps arriving at about 1.6 MB/s: that time
// is ours, not the service's, and the body still arrives whole.
TEST(HttpBody, TimeTheReaderHoldsTheBodyIsNotCountedAgainstTheService) {
  constexpr std::size_t BODY_SIZE = std::size_t{512} * 1024;
  constexpr auto WINDOW = std::chrono::milliseconds(200);
  LocalService service(json{{"/image", {{"body_size", BODY_SIZE}, {"piece_size", 32768}, {"piece_every", 0.02}}}});
  HttpSettings settings = test_settings();
  settings.inactivity_timeout = WINDOW;
  auto response = http_get({.url = service.url("/image"),
                            .accept = "application/octet-stream",
                            .user_agent = "corvane-installer/1.0",
                            .minimum_speed = MinimumSpeed{1024, WINDOW}},
                           settings);
  ASSERT_TRUE(response) << response.error().text;
  std::vector<char> buffer(65536);
  std::size_t received = 0;
  bool held = false;
  for (;;) {
    auto got = response->read(buffer);
    ASSERT_TRUE(got) << got.error().text;
    if (*got == 0) break;
    received += *got;
    if (!held) {
      // The hold itself is what is tested, so it is waited out.
      std::this_thread::sleep_for(3 * WINDOW);
      held = true;
    }
  }
  EXPECT_EQ(received, BODY_SIZE);
}

// A head's limit is counted for each hop on its own: heads that each come
// within it pass even when together they take longer. (A head that trickles
// in past it is HopLimits' table.)
TEST(HttpRedirects, EachHopsHeadHasItsOwnHeadLimit) {
  const auto dripping = [](json route) {
    route.update({{"head_drip_every", 0.03}, {"head_drip_lines", 4}});
    return route;
  };
  LocalService service(json{
      {"/hop-1", dripping({{"status", 302}, {"headers", headers({{"Location", "/hop-2"}})}})},
      {"/hop-2", dripping({{"status", 302}, {"headers", headers({{"Location", "/end"}})}})},
      {"/end", dripping({{"body", "arrived"}})},
  });
  HttpSettings settings = test_settings();
  settings.head_timeout = std::chrono::milliseconds(250);

  // Three heads of about 0.12 s each: longer than the limit together.
  auto body = fetch_body(service.url("/hop-1"), settings);
  EXPECT_EQ(body.value_or(body.error()), "arrived");
}

TEST(HttpTls, OnlyPeersChainingToTheGivenRootsForThisHostAreAccepted) {
  LocalService trusted(json{{"*", {{"body", "secure"}}}}, ServiceIdentity{"server"});
  EXPECT_EQ(fetch_body(trusted.url("/")).value_or("?"), "secure");

  for (const char* certificate : {"untrusted", "expired", "wrong_host"}) {
    LocalService service(json{{"*", {{"body", "secure"}}}}, ServiceIdentity{certificate});
    auto result = fetch_body(service.url("/"));
    ASSERT_FALSE(result) << certificate;
    EXPECT_TRUE(result.error().starts_with(service.url("/") + ": Connection Failed: tls connection init failed: "))
        << result.error();
  }

  // A bundle without the test CA must reject the same server: nothing from
  // the system's own trust store is added.
  HttpSettings other = test_settings();
  other.trusted_roots_pem = testing::read_file(testing::test_certificates() / "other_ca.pem");
  EXPECT_FALSE(fetch_body(trusted.url("/"), other));
}

// What a refused handshake showed, from inside the verification: which
// certificate of the chain had expired, or which hosts a certificate that
// chains soundly is for instead (a few of them, and how many in all). The
// words curl says around it differ between its versions; these facts do not.
TEST(HttpTls, ARefusedPeerSaysWhichCertificateAndWhichHostsItIsFor) {
  struct Case {
    std::string certificate;
    HttpObstacle seen;
  };
  const std::vector<Case> cases = {
      {"expired_intermediate", RejectedCertificate{.problem = CertificateProblem::expired,
                                                   .depth = 1,
                                                   .subject_common_name = "Corvane Test Intermediate",
                                                   .issuer_common_name = "Corvane Test Root"}},
      {"wrong_host", CertificateForAnotherHost{.host = "127.0.0.1", .names = {"wrong-host.test"}, .name_count = 1}},
      {"many_hosts",
       CertificateForAnotherHost{
           .host = "127.0.0.1", .names = {"a.wrong-host.test", "2001:db8::7", "192.0.2.7"}, .name_count = 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.certificate);
    LocalService service(json{{"*", {{"body", "secure"}}}}, ServiceIdentity{c.certificate});
    auto response = http_get({service.url("/"), "a", "b"}, test_settings());
    ASSERT_FALSE(response);
    EXPECT_TRUE(response.error().text.starts_with(service.url("/") + ": Connection Failed: tls connection init "
                                                                     "failed: invalid peer certificate: "))
        << response.error().text;
    if (const auto* expected = std::get_if<RejectedCertificate>(&c.seen)) {
      const auto* seen = std::get_if<RejectedCertificate>(&response.error().obstacle);
      ASSERT_TRUE(seen) << response.error().obstacle.index();
      EXPECT_EQ(seen->problem, expected->problem);
      EXPECT_EQ(seen->depth, expected->depth);
      EXPECT_EQ(seen->subject_common_name, expected->subject_common_name);
      EXPECT_EQ(seen->issuer_common_name, expected->issuer_common_name);
      // The intermediate's own end, 2025-11-29 12:00 UTC, not the leaf's.
      EXPECT_EQ(seen->not_after, 1764417600);
    } else {
      const auto& expected_host = std::get<CertificateForAnotherHost>(c.seen);
      const auto* seen = std::get_if<CertificateForAnotherHost>(&response.error().obstacle);
      ASSERT_TRUE(seen) << response.error().obstacle.index();
      EXPECT_EQ(seen->host, expected_host.host);
      EXPECT_EQ(seen->names, expected_host.names);
      EXPECT_EQ(seen->name_count, expected_host.name_count);
    }
  }
}

// A body that only the connection's end can end is whole over TLS only when
// the peer closed with close_notify; anyone on the path can close the TCP
// connection itself. Over plain HTTP the close ends the body, and framed
// bodies never depend on it.
TEST(HttpTls, ABodyEndedByTheConnectionIsWholeOnlyWithCloseNotify) {
  const json routes = {
      {"/unframed", {{"body_size", 100000}, {"content_length", false}}},
      {"/unframed-cut", {{"body_size", 100000}, {"content_length", false}, {"close_notify", false}}},
      {"/length-cut", {{"body_size", 100000}, {"close_notify", false}}},
      {"/chunked-cut", {{"body_size", 100000}, {"chunked", true}, {"close_notify", false}}},
  };
  LocalService tls(routes, ServiceIdentity{"server"});
  LocalService plain(routes);
  struct Case {
    std::string url;
    bool whole;
  };
  const std::vector<Case> cases = {
      {tls.url("/unframed"), true},    {tls.url("/unframed-cut"), false},  {tls.url("/length-cut"), true},
      {tls.url("/chunked-cut"), true}, {plain.url("/unframed-cut"), true},
  };
  for (const auto& c : cases) {
    auto response = http_get({c.url, "a", "b"}, test_settings());
    ASSERT_TRUE(response) << c.url << ": " << response.error().text;
    auto body = read_whole_body(*response);
    if (c.whole) {
      ASSERT_TRUE(body) << c.url << ": " << body.error().text;
      EXPECT_EQ(body->size(), 100000u) << c.url;
    } else {
      ASSERT_FALSE(body) << c.url << " passed as whole";
      EXPECT_EQ(body.error().kind, HttpFailureKind::body) << c.url;
      EXPECT_EQ(body.error().text, "the connection ended without TLS close_notify, so the body may be cut short");
    }
  }
}

// Some curl and OpenSSL pairs take a TLS peer that hangs up without
// close_notify for the end of the stream, others fail the read; either way
// the response reads as cut where it was cut.
TEST(HttpTls, APeerThatHangsUpWithoutCloseNotifyEndsTheResponseThere) {
  LocalService tls(
      json{
          {"/nothing", {{"raw", ""}, {"close_notify", false}}},
          {"/half-line", {{"raw", "HTTP/1.1 200 O"}, {"close_notify", false}}},
          {"/half-head", {{"raw", "HTTP/1.1 200 OK\r\nX-A: b\r\n"}, {"close_notify", false}}},
          {"/head-only", {{"raw", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n"}, {"close_notify", false}}},
          {"/length-cut", {{"body_size", 100000}, {"cut_after", 5000}, {"close_notify", false}}},
          {"/chunked-cut", {{"body_size", 100000}, {"chunked", true}, {"cut_after", 5000}, {"close_notify", false}}},
          {"/reset", {{"body_size", 100000}, {"reset_after", 5000}}},
      },
      ServiceIdentity{"server"});
  struct Case {
    std::string target;
    std::string failure;  // the URL and ": " first when the head failed
    HttpFailureKind kind;
  };
  const std::string cut = "response body closed before all bytes were read";
  const std::vector<Case> cases = {
      {"/nothing", "Network Error: Server returned nothing (no headers, no data): Empty reply from server",
       HttpFailureKind::transport},
      {"/half-line", "Network Error: Server returned nothing (no headers, no data): Empty reply from server",
       HttpFailureKind::transport},
      {"/half-head", "Bad Status: invalid HTTP response: no response head", HttpFailureKind::transport},
      {"/head-only", cut, HttpFailureKind::body},
      {"/length-cut", cut, HttpFailureKind::body},
      {"/chunked-cut", cut, HttpFailureKind::body},
  };
  for (const auto& c : cases) {
    auto response = http_get({tls.url(c.target), "a", "b"}, test_settings());
    const auto outcome = response ? read_whole_body(*response) : std::unexpected(response.error());
    ASSERT_FALSE(outcome) << c.target;
    const std::string url = c.kind == HttpFailureKind::transport ? tls.url(c.target) + ": " : "";
    EXPECT_EQ(outcome.error().text, url + c.failure);
    EXPECT_EQ(outcome.error().kind, c.kind) << c.target;
  }
  // A reset is no hang-up: curl's own account of it stands.
  auto reset = http_get({tls.url("/reset"), "a", "b"}, test_settings());
  ASSERT_TRUE(reset) << reset.error().text;
  auto body = read_whole_body(*reset);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, HttpFailureKind::body);
  EXPECT_NE(body.error().text, cut);
}

}  // namespace
}  // namespace corvane
