#pragma once

#include <QString>

#include <optional>

// The characters that the keys of the active keyboard layout type. Thread-safe: the menu search asks from a
// worker thread.
class KeyboardLayout {
public:
    struct Source {
        // Changes whenever the layout does (another layout, group or keymap), so a cache keyed by it
        // is rebuilt exactly once per change.
        QString id;
        bool hasKeyLayoutData = true;
        bool operator==(const Source&) const = default;
    };

    virtual ~KeyboardLayout() = default;

    // The active layout; absent when there is none (no display, say).
    virtual std::optional<Source> current() = 0;
    // The text the key at a Mac virtual key code types, unshifted or with shift, in the active layout.
    // Absent when it cannot be translated; empty for a dead key.
    virtual std::optional<QString> translate(quint16 macKeyCode, bool shift) = 0;
};
