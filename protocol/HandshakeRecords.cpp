/*
 * Reads, writes and hashes the records exchanged before the first signed frame, and makes and
 * checks the signed proof inside a Hello. Hello::make() encodes a HelloBody and signs those bytes;
 * Hello::verify() goes the other way, checking the signature before it decodes the body. When a
 * check fails, reasonFor() turns the signature error into the reason a Rejection carries.
 */
#include "protocol/HandshakeRecords.h"

#include "base/JsonObjectBuilder.h"
#include "base/JsonReader.h"
#include "protocol/MessageSigner.h"
#include "protocol/ProtocolHash.h"
#include "protocol/ProtocolVersion.h"
#include "protocol/WireCoding.h"

namespace {

const QString kToken = QStringLiteral("token");
const QString kPhoneID = QStringLiteral("phoneID");
const QString kPhoneName = QStringLiteral("phoneName");
const QString kProtocolVersion = QStringLiteral("protocolVersion");
const QString kMacID = QStringLiteral("macID");
const QString kMacName = QStringLiteral("macName");
const QString kPairingSecret = QStringLiteral("pairingSecret");
const QString kPlatform = QStringLiteral("platform");
const QString kProof = QStringLiteral("proof");
const QString kReason = QStringLiteral("reason");
const QString kMessage = QStringLiteral("message");

} // namespace

JSONValue PairRequest::toJson() const
{
    return JsonObjectBuilder()
        .add(kToken, token)
        .add(kPhoneID, phoneID)
        .add(kPhoneName, phoneName)
        .add(kProtocolVersion, protocolVersion);
}

PairRequest PairRequest::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    // The order is that of the struct's fields, not of the other records: here the name comes
    // before the version, while in HelloBody the version comes first.
    return PairRequest{r.string(kToken), r.string(kPhoneID), r.string(kPhoneName), r.int64(kProtocolVersion)};
}

JSONValue PairResponse::toJson() const
{
    return JsonObjectBuilder()
        .add(kMacID, macID)
        .add(kMacName, macName)
        .add(kPairingSecret, pairingSecret)
        .add(kProtocolVersion, protocolVersion)
        .add(kPlatform, platform);
}

PairResponse PairResponse::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    // The platform is read as optional, so a response without that key is still accepted and
    // leaves the field empty.
    return PairResponse{r.string(kMacID), r.string(kMacName), r.bytes(kPairingSecret),
                        r.int64(kProtocolVersion), r.optionalEnumeration<HostPlatform>(kPlatform)};
}

JSONValue HelloBody::toJson() const
{
    return JsonObjectBuilder()
        .add(kPhoneID, phoneID)
        .add(kProtocolVersion, protocolVersion)
        .add(kPhoneName, phoneName);
}

HelloBody HelloBody::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    return HelloBody{r.string(kPhoneID), r.int64(kProtocolVersion), r.optionalString(kPhoneName)};
}

std::optional<Hello> Hello::make(const QString& phoneID, const std::optional<QString>& phoneName,
                                 const MessageSigner& signer, const QDateTime& now)
{
    // The phone's id goes into the signed body as well as the outer record, which lets verify()
    // compare the two.
    auto body = WireCoding::encoder().encode(HelloBody{phoneID, ProtocolVersion::current, phoneName});
    if (!body)
        return std::nullopt;
    // The encoded bytes are moved into the signer, so what is signed is exactly what the frame
    // carries, with no second encoding that could differ.
    return Hello{phoneID, signer.signBody(std::move(*body), now)};
}

Expected<HelloBody, WireError> Hello::verify(const Hello& hello, MessageSigner& signer, const QDateTime& now)
{
    // Runs before any decoding, so bytes with a bad signature, an old time or a used nonce never
    // reach the JSON reader. It also changes the signer: a proof that passes uses up its nonce
    // even if the body is refused below, and verifying the same hello twice gives a replay error
    // the second time.
    auto bytes = signer.verifyBody(hello.proof, now);
    if (!bytes)
        return Unexpected{WireError{bytes.error()}};
    auto body = WireCoding::decoder().decode<HelloBody>(bytes.value());
    // The decoder's error already has this function's error type, so it is returned as it is.
    if (!body)
        return body;
    // A proof signed with this phone's secret but naming another phone proves nothing about this one.
    if (body->phoneID != hello.phoneID)
        return Unexpected{WireError{SignatureError::badSignature}};
    return body;
}

JSONValue Hello::toJson() const
{
    // The id stands outside the proof so that the receiver can pick the phone's signer before it
    // has checked anything. Until verify() succeeds it is only a claim.
    return JsonObjectBuilder().add(kPhoneID, phoneID).add(kProof, proof);
}

Hello Hello::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    // The proof is a nested record, so it gets its own path, and an error inside it points below
    // "proof" rather than at the hello itself.
    return Hello{r.string(kPhoneID), SignedFrame::fromJson(r.required(kProof), r.pathOf(kProof))};
}

JSONValue Welcome::toJson() const
{
    return JsonObjectBuilder()
        .add(kMacID, macID)
        .add(kMacName, macName)
        .add(kProtocolVersion, protocolVersion)
        .add(kPlatform, platform);
}

Welcome Welcome::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    return Welcome{r.string(kMacID), r.string(kMacName), r.int64(kProtocolVersion),
                   r.optionalEnumeration<HostPlatform>(kPlatform)};
}

Rejection::Reason Rejection::reasonFor(SignatureError error)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new SignatureError here.
    switch (error) {
    case SignatureError::badSignature:
        return Reason::badSignature;
    case SignatureError::stale:
        return Reason::stale;
    case SignatureError::replay:
        return Reason::replay;
    }
    // Reached only by a value outside the cases above, which is then refused as a bad signature.
    return Reason::badSignature;
}

JSONValue Rejection::toJson() const
{
    return JsonObjectBuilder().add(kReason, reason).add(kMessage, message);
}

Rejection Rejection::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    return Rejection{r.enumeration<Reason>(kReason), r.optionalString(kMessage)};
}

size_t qHash(const PairRequest& r, size_t seed)
{
    return qHashMulti(seed, r.token, r.phoneID, r.phoneName, r.protocolVersion);
}

size_t qHash(const PairResponse& r, size_t seed)
{
    // The inner call runs first and its result seeds the optional field. Like operator==, the hash
    // takes in every field, so equal responses hash alike.
    return qHashOptional(r.platform,
                         qHashMulti(seed, r.macID, r.macName, r.pairingSecret, r.protocolVersion));
}

size_t qHash(const HelloBody& r, size_t seed)
{
    return qHashOptional(r.phoneName, qHashMulti(seed, r.phoneID, r.protocolVersion));
}

size_t qHash(const Hello& r, size_t seed)
{
    return qHashMulti(seed, r.phoneID, r.proof);
}

size_t qHash(const Welcome& r, size_t seed)
{
    return qHashOptional(r.platform, qHashMulti(seed, r.macID, r.macName, r.protocolVersion));
}

size_t qHash(const Rejection& r, size_t seed)
{
    // The reason is hashed by its position in the enum, so reordering the reasons changes the
    // hashes but not the JSON, which carries names.
    return qHashOptional(r.message, qHashMulti(seed, int(r.reason)));
}
