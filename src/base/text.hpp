#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// The text as valid UTF-8: every invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

/// Removes leading and trailing white space in the Unicode sense; the input
/// must be valid UTF-8.
std::string trim_unicode_whitespace(std::string_view text);

/// Digits only, optionally after one "+", leading zeros allowed, and the value
/// must fit in 64 bits; anything else gives nothing.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

/// At most `max_characters` characters of `text`, cut before a character
/// (never inside a UTF-8 sequence) and followed by "…" only when something
/// was cut, so a message can quote a hostile value without carrying all of it.
std::string shorten_for_message(std::string_view text, std::size_t max_characters);

/// The text with each control character (C0 except line feed and tab, DEL,
/// C1), each bidirectional control (U+061C, U+200E, U+200F, U+202A to
/// U+202E, U+2066 to U+2069) and each line or paragraph separator (U+2028,
/// U+2029) replaced by U+FFFD, so it can neither steer a terminal or a dialog,
/// nor make itself read in another order, nor break where no line feed is
/// seen; the input must be valid UTF-8.
std::string replace_control_characters(std::string_view text);

/// Text from outside (a label, a path, a failure message, a tool's words) as
/// it may be shown on the console, in a dialog or in the window: valid UTF-8
/// without control characters other than line feed and tab, without
/// bidirectional controls and without line or paragraph separators.
std::string text_for_display(std::string_view text);

/// The text with each character that prints as nothing or as blank written
/// as "<U+XXXX>" (upper-case hex, four digits or more), so that two texts
/// differing only by one cannot read the same: the format characters
/// (general category Cf, such as U+00AD, U+200B to U+200D, U+2060 to
/// U+2064, U+FEFF and the tags) together with the other default-ignorable
/// code points (such as variation selectors, the Hangul fillers and the
/// combining grapheme joiner), as Unicode 15.1 lists them; the space
/// separators (Zs) other than U+0020, such as U+00A0, U+2000 to U+200A,
/// U+202F and U+3000; U+2800 BRAILLE PATTERN BLANK; and the private-use
/// code points (U+E000 to U+F8FF, U+F0000 to U+FFFFD, U+100000 to
/// U+10FFFD). For text shown to people, after text_for_display; bytes that
/// are not valid UTF-8 are left as they are.
std::string reveal_invisible_characters(std::string_view text);

/// Text from outside that is shown as one line (a release label, on the
/// console and in the window's title): as `text_for_display`, with line
/// feeds and tabs replaced by U+FFFD as well, so it cannot start a line of
/// its own or push what follows it out of place.
std::string line_for_display(std::string_view text);

/// Joins a folder and a name the way paths compose: an empty folder leaves
/// the name alone, and no separator is doubled.
std::string join_path(std::string_view folder, std::string_view name);

/// `c` in lower case when it is an ASCII capital letter, else `c` itself:
/// the names HTTP and HTML take in any case are compared in ASCII alone,
/// whatever the locale says of other letters.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// Whether `a` and `b` are the same but for the case of ASCII letters.
bool equals_ignoring_case(std::string_view a, std::string_view b);

}  // namespace corvane
