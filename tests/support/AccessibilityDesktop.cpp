#include "AccessibilityDesktop.h"

#include <QDeadlineTimer>

namespace {

// A bound, not a pause: a loaded machine may take a while to bring the bus and the fixture up.
constexpr int startTimeoutMs = 30000;

} // namespace

AccessibilityDesktop::AccessibilityDesktop() : m_desktop(TestDesktop::windowManager | TestDesktop::sessionBus)
{
    if (!m_desktop.ok()) {
        m_error = m_desktop.failure();
        m_missingProgram = m_desktop.missingProgram();
        return;
    }
    m_environment = m_desktop.environment();
    m_environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    m_accessibility = std::make_unique<AccessibilityBus>(m_environment);
    if (!m_accessibility->isValid()) {
        m_error = m_accessibility->error();
        m_missingProgram = m_accessibility->missingProgram();
    }
}

void AccessibilityDesktop::useInThisProcess() const
{
    m_desktop.applyToThisProcess();
    qunsetenv("AT_SPI_BUS_ADDRESS");
}

QString MenuFixture::gtkUnavailable()
{
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), QStringLiteral("import gi; gi.require_version('Gtk', '3.0')")});
    if (!probe.waitForFinished(startTimeoutMs) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0)
        return QStringLiteral("python3-gi with gir1.2-gtk-3.0 is not installed");
    return {};
}

MenuFixture::MenuFixture(const AccessibilityDesktop& desktop, const QStringList& arguments, Toolkit toolkit)
{
    QProcessEnvironment environment = desktop.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    if (toolkit == Toolkit::qt)
        m_process.start(TestDesktop::helperPath(QStringLiteral("fixtures/menu-fixture")), arguments);
    else if (toolkit == Toolkit::protocol)
        m_process.start(TestDesktop::helperPath(QStringLiteral("fixtures/document-fixture")), arguments);
    else
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{qEnvironmentVariable("PALLISOR_SOURCE_DIR") +
                                    QStringLiteral("/tests/support/fixtures/gtk_menu_fixture.py")} +
                            arguments);
    waitUntil([this] { return m_ready; }, startTimeoutMs);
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
        else if (line == QLatin1String("hanging"))
            m_hanging = true;
        else if (line.startsWith(QLatin1String("pressed ")))
            m_pressed.append(line.mid(8));
    }
}

bool MenuFixture::waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        readLines();
    }
    return done();
}

bool MenuFixture::waitForPressed(const QString& title, int timeoutMs)
{
    return waitUntil([&] { return m_pressed.contains(title); }, timeoutMs);
}

bool MenuFixture::hang(int ms)
{
    m_hanging = false;
    m_process.write(QStringLiteral("hang %1\n").arg(ms).toUtf8());
    return waitUntil([this] { return m_hanging; }, startTimeoutMs);
}

void MenuFixture::raise()
{
    m_process.write("raise\n");
    m_process.waitForBytesWritten(1000);
}

void MenuFixture::setTitle(const QString& title)
{
    m_process.write("title " + title.toUtf8() + "\n");
    m_process.waitForBytesWritten(1000);
}
