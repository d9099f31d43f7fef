/*
 * Takes a phone's shortcut recording from request to saved action, with the recorder holding the
 * session in progress. record starts it, captured reports the keys at once and then has their menu
 * item looked up in the background, and save turns the keys and any match into an action of the
 * profile. save, cancel and the menu lookup's answer first compare their request id with the
 * recorder's session, so one that belongs to an earlier recording has no effect. Progress reaches
 * the phone as shortcut statuses carrying that id.
 */
#include "bridge/ShortcutSession.h"
#include "model/ThisComputer.h"

#include "actions/KeyCodes.h"
#include "actions/MenuShortcutFinder.h"
#include "base/TextCodecs.h"
#include "model/ActionSymbols.h"

namespace {

// What the menu search found, and whether it could look at all.
struct MenuLookup {
    // When false, the phone is told why. When true without a match nothing more is sent, because
    // the keys have already been reported.
    bool menusReachable;
    std::optional<MenuShortcutFinder::Match> match;
};

} // namespace

QString ShortcutSession::menusUnreachableText()
{
    return tr("Pallisor Bridge can't name this shortcut after its menu item: menus need the desktop's "
              "accessibility support, which Allow… turns on.");
}

ShortcutSession::ShortcutSession(ShortcutRecorder& recorder, Accessibility& accessibility, LayoutMap& layout,
                                 PhoneLink& link, ProfileStore& profiles, AuditLog& audit, QObject* parent)
    : QObject(parent), m_recorder(recorder), m_accessibility(accessibility), m_layout(layout), m_link(link),
      m_profiles(profiles), m_audit(audit)
{
    connect(&m_recorder, &ShortcutRecorder::captured, this, &ShortcutSession::captured);
    connect(&m_recorder, &ShortcutRecorder::cancelled, this, &ShortcutSession::cancelled);
}

void ShortcutSession::sendStatus(const ShortcutStatus& status, const QString& phoneID,
                                 const QUuid& connectionID)
{
    m_link.send(BridgeMessage::shortcutStatus(status), phoneID, connectionID);
}

void ShortcutSession::record(const ShortcutRequest& request, const QString& phoneID,
                             const QUuid& connectionID)
{
    ShortcutStatus status;
    status.requestID = request.requestID;
    const auto profile = m_profiles.current().profile(request.profileID);
    // Checked before the recorder is touched, so a request for an unknown profile leaves a
    // recording in progress alone.
    if (!profile) {
        status.state = ShortcutStatus::State::failed;
        status.message = tr("This profile isn't on %1.").arg(ThisComputer::name());
        sendStatus(status, phoneID, connectionID);
        return;
    }
    m_recorder.begin(request, profile->name, phoneID, connectionID);
    status.state = ShortcutStatus::State::listening;
    sendStatus(status, phoneID, connectionID);
}

void ShortcutSession::cancel(const ShortcutRequest& request, const QString& phoneID,
                             const QUuid& connectionID)
{
    // A cancel that comes late, for a recording already ended or replaced, is dropped without an
    // answer and can't stop the newer one.
    if (!m_recorder.session() || m_recorder.session()->request.requestID != request.requestID)
        return;
    m_recorder.stop(true);
    ShortcutStatus status;
    status.requestID = request.requestID;
    status.state = ShortcutStatus::State::cancelled;
    sendStatus(status, phoneID, connectionID);
}

void ShortcutSession::save(const ShortcutRequest& request, const QString& phoneID, const QUuid& connectionID)
{
    if (!m_recorder.session() || m_recorder.session()->request.requestID != request.requestID)
        return;
    // A copy, because the keys, the match and the profile are still needed after the recorder has
    // been stopped. The profile is the one the recording began with, not one named by the save
    // request.
    const ShortcutRecorder::Session session = *m_recorder.session();
    const QString profileID = session.request.profileID;
    m_recorder.stop(true);

    ShortcutStatus status;
    status.requestID = request.requestID;
    const std::optional<QString> display =
        session.step ? session.step->chordDisplay(HostPlatform::macos) : std::nullopt;
    // Keys that have no chord to display are refused like no keys at all, so display is set from
    // here on.
    if (!session.step || !display) {
        status.state = ShortcutStatus::State::failed;
        status.message = tr("No keys were pressed on %1.").arg(ThisComputer::name());
        sendStatus(status, phoneID, connectionID);
        return;
    }
    // Without a menu match the chord serves as the title, with the keyboard symbol. A match titled
    // Export gives the title Export and a symbol guessed from it, or the keyboard if there is no
    // guess.
    QString title = *display;
    QString symbol = QStringLiteral("keyboard");
    if (session.match) {
        title = session.match->title;
        symbol = ActionSymbols::guess(title).value_or(QStringLiteral("keyboard"));
    }

    std::optional<ActionDefinition> action;
    // The same keys saved again for this profile reuse the action they already have: no second
    // action is stored, audited or broadcast. Recorded actions of several steps are not
    // considered.
    for (const ActionDefinition& existing : m_profiles.recorded().value(profileID))
        if (existing.steps.size() == 1 && existing.steps.first() == *session.step) {
            action = existing;
            break;
        }
    if (!action) {
        ActionDefinition made;
        // The last part is the first eight hex digits of a random UUID: a profile "abc" gives an
        // id like "custom.abc.1f2e3d4c", so actions of one profile stay apart.
        made.id = QStringLiteral("custom.") + profileID + u'.' +
                  TextCodecs::randomUuid().toString(QUuid::WithoutBraces).left(8).toLower();
        made.title = title;
        made.symbol = symbol;
        made.steps = {*session.step};
        // A failed save returns before the signal, the audit entry and the broadcast, so nobody
        // hears of an action that wasn't stored.
        if (!m_profiles.saveRecorded(made, profileID)) {
            status.state = ShortcutStatus::State::failed;
            status.message = tr("Couldn't save the shortcut on %1.").arg(ThisComputer::name());
            sendStatus(status, phoneID, connectionID);
            return;
        }
        Q_EMIT profilesChanged();
        AuditLog::Entry entry =
            m_audit.entry(AuditLog::Entry::Event::shortcut, phoneID, m_link.phoneName(phoneID));
        entry.actionID = made.id;
        entry.profileID = profileID;
        entry.steps = QStringList{*display};
        entry.status = QStringLiteral("saved");
        m_audit.record(entry); // bookkeeping: a failed write is dropped
        // Goes out ahead of the saved status below, which names the new action by its id.
        m_link.broadcast(BridgeMessage::profileDefinitions(m_profiles.current()));
        action = made;
    }
    status.state = ShortcutStatus::State::saved;
    status.display = display;
    status.actionID = action->id;
    status.title = title;
    status.symbol = symbol;
    sendStatus(status, phoneID, connectionID);
}

void ShortcutSession::captured(const ShortcutRecorder::Session& session)
{
    if (!session.step)
        return;
    const ActionStep step = *session.step;
    ShortcutStatus captured;
    captured.requestID = session.request.requestID;
    captured.state = ShortcutStatus::State::captured;
    captured.display = step.chordDisplay(HostPlatform::macos);
    // Sent before the menu search starts, so the phone can show the keys without waiting for it.
    sendStatus(captured, session.phoneID, session.connection);

    // Without a previous application there is no process whose menus could be searched, and the
    // chord alone stands.
    if (!session.previousApp)
        return;
    // The menu search may take a while: it runs off the main loop, and its answer is compared with the
    // recording that runs when it comes back.
    const std::optional<quint16> keyCode = step.key ? [&]() -> std::optional<quint16> {
        auto stroke = KeyCodes::stroke(*step.key, m_layout);
        return stroke ? std::optional(stroke->keyCode) : std::nullopt;
    }()
        : std::nullopt;
    const qint32 pid = session.previousApp->pid;
    // The answer arrives after this method has returned, when the reference passed in may no
    // longer hold, so the callback keeps its own copy.
    const ShortcutRecorder::Session copy = session;
    Accessibility& accessibility = m_accessibility;
    accessibility.run<MenuLookup>(
        MenuShortcutFinder::searchDeadline(), this,
        [&accessibility, step, keyCode, pid](const AccessibilityDeadline& deadline) {
            // This part runs off the main loop, so it works with the captured values and the
            // accessibility object and touches no member of the session.
            if (!accessibility.isTrusted())
                return MenuLookup{false, std::nullopt};
            return MenuLookup{true, MenuShortcutFinder::find(accessibility, step, keyCode, pid, deadline)};
        },
        [this, copy, step](std::optional<MenuLookup> found) {
            const auto& running = m_recorder.session();
            // The answer counts only for the keys it was started with. If Cmd+S was captured and
            // Cmd+E was pressed during the search, the running step is now Cmd+E and the answer
            // for Cmd+S is dropped.
            if (!running || running->request.requestID != copy.request.requestID || running->step != step)
                return;
            ShortcutStatus titled;
            titled.requestID = copy.request.requestID;
            titled.state = ShortcutStatus::State::captured;
            titled.display = step.chordDisplay(HostPlatform::macos);
            // The phone is told why no menu item can be named, rather than left to wait for one.
            if (found && !found->menusReachable) {
                titled.message = menusUnreachableText();
                return sendStatus(titled, copy.phoneID, copy.connection);
            }
            // A lookup that brought back nothing at all is treated like one without a match: the
            // phone keeps the status with the keys.
            const auto match = found ? found->match : std::nullopt;
            if (!match)
                return;
            // save takes its title from the match in the recorder's session, so the match must be
            // stored there as well as shown to the phone.
            m_recorder.attachMatch(match, step, copy.request.requestID);
            titled.title = match->title;
            // Stays unset when no symbol can be guessed; save puts the keyboard symbol in its
            // place.
            titled.symbol = ActionSymbols::guess(match->title);
            sendStatus(titled, copy.phoneID, copy.connection);
        });
}

void ShortcutSession::cancelled(const ShortcutRecorder::Session& session)
{
    // No phone request is at hand here, so the request id, the phone and the connection all come
    // from the session that ended.
    ShortcutStatus status;
    status.requestID = session.request.requestID;
    status.state = ShortcutStatus::State::cancelled;
    sendStatus(status, session.phoneID, session.connection);
}
