#include "check/release_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <string>

#include "base/console.hpp"
#include "base/posix_io.hpp"
#include "base/text.hpp"
#include "base/time_zone_file.hpp"
#include "check/check_arguments.hpp"
#include "check/findings_report.hpp"
#include "check/release_findings.hpp"
#include "http/http.hpp"
#include "release/release_client.hpp"

namespace corvane {
namespace {

constexpr std::string_view HELP =
    "\n"
    "Shows which release and disk image the installer would take from the release list, and why it\n"
    "passes over the others, using the installer's own client, bounds and selection.\n"
    "\n"
    "  --list URL-or-FILE  the list at this http(s) URL, or saved in this file\n"
    "                      (default: the release service the installer asks)\n"
    "  --expect TAG        pass only when the installer would choose exactly TAG, with a disk\n"
    "                      image that lists a size and a digest\n"
    "  --json              print the findings as one JSON document\n"
    "  --download DIR      fetch the chosen image into DIR, an existing folder of yours that only\n"
    "                      you may write in, and check its listed size and digest, then its\n"
    "                      assessment, signature and (when the build pins one) team as the\n"
    "                      installer would\n"
    "  --help              print this help\n"
    "\n"
    "A value that begins with \"-\" is given after \"=\", as in --download=-images.\n"
    "Exit status: 0 when the check passes, 1 when it fails, 2 for a usage failure.\n";

// A saved list is read through the same streaming reader and bounds as the
// service's answer. Only a regular file is read, so the read cannot wait on
// a writer (a FIFO, a terminal) without bound.
std::expected<Release, std::string> latest_release_in_file(const std::string& path, SelectionObserver& observer) {
  auto file = open_retrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!file) return std::unexpected("cannot open the list: " + system_error_text(file.error()));
  struct stat status{};
  if (::fstat(file->get(), &status) != 0) {
    return std::unexpected("cannot open the list: " + system_error_text(errno));
  }
  if (!S_ISREG(status.st_mode)) return std::unexpected(std::string("cannot open the list: not a regular file"));
  const int fd = file->get();
  return latest_release_in(
      [fd](std::span<char> buffer) -> std::expected<std::size_t, HttpFailure> {
        for (;;) {
          const ssize_t got = ::read(fd, buffer.data(), buffer.size());
          if (got >= 0) return static_cast<std::size_t>(got);
          if (errno == EINTR) continue;
          return std::unexpected(HttpFailure{.kind = HttpFailureKind::body, .text = system_error_text(errno)});
        }
      },
      &observer);
}

ReleaseFindings gather_findings(const CheckArguments& arguments, const ReleaseService& service) {
  ReleaseFindings findings;
  FindingsRecorder recorder(findings);
  if (arguments.list && !names_url(*arguments.list)) {
    findings.source = one_line(*arguments.list, 2000);
    record_outcome(findings, settle_update_check(latest_release_in_file(*arguments.list, recorder)));
  } else {
    const std::string url = arguments.list ? *arguments.list : release_list_url(service);
    findings.source = one_line(url, 2000);
    record_outcome(findings, check_for_update(service, url, &recorder));
  }
  return findings;
}

// The findings are the program's product, so they are written whole, waiting
// for a slow reader, rather than dropped as a console line would be.
bool write_output(std::string_view text) { return write_all(STDOUT_FILENO, text).has_value(); }

}  // namespace

int run_release_check(std::span<const std::string_view> arguments, const ImageCheckSettings& settings) {
  prepare_standard_streams();
  // Before any thread starts: each hides a variable from the environment
  // for a moment.
  settle_time_zone();
  initialise_http();
  auto parsed = parse_check_arguments(arguments);
  if (!parsed) {
    write_standard_error_line("corvane-release-check: " + parsed.error() + " (" + std::string(CHECK_USAGE) + ")\n");
    return 2;
  }
  if (parsed->help) return write_output(std::string(CHECK_USAGE) + std::string(HELP)) ? 0 : 1;
  ReleaseFindings findings = gather_findings(*parsed, settings.service);
  const std::optional<std::string>& download = parsed->download;
  if (download && findings.chosen && findings.chosen->installer && !findings.failure) {
    const InstallerChoice& installer = *findings.chosen->installer;
    // A list read from a file has no host of its own: the built-in one's stands in.
    const std::optional<std::string>& given = parsed->list;
    const std::string list_url = given && names_url(*given) ? *given : release_list_url(settings.service);
    findings.image = fetch_and_check_image(installer, *download, settings, list_url);
  }
  const CheckConclusion verdict = judge_findings(findings, parsed->expect);
  const std::string output = parsed->json ? findings_json(findings, parsed->expect, verdict)
                                                    .dump(2, ' ', false, nlohmann::json::error_handler_t::replace) +
                                                "\n"
                                          : findings_text(findings, parsed->expect, verdict);
  if (!write_output(output)) return 1;
  if (verdict.status != 0) write_standard_error_line(reveal_invisible_characters(verdict.reason) + "\n");
  return verdict.status;
}

}  // namespace corvane
