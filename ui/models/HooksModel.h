#pragma once

#include "ui/UiAction.h"

#include "agents/hooks/HookInstaller.h"

#include <QString>

#include <optional>

class BridgeCommands;

// One agent's hooks window: what will be added to which file, and the buttons for its status.
struct HooksModel {
    QString title;
    QString explanation;
    QString filePath;
    QString backupNote;
    QString backupName; // the backup file's name, as the note has it
    QString snippet;
    QString note;
    bool noteProminent = false;
    std::optional<QString> trustNote; // Codex: its hooks wait for the user's trust after every change
    std::optional<QString> error;
    std::optional<UiButton> uninstall;
    UiButton cancel;
    UiButton install; // "Install" or "Reinstall"

    // What the window needs of its installer, taken apart so that tests need no settings file.
    struct Input {
        AgentRef::Vendor target = AgentRef::Vendor::claudeCode;
        HookInstaller::Status status;
        QString settingsPath;
        QString snippet;
        std::optional<QString> error;
        bool awaitingTrust = false; // Codex: installed or re-pointed, not yet heard from

        // The running bridge's installer and status for that target.
        static Input from(const BridgeCommands& bridge, AgentRef::Vendor target);
    };

    static HooksModel build(const Input& input);
    static QString windowID(AgentRef::Vendor target);
};
