#pragma once

#include "kit/models/AuditEntry.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>

// The append-only record of what the phones and the agents made this computer do: "audit.jsonl" in the data
// folder, one compact JSON object with sorted keys a line, created owner-only (0600). The bridge never reads
// it back. Entries name phones, actions and paths; they never carry a pairing secret, a token or a key.
class AuditLog {
public:
    static constexpr auto fileName = "audit.jsonl";
    static constexpr int fileMode = 0600;

    // One line of the log; the agent hub builds them too, so the record lives with the shared models.
    using Entry = AuditEntry;

    // Nothing is created on disk until the first entry.
    explicit AuditLog(QString path, const Clock& clock = Clock::system());
    // The log in the data folder.
    static AuditLog inFolder(const QString& dataFolder, const Clock& clock = Clock::system());

    const QString& path() const { return m_path; }

    // A new entry of the event, stamped with the log's current time.
    Entry entry(Entry::Event event) const;

    // The entry's line: compact, keys sorted, slashes as they are, ending in a line feed.
    static std::optional<QByteArray> line(const Entry& entry);

    // Appends the entry and flushes it to storage. True when the line is on disk; a failure loses the entry
    // and is only reported by the result.
    bool record(const Entry& entry) const;

private:
    QString m_path;
    const Clock& m_clock;
};
