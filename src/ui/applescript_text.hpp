#pragma once

// The pieces every script the installer hands to osascript is written from:
// its title, and text placed inside string literals. The dialogs and the
// progress window both build their scripts from these.

#include <string>
#include <string_view>

namespace corvane {

/// Title of every notification and dialog, and the start of the progress
/// window's title.
inline constexpr std::string_view INSTALLER_TITLE = "corvane Installer";

/// The body of an AppleScript string literal whose value is `text`: the text
/// can never end the literal early or add script of its own.
std::string escape_for_script_string(std::string_view text);

/// A whole AppleScript string literal, quotes included, whose value is `text`.
std::string script_string_literal(std::string_view text);

}  // namespace corvane
