#include "http/hop/http_failure.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace corvane {
namespace {

// The pieces of a failure text after the URL, split at ": ".
std::vector<std::string> pieces(const std::string& text) {
  std::vector<std::string> found;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find(": ", start);
    found.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return found;
    start = end + 2;
  }
}

// Every code any version from 7.88 on can end a transfer with, with curl's
// error text left empty as it is for many of them: no piece of the text
// may repeat the one before it.
TEST(HttpFailureTexts, NoCodeShowsTheLibrarysWordsTwice) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  ASSERT_TRUE(easy);
  const char empty[CURL_ERROR_SIZE] = {};
  for (int number = 1; number < CURL_LAST; ++number) {
    const auto code = static_cast<CURLcode>(number);
    const std::string head = describe_transfer_failure(easy.get(), code, empty, std::nullopt, "host:443");
    const std::string body = body_failure(code, empty).text;
    for (const auto& text : {head, body}) {
      const auto parts = pieces(text);
      for (std::size_t i = 1; i < parts.size(); ++i) EXPECT_NE(parts[i], parts[i - 1]) << number << ": " << text;
    }
  }
  // When curl's error text is its summary of the code, once is enough.
  EXPECT_EQ(transport_failure_from(std::string("u"), "Network Error", "Failure when receiving data from the peer",
                                   "Failure when receiving data from the peer"),
            "u: Network Error: Failure when receiving data from the peer");
}

}  // namespace
}  // namespace corvane
