// Writes the progress window's script for a release label into a file and
// prints the channel files that script follows, progress first, one per
// line: enough to show the real window on a Mac and drive it by hand, as the
// macOS CI job does.
//
// Usage: corvane-window-script SCRIPT_FILE LABEL CHANNEL_FOLDER
//
// The window stays open while the process that ran the printer (a shell,
// standing in for the installer) lives, and closes within a poll of its end.
#include <unistd.h>

#include <fstream>
#include <iostream>

#include "files/progress_channel.hpp"
#include "ui/progress_window.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: corvane-window-script SCRIPT_FILE LABEL CHANNEL_FOLDER\n";
    return 2;
  }
  std::ofstream script(argv[1], std::ios::binary | std::ios::trunc);
  script << corvane::progress_window_script(argv[2], argv[3], ::getppid());
  script.close();
  if (!script) {
    std::cerr << "corvane-window-script: cannot write " << argv[1] << "\n";
    return 1;
  }
  const corvane::ChannelPaths channel = corvane::channel_paths(argv[3]);
  std::cout << channel.progress << '\n' << channel.detail << '\n' << std::flush;
  return std::cout ? 0 : 1;
}
