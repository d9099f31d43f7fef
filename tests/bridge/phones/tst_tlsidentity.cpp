/*
 * Checks how the bridge's TLS identity, a P-256 key with a self-signed certificate, is made,
 * stored, loaded and replaced. TLSIdentity::loadOrCreate is the way in: it reads both entries from
 * the secret store, uses them if they fit together, and otherwise makes a new pair and writes it
 * back. generate() and fromStored() are also called directly to test each half alone. The
 * certificates are read back with OpenSSL through small helpers, so the encoder isn't judged by
 * its own code. A manual clock fixes the validity dates.
 */
#include "base/Clock.h"
#include "bridge/phones/TLSIdentity.h"
#include "bridge/stores/AuditLog.h"
#include "bridge/stores/FileSecretStore.h"
#include "protocol/PairingInvite.h"
#include "tests/support/MemorySecretStore.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>

namespace {

const QString commonName = QStringLiteral("Pallisor Bridge 6F1C2A3B-1D2E-4F50-8A6B-7C8D9E0F1A2B");
const QString keyEntry = QStringLiteral("tls.privateKey");
const QString certificateEntry = QStringLiteral("tls.certificate");

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// d2i_X509 moves the pointer it is given past the bytes it reads, so it gets a local copy. The
// result is null if the bytes don't decode; bytes after the certificate go unnoticed here.
X509Ptr parse(const QByteArray& der)
{
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &p, long(der.size())));
}

QString nameText(const X509_NAME* name)
{
    // The buffer starts out zeroed, so a name without a common name gives an empty text.
    char text[256] = {};
    X509_NAME_get_text_by_NID(const_cast<X509_NAME*>(name), NID_commonName, text, sizeof text);
    return QString::fromUtf8(text);
}

qint64 secondsOf(const ASN1_TIME* time)
{
    struct tm parts {};
    if (ASN1_TIME_to_tm(time, &parts) != 1)
        return -1;
    // The parts are in UTC, so timegm() is needed; mktime() would take them as local time and
    // shift the result by the machine's time zone.
    return qint64(timegm(&parts));
}

QByteArray serialOf(X509* certificate)
{
    // OpenSSL holds the number without tag, length or leading zeros, so a serial that began with a
    // zero byte would come out shorter than 16 bytes. The data belongs to the certificate and is
    // copied.
    const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
    return QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                      ASN1_STRING_length(serial));
}

} // namespace

class TestTLSIdentity : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyStoreMakesASelfSignedP256CertificateForTenYears()
    {
        QTemporaryDir dir;
        FileSecretStore store(dir.path(), Clock::system());
        ManualClock clock;
        auto identity = TLSIdentity::loadOrCreate(store, commonName, clock);
        QVERIFY2(identity, qPrintable(identity ? QString() : identity.error()));

        // A missing entry reads as an empty array, which the size check below then reports.
        const QByteArray key = store.read(keyEntry).value().value_or(QByteArray());
        // The stored form is 0x04, the point's X and Y of 32 bytes each, and the 32-byte private
        // scalar: 1 + 3 * 32 = 97.
        QCOMPARE(key.size(), 97);
        QCOMPARE(key[0], '\x04');
        QCOMPARE(store.read(certificateEntry).value(), std::optional<QByteArray>(identity->certificateDER));

        // Read back by OpenSSL, field by field.
        X509Ptr certificate = parse(identity->certificateDER);
        QVERIFY(certificate);
        QCOMPARE(X509_get_version(certificate.get()), 2L); // v3
        QCOMPARE(nameText(X509_get_subject_name(certificate.get())), commonName);
        // In a self-signed certificate, issuer and subject are the same name.
        QCOMPARE(
            X509_NAME_cmp(X509_get_subject_name(certificate.get()), X509_get_issuer_name(certificate.get())),
            0);
        QCOMPARE(X509_NAME_entry_count(X509_get_subject_name(certificate.get())), 1);
        QCOMPARE(X509_get_ext_count(certificate.get()), 0);
        QCOMPARE(X509_get_signature_nid(certificate.get()), NID_ecdsa_with_SHA256);
        const QByteArray serial = serialOf(certificate.get());
        QCOMPARE(serial.size(), 16);
        // The first byte must not be zero, which would be a needless leading byte in DER, nor have
        // its top bit set, which would need a zero in front to stay positive.
        QVERIFY(quint8(serial[0]) >= 0x01 && quint8(serial[0]) <= 0x7F);

        const qint64 now = clock.now().toSecsSinceEpoch();
        const qint64 notBefore = secondsOf(X509_get0_notBefore(certificate.get()));
        const qint64 notAfter = secondsOf(X509_get0_notAfter(certificate.get()));
        // Validity begins a day early, so a phone whose clock runs up to a day slow still accepts
        // a fresh certificate.
        QCOMPARE(notBefore, now - 86'400);
        // That is 3651 days of 86,400 seconds: ten years of 365 days, plus the day before the
        // present time.
        QCOMPARE(notAfter - notBefore, 315'446'400LL);

        EVP_PKEY* publicKey = X509_get0_pubkey(certificate.get());
        QVERIFY(publicKey);
        char group[64] = {};
        size_t groupLength = 0;
        QVERIFY(EVP_PKEY_get_group_name(publicKey, group, sizeof group, &groupLength) == 1);
        QCOMPARE(QByteArray(group), QByteArray("prime256v1"));
        QCOMPARE(X509_verify(certificate.get(), publicKey), 1); // self-signed with its own key

        // The stored key's public point is the certificate's.
        QVERIFY(identity->certificateDER.contains(
            QByteArray::fromHex("3059301306072a8648ce3d020106082a8648ce3d030107034200") + key.left(65)));
        QVERIFY(identity->certificateDER.contains(QByteArray::fromHex("a003020102")));

        // What Qt is handed.
        QVERIFY(!identity->privateKey.isNull());
        QCOMPARE(identity->privateKey.algorithm(), QSsl::Ec);
        QCOMPARE(identity->privateKey.type(), QSsl::PrivateKey);
        // Qt must hand back the very bytes that were stored, since the invite's fingerprint is
        // taken over them.
        QCOMPARE(identity->certificate.toDer(), identity->certificateDER);
        QCOMPARE(identity->certificate.subjectInfo(QSslCertificate::CommonName), QStringList{commonName});
        QCOMPARE(identity->certificate.publicKey().algorithm(), QSsl::Ec);

        // The invite's fingerprint is OpenSSL's SHA-256 over the same DER, in lower-case hex.
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestLength = 0;
        QVERIFY(X509_digest(certificate.get(), EVP_sha256(), digest, &digestLength) == 1);
        QCOMPARE(PairingInvite::fingerprint(identity->certificateDER),
                 QString::fromLatin1(
                     QByteArray(reinterpret_cast<const char*>(digest), int(digestLength)).toHex()));
    }

    void restartKeepsTheSameIdentity()
    {
        QTemporaryDir dir;
        ManualClock clock;
        QByteArray first;
        {
            FileSecretStore store(dir.path(), Clock::system());
            auto identity = TLSIdentity::loadOrCreate(store, commonName, clock);
            QVERIFY(identity);
            first = identity->certificateDER;
        }
        QFile file(dir.filePath(QStringLiteral("dev-secrets.json")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray storedBefore = file.readAll();
        file.close();

        // A day passes and another name is asked for, yet the identity must stay: the name counts
        // only when a certificate is made, and phones know the bridge by the fingerprint of the
        // old one.
        clock.advanceMillis(86'400'000);
        FileSecretStore reopened(dir.path(), Clock::system());
        auto again =
            TLSIdentity::loadOrCreate(reopened, QStringLiteral("Pallisor Bridge another name"), clock);
        QVERIFY(again);
        QCOMPARE(again->certificateDER, first);
        QCOMPARE(QCryptographicHash::hash(again->certificateDER, QCryptographicHash::Sha256),
                 QCryptographicHash::hash(first, QCryptographicHash::Sha256));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), storedBefore); // nothing rewritten
    }

    void unusableStoredIdentityIsReplacedAndReported_data()
    {
        // The damage column picks the branch in the test body, and reason is how the reported
        // cause must begin; the pattern there allows more text after it.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("only a key") << "drop certificate"
                                    << "no stored certificate";
        QTest::newRow("certificate of another key") << "foreign certificate"
                                                    << "key does not match certificate";
        QTest::newRow("key of wrong length") << "short key"
                                             << "bad stored key: not a P-256 key in the X9.63 form";
        QTest::newRow("key whose scalar isn't its point's") << "other scalar"
                                                            << "bad stored key: ";
        QTest::newRow("certificate bytes that aren't one") << "garbage certificate"
                                                           << "bad stored certificate";
        QTest::newRow("certificate with trailing bytes") << "trailing bytes"
                                                         << "bad stored certificate";
    }

    void unusableStoredIdentityIsReplacedAndReported()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        ManualClock clock;
        MemorySecretStore store;
        auto original = TLSIdentity::loadOrCreate(store, commonName, clock);
        QVERIFY(original);
        // The second identity has the same name and dates but a key of its own, so swapping in its
        // certificate tests the match of the keys and nothing else.
        auto other = TLSIdentity::generate(commonName, clock);
        QVERIFY(other);

        // Each branch spoils one thing in a working identity. The short key drops from 97 to 96
        // bytes. The other scalar replaces bytes 65 to 96 and leaves the public point, so length
        // and form still look right and only a check of the scalar against the point can tell. The
        // extra zero byte follows a complete certificate, which d2i_X509 alone would accept.
        if (damage == u"drop certificate")
            store.entries.remove(certificateEntry);
        else if (damage == u"foreign certificate")
            store.entries[certificateEntry] = other->certificateDER;
        else if (damage == u"short key")
            store.entries[keyEntry].chop(1);
        else if (damage == u"other scalar")
            store.entries[keyEntry].replace(65, 32, other->privateKey.mid(65));
        else if (damage == u"garbage certificate")
            store.entries[certificateEntry] = "not a certificate";
        else if (damage == u"trailing bytes")
            store.entries[certificateEntry].append('\0');

        const AuditLog audit = AuditLog::inFolder(dir.path(), clock);
        // The reason is escaped because its dots would otherwise match any character. The test
        // also fails if the warning isn't logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not be used \\(") +
                                                              QRegularExpression::escape(reason) +
                                                              QStringLiteral(".*\\); a new one")));
        auto replaced = TLSIdentity::loadOrCreate(store, commonName, clock, &audit);
        QVERIFY2(replaced, qPrintable(replaced ? QString() : replaced.error()));
        QVERIFY(replaced->certificateDER != original->certificateDER);
        QCOMPARE(store.entries.value(certificateEntry), replaced->certificateDER);
        QVERIFY(
            TLSIdentity::fromStored(store.entries.value(keyEntry), store.entries.value(certificateEntry)));

        QFile log(audit.path());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray line = log.readAll();
        QVERIFY(line.startsWith(
            "{\"event\":\"identity\",\"message\":\"The stored TLS identity could not be used ("));
        // The audit entry must say that the identity was replaced, since phones paired with the
        // old certificate will no longer recognise the bridge.
        QVERIFY(line.contains(R"("status":"replaced")"));
        QVERIFY(!line.contains(store.entries.value(keyEntry).toBase64())); // never the key
    }

    void noStoredIdentityIsMadeSilently()
    {
        MemorySecretStore store;
        // A certificate without a key counts as no identity at all and is overwritten without a
        // word, whereas a key without a certificate is reported as unusable.
        store.entries[certificateEntry] = "a certificate without its key";
        ManualClock clock;
        // The pattern matches any warning with text in it, and it has to be set before the call it
        // watches.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        QVERIFY(TLSIdentity::loadOrCreate(store, commonName, clock));
        QCOMPARE(store.writes, 2); // both entries overwritten
    }

    void storeFailures_data()
    {
        QTest::addColumn<QString>("failingRead");
        QTest::addColumn<QString>("failingWrite");
        QTest::addColumn<int>("writes");
        // The last column counts the writes that succeed. A failed read must lead to no write, or
        // a passing fault in the store would cost the bridge its identity.
        QTest::newRow("reading the key") << keyEntry << QString() << 0;
        QTest::newRow("reading the certificate") << certificateEntry << QString() << 0;
        // The key is written before the certificate, so a failure there leaves the count at 0 and
        // a failure of the certificate leaves it at 1. The key left alone then is the "only a key"
        // case, which the next start replaces.
        QTest::newRow("writing the key") << QString() << keyEntry << 0;
        QTest::newRow("writing the certificate") << QString() << certificateEntry << 1;
    }

    void storeFailures()
    {
        QFETCH(QString, failingRead);
        QFETCH(QString, failingWrite);
        QFETCH(int, writes);
        MemorySecretStore store;
        store.entries[keyEntry] = QByteArray(97, '\x04'); // so the certificate is read too
        store.failingReads.insert(failingRead);
        store.failingWrites.insert(failingWrite);
        ManualClock clock;
        auto identity = TLSIdentity::loadOrCreate(store, commonName, clock);
        QVERIFY(!identity);
        QCOMPARE(identity.error(), MemorySecretStore::failure().text);
        QCOMPARE(store.writes, writes);
    }

    void everyGeneratedIdentityLoads()
    {
        // A serial with a leading zero byte is not DER, and OpenSSL refuses such a certificate about once in
        // 512 draws; so make many and load each one.
        ManualClock clock;
        int redrawnFirstBytes = 0;
        for (int i = 0; i < 1000; ++i) {
            auto generated = TLSIdentity::generate(commonName, clock);
            QVERIFY(generated);
            X509Ptr certificate = parse(generated->certificateDER);
            QVERIFY(certificate);
            const QByteArray serial = serialOf(certificate.get());
            QCOMPARE(serial.size(), 16);
            QVERIFY(quint8(serial[0]) >= 0x01 && quint8(serial[0]) <= 0x7F);
            // 15 of the 127 allowed first bytes lie below 0x10, so about 118 of 1000 serials
            // should start with one; finding none would mean that the draw is skewed.
            redrawnFirstBytes += serial[0] < 0x10 ? 1 : 0;
            // Goes through the same checks as an identity read from the store, so whatever
            // generate() makes must also survive a restart.
            auto loaded = TLSIdentity::fromStored(generated->privateKey, generated->certificateDER);
            QVERIFY2(loaded, qPrintable(loaded ? QString() : loaded.error().text()));
        }
        QVERIFY(redrawnFirstBytes > 0); // small first bytes do occur, so the draw isn't skewed upwards
    }

    void validityAfter2049IsStillReadRight()
    {
        // Starting in 2045, the validity begins in a year written with two digits and ends in
        // 2055, which needs four. Read as 1955, the end would make the certificate expired from
        // the first day.
        ManualClock clock(QDateTime(QDate(2045, 6, 1), QTime(12, 0), Qt::UTC));
        auto generated = TLSIdentity::generate(commonName, clock);
        QVERIFY(generated);
        X509Ptr certificate = parse(generated->certificateDER);
        QVERIFY(certificate);
        const qint64 notAfter = secondsOf(X509_get0_notAfter(certificate.get()));
        // 315,360,000 seconds are 3650 days. With the leap days of 2048 and 2052 in between, the
        // end falls on 30 May 2055 and not on 1 June.
        QCOMPARE(notAfter, clock.now().toSecsSinceEpoch() + 315'360'000);
        QVERIFY(TLSIdentity::fromStored(generated->privateKey, generated->certificateDER));
    }

    void failureText()
    {
        // text() puts the area in front of the bare reason, so the message makes sense on its own
        // in a log.
        QCOMPARE(TLSIdentity::Failure{QStringLiteral("bad stored certificate")}.text(),
                 QStringLiteral("TLS identity: bad stored certificate"));
    }
};

QTEST_GUILESS_MAIN(TestTLSIdentity)
#include "tst_tlsidentity.moc"
