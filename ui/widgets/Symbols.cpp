#include "ui/widgets/Symbols.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace Symbols {

namespace {

// The painted stand-ins, on a 16 × 16 grid.
void paintFallback(QPainter& painter, Symbol symbol)
{
    // Half the pen, 0.65, falls outside each outline, so shapes drawn from 1.5 to 14.5 stay within
    // the grid.
    QPen pen(Qt::black, 1.3);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (symbol) {
    case Symbol::keyboard:
        painter.drawRoundedRect(QRectF(1.5, 4, 13, 8.5), 1.5, 1.5);
        // Two rows of keys at x = 4, 6.7, 9.4 and 12.1. The round cap makes each point a dot 1.3
        // wide.
        for (int i = 0; i < 4; ++i) {
            painter.drawPoint(QPointF(4 + i * 2.7, 6.8));
            painter.drawPoint(QPointF(4 + i * 2.7, 9.2));
        }
        break;
    case Symbol::agents: { // a four-pointed spark
        QPainterPath spark;
        spark.moveTo(8, 1.5);
        // The control points lie 0.8 from the centre at 8, 8, which pulls the sides inwards and
        // leaves four thin points.
        spark.quadTo(8.8, 7.2, 14.5, 8);
        spark.quadTo(8.8, 8.8, 8, 14.5);
        spark.quadTo(7.2, 8.8, 1.5, 8);
        spark.quadTo(7.2, 7.2, 8, 1.5);
        painter.setBrush(Qt::black);
        painter.drawPath(spark);
        break;
    }
    case Symbol::lock:
        // Angles are in sixteenths of a degree, anticlockwise from three o'clock: this is the
        // upper half of the ellipse, which ends at y = 5.5, where the two straight legs begin.
        painter.drawArc(QRectF(4.5, 1.5, 7, 8), 0, 180 * 16);
        painter.drawLine(QPointF(4.5, 5.5), QPointF(4.5, 7));
        painter.drawLine(QPointF(11.5, 5.5), QPointF(11.5, 7));
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(3, 7, 10, 7.5), 1.5, 1.5);
        break;
    case Symbol::tray: // a screen with the bar along its top edge
        painter.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.5, 1.5);
        painter.setBrush(Qt::black);
        painter.drawRect(QRectF(1.5, 2.5, 13, 2.5));
        break;
    case Symbol::checkCircle: {
        QPainterPath disc;
        disc.addEllipse(QRectF(1, 1, 14, 14));
        // The tick is a line without area; the stroker turns it into an outline 1.8 wide that can
        // be subtracted.
        QPainterPathStroker stroker;
        stroker.setWidth(1.8);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        QPainterPath tick;
        tick.moveTo(4.6, 8.2);
        tick.lineTo(7, 10.6);
        tick.lineTo(11.4, 5.6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        // The tick is a hole in the disc: painted on top, it would vanish once everything takes
        // one colour.
        painter.drawPath(disc.subtracted(stroker.createStroke(tick)));
        break;
    }
    case Symbol::warning: {
        QPainterPath triangle;
        triangle.moveTo(8, 1.5);
        triangle.lineTo(15, 14.5);
        triangle.lineTo(1, 14.5);
        triangle.closeSubpath();
        QPainterPath mark;
        mark.addRoundedRect(QRectF(7.2, 5.5, 1.6, 5), 0.8, 0.8);
        mark.addEllipse(QRectF(7.1, 11.6, 1.8, 1.8));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        // The exclamation mark is cut out for the same reason as the tick.
        painter.drawPath(triangle.subtracted(mark));
        break;
    }
    case Symbol::phone:
        painter.drawRoundedRect(QRectF(4.5, 1.5, 7, 13), 1.8, 1.8);
        painter.drawLine(QPointF(7, 12.5), QPointF(9, 12.5));
        break;
    }
}

} // namespace

// The order is the preference. Each list starts with a symbolic name, a plain shape that keeps its
// meaning when only its alpha is used.
QStringList themeNames(Symbol symbol)
{
    switch (symbol) {
    case Symbol::keyboard:
        return {QStringLiteral("input-keyboard-symbolic"), QStringLiteral("input-keyboard")};
    case Symbol::agents:
        return {QStringLiteral("utilities-terminal-symbolic"), QStringLiteral("utilities-terminal")};
    case Symbol::lock:
        return {QStringLiteral("changes-prevent-symbolic"), QStringLiteral("changes-prevent"),
                QStringLiteral("system-lock-screen")};
    case Symbol::tray:
        return {QStringLiteral("preferences-desktop-display-symbolic"),
                QStringLiteral("preferences-desktop-display")};
    case Symbol::checkCircle:
        return {QStringLiteral("emblem-ok-symbolic"), QStringLiteral("emblem-default"),
                QStringLiteral("emblem-ok")};
    case Symbol::warning:
        return {QStringLiteral("dialog-warning-symbolic"), QStringLiteral("dialog-warning")};
    case Symbol::phone:
        return {QStringLiteral("phone-symbolic"), QStringLiteral("phone"),
                QStringLiteral("smartphone-symbolic")};
    }
    return {};
}

QPixmap pixmap(Symbol symbol, int side, const QColor& color)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // The work is done in device pixels: a side of 18 at a ratio of 1.5 gives 27.
    const int pixels = qRound(side * ratio);
    QPixmap result(pixels, pixels);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    bool drawn = false;
    for (const QString& name : themeNames(symbol)) {
        const QIcon themed = QIcon::fromTheme(name);
        if (themed.isNull())
            continue;
        // A theme may return a smaller pixmap than asked for, so it is scaled up to the full size.
        painter.drawPixmap(0, 0,
                           themed.pixmap(pixels, pixels)
                               .scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        drawn = true;
        break;
    }
    if (!drawn) {
        // Maps the 16-unit grid to the pixmap: at 27 pixels one unit is 1.6875.
        painter.scale(pixels / 16.0, pixels / 16.0);
        paintFallback(painter, symbol);
        // The fill below uses a rectangle in pixels, which must not be scaled again.
        painter.resetTransform();
    }
    // Only the shape counts: its alpha, in the caller's colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The fill is weighted by the alpha already there: empty pixels stay empty, and a half-covered
    // edge gets the colour at half strength.
    painter.fillRect(result.rect(), color);
    painter.end();
    // Set only after the painting, because a painter on a pixmap with a ratio counts in logical
    // units, while the code above counts device pixels.
    result.setDevicePixelRatio(ratio);
    return result;
}

QIcon icon(Symbol symbol, int side, const QColor& color)
{
    QIcon result(pixmap(symbol, side, color));
    return result;
}

} // namespace Symbols
