#pragma once

#include "platform/Accessibility.h"
#include "platform/linux/AtSpiClient.h"

#include <QMutex>

#include <chrono>
#include <memory>

// Other applications' windows and menus through the AT-SPI 2 accessibility bus. The attributes the callers
// read are answered from the accessible objects: the menu bar is the descendant with the menu-bar role,
// children are the object's children, the title its name, enabled its enabled or sensitive state, the
// focused window the active frame, the document the Document interface's URL, the focused element the
// focused descendant of that frame and its value its text, and the menu item's command key comes from its
// action's key binding. A press is the object's first click, press or activate action.
//
// Toolkits shape menus two ways: Qt puts a popup menu under each titled item, GTK makes the titled entry a
// menu that holds its items itself. A titled menu is therefore shown as an item holding one untitled menu,
// so that every caller walks one shape: item → menu → items.
//
// "Trusted" means the accessibility bus is reachable and switched on; the prompt switches it on, so that
// the user's toolkits start to expose their objects. Callable from any thread.
class AtSpiAccessibility final : public Accessibility {
public:
    using Millis = std::chrono::milliseconds;
    // Applications that answer nothing within defaultTimeout are given up on, call by call, until a
    // caller sets another messaging time-out on the application.
    explicit AtSpiAccessibility(Millis defaultTimeout = std::chrono::milliseconds(1500));

    bool isTrusted() override;
    void promptForTrust() override;
    AxElement application(qint32 pid) override;
    void setMessagingTimeout(const AxElement& application, Millis timeout) override;
    std::optional<AxValue> attribute(const AxElement& element, const QString& name) override;
    qint32 perform(const AxElement& element, const QString& action) override;
    void openSettings() override;

    // The error codes of perform, as the other desktop's accessibility numbers them.
    static constexpr qint32 errorFailure = -25200;
    static constexpr qint32 errorCannotComplete = -25204;
    static constexpr qint32 errorActionUnsupported = -25206;

private:
    std::shared_ptr<AtSpiClient> client();

    Millis m_defaultTimeout;
    QMutex m_mutex;
    std::shared_ptr<AtSpiClient> m_client;
};
