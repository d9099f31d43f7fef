/*
 * Runs the built executable as a child process and judges it from outside, by its exit status and
 * its two output streams. Most tests first copy it into a temporary folder, so what lies beside
 * the copy decides what it can load: nothing, a fake library with the entry function, or one
 * without it. Status 1 stands for a library or entry that can't be had, 2 for a wrong command
 * line; otherwise the status is the library's own result, or 0 from the executable itself.
 */
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString executable()
{
    // With the variable unset this becomes /app/pallisor-bridge, so the tests need the build
    // folder in their environment.
    return qEnvironmentVariable("PALLISOR_BUILD_DIR") + QStringLiteral("/app/pallisor-bridge");
}

struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Result run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // The child meets the end of its standard input at once, so one that reads it doesn't wait for
    // the test.
    process.closeWriteChannel();
    if (!process.waitForFinished(5000))
        process.kill();
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// The copy of the executable in a folder of its own, optionally with a library beside it.
QString copyExecutable(const QTemporaryDir& dir)
{
    // The QTemporaryDir deletes its folder when it is destroyed, so the caller has to keep it
    // until the copy has run.
    const QString copy = dir.filePath(QStringLiteral("pallisor-bridge"));
    QFile::copy(executable(), copy);
    return copy;
}

} // namespace

class TestEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The hook mode runs once per tool call: the executable must not pull in Qt's widget, GUI or network
    // libraries, which the application library brings only when it is loaded.
    void linksQtCoreOnly()
    {
        const Result readelf = run(QStringLiteral("readelf"), {QStringLiteral("-d"), executable()});
        QCOMPARE(readelf.exitCode, 0);
        // Takes the name between the brackets: "(NEEDED) Shared library: [libQt6Core.so.6]" gives
        // libQt6Core.so.6. Other lines of the dynamic section don't match and are passed over.
        const QRegularExpression needed(QStringLiteral(R"(\(NEEDED\).*\[(.+)\])"));
        QStringList libraries;
        for (const QByteArray& line : readelf.out.split('\n')) {
            const auto match = needed.match(QString::fromUtf8(line));
            if (match.hasMatch())
                libraries.append(match.captured(1));
        }
        // Without this, output the pattern no longer fits would satisfy the OpenSSL check below,
        // which expects an empty list.
        QVERIFY(!libraries.isEmpty());
        const QStringList qt = libraries.filter(QRegularExpression(QStringLiteral("^libQt")));
        // Compares the whole filtered list, so one more Qt library fails the test as surely as a
        // missing Core.
        QCOMPARE(qt, QStringList{QStringLiteral("libQt6Core.so.6")});
        // The phone road's signer brings OpenSSL into kit; the hook mode never signs, so it must not load it.
        QCOMPARE(libraries.filter(QRegularExpression(QStringLiteral("^lib(crypto|ssl)\\."))), QStringList());
    }

    void missingLibraryIsOneClearLine()
    {
        QTemporaryDir dir;
        const Result result = run(copyExecutable(dir), {});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.out, QByteArray());
        // Exactly one line feed: a second line of explanation would fail, and so would a message
        // without its line end.
        QCOMPARE(result.err.count('\n'), 1);
        QVERIFY2(result.err.contains("libpallisor-app.so"), result.err.constData());
    }

    void missingEntryIsOneClearLine()
    {
        QTemporaryDir dir;
        const QString copy = copyExecutable(dir);
        // This library loads, having been built without the entry, so the failure comes from
        // looking up the function. The message must therefore name the function.
        QVERIFY(QFile::copy(QStringLiteral(FAKE_LIBRARY_WITHOUT_ENTRY),
                            dir.filePath(QStringLiteral("libpallisor-app.so"))));
        const Result result = run(copy, {});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err.count('\n'), 1);
        QVERIFY2(result.err.contains("pallisorApplicationMain"), result.err.constData());
    }

    void loadsTheLibraryBesideItAndReturnsItsResult_data()
    {
        QTest::addColumn<QString>("lastArgument");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("success") << QStringLiteral("--mock") << 0;
        // The fake library returns 3 for this last argument and 0 for others. As 3 is neither the
        // 1 of a failed load nor the 2 of a wrong command line, it can only have come through from
        // the library.
        QTest::newRow("failure") << QStringLiteral("--print-pairing") << 3;
    }
    void loadsTheLibraryBesideItAndReturnsItsResult()
    {
        QFETCH(QString, lastArgument);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        const QString copy = copyExecutable(dir);
        QVERIFY(QFile::copy(QStringLiteral(FAKE_APPLICATION_LIBRARY),
                            dir.filePath(QStringLiteral("libpallisor-app.so"))));
        // The library counts three arguments: the program's name, --port=0 and the last one. The
        // command line thus reaches it whole.
        const Result result = run(copy, {QStringLiteral("--port=0"), lastArgument});
        QCOMPARE(result.exitCode, exitCode);
        QCOMPARE(result.out,
                 QByteArray("application main with 3 arguments, last ") + lastArgument.toUtf8() + '\n');
    }

    // The usage, the version and a wrong command line are answered by the executable alone: no library
    // beside this copy, so nothing can start.
    void commandLineAnsweredBeforeAnythingStarts_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // a pattern; empty: nothing at all
        QTest::addColumn<QString>("err");
        // A dot doesn't match a line feed, hence (.|\n)* to cross lines. The options have to
        // appear in this order, with any text between them.
        const QString usage = QStringLiteral("^Usage: pallisor-bridge \\[options\\]\n(.|\n)*--data-dir "
                                             "<folder>(.|\n)*--port <port>(.|\n)*--print-pairing(.|\n)*--mock"
                                             "(.|\n)*--pallisor-hook(.|\n)*");
        QTest::newRow("help") << QStringList{"--help"} << 0 << usage << QString();
        QTest::newRow("short help") << QStringList{"-h"} << 0 << usage << QString();
        // Help is answered even when valid options come before it.
        QTest::newRow("help among options")
            << QStringList{"--port", "0", "--help"} << 0 << usage << QString();
        QTest::newRow("version") << QStringList{"--version"} << 0
                                 << QStringLiteral("^pallisor-bridge \\d+\\.\\d+\\.\\d+\n$") << QString();
        // Builds the pattern for standard error: the message, a blank line, then the usage. The
        // message is escaped so that its dots match literally, and mid(1) drops the usage's ^,
        // which could not match in the middle of the text.
        const auto wrong = [&](const char* first) {
            return QStringLiteral("^pallisor-bridge: ") +
                   QRegularExpression::escape(QString::fromUtf8(first)) + QStringLiteral("\n\n") +
                   usage.mid(1);
        };
        QTest::newRow("unknown option")
            << QStringList{"--bogus"} << 2 << QString() << wrong("Unknown option 'bogus'.");
        QTest::newRow("stray word") << QStringList{"main"} << 2 << QString()
                                    << wrong("Unexpected argument 'main'.");
        QTest::newRow("unknown demo") << QStringList{"--mock", "tour"} << 2 << QString()
                                      << wrong("Unknown demo 'tour': --mock plays main or burst.");
        // Leading digits aren't enough; the whole value has to be a number.
        QTest::newRow("port not a number")
            << QStringList{"--port", "80x"} << 2 << QString()
            << wrong("'80x' is not a port: --port takes a number from 0 to 65535.");
        // One past the highest port, 65535, and written with = to cover that form too.
        QTest::newRow("port too large")
            << QStringList{"--port=65536"} << 2 << QString()
            << wrong("'65536' is not a port: --port takes a number from 0 to 65535.");
        QTest::newRow("data folder missing")
            << QStringList{"--data-dir"} << 2 << QString() << wrong("Missing value after '--data-dir'.");
        // An option that follows is not swallowed as the folder's name.
        QTest::newRow("data folder taken by an option")
            << QStringList{"--data-dir", "--print-pairing"} << 2 << QString()
            << wrong("Missing value after '--data-dir'.");
    }
    void commandLineAnsweredBeforeAnythingStarts()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QTemporaryDir dir;
        const Result result = run(copyExecutable(dir), arguments);
        QCOMPARE(result.exitCode, exitCode);
        const auto matches = [](const QByteArray& text, const QString& pattern) {
            // An empty pattern needs its own case, because as a regular expression it would match
            // any text.
            return pattern.isEmpty() ? text.isEmpty()
                                     : QRegularExpression(pattern).match(QString::fromUtf8(text)).hasMatch();
        };
        QVERIFY2(matches(result.out, out), result.out.constData());
        QVERIFY2(matches(result.err, err), result.err.constData());
    }

    // The hook flag comes second, after an option that isn't known. An unknown option alone ends
    // with status 2 and the usage, so status 0 and silence show that the flag is looked for before
    // the options are judged.
    void hookFlagAnywhereSelectsHookMode()
    {
        QTemporaryDir dir;
        // No library beside this copy: only the hook mode can give status 0 and silence.
        const Result result =
            run(copyExecutable(dir), {QStringLiteral("--x"), QStringLiteral("--pallisor-hook")});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QByteArray());
        QCOMPARE(result.err, QByteArray());
    }
};

// Runs without a GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(TestEntry)
#include "tst_entry.moc"
