#pragma once

#include "model/ActionStep.h"
#include "platform/Accessibility.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Finds the menu item of an application whose keyboard shortcut is a given keystroke, so that a recorded
// shortcut can be named after the command it triggers. The search blocks on the other application's
// answers, so callers run it as an accessibility operation, off the main loop; each request to that
// application gives up after messagingTimeout, the whole search at its deadline, and one search reads at
// most budget - 1 elements however large the menus are.
namespace MenuShortcutFinder {

inline constexpr std::chrono::milliseconds messagingTimeout{1000};
inline constexpr std::chrono::milliseconds searchTime = Accessibility::operationTime;
inline constexpr int budget = 4000;

// Bits of a menu item's command modifiers.
inline constexpr int maskShift = 1;
inline constexpr int maskOption = 2;
inline constexpr int maskControl = 4;
inline constexpr int maskNoCommand = 8;

struct Match {
    QString title;
    QStringList path; // the titles from the menu bar down to the item; untitled elements left out
    bool operator==(const Match&) const = default;
};

// The deadline of one search: searchTime in all, messagingTimeout per request.
inline AccessibilityDeadline searchDeadline()
{
    return AccessibilityDeadline(searchTime, messagingTimeout);
}

std::optional<Match> find(Accessibility& accessibility, const ActionStep& step,
                          std::optional<quint16> keyCode, qint32 pid,
                          const AccessibilityDeadline& deadline = searchDeadline());

int modifierMask(const QList<ActionStep::Modifier>& modifiers);

} // namespace MenuShortcutFinder
