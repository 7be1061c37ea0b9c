#include "download/download_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "base/posix_io.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "download/download_target.hpp"
#include "download/image_integrity.hpp"
#include "download/image_room.hpp"
#include "http/http.hpp"
#include "http/web_page.hpp"

namespace corvane {
namespace {

// A previous download at the same path goes first. A symbolic link there is
// removed itself, dangling or not, never its target; a folder is left alone.
std::expected<void, std::string> remove_previous_file(const UniqueFd& folder, const std::string& name) {
  struct stat info{};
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

// Fails with the errno, beside the text.
std::expected<void, std::pair<int, std::string>> write_image_bytes(const UniqueFd& file, const char* data,
                                                                   std::size_t size) {
  if (auto written = corvane::write_all(file.get(), std::string_view(data, size)); !written) {
    return std::unexpected(std::pair{written.error(), "Write: " + write_failure_text(written.error())});
  }
  return {};
}

bool out_of_room(int error) { return error == ENOSPC || error == EDQUOT; }

// The file as it stands when the download gives up on it.
std::optional<WrittenFile> as_left(const UniqueFd& file, const std::string& path) {
  auto identity = identity_of(file.get());
  if (!identity) return std::nullopt;
  return WrittenFile{.path = path, .identity = *identity};
}

// An image the release list contradicts is known to be bad: it goes, so
// nobody double-clicks it later. When it cannot go, the failure says so,
// since the message alone would let the user think it gone. An image that
// is already missing is gone all the same.
DownloadFailure discard_rejected_image(const UniqueFd& folder, const std::string& name, const std::string& path,
                                       std::optional<WrittenFile> left, std::string message) {
  if (::unlinkat(folder.get(), name.c_str(), 0) == 0) return {.text = std::move(message)};
  const int error = errno;
  if (error == ENOENT) return {.text = std::move(message)};
  return {.text = message + "; the image could not be removed (" + system_error_text(error) +
                  ") and must not be used: " + path,
          .left = std::move(left)};
}

// Why the body stopped short: a read or write that failed, bytes the list
// contradicts, or a disk with no room left for them.
struct BodyFailure {
  std::string text;
  bool rejected = false;
  std::optional<NoRoomForImage> no_room;
};

// The body's first bytes, up to its first one that is not white space (or
// its end, or the most a page's title is looked for in): enough to tell a
// page from an image whatever the label says.
std::expected<std::string, std::string> read_opening(HttpResponse& response) {
  std::string opening;
  std::array<char, 4096> buffer{};
  while (opening.size() < WEB_PAGE_TITLE_SEARCH_LIMIT && std::ranges::all_of(opening, [](char c) {
           return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
         })) {
    const std::size_t wanted = std::min(buffer.size(), WEB_PAGE_TITLE_SEARCH_LIMIT - opening.size());
    auto got = response.read(std::span<char>(buffer.data(), wanted));
    if (!got) return std::unexpected("Read: " + got.error().text);
    if (*got == 0) break;
    opening.append(buffer.data(), *got);
  }
  return opening;
}

// Read by read into `file`, beginning with the bytes already read
// (`opening`), each read checked against the list and the disk's room
// before it is written, and told to the sink once it is.
std::expected<void, BodyFailure> write_body(HttpResponse& response, const UniqueFd& file,
                                            ImageIntegrityCheck& integrity, RoomWatch& room, std::uint64_t total,
                                            const DownloadProgressSink& sink, const std::string& opening) {
  std::vector<char> buffer(DOWNLOAD_BUFFER_SIZE);
  std::uint64_t downloaded = 0;
  for (bool first = true;; first = false) {
    std::span<const char> chunk;
    if (first && !opening.empty()) {
      chunk = opening;
    } else {
      auto got = response.read(buffer);
      if (!got) return std::unexpected(BodyFailure{.text = "Read: " + got.error().text});
      if (*got == 0) return {};
      chunk = std::span<const char>(buffer.data(), *got);
    }
    if (auto checked = integrity.add(chunk); !checked) {
      return std::unexpected(BodyFailure{.text = std::move(checked.error()), .rejected = true});
    }
    if (auto no_room = room.before_write(downloaded, chunk.size())) {
      return std::unexpected(BodyFailure{.no_room = std::move(no_room)});
    }
    if (auto written = write_image_bytes(file, chunk.data(), chunk.size()); !written) {
      // Another writer took the room between two looks.
      if (out_of_room(written.error().first)) {
        return std::unexpected(
            BodyFailure{.text = std::move(written.error().second), .no_room = room.refused_after(downloaded)});
      }
      return std::unexpected(BodyFailure{.text = std::move(written.error().second)});
    }
    downloaded += chunk.size();
    if (sink.on_progress) sink.on_progress(downloaded, total);
  }
}

// The request still goes out for an image the list shows as uploading,
// since the upload may have ended since the list was read; only a refusal
// is then put down to it, and only when nothing else is known to explain it.
Obstacle refused_image_obstacle(const HttpFailure& failure, const ListedIntegrity& listed) {
  if (!listed.still_uploading || failure.kind != HttpFailureKind::status) return widened<Obstacle>(failure.obstacle);
  // A refusal whose status tells its own story (a failing service, a link
  // run out) keeps it; any other is put down to the upload.
  if (const auto* refused = std::get_if<RefusedRequest>(&failure.obstacle)) {
    RefusedRequest as_image = *refused;
    as_image.awaited = AwaitedContent::disk_image;
    if (refused_as_failing(as_image) || refused_as_expired_link(as_image)) return widened<Obstacle>(failure.obstacle);
    return ImageStillUploading{};
  }
  if (std::holds_alternative<std::monostate>(failure.obstacle)) return ImageStillUploading{};
  return widened<Obstacle>(failure.obstacle);
}

}  // namespace

std::expected<WrittenFile, DownloadFailure> stream_download(const HttpRequest& request, const HttpSettings& settings,
                                                            const DownloadFolder& folder, std::string_view name,
                                                            const ListedIntegrity& listed,
                                                            const DownloadProgressSink& sink) {
  const auto fail = [](std::string text, std::optional<WrittenFile> left = std::nullopt) {
    return std::unexpected(DownloadFailure{.text = std::move(text), .left = std::move(left)});
  };
  const auto stood_in_the_way = [](Obstacle obstacle) {
    return std::unexpected(DownloadFailure{.obstacle = std::move(obstacle)});
  };
  // Refused before any request: no answer could make the file creatable.
  auto named = download_file_name(name);
  if (!named) return fail(named.error());
  const std::string& file_name = *named;

  auto response = http_get(request, settings);
  if (!response) {
    return std::unexpected(DownloadFailure{.text = download_request_failure(response.error()),
                                           .obstacle = refused_image_obstacle(response.error(), listed)});
  }
  // A network's sign-in page, stored as the image, would only be turned
  // away later as an image nobody can verify. The label alone does not make
  // one: a misconfigured server labels a real image text/html too.
  std::string opening;
  if (names_web_page(response->header("content-type"))) {
    auto opened = read_opening(*response);
    if (!opened) return fail(std::move(opened.error()));
    opening = std::move(*opened);
    if (opens_markup(opening)) {
      return stood_in_the_way(read_web_page(*response, std::move(opening), AwaitedContent::disk_image));
    }
  }

  const std::uint64_t total = parse_unsigned_decimal(response->header("content-length").value_or("")).value_or(0);

  const std::string path = join_path(folder.path, file_name);
  if (auto removed = remove_previous_file(folder.fd, file_name); !removed) return fail(removed.error());
  // Checked once an earlier download's room is given back, and before the
  // first byte, so an image known not to fit never starts; then as the
  // bytes arrive, so none fills the disk.
  RoomWatch room(folder, listed.size.value_or(total), listed.size.has_value());
  if (auto no_room = room.before_write(0, 0)) return stood_in_the_way(std::move(*no_room));
  auto file = create_download_file(folder.fd, file_name);
  if (!file) return fail(file.error());

  ImageIntegrityCheck integrity(listed);
  const auto discard = [&](std::string message, std::optional<WrittenFile> left) {
    file->reset();
    return std::unexpected(discard_rejected_image(folder.fd, file_name, path, std::move(left), std::move(message)));
  };
  // The part of an image that did not fit is no use (nothing resumes it)
  // and holds the very room the user is asked to make: it goes.
  const auto give_back_room = [&](std::string message, NoRoomForImage no_room) {
    auto left = as_left(*file, path);
    file->reset();
    const bool removed = ::unlinkat(folder.fd.get(), file_name.c_str(), 0) == 0 || errno == ENOENT;
    if (removed) left.reset();
    no_room.part_left = !removed;
    return std::unexpected(
        DownloadFailure{.text = std::move(message), .obstacle = std::move(no_room), .left = std::move(left)});
  };
  if (auto body = write_body(*response, *file, integrity, room, total, sink, opening); !body) {
    if (auto& no_room = body.error().no_room; no_room.has_value()) {
      return give_back_room(std::move(body.error().text), std::move(*no_room));
    }
    if (body.error().rejected) return discard(std::move(body.error().text), as_left(*file, path));
    return fail(std::move(body.error().text), as_left(*file, path));
  }
  // Taken while the file is open: what the path must still name whenever
  // it is handed on.
  auto identity = identity_of(file->get());
  if (!identity) return fail("Write: " + system_error_text(identity.error()), as_left(*file, path));
  const WrittenFile written{.path = path, .identity = *identity};
  // Data the system could not store may only be reported at close.
  if (file->close() != 0) return fail("Write: " + system_error_text(errno), written);
  if (auto checked = integrity.finish(); !checked) return discard(checked.error(), written);
  return written;
}

}  // namespace corvane
