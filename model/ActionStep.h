#pragma once

#include "base/EnumText.h"
#include "base/JSONValue.h"
#include "model/HostPlatform.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// One step of a key's action. Only the fields that the step's kind uses carry meaning; the others travel
// along unchanged, so a profile file written by a newer phone survives a round trip.
struct ActionStep {
    enum class Kind { keystroke, menu, url, shortcut, launchApp, builtin, delay };
    enum class Modifier { command, option, control, shift, function };

    Kind kind = Kind::keystroke;
    std::optional<QString> value{};             // URL, shortcut name, bundle id, builtin id or delay in ms
    std::optional<QString> key{};               // lower-case key name or a single character
    std::optional<QList<Modifier>> modifiers{}; // absent and empty are distinct values
    std::optional<QStringList> menuPath{};      // menu titles from the menu bar down to the item

    // The keystroke as the user reads it ("⇧⌘S" on the Mac, "Shift+Win+S" on a PC); absent unless this is a
    // keystroke with a key.
    std::optional<QString> chordDisplay(HostPlatform platform = HostPlatform::macos) const;

    // Keystrokes and menu presses go through the accessibility interface.
    bool requiresAccessibility() const { return kind == Kind::keystroke || kind == Kind::menu; }

    static ActionStep fromJson(const JSONValue& value, const QString& path);
    JSONValue toJson() const;

    bool operator==(const ActionStep&) const = default;
};

template <>
struct EnumNames<ActionStep::Kind> {
    static constexpr std::array names{std::pair{ActionStep::Kind::keystroke, std::string_view("keystroke")},
                                      std::pair{ActionStep::Kind::menu, std::string_view("menu")},
                                      std::pair{ActionStep::Kind::url, std::string_view("url")},
                                      std::pair{ActionStep::Kind::shortcut, std::string_view("shortcut")},
                                      std::pair{ActionStep::Kind::launchApp, std::string_view("launchApp")},
                                      std::pair{ActionStep::Kind::builtin, std::string_view("builtin")},
                                      std::pair{ActionStep::Kind::delay, std::string_view("delay")}};
};

template <>
struct EnumNames<ActionStep::Modifier> {
    static constexpr std::array names{
        std::pair{ActionStep::Modifier::command, std::string_view("command")},
        std::pair{ActionStep::Modifier::option, std::string_view("option")},
        std::pair{ActionStep::Modifier::control, std::string_view("control")},
        std::pair{ActionStep::Modifier::shift, std::string_view("shift")},
        std::pair{ActionStep::Modifier::function, std::string_view("function")}};
};
