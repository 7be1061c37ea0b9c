#include "base/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace corvane {
namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// Scans the UTF-8 sequence that starts at `at` and returns how many of its
// bytes are well-formed; `complete` tells whether that is the whole sequence.
// An ill-formed prefix is what becomes one replacement character.
struct SequenceScan {
  std::size_t length;
  bool complete;
};

SequenceScan scan_sequence(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {1, true};
  std::size_t expected = 0;
  unsigned char low = 0x80;   // bounds of the second byte, which rule out
  unsigned char high = 0xBF;  // overlong forms, surrogates and values past U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    expected = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    expected = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    expected = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t length = 1;
  while (length < expected && at + length < bytes.size()) {
    const unsigned char next = byte(at + length);
    if (next < (length == 1 ? low : 0x80) || next > (length == 1 ? high : 0xBF)) break;
    ++length;
  }
  return {length, length == expected};
}

// Code points with the Unicode White_Space property, as UTF-8.
constexpr std::array<std::string_view, 25> UNICODE_WHITESPACE = {
    "\x09",         "\x0A",         "\x0B",         "\x0C",         "\x0D",         "\x20",         "\xC2\x85",
    "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

std::size_t whitespace_prefix(std::string_view text) {
  for (auto space : UNICODE_WHITESPACE) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::size_t whitespace_suffix(std::string_view text) {
  for (auto space : UNICODE_WHITESPACE) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

// Characters that change how the text around them reads without showing
// themselves: the bidirectional controls (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069) reorder it, so a name holding U+202E can read as
// another file type, and the line and paragraph separators (U+2028, U+2029)
// break it where no line feed is seen. The length of the one that starts at
// `at`, or 0.
std::size_t invisible_layout_character_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t left = text.size() - at;
  if (left >= 2 && byte(0) == 0xD8 && byte(1) == 0x9C) return 2;
  if (left < 3 || byte(0) != 0xE2) return 0;
  const unsigned char second = byte(1);
  const unsigned char third = byte(2);
  if (second == 0x80 && (third == 0x8E || third == 0x8F)) return 3;
  if (second == 0x80 && third >= 0xA8 && third <= 0xAE) return 3;
  if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return 3;
  return 0;
}

// The code points reveal_invisible_characters names, merged into ranges in
// order: the format characters (general category Cf) and the other
// default-ignorable code points of Unicode 15.1, which print as nothing;
// the space separators (Zs) but U+0020 and the braille blank, which print
// as blank, so a tag ending in U+00A0 reads as the same tag without it; and
// the private-use code points, whose look only a font decides, and which
// most fonts leave blank.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

constexpr auto INVISIBLE_CHARACTERS = std::to_array<CodePointRange>({
    {0x00A0, 0x00A0},   {0x00AD, 0x00AD},     {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},     {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},
    {0x1680, 0x1680},   {0x17B4, 0x17B5},     {0x180B, 0x180F},   {0x2000, 0x200F},   {0x202A, 0x202F},
    {0x205F, 0x206F},   {0x2800, 0x2800},     {0x3000, 0x3000},   {0x3164, 0x3164},   {0xE000, 0xF8FF},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},     {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F},   {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD},
});

bool prints_as_nothing_or_blank(char32_t code_point) {
  const auto* range = std::ranges::lower_bound(INVISIBLE_CHARACTERS, code_point, {}, &CodePointRange::last);
  return range != INVISIBLE_CHARACTERS.end() && range->first <= code_point;
}

// The code point of a complete UTF-8 sequence.
char32_t decode_sequence(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead;
  char32_t code_point = lead & (0x7Fu >> sequence.size());
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    code_point = (code_point << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3Fu);
  }
  return code_point;
}

std::string code_point_label(char32_t code_point) {
  static constexpr std::string_view HEX = "0123456789ABCDEF";
  std::string digits;
  for (; code_point != 0 || digits.size() < 4; code_point >>= 4) digits.insert(digits.begin(), HEX[code_point & 0xF]);
  return "<U+" + digits + ">";
}

}  // namespace

std::string reveal_invisible_characters(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const SequenceScan scan = scan_sequence(text, at);
    const std::string_view sequence = text.substr(at, scan.length);
    const char32_t code_point = scan.complete ? decode_sequence(sequence) : 0;
    if (scan.complete && prints_as_nothing_or_blank(code_point)) {
      shown.append(code_point_label(code_point));
    } else {
      shown.append(sequence);
    }
    at += scan.length;
  }
  return shown;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const SequenceScan scan = scan_sequence(bytes, at);
    if (scan.complete) {
      text.append(bytes.substr(at, scan.length));
    } else {
      text.append(REPLACEMENT_CHARACTER);
    }
    at += scan.length;
  }
  return text;
}

std::string trim_unicode_whitespace(std::string_view text) {
  while (std::size_t n = whitespace_prefix(text)) text.remove_prefix(n);
  while (std::size_t n = whitespace_suffix(text)) text.remove_suffix(n);
  return std::string(text);
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string shorten_for_message(std::string_view text, std::size_t max_characters) {
  // Counting lead bytes rather than decoding keeps the cut at a sequence
  // boundary even when the text is not valid UTF-8.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters == max_characters) return std::string(text.substr(0, i)) + "\xE2\x80\xA6";
    ++characters;
  }
  return std::string(text);
}

std::string replace_control_characters(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool c0_or_del = (byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F;
    // U+0080..U+009F are the two-byte sequences C2 80 to C2 9F.
    const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80;
    if (c0_or_del) {
      shown.append(REPLACEMENT_CHARACTER);
    } else if (c1) {
      shown.append(REPLACEMENT_CHARACTER);
      ++i;
    } else if (const std::size_t length = invisible_layout_character_at(text, i)) {
      shown.append(REPLACEMENT_CHARACTER);
      i += length - 1;
    } else {
      shown.push_back(text[i]);
    }
  }
  return shown;
}

std::string text_for_display(std::string_view text) { return replace_control_characters(utf8_lossy(text)); }

std::string line_for_display(std::string_view text) {
  std::string shown;
  // Line feed and tab are ASCII, never part of a longer UTF-8 sequence, so
  // they are replaced byte by byte.
  for (char c : text_for_display(text)) {
    if (c == '\n' || c == '\t') {
      shown.append(REPLACEMENT_CHARACTER);
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

std::string join_path(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string joined(folder);
  if (!joined.ends_with('/')) joined.push_back('/');
  joined.append(name);
  return joined;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace corvane
