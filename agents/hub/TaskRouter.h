#pragma once

#include "agents/hooks/HookInput.h"
#include "agents/hooks/HookProject.h"
#include "agents/hub/ChatAgent.h"
#include "agents/hub/HookSocketServer.h"
#include "agents/hub/SessionTable.h"
#include "base/Clock.h"
#include "model/ActionResult.h"
#include "model/AuditEntry.h"
#include "protocol/TaskDispatch.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AgentLaunchers;

// Where the phone's instruction for an agent goes: queued for a busy session and handed over at its next
// stop, continued in an idle one (in a terminal, the Claude app or Codex's own tool), started anew in a
// known project, or typed into a chat; and the phone's wish to see where a session runs. Every outcome the
// phone gets, and what was delivered, is audited.
class TaskRouter : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(ActionResult::Status, QString message)>;

    struct Settings {
        std::chrono::milliseconds codexContinueDelay = std::chrono::seconds(1);
        // Starts the agents' programs; none can be started when null.
        std::shared_ptr<AgentLaunchers> launchers;
    };

    TaskRouter(SessionTable& sessions, const Clock& clock, Settings settings, QObject* parent = nullptr);
    ~TaskRouter() override;

    // Each answers once, later on the loop, with the status and the message for the phone.
    void dispatch(const TaskDispatch& task, const std::optional<QString>& phoneID, Completion done);
    void reveal(const QString& sessionID, const std::optional<QString>& phoneID, Completion done);

    // A Stop of the session: its oldest queued instruction goes out, and true, when one waits.
    bool deliverAtStop(const HookInput& input, const HookConnectionPtr& connection,
                       const HookProject& project);

Q_SIGNALS:
    void auditEntry(const AuditEntry& entry);

private:
    struct Routed {
        ActionResult::Status status;
        QString message;
    };
    bool deliverAtCodexStop(const HookInput& input, const HookConnectionPtr& connection);
    void routeToChat(const ChatAgent& chat, const QString& text, bool newChat, Completion done);
    std::optional<Routed> routeToSession(const QString& sessionID, const QString& text,
                                         const Completion& done);
    Routed queue(const QString& sessionID, const QString& text, const QString& agentName,
                 const QString& accepted);
    Routed routeToNewSession(const TaskDispatch& task, const QString& text);
    Routed continueCodex(const QString& sessionID, const QString& cwd, const QString& instruction);
    void recordDispatch(const TaskDispatch& task, const std::optional<QString>& phoneID,
                        const std::optional<ChatAgent>& chat, const Routed& result, const QString& text);
    void recordDelivered(const QString& agentName, const QString& project, const QString& text);
    void record(AuditEntry entry);
    AgentLaunchers& launchers();

    SessionTable& m_sessions;
    const Clock& m_clock;
    Settings m_settings;
};
