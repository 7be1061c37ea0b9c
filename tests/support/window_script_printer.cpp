// Writes the progress window's script for a release label into a file and
// prints the channel files that script follows, progress first, one per
// line: enough to show the real window on a Mac and drive it by hand, as the
// macOS CI job does.
//
// Usage: corvane-window-script SCRIPT_FILE LABEL
#include <fstream>
#include <iostream>

#include "progress_channel.hpp"
#include "progress_window.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: corvane-window-script SCRIPT_FILE LABEL\n";
    return 2;
  }
  std::ofstream script(argv[1], std::ios::binary | std::ios::trunc);
  script << corvane::progress_window_script(argv[2]);
  script.close();
  if (!script) {
    std::cerr << "corvane-window-script: cannot write " << argv[1] << "\n";
    return 1;
  }
  std::cout << corvane::PROGRESS_FILE << '\n' << corvane::DETAIL_FILE << '\n' << std::flush;
  return std::cout ? 0 : 1;
}
