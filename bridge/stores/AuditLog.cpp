#include "bridge/stores/AuditLog.h"

#include "base/JsonWriter.h"
#include "base/UnicodeText.h"

#include "base/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

// The ordered writer: one thread that takes every line queued so far and appends them with one write, in
// order. A line that comes while the thread is idle is appended at once; the thread then waits flushDelay
// for the lines that follow, appends them and flushes everything to storage together. So a flood of key
// presses costs one wake-up, one append and one flush per interval instead of one of each per line, and no
// line waits longer than the interval. A line whose caller waits for it (record()), flush() and the log's
// end are written and flushed at once.
class AuditLog::Writer {
public:
    Writer(QString path, qint64 rotateAtBytes)
        : m_path(std::move(path)), m_rotateAtBytes(rotateAtBytes), m_thread([this] { run(); })
    {
    }

    ~Writer()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join(); // the thread writes and flushes everything still queued before it ends
        reportLost();
    }

    void add(QByteArray bytes, std::function<void()> lost, std::shared_ptr<std::promise<bool>> done)
    {
        bool wake = true;
        {
            const std::lock_guard lock(m_mutex);
            // A thread that comes back for its flush takes the line with it; one that is idle, or a caller
            // that waits, wakes it now.
            wake = !m_flushPending || done;
            m_urgent = m_urgent || done;
            m_queue.push_back(Line{std::move(bytes), std::move(lost), std::move(done)});
            ++m_queued;
        }
        if (wake)
            m_wake.notify_one();
    }

    // A line that could not even be made is lost at once, but still reported on the loop.
    void lose(std::function<void()> lost)
    {
        if (!lost)
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_lost.push_back(std::move(lost));
        }
        postReport();
    }

    void flush()
    {
        {
            std::unique_lock lock(m_mutex);
            const quint64 target = m_queued;
            m_flushWanted = true;
            m_wake.notify_one();
            m_drained.wait(lock, [&] { return m_finished >= target; });
        }
        reportLost();
    }

private:
    using SteadyClock = std::chrono::steady_clock;

    struct Line {
        QByteArray bytes;
        std::function<void()> lost;
        std::shared_ptr<std::promise<bool>> done;
    };
    // A line whose fate is known: on disk, or lost.
    struct Settled {
        Line line;
        bool written = false;
    };

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_unflushed.empty()) {
                m_wake.wait(lock, [&] { return !m_queue.empty() || m_stopping || m_flushWanted; });
            } else {
                // Lines queued meanwhile come along with the flush.
                m_flushPending = true;
                m_wake.wait_until(lock, m_flushDue, [&] { return m_stopping || m_flushWanted || m_urgent; });
                m_flushPending = false;
            }
            if (m_stopping && m_queue.empty() && m_unflushed.empty())
                return;
            std::vector<Line> batch;
            batch.swap(m_queue);
            const bool flushNow = m_stopping || m_flushWanted || m_urgent;
            m_flushWanted = false;
            m_urgent = false;
            lock.unlock();

            std::vector<Settled> settled;
            if (!batch.empty())
                append(std::move(batch), settled);
            if (flushNow || SteadyClock::now() >= m_flushDue)
                flushUnflushed(settled);

            lock.lock();
            bool anyLost = false;
            for (Settled& s : settled) {
                if (!s.written && s.line.lost) {
                    m_lost.push_back(std::move(s.line.lost));
                    anyLost = true;
                }
                if (s.line.done)
                    s.line.done->set_value(s.written);
            }
            m_finished += settled.size();
            m_drained.notify_all();
            if (anyLost)
                postReport();
        }
    }

    // One append for the whole batch. When it fails, each line is tried alone, so only the lines that really
    // cannot be written are lost. What was written waits for the next flush.
    void append(std::vector<Line> batch, std::vector<Settled>& settled)
    {
        QByteArray bytes;
        for (const Line& line : batch)
            bytes += line.bytes;
        rotateBefore(bytes.size(), settled);
        if (m_unflushed.empty())
            m_flushDue = SteadyClock::now() + flushDelay;
        if (AtomicFile::appendUnflushed(m_path, bytes, fileMode)) {
            std::move(batch.begin(), batch.end(), std::back_inserter(m_unflushed));
            return;
        }
        for (Line& line : batch) {
            if (batch.size() > 1 && AtomicFile::appendUnflushed(m_path, line.bytes, fileMode))
                m_unflushed.push_back(std::move(line));
            else
                settled.push_back(Settled{std::move(line), false});
        }
    }

    void flushUnflushed(std::vector<Settled>& settled)
    {
        if (m_unflushed.empty())
            return;
        const bool flushed = bool(AtomicFile::flushToStorage(m_path));
        for (Line& line : m_unflushed)
            settled.push_back(Settled{std::move(line), flushed});
        m_unflushed.clear();
    }

    // A batch that would take the file past the bound starts a new one; the batch itself is never split.
    // What the file holds is flushed first, while the path still names it.
    void rotateBefore(qint64 adding, std::vector<Settled>& settled)
    {
        const qint64 size = QFileInfo(m_path).size();
        if (size == 0 || size + adding <= m_rotateAtBytes)
            return;
        flushUnflushed(settled);
        const QString previous = m_path + QLatin1StringView(previousFileSuffix);
        // rename() replaces the previous file in one step; when it fails the lines still go on the current
        // one.
        std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(previous).constData());
    }

    // Runs on the thread that made the log: the reports are its owner's to handle.
    void postReport()
    {
        QMetaObject::invokeMethod(
            &m_reports, [this] { reportLost(); }, Qt::QueuedConnection);
    }

    void reportLost()
    {
        std::vector<std::function<void()>> lost;
        {
            const std::lock_guard lock(m_mutex);
            lost.swap(m_lost);
        }
        for (const auto& report : lost)
            report();
    }

    static constexpr auto flushDelay = std::chrono::milliseconds(flushDelayMillis);

    const QString m_path;
    const qint64 m_rotateAtBytes;
    QObject m_reports; // lives on the owner's thread; a report posted to it dies with it
    std::mutex m_mutex;
    std::condition_variable m_wake; // tells the thread that lines are queued, or that it must flush or stop
    std::condition_variable m_drained; // tells flush() that lines are down
    std::vector<Line> m_queue;
    std::vector<std::function<void()>> m_lost;
    quint64 m_queued = 0;
    quint64 m_finished = 0;
    bool m_flushWanted = false;
    bool m_urgent = false;       // a queued line's caller waits for it
    bool m_flushPending = false; // the thread sleeps until its flush is due and takes queued lines then
    bool m_stopping = false;
    // The writer thread's own: lines in the file but not yet flushed to storage, and when they must be.
    std::vector<Line> m_unflushed;
    SteadyClock::time_point m_flushDue;
    std::thread m_thread; // last: it starts once everything above is made
};

AuditLog::AuditLog(QString path, const Clock& clock, qint64 rotateAtBytes)
    : m_path(std::move(path)), m_clock(clock), m_writer(std::make_unique<Writer>(m_path, rotateAtBytes))
{
}

AuditLog::~AuditLog() = default;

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

AuditLog::Entry AuditLog::entry(Entry::Event event, const QString& phoneID,
                                std::optional<QString> phoneName) const
{
    Entry e = entry(event);
    e.phoneID = phoneID;
    e.phoneName = std::move(phoneName);
    return e;
}

namespace {

bool fitsOnALine(QStringView text)
{
    // A short text cannot be too long in UTF-8 (three bytes at most per UTF-16 unit): no scan needed.
    return text.size() * 3 <= AuditLog::maxOutsideTextBytes ||
           UnicodeText::utf8Size(text) <= AuditLog::maxOutsideTextBytes;
}

} // namespace

QString AuditLog::boundedText(QStringView text)
{
    if (fitsOnALine(text))
        return text.toString();
    const QString ellipsis = QStringLiteral("…");
    return UnicodeText::firstCharactersWithin(text, maxOutsideTextBytes - UnicodeText::utf8Size(ellipsis))
               .toString() +
           ellipsis;
}

std::optional<QByteArray> AuditLog::line(const Entry& given)
{
    // A single grapheme cluster can be megabytes long ("a" and 400,000 combining marks), so a limit on
    // clusters alone does not bound a line. Nearly every entry is short throughout: it is written as it is.
    const auto tooLong = [](const QString& text) { return !fitsOnALine(text); };
    const auto texts = [](auto& entry) {
        return std::array{&entry.phoneID,           &entry.phoneName, &entry.actionID, &entry.profileID,
                          &entry.frontmostBundleID, &entry.status,    &entry.message};
    };
    const auto givenTexts = texts(given);
    const bool fits = std::none_of(givenTexts.begin(), givenTexts.end(),
                                   [&](const auto* text) { return *text && tooLong(**text); }) &&
                      (!given.steps || std::none_of(given.steps->begin(), given.steps->end(), tooLong));
    std::optional<Entry> shortened;
    if (!fits) {
        shortened = given;
        for (std::optional<QString>* text : texts(*shortened))
            if (*text)
                **text = boundedText(**text);
        if (shortened->steps)
            for (QString& step : *shortened->steps)
                step = boundedText(step);
    }
    auto bytes = JsonWriter::write((shortened ? *shortened : given).toJson(), JsonWriter::Style::Compact);
    if (bytes)
        bytes->append('\n');
    return bytes;
}

bool AuditLog::record(const Entry& entry) const
{
    auto bytes = line(entry);
    if (!bytes)
        return false;
    // Through the queue, so the line lands after every line queued before it.
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> written = done->get_future();
    m_writer->add(std::move(*bytes), {}, std::move(done));
    return written.get();
}

void AuditLog::recordSoon(const Entry& entry, std::function<void()> lost) const
{
    auto bytes = line(entry);
    if (!bytes)
        m_writer->lose(std::move(lost));
    else
        m_writer->add(std::move(*bytes), std::move(lost), nullptr);
}

void AuditLog::flush() const
{
    m_writer->flush();
}
