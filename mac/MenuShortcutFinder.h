#pragma once

#include "kit/models/ActionStep.h"

#include <QString>
#include <QStringList>

#include <optional>

// Finds the menu item of an application whose shortcut is a given keystroke. No menu access is wired in yet:
// nothing is ever found.
namespace MenuShortcutFinder {

struct Match {
    QString title;
    QStringList path;
    bool operator==(const Match&) const = default;
};

inline std::optional<Match> find(const ActionStep& /*step*/, std::optional<quint16> /*keyCode*/,
                                 qint32 /*pid*/)
{
    return std::nullopt;
}

} // namespace MenuShortcutFinder
