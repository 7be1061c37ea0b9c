#pragma once

#include <expected>
#include <string>

#include "base/unique_fd.hpp"

namespace corvane {

/// Links a walk follows at most: macOS's own limit, below Linux's 40, so
/// a path we accept is one every tool can look up on both.
inline constexpr int FOLDER_WALK_LINK_LIMIT = 32;

/// What a walk does with a folder it finds missing.
enum class MissingFolder { create, fail };

/// Opens the folder `path` names, as each later lookup of that path will
/// find it, and only when no other user can change what a component of the
/// path names: every folder a name is looked up in must be ours or root's
/// and, unless sticky, writable by nobody else; a symbolic link on the way
/// must be ours or root's, and the path it holds is walked on the same
/// rules (FOLDER_WALK_LINK_LIMIT links at most). A relative path starts in
/// the working folder, which is judged with every folder above it. With
/// MissingFolder::create a missing folder is made (0700) only inside one
/// that has passed, so a refused place is left as it was. The last
/// component must be a folder, not a link. Does not judge the folder
/// itself. Fails with "Create file: " followed by: `shown` + " is a
/// symbolic link"; `shown` + " could be swapped by another user: " and
/// which folder or link, and why ("the folder 2 levels above it is
/// writable by others and not sticky", "the link L belongs to another
/// user"); `shown` + " could not be created: " and the system's text; or
/// the system's text alone, where a component cannot be looked up.
std::expected<UniqueFd, std::string> walk_to_folder(const std::string& path, const std::string& shown,
                                                    MissingFolder missing);

}  // namespace corvane
