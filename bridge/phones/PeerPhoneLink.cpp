/*
 * Takes each phone connection from acceptance through pairing or hello to a session, then passes
 * checked messages on and signs outgoing ones. An accepted peer waits in m_unauthenticated under a
 * deadline; a redeemed pairing token or a verified hello moves it to m_sessions, and its closed()
 * signal removes it from whichever holds it. handleWire chooses by that state: a peer with a
 * session may send signed frames, one without may pair or say hello. The pairing store supplies
 * phones and signers to both directions, and without it no handshake succeeds. Refusals go through
 * the peer's reject(), which also closes it.
 */
#include "bridge/phones/PeerPhoneLink.h"
#include "model/ThisComputer.h"

#include "base/UnicodeText.h"
#include "protocol/Envelope.h"
#include "protocol/MessageSigner.h"
#include "protocol/ProtocolVersion.h"
#include "protocol/WireCoding.h"

#include <QTimer>

#include <cstdio>

namespace {

// How much of a phone's id and name an unpaired sender gets into the audit log.
constexpr qsizetype unpairedTextLimit = 256;

} // namespace

PeerPhoneLink::PeerPhoneLink(PairingStore* pairing, AuditLog& audit, const Clock& clock, Identity identity,
                             QObject* parent)
    : QObject(parent), m_pairing(pairing), m_audit(audit), m_clock(clock), m_identity(std::move(identity))
{
}

PeerPhoneLink::~PeerPhoneLink()
{
    // Peers still open report their close while they go down with the link; nobody must hear it.
    for (PeerConnection* peer : findChildren<PeerConnection*>())
        peer->disconnect(this);
}

// Covers peers still in their handshake as well as those with sessions, since accept() makes every
// peer a child of the link. The sessions stay listed on return because closed() arrives on a later
// turn. The pointers returned turn null as the peers delete themselves, which lets a caller see
// when all are gone.
QList<QPointer<PeerConnection>> PeerPhoneLink::closeAll()
{
    QList<QPointer<PeerConnection>> closing;
    for (PeerConnection* peer : findChildren<PeerConnection*>()) {
        peer->close();
        closing.append(peer);
    }
    return closing;
}

void PeerPhoneLink::accept(PeerConnection* connection)
{
    connection->setParent(this);
    connect(connection, &PeerConnection::messageReceived, this,
            [this, connection](const WireMessage& message) { handleWire(message, *connection); });
    // Needs nothing of the link: the text was no wire message at all.
    connect(connection, &PeerConnection::undecodable, connection, [connection] {
        connection->reject(Rejection::Reason::malformed, PeerPhoneLink::tr("Not a Pallisor message."));
    });
    connect(connection, &PeerConnection::closed, this, [this, connection] { connectionClosed(*connection); });
    // Listed before the timer is armed: being in this map is what lets the peer pair or say hello,
    // and what makes the timeout apply to it.
    m_unauthenticated.insert(connection->id(), connection);
    armHandshakeTimeout(connection);
}

void PeerPhoneLink::armHandshakeTimeout(PeerConnection* connection)
{
    // One deadline from the TCP accept covers TLS, the upgrade and the pairing or hello; it is never early,
    // so a timer that fires a little before it is armed again for the rest.
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(
        std::chrono::nanoseconds(connection->handshakeDeadline().remainingTimeNSecs()));
    // The timer is never cancelled, and the peer may close and delete itself before it fires, so
    // the callback holds a weak pointer.
    QPointer<PeerConnection> weak(connection);
    // Rounded up to whole milliseconds: with 1.2 ms left the timer is set for 2 ms, not for 1 ms,
    // which would wake it before the deadline.
    QTimer::singleShot(std::max(remaining, std::chrono::milliseconds(0)), Qt::PreciseTimer, this,
                       [this, weak] {
                           if (!weak)
                               return;
                           if (weak->handshakeDeadline().hasExpired())
                               handshakeTimedOut(*weak);
                           else
                               armHandshakeTimeout(weak);
                       });
}

// Returns -1 when the connection has no session, either because its handshake isn't done or
// because it has closed. An index holds only until m_sessions next changes, so don't keep one
// across a signal whose slots may change the list.
qsizetype PeerPhoneLink::sessionIndex(const QUuid& connectionID) const
{
    for (qsizetype i = 0; i < m_sessions.size(); ++i)
        if (m_sessions[i].connectionID == connectionID)
            return i;
    return -1;
}

std::optional<QString> PeerPhoneLink::phoneName(const QString& phoneID) const
{
    if (!m_pairing)
        return std::nullopt;
    if (auto phone = m_pairing->phone(phoneID))
        return phone->name;
    return std::nullopt;
}

// Does nothing when the session has already ended, so a caller may answer late without checking
// first.
void PeerPhoneLink::setPinnedProfile(const QUuid& connectionID, std::optional<QString> profileID)
{
    if (const qsizetype index = sessionIndex(connectionID); index >= 0)
        m_sessions[index].pinnedProfileID = std::move(profileID);
}

void PeerPhoneLink::setLastSentContext(const QUuid& connectionID, const MacContext& context)
{
    if (const qsizetype index = sessionIndex(connectionID); index >= 0)
        m_sessions[index].lastSentContext = context;
}

// ---------------------------------------------------------------------------------------------------------
// Outgoing messages

void PeerPhoneLink::send(const BridgeMessage& message, const QString& phoneID, const QUuid& connectionID)
{
    const qsizetype index = sessionIndex(connectionID);
    if (index < 0 || !m_pairing)
        return;
    // phoneID chooses the key and connectionID the socket, so both must come from the same
    // session; otherwise the phone gets a frame signed with another phone's secret.
    const auto signer = m_pairing->signer(phoneID);
    if (!signer)
        return;
    const auto envelope = Envelope<BridgeMessage>::make(message, now());
    const QDateTime signingTime = now();
    auto body = WireCoding::encoder().encode(envelope);
    if (!body)
        return;
    // The session can outlive its peer's usefulness: the pointer may be null, and a closed peer
    // that is still listed drops the message itself.
    if (PeerConnection* connection = m_sessions[index].connection)
        connection->send(WireMessage(signer->signBody(std::move(*body), signingTime)));
}

// ---------------------------------------------------------------------------------------------------------
// The handshake and phone sessions

void PeerPhoneLink::handleWire(const WireMessage& message, PeerConnection& connection)
{
    // The session list decides first, so a phone that is already in can't pair or say hello again
    // on the same connection: that is refused as malformed.
    const qsizetype index = sessionIndex(connection.id());
    if (index >= 0) {
        if (const SignedFrame* frame = message.as<SignedFrame>())
            handleFrame(*frame, index);
        else
            connection.reject(Rejection::Reason::malformed, tr("Expected a signed frame."));
        return;
    }
    if (!m_pairing || !m_unauthenticated.contains(connection.id()))
        return; // dropped: the connection times out
    if (const PairRequest* request = message.as<PairRequest>())
        handlePair(*request, connection);
    else if (const Hello* hello = message.as<Hello>())
        handleHello(*hello, connection);
    else
        connection.reject(Rejection::Reason::malformed, tr("Pair or say hello first."));
}

void PeerPhoneLink::handlePair(const PairRequest& request, PeerConnection& connection)
{
    // Checked before the token is redeemed, so a phone with another protocol version doesn't use
    // up the code on display.
    if (request.protocolVersion != ProtocolVersion::current) {
        connection.reject(Rejection::Reason::unsupportedVersion, std::nullopt);
        return;
    }
    // A match spends the token at once. If storing the pairing fails below, the phone needs a new
    // code to try again.
    if (!m_pairing->redeemToken(request.token, now())) {
        // Anyone on the network can send this without a token: what it puts in the log is kept short, so
        // repeated requests cannot fill the disk with megabyte lines.
        AuditLog::Entry entry =
            m_audit.entry(AuditLog::Entry::Event::rejected,
                          UnicodeText::firstCharacters(request.phoneID, unpairedTextLimit).toString(),
                          UnicodeText::firstCharacters(request.phoneName, unpairedTextLimit).toString());
        entry.message = QStringLiteral("pairing token invalid, used or expired");
        record(entry);
        connection.reject(Rejection::Reason::badToken,
                          tr("This pairing code is invalid, used or expired. Show a new code on %1.")
                              .arg(ThisComputer::name()));
        return;
    }
    auto secret = m_pairing->pair(request.phoneID, request.phoneName, now());
    if (!secret) {
        // The reason names this computer's files: it goes to standard error and the audit log, never to
        // the phone.
        std::fprintf(stderr, "Pallisor Bridge: couldn't store a pairing: %s\n", qPrintable(secret.error()));
        // Id and name go in at full length here, unlike above: this sender has shown a valid
        // token, and a token works once.
        AuditLog::Entry entry =
            m_audit.entry(AuditLog::Entry::Event::rejected, request.phoneID, request.phoneName);
        entry.message = QStringLiteral("pairing couldn't be stored: ") + secret.error();
        record(entry);
        connection.reject(Rejection::Reason::malformed,
                          tr("Couldn't store the pairing: ") +
                              tr("%1 couldn't save it.").arg(ThisComputer::name()));
        return;
    }
    record(m_audit.entry(AuditLog::Entry::Event::paired, request.phoneID, request.phoneName));

    PairResponse response;
    response.macID = m_identity.macID;
    response.macName = m_identity.macName;
    response.pairingSecret = secret.value();
    response.protocolVersion = ProtocolVersion::current;
    response.platform = HostPlatform::macos;
    // Sent before the session begins, so the phone reads its new secret before any signed frame
    // that a slot of sessionBegan may send.
    connection.send(WireMessage(response));
    Q_EMIT phonePaired(request.phoneName);
    beginSession(connection, request.phoneID, request.phoneName);
}

void PeerPhoneLink::handleHello(const Hello& hello, PeerConnection& connection)
{
    const auto phone = m_pairing->phone(hello.phoneID);
    // A paired phone whose secret can't be read also gets no signer, and is told to pair again
    // just like an unknown one.
    const auto signer = phone ? m_pairing->signer(hello.phoneID) : nullptr;
    if (!phone || !signer) {
        connection.reject(Rejection::Reason::unknownPhone,
                          tr("%1 doesn't know this iPhone. Pair again.").arg(ThisComputer::sentenceStart()));
        return;
    }
    // Until this succeeds the hello's phoneID serves only to find the key. The version and name
    // used below come from the verified body, so an unsigned claim can't rename a phone.
    auto body = Hello::verify(hello, *signer, now());
    if (!body) {
        rejectSignature(body.error(), &connection, hello.phoneID);
        return;
    }
    if (body.value().protocolVersion != ProtocolVersion::current) {
        connection.reject(Rejection::Reason::unsupportedVersion, std::nullopt);
        return;
    }
    // The phone record is a copy taken before the rename, so the new name is carried separately to
    // the session. A name of spaces only is ignored, and " Kitchen " matches a stored "Kitchen"
    // and saves nothing.
    QString name = phone->name;
    if (body.value().phoneName) {
        const QString trimmed = body.value().phoneName->trimmed();
        if (!trimmed.isEmpty() && trimmed != phone->name) {
            m_pairing->rename(phone->id, trimmed);
            name = trimmed;
        }
    }
    Welcome welcome;
    welcome.macID = m_identity.macID;
    welcome.macName = m_identity.macName;
    welcome.protocolVersion = ProtocolVersion::current;
    welcome.platform = HostPlatform::macos;
    connection.send(WireMessage(welcome));
    beginSession(connection, phone->id, name);
}

// Late timers are harmless: a peer that has a session or has closed is no longer in the map, so
// nothing is sent to it.
void PeerPhoneLink::handshakeTimedOut(PeerConnection& connection)
{
    if (m_unauthenticated.contains(connection.id()))
        connection.reject(Rejection::Reason::malformed, tr("Handshake timed out."));
}

void PeerPhoneLink::beginSession(PeerConnection& connection, const QString& phoneID, const QString& name)
{
    const QUuid connectionID = connection.id();
    // Taking the entry out ensures a connection is never both waiting and in a session. If it
    // isn't there, or the peer is gone, no session starts.
    const QPointer<PeerConnection> owned = m_unauthenticated.take(connectionID);
    if (!owned)
        return;
    owned->markAuthenticated();
    const QDateTime began = now();
    // Appended before the signals below, so a slot that sends to this connection finds its
    // session. Start and last-seen time begin equal.
    m_sessions.append(
        PhoneSession{owned, connectionID, phoneID, name, began, began, std::nullopt, std::nullopt});
    Q_EMIT sessionsChanged();
    if (m_pairing)
        m_pairing->markSeen(phoneID, now());
    Q_EMIT pairedPhonesChanged();
    Q_EMIT sessionBegan(phoneID, connectionID);
}

void PeerPhoneLink::connectionClosed(PeerConnection& connection)
{
    const QUuid id = connection.id();
    m_unauthenticated.remove(id);
    const qsizetype index = sessionIndex(id);
    if (index < 0)
        return;
    if (m_pairing) {
        // Done while the session still exists, since its phoneID is needed. The index is used
        // again after the signal, so slots of pairedPhonesChanged must not add or remove sessions.
        m_pairing->markSeen(m_sessions[index].phoneID, now());
        Q_EMIT pairedPhonesChanged();
    }
    m_sessions.removeAt(index);
    Q_EMIT sessionsChanged();
    // Reached only when a session has ended; a connection that closes during its handshake returns
    // earlier and doesn't announce that the last phone left.
    if (m_sessions.isEmpty())
        Q_EMIT lastPhoneLeft();
}

// ---------------------------------------------------------------------------------------------------------
// Signed frames in

void PeerPhoneLink::handleFrame(const SignedFrame& frame, qsizetype index)
{
    // Copies: what the message sets off may change the session list.
    const QPointer<PeerConnection> connection = m_sessions[index].connection;
    const QString phoneID = m_sessions[index].phoneID;
    const QUuid connectionID = m_sessions[index].connectionID;
    // Looked up for each frame rather than kept in the session, so frames from a phone unpaired
    // meanwhile are refused.
    const auto signer = m_pairing ? m_pairing->signer(phoneID) : nullptr;
    if (!signer) {
        if (connection)
            connection->reject(Rejection::Reason::unknownPhone, std::nullopt);
        return;
    }
    // The signature is checked on the raw body before any decoding, so the envelope decoder sees
    // only bytes signed with this phone's secret.
    auto body = signer->verifyBody(frame, now());
    if (!body) {
        rejectSignature(WireError{body.error()}, connection, phoneID);
        return;
    }
    auto envelope = WireCoding::decoder().decode<Envelope<PhoneMessage>>(body.value());
    if (!envelope) {
        if (envelope.error().unknownType())
            return; // a kind this bridge does not know: dropped, the connection stays
        if (connection)
            connection->reject(Rejection::Reason::malformed, std::nullopt);
        return;
    }
    // Only a verified, decodable message counts as a sign of life. It is noted before the signal
    // because the index may be stale once slots have run.
    m_sessions[index].lastSeen = now();
    Q_EMIT messageReceived(envelope.value().payload, phoneID, connectionID);
}

void PeerPhoneLink::rejectSignature(const WireError& error, PeerConnection* connection,
                                    const QString& phoneID)
{
    // Anything but a signature failure (an unreadable hello body, another phone named) counts as a bad
    // signature.
    const Rejection::Reason reason =
        Rejection::reasonFor(error.signature().value_or(SignatureError::badSignature));
    // Both callers have already found a signer for this id, so it belongs to a paired phone, and
    // the name logged is the stored one rather than one the sender claims.
    AuditLog::Entry entry = m_audit.entry(AuditLog::Entry::Event::rejected, phoneID, phoneName(phoneID));
    entry.message = enumText(reason);
    record(entry);
    if (connection)
        connection->reject(reason, std::nullopt);
}

// Returns nothing on success and the store's error text otherwise.
std::optional<QString> PeerPhoneLink::unpair(const QString& phoneID)
{
    if (m_pairing) {
        const auto removed = m_pairing->unpair(phoneID);
        if (!removed)
            return removed.error();
    }
    record(m_audit.entry(AuditLog::Entry::Event::unpaired, phoneID, std::nullopt));
    // The sessions go when their connections have closed.
    const QList<PhoneSession> all = m_sessions;
    // A phone may have several sessions, and each open one is told. Rejecting only marks a peer
    // closed; connectionClosed removes its session on a later turn.
    for (const PhoneSession& session : all)
        if (session.phoneID == phoneID && session.connection && !session.connection->isClosed())
            session.connection->reject(Rejection::Reason::unknownPhone,
                                       tr("Unpaired on %1.").arg(ThisComputer::name()));
    Q_EMIT pairedPhonesChanged();
    return std::nullopt;
}
