#include "kit/protocol/MessageSigner.h"

#include "kit/models/TextCodecs.h"

#include <QMessageAuthenticationCode>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QtNumeric>

#include <limits>

MessageSigner::MessageSigner(QByteArray pairingSecret) : m_key(std::move(pairingSecret)) {}

QByteArray MessageSigner::generateSecret()
{
    static_assert(secretBytes % sizeof(quint32) == 0);
    QByteArray secret(secretBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(secret.data()),
                                          secretBytes / qsizetype(sizeof(quint32)));
    return secret;
}

QString MessageSigner::signature(QByteArrayView body, const QString& nonce, qint64 timestampMillis) const
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, m_key);
    mac.addData(nonce.toUtf8());
    mac.addData(QByteArray::number(timestampMillis));
    mac.addData(body.data(), body.size());
    return TextCodecs::base64Text(mac.result());
}

SignedFrame MessageSigner::signBody(QByteArray body, const QDateTime& now) const
{
    return signBody(std::move(body), now, TextCodecs::uuidText(TextCodecs::randomUuid()));
}

SignedFrame MessageSigner::signBody(QByteArray body, const QDateTime& now, QString nonce) const
{
    const qint64 millis = now.toMSecsSinceEpoch();
    QString tag = signature(body, nonce, millis);
    return SignedFrame{std::move(body), std::move(nonce), millis, std::move(tag)};
}

ProtocolResult<QByteArray, SignatureError> MessageSigner::verifyBody(const SignedFrame& frame,
                                                                     const QDateTime& now)
{
    // Constant time, so the comparison does not tell a forger how many leading characters were right.
    const QString expected = signature(frame.body, frame.nonce, frame.timestampMillis);
    if (!TextCodecs::constantTimeEquals(expected.toUtf8(), frame.signature.toUtf8()))
        return SignatureError::badSignature;

    // Integer milliseconds, so exactly 60 000 ms passes and 60 001 ms does not. A time stamp so far off that
    // the difference overflows is stale too.
    if (!now.isValid())
        return SignatureError::stale;
    const qint64 nowMillis = now.toMSecsSinceEpoch();
    qint64 skew = 0;
    if (qSubOverflow(nowMillis, frame.timestampMillis, &skew) || skew > maxAgeMillis || skew < -maxAgeMillis)
        return SignatureError::stale;

    {
        const QMutexLocker locker(&m_lock);
        if (auto replayed = recordNonce(frame.nonce, nowMillis))
            return *replayed;
    }
    return frame.body;
}

std::optional<SignatureError> MessageSigner::recordNonce(const QString& nonce, qint64 nowMillis)
{
    // Keep what was accepted at most two minutes ago (exactly two minutes included), and anything
    // remembered under a later clock than this one.
    qint64 oldestKept = 0;
    if (qSubOverflow(nowMillis, nonceMemoryMillis, &oldestKept))
        oldestKept = std::numeric_limits<qint64>::min();
    for (auto it = m_seenNonces.begin(); it != m_seenNonces.end();) {
        if (it.value() < oldestKept)
            it = m_seenNonces.erase(it);
        else
            ++it;
    }
    if (m_seenNonces.contains(nonce))
        return SignatureError::replay;
    m_seenNonces.insert(nonce, nowMillis);
    return std::nullopt;
}

qsizetype MessageSigner::rememberedNonces() const
{
    const QMutexLocker locker(&m_lock);
    return m_seenNonces.size();
}
