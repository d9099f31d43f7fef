/*
 * Joins the launching interface to the real desktop: each call is passed to the class that does
 * the work, and its failures are put into the interface's terms. Launchers and revealers are made
 * afresh for each call, while one delivery object serves all text deliveries, because its queue is
 * what keeps two of them from typing at the same time.
 */
#include "agents/hub/DesktopLaunchers.h"

#include "actions/ActionExecutor.h"
#include "agents/hub/CodexLauncher.h"
#include "agents/hub/DesktopDelivery.h"
#include "agents/hub/SessionRevealer.h"
#include "agents/hub/TaskLauncher.h"
#include "platform/Desktop.h"
#include "platform/Workspace.h"

DesktopLaunchers::DesktopLaunchers(Desktop& desktop, LayoutMap& layout, DeliveryClipboard* clipboard)
    : m_desktop(desktop)
{
    // Without a clipboard there is no delivery object, and both deliver methods answer noKeys. The
    // delivery keeps references to all these parts, so they must outlive it.
    if (clipboard)
        m_delivery = std::make_unique<DesktopDelivery>(DesktopDelivery::Parts{
            desktop.workspace(), desktop.keys(), desktop.accessibility(), *clipboard, layout});
}

DesktopLaunchers::~DesktopLaunchers() = default;

bool DesktopLaunchers::launchClaude(const QString& projectPath, const QString& prompt,
                                    const std::optional<QString>& resumeSessionID)
{
    return TaskLauncher(QString(), TaskLauncher::terminalStarter(m_desktop.processes()))
        .launch(projectPath, prompt, resumeSessionID);
}

AgentLaunchers::CodexStart DesktopLaunchers::resumeCodex(const QString& sessionID, const QString& prompt,
                                                         const QString& cwd, std::function<void(int)> exited)
{
    // The temporary launcher is gone after this line, but the started process is not tied to it
    // and still calls exited later.
    const auto failure = CodexLauncher().resume(sessionID, prompt, cwd, std::move(exited));
    if (!failure)
        return CodexStart::started;
    return *failure == CodexLauncher::Failure::notInstalled ? CodexStart::notInstalled : CodexStart::failed;
}

void DesktopLaunchers::deliverToChat(const ChatAgent& chat, const QString& text, bool newChat, Delivered done)
{
    if (!m_delivery)
        return done(DeliveryFailure::noKeys);
    // A web chat needs no key for a new chat: webTarget() picks the home page instead of the saved
    // thread.
    if (chat.home.kind == ChatAgent::Home::Kind::web)
        return m_delivery->deliverToWeb(text, chat.webTarget(newChat), std::move(done));
    const auto installed = chat.installedApplication(m_desktop.workspace());
    if (!installed)
        return done(DeliveryFailure::notInstalled);
    // Without a key the text goes into whatever chat the application shows when it comes forward.
    const auto key =
        newChat ? std::optional(DesktopDelivery::NewChatKey{
                      chat.home.newChatKey, ActionExecutor::modifierFlags(chat.home.newChatModifiers)})
                : std::nullopt;
    m_delivery->deliverToApp(text, *installed, key, std::move(done));
}

void DesktopLaunchers::deliverToClaudeApp(const QString& text, const QString& appSession, Delivered done)
{
    if (!m_delivery)
        return done(DeliveryFailure::noKeys);
    m_delivery->deliverToClaudeApp(text, appSession, std::move(done));
}

void DesktopLaunchers::reveal(const SessionHost& host, Revealed done)
{
    // The revealer lasts only for this statement, so nothing that done relies on may live in it.
    SessionRevealer(m_desktop.workspace()).reveal(host, std::move(done));
}

void DesktopLaunchers::open(const ChatAgent& chat, Revealed done)
{
    SessionRevealer(m_desktop.workspace()).open(chat, std::nullopt, std::move(done));
}
