#pragma once

#include "base/Clock.h"
#include "model/AuditEntry.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <functional>
#include <memory>
#include <optional>

// The append-only record of what the phones and the agents made this computer do: "audit.jsonl" in the data
// folder, one compact JSON object with sorted keys a line, created owner-only (0600). The bridge never reads
// it back. Entries name phones, actions and paths; they never carry a pairing secret, a token or a key.
//
// Lines reach the file in the order they were given, whichever way they came. A writer thread of the log's
// own appends and flushes them, so a key press is answered without waiting for the disk: a line that comes
// while it is idle is appended at once, and the lines that follow within flushDelayMillis are appended and
// flushed to storage together with it (a line whose caller waits, flush() and the log's end at once). The
// log flushes its queue before it goes.
// Once the file would grow past rotationBytes it becomes "audit.jsonl.1" (replacing the one before) and a new
// file begins, so the log never holds more than about twice that.
class AuditLog {
public:
    static constexpr auto fileName = "audit.jsonl";
    static constexpr int fileMode = 0600;
    // The most that one text (a phone's id or name, an action id, a step, a message) may put on a line.
    static constexpr qsizetype maxOutsideTextBytes = 1024;
    static constexpr qint64 rotationBytes = 16 * 1024 * 1024;
    static constexpr auto previousFileSuffix = ".1";
    // The longest a queued line waits to be in the file and flushed to storage: a flood of lines costs one
    // wake-up of the writer and one flush per interval rather than one each.
    static constexpr int flushDelayMillis = 10;

    // One line of the log; the agent hub builds them too, so the record lives with the shared models.
    using Entry = AuditEntry;

    // Nothing is created on disk until the first entry.
    explicit AuditLog(QString path, const Clock& clock, qint64 rotateAtBytes = rotationBytes);
    // Waits until every queued line is on disk (or reported lost).
    ~AuditLog();
    AuditLog(const AuditLog&) = delete;
    AuditLog& operator=(const AuditLog&) = delete;
    // The log in the data folder.
    static AuditLog inFolder(const QString& dataFolder, const Clock& clock);

    const QString& path() const { return m_path; }

    // A new entry of the event, stamped with the log's current time.
    Entry entry(Entry::Event event) const;
    // The same about a phone: its id and, when known, its name set.
    Entry entry(Entry::Event event, const QString& phoneID, std::optional<QString> phoneName) const;

    // The entry's line: compact, keys sorted, slashes as they are, ending in a line feed. Every text of it
    // (each step too) is bounded first: a phone or an agent chooses most of them.
    static std::optional<QByteArray> line(const Entry& entry);
    // The text as it goes on a line: when its UTF-8 is longer than maxOutsideTextBytes, its longest
    // beginning of whole grapheme clusters that fits with "…" after it.
    static QString boundedText(QStringView text);

    // Appends the entry after every line queued before it and flushes it to storage. True when the line is
    // on disk; a failure loses the entry and is only reported by the result.
    bool record(const Entry& entry) const;
    // Queues the entry and returns at once; the writer puts it in the file right after the lines before it,
    // on disk within flushDelayMillis.
    // A line that cannot be written is lost, and `lost` then runs on this thread's event loop (or in
    // flush()).
    void recordSoon(const Entry& entry, std::function<void()> lost = {}) const;
    // Waits until every line queued so far is on disk or lost, and runs the `lost` of those that were.
    void flush() const;

private:
    class Writer;

    QString m_path;
    const Clock& m_clock;
    std::unique_ptr<Writer> m_writer;
};
