#pragma once

#include "bridge/BridgeState.h"
#include "bridge/phones/PhoneLink.h"

#include <QList>
#include <QObject>

#include <utility>

// The running bridge's state in one place, with one change signal. The windows get it read-only; the
// bridge's own parts write it, each its own fields. A write of a value equal to the current one stores
// nothing and says nothing; the phone sessions, read from the phone link, notify on every change.
class BridgeStatus : public QObject {
    Q_OBJECT
public:
    using SetupTest = BridgeState::SetupTest;

    explicit BridgeStatus(QObject* parent = nullptr);

    const BridgeState& state() const { return m_state; }
    // The phone sessions as the phone link holds them now.
    const QList<PhoneSession>& sessions() const;

    // Writers, for the bridge's own parts.
    template <typename T, typename V>
    void set(T BridgeState::*field, V&& value)
    {
        T next(std::forward<V>(value));
        if (m_state.*field == next)
            return;
        const BridgeState before = m_state;
        m_state.*field = std::move(next);
        Q_EMIT changed(before);
    }
    void setHooksStatus(AgentRef::Vendor target, HookInstaller::Status value)
    {
        set(target == AgentRef::Vendor::claudeCode ? &BridgeState::hooksStatus
                                                   : &BridgeState::codexHooksStatus,
            std::move(value));
    }
    void followSessions(const PhoneLink* link);
    void sessionsChanged();

Q_SIGNALS:
    // The state changed, or the phone sessions did (then before equals the state).
    void changed(const BridgeState& before);

private:
    const PhoneLink* m_link = nullptr;
    BridgeState m_state;
};
