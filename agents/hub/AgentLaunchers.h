#pragma once

#include "agents/hub/ChatAgent.h"
#include "agents/hub/SessionHost.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What the hub starts or reaches outside itself: the agents' programs, the desktop delivery of a text and
// the revealing of a session's window. The hub routes; these act. An answer may come at once or on a later
// turn of the loop: the hub answers the phone later either way. Tests put fakes in their place.
class AgentLaunchers {
public:
    // Why typing a text into an application failed.
    // noKeys: no keys can be sent at all (no display); noAccessibility: keys can, but the desktop's
    // accessibility support, which reads the message box first, is off.
    enum class DeliveryFailure { noKeys, noAccessibility, notInstalled, notFrontmost, draftInBox, other };
    using Delivered = std::function<void(std::optional<DeliveryFailure> failure)>;
    using Revealed = std::function<void(bool shown, QString message)>;
    enum class CodexStart { started, notInstalled, failed };

    virtual ~AgentLaunchers() = default;

    // Claude Code in a new terminal window in the folder, with the prompt (resuming the session when one is
    // given). False when the script could not be written or the terminal could not be started.
    virtual bool launchClaude(const QString& projectPath, const QString& prompt,
                              const std::optional<QString>& resumeSessionID) = 0;
    // Codex's own tool resuming the session with the prompt on its standard input; exited gets its exit
    // status once it ends, on the loop (only after started).
    virtual CodexStart resumeCodex(const QString& sessionID, const QString& prompt, const QString& cwd,
                                   std::function<void(int exitStatus)> exited) = 0;
    // Types the text into the chat agent's application or web page; a new chat first when asked.
    virtual void deliverToChat(const ChatAgent& chat, const QString& text, bool newChat, Delivered done) = 0;
    // Types the text into the Claude desktop app's session.
    virtual void deliverToClaudeApp(const QString& text, const QString& appSession, Delivered done) = 0;
    virtual void reveal(const SessionHost& host, Revealed done) = 0;
    virtual void open(const ChatAgent& chat, Revealed done) = 0;

    // Launchers that can do nothing, for a hub given none (the running bridge's are DesktopLaunchers).
    static std::shared_ptr<AgentLaunchers> unavailable();
};
