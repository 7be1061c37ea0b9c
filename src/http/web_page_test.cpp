#include "http/web_page.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(WebPage, IsKnownByItsTypeOrItsFirstCharacter) {
  EXPECT_TRUE(names_web_page("text/html"));
  EXPECT_TRUE(names_web_page("Text/HTML; charset=utf-8"));
  EXPECT_FALSE(names_web_page("application/json"));
  EXPECT_FALSE(names_web_page("text/htmlx"));
  EXPECT_FALSE(names_web_page(std::nullopt));
  EXPECT_TRUE(opens_markup("<!DOCTYPE html>"));
  EXPECT_TRUE(opens_markup(" \r\n\t<html>"));
  EXPECT_FALSE(opens_markup("  [ <"));
  EXPECT_FALSE(opens_markup(" \n "));
}

TEST(WebPage, TitleIsTheFirstTitleElementsTextReadable) {
  struct Case {
    std::string page;
    std::optional<std::string> title;
  };
  const std::vector<Case> cases = {
      {"<html><head><title>Sign in</title></head>", "Sign in"},
      {"<TITLE lang=en>\n  Hotel\t &amp; \n Co &lt;Guest&gt; &quot;Wi-Fi&quot; &#39;5G&#39;  </Title>",
       "Hotel & Co <Guest> \"Wi-Fi\" '5G'"},
      {"<titlebar>x</titlebar><title>Second</title>", "Second"},
      {"<title>Never closed", std::nullopt},
      {"<title>  </title>", std::nullopt},
      {"<html><body>no title</body></html>", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(page_title(c.page), c.title) << c.page;
}

// A page may carry any text in a comment or a script; only the title a
// browser would show names the page.
TEST(WebPage, ATitleCountsOnlyInThePagesHead) {
  struct Case {
    std::string page;
    std::optional<std::string> title;
  };
  const std::vector<Case> cases = {
      {"<!-- <title>Call +1 555 0100</title> --><title>Guest Wi-Fi</title>", "Guest Wi-Fi"},
      {"<script>var t = '<title>Your Mac is at risk</title>';</script><title>Guest Wi-Fi</title>", "Guest Wi-Fi"},
      {"<STYLE type=text/css>/* <title>x</title> */</style><title>Guest Wi-Fi</title>", "Guest Wi-Fi"},
      {"<head><script src=a.js></script ><title>Guest Wi-Fi</title>", "Guest Wi-Fi"},
      {"<head></head><body><title>In the body</title></body>", std::nullopt},
      {"<body class=x><p><title>In the body</title>", std::nullopt},
      {"<bodyguard><title>Guest Wi-Fi</title>", "Guest Wi-Fi"},
      {"<!-- never closed <title>Hidden</title>", std::nullopt},
      {"<script><title>Hidden</title>", std::nullopt},
      {"<!----><title>After an empty comment</title>", "After an empty comment"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_title(c.page), c.title) << c.page;
}

}  // namespace
}  // namespace corvane
