#pragma once

#include "base/EnumText.h"
#include "base/JSONValue.h"
#include "model/HostPlatform.h"
#include "protocol/SignedFrame.h"
#include "protocol/WireError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

class MessageSigner;

// The records of the conversation before the first signed frame. A new phone sends a PairRequest with the
// invite's one-time token and gets a PairResponse with its secret; a paired phone sends a Hello with a signed
// proof and gets a Welcome; a refusal is a Rejection.

struct PairRequest {
    QString token; // a secret: never logged
    QString phoneID;
    QString phoneName;
    qint64 protocolVersion = 0;

    JSONValue toJson() const;
    static PairRequest fromJson(const JSONValue& value, const QString& path);
    bool operator==(const PairRequest&) const = default;
};

struct PairResponse {
    QString macID;
    QString macName;
    QByteArray pairingSecret; // a secret: never logged
    qint64 protocolVersion = 0;
    std::optional<HostPlatform> platform;

    JSONValue toJson() const;
    static PairResponse fromJson(const JSONValue& value, const QString& path);
    bool operator==(const PairResponse&) const = default;
};

// What a hello proof signs.
struct HelloBody {
    QString phoneID;
    qint64 protocolVersion = 0;
    std::optional<QString> phoneName;

    JSONValue toJson() const;
    static HelloBody fromJson(const JSONValue& value, const QString& path);
    bool operator==(const HelloBody&) const = default;
};

struct Hello {
    QString phoneID;
    SignedFrame proof; // its body is a HelloBody's wire JSON

    // The phone's half: a proof signed with a fresh nonce at the current protocol version. nullopt only when
    // the body cannot be written (a name holding a lone surrogate).
    static std::optional<Hello> make(const QString& phoneID, const std::optional<QString>& phoneName,
                                     const MessageSigner& signer, const QDateTime& now);

    // The Mac's half, with the signer of the phone the hello names: the proof's signature, clock and nonce
    // (a proof that passes has its nonce remembered), then its body, which must name the same phone; a body
    // naming another phone is a badSignature. The version and name are the caller's to judge.
    static Expected<HelloBody, WireError> verify(const Hello& hello, MessageSigner& signer,
                                                 const QDateTime& now);

    JSONValue toJson() const;
    static Hello fromJson(const JSONValue& value, const QString& path);
    bool operator==(const Hello&) const = default;
};

struct Welcome {
    QString macID;
    QString macName;
    qint64 protocolVersion = 0;
    std::optional<HostPlatform> platform;

    JSONValue toJson() const;
    static Welcome fromJson(const JSONValue& value, const QString& path);
    bool operator==(const Welcome&) const = default;
};

struct Rejection {
    enum class Reason { badToken, unknownPhone, badSignature, stale, replay, unsupportedVersion, malformed };

    Reason reason = Reason::malformed;
    std::optional<QString> message; // a sentence for the user; none for signature failures

    // The reason of the same name as a refused frame's or proof's check.
    static Reason reasonFor(SignatureError error);

    JSONValue toJson() const;
    static Rejection fromJson(const JSONValue& value, const QString& path);
    bool operator==(const Rejection&) const = default;
};

template <>
struct EnumNames<Rejection::Reason> {
    using R = Rejection::Reason;
    static constexpr std::array names{
        std::pair{R::badToken, std::string_view("badToken")},
        std::pair{R::unknownPhone, std::string_view("unknownPhone")},
        std::pair{R::badSignature, std::string_view("badSignature")},
        std::pair{R::stale, std::string_view("stale")},
        std::pair{R::replay, std::string_view("replay")},
        std::pair{R::unsupportedVersion, std::string_view("unsupportedVersion")},
        std::pair{R::malformed, std::string_view("malformed")}};
};

size_t qHash(const PairRequest& r, size_t seed = 0);
size_t qHash(const PairResponse& r, size_t seed = 0);
size_t qHash(const HelloBody& r, size_t seed = 0);
size_t qHash(const Hello& r, size_t seed = 0);
size_t qHash(const Welcome& r, size_t seed = 0);
size_t qHash(const Rejection& r, size_t seed = 0);
