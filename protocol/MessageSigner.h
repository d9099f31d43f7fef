#pragma once

#include "protocol/Envelope.h"
#include "protocol/SignatureError.h"
#include "protocol/SignedFrame.h"
#include "protocol/WireCoding.h"
#include "protocol/WireError.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>

#include <array>
#include <map>
#include <memory>
#include <optional>

struct evp_mac_ctx_st;

// Signs and verifies the frames of one paired phone with the secret both sides share, and remembers the
// nonces it accepted, so a frame is refused when forged, more than a minute off the verifier's clock, or
// replayed. One instance per phone, shared by reference; verification is safe from several threads at once.
// The signer never reads a clock: every call is given the caller's "now".
class MessageSigner {
public:
    static constexpr qint64 maxAgeMillis = 60'000;
    static constexpr qint64 nonceMemoryMillis = 120'000;
    static constexpr qsizetype secretBytes = 32;

    // Any length of key works, as HMAC allows; a pairing secret is 32 bytes.
    explicit MessageSigner(QByteArray pairingSecret);
    ~MessageSigner();
    MessageSigner(const MessageSigner&) = delete;
    MessageSigner& operator=(const MessageSigner&) = delete;

    // A fresh 256-bit key from the system's secure random source.
    static QByteArray generateSecret();

    // base64(HMAC-SHA256(key, nonce ‖ decimal(timestampMillis) ‖ body)): 44 characters. The pieces are joined
    // with no separator; the phones compute it the same way.
    QString signature(QByteArrayView body, const QString& nonce, qint64 timestampMillis) const;

    // A frame around the body as given (never re-encoded), with a fresh upper-case UUID nonce.
    SignedFrame signBody(QByteArray body, const QDateTime& now) const;
    SignedFrame signBody(QByteArray body, const QDateTime& now, QString nonce) const;

    // Signature (constant-time), then clock skew, then nonce; the first failing check ends it. Only a frame
    // that passes all three has its nonce remembered. The result is the body bytes as they arrived.
    Expected<QByteArray, SignatureError> verifyBody(const SignedFrame& frame, const QDateTime& now);

    // The phone's half: an envelope written with the wire writer and signed; nullopt when it cannot be
    // written (nothing is sent then).
    template <WirePayload P>
    std::optional<SignedFrame> sign(const Envelope<P>& envelope, const QDateTime& now) const
    {
        auto body = WireCoding::encoder().encode(envelope);
        if (!body)
            return std::nullopt;
        return signBody(std::move(*body), now);
    }

    // The body is verified as it arrived and only then read as an envelope.
    template <WirePayload P>
    Expected<Envelope<P>, WireError> verify(const SignedFrame& frame, const QDateTime& now)
    {
        auto body = verifyBody(frame, now);
        if (!body)
            return Unexpected{WireError{body.error()}};
        return WireCoding::decoder().decode<Envelope<P>>(body.value());
    }

    // How many nonces are remembered; for tests and diagnostics.
    qsizetype rememberedNonces() const;

private:
    // A nonce is remembered by its SHA-256, so a huge nonce costs no more memory than a short one.
    struct NonceDigest {
        std::array<uchar, 32> bytes{};
        bool operator==(const NonceDigest&) const = default;
        friend size_t qHash(const NonceDigest& digest, size_t seed = 0) noexcept
        {
            return qHashBits(digest.bytes.data(), digest.bytes.size(), seed);
        }
    };
    struct MacContextFree {
        void operator()(evp_mac_ctx_st* context) const;
    };

    QByteArray mac(QByteArrayView nonce, qint64 timestampMillis, QByteArrayView body) const;
    std::optional<SignatureError> recordNonce(const QString& nonce, qint64 nowMillis);
    void forgetOlderThan(qint64 oldestKeptMillis);

    // HMAC-SHA256 already keyed: every signature starts from a copy of it. Never changes after the
    // constructor, so signatures are computed without the lock. Null only when the crypto library failed;
    // nothing then signs or verifies.
    std::unique_ptr<evp_mac_ctx_st, MacContextFree> m_keyed;
    mutable QMutex m_lock;                                // guards both nonce tables
    QHash<NonceDigest, qint64> m_seenNonces;              // digest -> verifier's clock when accepted, in ms
    std::multimap<qint64, NonceDigest> m_acceptedInOrder; // the same nonces by acceptance time, oldest first
};
