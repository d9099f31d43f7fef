#pragma once

#include "platform/KeyboardLayout.h"

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>
#include <utility>

// Key names (as keystroke steps write them) to Mac virtual key codes and back. Names are fixed; single
// characters are found on the active keyboard layout first, so "z" is typed by the key that types z.
namespace KeyCodes {

struct Stroke {
    quint16 keyCode = 0;
    quint64 extraModifierFlags = 0; // 0, or the shift flag when the layout types the character with Shift
    bool operator==(const Stroke&) const = default;
};

// The named keys ("return", "f5", …) and their codes.
const QHash<QString, quint16>& named();
// The character positions of a US ANSI keyboard, for when the layout cannot say.
const QHash<QString, quint16>& ansiCharacters();

} // namespace KeyCodes

// The characters that the active layout types, each with the key (and Shift) that types it. Built from the
// layout on first use and rebuilt when the layout changes; safe to use from any thread. The application
// makes one for its desktop's layout.
class LayoutMap {
public:
    explicit LayoutMap(KeyboardLayout& layout) : m_layout(layout) {}

    std::optional<KeyCodes::Stroke> stroke(const QString& character);

    // Two passes over the character keys (codes 0 to 50), unshifted then shifted; the first key found for a
    // character wins. Dead keys, blanks, control characters and longer texts are left out.
    static QHash<QString, KeyCodes::Stroke> build(KeyboardLayout& layout);

private:
    KeyboardLayout& m_layout;
    std::mutex m_mutex;
    std::optional<QString> m_sourceID;
    QHash<QString, KeyCodes::Stroke> m_map;
};

namespace KeyCodes {

// The stroke for a key name: a named key, else a single character through the layout, else through the
// US ANSI positions. Absent for anything else.
std::optional<Stroke> stroke(const QString& keyName, LayoutMap& layout);
// The name of a named key's code ("delete" for 51, never "backspace"); absent for character keys.
std::optional<QString> name(quint16 keyCode);

} // namespace KeyCodes
