/*
 * Checks how BridgeOptions::parse turns the command line into options, by a table of argument
 * lists and expected fields, and how the default data folder follows the environment. As the rows
 * show, parse reports no error: a bad or missing value leaves its option unset, and the words
 * after it are still read. The row names are labels only; the expected columns carry the rules.
 */
#include "bridge/BridgeOptions.h"

#include <QDir>
#include <QTest>

using Mock = BridgeOptions::MockScript;
// Lets these optionals serve as column types in the test table.
Q_DECLARE_METATYPE(std::optional<BridgeOptions::MockScript>)
Q_DECLARE_METATYPE(std::optional<quint16>)

class TestBridgeOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::optional<Mock>>("mock");
        QTest::addColumn<QString>("dataDirectory"); // empty: the default
        QTest::addColumn<bool>("devSecrets");
        QTest::addColumn<std::optional<quint16>>("port");
        QTest::addColumn<bool>("printPairing");
        // Typed empty values, because the data given in a row must match its column's type
        // exactly; a bare std::nullopt would not.
        const std::optional<quint16> noPort;
        const std::optional<Mock> noMock;
        const QString home = QDir::homePath();

        QTest::newRow("defaults") << QStringList{} << noMock << QString() << false << noPort << false;
        QTest::newRow("mock last") << QStringList{"--mock"} << std::optional(Mock::main) << QString() << false
                                   << noPort << false;
        // The word after --mock picks the script only if it is one, so --port is still read here
        // as an option of its own.
        QTest::newRow("mock then port") << QStringList{"--mock", "--port", "443"} << std::optional(Mock::main)
                                        << QString() << false << std::optional<quint16>(443) << false;
        QTest::newRow("mock burst") << QStringList{"--mock", "burst"} << std::optional(Mock::burst)
                                    << QString() << false << noPort << false;
        // A next word that is an option stays one: the script is main and printPairing still comes
        // out true.
        QTest::newRow("mock other word consumed")
            << QStringList{"--mock", "--print-pairing"} << std::optional(Mock::main) << QString() << false
            << noPort << true;
        // An unknown script name falls back to main, and reading goes on after it.
        QTest::newRow("mock word eaten") << QStringList{"--mock", "other", "--print-pairing"}
                                         << std::optional(Mock::main) << QString() << false << noPort << true;
        // The tilde becomes the home folder. Naming a data folder also turns on devSecretsFile, as
        // in each row where one is accepted.
        QTest::newRow("data dir tilde") << QStringList{"--data-dir", "~/d"} << noMock
                                        << QDir::cleanPath(home + "/d") << true << noPort << false;
        // A word that starts with dashes is not taken as the folder, so the default folder stays,
        // devSecretsFile stays off and --print-pairing still counts.
        QTest::newRow("data dir needs a value")
            << QStringList{"--data-dir", "--print-pairing"} << noMock << QString() << false << noPort << true;
        QTest::newRow("data dir relative")
            << QStringList{"--data-dir", "rel"} << noMock << QDir::current().absoluteFilePath("rel") << true
            << noPort << false;
        QTest::newRow("port plus") << QStringList{"--port", "+443"} << noMock << QString() << false
                                   << std::optional<quint16>(443) << false;
        // One more than 65535, the largest quint16. It is refused and not wrapped round to 0.
        QTest::newRow("port overflow")
            << QStringList{"--port", "65536"} << noMock << QString() << false << noPort << false;
        // The number has to be the whole word: 80x is not read as 80.
        QTest::newRow("port letters") << QStringList{"--port", "80x", "--print-pairing"} << noMock
                                      << QString() << false << noPort << true;
        QTest::newRow("port negative skipped")
            << QStringList{"--port", "-1"} << noMock << QString() << false << noPort << false;
        QTest::newRow("port last") << QStringList{"--port"} << noMock << QString() << false << noPort
                                   << false;
        // The last --port decides even when its value is bad: abc clears the 444 set before it.
        QTest::newRow("port last wins") << QStringList{"--port", "444", "--port", "abc"} << noMock
                                        << QString() << false << noPort << false;
        // Zero is a port that was given, which differs from no port at all.
        QTest::newRow("port zero") << QStringList{"--port", "0"} << noMock << QString() << false
                                   << std::optional<quint16>(0) << false;
        QTest::newRow("port empty") << QStringList{"--port", ""} << noMock << QString() << false << noPort
                                    << false;
        QTest::newRow("print twice") << QStringList{"--print-pairing", "--print-pairing"} << noMock
                                     << QString() << false << noPort << true;
        QTest::newRow("joined form")
            << QStringList{"--port=443", "--data-dir=rel"} << noMock << QDir::current().absoluteFilePath("rel")
            << true << std::optional<quint16>(443) << false;
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(std::optional<Mock>, mock);
        QFETCH(QString, dataDirectory);
        QFETCH(bool, devSecrets);
        QFETCH(std::optional<quint16>, port);
        QFETCH(bool, printPairing);
        // parse expects the full argument list with the program's path first; the rows leave it
        // out.
        arguments.prepend(QStringLiteral("/usr/bin/pallisor-bridge"));
        const BridgeOptions options = BridgeOptions::parse(arguments);
        QCOMPARE(options.mock, mock);
        // The default is worked out when the test runs, as it depends on the home folder and
        // XDG_DATA_HOME.
        QCOMPARE(options.dataDirectory,
                 dataDirectory.isEmpty() ? BridgeOptions::defaultDataDirectory() : dataDirectory);
        QCOMPARE(options.devSecretsFile, devSecrets);
        QCOMPARE(options.port, port);
        QCOMPARE(options.printPairing, printPairing);
    }

    void defaultFolderFollowsXdg()
    {
        // Kept so that the variable can be put back: it belongs to the whole process, and the
        // default folder depends on it.
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", "/tmp/xdg");
        QCOMPARE(BridgeOptions::defaultDataDirectory(), QStringLiteral("/tmp/xdg/Pallisor Bridge"));
        // With the variable unset, the folder falls back to .local/share under the home folder.
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(BridgeOptions::defaultDataDirectory(),
                 QDir::cleanPath(QDir::homePath() + QStringLiteral("/.local/share/Pallisor Bridge")));
        // A null value means the variable was not set at first, and after the unset above that is
        // already so again.
        if (!saved.isNull())
            qputenv("XDG_DATA_HOME", saved);
    }
};

QTEST_GUILESS_MAIN(TestBridgeOptions)
#include "tst_bridgeoptions.moc"
