/*
 * Feeds hand-written response heads to ResponseHead one line at a time and checks the decision it
 * reaches, along with the status, the fields left over or the text of the fault. Four of the tests
 * are tables: a row holds the lines and the expected outcome, read_head() plays the lines into a
 * fresh head, and a loop compares the two, so no state passes from one row to the next. The last
 * test goes on to call end_early() and confirm_status() on heads already read, where the order of
 * the calls decides the result.
 */
#include "http/hop/http_head.hpp"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "http/hop/http_failure.hpp"

namespace corvane {
namespace {

struct HeadCase {
  std::string name;
  std::vector<std::string> lines;  // as the transfer hands them over
  HeadDecision decision;
  long status;
  std::string fault;  // the failure's description when decision is failure
};

// Ignores what take_line() returns and keeps feeding after a decision, so callers can also test
// that later lines change nothing. It does not call end_early(): lines that stop before the blank
// line leave the head pending.
ResponseHead read_head(const std::vector<std::string>& lines) {
  ResponseHead head;
  for (const auto& line : lines) head.take_line(line);
  return head;
}

// The rows cover each HeadDecision value. The malformed row expects status 0, the initial value,
// because 2x0 yields no number to store; the unfinished row expects 200 while still pending,
// because the status is known before the head ends.
TEST(ResponseHead, StatusComesOnlyFromTheFirstLineOfEachHead) {
  const std::vector<HeadCase> cases = {
      {"plain success", {"HTTP/1.1 200 OK\r\n", "Content-Length: 2\r\n", "\r\n"}, HeadDecision::deliver, 200, ""},
      {"forged status field after a failure",
       {"HTTP/1.1 404 Not Found\r\n", "HTTP/x: y\r\n", "Content-Length: 9\r\n", "\r\n"},
       HeadDecision::failure_status,
       404,
       ""},
      {"forged status line after a failure",
       {"HTTP/1.1 503 Busy\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"},
       HeadDecision::failure_status,
       503,
       ""},
      {"interim heads are forgotten",
       {"HTTP/1.1 100 Continue\r\n", "Location: /x\r\n", "\r\n", "HTTP/1.1 103 Early Hints\r\n", "\r\n",
        "HTTP/1.1 200 OK\r\n", "\r\n"},
       HeadDecision::deliver,
       200,
       ""},
      {"redirect with a location",
       {"HTTP/1.1 302 Found\r\n", "Location: /next\r\n", "\r\n"},
       HeadDecision::redirect,
       302,
       ""},
      {"redirect without a location is a body", {"HTTP/1.1 302 Found\r\n", "\r\n"}, HeadDecision::deliver, 302, ""},
      {"empty pieces and lines without a colon are no fields",
       {"HTTP/1.1 200 OK\r\n", "", "no colon here\r\n", "\r\n"},
       HeadDecision::deliver,
       200,
       ""},
      {"lines after the decision are trailers",
       {"HTTP/1.1 200 OK\r\n", "\r\n", "HTTP/1.1 500 Oops\r\n", "\r\n"},
       HeadDecision::deliver,
       200,
       ""},
      {"malformed status line",
       {"HTTP/1.1 2x0 OK\r\n", "\r\n"},
       HeadDecision::failure,
       0,
       "Bad Status: invalid HTTP response: malformed status line"},
      {"head not finished yet", {"HTTP/1.1 200 OK\r\n", "A: b\r\n"}, HeadDecision::pending, 200, ""},
  };
  for (const auto& c : cases) {
    const ResponseHead head = read_head(c.lines);
    EXPECT_EQ(head.decision(), c.decision) << c.name;
    EXPECT_EQ(head.status(), c.status) << c.name;
    // The fault has meaning only for a failed head, so other rows leave their text unused.
    // Comparing the whole text also pins the prefix, which separates a bad status from a bad
    // header.
    if (c.decision == HeadDecision::failure) {
      EXPECT_EQ(transport_failure(std::nullopt, head.fault()), c.fault) << c.name;
    }
  }
}

TEST(ResponseHead, FieldsAreTheFinalHeadsOnly) {
  const ResponseHead head = read_head({"HTTP/1.1 100 Continue\r\n", "X-Interim: yes\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
                                       "X-Long: one two\r\n", "\r\n"});
  EXPECT_FALSE(find_header(head.fields(), "x-interim"));
  // The fallback makes a missing field show up as a mismatch against "?" instead of reading an
  // empty optional.
  EXPECT_EQ(find_header(head.fields(), "X-LONG").value_or("?"), "one two");
}

// The transfer reads each line of a head on its own, so a line that would
// continue the one before could make the two readers frame one body in two
// ways: no such head is read at all.
TEST(ResponseHead, AFoldedLineFailsTheHeadAsABadHeader) {
  // Failure has to come from the folded line itself, not from the end of the head: the last row
  // has no blank line at all. In the interim row a valid 200 head follows, and it must not rescue
  // the response.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"chunked folded after identity",
       {"HTTP/1.1 200 OK\r\n", "Transfer-Encoding: identity,\r\n", " chunked\r\n", "\r\n"}},
      {"chunked folded after an empty value",
       {"HTTP/1.1 200 OK\r\n", "Transfer-Encoding:\r\n", " chunked\r\n", "\r\n"}},
      {"a location folded onto the next line", {"HTTP/1.1 301 Moved\r\n", "Location:\r\n", " /folded\r\n", "\r\n"}},
      {"folded with a tab", {"HTTP/1.1 200 OK\r\n", "X-Long: one\r\n", "\ttwo\r\n", "\r\n"}},
      {"a field led by a space right after the status line", {"HTTP/1.1 200 OK\r\n", " Content-Length: 5\r\n", "\r\n"}},
      {"folded inside an interim head",
       {"HTTP/1.1 100 Continue\r\n", "X-Interim: a\r\n", " b\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"}},
      {"a folded line without its line ending", {"HTTP/1.1 200 OK\r\n", "X-A: b\r\n", " c"}},
  };
  for (const auto& [name, lines] : cases) {
    const ResponseHead head = read_head(lines);
    EXPECT_EQ(head.decision(), HeadDecision::failure) << name;
    EXPECT_EQ(transport_failure(std::nullopt, head.fault()), "Bad Header: folded header line") << name;
  }
}

TEST(ResponseHead, ContentLengthsThatDifferFailAndRepeatsOfOneValueAreOneField) {
  struct Case {
    std::string name;
    std::vector<std::string> fields;
    HeadDecision decision;
    // What find_header() should give after the head is read; nothing means the field is absent.
    // Failing rows leave it empty because the loop moves on before looking at it.
    std::optional<std::string> length;
  };
  const std::vector<Case> cases = {
      {"one value", {"Content-Length: 1000"}, HeadDecision::deliver, "1000"},
      {"no value", {"X-Other: 1"}, HeadDecision::deliver, std::nullopt},
      {"two fields that differ", {"Content-Length: 1000", "content-length: 1048576"}, HeadDecision::failure, {}},
      {"a list that differs", {"Content-Length: 42, 43"}, HeadDecision::failure, {}},
      {"the same digits written differently", {"Content-Length: 42", "Content-Length: 042"}, HeadDecision::failure, {}},
      {"the same value in two fields",
       {"Content-Length: 1000", "CONTENT-LENGTH:  1000 "},
       HeadDecision::deliver,
       "1000"},
      {"the same value as a list", {"Content-Length: 42,42 , 42"}, HeadDecision::deliver, "42"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = {"HTTP/1.1 200 OK\r\n"};
    for (const auto& field : c.fields) lines.push_back(field + "\r\n");
    lines.push_back("\r\n");
    const ResponseHead head = read_head(lines);
    // An assertion that stops the test, since the checks below make sense only for the expected
    // decision.
    ASSERT_EQ(head.decision(), c.decision) << c.name;
    if (c.decision == HeadDecision::failure) {
      EXPECT_EQ(transport_failure(std::nullopt, head.fault()), "Bad Header: differing Content-Length values") << c.name;
      continue;
    }
    EXPECT_EQ(find_header(head.fields(), "content-length"), c.length) << c.name;
    std::vector<HeaderField> without_it = head.fields();
    erase_fields(without_it, "content-length");
    // The drop in size after erasing counts the fields of that name. Two fields of 1000 must have
    // been merged into one, giving 1, while the row with only X-Other gives 0.
    EXPECT_EQ(head.fields().size() - without_it.size(), c.length ? 1u : 0u) << c.name;
  }
}

// A length the transfer cannot hold it takes for none, and beside chunks it
// is ignored: either way the body would be framed otherwise than the head
// says.
TEST(ResponseHead, ALengthThatCannotFrameTheBodyFailsTheHead) {
  const std::string too_large = "Bad Header: Content-Length too large";
  const std::string beside_chunked = "Bad Header: Content-Length beside chunked Transfer-Encoding";
  // The limit is on the value, not on the number of digits: 9223372036854775807 passes even behind
  // three zeros, and one more fails. 18446744073709551616 is 2 to the 64th, which would wrap to 0
  // in an unsigned 64-bit count. The 304 row delivers despite that length, while the 300 row fails
  // although nothing is followed.
  const std::vector<std::tuple<std::string, std::vector<std::string>, std::string>> cases = {
      {"the largest signed 64-bit count", {"HTTP/1.1 200 OK", "Content-Length: 9223372036854775807"}, ""},
      {"the same behind leading zeros", {"HTTP/1.1 200 OK", "Content-Length: 0009223372036854775807"}, ""},
      {"one more", {"HTTP/1.1 200 OK", "Content-Length: 9223372036854775808"}, too_large},
      {"one past 64 bits", {"HTTP/1.1 200 OK", "Content-Length: 18446744073709551616"}, too_large},
      {"far past 64 bits", {"HTTP/1.1 200 OK", "Content-Length: 99999999999999999999999"}, too_large},
      {"digits the transfer reads before others",
       {"HTTP/1.1 200 OK", "Content-Length: 99999999999999999999x"},
       too_large},
      {"repeated", {"HTTP/1.1 200 OK", "Content-Length: 18446744073709551616, 18446744073709551616"}, too_large},
      {"not followed", {"HTTP/1.1 300 Choices", "Content-Length: 18446744073709551616"}, too_large},
      {"on a status without a body", {"HTTP/1.1 304 Not Modified", "Content-Length: 18446744073709551616"}, ""},
      {"chunks alone", {"HTTP/1.1 200 OK", "Transfer-Encoding: chunked"}, ""},
      {"before chunks", {"HTTP/1.1 200 OK", "Content-Length: 5", "Transfer-Encoding: chunked"}, beside_chunked},
      {"after chunks",
       {"HTTP/1.1 200 OK", "transfer-encoding: identity, Chunked", "content-length: 0"},
       beside_chunked},
      {"beside identity alone",
       {"HTTP/1.1 200 OK", "Transfer-Encoding: identity", "Content-Length: 5"},
       "Bad Header: Content-Length beside identity Transfer-Encoding"},
  };
  // The first string of a row is its status line, so the status can vary here; the line endings
  // and the closing blank line are added below.
  for (const auto& [name, fields, fault] : cases) {
    std::vector<std::string> lines;
    for (const auto& field : fields) lines.push_back(field + "\r\n");
    lines.push_back("\r\n");
    const ResponseHead head = read_head(lines);
    if (fault.empty()) {
      EXPECT_EQ(head.decision(), HeadDecision::deliver) << name;
      continue;
    }
    ASSERT_EQ(head.decision(), HeadDecision::failure) << name;
    EXPECT_EQ(transport_failure(std::nullopt, head.fault()), fault) << name;
  }
}

TEST(ResponseHead, AHeadLargerThanTheLimitFailsEvenAcrossInterimHeads) {
  std::vector<std::string> lines;
  const std::string field = "X-Filler: " + std::string(1000, 'f') + "\r\n";
  // One interim head is 2 * 1012 + 25 = 2049 bytes, far below the limit, so only a count carried
  // across heads can fail. The step is 2064, so with a limit of 65536 the loop runs 32 times and
  // yields 65568 bytes, just 32 over. Recheck this sum when changing the filler or the step.
  for (std::size_t sent = 0; sent <= HEAD_LIMIT; sent += 2 * field.size() + 40) {
    lines.insert(lines.end(), {"HTTP/1.1 100 Continue\r\n", field, field, "\r\n"});
  }
  lines.insert(lines.end(), {"HTTP/1.1 200 OK\r\n", "\r\n"});
  const ResponseHead head = read_head(lines);
  ASSERT_EQ(head.decision(), HeadDecision::failure);
  EXPECT_EQ(transport_failure(std::nullopt, head.fault()), "Bad Header: response head larger than 64 KiB");
}

TEST(ResponseHead, EndingEarlyOrDisagreeingWithTheTransferFails) {
  ResponseHead interim_only = read_head({"HTTP/1.1 101 Switching Protocols\r\n", "Upgrade: x\r\n", "\r\n"});
  // The 101 head is complete but counts as interim, so the decision is still pending here and
  // end_early() can turn it into a failure naming the last interim status.
  interim_only.end_early();
  ASSERT_EQ(interim_only.decision(), HeadDecision::failure);
  EXPECT_EQ(transport_failure(std::nullopt, interim_only.fault()),
            "Bad Status: invalid HTTP response: no final response after status 101");

  ResponseHead decided = read_head({"HTTP/1.1 200 OK\r\n", "\r\n"});
  decided.end_early();
  EXPECT_EQ(decided.decision(), HeadDecision::deliver);
  // Unlike end_early(), this overturns a decision already made: 200 was read and 404 is reported.
  // It has to come last, since the delivery checked above is gone afterwards.
  decided.confirm_status(404);
  EXPECT_EQ(decided.decision(), HeadDecision::failure);
}

}  // namespace
}  // namespace corvane
