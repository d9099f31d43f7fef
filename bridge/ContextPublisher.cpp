#include "bridge/ContextPublisher.h"

namespace {

const QString bridgeVersion = QStringLiteral(PALLISOR_VERSION);

} // namespace

ContextPublisher::ContextPublisher(PhoneLink& link, Sources sources, BridgeStatus& status, const Clock& clock,
                                   QString macName, QDateTime startedAt, QObject* parent)
    : QObject(parent), m_link(link), m_sources(sources), m_status(status), m_clock(clock),
      m_macName(std::move(macName)), m_startedAt(std::move(startedAt)), m_icons(sources.builtins.desktop())
{
}

void ContextPublisher::refreshProfileStatus()
{
    m_status.set(&BridgeState::profileCount, int(m_sources.profiles.current().profiles.size()));
    m_status.set(&BridgeState::profilesError, m_sources.profiles.loadError());
}

void ContextPublisher::refreshContext()
{
    follow();
    if (m_sources.mock.playing())
        return;
    for (const QUuid& connectionID : connections())
        pushContext(connectionID, false);
}

void ContextPublisher::showLiveContext()
{
    follow();
    for (const QUuid& connectionID : connections())
        pushContext(connectionID, true);
}

QList<QUuid> ContextPublisher::connections() const
{
    QList<QUuid> ids;
    for (const PhoneSession& session : m_link.sessions())
        ids.append(session.connectionID);
    return ids;
}

void ContextPublisher::follow()
{
    const ProfileSet& set = m_sources.profiles.current();
    const auto& front = m_sources.monitor.frontmost;
    if (front) {
        if (auto profile = set.profileFor(front->bundleID, front->windowTitle))
            m_lastResolvedProfileID = profile->id;
    }
    m_status.set(&BridgeState::frontmostAppName, front ? front->appName : std::nullopt);
    std::optional<QString> activeName;
    if (m_lastResolvedProfileID)
        if (auto profile = set.profile(m_lastResolvedProfileID))
            activeName = profile->name;
    m_status.set(&BridgeState::activeProfileName, activeName);
}

void ContextPublisher::accessibilityChanged()
{
    m_status.set(&BridgeState::accessibilityGranted, m_sources.monitor.accessibilityGranted);
    broadcastHealth();
    refreshContext();
}

void ContextPublisher::reloadIfChanged()
{
    if (!m_sources.profiles.reloadIfChanged())
        return;
    refreshProfileStatus();
    m_link.broadcast(BridgeMessage::profileDefinitions(m_sources.profiles.current()));
    refreshContext();
}

void ContextPublisher::pushContext(const QUuid& connectionID, bool force)
{
    const PhoneSession* session = m_link.session(connectionID);
    if (m_sources.mock.playing() || !session)
        return;
    MacContext context = buildContext(session->pinnedProfileID);
    if (!force && session->lastSentContext == std::optional(context))
        return;
    const QString phoneID = session->phoneID;
    m_link.setLastSentContext(connectionID, context);
    m_link.send(BridgeMessage::macContext(context), phoneID, connectionID);
}

void ContextPublisher::pin(const QUuid& connectionID, const std::optional<QString>& profileID)
{
    if (!m_link.session(connectionID))
        return;
    const bool known = profileID && m_sources.profiles.current().profile(*profileID);
    m_link.setPinnedProfile(connectionID, known ? profileID : std::nullopt);
    pushContext(connectionID, false);
}

void ContextPublisher::greet(const QString& phoneID, const QUuid& connectionID)
{
    m_link.send(BridgeMessage::profileDefinitions(m_sources.profiles.current()), phoneID, connectionID);
    m_link.send(BridgeMessage::bridgeHealth(bridgeHealth()), phoneID, connectionID);
    if (m_sources.mock.playing()) {
        if (m_sources.mock.lastContext())
            m_link.send(BridgeMessage::macContext(*m_sources.mock.lastContext()), phoneID, connectionID);
    } else {
        pushContext(connectionID, true);
    }
}

void ContextPublisher::hooksInstalledChanged(const QList<AgentRef::Vendor>& installed)
{
    m_hooksInstalled = installed;
    broadcastHealth();
}

void ContextPublisher::broadcastHealth()
{
    m_link.broadcast(BridgeMessage::bridgeHealth(bridgeHealth()));
}

MacContext ContextPublisher::buildContext(const std::optional<QString>& pinnedProfileID) const
{
    const ProfileSet& set = m_sources.profiles.current();
    const auto& front = m_sources.monitor.frontmost;
    MacContext context;
    context.macName = m_macName;
    if (front) {
        context.frontmostBundleID = front->bundleID;
        context.frontmostAppName = front->appName;
    }
    if (pinnedProfileID && set.profile(*pinnedProfileID))
        context.activeProfileID = pinnedProfileID;
    else
        context.activeProfileID = m_lastResolvedProfileID;
    if (auto muted = m_sources.builtins.isMuted())
        context.actionStates.insert(QStringLiteral("system.muted"), *muted);
    context.accessibilityGranted = m_sources.monitor.accessibilityGranted;
    if (front) {
        const auto resolved = set.profileFor(front->bundleID, front->windowTitle);
        context.appIcon = m_icons.icon(resolved ? &*resolved : nullptr, front->bundleID);
        context.tabTitle = MacContext::tabTitleFromWindow(front->windowTitle, front->appName);
    }
    context.outputVolume = m_sources.builtins.currentVolume();
    return context;
}

BridgeHealth ContextPublisher::bridgeHealth() const
{
    BridgeHealth health;
    health.bridgeVersion = bridgeVersion.isEmpty() ? QStringLiteral("0") : bridgeVersion;
    health.accessibilityGranted = m_sources.monitor.accessibilityGranted;
    if (m_hooksInstalled.contains(AgentRef::Vendor::claudeCode))
        health.hooksInstalled.append(AgentRef::Vendor::claudeCode);
    if (m_hooksInstalled.contains(AgentRef::Vendor::codex))
        health.hooksInstalled.append(AgentRef::Vendor::codex);
    health.uptimeSeconds = m_startedAt.msecsTo(m_clock.now()) / 1000;
    return health;
}
