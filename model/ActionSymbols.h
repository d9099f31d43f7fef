#pragma once

#include <QString>

#include <optional>

// A system symbol name for an action from its title, by whole-word keywords in English and European
// Portuguese: "New Window" gives "macwindow.badge.plus". Gives nothing when no keyword occurs.
namespace ActionSymbols {
std::optional<QString> guess(const QString& title);
} // namespace ActionSymbols
