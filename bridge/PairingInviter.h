#pragma once

#include "base/Clock.h"
#include "bridge/BridgeStatus.h"
#include "bridge/phones/BridgeServer.h"
#include "bridge/phones/PairingStore.h"
#include "bridge/phones/TLSIdentity.h"
#include "protocol/PairingInvite.h"

#include <QObject>
#include <QString>

#include <optional>

// The pairing code this computer shows: makes an invite with a fresh token for the listening server, keeps
// it in the status while it is valid, and withdraws it when it expires or a phone pairs with it. Without a
// pairing store or an identity (start-up failed) no invite is made.
class PairingInviter : public QObject {
    Q_OBJECT
public:
    struct Identity {
        QString macID;
        QString macName;
    };

    PairingInviter(BridgeStatus& status, BridgeServer& server, PairingStore* pairing, const TLSIdentity* tls,
                   const Clock& clock, Identity identity, QObject* parent = nullptr);

    // A new invite, also set in the status; absent, with nothing changed, while the server isn't
    // listening or start-up failed. Any earlier token stops working.
    std::optional<PairingInvite> makeInvite();
    // The pairing window closed: its token stops working and the invite goes away.
    void withdraw();
    // An expired invite goes away, unless the pairing store meanwhile holds a token still valid.
    void expire();
    // A phone paired with the code shown.
    void phonePaired(const QString& phoneName);

Q_SIGNALS:
    // The invite out named a service the network knows under another name now (another host held it): a
    // new one, with a new token, names the registered service and takes its place.
    void reissued(const PairingInvite& invite);

private:
    void advertisedNameChanged(const QString& name);

    BridgeStatus& m_status;
    BridgeServer& m_server;
    PairingStore* m_pairing;
    const TLSIdentity* m_tls;
    const Clock& m_clock;
    Identity m_identity;
};
