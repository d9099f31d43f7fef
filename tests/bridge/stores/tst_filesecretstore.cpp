/*
 * Exercises FileSecretStore, which keeps all its secrets as base64 texts in one JSON object,
 * dev-secrets.json, in the folder it is given. Both write and remove read the current file, change
 * one entry and write the whole object back with mode 0600. Reading has no side effects and treats
 * a damaged file as empty; the next change moves that file aside first. The tests look at the raw
 * bytes, the file mode and the names in the folder as well as the returned results.
 */
#include "base/Clock.h"
#include "bridge/stores/FileSecretStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/TestFiles.h"

#include <sys/stat.h>

using namespace TestFiles;

class TestFileSecretStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsNothingAndCreatesNothingUntilWritten()
    {
        QTemporaryDir dir;
        FileSecretStore store(dir.path(), Clock::system());
        // The result has two layers: ok() tells whether the read worked, and the optional inside
        // tells whether the key exists. A missing key is ok with an empty optional.
        auto read = store.read(QStringLiteral("phones"));
        QVERIFY(read.ok());
        QVERIFY(!read->has_value());
        QVERIFY(!QFile::exists(store.path()));

        // Deleting a missing key is no error, and still writes the (empty) file.
        QVERIFY(store.remove(QStringLiteral("phones")).ok());
        QCOMPARE(contents(store.path()), QByteArray("{}"));
        QCOMPARE(modeOf(store.path()), 0600);
    }

    void writesCompactBase64AndOwnerOnly()
    {
        QTemporaryDir dir;
        FileSecretStore store(dir.path(), Clock::system());
        QVERIFY(store.write(QStringLiteral("phones"), "[]").ok());
        // The two bytes of "[]", 5B 5D, encode to W10=. There is no space or newline in the file,
        // unlike in config.json.
        QCOMPARE(contents(store.path()), QByteArray(R"({"phones":"W10="})"));
        QCOMPARE(modeOf(store.path()), 0600);

        // The explicit length is needed: the first byte is zero, and without a length the array
        // would end there and be empty.
        const QByteArray binary("\x00\xff\x10 secret \x00", 11);
        QVERIFY(store.write(QStringLiteral("tls.privateKey"), binary).ok());
        QVERIFY(store.write(QStringLiteral("phones"), "[1]").ok()); // replaces, keeps the other entry
        QCOMPARE(store.read(QStringLiteral("tls.privateKey")).value(), std::optional<QByteArray>(binary));
        QCOMPARE(store.read(QStringLiteral("phones")).value(), std::optional<QByteArray>("[1]"));

        // Removing one entry rewrites the file, so the other one is read again to see that it
        // survived.
        QVERIFY(store.remove(QStringLiteral("phones")).ok());
        QVERIFY(!store.read(QStringLiteral("phones")).value().has_value());
        QCOMPARE(store.read(QStringLiteral("tls.privateKey")).value(), std::optional<QByteArray>(binary));
    }

    void correctsTheModeOfAnExistingFile()
    {
        QTemporaryDir dir;
        FileSecretStore store(dir.path(), Clock::system());
        QVERIFY(put(store.path(), R"({"a":"YQ=="})"));
        // Mode 0644, readable by group and others. Reading does not mind it; the write that
        // follows has to narrow it to 0600.
        QVERIFY(QFile::setPermissions(store.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                        QFile::ReadOther));
        QCOMPARE(store.read(QStringLiteral("a")).value(), std::optional<QByteArray>("a"));
        QVERIFY(store.write(QStringLiteral("b"), "b").ok());
        QCOMPARE(modeOf(store.path()), 0600);
        // The entry that was there before is kept, and the members come out sorted by key.
        QCOMPARE(contents(store.path()), QByteArray(R"({"a":"YQ==","b":"Yg=="})"));
    }

    void noCacheBetweenStoresOnOneFolder()
    {
        QTemporaryDir dir;
        FileSecretStore first(dir.path(), Clock::system());
        FileSecretStore second(dir.path(), Clock::system());
        QVERIFY(first.write(QStringLiteral("k1"), "one").ok());
        // second was made before k1 was written. Had it kept a copy of the file from then, this
        // write would drop k1.
        QVERIFY(second.write(QStringLiteral("k2"), "two").ok());
        QCOMPARE(first.read(QStringLiteral("k2")).value(), std::optional<QByteArray>("two"));
        QCOMPARE(second.read(QStringLiteral("k1")).value(), std::optional<QByteArray>("one"));
    }

    void damagedFileReadsEmptyAndIsMovedAsideBeforeAWrite_data()
    {
        QTest::addColumn<QByteArray>("damaged");
        QTest::newRow("not JSON") << QByteArray(R"({"phones":"W10=")");
        QTest::newRow("an array") << QByteArray(R"(["W10="])");
        // One member of the wrong type condemns the whole file, so the sound phones entry reads as
        // missing too.
        QTest::newRow("a number member") << QByteArray(R"({"phones":"W10=","x":1})");
        // The padding is required: W10= is accepted in other tests, W10 without the equals sign is
        // damage.
        QTest::newRow("not base64") << QByteArray(R"({"phones":"W10"})");
        // An existing file of zero bytes is damaged, whereas a missing file is simply an empty
        // store with nothing to move.
        QTest::newRow("empty file") << QByteArray();
    }

    void damagedFileReadsEmptyAndIsMovedAsideBeforeAWrite()
    {
        QFETCH(QByteArray, damaged);
        QTemporaryDir dir;
        FileSecretStore store(dir.path(), Clock::system());
        QVERIFY(put(store.path(), damaged));
        QVERIFY(!store.read(QStringLiteral("phones")).value().has_value());
        QVERIFY(asideFiles(dir.path(), QStringLiteral("dev-secrets.json"))
                    .isEmpty()); // reading alone moves nothing

        // Set only now, because the write is the step that has to warn. The test fails if the
        // message does not come.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("could not be read; moved it aside")));
        QVERIFY(store.write(QStringLiteral("tls.certificate"), "cert").ok());
        const QStringList aside = asideFiles(dir.path(), QStringLiteral("dev-secrets.json"));
        QCOMPARE(aside.size(), 1);
        QCOMPARE(contents(dir.filePath(aside.first())), damaged); // the user's data is kept
        // Only the new entry is there: nothing is rescued from the damaged file, not even from the
        // rows whose phones entry could be decoded.
        QCOMPARE(contents(store.path()), QByteArray(R"({"tls.certificate":"Y2VydA=="})"));

        // The new file is sound: the next write moves nothing more.
        QVERIFY(store.write(QStringLiteral("phones"), "[]").ok());
        QCOMPARE(asideFiles(dir.path(), QStringLiteral("dev-secrets.json")).size(), 1);
    }

    // The aside name carries the time of the store's clock.
    void unreadableFileIsMovedAsideToo()
    {
        QTemporaryDir dir;
        // This is 2025-03-01 09:30:00 UTC, which gives the ending 20250301T093000Z expected below.
        // A fixed clock is what allows comparing the full name.
        const ManualClock clock(QDateTime::fromMSecsSinceEpoch(1740821400000, Qt::UTC));
        FileSecretStore store(dir.path(), clock);
        QVERIFY(
            QDir(dir.path()).mkdir(QLatin1StringView(FileSecretStore::fileName))); // exists, can't be read
        QVERIFY(!store.read(QStringLiteral("phones")).value().has_value());
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("could not be read; moved it aside")));
        // remove takes the same path as write: it moves the unreadable entry aside and then saves,
        // here an empty object, even though the key was never there.
        QVERIFY(store.remove(QStringLiteral("phones")).ok());
        QCOMPARE(asideFiles(dir.path(), QStringLiteral("dev-secrets.json")),
                 QStringList{QStringLiteral("dev-secrets.json.unreadable-20250301T093000Z")});
        QCOMPARE(contents(store.path()), QByteArray("{}"));
    }

    void failedSaveIsReportedWithoutTheSecret()
    {
        QTemporaryDir dir;
        // The store can be built on a folder that does not exist. It does not create the folder,
        // so the first save is what fails.
        FileSecretStore store(dir.filePath(QStringLiteral("missing-folder")), Clock::system());
        auto written = store.write(QStringLiteral("phone.A.secret"), "TOPSECRETBYTES");
        QVERIFY(!written.ok());
        // The status is set for keychain errors only; a file error carries just its text, which
        // names the file.
        QVERIFY(!written.error().keychainStatus);
        QVERIFY(written.error().text.contains(QStringLiteral("dev-secrets.json")));
        QVERIFY(!written.error().text.contains(QStringLiteral("TOPSECRET")));
        // The first nine bytes, TOPSECRET, fill three groups of three and so encode to exactly
        // these twelve characters. The base64 of the longer secret begins with them, so this finds
        // it whatever follows.
        QVERIFY(!written.error().text.contains(QStringLiteral("VE9QU0VDUkVU"))); // nor its base64
        // remove has to save as well, even for a key that is not there, so it fails like write.
        QVERIFY(!store.remove(QStringLiteral("x")).ok());
        QVERIFY(!store.read(QStringLiteral("x")).value().has_value()); // reading never fails
    }

    void keychainErrorText()
    {
        QCOMPARE(SecretStoreError::keychain(-25308, QStringLiteral("User interaction is not allowed.")).text,
                 QStringLiteral("Keychain error -25308: User interaction is not allowed."));
        // An empty message becomes "unknown" in the text, while the number stays available in
        // keychainStatus for callers that need to tell errors apart.
        const auto unknown = SecretStoreError::keychain(-1234, {});
        QCOMPARE(unknown.text, QStringLiteral("Keychain error -1234: unknown"));
        QCOMPARE(unknown.keychainStatus, std::optional<qint32>(-1234));
    }
};

QTEST_GUILESS_MAIN(TestFileSecretStore)
#include "tst_filesecretstore.moc"
