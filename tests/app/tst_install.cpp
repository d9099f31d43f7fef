// The installed application: `cmake --install` into a prefix of the test's own puts the executable, its
// application library, the desktop entry and the icon where a Linux desktop looks for them, and the
// installed executable runs from there on its own.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Result run(const QString& program, const QStringList& arguments, int millis = 60'000)
{
    QProcess process;
    process.start(program, arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(millis))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT
    QTemporaryDir m_prefix;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        const Result install = run(QStringLiteral("cmake"),
                                   {QStringLiteral("--install"), qEnvironmentVariable("PALLISOR_BUILD_DIR"),
                                    QStringLiteral("--prefix"), m_prefix.path()});
        QVERIFY2(install.exitCode == 0, install.err.constData());
    }

    void installsWhereTheDesktopLooks_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("executable") << QStringLiteral("bin/pallisor-bridge");
        QTest::newRow("application library") << QStringLiteral("lib/pallisor-bridge/libpallisor-app.so");
        QTest::newRow("window library") << QStringLiteral("lib/pallisor-bridge/libpallisor-ui.so");
        QTest::newRow("desktop entry") << QStringLiteral("share/applications/pallisor-bridge.desktop");
        QTest::newRow("icon") << QStringLiteral("share/icons/hicolor/scalable/apps/pallisor-bridge.svg");
    }
    void installsWhereTheDesktopLooks()
    {
        QFETCH(QString, path);
        QVERIFY2(QFile::exists(m_prefix.filePath(path)), qPrintable(path));
    }

    // A valid entry that starts the installed executable by its absolute path, with the interfaces the
    // KDE Wayland session grants only to entries that ask for them.
    void desktopEntryIsValid()
    {
        const QString entry = m_prefix.filePath(QStringLiteral("share/applications/pallisor-bridge.desktop"));
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed (scripts/setup installs desktop-file-utils)");
        const Result validation = run(validator, {entry});
        QVERIFY2(validation.exitCode == 0 && validation.out.isEmpty(), validation.out.constData());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QVERIFY(lines.contains("Exec=" + m_prefix.filePath(QStringLiteral("bin/pallisor-bridge")).toUtf8()));
        QVERIFY(lines.contains("Icon=pallisor-bridge"));
        QVERIFY(lines.contains(
            "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management"));
    }

    // The installed executable finds its installed library (the build tree is nowhere beside it) and the
    // bridge starts: headless, it prints its pairing line.
    void installedBridgeRuns()
    {
        const QString executable = m_prefix.filePath(QStringLiteral("bin/pallisor-bridge"));
        const Result version = run(executable, {QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        QVERIFY(version.out.startsWith("pallisor-bridge "));

        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcess bridge;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME", "CODEX_HOME"})
            environment.remove(QString::fromLatin1(name));
        // Nothing advertised from a test.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent/pallisor-test-system-bus"));
        bridge.setProcessEnvironment(environment);
        bridge.start(executable,
                     {QStringLiteral("--data-dir"), home.filePath(QStringLiteral("data")),
                      QStringLiteral("--print-pairing"), QStringLiteral("--port"), QStringLiteral("0")});
        bridge.closeWriteChannel();
        QByteArray out;
        QVERIFY(QTest::qWaitFor(
            [&] {
                out += bridge.readAllStandardOutput();
                return out.contains('\n') || bridge.state() == QProcess::NotRunning;
            },
            10'000));
        bridge.terminate();
        QVERIFY(bridge.waitForFinished(5000));
        QVERIFY2(out.startsWith("PALLISOR_PAIRING_URL pallisor://pair?d="),
                 (out + bridge.readAllStandardError()).constData());
        QCOMPARE(bridge.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
