#pragma once

#include "bridge/phones/PhoneSession.h"
#include "protocol/BridgeMessage.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// What the parts above the phone connections need of them: the sessions, a way to reach each phone, and
// the little per-session state that context pushing keeps. PeerPhoneLink is the real one; tests drive the
// parts above with a fake that records what was sent.
class PhoneLink {
public:
    virtual ~PhoneLink() = default;

    virtual const QList<PhoneSession>& sessions() const = 0;
    // Signs and sends the message to the phone on that connection; nothing when the session is gone.
    virtual void send(const BridgeMessage& message, const QString& phoneID, const QUuid& connectionID) = 0;
    virtual void setPinnedProfile(const QUuid& connectionID, std::optional<QString> profileID) = 0;
    virtual void setLastSentContext(const QUuid& connectionID, const MacContext& context) = 0;
    // The paired phone's stored name; absent for a phone this computer doesn't know.
    virtual std::optional<QString> phoneName(const QString& phoneID) const = 0;

    // The message to every phone session, in list order.
    void broadcast(const BridgeMessage& message)
    {
        // A copy: a send never changes the list, but the walk stays independent of it all the same.
        const QList<PhoneSession> all = sessions();
        for (const PhoneSession& session : all)
            send(message, session.phoneID, session.connectionID);
    }

    const PhoneSession* session(const QUuid& connectionID) const
    {
        for (const PhoneSession& s : sessions())
            if (s.connectionID == connectionID)
                return &s;
        return nullptr;
    }
};
