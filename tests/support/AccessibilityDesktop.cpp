#include "AccessibilityDesktop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

namespace {

constexpr int startTimeoutMs = 10000;

// Starts program, whose first line of output is what the caller needs (the display number, the address).
QString startAndReadLine(QProcess& process, const QString& program, const QStringList& arguments,
                         const QProcessEnvironment& environment)
{
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    QDeadlineTimer deadline(startTimeoutMs);
    while (!process.canReadLine() && !deadline.hasExpired() && process.state() != QProcess::NotRunning)
        process.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
    return QString::fromUtf8(process.readLine()).trimmed();
}

QString fixturePath()
{
    return qEnvironmentVariable("PALLISOR_BUILD_DIR") +
           QStringLiteral("/tests/support/fixtures/menu-fixture");
}

} // namespace

AccessibilityDesktop::AccessibilityDesktop()
{
    if (!m_runtime.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const char* program : {"Xvfb", "dbus-daemon"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            m_error = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(program));
            return;
        }
    }
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    m_environment.insert(QStringLiteral("HOME"), m_runtime.path());
    m_environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));

    const QString display =
        startAndReadLine(m_xserver, QStringLiteral("Xvfb"),
                         {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                          QStringLiteral("1280x800x24")},
                         m_environment);
    if (display.isEmpty()) {
        m_error = QStringLiteral("Xvfb gave no display");
        return;
    }
    m_environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + display);

    const QString address = startAndReadLine(m_sessionBus, QStringLiteral("dbus-daemon"),
                                             {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                              QStringLiteral("--print-address=1"),
                                              QStringLiteral("--address=unix:dir=") + m_runtime.path()},
                                             m_environment);
    if (address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon gave no address");
        return;
    }
    m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);

    m_accessibility = std::make_unique<AccessibilityBus>(m_environment);
    if (!m_accessibility->isValid())
        m_error = m_accessibility->error();
}

AccessibilityDesktop::~AccessibilityDesktop()
{
    m_accessibility.reset();
    stopTestProcess(m_sessionBus);
    stopTestProcess(m_xserver);
}

void AccessibilityDesktop::useInThisProcess() const
{
    for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"})
        qputenv(name, m_environment.value(QString::fromLatin1(name)).toUtf8());
    qunsetenv("AT_SPI_BUS_ADDRESS");
}

MenuFixture::MenuFixture(const AccessibilityDesktop& desktop, const QStringList& arguments)
{
    QProcessEnvironment environment = desktop.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    m_process.start(fixturePath(), arguments);
    QDeadlineTimer deadline(startTimeoutMs);
    while (!m_ready && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        readLines();
    }
}

MenuFixture::~MenuFixture()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.write("quit\n");
    if (!m_process.waitForFinished(2000))
        m_process.kill();
    m_process.waitForFinished(1000);
}

void MenuFixture::readLines()
{
    m_buffer += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_buffer.left(end));
        m_buffer.remove(0, end + 1);
        if (line == QLatin1String("ready"))
            m_ready = true;
        else if (line.startsWith(QLatin1String("pressed ")))
            m_pressed.append(line.mid(8));
    }
}

bool MenuFixture::waitForPressed(const QString& title, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!m_pressed.contains(title) && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        readLines();
    }
    return m_pressed.contains(title);
}

void MenuFixture::hang(int ms)
{
    m_process.write(QStringLiteral("hang %1\n").arg(ms).toUtf8());
    m_process.waitForBytesWritten(1000);
}
