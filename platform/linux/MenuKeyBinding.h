#pragma once

#include <QString>

#include <optional>

// The keyboard shortcut of a menu item as toolkits announce it on the accessibility bus, read into the form
// the menu search compares: the modifier mask (1 Shift, 2 Option, 4 Control, 8 no Command) and either a
// character or a virtual key code for a named key. Control is the desktop's command key, so a Control
// shortcut counts as Command; Alt counts as Option, Meta and Super as Control.
//
// Qt writes "Ctrl+Shift+K" or "F5"; GTK writes "<mnemonic>;<menu path>;<accelerator>" with accelerators such
// as "<Primary><Shift>k" or "F5". Both are read. Several chords in a row have no single-keystroke form and
// read as nothing.
struct MenuKeyBinding {
    int modifierMask = 8;
    std::optional<QString> character;  // upper case, as menus show it
    std::optional<quint16> virtualKey; // for named keys (return, f5, …)
    bool operator==(const MenuKeyBinding&) const = default;

    static std::optional<MenuKeyBinding> parse(const QString& binding);
};
