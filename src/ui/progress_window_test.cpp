#include "ui/progress_window.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "files/progress_channel.hpp"
#include "local_service.hpp"
#include "script_literal.hpp"

// Every optional read here follows an ASSERT that returns when it is empty,
// which the check cannot follow.
// NOLINTBEGIN(bugprone-unchecked-optional-access)
// Script lines are split over adjacent literals for width.
// NOLINTBEGIN(bugprone-suspicious-missing-comma)

using namespace corvane;
using corvane::testing::read_script_literal;
namespace fs = std::filesystem;

namespace {

// What /bin/sh prints for `command`, as `do shell script` would run it.
std::string shell_output(const std::string& command) {
  auto finished = run_child({.argv = {"/bin/sh", "-c", command},
                             .standard_input = StreamSetup::null_device,
                             .standard_output = StreamSetup::capture,
                             .standard_error = StreamSetup::capture});
  if (!finished) return "cannot run: " + finished.error();
  if (!finished->exit.succeeded()) return "failed: " + finished->standard_error;
  return finished->standard_output;
}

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

// What the window's poll hands the shell, run by the process `window`: the
// script puts the window's process id in front of the command's literal.
constexpr std::string_view POLL_OPENING = "set progressLine to do shell script (\"w=\" & windowProcess & ";

// The value of the literal that starts right after `opening`.
std::optional<std::string> literal_after(std::string_view script, std::string_view opening) {
  const std::size_t at = script.find(opening);
  if (at == std::string_view::npos) return std::nullopt;
  auto read = read_script_literal(script, at + opening.size());
  if (!read) return std::nullopt;
  return read->value;
}

std::optional<std::string> poll_command(std::string_view script, pid_t window) {
  auto command = literal_after(script, POLL_OPENING);
  if (!command) return std::nullopt;
  return "w=" + std::to_string(window) + *command;
}

TEST(ProgressWindowScript, BuildsTheFloatingWindowAndPollsTheChannel) {
  const std::string script = progress_window_script("1.4 \"beta\" \\ x", "/Users/a/T/corvane-installer", 4321);

  EXPECT_TRUE(script.starts_with("use framework \"AppKit\"\nuse scripting additions\n")) << script.substr(0, 80);

  expect_in_order(script,
                  {
                      "set theApp to current application's NSApplication's sharedApplication()",
                      "theApp's setActivationPolicy:(current application's NSApplicationActivationPolicyAccessory)",
                      "set windowProcess to (current application's NSProcessInfo's processInfo()'s "
                      "processIdentifier()) as text",
                      "theApp's finishLaunching()",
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
                              "set progressLine to do shell script (\"w=\" & windowProcess & \"",
                              "if progressLine is \"GONE\" then",
                              "exit repeat",
                              "starts with \"DONE\"",
                              "statusLine's setStringValue:\"Launching installer...\"",
                              "progressBar's setDoubleValue:100",
                              "theWindow's displayIfNeeded()",
                              "my waitDispatchingEvents(0.5)",
                              "exit repeat",
                              "starts with \"ERROR:\"",
                              "if (length of progressLine) > 6 then set failureText to text 7 thru -1 of progressLine",
                              "statusLine's setStringValue:failureText",
                              "theWindow's displayIfNeeded()",
                              "my waitDispatchingEvents(5)",
                              "exit repeat",
                              "is not \"WAIT\"",
                              "set percentDone to progressLine as number",
                              "if percentDone > 100 then set percentDone to 100",
                              "set detailText to do shell script ",
                              "progressBar's setDoubleValue:percentDone",
                              "detailLine's setStringValue:detailText",
                              "theWindow's displayIfNeeded()",
                              "my waitDispatchingEvents(0.3)",
                              "end repeat",
                              "theWindow's |close|()",
                          });

  // Every wait takes events until its end date instead of sleeping.
  expect_in_order(script, {
                              "on waitDispatchingEvents(waitSeconds)",
                              "set endDate to current application's NSDate's dateWithTimeIntervalSinceNow:waitSeconds",
                              "repeat while (endDate's timeIntervalSinceNow()) > 0",
                              "nextEventMatchingMask:((2 ^ 53) - 1) untilDate:endDate "
                              "inMode:(current application's NSDefaultRunLoopMode) dequeue:true",
                              "if theEvent is not missing value then theApp's sendEvent:theEvent",
                              "end repeat",
                              "on error",
                              "delay leftSeconds",
                              "end waitDispatchingEvents",
                          });
  EXPECT_EQ(script.find("\tdelay "), std::string::npos) << "a wait outside the handler sleeps without answering";

  // The commands sit in AppleScript literals: what the shell receives is the
  // literal's value, so that is what must be exact.
  EXPECT_EQ(poll_command(script, 99),
            "w=99; p=$(ps -o ppid= -p \"$w\" 2>/dev/null); if [ -n \"$p\" ]; then test $p = 4321; "
            "else kill -0 4321 2>/dev/null; fi; if [ $? -eq 0 ]; then "
            "head -1 '/Users/a/T/corvane-installer/corvane_installer_progress' "
            "2>/dev/null || echo 'WAIT'; else echo 'GONE'; fi");
  EXPECT_EQ(literal_after(script, "set detailText to do shell script "),
            "head -1 '/Users/a/T/corvane-installer/corvane_installer_substatus' 2>/dev/null || echo ''");
}

// The shipped waits are the ones above; shortened ones are written as the
// script's seconds, whatever their milliseconds.
TEST(ProgressWindowScript, WaitsAsLongAsItsPausesSay) {
  using std::chrono::milliseconds;
  const std::string script = progress_window_script("1.4", "/tmp/x", 1,
                                                    {.appear = milliseconds(1),
                                                     .after_done = milliseconds(1),
                                                     .poll = milliseconds(50),
                                                     .done_display = milliseconds(1250),
                                                     .failure_display = milliseconds(2000)});
  expect_in_order(script, {
                              "starts with \"DONE\"",
                              "my waitDispatchingEvents(1.25)",
                              "starts with \"ERROR:\"",
                              "my waitDispatchingEvents(2)",
                              "is not \"WAIT\"",
                              "my waitDispatchingEvents(0.05)",
                              "end repeat",
                          });
}

// A handler sees none of the script's top-level variables: one it reads
// without setting it itself would fail at every wait.
TEST(ProgressWindowScript, TheWaitHandlerUsesOnlyWhatItSetsItself) {
  const std::string script = progress_window_script("1.4", "/tmp/x", 1);
  const std::size_t opening = script.find("\non waitDispatchingEvents(");
  const std::size_t closing = script.find("\nend waitDispatchingEvents");
  ASSERT_NE(opening, std::string::npos);
  ASSERT_NE(closing, std::string::npos);
  const std::string handler = script.substr(opening, closing - opening);
  const std::string top_level = script.substr(0, opening) + script.substr(closing);

  const std::regex assignment(R"(\bset (\w+) to\b)");
  std::set<std::string> set_in_handler = {"waitSeconds"};
  for (std::sregex_iterator it(handler.begin(), handler.end(), assignment), end; it != end; ++it) {
    set_in_handler.insert((*it)[1]);
  }
  for (std::sregex_iterator it(top_level.begin(), top_level.end(), assignment), end; it != end; ++it) {
    const std::string name = (*it)[1];
    if (set_in_handler.contains(name)) continue;
    EXPECT_FALSE(std::regex_search(handler, std::regex("\\b" + name + "\\b"))) << name;
  }
}

// The poll commands as the shell runs them, with folder names that the
// shell would otherwise split, expand, end early or take for an option.
// Relative, as TMPDIR may be, so a leading dash reaches the command.
TEST(ProgressWindowScript, PollCommandsReadTheChannelWhateverTheFolderIsCalled) {
  corvane::testing::TemporaryFolder scratch;
  const fs::path previous = fs::current_path();
  fs::current_path(scratch.path());
  const std::vector<std::string> names = {
      "plain", "a space", "it's", "say \"x\"", "back\\slash", "$(touch pwned)`id`", "-dash", "new\nline",
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const fs::path folder = name;
    fs::create_directory(folder);
    // This process plays the window, and its parent the installer.
    const std::string script = progress_window_script("1.4", folder.string(), ::getppid());
    const auto read_progress = poll_command(script, ::getpid());
    const auto read_detail = literal_after(script, "set detailText to do shell script ");
    ASSERT_TRUE(read_progress && read_detail);

    EXPECT_EQ(shell_output(*read_progress), "WAIT\n") << "no record yet";
    EXPECT_EQ(shell_output(*read_detail), "\n");
    corvane::testing::write_file(folder / PROGRESS_FILE, "42\nsecond line");
    corvane::testing::write_file(folder / DETAIL_FILE, "1.0 MB / 2.0 MB");
    EXPECT_EQ(shell_output(*read_progress), "42\n");
    EXPECT_EQ(shell_output(*read_detail), "1.0 MB / 2.0 MB") << "as written, without a line feed";
  }
  EXPECT_FALSE(fs::exists("pwned"));
  fs::current_path(previous);
}

TEST(ProgressWindowScript, ThePollReadsGoneOnceTheInstallerHasEnded) {
  corvane::testing::TemporaryFolder folder;
  corvane::testing::write_file(folder.path() / PROGRESS_FILE, "42");
  auto gone = start_child({.argv = {"true"}});
  ASSERT_TRUE(gone);
  const pid_t pid = gone->pid();
  ASSERT_TRUE(gone->wait());
  const std::string script = progress_window_script("1.4", folder.path().string(), pid);
  const auto read_progress = poll_command(script, ::getpid());
  ASSERT_TRUE(read_progress);
  EXPECT_EQ(shell_output(*read_progress), "GONE\n");
}

// Once the ended installer is reaped, its process id may go to any new
// process. The window must not take that one for its installer, or it would
// show the last record until that process ends. Here the id names a live
// process that is not the window's parent (this process plays the window).
TEST(ProgressWindowScript, ThePollReadsGoneWhenAnotherProcessHoldsTheInstallersId) {
  corvane::testing::TemporaryFolder folder;
  corvane::testing::write_file(folder.path() / PROGRESS_FILE, "15");
  auto other = start_child({.argv = {"sleep", "30"}});
  ASSERT_TRUE(other);
  const std::string script = progress_window_script("1.4", folder.path().string(), other->pid());
  const auto read_progress = poll_command(script, ::getpid());
  const std::string read = read_progress ? shell_output(*read_progress) : "no poll command";
  EXPECT_FALSE(other->wait_for(std::chrono::milliseconds(0))) << "the other process ended before the poll ran";
  other->kill();
  EXPECT_EQ(read, "GONE\n");
}

// An installer killed while its parent does not reap it stays a zombie,
// which kill -0 still finds; the window must not wait on it for ever.
// (This process plays the window, whose parent the zombie is not.)
TEST(ProgressWindowScript, ThePollReadsGoneForAnInstallerNobodyHasReaped) {
  corvane::testing::TemporaryFolder folder;
  corvane::testing::write_file(folder.path() / PROGRESS_FILE, "42");
  const pid_t zombie = ::fork();
  ASSERT_GE(zombie, 0);
  if (zombie == 0) ::_exit(0);
  // Returns once the child has ended, and WNOWAIT leaves it unreaped.
  siginfo_t ended{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &ended, WEXITED | WNOWAIT), 0);
  const std::string script = progress_window_script("1.4", folder.path().string(), zombie);
  const auto read_progress = poll_command(script, ::getpid());
  const std::string read = read_progress ? shell_output(*read_progress) : "no poll command";
  ASSERT_EQ(::kill(zombie, 0), 0) << "the zombie was reaped before the poll ran";
  ::waitpid(zombie, nullptr, 0);
  EXPECT_EQ(read, "GONE\n");
}

TEST(ProgressWindowScript, LabelCannotEndTheTitleLiteral) {
  const std::string label = "x\"\n\" & (do shell script \"x\") & \"\\";
  const std::string script = progress_window_script(label, "/tmp/x", 1);
  const std::string_view opening = "theWindow's setTitle:";
  const std::size_t at = script.find(opening);
  ASSERT_NE(at, std::string::npos);
  const auto title = read_script_literal(script, at + opening.size());
  ASSERT_TRUE(title.has_value());
  // Shown as written, but on one line: a title has no second.
  EXPECT_EQ(title->value, "corvane Installer \xE2\x80\x94 x\"\uFFFD\" & (do shell script \"x\") & \"\\");
  EXPECT_TRUE(std::string_view(script).substr(title->end).starts_with("\ntheWindow's |center|()\n"))
      << script.substr(title->end, 40);
  // the ASSERT above returns when empty
  // Nothing the label brought may reach the script outside the literal.
  EXPECT_EQ(script.find("do shell script \"x\""), std::string::npos);
}

}  // namespace

// NOLINTEND(bugprone-suspicious-missing-comma)
// NOLINTEND(bugprone-unchecked-optional-access)
