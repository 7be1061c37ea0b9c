// Benchmark driver: one download through the installer's own path, so the
// figures include everything a user's download pays for (progress channel,
// live stderr line, file writes, the integrity check), not just the HTTP client.
//
//   corvane-download-bench URL NAME [--roots PEM_FILE] [--sha256 HEX] [--size BYTES]
//
// The file lands in $TMPDIR/corvane-installer/NAME; the caller picks TMPDIR
// so runs never collide with a real installer's folder. --sha256 and --size
// play the release list's digest and size; --roots replaces the built-in
// roots, for a local TLS server with a root made on the spot.

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/console.hpp"
#include "base/text.hpp"
#include "download/download.hpp"
#include "release/release_client.hpp"
#include "settings/build_settings.hpp"

namespace {

int usage() {
  corvane::write_standard_error(
      "usage: corvane-download-bench URL NAME [--roots PEM_FILE] [--sha256 HEX] [--size BYTES]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) return usage();
  // Same stream hardening as the installer, so a closed pipe on stderr costs
  // what it would cost there instead of killing the run.
  corvane::prepare_standard_streams();

  // Configured the way the shipped installer configures its service; a
  // plain-HTTP URL simply never consults the roots.
  corvane::ReleaseService service;
  service.http.trusted_roots_pem = std::string(corvane::BUILT_IN_TRUSTED_ROOTS_PEM);
  corvane::ListedIntegrity listed;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--roots") {
      std::ifstream in(value, std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      service.http.trusted_roots_pem = content.str();
    } else if (option == "--sha256") {
      listed.sha256 = value;
    } else if (option == "--size") {
      listed.size = corvane::parse_unsigned_decimal(value);
      if (!listed.size) return usage();
    } else {
      return usage();
    }
  }

  auto folder = corvane::open_download_folder();
  if (!folder) {
    corvane::write_standard_output(folder.error() + "\n");
    return 1;
  }
  corvane::ProgressChannel channel(*folder);
  corvane::DownloadProgressDisplay progress(&channel);
  auto downloaded =
      corvane::download_asset(corvane::image_request_settings(service), argv[1], argv[2], *folder, progress, listed);
  if (!downloaded) {
    // On stdout: the benchmark discards stderr (the live line) but must still
    // be able to show why a run failed.
    corvane::write_standard_output(downloaded.error().text + "\n");
    return 1;
  }
  return 0;
}
