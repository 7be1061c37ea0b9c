// Benchmark driver: one read of the release list from a service, either
// through the installer's own path or the way a plain nlohmann reader would
// do it, so the two can be measured side by side on the same bytes.
//
//   corvane-release-list-bench ours BASE_URL    fetch_latest_release
//   corvane-release-list-bench peer BASE_URL    whole body, then json::parse
//
// Prints one line saying what came out; a long label is shown by its length.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/console.hpp"
#include "base/text.hpp"
#include "http/http.hpp"
#include "release/release_client.hpp"

namespace {

int ours(const corvane::ReleaseService& service) {
  auto release = corvane::fetch_latest_release(service);
  if (!release) {
    corvane::write_standard_output("failed: " + corvane::shorten_for_message(release.error().text, 120) + "\n");
    return 0;
  }
  corvane::write_standard_output("chose " + release->tag_name + ", label of " +
                                 std::to_string(release->version_label.size()) + " bytes\n");
  return 0;
}

// No cap and a whole tree: what the list reader costs without streaming.
int peer(const corvane::ReleaseService& service) {
  auto response = corvane::http_get({.url = service.base_url + "/releases",
                                     .accept = "application/json",
                                     .user_agent = "bench",
                                     .deadline = std::nullopt,
                                     .minimum_speed = std::nullopt},
                                    service.http);
  if (!response) {
    corvane::write_standard_output("failed: " + response.error().text + "\n");
    return 1;
  }
  auto body = corvane::read_whole_body(*response);
  if (!body) {
    corvane::write_standard_output("failed: " + body.error().text + "\n");
    return 1;
  }
  try {
    const auto list = nlohmann::json::parse(*body);
    corvane::write_standard_output("parsed a " + std::string(list.type_name()) + " of " + std::to_string(list.size()) +
                                   " elements\n");
  } catch (const std::exception& error) {
    corvane::write_standard_output("failed: " + corvane::shorten_for_message(error.what(), 120) + "\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc == 3 ? argv[1] : "";
  if (mode != "ours" && mode != "peer") {
    corvane::write_standard_error("usage: corvane-release-list-bench ours|peer BASE_URL\n");
    return 2;
  }
  corvane::ReleaseService service;
  service.base_url = argv[2];
  return mode == "ours" ? ours(service) : peer(service);
}
