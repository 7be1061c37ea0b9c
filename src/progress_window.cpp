#include "progress_window.hpp"

#include <thread>

#include "dialogs.hpp"
#include "progress_channel.hpp"

namespace corvane {
namespace {

// The window is AppKit driven through the scripting bridge. It polls the
// channel files with head(1): a missing progress file reads as WAIT, and a
// half-written one fails the number conversion, which the try block swallows
// until the next poll.
constexpr std::string_view WINDOW_SCRIPT_BEFORE_LABEL = R"(use framework "AppKit"
use scripting additions

set theWindow to current application's NSWindow's alloc()'s initWithContentRect:{origin:{x:0, y:0}, |size|:{width:480, height:180}} styleMask:((current application's NSWindowStyleMaskTitled) + (current application's NSWindowStyleMaskClosable)) backing:(current application's NSBackingStoreBuffered) defer:false
theWindow's setTitle:")";

constexpr std::string_view WINDOW_SCRIPT_AFTER_LABEL = R"("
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

repeat
	try
		set progressLine to do shell script "head -1 /tmp/corvane_installer_progress 2>/dev/null || echo 'WAIT'"
		if progressLine starts with "DONE" then
			statusLine's setStringValue:"Launching installer..."
			progressBar's setDoubleValue:100
			delay 0.5
			exit repeat
		else if progressLine starts with "ERROR:" then
			set failureText to ""
			if (length of progressLine) > 6 then set failureText to text 7 thru -1 of progressLine
			statusLine's setStringValue:failureText
			delay 5
			exit repeat
		else if progressLine is not "WAIT" then
			set percentDone to progressLine as number
			set detailText to ""
			try
				set detailText to do shell script "head -1 /tmp/corvane_installer_substatus 2>/dev/null || echo ''"
			end try
			progressBar's setDoubleValue:percentDone
			detailLine's setStringValue:detailText
		end if
	end try
	delay 0.3
end repeat

theWindow's |close|()
)";

constexpr auto WINDOW_APPEAR_PAUSE = std::chrono::milliseconds(500);
constexpr auto FINAL_STATE_PAUSE = std::chrono::milliseconds(800);

}  // namespace

std::string progress_window_script(std::string_view label) {
  std::string script(WINDOW_SCRIPT_BEFORE_LABEL);
  script += escape_for_script_string(std::string(INSTALLER_TITLE) + " \u2014 " + std::string(label));
  script += WINDOW_SCRIPT_AFTER_LABEL;
  return script;
}

ProgressWindow start_progress_window(std::string_view label) {
  const std::string script = progress_window_script(label);
  write_channel_file(PROGRESS_FILE, "0");
  write_channel_file(DETAIL_FILE, "Starting...");
  ProgressWindow window;
  auto started = start_child({.argv = {"osascript", "-l", "AppleScript", "-e", script},
                              .standard_input = StreamSetup::null_device,
                              .standard_output = StreamSetup::null_device,
                              .standard_error = StreamSetup::null_device});
  if (started) window.process = std::move(*started);
  std::this_thread::sleep_for(WINDOW_APPEAR_PAUSE);
  return window;
}

void report_progress_failure(std::string_view message) {
  write_channel_file(PROGRESS_FILE, "ERROR:" + std::string(message));
}

void await_progress_window(ProgressWindow& window, std::chrono::milliseconds limit) {
  if (!window.process) return;
  if (!window.process->wait_for(limit)) window.process->kill();
  window.process.reset();
}

void finish_progress_window(ProgressWindow& window) {
  write_channel_file(PROGRESS_FILE, "DONE");
  std::this_thread::sleep_for(FINAL_STATE_PAUSE);
  remove_channel_files();
  if (window.process) window.process->kill();
  window.process.reset();
}

}  // namespace corvane
