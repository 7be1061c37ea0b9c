#include "http/http_url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

// An address from the list or from a redirect reaches failure lines; its
// password and its query (a signed link's credential) never do, and a
// hostile length is cut where the text says so.
TEST(RequestUrlDisplay, HidesThePasswordAndTheQueryAndCutsAnAddressTooLongToShow) {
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
      {"https://objects.test/a.dmg?X-Amz-Signature=ab%2Fcd&X-Amz-Credential=k%3D", "https://objects.test/a.dmg?\u2026"},
      {"https://u:p@objects.test/a.dmg?sig=x#part", "https://u@objects.test/a.dmg?\u2026#part"},
      // Nothing to hide: "?" alone (which curl leaves out), or a "?" in the fragment.
      {"https://objects.test/a.dmg?", "https://objects.test/a.dmg"},
      {"https://objects.test/a.dmg#x?jwt=y", "https://objects.test/a.dmg#x?jwt=y"},
      // The query goes before the length is judged, so the status stays in view.
      {prefix + "a.dmg?jwt=" + path, prefix + "a.dmg?\u2026"},
  };
  for (const auto& c : cases) {
    auto url = RequestUrl::parse(c.url);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->display(), c.shown);
  }
  // Text that is no URL at all hides its query the same way.
  EXPECT_EQ(without_query("h t t p://x?sig=1"), "h t t p://x?\u2026");
}

}  // namespace
}  // namespace corvane
