/*
 * Runs BridgeConfig::load and save against a config.json in a temporary folder and compares the
 * bytes on disk as well as the returned values. A missing file is created from fresh values and
 * the installed chat choices passed to load. A readable file is returned without touching it. One
 * that does not parse or has a member of the wrong type is renamed aside, with a warning, before a
 * fresh one takes its place. Each test makes its own folder, so no state passes between them.
 */
#include "bridge/stores/BridgeConfig.h"

#include "base/TextCodecs.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/TestFiles.h"

using namespace TestFiles;

namespace {

// Passed to load as a callable rather than a list. The order counts: the first-launch test expects
// chat.dot ahead of chat.claude in the written file.
const BridgeConfig::InstalledChatChoices twoInstalled = [] {
    return QList<BridgeConfig::ChatChoice>{{QStringLiteral("chat.dot"), QStringLiteral("ChatGPT")},
                                           {QStringLiteral("chat.claude"), QStringLiteral("Claude")}};
};

} // namespace

class TestBridgeConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The new folder holds no config.json, so load has to make up the values and also write them.
    void firstLaunchWritesAFreshFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        const BridgeConfig config = BridgeConfig::load(path, Clock::system(), twoInstalled);
        // The identifier differs on each fresh start, so its form is checked rather than its
        // value: upper case, and 36 characters, which is 32 hex digits and 4 hyphens with no
        // braces around them.
        QVERIFY(TextCodecs::parseUuid(config.macID));
        QCOMPARE(config.macID, config.macID.toUpper());
        QCOMPARE(config.macID.size(), 36);
        QCOMPARE(config.setupFinished, std::optional<bool>(false));
        QVERIFY(!config.devProjectDirectory);
        // The expected bytes are joined around the random macID. They pin the sorted members, the
        // space before each colon and the final newline. devProjectDirectory is unset and so left
        // out altogether, not written as null.
        QCOMPARE(contents(path), QByteArray("{\n"
                                            "  \"chatAgents\" : [\n"
                                            "    {\n"
                                            "      \"id\" : \"chat.dot\",\n"
                                            "      \"name\" : \"ChatGPT\"\n"
                                            "    },\n"
                                            "    {\n"
                                            "      \"id\" : \"chat.claude\",\n"
                                            "      \"name\" : \"Claude\"\n"
                                            "    }\n"
                                            "  ],\n"
                                            "  \"macID\" : \"") +
                                     config.macID.toLatin1() +
                                     QByteArray("\",\n"
                                                "  \"setupFinished\" : false\n"
                                                "}\n"));

        // The next start reads the same identifier and leaves the file byte for byte.
        const QByteArray written = contents(path);
        // Equality covers macID too: had load made a new identifier instead of reading the stored
        // one, this would fail.
        QCOMPARE(BridgeConfig::load(path, Clock::system(), twoInstalled), config);
        QCOMPARE(contents(path), written);
    }

    // Without the third argument load has no installed choices to offer.
    void noneInstalledGivesAnEmptyList()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        const BridgeConfig config = BridgeConfig::load(path, Clock::system());
        // The optional holds a value, an empty list. That differs from an optional without a
        // value, which is what a file lacking the member gives in the rows further down.
        QCOMPARE(config.chatAgents,
                 std::optional<QList<BridgeConfig::ChatChoice>>(QList<BridgeConfig::ChatChoice>()));
        QVERIFY(contents(path).contains("\"chatAgents\" : [],"));
    }

    void readableFilesLoadUnchanged_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Tells whether the loaded optional has a value, not whether the list has entries.
        QTest::addColumn<bool>("hasChatAgents");
        QTest::addColumn<std::optional<bool>>("setupFinished");
        QTest::newRow("only macID") << QByteArray(R"({"macID":"ABC"})") << false << std::optional<bool>();
        // An explicit null reads like a missing member and does not count as damage.
        QTest::newRow("null setupFinished")
            << QByteArray(R"({"macID":"ABC","setupFinished":null})") << false << std::optional<bool>();
        // The odd spacing and the unknown member would both be lost in a rewrite, so the byte
        // comparison would notice one.
        QTest::newRow("another member")
            << QByteArray(R"( { "other": [1], "macID" : "ABC", "setupFinished": true })") << false
            << std::optional<bool>(true);
        QTest::newRow("chat choices")
            << QByteArray(R"({"chatAgents":[{"id":"chat.claude","name":"Mine"}],"macID":"ABC"})") << true
            << std::optional<bool>();
    }

    void readableFilesLoadUnchanged()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, hasChatAgents);
        QFETCH(std::optional<bool>, setupFinished);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        QVERIFY(put(path, json));
        // The pattern "." matches any warning with at least one character. It has to be set before
        // load, since it acts only on messages that come later.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        const BridgeConfig config = BridgeConfig::load(path, Clock::system(), twoInstalled);
        QCOMPARE(config.macID, QStringLiteral("ABC"));
        // load is given two installed choices here, yet a file without chatAgents stays without
        // them: they fill in a fresh file only.
        QCOMPARE(config.chatAgents.has_value(), hasChatAgents);
        QCOMPARE(config.setupFinished, setupFinished);
        QCOMPARE(contents(path), json); // not rewritten
        QVERIFY(asideFiles(dir.path(), QStringLiteral("config.json")).isEmpty());
    }

    // Each row must be refused as a whole, even where macID itself could be used.
    void damagedFileIsMovedAsideThenReplaced_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("macID a number") << QByteArray(R"({"macID":12})");
        QTest::newRow("no macID") << QByteArray(R"({"setupFinished":true})");
        // A single incomplete choice spoils the file; it is not dropped from the list.
        QTest::newRow("chat choice without name")
            << QByteArray(R"({"macID":"A","chatAgents":[{"id":"chat.claude"}]})");
        QTest::newRow("setupFinished a text") << QByteArray(R"({"macID":"A","setupFinished":"yes"})");
        // The closing brace is missing, so this is no JSON at all, as after a slip in a text
        // editor.
        QTest::newRow("a typo") << QByteArray("{\"macID\":\"A\",\n\"devProjectDirectory\":\"~/code\"\n");
        // A file that exists with zero bytes is damage, not a first launch, so it is moved aside
        // as well.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("an array") << QByteArray("[]");
    }

    void damagedFileIsMovedAsideThenReplaced()
    {
        QFETCH(QByteArray, json);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        QVERIFY(put(path, json));
        // Must come before load. It also makes the warning mandatory: the test fails if no such
        // message arrives.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("could not be read; moved it aside")));
        const BridgeConfig config = BridgeConfig::load(path, Clock::system());
        // Two rows hold the macID "A", which is no UUID, so this shows that nothing is carried
        // over from the damaged file. The row with setupFinished true proves the same by coming
        // back as false.
        QVERIFY(TextCodecs::parseUuid(config.macID));
        QCOMPARE(config.setupFinished, std::optional<bool>(false));
        const QStringList aside = asideFiles(dir.path(), QStringLiteral("config.json"));
        QCOMPARE(aside.size(), 1);
        QCOMPARE(contents(dir.filePath(aside.first())), json);       // the user's file is kept
        // A second load can give an equal macID only by reading it from disk, since a fresh one
        // would differ.
        QCOMPARE(BridgeConfig::load(path, Clock::system()), config); // and the new one is in place
    }

    void unreadableFileIsMovedAsideToo()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        // A folder under the file's name exists but cannot be read as a file. Renaming works on it
        // all the same, which frees the name for the new file.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("config.json")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("could not be read; moved it aside")));
        const BridgeConfig config = BridgeConfig::load(path, Clock::system());
        QCOMPARE(asideFiles(dir.path(), QStringLiteral("config.json")).size(), 1);
        QCOMPARE(BridgeConfig::load(path, Clock::system()), config);
    }

    void savesSortedPrettyWithPlainSlashes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        // The members stand in reverse order on one line, so the sorting and the indents in the
        // result must come from save. macID "M" is accepted: load asks for a text, not for a UUID.
        QVERIFY(
            put(path,
                R"({"zzz":1,"setupFinished":true,"macID":"M","devProjectDirectory":"~/code/pallisor/app"})"));
        BridgeConfig config = BridgeConfig::load(path, Clock::system());
        // Sets a member the file lacked, to show that save writes the current fields and not the
        // text that was loaded.
        config.chatAgents =
            QList<BridgeConfig::ChatChoice>{{QStringLiteral("chat.claude"), QStringLiteral("Claude")}};
        QVERIFY(config.save(path));
        // The slashes in the folder stay plain, not escaped as \/, which JSON would also allow.
        QCOMPARE(contents(path), QByteArray("{\n"
                                            "  \"chatAgents\" : [\n"
                                            "    {\n"
                                            "      \"id\" : \"chat.claude\",\n"
                                            "      \"name\" : \"Claude\"\n"
                                            "    }\n"
                                            "  ],\n"
                                            "  \"devProjectDirectory\" : \"~/code/pallisor/app\",\n"
                                            "  \"macID\" : \"M\",\n"
                                            "  \"setupFinished\" : true\n"
                                            "}\n")); // the unknown member is gone
    }

    // save does not create the parent folder; it returns false, and the caller has to look at that
    // result.
    void failedSaveIsReported()
    {
        QTemporaryDir dir;
        QVERIFY(!BridgeConfig::fresh().save(dir.filePath(QStringLiteral("missing/config.json"))));
    }
};

QTEST_GUILESS_MAIN(TestBridgeConfig)
#include "tst_bridgeconfig.moc"
