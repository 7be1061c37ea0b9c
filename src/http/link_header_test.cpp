#include "http/link_header.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(LinkTarget, FindsTheFirstLinkOfTheRelationAsWritten) {
  struct Case {
    const char* what;
    std::string value;
    std::optional<std::string> next;
  };
  const std::string page2 = "https://api.example.test/repositories/7/releases?page=2";
  const std::string last = "<https://api.example.test/repositories/7/releases?page=5>; rel=\"last\"";
  const std::vector<Case> cases = {
      {"the release service's form", "<" + page2 + ">; rel=\"next\", " + last, page2},
      {"next after prev and first",
       "<https://a.test/r?page=1>; rel=\"prev\", <" + page2 +
           ">; rel=\"next\", <https://a.test/r?page=1>; rel=\"first\"",
       page2},
      {"the last page names none", "<https://a.test/r?page=4>; rel=\"prev\", <https://a.test/r?page=1>; rel=\"first\"",
       std::nullopt},
      {"a token value, no spaces", "</r?page=2>;rel=next", "/r?page=2"},
      {"case and white space", "< /r?page=2 >\t;\tREL = \"Next\"", " /r?page=2 "},
      {"one of several relation types", "</r?page=2>; rel=\"last next\"", "/r?page=2"},
      {"only the first rel counts", "</a>; rel=\"prev\"; rel=\"next\", </b>; rel=\"next\"", "/b"},
      {"a relation type is a whole word", "</a>; rel=\"nextpage\", </b>; rel=\"next\"", "/b"},
      {"other parameters around it", "</a>; title=\"a; b, rel=next\"; rel=\"next\"", "/a"},
      {"an escaped quote in a parameter", "</a>; title=\"x\\\", rel=next\", </b>; rel=next", "/b"},
      {"a comma inside the target", "</a?x=1,2>; rel=next", "/a?x=1,2"},
      {"an empty target names this page", "<>; rel=next", ""},
      {"a malformed link is passed over", "/a; rel=next, </b>; rel=next", "/b"},
      {"a parameter without a name", "</a>; =next, </b>; rel=next", "/b"},
      {"a rel without a value", "</a>; rel, </b>; rel=next", "/b"},
      {"an unclosed target", "</a; rel=next", std::nullopt},
      {"an unclosed quote", "</a>; rel=\"next", std::nullopt},
      {"empty", "", std::nullopt},
      {"only commas", " , ,, ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(link_target(c.value, "next"), c.next);
  }
}

// The bound on what is read: a link is seen only when it ends within it.
TEST(LinkTarget, ReadsOnlyLinksCompleteWithinTheBound) {
  const std::string next = "</n>; rel=next";
  const std::string filler = "</f>; title=\"" + std::string(LINK_FIELD_READ_LIMIT, 'x') + "\", ";
  EXPECT_EQ(link_target(next + ", " + filler, "next"), "/n");
  EXPECT_EQ(link_target(filler + next, "next"), std::nullopt);

  // A field that ends at the bound is read whole; one that runs on past it
  // could have had its last link cut ("rel=nextpage").
  const std::string padded = "</n>;" + std::string(LINK_FIELD_READ_LIMIT - 13, ' ') + "rel=next";
  ASSERT_EQ(padded.size(), LINK_FIELD_READ_LIMIT);
  EXPECT_EQ(link_target(padded, "next"), "/n");
  EXPECT_EQ(link_target(padded + "page", "next"), std::nullopt);
}

}  // namespace
}  // namespace corvane
