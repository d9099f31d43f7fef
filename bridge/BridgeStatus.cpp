#include "bridge/BridgeStatus.h"

BridgeStatus::BridgeStatus(QObject* parent) : QObject(parent) {}

const QList<PhoneSession>& BridgeStatus::sessions() const
{
    static const QList<PhoneSession> none;
    return m_link ? m_link->sessions() : none;
}

bool BridgeStatus::needsSetup() const
{
    return m_setupFinished == std::optional(false) || m_pairedPhones.isEmpty() || !m_accessibilityGranted;
}

void BridgeStatus::followSessions(const PhoneLink* link)
{
    m_link = link;
}

void BridgeStatus::sessionsChanged()
{
    Q_EMIT changed(QStringLiteral("sessions"));
}
