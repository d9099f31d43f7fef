/*
 * Exercises the pairing store from issuing a one-time token to pairing, renaming and unpairing a
 * phone. PairingStore keeps the list of phones in the entry "phones" and each secret in an entry
 * of its own, so many tests make one of the two writes or reads fail and then check that list,
 * secret and signer still agree. Most tests use the in-memory store, whose entries can be
 * inspected and broken directly; the file store serves for restarts and for what reaches the disk.
 * A manual clock makes the time limits exact. The last test covers the local addresses and host
 * name.
 */
#include "base/Clock.h"
#include "base/JsonParser.h"
#include "bridge/phones/LocalNetwork.h"
#include "bridge/phones/PairingStore.h"
#include "bridge/stores/FileSecretStore.h"
#include "protocol/MessageSigner.h"
#include "tests/support/MemorySecretStore.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

namespace {

const QString phoneA = QStringLiteral("6F1C2A3B-1D2E-4F50-8A6B-7C8D9E0F1A2B");
const QString phoneB = QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

// Gives null when opening fails and drops the error, so a test of the error itself has to call
// PairingStore::open directly. The pairing store goes on using the secret store it was given,
// which must therefore outlive it.
std::unique_ptr<PairingStore> opened(SecretStore& store)
{
    auto result = PairingStore::open(store, Clock::system());
    return result ? std::move(result.value()) : nullptr;
}

// A frame signed with the phone's copy of the secret verifies with the store's signer.
bool verifiesFramesOf(PairingStore& pairing, const QString& id, const QByteArray& phoneSecret,
                      const QDateTime& now)
{
    const auto signer = pairing.signer(id);
    if (!signer)
        return false;
    // The phone's side is built afresh from its own copy of the secret, and both sides use the
    // same time, so only a difference in the secrets should make the check fail. A missing signer
    // also gives false, so a negative result alone doesn't tell the two cases apart.
    MessageSigner phone(phoneSecret);
    auto frame = phone.signBody(QByteArrayLiteral(R"({"type":"ping"})"), now);
    return bool(signer->verifyBody(frame, now));
}

// Reads the saved entry itself instead of asking PairingStore, and so shows what a restart would
// find, in the saved order. An absent or undecodable list gives no identifiers.
QStringList storedIDs(MemorySecretStore& store)
{
    QStringList ids;
    const auto phones = JsonParser::parse(store.entries.value(QStringLiteral("phones")));
    if (phones && phones->array())
        for (const JSONValue& phone : *phones->array())
            ids.append(*(*phone[QStringLiteral("id")]).string());
    return ids;
}

} // namespace

class TestPairingStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tokenIsOneTimeAndExpires()
    {
        MemorySecretStore secrets;
        auto pairing = opened(secrets);
        ManualClock clock;
        // With no token issued, an empty text must not count as equal to the missing one.
        QVERIFY(!pairing->redeemToken(QString(), clock.now())); // none issued

        const auto token = pairing->issueToken(clock.now());
        // The 32 characters come from the URL-safe Base64 alphabet, so the token can go into a
        // link without escaping.
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{32}$")).match(token.text).hasMatch());
        QCOMPARE(token.expiresAt, clock.now().addSecs(300));
        QCOMPARE(pairing->token(), std::optional<PairingStore::Token>(token));

        // '!' is outside the token's alphabet, so the altered text can't equal the token by
        // chance. The token must survive both wrong attempts, or the valid one below would fail.
        QVERIFY(!pairing->redeemToken(token.text.left(31) + u'!', clock.now())); // wrong: token stays
        QVERIFY(!pairing->redeemToken(token.text.left(31), clock.now()));
        clock.advanceMillis(299'999);
        QVERIFY(pairing->redeemToken(token.text, clock.now()));  // 1 ms before expiry
        QVERIFY(!pairing->redeemToken(token.text, clock.now())); // once only
        QVERIFY(!pairing->token());

        const auto expiring = pairing->issueToken(clock.now());
        clock.advanceMillis(300'000);
        QVERIFY(!pairing->redeemToken(expiring.text, clock.now())); // exactly at expiry
        QVERIFY(pairing->token());                                  // stays until replaced, never accepted

        const auto first = pairing->issueToken(clock.now());
        const auto second = pairing->issueToken(clock.now());
        QVERIFY(first.text != second.text);
        // A refused text leaves the current token in place, so the second token is still open
        // after this line and its refusal below is the work of clearToken().
        QVERIFY(!pairing->redeemToken(first.text, clock.now())); // replaced at once
        pairing->clearToken();
        QVERIFY(!pairing->redeemToken(second.text, clock.now()));
    }

    void constantTimeEquals_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("both empty") << QString() << QString() << true;
        QTest::newRow("lengths differ") << "abc"
                                        << "abcd" << false;
        QTest::newRow("last byte differs") << "abc"
                                           << "abd" << false;
        QTest::newRow("first byte differs") << "xbc"
                                            << "abc" << false;
        QTest::newRow("same") << "kL3_-x"
                              << "kL3_-x" << true;
        // Both texts are one UTF-16 unit long, but in UTF-8 they take two bytes and one. A
        // comparison that checks the length in one form and walks the bytes of the other would go
        // wrong here.
        QTest::newRow("same UTF-16 length, other UTF-8") << "é"
                                                         << "e" << false;
    }

    void constantTimeEquals()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        QCOMPARE(PairingStore::constantTimeEquals(a, b), equal);
    }

    void pairStoresSecretAndPhone()
    {
        MemorySecretStore secrets;
        auto pairing = opened(secrets);
        ManualClock clock;
        const auto secret = pairing->pair(phoneA, QStringLiteral("Anna’s phone"), clock.now());
        QVERIFY(secret);
        QCOMPARE(secret->size(), 32);
        // The entry name is spelled out instead of taken from secretEntry(). A changed name would
        // cut off the phones already paired from their secrets, and this comparison would show it.
        QCOMPARE(secrets.entries.value(QStringLiteral("phone.") + phoneA + QStringLiteral(".secret")),
                 *secret);
        QCOMPARE(pairing->phones().size(), 1);
        const PairedPhone phone = *pairing->phone(phoneA);
        QCOMPARE(phone.pairedAt, clock.now());
        QCOMPARE(phone.lastSeen, std::optional<QDateTime>(clock.now()));
        // Seconds since 2001-01-01: 2025-03-01T09:30:00Z is 762,514,200.
        QCOMPARE(QString::fromUtf8(secrets.entries.value(QStringLiteral("phones"))),
                 QStringLiteral(R"([{"id":"6F1C2A3B-1D2E-4F50-8A6B-7C8D9E0F1A2B","lastSeen":762514200,)"
                                R"("name":"Anna’s phone","pairedAt":762514200}])"));
        QVERIFY(verifiesFramesOf(*pairing, phoneA, *secret, clock.now()));
        QVERIFY(!pairing->signer(phoneB));
    }

    void pairingAgainReplacesThePhone()
    {
        MemorySecretStore secrets;
        auto pairing = opened(secrets);
        ManualClock clock;
        const auto first = pairing->pair(phoneA, QStringLiteral("Old"), clock.now());
        QVERIFY(pairing->pair(phoneB, QStringLiteral("B"), clock.now()));
        clock.advanceMillis(5'500);
        // Pairing takes the name as it comes, here 60 letters, whereas rename() cuts it to 40
        // characters.
        const auto second = pairing->pair(phoneA, QString(60, u'n'), clock.now()); // any length when pairing
        QVERIFY(first && second && *first != *second);
        QCOMPARE(pairing->phones().size(), 2);
        // The phone paired again moves to the end of the list instead of keeping its old place, so
        // the order is now B, A.
        QCOMPARE(pairing->phones().last().id, phoneA);
        QCOMPARE(pairing->phones().last().name, QString(60, u'n'));
        QCOMPARE(pairing->phones().last().pairedAt, clock.now());
        QVERIFY(verifiesFramesOf(*pairing, phoneA, *second, clock.now()));
        // The old secret must stop working at once, also in the running store, where a signer kept
        // from the first pairing would still accept it.
        QVERIFY(!verifiesFramesOf(*pairing, phoneA, *first, clock.now()));
        QCOMPARE(storedIDs(secrets), (QStringList{phoneB, phoneA}));
    }

    void restartKeepsPhonesWithWorkingSigners()
    {
        QTemporaryDir dir;
        // The time is 09:30:00.123 UTC. Times are stored as seconds since 2001, here
        // 762514200.123, and must come back equal to the millisecond.
        ManualClock clock(QDateTime::fromMSecsSinceEpoch(1740821400123, Qt::UTC)); // with a fraction
        QByteArray secretA, secretB;
        {
            // The inner block destroys both stores before the folder is opened again, so
            // everything checked below has been read from disk.
            FileSecretStore secrets(dir.path(), Clock::system());
            auto pairing = opened(secrets);
            secretA = pairing->pair(phoneA, QStringLiteral("A"), clock.now()).value();
            clock.advanceMillis(1000);
            secretB = pairing->pair(phoneB, QStringLiteral("B"), clock.now()).value();
            pairing->markSeen(phoneA, clock.now().addSecs(60));
        }
        FileSecretStore secrets(dir.path(), Clock::system());
        auto reopened = opened(secrets);
        QVERIFY(reopened);
        QCOMPARE(reopened->phones().size(), 2);
        QCOMPARE(reopened->phones()[0].id, phoneA);
        // The clock moved on one second between the two pairings, so phone A was paired one second
        // before the present time, and it was marked as seen 60 seconds after it.
        QCOMPARE(reopened->phones()[0].pairedAt, clock.now().addSecs(-1));
        QCOMPARE(reopened->phones()[0].lastSeen, std::optional<QDateTime>(clock.now().addSecs(60)));
        QCOMPARE(reopened->phones()[1].name, QStringLiteral("B"));
        QVERIFY(verifiesFramesOf(*reopened, phoneA, secretA, clock.now()));
        QVERIFY(verifiesFramesOf(*reopened, phoneB, secretB, clock.now()));
        // A phone's frames must not verify under another phone's signer, which would happen if the
        // secrets were mixed up on loading.
        QVERIFY(!verifiesFramesOf(*reopened, phoneB, secretA, clock.now()));
    }

    void secretWriteFailureChangesNothing()
    {
        MemorySecretStore secrets;
        auto pairing = opened(secrets);
        // Only the write of the secret fails here; the list could still be saved. That no entry
        // exists afterwards shows that the list wasn't left naming a phone without a secret.
        secrets.failingWrites.insert(PairingStore::secretEntry(phoneA));
        const auto paired = pairing->pair(phoneA, QStringLiteral("A"), QDateTime::currentDateTimeUtc());
        QVERIFY(!paired);
        QCOMPARE(paired.error(), MemorySecretStore::failure().text);
        QVERIFY(pairing->phones().isEmpty());
        QVERIFY(secrets.entries.isEmpty());
    }

    void listSaveFailureLeavesNoGhost()
    {
        MemorySecretStore secrets;
        auto pairing = opened(secrets);
        ManualClock clock;
        QVERIFY(pairing->pair(phoneB, QStringLiteral("B"), clock.now()));
        // Now the secret can be written but the list can't. The failed pairing has to vanish from
        // memory and from the store alike: no phone, no signer and no secret entry. Phone B was
        // paired first so that a later save has something to write.
        secrets.failingWrites.insert(QStringLiteral("phones"));
        const auto paired = pairing->pair(phoneA, QStringLiteral("A"), clock.now());
        QVERIFY(!paired);
        QCOMPARE(paired.error(), MemorySecretStore::failure().text);
        QVERIFY(!pairing->phone(phoneA));
        QVERIFY(!pairing->signer(phoneA));
        QVERIFY(!secrets.entries.contains(PairingStore::secretEntry(phoneA))); // no orphan secret

        // A later save (another phone seen) must not persist the failed pairing.
        secrets.failingWrites.clear();
        pairing->markSeen(phoneB, clock.now().addSecs(5));
        QCOMPARE(storedIDs(secrets), QStringList{phoneB});
    }

    void failedPairingAgainKeepsTheEarlierPairing()
    {
        MemorySecretStore secrets;
        auto pairing = opened(secrets);
        ManualClock clock;
        const QByteArray earlier = pairing->pair(phoneA, QStringLiteral("A"), clock.now()).value();
        secrets.failingWrites.insert(QStringLiteral("phones"));
        clock.advanceMillis(1000);
        QVERIFY(!pairing->pair(phoneA, QStringLiteral("A again"), clock.now()));
        QCOMPARE(pairing->phone(phoneA)->name, QStringLiteral("A"));
        // The second attempt would have given the phone a new secret, but the phone never received
        // it. The stored entry must hold the earlier one, or the phone would be locked out after
        // the next restart.
        QCOMPARE(secrets.entries.value(PairingStore::secretEntry(phoneA)), earlier);
        QVERIFY(verifiesFramesOf(*pairing, phoneA, earlier, clock.now()));
    }

    void failedPairingNeverLosesAStoredSecret_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("secretReadable");
        // Paired, but its secret can't be read just now: it couldn't be put back, so it isn't overwritten.
        QTest::newRow("paired, secret unreadable") << true << false;
        // Not in the list (say the list was kept aside as unreadable), yet its secret is stored.
        QTest::newRow("unlisted, secret stored") << false << true;
    }

    void failedPairingNeverLosesAStoredSecret()
    {
        QFETCH(bool, listed);
        QFETCH(bool, secretReadable);
        MemorySecretStore secrets;
        const QString entry = PairingStore::secretEntry(phoneA);
        const QByteArray earlier(32, 'e');
        secrets.entries.insert(entry, earlier);
        // This stored phone has no lastSeen, which is optional; a missing pairedAt would make the
        // whole list undecodable.
        if (listed)
            secrets.entries.insert(QStringLiteral("phones"),
                                   QByteArrayLiteral(R"([{"id":"6F1C2A3B-1D2E-4F50-8A6B-7C8D9E0F1A2B",)"
                                                     R"("name":"A","pairedAt":762514200}])"));
        auto pairing = opened(secrets);
        QCOMPARE(bool(pairing->phone(phoneA)), listed);
        // Reads start to fail only after the store has been opened and the list loaded, so it is
        // pair() that meets the unreadable secret.
        if (!secretReadable)
            secrets.failingReads.insert(entry);
        secrets.failingWrites.insert(QStringLiteral("phones"));

        QVERIFY(!pairing->pair(phoneA, QStringLiteral("A again"), QDateTime::currentDateTimeUtc()));
        QCOMPARE(secrets.entries.value(entry), earlier);
        QCOMPARE(bool(pairing->phone(phoneA)), listed);
        // With reads working again, the listed phone must get a signer from its untouched secret,
        // even though reading it failed a moment ago.
        secrets.failingReads.clear();
        if (listed)
            QVERIFY(verifiesFramesOf(*pairing, phoneA, earlier, QDateTime::currentDateTimeUtc()));
    }

    void openingFailsWhenTheStoreCantRead()
    {
        MemorySecretStore secrets;
        // A list that can't be read is an error, unlike one that can be read but not decoded. If
        // it opened as empty, the next save would replace the real list and lose every pairing.
        secrets.failingReads.insert(QStringLiteral("phones"));
        auto result = PairingStore::open(secrets, Clock::system());
        QVERIFY(!result);
        QCOMPARE(result.error(), MemorySecretStore::failure());
    }

    void undecodableListOpensEmptyAndIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("not JSON") << QByteArray("[{");
        QTest::newRow("an object") << QByteArray(R"({"id":"A"})");
        QTest::newRow("no pairedAt") << QByteArray(R"([{"id":"A","name":"n"}])");
        QTest::newRow("pairedAt a text") << QByteArray(R"([{"id":"A","name":"n","pairedAt":"2025-03-01"}])");
        // 1e300 is a valid JSON number but lies far beyond what a date can hold, so the range has
        // to be checked before it is converted.
        QTest::newRow("a huge time") << QByteArray(R"([{"id":"A","name":"n","pairedAt":1e300}])");
    }

    void undecodableListOpensEmptyAndIsKeptAside()
    {
        QFETCH(QByteArray, stored);
        MemorySecretStore secrets;
        secrets.entries.insert(QStringLiteral("phones"), stored);
        auto pairing = opened(secrets);
        QVERIFY(pairing);
        QVERIFY(pairing->phones().isEmpty());
        QCOMPARE(secrets.writes, 0); // opening writes nothing

        // The warning is expected here, and the test also fails if it doesn't come.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("could not be read; kept it as")));
        QVERIFY(pairing->pair(phoneA, QStringLiteral("A"), QDateTime::currentDateTimeUtc()));
        QStringList aside;
        // The end of the entry's name isn't fixed, so the copy is found by its prefix. There must
        // be exactly one, holding the old bytes unchanged, while "phones" now lists the new phone
        // alone.
        for (const QString& key : secrets.entries.keys())
            if (key.startsWith(QStringLiteral("phones.unreadable-")))
                aside.append(key);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(secrets.entries.value(aside.first()), stored);
        QCOMPARE(storedIDs(secrets), QStringList{phoneA});
    }

    void signerOfAPhoneWithoutSecretIsRetried()
    {
        MemorySecretStore secrets;
        ManualClock clock;
        QByteArray secret;
        {
            // The store that did the pairing is gone after this block, so a signer it may have
            // kept can't hide the missing secret from the next one.
            auto pairing = opened(secrets);
            secret = pairing->pair(phoneA, QStringLiteral("A"), clock.now()).value();
        }
        const QString entry = PairingStore::secretEntry(phoneA);
        secrets.entries.remove(entry);
        auto pairing = opened(secrets);
        // This failed lookup must not be remembered: once the secret is back, the same store
        // object has to find it without being reopened.
        QVERIFY(!pairing->signer(phoneA));
        secrets.entries.insert(entry, secret);
        QVERIFY(verifiesFramesOf(*pairing, phoneA, secret, clock.now()));
    }

    void renameKeepsFortyCharacters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        QTest::newRow("41 letters") << QString(41, u'x') << QString(40, u'x');
        QTest::newRow("40 letters") << QString(40, u'x') << QString(40, u'x');
        // The limit counts characters as a reader sees them, not UTF-16 units. An accented letter
        // here takes two units and an emoji four, so 40 of them are 80 and 160 units; a cut at 40
        // units would keep only 20 or 10.
        const QString accented = QStringLiteral("e\u0301"); // one character of two code points
        QTest::newRow("41 accented") << accented.repeated(41) << accented.repeated(40);
        const QString emoji = QStringLiteral("\U0001F44D\U0001F3FD"); // surrogates and a modifier
        QTest::newRow("41 emoji") << emoji.repeated(41) << emoji.repeated(40);
    }

    void renameKeepsFortyCharacters()
    {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        MemorySecretStore secrets;
        auto pairing = opened(secrets);
        QVERIFY(pairing->pair(phoneA, QStringLiteral("A"), QDateTime::currentDateTimeUtc()));
        pairing->rename(phoneA, name);
        QCOMPARE(pairing->phone(phoneA)->name, stored);
        // The new name must be saved at once, not just held in memory, and it appears in the JSON
        // as plain UTF-8.
        QVERIFY(secrets.entries.value(QStringLiteral("phones")).contains(stored.toUtf8()));
        pairing->rename(phoneB, name); // not paired: nothing happens
        QCOMPARE(pairing->phones().size(), 1);
    }

    void unpair()
    {
        MemorySecretStore secrets;
        auto pairing = opened(secrets);
        ManualClock clock;
        QVERIFY(pairing->pair(phoneA, QStringLiteral("A"), clock.now()));
        QVERIFY(pairing->pair(phoneB, QStringLiteral("B"), clock.now()));
        QVERIFY(pairing->signer(phoneA));

        // Removing an entry counts as a write in this store, so this makes the removal fail. The
        // phone must then stay listed and keep its signer, because a secret left behind without
        // its phone could no longer be removed through the list.
        secrets.failingWrites.insert(PairingStore::secretEntry(phoneA));
        QVERIFY(!pairing->unpair(phoneA)); // the secret stays: nothing changes
        QVERIFY(pairing->phone(phoneA));
        QVERIFY(pairing->signer(phoneA));
        secrets.failingWrites.clear();

        QVERIFY(pairing->unpair(phoneA));
        QVERIFY(!pairing->phone(phoneA));
        QVERIFY(!pairing->signer(phoneA));
        QVERIFY(!secrets.entries.contains(PairingStore::secretEntry(phoneA)));
        QCOMPARE(storedIDs(secrets), QStringList{phoneB});

        const int writes = secrets.writes;
        // Unpairing an unknown identifier succeeds, so a repeated request does no harm. It still
        // goes through both writes and leaves the other phone alone.
        QVERIFY(pairing->unpair(QStringLiteral("never paired")));
        QCOMPARE(secrets.writes, writes + 2); // the secret's removal and the unchanged list
        QCOMPARE(storedIDs(secrets), QStringList{phoneB});
    }

    void phoneIdentifierIsNeverAPath()
    {
        QTemporaryDir dir;
        FileSecretStore secrets(dir.path(), Clock::system());
        auto pairing = opened(secrets);
        // The identifier comes from the phone and becomes part of an entry name. The file store
        // keeps its entries as keys within one file, so the slashes and dots stay mere text and
        // the folder holds that file alone.
        const QString hostile = QStringLiteral("../../escaped/x");
        const auto secret = pairing->pair(hostile, QStringLiteral("n"), QDateTime::currentDateTimeUtc());
        QVERIFY(secret);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("dev-secrets.json")});
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("../escaped"))));
        QCOMPARE(secrets.read(PairingStore::secretEntry(hostile)).value(),
                 std::optional<QByteArray>(*secret));
    }

    void ipv4AddressesOfUpNonLoopbackInterfaces()
    {
        // eth0 up with two addresses (one twice) and an IPv6 one, lo up, wlan0 down.
        sockaddr_in v4[4] = {};
        // The addresses are used by index: 0 and 1 belong to eth0, 2 to lo and 3 to wlan0.
        const char* texts[] = {"192.168.1.20", "169.254.3.4", "127.0.0.1", "10.0.0.9"};
        for (int i = 0; i < 4; ++i) {
            v4[i].sin_family = AF_INET;
            inet_pton(AF_INET, texts[i], &v4[i].sin_addr);
        }
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        inet_pton(AF_INET6, "fe80::1", &v6.sin6_addr);
        char eth0[] = "eth0", lo[] = "lo", wlan0[] = "wlan0";
        ifaddrs list[7] = {};
        // Fills one node and links it to the next, in the form getifaddrs() returns; the last of
        // the seven ends the chain with null.
        const auto entry = [&](int i, char* name, unsigned flags, sockaddr* address) {
            list[i].ifa_name = name;
            list[i].ifa_flags = flags;
            list[i].ifa_addr = address;
            list[i].ifa_next = i + 1 < 7 ? &list[i + 1] : nullptr;
        };
        // The loopback interface comes first, so skipping it must not end the walk through the
        // list.
        entry(0, lo, IFF_UP | IFF_LOOPBACK, reinterpret_cast<sockaddr*>(&v4[2]));
        entry(1, eth0, IFF_UP, reinterpret_cast<sockaddr*>(&v4[0]));
        entry(2, eth0, IFF_UP, reinterpret_cast<sockaddr*>(&v6));
        entry(3, eth0, IFF_UP, reinterpret_cast<sockaddr*>(&v4[1]));
        entry(4, eth0, IFF_UP, reinterpret_cast<sockaddr*>(&v4[0]));
        entry(5, wlan0, 0, reinterpret_cast<sockaddr*>(&v4[3]));
        // getifaddrs() may report an interface without an address, so the pointer has to be
        // checked before the address family is read.
        entry(6, eth0, IFF_UP, nullptr);
        QCOMPARE(LocalNetwork::ipv4AddressesOf(list),
                 (QStringList{QStringLiteral("192.168.1.20"), QStringLiteral("169.254.3.4")}));
        // These two calls ask the real machine, whose addresses and name vary, so only what must
        // hold on any host is checked.
        QVERIFY(!PairingStore::localIPv4Addresses().contains(QStringLiteral("127.0.0.1")));
        QVERIFY(!PairingStore::localHostName().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPairingStore)
#include "tst_pairingstore.moc"
