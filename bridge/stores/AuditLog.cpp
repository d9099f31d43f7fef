#include "bridge/stores/AuditLog.h"

#include "base/JsonWriter.h"
#include "base/UnicodeText.h"

#include "base/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

// The ordered writer: one thread that takes every line queued so far, appends them with one write and one
// fsync, and starts again. Lines queued while a batch is on its way to the disk go in the next batch, so
// the disk sets the pace and no line waits for more than the batch before it.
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
        m_thread.join(); // the thread writes everything still queued before it ends
        reportLost();
    }

    void add(QByteArray bytes, std::function<void()> lost, std::shared_ptr<std::promise<bool>> done)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_queue.push_back(Line{std::move(bytes), std::move(lost), std::move(done)});
            ++m_queued;
        }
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
            m_drained.wait(lock, [&] { return m_finished >= target; });
        }
        reportLost();
    }

private:
    struct Line {
        QByteArray bytes;
        std::function<void()> lost;
        std::shared_ptr<std::promise<bool>> done;
    };

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return !m_queue.empty() || m_stopping; });
            if (m_queue.empty())
                return; // stopping, and nothing left to write
            std::vector<Line> batch;
            batch.swap(m_queue);
            lock.unlock();
            const std::vector<bool> written = write(batch);
            lock.lock();
            bool anyLost = false;
            for (std::size_t i = 0; i < batch.size(); ++i) {
                if (!written[i] && batch[i].lost) {
                    m_lost.push_back(std::move(batch[i].lost));
                    anyLost = true;
                }
                if (batch[i].done)
                    batch[i].done->set_value(written[i]);
            }
            m_finished += batch.size();
            m_drained.notify_all();
            if (anyLost)
                postReport();
        }
    }

    // One append for the whole batch. When it fails, each line is tried alone, so only the lines that really
    // cannot be written are lost.
    std::vector<bool> write(const std::vector<Line>& batch) const
    {
        QByteArray bytes;
        for (const Line& line : batch)
            bytes += line.bytes;
        rotateBefore(bytes.size());
        if (AtomicFile::append(m_path, bytes, fileMode))
            return std::vector<bool>(batch.size(), true);
        std::vector<bool> written(batch.size(), false);
        if (batch.size() > 1)
            for (std::size_t i = 0; i < batch.size(); ++i)
                written[i] = bool(AtomicFile::append(m_path, batch[i].bytes, fileMode));
        return written;
    }

    // A batch that would take the file past the bound starts a new one; the batch itself is never split.
    void rotateBefore(qint64 adding) const
    {
        const qint64 size = QFileInfo(m_path).size();
        if (size == 0 || size + adding <= m_rotateAtBytes)
            return;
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

    const QString m_path;
    const qint64 m_rotateAtBytes;
    QObject m_reports; // lives on the owner's thread; a report posted to it dies with it
    std::mutex m_mutex;
    std::condition_variable m_wake;    // tells the thread that lines are queued, or that it must stop
    std::condition_variable m_drained; // tells flush() that a batch is down
    std::vector<Line> m_queue;
    std::vector<std::function<void()>> m_lost;
    quint64 m_queued = 0;
    quint64 m_finished = 0;
    bool m_stopping = false;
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

QString AuditLog::boundedText(QStringView text)
{
    // A short text cannot be too long in UTF-8 (three bytes at most per UTF-16 unit): no scan needed.
    if (text.size() * 3 <= maxOutsideTextBytes || UnicodeText::utf8Size(text) <= maxOutsideTextBytes)
        return text.toString();
    const QString ellipsis = QStringLiteral("…");
    return UnicodeText::firstCharactersWithin(text, maxOutsideTextBytes - UnicodeText::utf8Size(ellipsis))
               .toString() +
           ellipsis;
}

std::optional<QByteArray> AuditLog::line(const Entry& given)
{
    // A single grapheme cluster can be megabytes long ("a" and 400,000 combining marks), so a limit on
    // clusters alone does not bound a line.
    Entry entry = given;
    for (std::optional<QString>* text : {&entry.phoneID, &entry.phoneName, &entry.actionID, &entry.profileID,
                                         &entry.frontmostBundleID, &entry.status, &entry.message})
        if (*text)
            **text = boundedText(**text);
    if (entry.steps)
        for (QString& step : *entry.steps)
            step = boundedText(step);
    auto bytes = JsonWriter::write(entry.toJson(), JsonWriter::Style::Compact);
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
