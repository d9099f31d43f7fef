#include "bridge/BridgeStatus.h"

BridgeStatus::BridgeStatus(QObject* parent) : QObject(parent) {}

const QList<PhoneSession>& BridgeStatus::sessions() const
{
    static const QList<PhoneSession> none;
    return m_link ? m_link->sessions() : none;
}

void BridgeStatus::followSessions(const PhoneLink* link)
{
    m_link = link;
}

void BridgeStatus::sessionsChanged()
{
    Q_EMIT changed(m_state);
}
