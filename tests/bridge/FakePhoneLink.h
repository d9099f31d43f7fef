#pragma once

#include "bridge/phones/PhoneLink.h"

#include <QHash>
#include <QList>

// A phone link without sockets: sessions made up by the test, and every message sent kept in order with
// the session it went to.
class FakePhoneLink final : public PhoneLink {
public:
    struct Sent {
        BridgeMessage message;
        QString phoneID;
        QUuid connectionID;
    };

    // A session for the phone, with a fresh connection id; the phone is known by that name.
    QUuid addSession(const QString& phoneID, const QString& name)
    {
        PhoneSession session;
        session.connectionID = QUuid::createUuid();
        session.phoneID = phoneID;
        session.name = name;
        m_sessions.append(session);
        m_names.insert(phoneID, name);
        return session.connectionID;
    }

    const QList<PhoneSession>& sessions() const override { return m_sessions; }
    void send(const BridgeMessage& message, const QString& phoneID, const QUuid& connectionID) override
    {
        if (session(connectionID))
            sent.append(Sent{message, phoneID, connectionID});
    }
    void setPinnedProfile(const QUuid& connectionID, std::optional<QString> profileID) override
    {
        for (PhoneSession& s : m_sessions)
            if (s.connectionID == connectionID)
                s.pinnedProfileID = std::move(profileID);
    }
    void setLastSentContext(const QUuid& connectionID, const MacContext& context) override
    {
        for (PhoneSession& s : m_sessions)
            if (s.connectionID == connectionID)
                s.lastSentContext = context;
    }
    std::optional<QString> phoneName(const QString& phoneID) const override
    {
        return m_names.contains(phoneID) ? std::optional(m_names.value(phoneID)) : std::nullopt;
    }

    // What went to one connection, in order.
    QList<BridgeMessage> sentTo(const QUuid& connectionID) const
    {
        QList<BridgeMessage> messages;
        for (const Sent& s : sent)
            if (s.connectionID == connectionID)
                messages.append(s.message);
        return messages;
    }
    // The types of what went to one connection, in order ("mac.context", …).
    QStringList typesSentTo(const QUuid& connectionID) const
    {
        QStringList types;
        for (const BridgeMessage& m : sentTo(connectionID))
            types.append(m.type());
        return types;
    }

    QList<Sent> sent;

private:
    QList<PhoneSession> m_sessions;
    QHash<QString, QString> m_names;
};
