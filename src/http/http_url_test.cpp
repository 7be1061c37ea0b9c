#include "http/http_url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

// An address from the list or from a redirect reaches failure lines; its
// password never does, and a hostile length is cut where the text says so.
TEST(RequestUrlDisplay, HidesThePasswordAndCutsAnAddressTooLongToShow) {
  struct Case {
    std::string url;
    std::string shown;
  };
  const std::string path(URL_SHOWN_LIMIT, 'a');
  const std::string prefix = "https://h.test/";
  const std::string cut = prefix + path.substr(0, URL_SHOWN_LIMIT - prefix.size()) + "…";
  const Case cases[] = {
      {"https://user:secret@h.test/a.dmg", "https://user@h.test/a.dmg"},
      {"https://h.test/" + std::string(URL_SHOWN_LIMIT - prefix.size(), 'a'),
       "https://h.test/" + std::string(URL_SHOWN_LIMIT - prefix.size(), 'a')},
      {prefix + path, cut},
  };
  for (const auto& c : cases) {
    auto url = RequestUrl::parse(c.url);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->display(), c.shown);
  }
}

}  // namespace
}  // namespace corvane
