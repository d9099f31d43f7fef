#include "agents/hub/AgentLaunchers.h"

#include "agents/hub/CodexLauncher.h"
#include "agents/hub/TaskLauncher.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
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

    void reveal(const SessionHost&, Revealed done) override
    {
        later([done] {
            done(false,
                 QCoreApplication::translate("SessionRevealer",
                                             "This session runs in the background, with no window to show."));
        });
    }

    void open(const ChatAgent& chat, Revealed done) override
    {
        if (chat.home.kind == ChatAgent::Home::Kind::web) {
            const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
            if (!opener.isEmpty())
                QProcess::startDetached(opener, {chat.home.address.toString(QUrl::FullyEncoded)});
            const QString name = chat.agent.name;
            later([done, name] {
                done(true,
                     QCoreApplication::translate("SessionRevealer", "Opened %1 in your browser.").arg(name));
            });
            return;
        }
        const QString place = chat.place;
        later([done, place] {
            done(
                false,
                QCoreApplication::translate("SessionRevealer", "%1 isn't installed on this Mac.").arg(place));
        });
    }

private:
    static void later(std::function<void()> work)
    {
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(work));
    }
};

} // namespace

std::shared_ptr<AgentLaunchers> AgentLaunchers::system()
{
    return std::make_shared<SystemLaunchers>();
}
