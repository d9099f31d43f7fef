#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString executable()
{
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
    process.closeWriteChannel();
    if (!process.waitForFinished(5000))
        process.kill();
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// The copy of the executable in a folder of its own, optionally with a library beside it.
QString copyExecutable(const QTemporaryDir& dir)
{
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
        const QRegularExpression needed(QStringLiteral(R"(\(NEEDED\).*\[(.+)\])"));
        QStringList libraries;
        for (const QByteArray& line : readelf.out.split('\n')) {
            const auto match = needed.match(QString::fromUtf8(line));
            if (match.hasMatch())
                libraries.append(match.captured(1));
        }
        QVERIFY(!libraries.isEmpty());
        const QStringList qt = libraries.filter(QRegularExpression(QStringLiteral("^libQt")));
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
        QCOMPARE(result.err.count('\n'), 1);
        QVERIFY2(result.err.contains("libpallisor-app.so"), result.err.constData());
    }

    void missingEntryIsOneClearLine()
    {
        QTemporaryDir dir;
        const QString copy = copyExecutable(dir);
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
        QTest::newRow("failure") << QStringLiteral("--fail") << 3;
    }
    void loadsTheLibraryBesideItAndReturnsItsResult()
    {
        QFETCH(QString, lastArgument);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        const QString copy = copyExecutable(dir);
        QVERIFY(QFile::copy(QStringLiteral(FAKE_APPLICATION_LIBRARY),
                            dir.filePath(QStringLiteral("libpallisor-app.so"))));
        const Result result = run(copy, {QStringLiteral("main"), lastArgument});
        QCOMPARE(result.exitCode, exitCode);
        QCOMPARE(result.out,
                 QByteArray("application main with 3 arguments, last ") + lastArgument.toUtf8() + '\n');
    }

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

QTEST_GUILESS_MAIN(TestEntry)
#include "tst_entry.moc"
