/*
 * Climbs from a folder towards the root, asking the caller's test at each step, and supplies the
 * test for ".git".
 */
#include "base/FolderWalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace FolderWalk {

std::optional<QString> nearest(const QString& start, const Limits& limits,
                               const std::function<bool(const QString& folder)>& holds)
{
    const QString root = QStringLiteral("/");
    QString folder = QDir::cleanPath(start);
    for (;;) {
        if ((limits.includesRoot || folder != root) && holds(folder))
            return folder;
        // Checked after the test, so the last folder is itself looked at. A start outside it never
        // meets this limit and climbs on to the root.
        if (limits.lastFolder && folder == *limits.lastFolder)
            return std::nullopt;
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            return std::nullopt;
        folder = parent;
    }
}

bool holdsGit(const QString& folder)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(QDir(folder).filePath(QStringLiteral(".git"))).constData(), &st) == 0;
}

} // namespace FolderWalk
