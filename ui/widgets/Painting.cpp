#include "ui/widgets/Painting.h"

#include "ui/widgets/UiPalette.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Painting {

namespace {

constexpr double dialSide = 18;
constexpr double dotOrbit = 8;
constexpr double knobDiameter = 9.2;
constexpr double holeDiameter = 2.2;
constexpr double holeDistance = 2.4;
constexpr int dotCount = 9;
constexpr int litDots = 6;

// Qt has no blurred shadow for a plain painter: a few fading rings stand in for the glow.
void drawGlow(QPainter& painter, const QPointF& center, double radius, QColor color)
{
    constexpr double blur = 3;
    constexpr int rings = 4;
    for (int ring = rings; ring >= 1; --ring) {
        const double extra = blur * ring / rings;
        QColor shade = color;
        shade.setAlphaF(float(0.8 * 0.35 * (1.0 - double(ring - 1) / rings)));
        painter.setBrush(shade);
        painter.drawEllipse(center, radius + extra, radius + extra);
    }
}

// The alpha of dot i (0 to 8), its radius and its centre, in design units of the 18-unit square with y
// growing downward.
double dialDotAlpha(int i, bool active)
{
    if (i >= litDots)
        return 0.3;
    return active ? 1.0 : 0.45;
}

double dialDotRadius(int i)
{
    return i < litDots ? 1.1 : 0.8;
}

QPointF dialDotCenter(int i)
{
    const double degrees = i * 270 * 0.125 - 135;
    const double theta = degrees * std::numbers::pi / 180;
    const double c = dialSide / 2;
    // Designed with y upward: the arc's gap is at the bottom.
    return {c + dotOrbit * std::sin(theta), c - dotOrbit * std::cos(theta)};
}

} // namespace

void drawLed(QPainter& painter, const QPointF& center, double size, const QColor& color, bool lit)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double radius = size / 2;
    if (lit)
        drawGlow(painter, center, radius, color);
    painter.setBrush(lit ? color : UiPalette::unlitGrey());
    painter.drawEllipse(center, radius, radius);
    QPen rim(UiPalette::black(0.4), 0.5);
    painter.setPen(rim);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(center, radius - 0.25, radius - 0.25);
    painter.restore();
}

void drawDial(QPainter& painter, const QRectF& rect, bool active, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    painter.scale(rect.width() / dialSide, rect.height() / dialSide);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < dotCount; ++i) {
        QColor shade = color;
        shade.setAlphaF(float(dialDotAlpha(i, active)));
        painter.setBrush(shade);
        const double r = dialDotRadius(i);
        painter.drawEllipse(dialDotCenter(i), r, r);
    }
    const QPointF c(dialSide / 2, dialSide / 2);
    QPainterPath knob;
    knob.addEllipse(c, knobDiameter / 2, knobDiameter / 2);
    const double offset = holeDistance * std::sin(std::numbers::pi / 4);
    QPainterPath hole;
    hole.addEllipse(QPointF(c.x() + offset, c.y() - offset), holeDiameter / 2, holeDiameter / 2);
    painter.setBrush(color);
    painter.drawPath(knob.subtracted(hole));
    painter.restore();
}

QImage trayIconImage(int side, bool active)
{
    // A white dial on a dark rim: the tray's colour is unknown (trays don't tint it), and the rim keeps the
    // glyph readable on a light tray as the white keeps it readable on a dark one.
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const double rim = std::max(1.0, side / 20.0);
    const QRectF area(rim, rim, side - 2 * rim, side - 2 * rim);
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (dx != 0 || dy != 0)
                drawDial(painter, area.translated(dx * rim, dy * rim), true, UiPalette::black(0.55));
        }
    }
    drawDial(painter, area, active, Qt::white);
    painter.end();
    return image;
}

QIcon trayIcon(bool active)
{
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(trayIconImage(side, active)));
    return icon;
}

QImage appIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(size * 0.06, size * 0.06, size * 0.88, size * 0.88);
    QLinearGradient face(square.topLeft(), square.bottomLeft());
    face.setColorAt(0, UiPalette::grey(0.24));
    face.setColorAt(1, UiPalette::grey(0.09));
    painter.setPen(QPen(UiPalette::white(0.12), size / 128.0));
    painter.setBrush(face);
    painter.drawRoundedRect(square, size * 0.2, size * 0.2);
    const double inset = size * 0.2;
    drawDial(painter, square.adjusted(inset, inset, -inset, -inset), true, UiPalette::white(0.92));
    painter.end();
    return image;
}

namespace {

// The application's icon drawn at the size a window asks for, when it asks: a bridge that opens no window
// never draws it, nor starts the painter's worker threads for its largest sizes.
class AppIconEngine final : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(rect.width(), rect.height());
        if (side > 0)
            painter->drawImage(QRect(rect.topLeft(), QSize(side, side)), appIconImage(side));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return side > 0 ? QPixmap::fromImage(appIconImage(side)) : QPixmap();
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return QSize(side, side);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(64, 64), QSize(128, 128), QSize(256, 256)};
    }
    QIconEngine* clone() const override { return new AppIconEngine; }
};

} // namespace

QIcon appIcon()
{
    return QIcon(new AppIconEngine);
}

} // namespace Painting
