#include "bridge/AuditLog.h"

#include "kit/models/JsonWriter.h"
#include "kit/models/TextCodecs.h"

#include "platform/AtomicFile.h"

#include <QDir>

AuditLog::AuditLog(QString path, const Clock& clock) : m_path(std::move(path)), m_clock(clock) {}

AuditLog AuditLog::inFolder(const QString& dataFolder, const Clock& clock)
{
    return AuditLog(QDir(dataFolder).filePath(QLatin1StringView(fileName)), clock);
}

AuditLog::Entry AuditLog::entry(Entry::Event event) const
{
    Entry e;
    e.time = m_clock.now();
    e.event = event;
    return e;
}

std::optional<QByteArray> AuditLog::line(const Entry& entry)
{
    auto bytes = JsonWriter::write(entry.toJson(), JsonWriter::Style::Compact);
    if (bytes)
        bytes->append('\n');
    return bytes;
}

bool AuditLog::record(const Entry& entry) const
{
    const auto bytes = line(entry);
    // Opened and closed for every entry: no handle stays open, so a deleted log is simply made again.
    return bytes && AtomicFile::append(m_path, *bytes, fileMode).ok;
}
