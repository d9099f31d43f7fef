#include "agents/hub/SessionRevealer.h"
#include "model/ThisComputer.h"

#include "base/ControllingTerminal.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrlQuery>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

const QString claudeAppID = QStringLiteral("com.anthropic.claudefordesktop");
const QString terminalName = QStringLiteral("Terminal");

QString text(const char* source)
{
    return QCoreApplication::translate("SessionRevealer", source);
}

// The application's name as its desktop entry gives it, else the entry's file name.
QString applicationName(const QString& appPath)
{
    QFile entry(appPath);
    if (entry.open(QIODevice::ReadOnly | QIODevice::Text)) {
        bool inEntry = false;
        while (!entry.atEnd()) {
            const QString line = QString::fromUtf8(entry.readLine()).trimmed();
            if (line.startsWith(u'['))
                inEntry = line == QStringLiteral("[Desktop Entry]");
            else if (inEntry && line.startsWith(QStringLiteral("Name=")))
                return line.mid(5);
        }
    }
    return QFileInfo(appPath).completeBaseName();
}

// Opens the Claude app when it is installed and answers so; false (and no answer) when it is not.
bool bringClaudeForward(Workspace& workspace, const SessionRevealer::Revealed& done)
{
    const auto app = workspace.applicationPath(claudeAppID);
    if (!app)
        return false;
    workspace.openApplication(*app, [](std::optional<QString>) {});
    done(true, text("Brought the Claude app forward. Open the session from its list."));
    return true;
}

} // namespace

SessionRevealer::SessionRevealer(Workspace& workspace) : m_workspace(workspace) {}

std::optional<QString> SessionRevealer::validTTY(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^/dev/(ttys?[0-9]+|pts/[0-9]+)\\z"));
    return pattern.match(text).hasMatch() ? std::optional(text) : std::nullopt;
}

bool SessionRevealer::validAppSession(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^local_[A-Za-z0-9-]{1,64}\\z"));
    return pattern.match(text).hasMatch();
}

std::optional<QUrl> SessionRevealer::deepLink(const QString& appSession)
{
    if (!validAppSession(appSession))
        return std::nullopt;
    QUrl link;
    link.setScheme(QStringLiteral("claude"));
    link.setHost(QStringLiteral("code"));
    link.setPath(QStringLiteral("/continue"));
    QUrlQuery query;
    query.addQueryItem(
        QStringLiteral("session"),
        appSession); // validAppSession (anchored with \z, so no final line feed) leaves nothing to escape
    link.setQuery(query);
    return link;
}

QList<qint64> SessionRevealer::processesOfTerminal(const QString& tty)
{
    struct stat device {};
    if (!validTTY(tty) || ::stat(QFile::encodeName(tty).constData(), &device) != 0 ||
        !S_ISCHR(device.st_mode))
        return {};
    QList<qint64> chain;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool numeric = false;
        const qint64 number = pid.toLongLong(&numeric);
        if (!numeric)
            continue;
        const auto terminal =
            ControllingTerminal::deviceNumberFromStat(ControllingTerminal::statLine(pid.toLatin1()));
        if (!terminal || *terminal == 0 || ControllingTerminal::deviceFromNumber(*terminal) != device.st_rdev)
            continue;
        // Up from the process in the terminal to the emulator that draws it.
        for (qint64 at = number; at > 1 && !chain.contains(at);) {
            chain.append(at);
            const auto parent =
                ControllingTerminal::parentFromStat(ControllingTerminal::statLine(QByteArray::number(at)));
            at = parent.value_or(0);
        }
    }
    return chain;
}

void SessionRevealer::reveal(const SessionHost& host, Revealed done)
{
    if (host.desktop) {
        if (const auto link = host.appSession ? deepLink(*host.appSession) : std::nullopt) {
            // The answer comes after this revealer may be gone: the callback holds the workspace, not it.
            Workspace& workspace = m_workspace;
            workspace.openURL(*link, [&workspace, host, done](std::optional<QString> error) {
                if (!error)
                    return done(true, text("Opened the session in the Claude app."));
                if (bringClaudeForward(workspace, done))
                    return;
                SessionHost terminalOrApp = host;
                terminalOrApp.desktop = false;
                SessionRevealer(workspace).reveal(terminalOrApp, done);
            });
            return;
        }
        if (bringClaudeForward(m_workspace, done))
            return;
    }
    if (host.tty) {
        if (!validTTY(*host.tty))
            return done(false, text("That %1 tab is closed.").arg(terminalName));
        const QList<qint64> chain = processesOfTerminal(*host.tty);
        if (chain.isEmpty())
            return done(false, text("That %1 tab is closed.").arg(terminalName));
        // The terminal may be an editor's own: then the editor comes with the project.
        for (qint64 pid : chain) {
            if (const auto app = m_workspace.applicationOfProcess(qint32(pid))) {
                if (openProject(*app, host, done))
                    return;
                break;
            }
        }
        for (qint64 pid : chain) {
            using Kind = Workspace::RaisedWindow::Kind;
            const Workspace::RaisedWindow raised = m_workspace.raiseSessionWindow(qint32(pid), host.cwd);
            if (raised.kind == Kind::theSessionsWindow)
                return done(true, text("Brought the %1 tab forward.").arg(terminalName));
            // A window of the terminal came, maybe not the session's: say no more than that.
            if (raised.kind == Kind::oneOfTheApplications)
                return done(true, text("Brought %1 forward.").arg(raised.appName.value_or(terminalName)));
        }
        // A terminal without a window of its own (a remote login, say): the application may still show.
    }
    revealApplication(host, std::move(done));
}

bool SessionRevealer::openProject(const QString& bundleID, const SessionHost& host, const Revealed& done)
{
    const auto app = m_workspace.applicationPath(bundleID);
    if (!app || !host.cwd || !m_workspace.opensFiles(*app))
        return false;
    m_workspace.openWithApplication(*app, *host.cwd, [](std::optional<QString>) {});
    done(true, text("Brought %1 forward with the project.").arg(applicationName(*app)));
    return true;
}

void SessionRevealer::revealApplication(const SessionHost& host, Revealed done)
{
    // The host's own id, else the application its terminal program names.
    std::optional<QString> bundleID = host.bundleID;
    if (!bundleID && host.termProgram)
        bundleID = m_workspace.installedApplication({*host.termProgram}, *host.termProgram);
    if (bundleID && openProject(*bundleID, host, done))
        return;
    const auto app = bundleID ? m_workspace.applicationPath(*bundleID) : std::nullopt;
    if (!app)
        return done(false, text("This session runs in the background, with no window to show."));
    const QString name = applicationName(*app);
    m_workspace.openApplication(*app, [](std::optional<QString>) {});
    done(true, text("Brought %1 forward.").arg(name));
}

void SessionRevealer::open(const ChatAgent& chat, const std::optional<QString>& savedThread, Revealed done)
{
    if (chat.home.kind == ChatAgent::Home::Kind::web) {
        const auto thread = savedThread ? ChatAgent::threadAddress(*savedThread) : std::nullopt;
        m_workspace.openURL(thread.value_or(chat.home.address), [](std::optional<QString>) {});
        return done(true, text("Opened %1 in your browser.").arg(chat.agent.name));
    }
    if (const auto installed = chat.installedApplication(m_workspace)) {
        if (const auto app = m_workspace.applicationPath(*installed)) {
            m_workspace.openApplication(*app, [](std::optional<QString>) {});
            return done(true, text("Brought %1 forward.").arg(chat.place));
        }
    }
    done(false, text("%1 isn't installed on %2.").arg(chat.place, ThisComputer::name()));
}
