#pragma once

#include "platform/Accessibility.h"
#include "platform/linux/AtSpiClient.h"

#include <QMutex>
#include <QThreadPool>

#include <chrono>
#include <memory>

// Other applications' menus and windows through the AT-SPI 2 accessibility bus. The menu bar is the
// application's descendant with the menu-bar role, items are an object's children, a title its name,
// enabled its enabled or sensitive state, and a menu item's shortcut comes from its action's key binding;
// the focused text is the text of the focused descendant of the active frame, the focused document the
// Document interface's URL in that frame. A press is the object's first click, press or activate action.
//
// Toolkits shape menus two ways: Qt puts a popup menu under each titled item, GTK makes the titled entry a
// menu that holds its items itself. A titled menu is therefore shown as an item holding one untitled menu,
// so that every caller walks one shape: item → menu → items.
//
// "Trusted" means the accessibility bus is reachable and switched on; the prompt switches it on, so that
// the user's toolkits start to expose their objects. Operations run on a pool of this object's own, which
// it waits for when it goes.
class AtSpiAccessibility final : public Accessibility {
public:
    // No single request waits longer than longestRequest, whatever the caller's deadline allows.
    explicit AtSpiAccessibility(Millis longestRequest = std::chrono::milliseconds(1500));
    ~AtSpiAccessibility() override;

    bool isTrusted() override;
    void promptForTrust() override;
    void openSettings() override;

    MenuNode menuBar(qint32 pid, const Deadline& deadline) override;
    QList<MenuNode> items(const MenuNode& node, const Deadline& deadline) override;
    std::optional<QString> title(const MenuNode& node, const Deadline& deadline) override;
    std::optional<bool> isEnabled(const MenuNode& node, const Deadline& deadline) override;
    std::optional<MenuShortcut> shortcut(const MenuNode& node, const Deadline& deadline) override;
    qint32 press(const MenuNode& node, const Deadline& deadline) override;
    std::optional<QString> focusedText(qint32 pid, const Deadline& deadline) override;
    std::optional<QString> focusedDocument(qint32 pid, const Deadline& deadline) override;

    // The error codes of press, as the other desktop's accessibility numbers them.
    static constexpr qint32 errorFailure = -25200;
    static constexpr qint32 errorActionUnsupported = -25206;

    // The accessibility bus, connected on first use and again after it went; null while there is none.
    // Its calls block: made only inside an operation.
    std::shared_ptr<AtSpiClient> client();

protected:
    void startOperation(std::function<void()> work) override;

private:
    // The active frame of the application with that pid, with the bus it was read from and the deadline
    // cut to this implementation's longest request.
    struct Window {
        std::shared_ptr<AtSpiClient> bus;
        AtSpiClient::Node node;
        Deadline deadline;
    };
    std::optional<Window> activeWindow(qint32 pid, const Deadline& deadline);

    Millis m_longestRequest;
    QMutex m_mutex;
    std::shared_ptr<AtSpiClient> m_client;
    QThreadPool m_operations; // last: waited for before the client goes
};
