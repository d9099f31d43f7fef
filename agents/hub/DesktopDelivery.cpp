/*
 * Runs queued deliveries one at a time as a chain of timed steps on the main loop. Each job checks
 * that keys can be sent, brings its application forward, waits until it is in front and has
 * settled, optionally opens a new chat, looks for a draft, then swaps the clipboard, pastes and
 * presses Return. The steps all read the job at the head of m_jobs, so it must stay there until
 * finish() removes it. Every started job ends through finish(), which reports the result and
 * starts the next.
 */
#include "agents/hub/DesktopDelivery.h"

#include "actions/KeyCodes.h"
#include "agents/hub/SessionRevealer.h"
#include "base/UnicodeText.h"
#include "platform/Accessibility.h"
#include "platform/KeyPoster.h"
#include "platform/MacKeys.h"
#include "platform/Workspace.h"

#include <QPointer>
#include <QTimer>

namespace {
const QString claudeAppID = QStringLiteral("com.anthropic.claudefordesktop");
} // namespace

DesktopDelivery::DesktopDelivery(Parts parts, QObject* parent) : DesktopDelivery(parts, Timing(), parent) {}

DesktopDelivery::DesktopDelivery(Parts parts, Timing timing, QObject* parent)
    : QObject(parent), m_parts(parts), m_timing(timing)
{
}

void DesktopDelivery::deliverToApp(const QString& text, const QString& bundleID,
                                   const std::optional<NewChatKey>& newChat, Done done)
{
    const auto app = m_parts.workspace.applicationPath(bundleID);
    if (!app)
        return done(Failure::notInstalled);
    Workspace& workspace = m_parts.workspace;
    const QString path = *app;
    // What the opening call reports is ignored; whether it worked is judged by waitForFront()
    // seeing this id in front.
    enqueue(Job{text, bundleID, std::chrono::milliseconds(700), newChat,
                [&workspace, path] { workspace.openApplication(path, [](std::optional<QString>) {}); },
                std::move(done)});
}

void DesktopDelivery::deliverToWeb(const QString& text, const QUrl& address, Done done)
{
    // The browser's window carries the id of the browser's entry: that is what must come to the front.
    const auto browser = m_parts.workspace.defaultApplication(address);
    if (!browser)
        return done(Failure::notInstalled);
    Workspace& workspace = m_parts.workspace;
    // The browser may already be in front before the page has loaded, so the front check says
    // nothing about the page; the settle time of 4000 ms is what leaves room for loading.
    enqueue(Job{text, *browser, std::chrono::milliseconds(4000), std::nullopt,
                [&workspace, address] { workspace.openURL(address, [](std::optional<QString>) {}); },
                std::move(done)});
}

void DesktopDelivery::deliverToClaudeApp(const QString& text, const QString& appSession, Done done)
{
    const auto link = SessionRevealer::deepLink(appSession); // only a well-formed id reaches the link
    if (!link)
        return done(Failure::other);
    // The link names no application, so without this check a missing app would show only as a
    // failed wait for the front.
    if (!m_parts.workspace.applicationPath(claudeAppID))
        return done(Failure::notInstalled);
    Workspace& workspace = m_parts.workspace;
    const QUrl url = *link;
    enqueue(Job{text, claudeAppID, std::chrono::milliseconds(900), std::nullopt,
                [&workspace, url] { workspace.openURL(url, [](std::optional<QString>) {}); },
                std::move(done)});
}

void DesktopDelivery::focusedValue(qint32 pid, std::function<void(std::optional<QString>)> done)
{
    Accessibility& accessibility = m_parts.accessibility;
    accessibility.run<std::optional<QString>>(
        AccessibilityDeadline(Accessibility::operationTime, std::chrono::milliseconds(1500)), this,
        [&accessibility, pid](const AccessibilityDeadline& deadline) {
            // Two levels of absence meet here: the outer one means the read ran out of time, the
            // inner one that there is no text. Both reach done as nullopt.
            return accessibility.focusedText(pid, deadline);
        },
        [done](std::optional<std::optional<QString>> text) { done(text.value_or(std::nullopt)); });
}

void DesktopDelivery::enqueue(Job job)
{
    // With a limit of 8 the queue holds nine jobs, one running and eight waiting; the tenth is
    // refused, and its done is called before this returns.
    if (m_jobs.size() > maxWaitingDeliveries) // the running one and those waiting behind it
        return job.done(Failure::other);
    m_jobs.push_back(std::move(job));
    if (!m_running)
        startNext();
}

void DesktopDelivery::startNext()
{
    if (m_jobs.empty()) {
        m_running = false;
        return;
    }
    m_running = true;
    if (!m_parts.keys.canPost())
        return finish(Failure::noKeys);
    // Whether the desktop's accessibility support is on is asked off the main loop: another program answers.
    Accessibility& accessibility = m_parts.accessibility;
    // No answer in time counts as no accessibility support, so nothing is opened or typed on a
    // guess.
    accessibility.run<bool>(
        AccessibilityDeadline(Accessibility::operationTime, Accessibility::operationTime), this,
        [&accessibility](const AccessibilityDeadline&) { return accessibility.isTrusted(); },
        [this](std::optional<bool> trusted) {
            if (!trusted.value_or(false))
                return finish(Failure::noAccessibility);
            m_jobs.front().activate();
            // The first check comes after one interval and counts as one of the checks: 30 checks
            // of 150 ms give the application 4.5 s to come forward.
            after(m_timing.check, [this] { waitForFront(m_timing.checks - 1); });
        });
}

std::optional<qint32> DesktopDelivery::frontPid() const
{
    const auto front = m_parts.workspace.frontmost();
    // A front window without an id never matches. Needs a job at the head of the queue.
    if (!front || front->bundleID != std::optional(m_jobs.front().bundleID))
        return std::nullopt;
    return front->pid;
}

void DesktopDelivery::waitForFront(int checksLeft)
{
    if (frontPid()) {
        const auto settle =
            std::chrono::milliseconds(qint64(double(m_jobs.front().settle.count()) * m_timing.settleScale));
        return after(settle, [this] { settled(); });
    }
    if (checksLeft <= 0)
        return finish(Failure::notFrontmost);
    after(m_timing.check, [this, checksLeft] { waitForFront(checksLeft - 1); });
}

void DesktopDelivery::settled()
{
    const auto& newChat = m_jobs.front().newChat;
    if (!newChat)
        return typeIt();
    // The user may have switched windows during the settle time, and the key would then act on
    // another application.
    if (!frontPid())
        return finish(Failure::notFrontmost);
    if (!press(newChat->key, newChat->flags))
        return finish(Failure::other);
    after(m_timing.afterNewChat, [this] { typeIt(); });
}

void DesktopDelivery::typeIt()
{
    const auto pid = frontPid();
    if (!pid)
        return finish(Failure::notFrontmost);
    focusedValue(*pid, [this](const std::optional<QString>& draft) { paste(draft); });
}

void DesktopDelivery::paste(const std::optional<QString>& draft)
{
    // Only a text that was read and is more than blanks stops the delivery; a box holding just a
    // line break counts as empty.
    if (draft && !UnicodeText::trimmedWhiteSpaceAndLineBreaks(*draft).isEmpty())
        return finish(Failure::draftInBox);
    // The clipboard does not know this object and may answer after it is gone, unlike the timers,
    // which are bound to it.
    QPointer<DesktopDelivery> self(this);
    m_parts.clipboard.take([self](std::optional<DeliveryClipboard::Snapshot> snapshot) {
        if (self)
            self->paste(snapshot);
    });
}

void DesktopDelivery::paste(const std::optional<DeliveryClipboard::Snapshot>& taken)
{
    // A clipboard that could not be read in time is left alone, so nothing of the user's is lost.
    if (!taken)
        return finish(Failure::other);
    const DeliveryClipboard::Snapshot snapshot = *taken;
    m_parts.clipboard.putText(m_jobs.front().text);
    // From here on every way out puts the user's clipboard back.
    const auto failWith = [this, snapshot](Failure failure) {
        m_parts.clipboard.restore(snapshot);
        finish(failure);
    };
    // Taking the clipboard may have lasted a while, so the front is checked again.
    if (!frontPid())
        return failWith(Failure::notFrontmost);
    if (!press(QStringLiteral("v"), MacKeys::commandFlag)) // the key layer sends Command as Control
        return failWith(Failure::other);
    // The application fetches the clipboard only when it handles the paste. On success the user's
    // content returns after 250 + 600 = 850 ms; restoring it sooner could paste that instead.
    after(m_timing.afterPaste, [this, snapshot] { pressReturn(snapshot); });
}

void DesktopDelivery::pressReturn(const DeliveryClipboard::Snapshot& snapshot)
{
    if (!frontPid() || !press(QStringLiteral("return"), 0)) {
        // Tells the two causes apart: if the application is still in front, the key press was what
        // failed.
        const bool wasInFront = frontPid().has_value();
        m_parts.clipboard.restore(snapshot);
        return finish(wasInFront ? Failure::other : Failure::notFrontmost);
    }
    after(m_timing.afterReturn, [this, snapshot] {
        m_parts.clipboard.restore(snapshot);
        finish(std::nullopt);
    });
}

void DesktopDelivery::finish(std::optional<Failure> failure)
{
    Job job = std::move(m_jobs.front());
    // The job leaves the queue before done runs, as done may ask for another delivery. m_running
    // is still true then, so that one is only queued and startNext() picks it up.
    m_jobs.pop_front();
    job.done(failure);
    startNext();
}

void DesktopDelivery::after(std::chrono::milliseconds wait, std::function<void()> step)
{
    // Bound to this object, so a step still waiting when it is destroyed never runs.
    QTimer::singleShot(wait, this, std::move(step));
}

bool DesktopDelivery::press(const QString& key, quint64 flags)
{
    // The layout decides which key gives the character and may add modifiers of its own, which
    // join the given flags. False when there is no such key or it could not be posted.
    const auto stroke = KeyCodes::stroke(key, m_parts.layout);
    return stroke && m_parts.keys.postKey(stroke->keyCode, flags | stroke->extraModifierFlags);
}
