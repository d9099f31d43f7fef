#include "agents/hub/TaskRouter.h"
#include "model/ThisComputer.h"

#include "agents/hooks/HookSocketReply.h"
#include "agents/hub/AgentLaunchers.h"
#include "base/JsonWriter.h"
#include "base/UnicodeText.h"
#include "model/AgentRef.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace {

const QString middleDot = QStringLiteral(" · ");

// Why nothing could be typed into place: no keys at all, or keys but no reading of its message box.
QString noKeysText(const QString& place)
{
    return QCoreApplication::translate(
               "TaskRouter",
               "Pallisor Bridge can't type into %1: it needs an X11 display, and none could be opened.")
        .arg(place);
}

QString noAccessibilityText(const QString& place)
{
    return QCoreApplication::translate(
               "TaskRouter", "Pallisor Bridge can't type into %1: it needs the desktop's accessibility "
                             "support, which Allow… turns on.")
        .arg(place);
}

bool isBusy(AgentSession::Status status)
{
    return status == AgentSession::Status::running || status == AgentSession::Status::waiting;
}

// Session ids that reach a command line: never an option, never anything a program could read as one.
// \z, not $: a $ also matches before a final line feed.
bool isSafeSessionID(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._:-]{0,127}\\z"));
    return pattern.match(id).hasMatch();
}

// The reply that makes Claude Code go on with the instruction instead of stopping.
QString stopReply(const QString& instruction)
{
    JSONValue reply{JSONValue::Object{}};
    reply.set(QStringLiteral("decision"), QStringLiteral("block"));
    reply.set(QStringLiteral("reason"),
              QStringLiteral("The user sent this from Pallisor on their iPhone. Do it next:\n\n") +
                  instruction);
    return JsonWriter::text(reply);
}

// The phone's answer on a later turn of the loop, also when the router is gone by then.
void answerLater(QObject* router, const TaskRouter::Completion& done, ActionResult::Status status,
                 const QString& message)
{
    QTimer::singleShot(0, router, [done, status, message] { done(status, message); });
}

} // namespace

TaskRouter::TaskRouter(SessionTable& sessions, const Clock& clock, Settings settings, QObject* parent)
    : QObject(parent), m_sessions(sessions), m_clock(clock), m_settings(std::move(settings))
{
}

TaskRouter::~TaskRouter() = default;

AgentLaunchers& TaskRouter::launchers()
{
    if (!m_settings.launchers)
        m_settings.launchers = AgentLaunchers::unavailable();
    return *m_settings.launchers;
}

void TaskRouter::record(AuditEntry entry)
{
    entry.time = m_clock.now();
    Q_EMIT auditEntry(entry);
}

bool TaskRouter::deliverAtStop(const HookInput& input, const HookConnectionPtr& connection,
                               const HookProject& found)
{
    if (input.isCodex())
        return deliverAtCodexStop(input, connection);
    const std::optional<QString> queued = m_sessions.takeQueued(input.sessionID);
    if (!queued)
        return false;
    const QString text = *queued;
    const QString reply = stopReply(text);
    connection->reply(HookSocketReply{reply.isEmpty() ? std::nullopt : std::optional(reply)});
    m_sessions.setStatus(input.sessionID, AgentSession::Status::running, text);
    recordDelivered(QStringLiteral("Claude Code"), found.name, text);
    return true;
}

bool TaskRouter::deliverAtCodexStop(const HookInput& input, const HookConnectionPtr& connection)
{
    const std::optional<QString> queued = m_sessions.takeQueued(input.sessionID);
    if (!queued)
        return false;
    const QString text = *queued;
    connection->reply(HookSocketReply{});
    // Codex has not finished its turn until the hook returns: continue it once it has.
    const QString sessionID = input.sessionID;
    const QString cwd = input.cwd;
    QTimer::singleShot(m_settings.codexContinueDelay, this,
                       [this, sessionID, cwd, text] { continueCodex(sessionID, cwd, text); });
    return true;
}

TaskRouter::Routed TaskRouter::continueCodex(const QString& sessionID, const QString& cwd,
                                             const QString& instruction)
{
    if (!isSafeSessionID(sessionID))
        return {ActionResult::Status::failure, tr("Couldn't start Codex. Nothing was sent.")};
    QPointer<TaskRouter> self(this);
    const auto started =
        launchers().resumeCodex(sessionID, instruction, cwd, [self, sessionID](int exitStatus) {
            if (self && exitStatus != 0)
                self->m_sessions.setStatus(sessionID, AgentSession::Status::failed,
                                           tr("Codex couldn't continue this session."));
        });
    switch (started) {
    case AgentLaunchers::CodexStart::notInstalled:
        return {ActionResult::Status::failure,
                tr("Pallisor can't find the codex command on %1. Reply in the Codex app.")
                    .arg(ThisComputer::name())};
    case AgentLaunchers::CodexStart::failed:
        return {ActionResult::Status::failure, tr("Couldn't start Codex. Nothing was sent.")};
    case AgentLaunchers::CodexStart::started:
        break;
    }
    m_sessions.setStatus(sessionID, AgentSession::Status::running, instruction);
    const AgentSession* stored = m_sessions.shown(sessionID);
    recordDelivered(QStringLiteral("Codex"), stored ? stored->project : QString(), instruction);
    return {ActionResult::Status::success,
            tr("Sent to Codex. Open the chat in the Codex app to see it there.")};
}

void TaskRouter::recordDelivered(const QString& agentName, const QString& project, const QString& text)
{
    AuditEntry entry;
    entry.event = AuditEntry::Event::dispatch;
    entry.actionID = QStringLiteral("task.dispatch");
    entry.status = QStringLiteral("delivered");
    entry.message = agentName + middleDot + project + middleDot + text;
    record(entry);
}

void TaskRouter::dispatch(const TaskDispatch& task, const std::optional<QString>& phoneID, Completion done)
{
    QPointer<TaskRouter> self(this);
    const QString text = UnicodeText::trimmedWhiteSpaceAndLineBreaks(task.instruction);
    if (text.isEmpty()) {
        answerLater(self, done, ActionResult::Status::failure, tr("The instruction is empty."));
        return;
    }
    // Whichever road it takes, the outcome is audited and answered on a later turn of the loop.
    const auto recorded = [&](const std::optional<ChatAgent>& chat) -> Completion {
        return [self, task, phoneID, chat, text, done](ActionResult::Status status, QString message) {
            if (self)
                self->recordDispatch(task, phoneID, chat, Routed{status, message}, text);
            answerLater(self, done, status, message);
        };
    };
    const bool newSession = task.target.kind == TaskDispatch::Target::Kind::newSession;
    const QString key = newSession ? task.agentID : task.target.sessionID;
    if (const auto chat = m_sessions.chatAgent(key)) {
        routeToChat(*chat, text, newSession, recorded(chat));
        return;
    }
    const Completion finish = recorded(std::nullopt);
    if (newSession) {
        const Routed result = routeToNewSession(task, text);
        finish(result.status, result.message);
        return;
    }
    if (const auto result = routeToSession(task.target.sessionID, text, finish))
        finish(result->status, result->message);
}

void TaskRouter::routeToChat(const ChatAgent& chat, const QString& text, bool newChat, Completion done)
{
    QPointer<TaskRouter> self(this);
    launchers().deliverToChat(
        chat, text, newChat,
        [self, chat, text, done](std::optional<AgentLaunchers::DeliveryFailure> failure) {
            using Failure = AgentLaunchers::DeliveryFailure;
            if (!failure) {
                if (self)
                    self->m_sessions.setStatus(chat.agent.id, AgentSession::Status::completed, text);
                done(ActionResult::Status::success, tr("Sent to %1 in %2.").arg(chat.agent.name, chat.place));
                return;
            }
            switch (*failure) {
            case Failure::noKeys:
                done(ActionResult::Status::failure, noKeysText(chat.place));
                return;
            case Failure::noAccessibility:
                done(ActionResult::Status::failure, noAccessibilityText(chat.place));
                return;
            case Failure::notInstalled:
                done(ActionResult::Status::failure,
                     tr("%1 isn't available on %2.").arg(chat.place, ThisComputer::name()));
                return;
            case Failure::draftInBox:
                done(ActionResult::Status::failure,
                     tr("There's unsent text in its message box on %1. Nothing was typed.")
                         .arg(ThisComputer::name()));
                return;
            case Failure::notFrontmost:
            case Failure::other:
                done(ActionResult::Status::failure,
                     tr("Couldn't bring %1 forward. Nothing was typed.").arg(chat.place));
                return;
            }
        });
}

std::optional<TaskRouter::Routed> TaskRouter::routeToSession(const QString& sessionID, const QString& text,
                                                             const Completion& done)
{
    const AgentSession* stored = m_sessions.shown(sessionID);
    if (!stored)
        return Routed{ActionResult::Status::failure,
                      tr("%1 doesn't know that session any more. Start a new session instead.")
                          .arg(ThisComputer::sentenceStart())};
    const AgentSession& session = *stored;
    const std::optional<QString> knownCwd = m_sessions.cwd(sessionID);
    if (session.agent.vendor == AgentRef::Vendor::codex) {
        if (isBusy(session.status))
            return queue(sessionID, text, session.agent.name,
                         tr("Codex gets it when it finishes its current step."));
        if (!knownCwd)
            return Routed{ActionResult::Status::failure,
                          tr("Pallisor doesn't know where this Codex session runs. Reply in the Codex app.")};
        return continueCodex(sessionID, *knownCwd, text);
    }
    const QString agentName = session.agent.name;
    if (isBusy(session.status))
        return queue(sessionID, text, agentName,
                     tr("%1 gets it when it finishes its current step.").arg(agentName));
    const std::optional<SessionHost> host = m_sessions.host(sessionID);
    if (host && host->desktop) {
        const std::optional<QString> appSession = host->appSession;
        if (!appSession)
            return Routed{ActionResult::Status::failure,
                          tr("Pallisor doesn't know this session's Claude app ID yet. It will after its next "
                             "step. Nothing was typed.")};
        QPointer<TaskRouter> self(this);
        launchers().deliverToClaudeApp(
            text, *appSession,
            [self, sessionID, agentName, text, done](std::optional<AgentLaunchers::DeliveryFailure> failure) {
                using Failure = AgentLaunchers::DeliveryFailure;
                if (!failure) {
                    if (self)
                        self->m_sessions.setStatus(sessionID, AgentSession::Status::running, text);
                    done(ActionResult::Status::success, tr("Sent to %1 in the Claude app.").arg(agentName));
                } else if (*failure == Failure::noKeys) {
                    done(ActionResult::Status::failure, noKeysText(tr("the Claude app")));
                } else if (*failure == Failure::noAccessibility) {
                    done(ActionResult::Status::failure, noAccessibilityText(tr("the Claude app")));
                } else if (*failure == Failure::draftInBox) {
                    done(ActionResult::Status::failure,
                         tr("There's unsent text in its message box on %1. Nothing was typed.")
                             .arg(ThisComputer::name()));
                } else {
                    done(ActionResult::Status::failure,
                         tr("Couldn't bring that session forward in the Claude app. Nothing was typed."));
                }
            });
        return std::nullopt;
    }
    if (!knownCwd)
        return Routed{ActionResult::Status::failure,
                      tr("%1 in %2 is idle. Start a new session, or type it in its terminal.")
                          .arg(agentName, session.project)};
    if (!isSafeSessionID(sessionID) || !launchers().launchClaude(*knownCwd, text, sessionID))
        return Routed{ActionResult::Status::failure, tr("Couldn't open a terminal.")};
    return Routed{ActionResult::Status::success,
                  tr("Continuing this %1 conversation in a terminal.").arg(agentName)};
}

TaskRouter::Routed TaskRouter::queue(const QString& sessionID, const QString& text, const QString& agentName,
                                     const QString& accepted)
{
    // A phone cannot pile up instructions without end: the queue of a session has a bound.
    if (!m_sessions.enqueue(sessionID, text))
        return Routed{ActionResult::Status::failure,
                      tr("Too much is already waiting for %1's next step. Nothing was sent.").arg(agentName)};
    return Routed{ActionResult::Status::success, accepted};
}

TaskRouter::Routed TaskRouter::routeToNewSession(const TaskDispatch& task, const QString& text)
{
    const QList<AgentSession> sessions = m_sessions.inDisplayOrder();
    const bool claudeCode =
        task.agentID == AgentRef::claudeCode.id ||
        std::any_of(sessions.begin(), sessions.end(), [&](const AgentSession& session) {
            return session.agent.id == task.agentID && session.agent.vendor == AgentRef::Vendor::claudeCode;
        });
    if (!claudeCode)
        return {ActionResult::Status::failure,
                tr("Only Claude Code sessions can be started from the iPhone.")};
    // Of several folders with that project name, the one an agent reported last.
    const std::optional<HookProject> chosen = m_sessions.latestProjectNamed(task.project);
    if (!chosen)
        return {ActionResult::Status::failure,
                tr("Pallisor doesn't know where %1 is. Run Claude Code there once first.").arg(task.project)};
    if (!launchers().launchClaude(chosen->root, text, std::nullopt))
        return {ActionResult::Status::failure, tr("Couldn't open a terminal.")};
    return {ActionResult::Status::success, tr("Starting Claude Code in %1 in a terminal.").arg(task.project)};
}

void TaskRouter::recordDispatch(const TaskDispatch& task, const std::optional<QString>& phoneID,
                                const std::optional<ChatAgent>& chat, const Routed& result,
                                const QString& text)
{
    AuditEntry entry;
    entry.event = AuditEntry::Event::dispatch;
    entry.phoneID = phoneID;
    entry.actionID = QStringLiteral("task.dispatch");
    entry.status =
        result.status == ActionResult::Status::success ? QStringLiteral("sent") : QStringLiteral("failed");
    if (chat)
        entry.message =
            chat->agent.name + middleDot + chat->place + middleDot + result.message + middleDot + text;
    else
        entry.message =
            task.project + middleDot +
            (task.target.kind == TaskDispatch::Target::Kind::newSession ? QStringLiteral("new session")
                                                                        : QStringLiteral("running session")) +
            middleDot + result.message + middleDot + text;
    record(entry);
}

void TaskRouter::reveal(const QString& sessionID, const std::optional<QString>& phoneID, Completion done)
{
    QPointer<TaskRouter> self(this);
    auto finish = [self, sessionID, phoneID, done](bool shown, QString message) {
        if (self) {
            AuditEntry entry;
            entry.event = AuditEntry::Event::action;
            entry.phoneID = phoneID;
            entry.actionID = QStringLiteral("agent.reveal");
            entry.status = shown ? QStringLiteral("shown") : QStringLiteral("failed");
            entry.message = sessionID + middleDot + message;
            self->record(entry);
        }
        answerLater(self, done, shown ? ActionResult::Status::success : ActionResult::Status::failure,
                    message);
    };
    if (const auto chat = m_sessions.chatAgent(sessionID)) {
        launchers().open(*chat, finish);
        return;
    }
    if (const auto host = m_sessions.host(sessionID)) {
        launchers().reveal(*host, finish);
        return;
    }
    finish(false, tr("Pallisor doesn't know where this session runs yet. It will after its next step."));
}
