#pragma once

#include <QString>
#include <QUuid>

// What a button does, as a value: the view-models attach one to every button, the widgets hand it to
// ActionPerformer::perform when pressed, and tests check it without a display.
struct UiAction {
    enum class Kind {
        none,
        openWindow,  // text: the window's id ("pair", "setup", "hooks", "codex-hooks")
        closeWindow, // text: the window's id
        requestAccessibility,
        openAccessibilitySettings,
        quit,
        unpair,       // text: the phone's id
        installHooks, // text: "claudeCode" or "codex"
        removeHooks,  // text: "claudeCode" or "codex"
        revokeRule,   // rule
        editProfiles,
        reloadProfiles,
        revealAuditLog,
        playDemo, // text: "main" or "burst"
        stopDemo,
        toggleChat, // text: the chat agent's id; flag: enable
        renameChat, // text: the chat agent's id; name: the new name
        skipStep,   // text: "claude", "codex" or "chat"
        finishSetup,
        newCode,
        withdrawInvite, // a pairing code left the screen: it stops working
        setupClosed,    // the setup window closed: setup counts as finished
        runSetupTest,
    };

    Kind kind = Kind::none;
    QString text;
    QUuid rule;
    bool flag = false;
    QString name;
    bool activate = true; // openWindow: bring the application forward too

    static UiAction of(Kind kind, QString text = {}) { return {kind, std::move(text), {}, false, {}, true}; }
    static UiAction open(QString window, bool activate = true)
    {
        return {Kind::openWindow, std::move(window), {}, false, {}, activate};
    }
    bool operator==(const UiAction&) const = default;
};

// A button as the view-models describe it.
struct UiButton {
    QString title;
    UiAction action;
    bool enabled = true;
    bool primary = false;
    bool destructive = false;

    static UiButton make(QString title, UiAction action, bool enabled = true)
    {
        return {std::move(title), std::move(action), enabled, false, false};
    }
    bool operator==(const UiButton&) const = default;
};
