#include "agents/hub/AgentLaunchers.h"

#include <QCoreApplication>

namespace {

// Launchers with no desktop and no programs behind them: every start fails, every delivery and reveal
// answers that it can't, never success.
class NoLaunchers final : public AgentLaunchers {
public:
    bool launchClaude(const QString&, const QString&, const std::optional<QString>&) override
    {
        return false;
    }
    CodexStart resumeCodex(const QString&, const QString&, const QString&, std::function<void(int)>) override
    {
        return CodexStart::failed;
    }
    void deliverToChat(const ChatAgent&, const QString&, bool, Delivered done) override
    {
        done(DeliveryFailure::noKeys);
    }
    void deliverToClaudeApp(const QString&, const QString&, Delivered done) override
    {
        done(DeliveryFailure::noKeys);
    }
    void reveal(const SessionHost&, Revealed done) override { done(false, noDesktop()); }
    void open(const ChatAgent&, Revealed done) override { done(false, noDesktop()); }

private:
    static QString noDesktop()
    {
        return QCoreApplication::translate("AgentLaunchers", "There is no desktop to control here.");
    }
};

} // namespace

std::shared_ptr<AgentLaunchers> AgentLaunchers::unavailable()
{
    return std::make_shared<NoLaunchers>();
}
