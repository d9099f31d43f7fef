/*
 * Maps a UiAction value to calls on the bridge, the window manager, the accessibility object or
 * the desktop. PallisorBridgeApp connects the action signals of the windows and the tray item to
 * perform, so presses from both arrive here, with their arguments in the action's text, rule, flag
 * and name. perform returns nothing: what came of a command is read from the bridge's status, as
 * installHooks does to decide whether its window closes. The three objects are held by reference
 * and must outlive this one.
 */
#include "ui/ActionPerformer.h"

#include "ui/WindowManager.h"
#include "ui/models/HooksModel.h"

#include "bridge/BridgeCommands.h"
#include "platform/Accessibility.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

using Kind = UiAction::Kind;
using Target = AgentRef::Vendor;

namespace {

// Hooks are for the two coding agents only: any other name means Claude Code's.
Target targetNamed(const QString& name)
{
    return enumFromText<Target>(name) == Target::codex ? Target::codex : Target::claudeCode;
}

} // namespace

ActionPerformer::ActionPerformer(BridgeCommands& bridge, WindowManager& windows, Accessibility& accessibility,
                                 QObject* parent)
    : QObject(parent), m_bridge(bridge), m_windows(windows), m_accessibility(accessibility)
{
}

void ActionPerformer::perform(const UiAction& action)
{
    // There is no default case, so a compiler that checks switches over enums can point out a new
    // Kind without a case here.
    switch (action.kind) {
    case Kind::none:
    case Kind::skipStep: // the setup window keeps its own skips
        break;
    case Kind::openWindow:
        m_windows.open(action.text, action.activate);
        break;
    case Kind::closeWindow:
        m_windows.close(action.text);
        break;
    // Setup is marked finished before its window closes. setupClosed, the action for a closed
    // setup window, calls the same command, so finishSetup has to bear being called twice.
    case Kind::finishSetup:
        m_bridge.finishSetup();
        m_windows.close(QStringLiteral("setup"));
        break;
    case Kind::setupClosed:
        m_bridge.finishSetup();
        break;
    case Kind::requestAccessibility:
        m_accessibility.promptForTrust();
        break;
    case Kind::openAccessibilitySettings:
        m_accessibility.openSettings();
        break;
    case Kind::quit:
        QCoreApplication::quit();
        break;
    case Kind::revokeRule:
        m_bridge.revokeRule(action.rule);
        break;
    case Kind::editProfiles:
        // Opens the data folder in the desktop's file manager. Nothing is reloaded here; that
        // takes the separate reloadProfiles action.
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_bridge.options().dataDirectory));
        break;
    case Kind::reloadProfiles:
        m_bridge.reloadProfiles();
        break;
    case Kind::revealAuditLog:
        revealAuditLog();
        break;
    case Kind::newCode:
        m_bridge.makeInvite();
        break;
    case Kind::withdrawInvite:
        m_bridge.withdrawInvite();
        break;
    case Kind::runSetupTest:
        m_bridge.runSetupTest();
        break;
    case Kind::playDemo:
        m_bridge.playDemo(action.text == QLatin1String("burst"));
        break;
    case Kind::stopDemo:
        m_bridge.stopDemo();
        break;
    case Kind::unpair:
        m_bridge.unpair(action.text);
        break;
    case Kind::installHooks: {
        // The window closes once the hooks are in; a failure stays on screen with its reason. Codex's window
        // stays to say that Codex holds the new hooks until the user trusts them there.
        const Target target = targetNamed(action.text);
        m_bridge.installHooks(target);
        // The status is read after installHooks returns, so the command must have recorded its
        // outcome by then. For Claude Code awaitingTrust is false whatever Codex's state is, so
        // trust pending in Codex can't keep the other window open.
        const bool awaitingTrust = target == Target::codex && m_bridge.status().state().codexAwaitingTrust;
        if (!m_bridge.status().state().hooksError && !awaitingTrust)
            m_windows.close(HooksModel::windowID(target));
        break;
    }
    case Kind::removeHooks:
        m_bridge.removeHooks(targetNamed(action.text));
        break;
    case Kind::toggleChat:
        m_bridge.setChatAgent(action.text, action.flag, std::nullopt);
        break;
    case Kind::renameChat:
        // Passes true where toggleChat passes the action's flag, so a rename also asks for the
        // agent to be enabled.
        m_bridge.setChatAgent(action.text, true, action.name);
        break;
    }
}

void ActionPerformer::revealAuditLog()
{
    // The file managers' shared interface shows the file selected; without one, its folder opens.
    const QString path = m_bridge.auditLogPath();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup ID, so the path is turned into a file URL
    // first.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // The call is asynchronous so that a slow file manager doesn't hold the main loop. After 2000
    // ms without a reply it counts as an error, and the folder is opened instead.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, path] {
        // The watcher is the sender of the running signal, so it is deleted from the event loop
        // later; it can still be asked for its error below.
        watcher->deleteLater();
        if (watcher->isError())
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    });
}
