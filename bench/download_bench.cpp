// Benchmark driver: one download through the installer's own path, so the
// figures include everything a user's download pays for (progress channel,
// live stderr line, file writes), not just the HTTP client.
//
//   corvane-download-bench URL NAME
//
// The file lands in $TMPDIR/corvane-installer/NAME; the caller picks TMPDIR
// so runs never collide with a real installer's folder.

#include <string>

#include "build_settings.hpp"
#include "console.hpp"
#include "download.hpp"
#include "release_client.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    corvane::write_standard_error("usage: corvane-download-bench URL NAME\n");
    return 2;
  }
  // Same stream hardening as the installer, so a closed pipe on stderr costs
  // what it would cost there instead of killing the run.
  corvane::prepare_standard_streams();

  // Configured the way the shipped installer configures its service; a
  // plain-HTTP URL simply never consults the roots.
  corvane::ReleaseService service;
  service.http.trusted_roots_pem = std::string(corvane::BUILT_IN_TRUSTED_ROOTS_PEM);

  auto downloaded = corvane::download_asset(service, argv[1], argv[2]);
  if (!downloaded) {
    // On stdout: the benchmark discards stderr (the live line) but must still
    // be able to show why a run failed.
    corvane::write_standard_output(downloaded.error() + "\n");
    return 1;
  }
  return 0;
}
