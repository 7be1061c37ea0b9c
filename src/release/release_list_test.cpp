#include "release/release_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace corvane;

namespace {

using ReadResult = std::expected<std::optional<Release>, std::string>;

// Hands out `body` in reads of at most `chunk` bytes, then an end or `failure`.
BodyPull serve(std::string body, std::size_t chunk, std::optional<HttpFailure> failure = std::nullopt) {
  return [body = std::move(body), chunk, failure,
          at = std::size_t{0}](std::span<char> buffer) mutable -> std::expected<std::size_t, HttpFailure> {
    if (at == body.size()) {
      if (failure) return std::unexpected(*failure);
      return 0;
    }
    const std::size_t n = std::min({chunk, buffer.size(), body.size() - at});
    std::memcpy(buffer.data(), body.data() + at, n);
    at += n;
    return n;
  };
}

std::string summary(const ReadResult& result) {
  if (!result) return "failure: " + result.error();
  const auto& found = *result;
  if (!found) return "none";
  const Release& release = *found;
  std::string text = release.tag_name + " | " + release.version_label;
  if (release.installer) {
    const InstallerChoice& asset = *release.installer;
    text += " | " + asset.asset_name + " | " + asset.asset_url;
    text += " | size " + (asset.listed.size ? std::to_string(*asset.listed.size) : "?");
    text += " | sha256 " + asset.listed.sha256.value_or("?");
    if (asset.listed.still_uploading) text += " | still uploading";
  }
  return text;
}

// Reads `body` in 1-byte, 7-byte and whole reads; chunk boundaries must not
// change the outcome, so all three have to agree.
ReadResult read_list(const std::string& body, std::size_t limit = RELEASE_LIST_SIZE_LIMIT,
                     std::optional<HttpFailure> failure = std::nullopt,
                     std::size_t token_limit = RELEASE_LIST_TOKEN_LIMIT) {
  ReadResult whole = read_release_list(serve(body, body.size() + 1, failure), limit, token_limit);
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}}) {
    const ReadResult pieces = read_release_list(serve(body, chunk, failure), limit, token_limit);
    EXPECT_EQ(summary(pieces), summary(whole)) << "in reads of " << chunk << " bytes";
  }
  return whole;
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

const std::string ELLIPSIS = "\xE2\x80\xA6";

TEST(ReadReleaseList, ReportsWhyAndWhereItFailed) {
  const std::string long_text(150, 'x');
  struct Case {
    std::string body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", "Failed to read JSON: EOF while parsing a value at line 1 column 0"},
      {" \n ", "Failed to read JSON: EOF while parsing a value at line 2 column 1"},
      {"{}", "Failed to read JSON: invalid type: map, expected a sequence at line 1 column 1"},
      {"\n  {\"a\": 1}", "Failed to read JSON: invalid type: map, expected a sequence at line 2 column 3"},
      {"  12 ", "Failed to read JSON: invalid type: integer `12`, expected a sequence at line 1 column 3"},
      {"-1.5", "Failed to read JSON: invalid type: floating point `-1.5`, expected a sequence at line 1 column 1"},
      {"true", "Failed to read JSON: invalid type: boolean `true`, expected a sequence at line 1 column 1"},
      {"null", "Failed to read JSON: invalid type: null, expected a sequence at line 1 column 1"},
      {"\"no\\nway\"",
       "Failed to read JSON: invalid type: string \"no\\nway\", expected a sequence at line 1 column 1"},
      // A hostile service must not be able to fill the message.
      {"\"" + long_text + "\"", "Failed to read JSON: invalid type: string \"" + std::string(100, 'x') + ELLIPSIS +
                                    "\", expected a sequence at line 1 column 1"},
      {"[1,", "Failed to read JSON: EOF while parsing a list at line 1 column 3"},
      {"[", "Failed to read JSON: EOF while parsing a list at line 1 column 1"},
      {"[{\"a\":", "Failed to read JSON: EOF while parsing an object at line 1 column 6"},
      {"[] x", "Failed to read JSON: trailing characters at line 1 column 4"},
      {"[]\n[]", "Failed to read JSON: trailing characters at line 2 column 1"},
      {std::string("[] \0[", 5), "Failed to read JSON: trailing characters at line 1 column 4"},
      {"[\n  1,\n  }\n]", "Failed to read JSON: expected value at line 3 column 3"},
      {"[\n  1,\n\n", "Failed to read JSON: EOF while parsing a list at line 4 column 0"},
      // The fault lies in the number that ends at column 6, so column 0
      // would send a reader to the wrong place.
      {"[1e400]", "Failed to read JSON: number out of range at line 1 column 6"},
      {"[1,\n 1e400\n]", "Failed to read JSON: number out of range at line 2 column 6"},
      // Runs of white space, in and out of strings, keep their place.
      {"[1e400   \n\n ]", "Failed to read JSON: number out of range at line 1 column 6"},
      {"[ \"a \\\"  ]\"  , \n\n   }", "Failed to read JSON: expected value at line 3 column 4"},
      {"[\"  x  \"\n  \n   ", "Failed to read JSON: EOF while parsing a list at line 3 column 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.body));
    const auto list = read_list(c.body);
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error(), c.expected);
  }
}

TEST(ReadReleaseList, QuotesAtMostAHundredCharactersOfABadToken) {
  // A key with a raw control character after a long run: nlohmann quotes the
  // whole token it read.
  const std::string body = "[{\"" + std::string(500, 'k') + "\x01\": 1}]";
  const auto list = read_list(body);
  ASSERT_FALSE(list.has_value());
  EXPECT_TRUE(list.error().starts_with("Failed to read JSON: ")) << list.error();
  EXPECT_LT(list.error().size(), 300u) << list.error();
  EXPECT_NE(list.error().find(ELLIPSIS), std::string::npos) << list.error();
}

TEST(ReadReleaseList, AcceptsNestingUpTo127LevelsAndRefusesDeeper) {
  const auto deepest_allowed = read_list(nested_arrays(127));
  ASSERT_TRUE(deepest_allowed.has_value()) << deepest_allowed.error();
  EXPECT_FALSE(deepest_allowed->has_value());

  // The 128th bracket is the fault, wherever it sits.
  const std::string deep_objects = "[" + std::string(126, '[') + "\n {\"a\": 1}" + std::string(127, ']');
  struct Case {
    std::string body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {nested_arrays(128), "Failed to read JSON: recursion limit exceeded at line 1 column 128"},
      {deep_objects, "Failed to read JSON: recursion limit exceeded at line 2 column 2"},
  };
  for (const auto& c : cases) {
    const auto too_deep = read_list(c.body);
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_EQ(too_deep.error(), c.expected);
  }
}

TEST(ReadReleaseList, RefusesAListOneBytePastTheLimit) {
  const std::string list = R"([{"tag_name": "v1.4.0"}])";
  struct Case {
    std::string body;
    std::size_t limit;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {list, list.size(), "v1.4.0 | latest"},
      {list, list.size() - 1, "failure: the release list is larger than 23 bytes"},
      // Trailing white space is part of the list.
      {list + " ", list.size(), "failure: the release list is larger than 24 bytes"},
      // Cut at the limit, a value would look complete; the size decides first.
      {"1234", 3, "failure: the release list is larger than 3 bytes"},
      {"[1e400]", 3, "failure: the release list is larger than 3 bytes"},
      // A fault found within the limit is reported as it is.
      {"{" + std::string(100, ' '), 10,
       "failure: Failed to read JSON: invalid type: map, expected a sequence at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(summary(read_list(c.body, c.limit)), c.expected);
  }
}

TEST(ReadReleaseList, StopsPullingOnceTheSixteenMebibyteLimitIsPassed) {
  // An endless body of spaces, as a gzip bomb would inflate to.
  std::size_t pulled = 0;
  const BodyPull endless = [&](std::span<char> buffer) -> std::expected<std::size_t, HttpFailure> {
    std::fill(buffer.begin(), buffer.end(), ' ');
    pulled += buffer.size();
    return buffer.size();
  };
  const auto list = read_release_list(endless);
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error(), "the release list is larger than 16 MiB");
  EXPECT_EQ(pulled, RELEASE_LIST_SIZE_LIMIT + 1);
}

TEST(ReadReleaseList, RefusesAValueOrAStretchWithoutOneLongerThanTheTokenLimit) {
  const std::string too_long = "failure: the release list holds a value longer than 16 bytes";
  const std::string too_loose = "failure: the release list holds more than 16 bytes without a string or number";
  const auto named = [](const std::string& name) { return R"([{"tag_name": "v2", "name": ")" + name + "\"}]"; };
  struct Case {
    std::string body;
    std::size_t token_limit;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {named(std::string(16, 'x')), 16, "v2 | " + std::string(16, 'x')},
      {named(std::string(17, 'x')), 16, too_long},
      {named(std::string(RELEASE_LIST_TOKEN_LIMIT, 'x')), RELEASE_LIST_TOKEN_LIMIT,
       "v2 | " + std::string(RELEASE_LIST_TOKEN_LIMIT, 'x')},
      {named(std::string(RELEASE_LIST_TOKEN_LIMIT + 1, 'x')), RELEASE_LIST_TOKEN_LIMIT,
       "failure: the release list holds a value longer than 1 MiB"},
      // Escapes count as written: an escaped quote neither ends the string
      // nor counts as one byte, and an escaped backslash lets the quote end it.
      {named(std::string(14, 'x') + "\\\""), 16, "v2 | " + std::string(14, 'x') + "\""},
      {named(std::string(15, 'x') + "\\\""), 16, too_long},
      {named(std::string(14, 'x') + "\\\\"), 16, "v2 | " + std::string(14, 'x') + "\\"},
      {named(std::string(10, 'x') + "\\u00e9"), 16, "v2 | " + std::string(10, 'x') + "\xC3\xA9"},
      {named(std::string(11, 'x') + "\\u00e9"), 16, too_long},
      {R"([{"tag_name": "v2", "n": -123456789012345}])", 16, "v2 | latest"},
      {R"([{"tag_name": "v2", "n": -1234567890123456}])", 16, too_long},
      {R"([{"tag_name": "v2", "n": 1.0e+1234567890123}])", 16, too_long},
      {"[" + std::string(RELEASE_LIST_TOKEN_LIMIT + 1, '1') + "]", RELEASE_LIST_TOKEN_LIMIT,
       "failure: the release list holds a value longer than 1 MiB"},
      // Member names are strings like any other.
      {R"([{"tag_name": "v2", ")" + std::string(16, 'k') + R"(": 1}])", 16, "v2 | latest"},
      {R"([{"tag_name": "v2", ")" + std::string(17, 'k') + R"(": 1}])", 16, too_long},
      // Between strings and numbers, brackets, commas and literals add up.
      {R"([{"tag_name": "v2", "draft": false}])", 16, "v2 | latest"},
      {"[[],[],[],[],[],[]]", 16, too_loose},
      {"[null,null,null,null]", 16, too_loose},
      {"[null,null,null,1,null,null,null]", 16, "none"},
      // A fault found within the bound is reported as it is.
      {"[" + std::string(10, '1') + "x]", 16,
       "failure: Failed to read JSON: invalid literal; last read: "
       "'1111111111x'; expected ']' at line 1 column 12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 200));
    // Compared whole, but a megabyte label is no use in a failure message.
    const std::string got = summary(read_list(c.body, RELEASE_LIST_SIZE_LIMIT, std::nullopt, c.token_limit));
    EXPECT_TRUE(got == c.expected) << got.substr(0, 200);
  }
}

TEST(ReadReleaseList, StopsPullingOnceTheTokenLimitIsPassed) {
  struct Case {
    std::string head;
    std::string repeated;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"[\"", "x", "the release list holds a value longer than 1 MiB"},
      {"[", "1", "the release list holds a value longer than 1 MiB"},
      {"[", "[],", "the release list holds more than 1 MiB without a string or number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head + c.repeated);
    std::size_t pulled = 0;
    const BodyPull endless = [&](std::span<char> buffer) -> std::expected<std::size_t, HttpFailure> {
      for (char& byte : buffer) {
        byte = pulled < c.head.size() ? c.head[pulled] : c.repeated[(pulled - c.head.size()) % c.repeated.size()];
        ++pulled;
      }
      return buffer.size();
    };
    const auto list = read_release_list(endless);
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error(), c.expected);
    EXPECT_LT(pulled, 2 * RELEASE_LIST_TOKEN_LIMIT);
  }
}

TEST(ReadReleaseList, DescribesABrokenBodyByItsReadFailure) {
  const HttpFailure timed_out{.kind = HttpFailureKind::timed_out, .text = "Operation timed out after 60000 ms"};
  const HttpFailure broken{.kind = HttpFailureKind::body, .text = "connection reset"};
  struct Case {
    std::string body;
    HttpFailure failure;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"[{\"tag_name\": \"v1.4", timed_out, "Operation timed out after 60000 ms"},
      {"[{\"tag_name\": \"v1.4", broken, "Failed to read JSON: connection reset"},
      {"", broken, "Failed to read JSON: connection reset"},
      // Even a complete list is not trusted when its body broke off.
      {"[]", broken, "Failed to read JSON: connection reset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto list = read_list(c.body, RELEASE_LIST_SIZE_LIMIT, c.failure);
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error(), c.expected);
  }
}

TEST(ReadReleaseList, TakesTheFirstEligibleReleaseInServiceOrder) {
  struct Case {
    const char* what;
    const char* releases;
    std::optional<std::string> chosen_tag;
  };
  const std::vector<Case> cases = {
      {"nothing offered", "[]", std::nullopt},
      {"drafts are skipped", R"([{"tag_name": "v9.0.0", "draft": true}, {"tag_name": "v1.4.0", "draft": false}])",
       "v1.4.0"},
      {"pre-releases are skipped", R"([{"tag_name": "v9.0.0", "prerelease": true}, {"tag_name": "v1.4.0"}])", "v1.4.0"},
      {"only a boolean true marks a pre-release", R"([{"tag_name": "v9.0.0", "prerelease": "true"}])", "v9.0.0"},
      {"elements that are not objects are skipped", R"([1, "v9.0.0", null, [], {"tag_name": "v1.4.0"}])", "v1.4.0"},
      {"an empty tag is skipped", R"([{"tag_name": ""}, {"tag_name": "v1.4.0"}])", "v1.4.0"},
      {"a tag that is not a string is skipped", R"([{"tag_name": 9}, {"tag_name": ["v9"]}, {"tag_name": "v1.4.0"}])",
       "v1.4.0"},
      {"tags that are not release tags are skipped", R"([{"tag_name": "9.0.0"}, {"tag_name": "v1.4.0"}])", "v1.4.0"},
      {"releases below the minimum are skipped", R"([{"tag_name": "v1.3.49"}, {"tag_name": "v1.3.50"}])", "v1.3.50"},
      {"no sorting: the first eligible wins", R"([{"tag_name": "v1.4.0"}, {"tag_name": "v2.0.0"}])", "v1.4.0"},
      {"nothing eligible", R"([{"tag_name": "v1.3.49"}, {"prerelease": true, "tag_name": "v2"}])", std::nullopt},
      {"members of nested objects are not the release's",
       R"([{"x": {"tag_name": "v9.0.0"}, "assets": [{"tag_name": "v9.0.0"}]}, {"tag_name": "v1.4.0"}])", "v1.4.0"},
      {"member names are compared byte for byte", R"([{"Tag_name": "v9.0.0", "tag_name ": "v9"}, {"tag_name": "v2"}])",
       "v2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto list = read_list(c.releases);
    ASSERT_TRUE(list.has_value()) << list.error();
    ASSERT_EQ(list->has_value(), c.chosen_tag.has_value()) << summary(list);
    const auto& found = *list;
    if (found && c.chosen_tag) {
      EXPECT_EQ(found->tag_name, *c.chosen_tag);
    }
  }
}

TEST(ReadReleaseList, StillReadsTheWholeListAfterChoosing) {
  const auto list = read_list(R"([{"tag_name": "v1.4.0"}, {"tag_name": "v2.0.0", "assets": [}])");
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error(), "Failed to read JSON: expected value at line 1 column 60");
}

TEST(ReadReleaseList, LaterValueOfARepeatedMemberWins) {
  struct Case {
    const char* what;
    const char* releases;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"tag", R"([{"tag_name": "v1.0.0", "tag_name": "v1.4.0"}])", "v1.4.0 | latest"},
      {"a later tag of the wrong type hides the earlier",
       R"([{"tag_name": "v1.4.0", "tag_name": 2}, {"tag_name": "v2"}])", "v2 | latest"},
      {"draft", R"([{"tag_name": "v1.4.0", "draft": true, "draft": "yes"}])", "v1.4.0 | latest"},
      {"name", R"([{"tag_name": "v2", "name": "old", "name": null}])", "v2 | latest"},
      {"assets", R"([{"tag_name": "v2", "assets": [{"name": "a.dmg", "url": "u"}], "assets": {}}])", "v2 | latest"},
      {"asset name",
       R"([{"tag_name": "v2", "assets": [{"name": "a.dmg", "name": "b.txt", "url": "u"}, )"
       R"({"name": "c.dmg", "url": "v"}]}])",
       "v2 | latest | c.dmg | v | size ? | sha256 ?"},
      {"asset url", R"([{"tag_name": "v2", "assets": [{"name": "a.dmg", "url": "u", "url": ["w"]}]}])", "v2 | latest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(summary(read_list(c.releases)), c.expected);
  }
}

TEST(ReadReleaseList, ReadsTheListedSizeAndDigestOfTheChosenAsset) {
  const std::string lower(64, 'a');
  const std::string mixed = "0123456789ABCDEFabcdef" + std::string(42, 'F');
  const std::string mixed_lowered = "0123456789abcdefabcdef" + std::string(42, 'f');
  struct Case {
    std::string members;  // spliced into the asset
    std::string size;
    std::string sha256;
  };
  const std::vector<Case> cases = {
      {R"("size": 1048576, "digest": "sha256:)" + lower + "\"", "1048576", lower},
      {R"("size": 0, "digest": "sha256:)" + mixed + "\"", "0", mixed_lowered},
      {R"("size": 18446744073709551615)", "18446744073709551615", "?"},
      {R"("size": -1, "digest": "sha256:)" + lower + "a\"", "?", "?"},
      {R"("size": 1.0, "digest": "sha256:)" + lower.substr(1) + "\"", "?", "?"},
      {R"("size": 1e3, "digest": "md5:0123456789abcdef0123456789abcdef")", "?", "?"},
      {R"("size": "1048576", "digest": null)", "?", "?"},
      {R"("size": 18446744073709551616, "digest": "SHA256:)" + lower + "\"", "?", "?"},
      {R"("size": [1], "digest": "sha256:)" + std::string(63, 'a') + "g\"", "?", "?"},
      {R"("size": 5, "size": null, "digest": "sha256:)" + lower + R"(", "digest": 1)", "?", "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    const std::string body = R"([{"tag_name": "v2", "assets": [{"name": "notes.txt", "size": 7, "digest": "sha256:)" +
                             std::string(64, 'b') + R"("}, {"name": "a.dmg", "url": "u", )" + c.members + "}]}]";
    EXPECT_EQ(summary(read_list(body)), "v2 | latest | a.dmg | u | size " + c.size + " | sha256 " + c.sha256);
  }
}

// An asset the service lists before its upload ends lists 0 bytes and no
// digest, and would list whatever it had so far: none of it is the image's.
TEST(ReadReleaseList, AnAssetNotYetUploadedListsNothingToCheckItBy) {
  const std::string digest = R"("digest": "sha256:)" + std::string(64, 'a') + "\"";
  const std::string kept = "size 5 | sha256 " + std::string(64, 'a');
  const std::string uploading = "size ? | sha256 ? | still uploading";
  struct Case {
    std::string members;  // spliced into the asset, after its size and digest
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"("state": "starter", "size": 0, "digest": null)", uploading},
      {R"("state": "open")", uploading},
      {R"("state": "Uploaded")", uploading},
      {R"("state": "")", uploading},
      {R"("state": "uploaded")", kept},
      // A list without a state, or with one of another type, speaks of
      // uploaded assets only.
      {R"("label": "starter")", kept},
      {R"("state": null)", kept},
      {R"("state": ["starter"])", kept},
      {R"("state": "starter", "state": "uploaded")", kept},
      {R"("state": "uploaded", "state": "open")", uploading},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    // The state of an asset passed over is no concern of the installer's.
    const std::string body = R"([{"tag_name": "v2", "assets": [{"name": "notes.txt", "state": "starter"}, )"
                             R"({"name": "a.dmg", "url": "u", "size": 5, )" +
                             digest + ", " + c.members + "}]}]";
    EXPECT_EQ(summary(read_list(body)), "v2 | latest | a.dmg | u | " + c.expected);
  }
}

}  // namespace
