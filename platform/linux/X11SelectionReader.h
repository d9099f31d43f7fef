#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// Reads everything the owner of the X clipboard (the CLIPBOARD selection) offers, over a connection of its
// own, so it may run on a worker thread while the main loop goes on. Blocking, but never past the deadline:
// an owner that does not deliver every format in time gives no snapshot at all. The formats are those Qt
// reads them as: the text (UTF8_STRING, else STRING) as "text/plain", and every target named like a MIME
// type as itself; X's own targets (TARGETS, TIMESTAMP, PIXMAP, …) are left out.
namespace X11SelectionReader {

using Formats = QList<QPair<QString, QByteArray>>; // format, data

// Absent when the display cannot be reached or the deadline passed first; empty when nobody owns the
// clipboard or the owner offers nothing to read.
std::optional<Formats> read(const QByteArray& display, QDeadlineTimer deadline);

} // namespace X11SelectionReader
