/*
 * Opens the bridge's stores twice on one temporary data folder and checks that the second start
 * finds the same Mac ID, certificate fingerprint and paired phone as the first. start() opens
 * config, secrets, pairings and identity in that order, because pairings and identity go through
 * the secret store and the identity's name needs the config's Mac ID. The phone's secret from the
 * first run then signs a body that the second run's signer must accept.
 */
#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "bridge/phones/PairingStore.h"
#include "bridge/phones/TLSIdentity.h"
#include "bridge/stores/AuditLog.h"
#include "bridge/stores/BridgeConfig.h"
#include "bridge/stores/FileSecretStore.h"
#include "protocol/MessageSigner.h"
#include "protocol/PairingInvite.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// The stores as the controller opens them at start, twice on one data folder: what a restart keeps.
class TestRestart : public QObject {
    Q_OBJECT

    struct Started {
        BridgeConfig config;
        QString fingerprint;
        // Declared before pairing so that it is destroyed after the store opened on it; the
        // pointer keeps its address the same when a Started is moved.
        std::unique_ptr<FileSecretStore> secrets;
        std::unique_ptr<PairingStore> pairing;
    };

    static Started start(const QString& folder, const Clock& clock)
    {
        Started s;
        // Without a folder the result has a null pairing and an empty fingerprint, so a caller
        // must check pairing before using it.
        if (!AtomicFile::ensureFolder(folder, 0700))
            return s;
        s.config = BridgeConfig::load(QDir(folder).filePath(QStringLiteral("config.json")), Clock::system());
        const AuditLog audit = AuditLog::inFolder(folder, clock);
        s.secrets = std::make_unique<FileSecretStore>(folder, Clock::system());
        auto pairing = PairingStore::open(*s.secrets, Clock::system());
        if (pairing)
            s.pairing = std::move(pairing.value());
        auto identity = TLSIdentity::loadOrCreate(
            *s.secrets, QStringLiteral("Pallisor Bridge ") + s.config.macID, clock, &audit);
        if (identity)
            s.fingerprint = PairingInvite::fingerprint(identity->certificateDER);
        return s;
    }

private Q_SLOTS:
    void restartKeepsIdentityAndPairings()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("Pallisor Bridge"));
        ManualClock clock;
        QByteArray secret;
        QString fingerprint, macID;
        {
            // The block destroys the first run's stores before the second start, so what that
            // start finds comes from the folder and not from objects still in memory.
            Started first = start(folder, clock);
            QVERIFY(first.pairing);
            QCOMPARE(first.fingerprint.size(), 64);
            fingerprint = first.fingerprint;
            macID = first.config.macID;
            const auto token = first.pairing->issueToken(clock.now());
            QVERIFY(first.pairing->redeemToken(token.text, clock.now()));
            secret =
                first.pairing->pair(QStringLiteral("PHONE-1"), QStringLiteral("Phone"), clock.now()).value();
        }
        QCOMPARE(TestFiles::modeOf(folder), 0700);
        QCOMPARE(TestFiles::modeOf(QDir(folder).filePath(QStringLiteral("dev-secrets.json"))), 0600);

        // One hour. Only the audit log and the identity run on this clock; start() gives the other
        // stores the system clock.
        clock.advanceMillis(3'600'000);
        Started second = start(folder, clock);
        QCOMPARE(second.config.macID, macID);
        QCOMPARE(second.fingerprint, fingerprint);
        QCOMPARE(second.pairing->phones().size(), 1);
        QCOMPARE(second.pairing->phones().first().name, QStringLiteral("Phone"));
        QVERIFY(!second.pairing->token()); // a token never outlives the process

        const auto signer = second.pairing->signer(QStringLiteral("PHONE-1"));
        QVERIFY(signer);
        MessageSigner phone(secret);
        QVERIFY(signer->verifyBody(phone.signBody(QByteArrayLiteral("{}"), clock.now()), clock.now()));
        QVERIFY(!QFile::exists(QDir(folder).filePath(QStringLiteral("audit.jsonl")))); // nothing replaced
    }
};

QTEST_GUILESS_MAIN(TestRestart)
#include "tst_restart.moc"
