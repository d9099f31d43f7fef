#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The small symbols of the windows, taken from the desktop's icon theme by their standard names where the
// theme has them and painted here where it doesn't. Either way they are drawn in one colour, the caller's,
// so a theme's dark symbolic icons read on the dark windows.
namespace Symbols {

enum class Symbol { keyboard, agents, lock, tray, checkCircle, warning, phone };

// The icon theme's names for the symbol, most specific first.
QStringList themeNames(Symbol symbol);
// The symbol in that colour on a transparent square of that side (in device-independent pixels).
QPixmap pixmap(Symbol symbol, int side, const QColor& color);
QIcon icon(Symbol symbol, int side, const QColor& color);

} // namespace Symbols
