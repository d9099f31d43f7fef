/*
 * Computes and checks HMAC-SHA256 tags over a nonce, a decimal time stamp and a body. The
 * constructor keys one context, and mac() works on a duplicate of it for each tag; signBody() and
 * verifyBody() both get there through signature(), so the two sides cannot differ in what is
 * hashed. verifyBody() hands the nonce to recordNonce() last, which keeps a digest table and a
 * time-ordered table in step under one mutex. A frame with a bad tag or a stale clock therefore
 * leaves those tables as they were.
 */
#include "protocol/MessageSigner.h"

#include "base/TextCodecs.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QtNumeric>

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <limits>

namespace {

Q_LOGGING_CATEGORY(lcSigner, "pallisor.signer")

// Fetched once: looking an algorithm up by name costs more than a short HMAC.
EVP_MAC* hmacAlgorithm()
{
    // Initialised once even when several threads arrive together. A failed fetch stays null for
    // the life of the process, and the constructor then leaves the signer without a key.
    static EVP_MAC* const algorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return algorithm;
}

const EVP_MD* sha256()
{
    // Null after a failed fetch, which recordNonce() answers with a refusal.
    static EVP_MD* const digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return digest;
}

} // namespace

void MessageSigner::MacContextFree::operator()(evp_mac_ctx_st* context) const
{
    EVP_MAC_CTX_free(context);
}

MessageSigner::MessageSigner(QByteArray pairingSecret)
{
    std::unique_ptr<EVP_MAC_CTX, MacContextFree> context(hmacAlgorithm() ? EVP_MAC_CTX_new(hmacAlgorithm())
                                                                         : nullptr);
    // The parameter takes a non-const char*, hence a local array; the length 0 makes OpenSSL
    // measure the string. The array has to outlive EVP_MAC_init, which reads it through the
    // parameter list.
    char digestName[] = "SHA256";
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_end(),
    };
    // An empty key still needs a pointer: HMAC allows a key of length zero.
    static const unsigned char noKey = 0;
    const auto* key =
        pairingSecret.isEmpty() ? &noKey : reinterpret_cast<const unsigned char*>(pairingSecret.constData());
    // Moved into the member only once keyed, so a non-null m_keyed is ready to be duplicated.
    if (context && EVP_MAC_init(context.get(), key, std::size_t(pairingSecret.size()), parameters) == 1)
        m_keyed = std::move(context);
    else
        qCCritical(lcSigner)
            << "The crypto library could not make an HMAC-SHA256: nothing will sign or verify.";
}

MessageSigner::~MessageSigner() = default;

QByteArray MessageSigner::generateSecret()
{
    // fillRange writes whole 32-bit words: 32 bytes are 8 words. With a size not divisible by 4,
    // the last bytes would stay uninitialised.
    static_assert(secretBytes % sizeof(quint32) == 0);
    QByteArray secret(secretBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(secret.data()),
                                          secretBytes / qsizetype(sizeof(quint32)));
    return secret;
}

// Gives the 32 raw tag bytes, or an empty array on failure, which the callers take as "no tag".
QByteArray MessageSigner::mac(QByteArrayView nonce, qint64 timestampMillis, QByteArrayView body) const
{
    if (!m_keyed)
        return {};
    // Updating m_keyed itself would mix one message into the next and race between threads.
    std::unique_ptr<EVP_MAC_CTX, MacContextFree> context(EVP_MAC_CTX_dup(m_keyed.get()));
    const QByteArray time = QByteArray::number(timestampMillis);
    QByteArray result(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    std::size_t length = 0;
    const auto update = [&](QByteArrayView bytes) {
        return EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                              std::size_t(bytes.size())) == 1;
    };
    // Short-circuiting fixes the order nonce, time, body, and keeps a failed duplicate from being
    // used.
    if (!context || !update(nonce) || !update(time) || !update(body) ||
        EVP_MAC_final(context.get(), reinterpret_cast<unsigned char*>(result.data()), &length,
                      std::size_t(result.size())) != 1)
        return {};
    result.truncate(qsizetype(length));
    return result;
}

QString MessageSigner::signature(QByteArrayView body, const QString& nonce, qint64 timestampMillis) const
{
    const QByteArray tag = mac(nonce.toUtf8(), timestampMillis, body);
    return tag.isEmpty() ? QString() : TextCodecs::base64Text(tag);
}

SignedFrame MessageSigner::signBody(QByteArray body, const QDateTime& now) const
{
    return signBody(std::move(body), now, TextCodecs::uuidText(TextCodecs::randomUuid()));
}

SignedFrame MessageSigner::signBody(QByteArray body, const QDateTime& now, QString nonce) const
{
    const qint64 millis = now.toMSecsSinceEpoch();
    // The tag has to be computed before the next line moves body and nonce away.
    QString tag = signature(body, nonce, millis);
    return SignedFrame{std::move(body), std::move(nonce), millis, std::move(tag)};
}

Expected<QByteArray, SignatureError> MessageSigner::verifyBody(const SignedFrame& frame, const QDateTime& now)
{
    // Constant time, so the comparison does not tell a forger how many leading characters were right.
    const QString expected = signature(frame.body, frame.nonce, frame.timestampMillis);
    // The empty check comes first: without a key, expected is empty and would equal an empty
    // signature.
    if (expected.isEmpty() || !TextCodecs::constantTimeEquals(expected.toUtf8(), frame.signature.toUtf8()))
        return Unexpected{SignatureError::badSignature};

    // Integer milliseconds, so exactly 60 000 ms passes and 60 001 ms does not. A time stamp so far off that
    // the difference overflows is stale too.
    if (!now.isValid())
        return Unexpected{SignatureError::stale};
    const qint64 nowMillis = now.toMSecsSinceEpoch();
    qint64 skew = 0;
    // The limit holds both ways: at 100 000 ms, stamps from 40 000 to 160 000 pass.
    if (qSubOverflow(nowMillis, frame.timestampMillis, &skew) || skew > maxAgeMillis || skew < -maxAgeMillis)
        return Unexpected{SignatureError::stale};

    {
        // Lookup and insertion share one lock, so two threads given the same frame cannot both
        // accept it. The HMAC is already done by then.
        const QMutexLocker locker(&m_lock);
        if (auto replayed = recordNonce(frame.nonce, nowMillis))
            return Unexpected{*replayed};
    }
    return frame.body;
}

// The caller holds m_lock. Returns nullopt when the nonce was new and is now recorded.
std::optional<SignatureError> MessageSigner::recordNonce(const QString& nonce, qint64 nowMillis)
{
    // Keep what was accepted at most two minutes ago (exactly two minutes included), and anything
    // remembered under a later clock than this one.
    qint64 oldestKept = 0;
    if (qSubOverflow(nowMillis, nonceMemoryMillis, &oldestKept))
        oldestKept = std::numeric_limits<qint64>::min();
    // A frame stamped 200 000 can be accepted from 140 000 to 260 000, a span equal to
    // nonceMemoryMillis. At 260 000 the limit is 140 000, so a nonce accepted at 140 000 is still
    // known.
    forgetOlderThan(oldestKept);

    const QByteArray text = nonce.toUtf8();
    NonceDigest digest;
    unsigned int length = 0;
    if (!sha256() || EVP_Digest(text.constData(), std::size_t(text.size()), digest.bytes.data(), &length,
                                sha256(), nullptr) != 1)
        return SignatureError::replay; // a nonce that can't be remembered is never accepted
    if (m_seenNonces.contains(digest))
        return SignatureError::replay;
    // Both tables must gain the entry: forgetOlderThan() finds expired digests only through the
    // ordered one, a multimap because several nonces can share a millisecond.
    m_seenNonces.insert(digest, nowMillis);
    m_acceptedInOrder.emplace(nowMillis, digest);
    return std::nullopt;
}

void MessageSigner::forgetOlderThan(qint64 oldestKeptMillis)
{
    // Oldest first, so only what expires is touched.
    auto it = m_acceptedInOrder.begin();
    for (; it != m_acceptedInOrder.end() && it->first < oldestKeptMillis; ++it)
        m_seenNonces.remove(it->second);
    // Erased after the loop, which still reads the digests; nothing expired means an empty range.
    m_acceptedInOrder.erase(m_acceptedInOrder.begin(), it);
}

// Expired nonces still count until the next recordNonce() call, the one place that forgets them.
qsizetype MessageSigner::rememberedNonces() const
{
    const QMutexLocker locker(&m_lock);
    return m_seenNonces.size();
}
