#pragma once

#include "base/Clock.h"
#include "bridge/phones/PairingStore.h"
#include "bridge/phones/PeerConnection.h"
#include "bridge/phones/PhoneLink.h"
#include "bridge/stores/AuditLog.h"
#include "protocol/HandshakeRecords.h"
#include "protocol/PhoneMessage.h"
#include "protocol/WireMessage.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <chrono>

// The phones' side of the bridge, from a connection's first message to its last: the pair and hello
// handshake with its time-out, the phone sessions, signed frames verified and decoded into phone messages,
// and every message out signed for its phone. It knows pairing and signing, not what a message means: a
// decoded phone message is reported by messageReceived. Without a pairing store (start-up failed) it
// accepts nobody.
class PeerPhoneLink : public QObject, public PhoneLink {
    Q_OBJECT
public:
    struct Identity {
        QString macID;
        QString macName;
    };

    PeerPhoneLink(PairingStore* pairing, AuditLog& audit, const Clock& clock, Identity identity,
                  QObject* parent = nullptr);
    ~PeerPhoneLink() override;

    // Closes every connection with a normal close frame, authenticated or not; returns them, for whoever
    // waits until each has gone (it deletes itself once its socket is down).
    QList<QPointer<PeerConnection>> closeAll();

    // Takes a connection fresh from the server; it has until its handshake deadline to pair or say hello.
    void accept(PeerConnection* connection);

    const QList<PhoneSession>& sessions() const override { return m_sessions; }
    void send(const BridgeMessage& message, const QString& phoneID, const QUuid& connectionID) override;
    void setPinnedProfile(const QUuid& connectionID, std::optional<QString> profileID) override;
    void setLastSentContext(const QUuid& connectionID, const MacContext& context) override;
    std::optional<QString> phoneName(const QString& phoneID) const override;

    // Forgets the phone: the store lets it go, an "unpaired" audit entry is written, and each of its open
    // connections is refused with "Unpaired on this computer.". When the store cannot let it go, nothing
    // changes and the error is returned: the phone stays paired, listed and connected.
    std::optional<QString> unpair(const QString& phoneID);

Q_SIGNALS:
    // A session began or ended.
    void sessionsChanged();
    // The pairing store's list of phones changed (a pairing, a rename, a phone seen).
    void pairedPhonesChanged();
    // A phone paired with the code shown; its session begins next.
    void phonePaired(const QString& phoneName);
    // A session began: the phone is to be brought up to date.
    void sessionBegan(const QString& phoneID, const QUuid& connectionID);
    // A verified phone message from that session.
    void messageReceived(const PhoneMessage& message, const QString& phoneID, const QUuid& connectionID);
    // The last session ended: nobody is left to answer.
    void lastPhoneLeft();

private:
    void handleWire(const WireMessage& message, PeerConnection& connection);
    void handlePair(const PairRequest& request, PeerConnection& connection);
    void handleHello(const Hello& hello, PeerConnection& connection);
    void armHandshakeTimeout(PeerConnection* connection);
    void handshakeTimedOut(PeerConnection& connection);
    void beginSession(PeerConnection& connection, const QString& phoneID, const QString& name);
    void connectionClosed(PeerConnection& connection);
    void handleFrame(const SignedFrame& frame, qsizetype sessionIndex);
    void rejectSignature(const WireError& error, PeerConnection* connection, const QString& phoneID);
    qsizetype sessionIndex(const QUuid& connectionID) const;
    void record(const AuditLog::Entry& entry) { m_audit.record(entry); } // a failed write is dropped
    QDateTime now() const { return m_clock.now(); }

    PairingStore* m_pairing;
    AuditLog& m_audit;
    const Clock& m_clock;
    Identity m_identity;
    QList<PhoneSession> m_sessions;
    QHash<QUuid, QPointer<PeerConnection>> m_unauthenticated;
};
