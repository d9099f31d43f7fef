/*
 * Draws the logo as stroked paths in a fixed design space and scales that space to the area at
 * hand. textPath() divides a span into equal glyph slots and addGlyph() fills each; letters() and
 * badgeText() keep the results for the whole run. draw() strokes both and the badge's frame, and
 * paintEvent() only calls it with the widget's rectangle and colour.
 */
#include "ui/widgets/Wordmark.h"

#include <QPainter>

namespace {

constexpr double lettersWidth = 4.16;
constexpr double badgeTextWidth = 2.21;
constexpr double badgeWidth = 2.5;
constexpr double badgeRadius = 4;

// One monoline glyph in the box (x, y, w, h), built from lines and quadratic curves.
void addGlyph(QPainterPath& path, QChar glyph, double x, double y, double w, double h)
{
    const double r = x + w, b = y + h, cx = x + w / 2, cy = y + h / 2;
    const auto bowl = [&](double bottom) { // the upper bowl of P and R
        // Starts at the foot of the stem, so stem and bowl form one joined stroke.
        path.moveTo(x, b);
        path.lineTo(x, y);
        path.lineTo(x + w * 0.55, y);
        path.quadTo(r, y, r, y + (bottom - y) / 2);
        path.quadTo(r, bottom, x + w * 0.55, bottom);
        path.lineTo(x, bottom);
    };
    const auto ring = [&] {
        // Four curves between the middles of the box's sides, each with a corner of the box as its
        // control point.
        path.moveTo(cx, y);
        path.quadTo(r, y, r, cy);
        path.quadTo(r, b, cx, b);
        path.quadTo(x, b, x, cy);
        path.quadTo(x, y, cx, y);
        path.closeSubpath();
    };
    switch (glyph.unicode()) {
    case 'P':
        bowl(y + h * 0.55);
        break;
    case 'R':
        bowl(y + h * 0.55);
        path.moveTo(x + w * 0.5, y + h * 0.55);
        path.lineTo(r, b);
        break;
    case 'A':
        path.moveTo(x, b);
        path.lineTo(cx, y);
        path.lineTo(r, b);
        path.moveTo(x + w * 0.22, y + h * 0.64);
        path.lineTo(r - w * 0.22, y + h * 0.64);
        break;
    case 'L':
        path.moveTo(x, y);
        path.lineTo(x, b);
        path.lineTo(r, b);
        break;
    case 'I':
        path.moveTo(x + w * 0.2, y);
        path.lineTo(r - w * 0.2, y);
        path.moveTo(cx, y);
        path.lineTo(cx, b);
        path.moveTo(x + w * 0.2, b);
        path.lineTo(r - w * 0.2, b);
        break;
    case 'S':
        path.moveTo(r, y + h * 0.14);
        path.quadTo(r - w * 0.1, y, cx, y);
        path.quadTo(x, y, x, y + h * 0.25);
        path.quadTo(x, cy, cx, cy);
        path.quadTo(r, cy, r, y + h * 0.75);
        path.quadTo(r, b, cx, b);
        path.quadTo(x + w * 0.1, b, x, b - h * 0.14);
        break;
    case 'O':
    case '0':
        ring();
        break;
    case 'V':
        path.moveTo(x, y);
        path.lineTo(cx, b);
        path.lineTo(r, y);
        break;
    case '-':
        path.moveTo(x + w * 0.15, cy);
        path.lineTo(r - w * 0.15, cy);
        break;
    case '1':
        path.moveTo(x + w * 0.2, y + h * 0.22);
        path.lineTo(x + w * 0.62, y);
        path.lineTo(x + w * 0.62, b);
        break;
    // A character without a shape draws nothing but still takes up its slot.
    default:
        break;
    }
}

QPainterPath textPath(const QString& text, double left, double right, double top, double height, double gap)
{
    // The text must not be empty, as its length is the divisor. PALLISOR spans 172.64 with seven
    // gaps of 4.1, so each letter is (172.64 - 28.7) / 8 = 17.99 wide and the next one starts
    // 22.09 further on.
    const double glyph = (right - left - gap * (text.size() - 1)) / text.size();
    QPainterPath path;
    for (qsizetype i = 0; i < text.size(); ++i)
        addGlyph(path, text[i], left + i * (glyph + gap), top, glyph, height);
    return path;
}

} // namespace

Wordmark::Wordmark(QSize size, QColor color, QWidget* parent) : QWidget(parent), m_color(std::move(color))
{
    setFixedSize(size);
    setAccessibleName(QStringLiteral("Pallisor RV-100"));
}

const QPainterPath& Wordmark::letters()
{
    // The path runs along the middle of the strokes, so its top is at 2.08, half of lettersWidth,
    // and its bottom at 28.08: the outer edges then lie at 0 and 30.16, the design height.
    static const QPainterPath path = textPath(QStringLiteral("PALLISOR"), 2.08, 174.72, 2.08, 26, 4.1);
    return path;
}

const QPainterPath& Wordmark::badgeText()
{
    static const QPainterPath path = textPath(QStringLiteral("RV-100"), 205.9, 268.9, 8.58, 13, 2.4);
    return path;
}

void Wordmark::draw(QPainter& painter, const QRectF& area, const QColor& color)
{
    // The tighter side decides: an area of 279.93 by 60.32 gives min(1, 2) = 1 and leaves 15.08
    // above and below.
    const double scale = std::min(area.width() / designWidth, area.height() / designHeight);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(area.left() + (area.width() - designWidth * scale) / 2,
                      area.top() + (area.height() - designHeight * scale) / 2);
    // Scaling comes after the shift, which is in the area's units; from here on shapes and pen
    // widths are in design units, so strokes thicken with the mark.
    painter.scale(scale, scale);
    QPen pen(color);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setBrush(Qt::NoBrush);
    pen.setWidthF(lettersWidth);
    painter.setPen(pen);
    painter.drawPath(letters());
    pen.setWidthF(badgeTextWidth);
    painter.setPen(pen);
    painter.drawPath(badgeText());
    pen.setWidthF(badgeWidth);
    painter.setPen(pen);
    painter.drawRoundedRect(badgeRect(), badgeRadius, badgeRadius);
    painter.restore();
}

void Wordmark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    draw(painter, QRectF(rect()), m_color);
}
