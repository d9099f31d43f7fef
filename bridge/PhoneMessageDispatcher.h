#pragma once

#include "actions/ActionExecutor.h"
#include "actions/Builtins.h"
#include "actions/ContextMonitor.h"
#include "actions/ProfileStore.h"
#include "agents/hub/AgentHub.h"
#include "bridge/ContextPublisher.h"
#include "bridge/ShortcutSession.h"
#include "bridge/phones/PhoneLink.h"
#include "bridge/stores/AuditLog.h"
#include "protocol/PhoneMessage.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>

// Does what a verified phone message asks: runs a key press's action for the frontmost application and
// answers with its result, pins and unpins profiles, answers the agents' decisions, hands tasks and reveals
// to the agent hub, and passes shortcut recording to the shortcut session. Each kind has one case in one
// switch; a kind accepted without effect is read and dropped.
class PhoneMessageDispatcher : public QObject {
    Q_OBJECT
public:
    struct Collaborators {
        PhoneLink& link;
        ContextPublisher& context;
        ShortcutSession& shortcuts;
        ProfileStore& profiles;
        ContextMonitor& monitor;
        Builtins& builtins;
        LayoutMap& layout; // the builtins' desktop's keyboard layout
        AuditLog& audit;
        AgentHub& agents;
    };

    explicit PhoneMessageDispatcher(Collaborators collaborators, QObject* parent = nullptr);
    ~PhoneMessageDispatcher() override;

    void dispatch(const PhoneMessage& message, const QString& phoneID, const QUuid& connectionID);
    // Runs key actions; made on first use and then kept.
    ActionExecutor& executor();

private:
    void invokeAction(const ActionInvoke& invoke, const QString& phoneID, const QUuid& connectionID);
    void resolveDecision(const DecisionReply& reply, DecisionOutcome outcome, const QString& phoneID,
                         const QUuid& connectionID);
    // The hub's completion for a task or a reveal: an action result with that action id to the phone.
    AgentHub::Completion resultTo(const QString& phoneID, const QUuid& connectionID, const QString& actionID);
    void recordAction(const AuditLog::Entry& entry, const QString& actionID);

    Collaborators m_parts;
    std::unique_ptr<ActionExecutor> m_executor;
    bool m_promptedForAccessibility = false; // the first missing grant of this run asks for it, once
};
