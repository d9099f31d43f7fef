#include "agents/hub/AgentLaunchers.h"

#include "agents/hub/CodexLauncher.h"
#include "agents/hub/SessionRevealer.h"
#include "agents/hub/TaskLauncher.h"
#include "platform/Desktop.h"

#include <QCoreApplication>
#include <QTimer>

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

    void deliverToChat(const ChatAgent&, const QString&, bool, Delivered done) override
    {
        later([done] { done(DeliveryFailure::noAccessibility); });
    }

    void deliverToClaudeApp(const QString&, const QString&, Delivered done) override
    {
        later([done] { done(DeliveryFailure::noAccessibility); });
    }

    void reveal(const SessionHost& host, Revealed done) override
    {
        SessionRevealer(Desktop::system().workspace()).reveal(host, later(std::move(done)));
    }

    void open(const ChatAgent& chat, Revealed done) override
    {
        SessionRevealer(Desktop::system().workspace()).open(chat, std::nullopt, later(std::move(done)));
    }

private:
    static void later(std::function<void()> work)
    {
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(work));
    }
    // The answer on a later turn of the loop, whenever the revealer gives it.
    static Revealed later(Revealed done)
    {
        return
            [done](bool shown, QString message) { later([done, shown, message] { done(shown, message); }); };
    }
};

} // namespace

std::shared_ptr<AgentLaunchers> AgentLaunchers::system()
{
    return std::make_shared<SystemLaunchers>();
}
