/*
 * Gives ready-made values built around one pinned moment, so that ages and expiry times worked out
 * from them come out alike on each run. Callers take the base state by value, fill it with phones,
 * sessions, rules or an invite from the other builders, and pass the same moment on as the current
 * time.
 */
#pragma once

#include "ui/models/UiState.h"
#include "ui/models/UiText.h"

#include <QDateTime>

// States the view-model tests start from: a listening bridge with nothing else going on.
namespace UiFixtures {

inline const QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(12, 0), Qt::LocalTime);

inline UiState listening()
{
    UiState state;
    state.serverState = BridgeServer::State::listening(52110);
    state.accessibilityGranted = true;
    state.hooksStatus = HookInstaller::Status::installed();
    state.codexHooksStatus = HookInstaller::Status::installed();
    state.macName = QStringLiteral("kessa-laptop");
    return state;
}

// Paired thirty days before now, so on 2 February 2026; without lastSeen the phone carries no
// last-seen time.
inline PairedPhone phone(const QString& id, const QString& name, std::optional<QDateTime> lastSeen = {})
{
    return {id, name, now.addDays(-30), lastSeen};
}

inline AgentSession session(const QString& id, AgentSession::Status status, int minutesAgo = 0,
                            const QString& name = QStringLiteral("Claude Code"))
{
    AgentSession session;
    session.id = id;
    // An id such as "chat.dot" doubles as the agent's id, while "s-claude" gets "claude-code".
    session.agent = {id.startsWith(QLatin1String("chat.")) ? id : QStringLiteral("claude-code"), name,
                     AgentRef::Vendor::claudeCode};
    session.project = QStringLiteral("project-") + id;
    session.status = status;
    session.headline = QStringLiteral("doing ") + id;
    session.updatedAt = now.addSecs(-60 * minutesAgo);
    return session;
}

inline AllowRule rule(const QString& pattern)
{
    AllowRule rule;
    // Random on each call, so two rules with the same pattern still differ by id.
    rule.id = QUuid::createUuid();
    rule.project = QStringLiteral("tesso");
    rule.agentID = QStringLiteral("claude-code");
    rule.actionKind = QStringLiteral("bash");
    rule.pattern = pattern;
    rule.createdAt = now;
    return rule;
}

// Takes a moment in milliseconds since the epoch, not a lifetime.
inline PairingInvite invite(qint64 expiresAtMillis)
{
    PairingInvite invite = PairingInvite::make(
        1, QStringLiteral("MAC-ID"), QStringLiteral("kessa-laptop"), QStringLiteral("kessa-laptop"),
        QStringLiteral("kessa-laptop.local"), {QStringLiteral("127.0.0.1")}, 52110, QStringLiteral("token"),
        QString(64, QLatin1Char('a')), QDateTime::fromMSecsSinceEpoch(expiresAtMillis, Qt::UTC), {});
    return invite;
}

} // namespace UiFixtures
