#include "verification.hpp"

#include <string>

#include "console.hpp"
#include "dialogs.hpp"
#include "process.hpp"
#include "text.hpp"

namespace corvane {
namespace {

ChildCommand checking_tool(std::vector<std::string> argv, std::chrono::milliseconds limit) {
  return {.argv = std::move(argv),
          .standard_input = StreamSetup::null_device,
          .standard_output = StreamSetup::capture,
          .standard_error = StreamSetup::capture,
          .time_limit = limit};
}

// What spctl said, for the console and the dialog. One that gave no verdict
// in time said nothing worth quoting; the user is told why instead.
std::string assessment_detail(const FinishedChild& assessment, std::chrono::milliseconds limit) {
  if (assessment.exit.timed_out) {
    return "spctl gave no verdict within " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " seconds";
  }
  return replace_control_characters(trim_unicode_whitespace(utf8_lossy(assessment.standard_error)));
}

}  // namespace

Verdict verify_installer(std::string_view path, std::chrono::milliseconds limit) {
  const std::string file(path);
  write_standard_output("Verifying signature of " + text_for_display(file) + "...\n");

  auto assessment = run_child(checking_tool(
      {"spctl", "--assess", "--type", "open", "--context", "context:primary-signature", "-v", file}, limit));
  if (!assessment) {
    write_standard_output("Warning: could not run spctl (" + assessment.error() + "), proceeding\n");
    return Verdict::proceed;
  }
  if (assessment->exit.succeeded()) {
    write_standard_output("Signature verified OK\n");
    return Verdict::proceed;
  }

  const std::string detail = assessment_detail(*assessment, limit);
  auto signature = run_child(checking_tool({"codesign", "--verify", "--verbose", file}, limit));
  if (!signature || !signature->exit.succeeded()) {
    show_error_dialog("The downloaded installer could not be verified.\n\n" + detail);
    return Verdict::withhold;
  }
  write_standard_output("codesign verification OK (spctl: " + detail + ")\n");
  return Verdict::proceed;
}

}  // namespace corvane
