#pragma once

#include <QString>

#include <functional>
#include <optional>

// The walk from a folder up to the nearest one that holds what the caller looks for. The project finders
// (the builtins' for a document, the agent hub's for a working directory) both ask it for the nearest
// ".git"; they differ only in where the walk ends.
namespace FolderWalk {

struct Limits {
    std::optional<QString> lastFolder; // looked at, and nothing above it
    bool includesRoot = true;          // whether "/" itself is looked at
};

// The nearest folder, from `start` (cleaned) upwards, for which `holds` is true. The walk ends where a
// folder is its own parent, so no path can keep it going.
std::optional<QString> nearest(const QString& start, const Limits& limits,
                               const std::function<bool(const QString& folder)>& holds);

// Whether a file or folder named ".git" is directly inside the folder (a worktree's ".git" is a file; a link
// counts whatever it points to).
bool holdsGit(const QString& folder);

inline std::optional<QString> nearestGit(const QString& start, const Limits& limits)
{
    return nearest(start, limits, holdsGit);
}

} // namespace FolderWalk
