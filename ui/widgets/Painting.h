#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>

class QPainter;

// The small painted elements the views share: the indicator lamp, the tray's dial, the application's icon.
namespace Painting {

// A round lamp filling the square of side `size` at `center`: the colour when lit (with a glow), unlit grey
// otherwise, a thin dark rim inside its edge.
void drawLed(QPainter& painter, const QPointF& center, double size, const QColor& color, bool lit);

// The dial glyph in a square, y growing upward as designed and flipped here for Qt's downward y: nine dots
// on a 270° arc, the first six lit while a phone is connected, and a knob with a hole. Black in the given
// alpha scale; the tray tints nothing, so the caller picks the colour.
void drawDial(QPainter& painter, const QRectF& rect, bool active, const QColor& color = Qt::black);

// The tray item's icon: the dial in white on a dark rim, at one size and at the sizes trays ask for.
QImage trayIconImage(int side, bool active);
QIcon trayIcon(bool active);
// The application's own icon: the dial on a dark rounded square; the icon draws a size only when it is asked
// for one.
QImage appIconImage(int size);
QIcon appIcon();

} // namespace Painting
