/*
 * Builds, checks and loads the bridge's TLS identity, composing the certificate's DER from parts
 * and leaving key generation, signing and key checks to OpenSSL. loadOrCreate drives the rest: it
 * reads the secret store, hands what it finds to fromStored, and turns to generate when that gives
 * nothing usable. A fresh identity is written to the store and then passes through fromStored as
 * well, so both ways end in the same checks. Failures inside OpenSSL are worded by lastError,
 * which also empties the thread's error queue.
 */
#include "bridge/phones/TLSIdentity.h"

#include "base/Clock.h"
#include "bridge/phones/Der.h"
#include "bridge/stores/AuditLog.h"
#include "bridge/stores/SecretStore.h"
#include "bridge/stores/StoreLogging.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <memory>

namespace {

constexpr qint64 backdateSeconds = 86'400;      // a day, for clocks a little behind
constexpr qint64 validitySeconds = 315'360'000; // 3,650 days
constexpr int serialLength = 16;
constexpr int coordinateLength = 32;
constexpr int publicPointLength = 1 + 2 * coordinateLength; // 0x04, X, Y
// 1 + 64 + 32 = 97 bytes, with the scalar starting at offset 65. generate writes this layout and
// keyFromStored reads it, so a change to one must be made in both, and it makes keys already
// stored unreadable.
constexpr int storedKeyLength = publicPointLength + coordinateLength;

// Turns an OpenSSL free function into a stateless deleter, so each early return below releases
// what it holds. Number uses BN_clear_free, which wipes the private scalar before freeing it.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const
    {
        Free(p);
    }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Number = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;

using Failure = TLSIdentity::Failure;

// OpenSSL's reason for the last failure, or "?" when it gave none. Its texts name algorithms and reasons,
// never key material.
QString lastError()
{
    // ERR_get_error takes the oldest code in this thread's queue. The rest are dropped, so that a
    // later failure isn't explained by a leftover from this one.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("?");
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

// Secret bytes are wiped before their memory goes back.
void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

const uchar* bytesOf(const QByteArray& bytes)
{
    return reinterpret_cast<const uchar*>(bytes.constData());
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, '\0');
    // An empty result means the generator failed, so callers must test for it before indexing.
    if (RAND_bytes(reinterpret_cast<uchar*>(bytes.data()), count) != 1)
        return {};
    return bytes;
}

// 16 random bytes whose first is 0x01–0x7F: positive, and with no leading zero byte, so the INTEGER is
// valid DER. A first byte of 0x00 would make OpenSSL (and strict phone TLS stacks) refuse the certificate
// whenever the second byte is below 0x80.
QByteArray serialNumber()
{
    QByteArray serial = randomBytes(serialLength);
    if (serial.isEmpty())
        return serial;
    // Clearing the top bit keeps the number positive: 0x9C becomes 0x1C. Both 0x00 and 0x80 become
    // 0, so about one draw in 128 goes on to the loop.
    serial[0] = char(serial[0] & 0x7F);
    while (serial[0] == 0) {
        const QByteArray redraw = randomBytes(1);
        if (redraw.isEmpty())
            return {};
        serial[0] = char(redraw[0] & 0x7F);
    }
    return serial;
}

// The same bytes go into the signed part and next to the signature, since X.509 requires the two
// algorithm identifiers to agree. There is no parameters field, not even a NULL, as the standard
// demands for ECDSA with SHA-256.
QByteArray ecdsaWithSha256()
{
    return DER::constructed(DER::sequenceTag, {DER::objectIdentifier({1, 2, 840, 10045, 4, 3, 2})});
}

QByteArray commonNameOnly(const QString& commonName)
{
    return DER::constructed(
        DER::sequenceTag,
        {DER::constructed(DER::setTag,
                          {DER::constructed(DER::sequenceTag, {DER::objectIdentifier({2, 5, 4, 3}),
                                                               DER::utf8String(commonName)})})});
}

// The first identifier says elliptic-curve key, the second names the curve P-256. The point goes
// in uncompressed, with its 0x04 byte, as the content of the bit string.
QByteArray subjectPublicKeyInfo(const QByteArray& publicPoint)
{
    return DER::constructed(
        DER::sequenceTag,
        {DER::constructed(DER::sequenceTag, {DER::objectIdentifier({1, 2, 840, 10045, 2, 1}),
                                             DER::objectIdentifier({1, 2, 840, 10045, 3, 1, 7})}),
         DER::bitString(publicPoint)});
}

Expected<QByteArray, Failure> sign(EVP_PKEY* key, const QByteArray& message)
{
    const auto failed = [] {
        return Unexpected{Failure{TLSIdentity::tr("signing failed: %1").arg(lastError())}};
    };
    DigestContext context(EVP_MD_CTX_new());
    size_t length = 0;
    // The first EVP_DigestSign call has no output buffer and only yields an upper bound for the
    // length; the second one signs.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, bytesOf(message), size_t(message.size())) != 1)
        return failed();
    QByteArray signature(qsizetype(length), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<uchar*>(signature.data()), &length, bytesOf(message),
                       size_t(message.size())) != 1)
        return failed();
    // The length of a DER signature varies with r and s: for P-256 the bound is 72 bytes, while a
    // given signature may take 70 or 71. The unused tail must go, or it would end up inside the
    // certificate's bit string.
    signature.truncate(qsizetype(length));
    return signature; // DER: SEQUENCE of INTEGER r, INTEGER s
}

// The key from its stored X9.63 bytes, checked to be a sound pair of public point and private scalar.
Expected<Key, Failure> keyFromStored(const QByteArray& stored)
{
    const auto bad = [](const QString& why) {
        return Unexpected{Failure{TLSIdentity::tr("bad stored key: %1").arg(why)}};
    };
    // The size is tested first, so byte 0 is only read when it exists; an empty entry ends here.
    if (stored.size() != storedKeyLength || stored[0] != '\x04')
        return bad(TLSIdentity::tr("not a P-256 key in the X9.63 form"));
    Number scalar(BN_bin2bn(bytesOf(stored) + publicPointLength, coordinateLength, nullptr));
    ParamBuilder builder(OSSL_PARAM_BLD_new());
    // The builder keeps references to the pushed data rather than copies, so `stored` and `scalar`
    // must stay alive until OSSL_PARAM_BLD_to_param has run.
    if (!scalar || !builder ||
        !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
        !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, stored.constData(),
                                          publicPointLength) ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()))
        return bad(lastError());
    Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* made = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_KEYPAIR, params.get()) != 1)
        return bad(lastError());
    Key key(made);
    // The import alone isn't relied on to show that the two halves belong together. The pairwise
    // check derives the public point from the scalar and compares it with the stored one.
    KeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_pairwise_check(check.get()) != 1)
        return bad(lastError());
    return key;
}

// The private key as Qt takes it: PKCS#8 PEM in memory, wiped once Qt has parsed it.
QSslKey qtKey(EVP_PKEY* key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    QByteArray pem(data, qsizetype(length));
    // `data` points into the BIO's own memory, so that copy of the PEM is wiped here, while the
    // BIO still exists; `pem` is a second copy and is wiped after parsing.
    OPENSSL_cleanse(data, size_t(length));
    QSslKey result(pem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    wipe(pem);
    return result;
}

} // namespace

// Works in order: key, stored form of the key, part to be signed, signature, whole certificate.
// Once the scalar may have been written to `privateKey`, each failure path wipes it before
// returning. Nothing is stored here; that is left to loadOrCreate.
Expected<TLSIdentity::Generated, Failure> TLSIdentity::generate(const QString& commonName, const Clock& clock)
{
    const auto keyFailed = [] {
        return Unexpected{Failure{TLSIdentity::tr("key generation failed: %1").arg(lastError())}};
    };
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key)
        return keyFailed();
    QByteArray publicPoint(publicPointLength, '\0');
    size_t pointLength = 0;
    // Both length and first byte are checked because a compressed point, 33 bytes long, would fit
    // the buffer without an error but carry no Y.
    if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY,
                                        reinterpret_cast<uchar*>(publicPoint.data()),
                                        size_t(publicPoint.size()), &pointLength) != 1 ||
        pointLength != size_t(publicPointLength) || publicPoint[0] != '\x04')
        return keyFailed();
    // Null on entry makes OpenSSL allocate the number, which `scalar` then owns.
    BIGNUM* rawScalar = nullptr;
    if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &rawScalar) != 1)
        return keyFailed();
    Number scalar(rawScalar);
    QByteArray privateKey = publicPoint + QByteArray(coordinateLength, '\0');
    // Pads on the left to exactly 32 bytes. A scalar with a leading zero byte needs only 31;
    // written without padding, it would start one byte early and read back multiplied by 256.
    if (BN_bn2binpad(scalar.get(), reinterpret_cast<uchar*>(privateKey.data()) + publicPointLength,
                     coordinateLength) != coordinateLength) {
        wipe(privateKey);
        return keyFailed();
    }

    // One instant for both ends of the validity, in whole seconds as the certificate holds them.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(clock.now().toSecsSinceEpoch(), Qt::UTC);
    const QByteArray serial = serialNumber();
    if (serial.isEmpty()) {
        wipe(privateKey);
        return keyFailed();
    }
    const QByteArray name = commonNameOnly(commonName);
    // Tag 0xA0 is the explicit [0] that wraps the version, and the value 2 means v3, since
    // versions count from 0.
    const QByteArray version = DER::element(char(0xA0), DER::integer(QByteArray(1, '\x02')));
    // X.509 fixes this order: version, serial, algorithm, issuer, validity, subject, public key.
    const QByteArray toBeSigned = DER::constructed(
        DER::sequenceTag, {version, DER::integer(serial), ecdsaWithSha256(), name,
                           DER::constructed(DER::sequenceTag, {DER::utcTime(now.addSecs(-backdateSeconds)),
                                                               DER::utcTime(now.addSecs(validitySeconds))}),
                           name, subjectPublicKeyInfo(publicPoint)});
    const auto signature = sign(key.get(), toBeSigned);
    if (!signature) {
        wipe(privateKey);
        return Unexpected{signature.error()};
    }
    // The very bytes that were signed are embedded; any difference in them would make the
    // signature fail.
    return Generated{privateKey, DER::constructed(DER::sequenceTag, {toBeSigned, ecdsaWithSha256(),
                                                                     DER::bitString(*signature)})};
}

Expected<TLSIdentity, Failure> TLSIdentity::fromStored(const QByteArray& privateKey,
                                                       const QByteArray& certificateDER)
{
    auto key = keyFromStored(privateKey);
    if (!key)
        return Unexpected{key.error()};

    const Failure badCertificate{TLSIdentity::tr("bad stored certificate")};
    // d2i_X509 moves the cursor past what it parsed, which is how trailing bytes are noticed.
    const uchar* cursor = bytesOf(certificateDER);
    Certificate parsed(d2i_X509(nullptr, &cursor, long(certificateDER.size())));
    // Trailing bytes would make the fingerprint cover more than the certificate the phone is shown.
    if (!parsed || cursor != bytesOf(certificateDER) + certificateDER.size()) {
        ERR_clear_error();
        return Unexpected{badCertificate};
    }
    QSslCertificate certificate(certificateDER, QSsl::Der);
    if (certificate.isNull())
        return Unexpected{badCertificate};

    // Compares the certificate's public key with the key's public half. keyFromStored has already
    // tied that half to the scalar, so the two checks together show that the private key fits the
    // certificate.
    if (X509_check_private_key(parsed.get(), key->get()) != 1) {
        ERR_clear_error();
        return Unexpected{Failure{TLSIdentity::tr("key does not match certificate")}};
    }
    QSslKey qt = qtKey(key->get());
    if (qt.isNull())
        return Unexpected{Failure{TLSIdentity::tr("bad stored key: Qt could not load it")}};
    return TLSIdentity{qt, certificate, certificateDER};
}

Expected<TLSIdentity, QString> TLSIdentity::loadOrCreate(SecretStore& store, const QString& commonName,
                                                         const Clock& clock, const AuditLog* audit)
{
    const QString keyEntry = QLatin1StringView(privateKeyEntry);
    // The local variable hides the member of the same name even within its own initializer, so the
    // qualification is needed to reach the member.
    const QString certificateEntry = QLatin1StringView(TLSIdentity::certificateEntry);

    // A failed read and an absent entry are different outcomes: only absence leads to a new
    // identity, while a failure returns, so a store that can't be read for the moment doesn't get
    // its identity overwritten.
    const auto storedKey = store.read(keyEntry);
    if (!storedKey)
        return Unexpected{storedKey.error().text};
    // Why the stored identity could not be used, when there was one.
    QString unusable;
    if (storedKey->has_value()) {
        const auto storedCertificate = store.read(certificateEntry);
        if (!storedCertificate)
            return Unexpected{storedCertificate.error().text};
        if (storedCertificate->has_value()) {
            auto stored = fromStored(**storedKey, **storedCertificate);
            if (stored)
                return stored.value();
            unusable = stored.error().message;
        } else {
            unusable = TLSIdentity::tr("no stored certificate");
        }
    }

    auto generated = generate(commonName, clock);
    if (!generated)
        return Unexpected{generated.error().text()};
    // If the key is written but the certificate is not, the next call finds the new key with no
    // certificate, or with an old one that doesn't match it, and makes an identity afresh.
    const auto keyWritten = store.write(keyEntry, generated->privateKey);
    if (!keyWritten) {
        wipe(generated.value().privateKey);
        return Unexpected{keyWritten.error().text};
    }
    const auto certificateWritten = store.write(certificateEntry, generated->certificateDER);
    if (!certificateWritten) {
        wipe(generated.value().privateKey);
        return Unexpected{certificateWritten.error().text};
    }
    auto made = fromStored(generated->privateKey, generated->certificateDER);
    wipe(generated.value().privateKey);
    if (!made)
        return Unexpected{made.error().text()};

    // Empty when no key was stored, so a first run reports nothing. The report waits until both
    // writes and the final check have succeeded, and so doesn't announce a replacement that
    // failed.
    if (!unusable.isEmpty()) {
        // A changed certificate locks out every phone that pinned the old one: say so rather than replace it
        // silently.
        const QString message =
            TLSIdentity::tr("The stored TLS identity could not be used (%1); a new one was "
                            "made, and phones paired before must pair again.")
                .arg(unusable);
        qCWarning(lcStores).noquote() << message;
        if (audit) {
            auto entry = audit->entry(AuditLog::Entry::Event::identity);
            entry.status = QStringLiteral("replaced");
            entry.message = message;
            audit->record(entry);
        }
    }
    return made.value();
}
