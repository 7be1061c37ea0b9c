#include "download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "console.hpp"
#include "image_integrity.hpp"
#include "posix_io.hpp"
#include "progress_channel.hpp"
#include "text.hpp"
#include "unique_fd.hpp"

namespace corvane {
namespace {

// Parents are the user's temporary directory and are created as the system
// would; our own folder is for us alone, whatever the umask says.
void create_folders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0777);
  }
  ::mkdir(path.c_str(), 0700);
}

// Opens the download folder, which must be ours alone: where the temporary
// directory is shared, another user could otherwise create it first and swap
// the image between our download and its verification.
std::expected<UniqueFd, std::string> open_own_folder(const std::string& path) {
  const std::string shown = "the download folder " + utf8_lossy(path);
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return std::unexpected("Create file: " + shown + " is a symbolic link");
  }
  auto folder = open_retrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!folder) return std::unexpected("Create file: " + system_error_text(folder.error()));
  // Judged on what was opened, so a swap after the lstat above changes nothing.
  if (::fstat(folder->get(), &info) != 0) return std::unexpected("Create file: " + system_error_text(errno));
  if (info.st_uid != ::geteuid()) return std::unexpected("Create file: " + shown + " belongs to another user");
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::unexpected("Create file: " + shown + " is writable by others");
  }
  return std::move(*folder);
}

// A previous download at the same path goes first. A symbolic link there is
// removed itself, dangling or not, never its target; a folder is left alone.
std::expected<void, std::string> remove_previous_file(const UniqueFd& folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (S_ISDIR(info.st_mode)) return std::unexpected("Create file: " + system_error_text(EISDIR));
  (void)::unlinkat(folder.get(), name.c_str(), 0);
  return {};
}

// O_EXCL: whatever appears at the path after the removal above (a link, a
// file someone else opened) makes this fail instead of receiving the image.
std::expected<UniqueFd, std::string> create_download_file(const UniqueFd& folder, const std::string& name) {
  auto file = open_at_retrying(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (!file) return std::unexpected("Create file: " + system_error_text(file.error()));
  return std::move(*file);
}

std::expected<void, std::string> write_all(const UniqueFd& file, const char* data, std::size_t size) {
  if (auto written = corvane::write_all(file.get(), std::string_view(data, size)); !written) {
    return std::unexpected("Write: " + write_failure_text(written.error()));
  }
  return {};
}

std::string final_component(std::string_view name) {
  auto slash = name.rfind('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

std::string detail_text(std::uint64_t downloaded, std::uint64_t total, std::uint32_t percent) {
  if (total == 0) return format_size(downloaded);
  return format_size(downloaded) + " / " + format_size(total) + "  \u2022  " + std::to_string(percent) + "%";
}

}  // namespace

std::string user_temporary_directory() {
  if (const char* tmpdir = std::getenv("TMPDIR")) return tmpdir;
#if defined(__APPLE__)
  std::vector<char> buffer(1024);
  std::size_t length = ::confstr(_CS_DARWIN_USER_TEMP_DIR, buffer.data(), buffer.size());
  if (length > buffer.size()) {
    buffer.resize(length);
    length = ::confstr(_CS_DARWIN_USER_TEMP_DIR, buffer.data(), buffer.size());
  }
  if (length > 0) return std::string(buffer.data());
#endif
  return "/tmp";
}

std::string download_folder() { return join_path(user_temporary_directory(), "corvane-installer"); }

std::uint32_t download_percent(std::uint64_t downloaded, std::uint64_t total) {
  if (total == 0) return 0;
  const double percent = static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
  // A chunked body may run past the Content-Length beside it; the window's
  // bar and the console line show a share, never more than the whole.
  if (!(percent < 100.0)) return 100;
  return static_cast<std::uint32_t>(percent);
}

std::string format_size(std::uint64_t bytes) {
  char text[64];
  // printf rounds to nearest with ties to even in the default rounding mode.
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1048576) {
    std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
  }
  return text;
}

std::expected<std::string, std::string> download_asset(const ReleaseService& service, std::string_view url,
                                                       std::string_view name, const ListedIntegrity& listed) {
  auto response = http_get({.url = std::string(url),
                            .accept = "application/octet-stream",
                            .user_agent = std::string(USER_AGENT),
                            .minimum_speed = service.download_minimum_speed},
                           service.http);
  if (!response) return std::unexpected("Download failed: " + response.error().text);

  const std::uint64_t total = parse_unsigned_decimal(response->header("content-length").value_or("")).value_or(0);

  // Checked before any file operation: the system would cut the name short.
  if (name.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("Create file: the file name contains a NUL byte"));
  }
  const std::string folder_path = download_folder();
  create_folders(folder_path);
  auto folder = open_own_folder(folder_path);
  if (!folder) return std::unexpected(folder.error());
  const std::string file_name = final_component(name);
  const std::string path = join_path(folder_path, file_name);
  if (auto removed = remove_previous_file(*folder, file_name); !removed) return std::unexpected(removed.error());
  auto file = create_download_file(*folder, file_name);
  if (!file) return std::unexpected(file.error());

  ProgressChannel channel;
  ImageIntegrityCheck integrity(listed);
  // An image the release list contradicts is known to be bad: it goes, so
  // nobody double-clicks it later.
  const auto discard = [&](std::string message) {
    file->reset();
    ::unlinkat(folder->get(), file_name.c_str(), 0);
    return std::unexpected(std::move(message));
  };
  std::vector<char> buffer(DOWNLOAD_BUFFER_SIZE);
  std::uint64_t downloaded = 0;
  for (;;) {
    auto got = response->read(buffer);
    if (!got) return std::unexpected("Read: " + got.error().text);
    if (*got == 0) break;
    if (auto checked = integrity.add(std::span<const char>(buffer.data(), *got)); !checked) {
      return discard(checked.error());
    }
    if (auto written = write_all(*file, buffer.data(), *got); !written) return std::unexpected(written.error());
    downloaded += *got;
    const std::uint32_t percent = download_percent(downloaded, total);
    channel.write_progress(percent_record(percent));
    const std::string detail = detail_text(downloaded, total, percent);
    channel.write_detail(detail);
    write_standard_error("\r  " + detail);
  }
  // Data the system could not store may only be reported at close.
  if (file->close() != 0) return std::unexpected("Write: " + system_error_text(errno));
  if (auto checked = integrity.finish(); !checked) return discard(checked.error());
  return path;
}

}  // namespace corvane
