#pragma once

#include "base/Expected.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// The one way the bridge reads and writes a whole file. A write goes to a temporary file in the same
// folder, created with the final mode, written, fsync'ed and renamed over the target, so a reader never
// sees half a file and a crash never leaves a truncated one.
namespace AtomicFile {

// Every failure is a readable reason, a user text that names the path, never the content.

// The whole content of the file at path, through any symbolic links: absent when nothing is there (a
// link to nothing included), the bytes otherwise, or why a file that is there couldn't be read ("The file
// couldn't be read (Is a directory).").
Expected<std::optional<QByteArray>, QString> read(const QString& path);

// Writes bytes to path. mode is applied to the new file (and so corrects a target that had another mode).
// A path that is a symbolic link is replaced at the file it finally points to, so every link survives.
Expected<Done, QString> write(const QString& path, const QByteArray& bytes, int mode = 0600);

// The file a path finally names: symbolic links followed one after another (a chain of them too) up to the
// first path that is not a link. The path itself when it is no link; a loop gives up after 40 links.
QString linkTarget(const QString& path);

// Creates the folder (and its parents) when missing, with exactly this mode. A folder that is already
// there is left as it is, mode included.
Expected<Done, QString> ensureFolder(const QString& path, int mode = 0700);

// Appends bytes to the end of a file and flushes them to storage (an append-only log, not a replacement).
// A missing file is created with exactly createMode; an existing file keeps its mode. The file is opened
// and closed for this one call. A write that fails part-way is cut back, so no partial line is left.
Expected<Done, QString> append(const QString& path, const QByteArray& bytes, int createMode = 0600);
// The same without the flush to storage: the bytes are in the file (a crash of this program loses none of
// them), and flushToStorage() later makes a run of such appends durable at once.
Expected<Done, QString> appendUnflushed(const QString& path, const QByteArray& bytes, int createMode = 0600);
// Flushes everything written to the file at path to storage.
Expected<Done, QString> flushToStorage(const QString& path);

// The name under which something that can't be used is kept aside: "NAME.unreadable-<UTC time>".
QString asideName(const QString& name, const QDateTime& now);

// Moves a file that exists but cannot be used out of the way (to its aside name, with "-2", "-3", … when
// that is taken) before anything new is written in its place: the new path, or why it couldn't be moved.
Expected<QString, QString> moveAside(const QString& path, const QDateTime& now);

} // namespace AtomicFile
