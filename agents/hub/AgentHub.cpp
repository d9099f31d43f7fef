#include "agents/hub/AgentHub.h"

#include "agents/hooks/HookSocketReply.h"

#include <QCoreApplication>
#include <QTimer>

AgentHub::AgentHub(const QString& directory) : m_directory(directory) {}

void AgentHub::start(const QString& socketPath)
{
    // No decision is made here yet: the reply carries nothing to print, and the agent asks in its terminal.
    m_server.onRequest = [](const HookConnectionPtr& connection, const QByteArray& /*line*/) {
        connection->reply(HookSocketReply{});
    };
    m_server.onClose = [](const HookConnectionPtr&) {};
    m_server.start(socketPath);
}

void AgentHub::resolve(const DecisionRequest& request, DecisionOutcome /*outcome*/,
                       const std::optional<DecisionReply>& /*reply*/)
{
    m_pending.erase(request.id); // a request the hub no longer holds: nothing to answer
}

void AgentHub::dispatch(const TaskDispatch& /*task*/, const QString& /*phoneID*/, Completion done)
{
    // Reported on the next loop turn, as a real delivery would be.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [done = std::move(done)] { done(ActionResult::Status::failure, std::nullopt); });
}

void AgentHub::reveal(const QString& /*sessionID*/, const QString& /*phoneID*/, Completion done)
{
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [done = std::move(done)] { done(ActionResult::Status::failure, std::nullopt); });
}

void AgentHub::revokeRule(const QUuid& /*id*/, const std::optional<QString>& /*phoneID*/) {}

void AgentHub::pruneStaleSessions(const QDateTime& /*now*/) {}

void AgentHub::syncChatSessions(const QList<ChatAgent>& agents)
{
    m_chatAgents = agents;
}
