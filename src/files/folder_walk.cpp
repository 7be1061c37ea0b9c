#include "files/folder_walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <string_view>
#include <vector>

#include "base/posix_io.hpp"
#include "base/text.hpp"

namespace corvane {
namespace {

// The path is handed to the tools and the window, which look it up anew
// each time, component by component, following links as they go. Whoever
// may rename or replace an entry in a folder on that way could make a
// component name a folder of theirs, with their own image, meanwhile. That
// is anyone who may write in the folder, unless it is sticky, where only an
// entry's owner and the folder's own may; and the folder's owner, who may
// always give themselves the right. So every folder a name is looked up in
// must be ours or root's (root may do anything anyway) and, unless sticky,
// writable by nobody else; an entry in it is judged in its turn (a link
// here, a folder as the next one a name is looked up in). The path is
// judged as written, not where the folder it ends in really is: a link in
// a shared folder leads to our folder now and to theirs the moment they
// re-point it.

// Folders on the way are opened only to look names up in, which needs no
// right to read them, just as a lookup by path needs none.
#if defined(O_SEARCH)
constexpr int LOOKUP_ONLY = O_SEARCH;
#elif defined(O_PATH)
constexpr int LOOKUP_ONLY = O_PATH;
#else
constexpr int LOOKUP_ONLY = O_RDONLY;
#endif

std::expected<UniqueFd, int> open_for_lookup(int directory, const char* name, int flags = 0) {
  auto opened = open_at_retrying(directory, name, LOOKUP_ONLY | O_DIRECTORY | flags);
  // A system older than the headers it was built with may not know the flag.
  if (!opened && opened.error() == EINVAL && LOOKUP_ONLY != O_RDONLY) {
    return open_at_retrying(directory, name, O_RDONLY | O_DIRECTORY | flags);
  }
  return opened;
}

std::string failure(std::string_view why) { return "Create file: " + std::string(why); }

bool trusted_owner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

// Why others could change what the folder's entries are, or nothing.
std::string_view open_to_others(const struct stat& folder) {
  if (!trusted_owner(folder.st_uid)) return "belongs to another user";
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder.st_mode & S_ISVTX) == 0) {
    return "is writable by others and not sticky";
  }
  return {};
}

std::string levels_above(int level) {
  return level == 1 ? std::string("the folder above it") : "the folder " + std::to_string(level) + " levels above it";
}

// Components as the system reads them: empty ones and "." name the folder
// they stand in, so they are left out.
void put_in_front(std::deque<std::string>& remaining, std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  remaining.insert(remaining.begin(), parts.begin(), parts.end());
}

// How many levels above the end of the path the folder is that `remaining`
// is looked up from, when no link is followed on the way.
int levels_to_end(const std::deque<std::string>& remaining) {
  int level = 0;
  for (const auto& part : remaining) level += part == ".." ? -1 : 1;
  return level < 1 ? 1 : level;
}

// A relative path begins in the working folder for us and the tools alike,
// but a tool may make it absolute through the working folder's name, and
// then every folder above it is on the way too. They are found through "..".
std::expected<void, std::string> judge_folders_above(int folder, int first_level, const std::string& shown) {
  struct stat below{};
  if (::fstat(folder, &below) != 0) return std::unexpected(failure(system_error_text(errno)));
  std::string up = "..";
  for (int level = first_level;; ++level, up += "/..") {
    struct stat above{};
    if (::fstatat(folder, up.c_str(), &above, 0) != 0) {
      return std::unexpected(
          failure("the folders above " + shown + " cannot be examined (" + system_error_text(errno) + ")"));
    }
    // The root is its own parent.
    if (above.st_dev == below.st_dev && above.st_ino == below.st_ino) return {};
    if (const auto why = open_to_others(above); !why.empty()) {
      return std::unexpected(
          failure(shown + " could be swapped by another user: " + levels_above(level) + " " + std::string(why)));
    }
    below = above;
  }
}

// Where the walk stands, for what a refusal names.
struct WalkPlace {
  std::string path;  // the folder reached, as looked up so far
  std::string link;  // the last link followed; empty while on the path as written
};

std::string folder_named(const WalkPlace& place, const std::deque<std::string>& remaining) {
  if (place.link.empty()) return levels_above(levels_to_end(remaining));
  return "the folder " + utf8_lossy(place.path) + ", reached through the link " + utf8_lossy(place.link) + ",";
}

}  // namespace

std::expected<UniqueFd, std::string> walk_to_folder(const std::string& path, const std::string& shown,
                                                    MissingFolder missing) {
  const bool absolute = path.starts_with('/');
  auto start = open_for_lookup(AT_FDCWD, absolute ? "/" : ".");
  if (!start) return std::unexpected(failure(system_error_text(start.error())));
  UniqueFd current = std::move(*start);
  std::deque<std::string> remaining;
  put_in_front(remaining, path);
  if (!absolute) {
    if (auto above = judge_folders_above(current.get(), levels_to_end(remaining) + 1, shown); !above) {
      return std::unexpected(above.error());
    }
  }
  WalkPlace place{.path = absolute ? "/" : "", .link = {}};
  int links = 0;
  while (!remaining.empty()) {
    // Judged before anything in it is looked up or made, so a folder that
    // is refused is left as it was.
    struct stat folder{};
    if (::fstat(current.get(), &folder) != 0) return std::unexpected(failure(system_error_text(errno)));
    const std::string name = remaining.front();
    if (name != "..") {
      if (const auto why = open_to_others(folder); !why.empty()) {
        return std::unexpected(failure(shown + " could be swapped by another user: " + folder_named(place, remaining) +
                                       " " + std::string(why)));
      }
    }
    remaining.pop_front();
    // ".." is the folder's real parent, whatever link led here, as it is
    // for every later lookup; it is judged in its turn like any other.
    if (name == "..") {
      auto up = open_for_lookup(current.get(), "..");
      if (!up) return std::unexpected(failure(system_error_text(up.error())));
      current = std::move(*up);
      place.path = join_path(place.path, name);
      continue;
    }
    const std::string named = join_path(place.path, name);
    struct stat entry{};
    if (::fstatat(current.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      if (error != ENOENT || missing == MissingFolder::fail) return std::unexpected(failure(system_error_text(error)));
      // Another run of ours may make it first.
      if (::mkdirat(current.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(failure(shown + " could not be created: " + system_error_text(errno)));
      }
      if (::fstatat(current.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::unexpected(failure(system_error_text(errno)));
      }
    }
    if (S_ISLNK(entry.st_mode)) {
      if (remaining.empty()) return std::unexpected(failure(shown + " is a symbolic link"));
      // In a sticky folder its owner may replace it.
      if (!trusted_owner(entry.st_uid)) {
        return std::unexpected(failure(shown + " could be swapped by another user: the link " + utf8_lossy(named) +
                                       " belongs to another user"));
      }
      if (++links > FOLDER_WALK_LINK_LIMIT) return std::unexpected(failure(system_error_text(ELOOP)));
      std::vector<char> target(PATH_MAX);
      const ssize_t length = ::readlinkat(current.get(), name.c_str(), target.data(), target.size());
      if (length < 0) return std::unexpected(failure(system_error_text(errno)));
      if (static_cast<std::size_t>(length) == target.size()) {
        return std::unexpected(failure(system_error_text(ENAMETOOLONG)));
      }
      // An empty link names nothing, as the system has it.
      if (length == 0) return std::unexpected(failure(system_error_text(ENOENT)));
      const std::string_view held(target.data(), static_cast<std::size_t>(length));
      put_in_front(remaining, held);
      place.link = named;
      if (held.starts_with('/')) {
        auto root = open_for_lookup(AT_FDCWD, "/");
        if (!root) return std::unexpected(failure(system_error_text(root.error())));
        current = std::move(*root);
        place.path.assign(1, '/');
      }
      continue;
    }
    auto next = open_for_lookup(current.get(), name.c_str(), O_NOFOLLOW);
    if (!next) return std::unexpected(failure(system_error_text(next.error())));
    current = std::move(*next);
    place.path = named;
  }
  // The folder itself is read and written in, so it is opened for that.
  auto folder = open_at_retrying(current.get(), ".", O_RDONLY | O_DIRECTORY);
  if (!folder) return std::unexpected(failure(system_error_text(folder.error())));
  return std::move(*folder);
}

}  // namespace corvane
