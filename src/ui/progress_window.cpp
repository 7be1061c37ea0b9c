#include "ui/progress_window.hpp"

#include <unistd.h>

#include <initializer_list>
#include <string>
#include <thread>

#include "base/text.hpp"
#include "ui/applescript_text.hpp"

namespace corvane {
namespace {

// The window polls the channel through the shell, so its paths are pasted
// into a command line: quoted whole, whatever the temporary directory's name
// holds, since the shell takes everything between single quotes literally
// and a quote itself is closed, escaped and reopened.
std::string quote_for_shell(std::string_view word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

// What the poll reads when the progress file is missing. It is the script's
// own word, not a record: the installer never writes it.
constexpr std::string_view NO_RECORD_YET = "WAIT";

// What the poll reads once the installer has ended, however it ended (a
// crash, a kill nobody can catch): the window then has nobody to follow and
// closes. Also the script's own word.
constexpr std::string_view INSTALLER_GONE = "GONE";

// The first line of `path`, or `fallback` when it cannot be read. A relative
// path (TMPDIR may be one) that starts with a dash would be read as options.
std::string first_line_command(std::string_view path, std::string_view fallback) {
  const std::string file = path.starts_with('-') ? "./" + std::string(path) : std::string(path);
  std::string command = "head -1 ";
  command.append(quote_for_shell(file)).append(" 2>/dev/null || echo ").append(quote_for_shell(fallback));
  return command;
}

// One command line, so one shell a poll. A process id alone does not name
// the installer: once the ended installer is reaped, the system may give its
// id to any new process, which kill -0 would take for the installer. So the
// window asks for its own parent instead ($w, which the script sets in
// front of this command, is the window's process id). A process's parent
// changes only when the parent ends, at that very moment and before anyone
// reaps it, so an ended installer reads as gone at once, whether it lies
// unreaped (a zombie) or its id has been reused; and while the installer
// runs, no other process can hold its id. ps reports a parent on macOS and
// Linux alike (POSIX's -o ppid and -p). Where ps cannot answer, kill -0 on
// the id alone decides, as well as it can.
std::string progress_command(std::string_view path, pid_t installer) {
  const std::string pid = std::to_string(static_cast<long long>(installer));
  std::string command = "; p=$(ps -o ppid= -p \"$w\" 2>/dev/null); if [ -n \"$p\" ]; then test $p = ";
  command.append(pid)
      .append("; else kill -0 ")
      .append(pid)
      .append(" 2>/dev/null; fi; if [ $? -eq 0 ]; then ")
      .append(first_line_command(path, NO_RECORD_YET))
      .append("; else echo ")
      .append(quote_for_shell(INSTALLER_GONE))
      .append("; fi");
  return command;
}

void append_all(std::string& script, std::initializer_list<std::string_view> pieces) {
  for (auto piece : pieces) script.append(piece);
}

constexpr std::string_view SCRIPT_USES = R"(use framework "AppKit"
use scripting additions
)";

// NSEventMaskAny has every bit of an NSUInteger set. AppleScript holds a
// number past its small integer range as a real, where 2^64 - 1 rounds to
// 2^64, which no NSUInteger holds, and the bridge's conversion of it back is
// not defined. Bits 0 to 52 make the trip exactly, and they cover every
// event type AppKit defines (the highest is in the thirties).
constexpr std::string_view ANY_EVENT_MASK = "((2 ^ 53) - 1)";

// Waits by running the application's share of the event loop instead of
// sleeping, so the window keeps answering: it redraws, can be dragged and
// closed, and the system does not take it for hung. A handler sees none of
// the script's top-level variables, so it asks for the application itself.
// Should the bridge refuse the call, the wait still lasts its time, and the
// reason goes to the runner's standard error (the null device for the
// installer's window) so that a check on a Mac can see the loop is not run.
constexpr std::string_view WAIT_HANDLER_OPENING = R"(
on waitDispatchingEvents(waitSeconds)
	set endDate to current application's NSDate's dateWithTimeIntervalSinceNow:waitSeconds
	try
		set theApp to current application's NSApplication's sharedApplication()
		repeat while (endDate's timeIntervalSinceNow()) > 0
			set theEvent to theApp's nextEventMatchingMask:)";
constexpr std::string_view WAIT_HANDLER_CLOSING =
    R"( untilDate:endDate inMode:(current application's NSDefaultRunLoopMode) dequeue:true
			if theEvent is not missing value then theApp's sendEvent:theEvent
		end repeat
	on error errorText
		log "event wait failed: " & errorText
		set leftSeconds to endDate's timeIntervalSinceNow()
		if leftSeconds > 0 then delay leftSeconds
	end try
end waitDispatchingEvents
)";

// Every wait of the script goes through the handler, so none of them
// leaves the window without its events.
std::string wait_for(std::string_view seconds) {
  std::string call = "my waitDispatchingEvents(";
  call.append(seconds).append(")\n");
  return call;
}

// The window is AppKit driven through the scripting bridge. osascript is an
// executable without a bundle, and such a process starts with the
// "prohibited" activation policy, which may not create windows; "accessory"
// may, and keeps the runner out of the Dock.
constexpr std::string_view APPLICATION_SETUP = R"(
set theApp to current application's NSApplication's sharedApplication()
theApp's setActivationPolicy:(current application's NSApplicationActivationPolicyAccessory)
)";

// The poll needs the window's own process id to ask for its parent; the
// script runs inside the runner's process, so that is the runner's id.
constexpr std::string_view WINDOW_PROCESS =
    "set windowProcess to (current application's NSProcessInfo's processInfo()'s processIdentifier()) as text\n";

// run() does this before it takes the first event; we take events ourselves,
// so we must too, once, or the application never counts as launched.
constexpr std::string_view FINISH_LAUNCHING = "theApp's finishLaunching()\n";

constexpr std::string_view WINDOW_CREATION = R"(
set theWindow to current application's NSWindow's alloc()'s initWithContentRect:{origin:{x:0, y:0}, |size|:{width:480, height:180}} styleMask:((current application's NSWindowStyleMaskTitled) + (current application's NSWindowStyleMaskClosable)) backing:(current application's NSBackingStoreBuffered) defer:false
)";

// A window made with alloc and init releases itself when it closes, and the
// script's variable releases it once more when the runner ends.
constexpr std::string_view KEEP_WINDOW_AFTER_CLOSE = "theWindow's setReleasedWhenClosed:false\n";

constexpr std::string_view WINDOW_AND_CONTROLS = R"(
theWindow's |center|()
theWindow's setLevel:(current application's NSFloatingWindowLevel)

set progressBar to current application's NSProgressIndicator's alloc()'s initWithFrame:{origin:{x:30, y:60}, |size|:{width:420, height:20}}
progressBar's setIndeterminate:false
progressBar's setMinValue:0
progressBar's setMaxValue:100
progressBar's setDoubleValue:0

set statusLine to current application's NSTextField's alloc()'s initWithFrame:{origin:{x:30, y:100}, |size|:{width:420, height:24}}
statusLine's setStringValue:"Downloading..."
statusLine's setBezeled:false
statusLine's setDrawsBackground:false
statusLine's setEditable:false
statusLine's setSelectable:false

set detailLine to current application's NSTextField's alloc()'s initWithFrame:{origin:{x:30, y:36}, |size|:{width:420, height:20}}
detailLine's setStringValue:""
detailLine's setBezeled:false
detailLine's setDrawsBackground:false
detailLine's setEditable:false
detailLine's setSelectable:false
detailLine's setTextColor:(current application's NSColor's secondaryLabelColor())
detailLine's setFont:(current application's NSFont's systemFontOfSize:11)

set contentView to theWindow's contentView()
contentView's addSubview:progressBar
contentView's addSubview:statusLine
contentView's addSubview:detailLine
theWindow's makeKeyAndOrderFront:(missing value)
)";

// The runner is never the active application, and makeKeyAndOrderFront: does
// not bring the window of an inactive process above the active one's.
constexpr std::string_view BRING_TO_FRONT = "theWindow's orderFrontRegardless()\n";

// Drawn now, not when the next wait turns the event loop: a final state is
// held for a fixed time, which should begin with it on screen.
constexpr std::string_view REDRAW = "\t\t\ttheWindow's displayIfNeeded()\n";

// A pause as the script writes seconds: 0.3, 5, 0.05.
std::string seconds_text(std::chrono::milliseconds pause) {
  const long long milliseconds = pause.count() < 0 ? 0 : static_cast<long long>(pause.count());
  std::string text = std::to_string(milliseconds / 1000);
  if (const long long fraction = milliseconds % 1000; fraction != 0) {
    std::string digits = std::to_string(1000 + fraction).substr(1);
    while (digits.ends_with('0')) digits.pop_back();
    text.append(".").append(digits);
  }
  return text;
}

}  // namespace

// The poll reads the first line of each channel file: a missing progress file
// reads as the script's own "no record yet" word, and a half-written one
// fails the number conversion, which the try block swallows until the next
// poll.
WindowPoll window_poll(std::string_view channel_folder, pid_t installer, const WindowPauses& pauses) {
  const ChannelPaths paths = channel_paths(channel_folder);
  return {.read_progress = progress_command(paths.progress, installer),
          .read_detail = first_line_command(paths.detail, ""),
          .installer_gone = std::string(INSTALLER_GONE),
          .no_record_yet = std::string(NO_RECORD_YET),
          .after_done = seconds_text(pauses.done_display),
          .after_failure = seconds_text(pauses.failure_display),
          .between_polls = seconds_text(pauses.poll)};
}

namespace {

// The loop that follows the channel until the run is over.
std::string poll_loop(const WindowPoll& poll) {
  const std::string prefix_length = std::to_string(FAILURE_RECORD_PREFIX.size());
  const std::string text_after_prefix = std::to_string(FAILURE_RECORD_PREFIX.size() + 1);
  std::string loop;
  // One piece of the script a line, as it reads.
  // clang-format off
  append_all(loop, {
      "repeat\n",
      "\ttry\n",
      "\t\tset progressLine to do shell script (\"w=\" & windowProcess & ", script_string_literal(poll.read_progress),
      ")\n",
      "\t\tif progressLine is ", script_string_literal(poll.installer_gone), " then\n",
      "\t\t\texit repeat\n",
      "\t\telse if progressLine starts with ", script_string_literal(DONE_RECORD), " then\n",
      "\t\t\tstatusLine's setStringValue:\"Launching installer...\"\n",
      "\t\t\tprogressBar's setDoubleValue:100\n",
      REDRAW,
      "\t\t\t", wait_for(poll.after_done),
      "\t\t\texit repeat\n",
      "\t\telse if progressLine starts with ", script_string_literal(FAILURE_RECORD_PREFIX), " then\n",
      "\t\t\tset failureText to \"\"\n",
      "\t\t\tif (length of progressLine) > ", prefix_length, " then set failureText to text ", text_after_prefix,
      " thru -1 of progressLine\n",
      "\t\t\tstatusLine's setStringValue:failureText\n",
      REDRAW,
      "\t\t\t", wait_for(poll.after_failure),
      "\t\t\texit repeat\n",
      "\t\telse if progressLine is not ", script_string_literal(poll.no_record_yet), " then\n",
      "\t\t\tset percentDone to progressLine as number\n",
      // The record runs past 100 when the body outruns its announced size;
      // the bar shows a share of the whole and stops at its end.
      "\t\t\tif percentDone > 100 then set percentDone to 100\n",
      "\t\t\tset detailText to \"\"\n",
      "\t\t\ttry\n",
      "\t\t\t\tset detailText to do shell script ", script_string_literal(poll.read_detail), "\n",
      "\t\t\tend try\n",
      "\t\t\tprogressBar's setDoubleValue:percentDone\n",
      "\t\t\tdetailLine's setStringValue:detailText\n",
      REDRAW,
      "\t\tend if\n",
      "\tend try\n",
      "\t", wait_for(poll.between_polls),
      "end repeat\n",
  });
  // clang-format on
  return loop;
}

}  // namespace

std::string progress_window_script(std::string_view label, std::string_view channel_folder, pid_t installer,
                                   const WindowPauses& pauses) {
  // A title is one line, whoever made the label.
  std::string title(INSTALLER_TITLE);
  title.append(" \u2014 ").append(line_for_display(label));

  std::string script;
  script.reserve(6144);
  // clang-format off
  append_all(script, {
      SCRIPT_USES,
      WAIT_HANDLER_OPENING, ANY_EVENT_MASK, WAIT_HANDLER_CLOSING,
      APPLICATION_SETUP,
      WINDOW_PROCESS,
      FINISH_LAUNCHING,
      WINDOW_CREATION,
      KEEP_WINDOW_AFTER_CLOSE,
      "theWindow's setTitle:", script_string_literal(title),
      WINDOW_AND_CONTROLS,
      BRING_TO_FRONT,
      "\n",
      poll_loop(window_poll(channel_folder, installer, pauses)),
      "\n",
      "theWindow's |close|()\n",
  });
  // clang-format on
  return script;
}

ProgressWindow start_progress_window(std::string_view label, const DownloadFolder& folder, ProgressChannel& channel,
                                     const WindowPauses& pauses) {
  const std::string script = progress_window_script(label, folder.path, ::getpid(), pauses);
  channel.write_progress(percent_record(0));
  channel.write_detail("Starting...");
  ProgressWindow window;
  auto started = start_child({.argv = {"osascript", "-l", "AppleScript", "-e", script},
                              .standard_input = StreamSetup::null_device,
                              .standard_output = StreamSetup::null_device,
                              .standard_error = StreamSetup::null_device});
  if (started) window.process = std::move(*started);
  std::this_thread::sleep_for(pauses.appear);
  return window;
}

void report_progress_failure(ProgressChannel& channel, std::string_view message) {
  channel.write_progress(failure_record(message));
}

void await_progress_window(ProgressWindow& window, std::chrono::milliseconds limit) {
  if (!window.process) return;
  if (!window.process->wait_for(limit)) window.process->kill();
  window.process.reset();
}

void finish_progress_window(ProgressWindow& window, ProgressChannel& channel, const WindowPauses& pauses) {
  channel.write_progress(DONE_RECORD);
  std::this_thread::sleep_for(pauses.after_done);
  channel.remove();
  if (window.process) window.process->kill();
  window.process.reset();
}

}  // namespace corvane
