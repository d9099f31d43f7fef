#pragma once

#include "agents/hub/AgentLaunchers.h"

#include <memory>

class Desktop;
class DeliveryClipboard;
class DesktopDelivery;
class LayoutMap;

// The launchers of the running bridge, on the desktop the application made: the agents' programs started
// through its process runner, texts typed into applications, windows revealed. Without the desktop's
// clipboard deliveries answer that they can't type, never success.
class DesktopLaunchers final : public AgentLaunchers {
public:
    // All stay alive as long as this does; layout is the map of the desktop's keyboard layout; clipboard
    // may be null.
    DesktopLaunchers(Desktop& desktop, LayoutMap& layout, DeliveryClipboard* clipboard);
    ~DesktopLaunchers() override;

    bool launchClaude(const QString& projectPath, const QString& prompt,
                      const std::optional<QString>& resumeSessionID) override;
    CodexStart resumeCodex(const QString& sessionID, const QString& prompt, const QString& cwd,
                           std::function<void(int)> exited) override;
    void deliverToChat(const ChatAgent& chat, const QString& text, bool newChat, Delivered done) override;
    void deliverToClaudeApp(const QString& text, const QString& appSession, Delivered done) override;
    void reveal(const SessionHost& host, Revealed done) override;
    void open(const ChatAgent& chat, Revealed done) override;

private:
    Desktop& m_desktop;
    // One for the bridge, so that deliveries wait for each other; none without a clipboard.
    std::unique_ptr<DesktopDelivery> m_delivery;
};
