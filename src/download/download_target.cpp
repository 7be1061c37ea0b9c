#include "download/download_target.hpp"

#include "http/http.hpp"

namespace corvane {

std::string download_request_failure(const HttpFailure& failure) {
  return std::string(DOWNLOAD_REQUEST_FAILURE_PREFIX) + failure.text;
}

std::expected<std::string, std::string> download_file_name(std::string_view name) {
  const auto slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (last.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("Create file: the file name contains a NUL byte"));
  }
  if (last.size() > DOWNLOAD_FILE_NAME_LIMIT) {
    return std::unexpected("Create file: the file name is " + std::to_string(last.size()) +
                           " bytes long, and a file name may have at most " + std::to_string(DOWNLOAD_FILE_NAME_LIMIT));
  }
  return std::string(last);
}

std::expected<void, std::string> check_download_target(std::string_view url, std::string_view name) {
  if (auto file_name = download_file_name(name); !file_name) return std::unexpected(file_name.error());
  if (auto asked = check_request_url(url); !asked) return std::unexpected(download_request_failure(asked.error()));
  return {};
}

}  // namespace corvane
