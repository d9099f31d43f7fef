#include "agents/hub/AgentLaunchers.h"

#include "actions/ActionExecutor.h"
#include "agents/hub/CodexLauncher.h"
#include "agents/hub/DesktopDelivery.h"
#include "agents/hub/SessionRevealer.h"
#include "agents/hub/TaskLauncher.h"
#include "platform/Desktop.h"
#include "platform/MacKeys.h"
#include "platform/Workspace.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// The launchers of the running bridge. Typing into applications and revealing windows need the desktop
// layer; until it is there they answer what an unavailable desktop answers, never success.
class SystemLaunchers final : public AgentLaunchers {
public:
    bool launchClaude(const QString& projectPath, const QString& prompt,
                      const std::optional<QString>& resumeSessionID) override
    {
        return TaskLauncher().launch(projectPath, prompt, resumeSessionID);
    }

    CodexStart resumeCodex(const QString& sessionID, const QString& prompt, const QString& cwd,
                           std::function<void(int)> exited) override
    {
        const auto failure = CodexLauncher().resume(sessionID, prompt, cwd, std::move(exited));
        if (!failure)
            return CodexStart::started;
        return *failure == CodexLauncher::Failure::notInstalled ? CodexStart::notInstalled
                                                                : CodexStart::failed;
    }

    void deliverToChat(const ChatAgent& chat, const QString& text, bool newChat, Delivered done) override
    {
        DesktopDelivery* delivery = desktopDelivery();
        if (!delivery)
            return done(DeliveryFailure::noAccessibility);
        if (chat.home.kind == ChatAgent::Home::Kind::web)
            return delivery->deliverToWeb(text, chat.webTarget(newChat), std::move(done));
        const auto installed = chat.installedApplication(Desktop::system().workspace());
        if (!installed)
            return done(DeliveryFailure::notInstalled);
        const auto key =
            newChat ? std::optional(DesktopDelivery::NewChatKey{
                          chat.home.newChatKey, ActionExecutor::modifierFlags(chat.home.newChatModifiers)})
                    : std::nullopt;
        delivery->deliverToApp(text, *installed, key, std::move(done));
    }

    void deliverToClaudeApp(const QString& text, const QString& appSession, Delivered done) override
    {
        DesktopDelivery* delivery = desktopDelivery();
        if (!delivery)
            return done(DeliveryFailure::noAccessibility);
        delivery->deliverToClaudeApp(text, appSession, std::move(done));
    }

    void reveal(const SessionHost& host, Revealed done) override
    {
        SessionRevealer(Desktop::system().workspace()).reveal(host, std::move(done));
    }

    void open(const ChatAgent& chat, Revealed done) override
    {
        SessionRevealer(Desktop::system().workspace()).open(chat, chat.savedThreadText(), std::move(done));
    }

private:
    // One for the process, so that deliveries wait for each other; none without the desktop's clipboard.
    static DesktopDelivery* desktopDelivery()
    {
        DeliveryClipboard* clipboard = DeliveryClipboard::installed();
        if (!clipboard)
            return nullptr;
        static DesktopDelivery* delivery = nullptr;
        if (!delivery) {
            Desktop& desktop = Desktop::system();
            delivery = new DesktopDelivery(DesktopDelivery::Parts{desktop.workspace(), desktop.keys(),
                                                                  desktop.accessibility(), *clipboard,
                                                                  LayoutMap::shared()},
                                           QCoreApplication::instance());
        }
        return delivery;
    }
};

} // namespace

std::shared_ptr<AgentLaunchers> AgentLaunchers::system()
{
    return std::make_shared<SystemLaunchers>();
}
