#pragma once

#include "protocol/PairingInvite.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/TestDesktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

// The real executable, started as a user starts it, with a home folder of its own so it never looks at the
// user's agent settings.
namespace BridgeProcess {

constexpr int startMillis = 10'000;
inline const QByteArray urlPrefix = QByteArrayLiteral("PALLISOR_PAIRING_URL ");

inline QString buildDir()
{
    return qEnvironmentVariable("PALLISOR_BUILD_DIR");
}

inline QString executable()
{
    return QDir(buildDir()).filePath("app/pallisor-bridge");
}

// Why the executable can't be run from this build, or empty when it can.
inline QString missing()
{
    if (!QFileInfo(executable()).isExecutable())
        return QStringLiteral("the bridge executable is not built");
    if (!QFileInfo::exists(QDir(buildDir()).filePath("app/libpallisor-app.so")))
        return QStringLiteral("the application library is not built");
    if (!QFileInfo::exists(QDir(buildDir()).filePath("ui/libpallisor-ui.so")))
        return QStringLiteral("the window library is not built");
    return {};
}

// `extra` is added to the environment, and `unset` taken out of it (after the defaults below).
inline std::unique_ptr<QProcess> start(const QString& home, const QStringList& arguments,
                                       const QProcessEnvironment& extra = {}, const QStringList& unset = {})
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.remove("CODEX_HOME");
    environment.remove("XDG_DATA_HOME");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Nothing advertised from a test: see PrivateHome.
    if (qEnvironmentVariableIsEmpty("PALLISOR_AVAHI_NETNS"))
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/pallisor-test-system-bus");
    for (const QString& name : extra.keys())
        environment.insert(name, extra.value(name));
    for (const QString& name : unset)
        environment.remove(name);
    process->setProcessEnvironment(environment);
    process->start(executable(), arguments);
    process->closeWriteChannel();
    return process;
}

inline void stop(QProcess& process)
{
    stopTestProcess(process, 5000);
}

// The invite of a bridge started with --print-pairing, read from its first line; everything read from
// standard output is appended to `out`.
inline std::optional<PairingInvite> waitForInvite(QProcess& process, QByteArray& out)
{
    (void)QTest::qWaitFor(
        [&] {
            out += process.readAllStandardOutput();
            return out.count('\n') >= 2 || process.state() == QProcess::NotRunning;
        },
        startMillis);
    const QList<QByteArray> lines = out.split('\n');
    if (lines.isEmpty() || !lines[0].startsWith(urlPrefix))
        return std::nullopt;
    return PairingInvite::fromUrl(QString::fromUtf8(lines[0].mid(urlPrefix.size())));
}

// The executable started with a home and a data folder of its own and --print-pairing, its invite read.
// ok() says whether it got that far; output() holds what it printed meanwhile.
class Started {
    QTemporaryDir m_home; // first made, last gone: the process ends before its folders do

public:
    explicit Started(const QProcessEnvironment& extra = {}, const QStringList& unset = {})
    {
        if (!m_home.isValid() || !folder.isValid())
            return;
        process = start(m_home.path(), {"--data-dir", folder.path(), "--print-pairing", "--port", "0"}, extra,
                        unset);
        invite = waitForInvite(*process, m_out);
    }
    ~Started()
    {
        if (process)
            stop(*process);
    }
    bool ok() const { return invite.has_value(); }
    const char* output() const { return m_out.constData(); }

    TempDataFolder folder;
    std::unique_ptr<QProcess> process;
    std::optional<PairingInvite> invite;

private:
    QByteArray m_out;
};

// A memory figure of the process from /proc in bytes ("VmRSS" now, "VmHWM" its peak); 0 when unreadable.
inline qint64 memoryBytes(qint64 pid, const QByteArray& field = "VmRSS")
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

} // namespace BridgeProcess
