#pragma once

#include <QString>

// How risky a file path is: whether it holds secrets, and whether it lies inside the agent's project.
// Pure functions of their arguments (plus the home folder for a leading "~").
namespace PathRisk {

// The last path component: trailing slashes are ignored, "/" stays "/", the empty text stays empty.
QString lastPathComponent(const QString& path);

// Key files, credentials, environment files other than their examples, and the folders that hold them.
bool isSecretsFile(const QString& path);

// Resolves "." and ".." without touching the file system; the result is always absolute ("a/b" gives
// "/a/b", ".." above the root stays at the root).
QString normalize(const QString& path);

// Whether the path (relative ones taken from cwd, "~" expanded) is the root or below it, the repository's
// own ".git" folder excepted.
bool isInsideProject(const QString& path, const QString& root, const QString& cwd);

} // namespace PathRisk
