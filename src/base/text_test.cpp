#include "base/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace corvane;

namespace {

const std::string FFFD = "\xEF\xBF\xBD";

TEST(Utf8Lossy, KeepsValidTextByteForByte) {
  const std::string text =
      "plain, caf\xC3\xA9, \xE2\x80\x94, \xE6\x97\xA5\xE6\x9C\xAC, \xF0\x9F\x98\x80, \xF4\x8F\xBF\xBF";
  EXPECT_EQ(utf8_lossy(text), text);
  EXPECT_EQ(utf8_lossy(""), "");
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidPieceWithOneReplacementCharacter) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a\xFF"
       "b",
       "a" + FFFD + "b"},
      {"\x80\xBF", FFFD + FFFD},
      // A sequence cut short is one fault, whether the text ends there or not.
      {"x\xE2\x82", "x" + FFFD},
      {"\xE2\x82z", FFFD + "z"},
      {"\xF0\x9F\x98", FFFD},
      // Overlong forms and surrogates are not code points in UTF-8: no prefix
      // of them is valid, so every byte is its own fault.
      {"\xC0\xAF", FFFD + FFFD},
      {"\xE0\x80\xAF", FFFD + FFFD + FFFD},
      {"\xED\xA0\x80", FFFD + FFFD + FFFD},
      {"\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.input), c.expected) << "input bytes: " << testing::PrintToString(c.input);
  }
}

TEST(TrimUnicodeWhitespace, TrimsAsciiAndUnicodeSpacesAtBothEndsOnly) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {" \t\r\n 1.4 beta \n\t ", "1.4 beta"},
      {"\xC2\xA0\xE3\x80\x80name\xE3\x80\x80\xC2\xA0", "name"},
      {"a \xC2\xA0\xE3\x80\x80 b", "a \xC2\xA0\xE3\x80\x80 b"},
      {" \xC2\xA0\xE3\x80\x80\t", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_unicode_whitespace(c.input), c.expected) << testing::PrintToString(c.input);
  }
}

TEST(ParseUnsignedDecimal, AcceptsOnlyDigitsWithOptionalPlusThatFitIn64Bits) {
  struct Case {
    std::string input;
    std::optional<std::uint64_t> expected;
  };
  const std::vector<Case> cases = {
      {"0", 0},
      {"007", 7},
      {"+5", 5},
      {"18446744073709551615", UINT64_MAX},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {"-5", std::nullopt},
      {"5x", std::nullopt},
      {" 5", std::nullopt},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_unsigned_decimal(c.input), c.expected) << '"' << c.input << '"';
  }
}

TEST(ShortenForMessage, CutsAtACharacterBoundaryAndMarksTheCut) {
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string e_acute = "\xC3\xA9";
  const std::string emoji = "\xF0\x9F\x98\x80";
  struct Case {
    std::string input;
    std::size_t max_characters;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc" + ellipsis},
      {"abc", 0, ellipsis},
      // Characters, not bytes: three two-byte and four-byte characters fit.
      {e_acute + e_acute + emoji, 3, e_acute + e_acute + emoji},
      {e_acute + emoji + e_acute + "x", 3, e_acute + emoji + e_acute + ellipsis},
      {"ab" + emoji + "cd", 2, "ab" + ellipsis},
      {"ab" + emoji + "cd", 3, "ab" + emoji + ellipsis},
      // Stray continuation bytes stay with the character before them, so a
      // cut never splits what a decoder would read as one piece.
      {"a\x80\x80"
       "b",
       1, "a\x80\x80" + ellipsis},
      {std::string(150, 'x'), 100, std::string(100, 'x') + ellipsis},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shorten_for_message(c.input, c.max_characters), c.expected)
        << testing::PrintToString(c.input) << " to " << c.max_characters;
  }
}

TEST(ReplaceControlCharacters, ReplacesC0DelC1BidirectionalControlsAndSeparatorsButKeepsLineFeedTabAndText) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"plain text", "plain text"},
      {"line\nnext\tcolumn", "line\nnext\tcolumn"},
      {std::string("a\0b", 3), "a" + FFFD + "b"},
      {"\x1B[31mred", FFFD + "[31mred"},
      {"\r\x01\x1F", FFFD + FFFD + FFFD},
      {"del\x7F", "del" + FFFD},
      // U+0080, U+009B (the one-byte CSI) and U+009F are C1; U+00A0 and
      // U+00E9 are not.
      {"\xC2\x80\xC2\x9B\xC2\x9F", FFFD + FFFD + FFFD},
      {"\xC2\xA0"
       "caf\xC3\xA9",
       "\xC2\xA0"
       "caf\xC3\xA9"},
      {"\xE2\x80\x8B\xF0\x9F\x98\x80", "\xE2\x80\x8B\xF0\x9F\x98\x80"},
      // U+202E would make this read as a disk image.
      {"corvane\xE2\x80\xAEgmd.app", "corvane" + FFFD + "gmd.app"},
      // U+202A to U+202E, then U+2066 to U+2069.
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE", FFFD + FFFD + FFFD + FFFD + FFFD},
      {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", FFFD + FFFD + FFFD + FFFD},
      // The rest of the bidirectional controls: U+061C, U+200E and U+200F.
      {"\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F", FFFD + FFFD + FFFD},
      // The separators U+2028 and U+2029 break a line where no line feed is
      // seen.
      {"line\xE2\x80\xA8next\xE2\x80\xA9para", "line" + FFFD + "next" + FFFD + "para"},
      // Their neighbours U+061B, U+061D, U+200D, U+2010, U+2027, U+202F,
      // U+2065 and U+206A stay.
      {"\xD8\x9B\xD8\x9D\xE2\x80\x8D\xE2\x80\x90\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\xD8\x9B\xD8\x9D\xE2\x80\x8D\xE2\x80\x90\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replace_control_characters(c.input), c.expected) << testing::PrintToString(c.input);
  }
}

TEST(RevealInvisibleCharacters, NamesEachCharacterThatPrintsAsNothingAndLeavesTheRest) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"v1.4.0 \xE2\x80\x94 caf\xC3\xA9 \xF0\x9F\x98\x80" + FFFD,
       "v1.4.0 \xE2\x80\x94 caf\xC3\xA9 \xF0\x9F\x98\x80" + FFFD},
      // Format characters: U+00AD, U+200B, U+200D, U+2060, U+2064, U+FEFF.
      {"v1.4.0\xC2\xAD", "v1.4.0<U+00AD>"},
      {"\xE2\x80\x8Bv\xE2\x80\x8D"
       "1\xE2\x81\xA0.\xE2\x81\xA4"
       "4\xEF\xBB\xBF",
       "<U+200B>v<U+200D>1<U+2060>.<U+2064>4<U+FEFF>"},
      // The tags, U+E0001 and U+E0020 to U+E007F, and U+110BD, beyond four digits.
      {"v\xF3\xA0\x80\x81\xF3\xA0\x80\xA0\xF3\xA0\x81\xBF\xF0\x91\x82\xBD", "v<U+E0001><U+E0020><U+E007F><U+110BD>"},
      // Other default-ignorables: U+034F, U+3164, U+FE0F.
      {"a\xCD\x8F\xE3\x85\xA4\xEF\xB8\x8F", "a<U+034F><U+3164><U+FE0F>"},
      // Characters that print as blank: the spaces U+00A0, U+1680, U+2000,
      // U+200A, U+202F, U+205F and U+3000, the braille blank U+2800, and
      // private use at the edges of its three ranges.
      {"v1.4.0\xC2\xA0", "v1.4.0<U+00A0>"},
      {"v1.4.0\xE3\x80\x80", "v1.4.0<U+3000>"},
      {"v1.4.0\xE2\xA0\x80", "v1.4.0<U+2800>"},
      {"v1.4.0\xEE\x80\x80", "v1.4.0<U+E000>"},
      {"\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F", "<U+1680><U+2000><U+200A><U+202F><U+205F>"},
      {"\xEF\xA3\xBF\xF3\xB0\x80\x80\xF3\xBF\xBF\xBD\xF4\x80\x80\x80\xF4\x8F\xBF\xBD",
       "<U+F8FF><U+F0000><U+FFFFD><U+100000><U+10FFFD>"},
      // Their neighbours U+00A1, U+00AC, U+2010, U+27FF, U+2801, U+3001,
      // U+F900, U+FEFE, U+E1000 and U+10FFFF print; so do space and tab.
      {"\xC2\xA1\xC2\xAC\xE2\x80\x90\xE2\x9F\xBF\xE2\xA0\x81\xE3\x80\x81\xEF\xA4\x80\xEF\xBB\xBE"
       "\xF3\xA1\x80\x80\xF4\x8F\xBF\xBF \t",
       "\xC2\xA1\xC2\xAC\xE2\x80\x90\xE2\x9F\xBF\xE2\xA0\x81\xE3\x80\x81\xEF\xA4\x80\xEF\xBB\xBE"
       "\xF3\xA1\x80\x80\xF4\x8F\xBF\xBF \t"},
      // A broken sequence is no character to name.
      {"\xE2\x80", "\xE2\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reveal_invisible_characters(c.input), c.expected) << testing::PrintToString(c.input);
  }
}

TEST(JoinPath, AddsOneSeparatorOnlyWhereNeeded) {
  struct Case {
    std::string folder;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", "n"}, {"/tmp/", "/tmp/n"}, {"/tmp", "/tmp/n"}, {"rel", "rel/n"}, {"/", "/n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_path(c.folder, "n"), c.expected) << '"' << c.folder << '"';
  }
}

}  // namespace

TEST(TextForDisplay, MakesOutsideTextSafeToPrintAndKeepsALineToOneLine) {
  struct Case {
    std::string text;
    std::string shown;    // text_for_display: a message may run over lines
    std::string as_line;  // line_for_display: a label may not
  };
  const std::vector<Case> cases = {
      {"corvane 1.4.0 \xe2\x80\x94 stable", "corvane 1.4.0 \xe2\x80\x94 stable", "corvane 1.4.0 \xe2\x80\x94 stable"},
      {"two\nlines\tand a tab", "two\nlines\tand a tab", "two" + FFFD + "lines" + FFFD + "and a tab"},
      {"\x1b]0;title\x07", "\xef\xbf\xbd]0;title\xef\xbf\xbd", "\xef\xbf\xbd]0;title\xef\xbf\xbd"},
      {"bad \xff byte and \r return", "bad \xef\xbf\xbd byte and \xef\xbf\xbd return",
       "bad \xef\xbf\xbd byte and \xef\xbf\xbd return"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_for_display(c.text), c.shown) << c.text;
    EXPECT_EQ(line_for_display(c.text), c.as_line) << c.text;
  }
}
