/*
 * Saves the clipboard's formats, puts text in their place and restores them afterwards. take picks
 * between a read through Qt, done at once, and a reader thread for X selections held by another
 * program. Either way the result reaches the callback through an event posted to m_answers, so the
 * callback never runs inside take itself. m_reading marks a read whose answer is still to be
 * handled; the reader thread doesn't touch it.
 */
#include "ui/SystemClipboard.h"

#include "platform/linux/X11SelectionReader.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>
#include <QTimer>

SystemClipboard::SystemClipboard(std::chrono::milliseconds deadline) : m_deadline(deadline) {}

// The join has to come before the members are destroyed: the reader posts to m_answers, and
// destroying a std::thread that is still joinable ends the program.
SystemClipboard::~SystemClipboard()
{
    // The reader gives up at its deadline; its answer, posted to m_answers, dies with it.
    if (m_reader.joinable())
        m_reader.join();
}

void SystemClipboard::take(Taken done)
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (QGuiApplication::platformName() != QStringLiteral("xcb") || clipboard->ownsClipboard()) {
        // takeThroughQt runs here, while the lambda is being made; only the callback waits for the
        // event loop. The snapshot is therefore of the clipboard at the time of the call.
        QTimer::singleShot(0, &m_answers, [done, snapshot = takeThroughQt()] { done(snapshot); });
        return;
    }
    // One snapshot at a time; deliveries take theirs one after the other.
    if (m_reading) {
        // nullopt means that no snapshot was taken. It differs from an empty snapshot, which makes
        // restore clear the clipboard.
        QTimer::singleShot(0, &m_answers, [done] { done(std::nullopt); });
        return;
    }
    // Assigning to a std::thread that is still joinable would end the program.
    if (m_reader.joinable())
        m_reader.join(); // it has answered, so it is done
    m_reading = true;
    // The captures are evaluated on the calling thread, so the deadline already runs while the
    // thread starts.
    m_reader = std::thread([this, done, display = qgetenv("DISPLAY"), deadline = QDeadlineTimer(m_deadline)] {
        auto formats = X11SelectionReader::read(display, deadline);
        QMetaObject::invokeMethod(
            &m_answers,
            [this, done, formats = std::move(formats)] {
                // Cleared before the callback, so that the callback may call take again and get a
                // new read instead of nullopt.
                m_reading = false;
                done(formats);
            },
            Qt::QueuedConnection);
    });
}

std::optional<DeliveryClipboard::Snapshot> SystemClipboard::takeThroughQt() const
{
    Snapshot snapshot;
    const QMimeData* held = QGuiApplication::clipboard()->mimeData();
    if (!held)
        return snapshot;
    const QDeadlineTimer deadline(m_deadline);
    for (const QString& format : held->formats()) {
        // Running out of time gives up the whole snapshot: restoring a part of it would lose the
        // remaining formats.
        if (deadline.hasExpired())
            return std::nullopt;
        const QByteArray data = held->data(format);
        // A null array means the format gave no data and is left out; an empty array that isn't
        // null is kept.
        if (!data.isNull())
            snapshot.append({format, data});
    }
    return snapshot;
}

void SystemClipboard::putText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

void SystemClipboard::restore(const Snapshot& snapshot)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Nothing was held before, so the clipboard is emptied rather than left with what putText
    // placed there.
    if (snapshot.isEmpty()) {
        clipboard->clear();
        return;
    }
    // setMimeData replaces the whole content, so the formats are gathered in one object and set
    // together.
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : snapshot)
        data->setData(format, bytes);
    clipboard->setMimeData(data); // the clipboard owns it
}
