#include "progress_window.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_literal.hpp"

using namespace corvane;
using corvane::testing::read_script_literal;

namespace {

// Each piece must occur after the previous one: the window only behaves when
// its statements run in this order.
void expect_in_order(std::string_view script, const std::vector<std::string_view>& pieces) {
  std::size_t from = 0;
  for (auto piece : pieces) {
    const std::size_t at = script.find(piece, from);
    if (at == std::string_view::npos) {
      ADD_FAILURE() << "missing, or out of order: " << piece;
      return;
    }
    from = at + piece.size();
  }
}

// The value of the literal that starts right after `opening`.
std::optional<std::string> literal_after(std::string_view script, std::string_view opening) {
  const std::size_t at = script.find(opening);
  if (at == std::string_view::npos) return std::nullopt;
  auto read = read_script_literal(script, at + opening.size());
  if (!read) return std::nullopt;
  return read->value;
}

TEST(ProgressWindowScript, BuildsTheFloatingWindowAndPollsTheChannel) {
  const std::string script = progress_window_script("1.4 \"beta\" \\ x");

  EXPECT_TRUE(script.starts_with("use framework \"AppKit\"\nuse scripting additions\n")) << script.substr(0, 80);

  expect_in_order(script,
                  {
                      "set theApp to current application's NSApplication's sharedApplication()",
                      "theApp's setActivationPolicy:(current application's NSApplicationActivationPolicyAccessory)",
                      "NSWindow's alloc()'s initWithContentRect:{origin:{x:0, y:0}, |size|:{width:480, height:180}}",
                      "styleMask:((current application's NSWindowStyleMaskTitled) + "
                      "(current application's NSWindowStyleMaskClosable))",
                      "backing:(current application's NSBackingStoreBuffered) defer:false",
                      "theWindow's setReleasedWhenClosed:false",
                      R"(setTitle:"corvane Installer — 1.4 \"beta\" \\ x")",
                      "|center|()",
                      "setLevel:(current application's NSFloatingWindowLevel)",
                  });

  expect_in_order(script, {
                              "set progressBar to current application's NSProgressIndicator's alloc()'s "
                              "initWithFrame:{origin:{x:30, y:60}, |size|:{width:420, height:20}}",
                              "progressBar's setIndeterminate:false",
                              "progressBar's setMinValue:0",
                              "progressBar's setMaxValue:100",
                              "progressBar's setDoubleValue:0",
                          });

  expect_in_order(script, {
                              "set statusLine to current application's NSTextField's alloc()'s "
                              "initWithFrame:{origin:{x:30, y:100}, |size|:{width:420, height:24}}",
                              "statusLine's setStringValue:\"Downloading...\"",
                              "statusLine's setBezeled:false",
                              "statusLine's setDrawsBackground:false",
                              "statusLine's setEditable:false",
                              "statusLine's setSelectable:false",
                          });

  expect_in_order(script, {
                              "set detailLine to current application's NSTextField's alloc()'s "
                              "initWithFrame:{origin:{x:30, y:36}, |size|:{width:420, height:20}}",
                              "detailLine's setBezeled:false",
                              "detailLine's setDrawsBackground:false",
                              "detailLine's setEditable:false",
                              "detailLine's setSelectable:false",
                              "detailLine's setTextColor:(current application's NSColor's secondaryLabelColor())",
                              "detailLine's setFont:(current application's NSFont's systemFontOfSize:11)",
                          });

  expect_in_order(script, {
                              "addSubview:progressBar",
                              "addSubview:statusLine",
                              "addSubview:detailLine",
                              "theWindow's makeKeyAndOrderFront:",
                              "theWindow's orderFrontRegardless()",
                              "repeat",
                              "head -1 /tmp/corvane_installer_progress",
                              "starts with \"DONE\"",
                              "statusLine's setStringValue:\"Launching installer...\"",
                              "progressBar's setDoubleValue:100",
                              "theWindow's displayIfNeeded()",
                              "delay 0.5",
                              "exit repeat",
                              "starts with \"ERROR:\"",
                              "if (length of progressLine) > 6 then set failureText to text 7 thru -1 of progressLine",
                              "statusLine's setStringValue:failureText",
                              "theWindow's displayIfNeeded()",
                              "delay 5",
                              "exit repeat",
                              "is not \"WAIT\"",
                              "set percentDone to progressLine as number",
                              "head -1 /tmp/corvane_installer_substatus",
                              "progressBar's setDoubleValue:percentDone",
                              "detailLine's setStringValue:detailText",
                              "theWindow's displayIfNeeded()",
                              "delay 0.3",
                              "end repeat",
                              "theWindow's |close|()",
                          });

  // The commands sit in AppleScript literals: what the shell receives is the
  // literal's value, so that is what must be exact.
  EXPECT_EQ(literal_after(script, "set progressLine to do shell script "),
            "head -1 /tmp/corvane_installer_progress 2>/dev/null || echo 'WAIT'");
  EXPECT_EQ(literal_after(script, "set detailText to do shell script "),
            "head -1 /tmp/corvane_installer_substatus 2>/dev/null || echo ''");
}

TEST(ProgressWindowScript, LabelCannotEndTheTitleLiteral) {
  const std::string label = "x\"\n\" & (do shell script \"x\") & \"\\";
  const std::string script = progress_window_script(label);
  const std::string_view opening = "theWindow's setTitle:";
  const std::size_t at = script.find(opening);
  ASSERT_NE(at, std::string::npos);
  const auto title = read_script_literal(script, at + opening.size());
  ASSERT_TRUE(title.has_value());
  EXPECT_EQ(title->value, "corvane Installer \xE2\x80\x94 " + label);
  EXPECT_TRUE(std::string_view(script).substr(title->end).starts_with("\ntheWindow's |center|()\n"))
      << script.substr(title->end, 40);
  // Nothing the label brought may reach the script outside the literal.
  EXPECT_EQ(script.find("do shell script \"x\""), std::string::npos);
}

}  // namespace
