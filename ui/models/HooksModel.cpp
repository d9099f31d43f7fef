/*
 * Turns an agent's hook status into the texts and buttons of its hooks window. Input::from reads
 * what is needed from the bridge and its installer, and build works from that Input alone,
 * touching neither bridge nor settings file. WindowManager calls build on each repaint, and the
 * buttons' actions come back through ActionPerformer. A new status therefore shows only after a
 * fresh Input has been made.
 */
#include "ui/models/HooksModel.h"

#include "ui/models/UiText.h"

#include "bridge/BridgeCommands.h"

#include <QFileInfo>

using UiText::tr;
using Target = AgentRef::Vendor;
using Kind = HookInstaller::Status::Kind;

// WindowManager::make compares ids with this result, and ActionPerformer closes the window by it,
// so the ids of the hooks windows are set here for both.
QString HooksModel::windowID(Target target)
{
    return target == Target::codex ? QStringLiteral("codex-hooks") : QStringLiteral("hooks");
}

HooksModel::Input HooksModel::Input::from(const BridgeCommands& bridge, Target target)
{
    const HookInstaller installer = bridge.hookInstaller(target);
    Input input;
    input.target = target;
    input.status = bridge.status().state().hooks(target);
    input.settingsPath = installer.settingsPath;
    input.snippet = installer.snippet();
    // The error and the trust flag are read the same way for either target. An error therefore
    // appears in both agents' inputs, while build looks at awaitingTrust for Codex only.
    input.error = bridge.status().state().hooksError;
    input.awaitingTrust = bridge.status().state().codexAwaitingTrust;
    return input;
}

HooksModel HooksModel::build(const Input& input)
{
    const bool codex = input.target == Target::codex;
    // Becomes the text of the install and uninstall actions. ActionPerformer turns it back with
    // enumFromText, and a name it doesn't recognise as Codex is taken for Claude Code.
    const QString targetName = enumText(input.target);
    HooksModel model;
    model.title = codex ? tr("Connect Codex") : tr("Connect Claude Code");
    model.explanation =
        codex
            ? tr("Pallisor adds hooks to Codex. Codex sessions show on your phone with what they're doing, "
                 "and "
                 "when Codex would ask you for permission, your iPhone asks instead. If the iPhone isn't "
                 "connected, or nobody answers within 5 minutes, Codex asks as usual. Nothing is ever "
                 "approved "
                 "without you.")
            : tr("Pallisor adds hooks to your Claude Code settings. When Claude Code would ask you for "
                 "permission or asks a question, your iPhone asks instead. If the iPhone isn't connected, or "
                 "nobody answers within 5 minutes, Claude Code asks in the terminal as usual. Nothing is "
                 "ever "
                 "approved without you.");
    model.filePath = input.settingsPath;
    // Only the file's name is kept, without its folder: a path ending in settings.json gives
    // settings.json.before-pallisor.
    model.backupName = QFileInfo(input.settingsPath).fileName() + QStringLiteral(".before-pallisor");
    model.backupNote = tr("Your existing settings and hooks are kept. A copy of the file is saved as ") +
                       model.backupName + tr(", and Uninstall removes only Pallisor's entries.");
    model.snippet = input.snippet;
    if (codex) {
        model.note = tr("Codex runs new hooks only after you trust them: in Codex, open /hooks and approve "
                        "Pallisor's once.");
        model.noteProminent = true;
        // Codex ties its trust to each hook's exact definition, so every install, reinstall or re-pointing
        // leaves the hooks idle until the user approves them again.
        if (input.status.isInstalled() && input.awaitingTrust)
            model.trustNote = tr("Codex hasn't run these hooks yet. Until you approve them in Codex's /hooks "
                                 "screen, its sessions won't reach your phone.");
    } else {
        model.note = tr("Running Claude Code sessions pick up the hooks when they restart.");
    }
    model.error = input.error;
    // This test is not the one behind "Reinstall" below. A status that is neither notInstalled nor
    // isInstalled() offers Uninstall beside a button reading "Install".
    if (input.status.kind != Kind::notInstalled) {
        model.uninstall = UiButton{tr("Uninstall"), UiAction::of(UiAction::Kind::removeHooks, targetName)};
        model.uninstall->destructive = true;
    }
    model.cancel = {tr("Cancel"), UiAction::of(UiAction::Kind::closeWindow, windowID(input.target))};
    model.install = {input.status.isInstalled() ? tr("Reinstall") : tr("Install"),
                     UiAction::of(UiAction::Kind::installHooks, targetName)};
    model.install.primary = true;
    return model;
}
