/*
 * Joins the server's listening state, a newly issued pairing token and the certificate's
 * fingerprint into one invite and publishes it in the shared bridge status. makeInvite is the one
 * place that builds an invite; a change of the advertised name goes through it again, so the
 * replacement has a new token as well as a new name. withdraw, expire and phonePaired clear the
 * published invite, and of these withdraw also clears the store's token.
 */
#include "bridge/PairingInviter.h"

#include "protocol/ProtocolVersion.h"

PairingInviter::PairingInviter(BridgeStatus& status, BridgeServer& server, PairingStore* pairing,
                               const TLSIdentity* tls, const Clock& clock, Identity identity, QObject* parent)
    : QObject(parent), m_status(status), m_server(server), m_pairing(pairing), m_tls(tls), m_clock(clock),
      m_identity(std::move(identity))
{
    connect(&m_server, &BridgeServer::advertisedNameChanged, this, &PairingInviter::advertisedNameChanged);
}

void PairingInviter::advertisedNameChanged(const QString& name)
{
    const auto& invite = m_status.state().invite;
    // A new invite costs a new token, so nothing is made while no invite is out, when the name is
    // empty, or when the invite already carries it.
    if (!invite || name.isEmpty() || invite->serviceName == name)
        return;
    if (const auto renewed = makeInvite())
        Q_EMIT reissued(*renewed);
}

std::optional<PairingInvite> PairingInviter::makeInvite()
{
    const BridgeServer::State& state = m_server.state();
    if (!state.isListening() || !m_pairing || !m_tls)
        return std::nullopt;
    // Issued after the checks above, so a refused call leaves the store's token as it was.
    const auto token = m_pairing->issueToken(m_clock.now());
    PairingInvite invite;
    invite.protocolVersion = ProtocolVersion::current;
    invite.macID = m_identity.macID;
    invite.macName = m_identity.macName;
    // After a name collision the service is registered under another name; the phone looks for that one.
    const QString advertised = m_server.advertisedName();
    invite.serviceName = advertised.isEmpty() ? m_identity.macName : advertised;
    invite.host = PairingStore::localHostName();
    invite.addresses = PairingStore::localIPv4Addresses();
    invite.port = state.port;
    invite.token = token.text;
    invite.certSHA256 = PairingInvite::fingerprint(m_tls->certificateDER);
    invite.expiresAtMillis = token.expiresAt.toMSecsSinceEpoch();
    invite.platform = HostPlatform::macos;
    m_status.set(&BridgeState::invite, invite);
    return invite;
}

void PairingInviter::withdraw()
{
    if (m_pairing)
        m_pairing->clearToken();
    m_status.set(&BridgeState::invite, std::nullopt);
}

void PairingInviter::expire()
{
    const auto& invite = m_status.state().invite;
    if (!invite)
        return;
    const qint64 nowMillis = m_clock.now().toMSecsSinceEpoch();
    // An invite that expires at 1000 still stands at 1000; from 1001 on the store's token decides.
    if (invite->expiresAtMillis >= nowMillis)
        return;
    const auto token = m_pairing ? m_pairing->token() : std::nullopt;
    const bool freshToken = token && token->expiresAt.toMSecsSinceEpoch() >= nowMillis;
    if (!freshToken)
        m_status.set(&BridgeState::invite, std::nullopt);
}

void PairingInviter::phonePaired(const QString& phoneName)
{
    m_status.set(&BridgeState::invite, std::nullopt);
    m_status.set(&BridgeState::lastPairedPhoneName, phoneName);
}
