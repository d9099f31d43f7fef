#include "agents/hub/AgentLaunchers.h"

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
        // A web chat needs the default browser's id to know when it is in front, which this desktop does
        // not tell: it counts as a browser that isn't there.
        Workspace& workspace = Desktop::system().workspace();
        const auto installed = std::find_if(chat.home.bundleIDs.begin(), chat.home.bundleIDs.end(),
                                            [&](const QString& id) { return workspace.applicationPath(id); });
        if (installed == chat.home.bundleIDs.end())
            return done(DeliveryFailure::notInstalled);
        const auto key = newChat
                             ? std::optional(DesktopDelivery::NewChatKey{newChatKeyN, MacKeys::commandFlag})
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
    static constexpr quint16 newChatKeyN = 0x2D; // the catalogue's new-chat key, "n"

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
                                                                  desktop.accessibility(), *clipboard},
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
