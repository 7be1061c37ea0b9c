#include "verification.hpp"

#include <string>

#include "console.hpp"
#include "dialogs.hpp"
#include "process.hpp"
#include "text.hpp"

#if defined(__APPLE__)
#include <sys/xattr.h>

#include <cstdio>
#include <ctime>
#endif

namespace corvane {
namespace {

ChildCommand checking_tool(std::vector<std::string> argv) {
  return {.argv = std::move(argv),
          .standard_input = StreamSetup::null_device,
          .standard_output = StreamSetup::capture,
          .standard_error = StreamSetup::capture};
}

}  // namespace

Verdict verify_installer(std::string_view path) {
  const std::string file(path);
  write_standard_output("Verifying signature of " + utf8_lossy(file) + "...\n");

  auto assessment = run_child(checking_tool(
      {"spctl", "--assess", "--type", "open", "--context", "context:primary-signature", "-v", file}));
  if (!assessment) {
    write_standard_output("Warning: could not run spctl (" + assessment.error() + "), proceeding\n");
    return Verdict::proceed;
  }
  if (assessment->exit.succeeded()) {
    write_standard_output("Signature verified OK\n");
    return Verdict::proceed;
  }

  const std::string detail = trim_unicode_whitespace(utf8_lossy(assessment->standard_error));
  auto signature = run_child(checking_tool({"codesign", "--verify", "--verbose", file}));
  if (!signature || !signature->exit.succeeded()) {
    show_error_dialog("The downloaded installer could not be verified.\n\n" + detail);
    return Verdict::withhold;
  }
  write_standard_output("codesign verification OK (spctl: " + detail + ")\n");
  return Verdict::proceed;
}

void mark_as_downloaded(std::string_view path) {
#if defined(__APPLE__)
  // Flags 0081: downloaded, not yet approved; then the time and the agent.
  char value[128];
  int length = std::snprintf(value, sizeof value, "0081;%08lx;corvane-installer;",
                             static_cast<unsigned long>(std::time(nullptr)));
  if (length <= 0) return;
  (void)::setxattr(std::string(path).c_str(), "com.apple.quarantine", value, static_cast<std::size_t>(length), 0,
                   XATTR_NOFOLLOW);
#else
  (void)path;
#endif
}

}  // namespace corvane
