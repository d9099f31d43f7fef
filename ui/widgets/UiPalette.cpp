/*
 * Supplies the fixed colours, fonts and style-sheet pieces that the windows paint and style
 * themselves with. The functions keep no state and build their value at each call, the greys and
 * translucent whites coming from grey() and white(). Only applyDarkScheme() changes anything,
 * setting the style and palette of the whole application.
 */
#include "ui/widgets/UiPalette.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

namespace UiPalette {

QColor orange()
{
    return QColor::fromRgbF(1, 0.38f, 0.1f);
}
QColor green()
{
    return QColor::fromRgbF(0.35f, 0.9f, 0.45f);
}
QColor red()
{
    return QColor::fromRgbF(1, 0.38f, 0.32f);
}
QColor blue()
{
    return QColor::fromRgbF(0.45f, 0.74f, 1);
}
QColor unlitGrey()
{
    return grey(0.28);
}
QColor white(double opacity)
{
    // Opacity has to lie between 0 and 1; Qt returns an invalid colour for an alpha outside that
    // range.
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}
QColor black(double opacity)
{
    return QColor::fromRgbF(0, 0, 0, float(opacity));
}
QColor grey(double level)
{
    return QColor::fromRgbF(float(level), float(level), float(level));
}

QColor of(Tone tone)
{
    switch (tone) {
    case Tone::white:
        return white();
    case Tone::orange:
        return orange();
    case Tone::green:
        return green();
    case Tone::red:
        return red();
    case Tone::blue:
        return blue();
    }
    // Reached by a tone with no case above, which then shows as plain white.
    return white();
}

QLinearGradient panelGradient(double height)
{
    // Runs straight down in the painter's own coordinates, so the height has to be that of the
    // area painted from y = 0.
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0, grey(0.16));
    gradient.setColorAt(1, grey(0.11));
    return gradient;
}

QFont font(TextStyle style)
{
    // Family and other traits come from the application's font; only the size is replaced, and for
    // headline the weight, which is what sets it apart from body at the same 13 pixels.
    QFont result = QApplication::font();
    switch (style) {
    case TextStyle::body:
        result.setPixelSize(13);
        break;
    case TextStyle::callout:
        result.setPixelSize(12);
        break;
    case TextStyle::caption:
    case TextStyle::caption2:
        result.setPixelSize(11);
        break;
    case TextStyle::headline:
        result.setPixelSize(13);
        result.setWeight(QFont::Bold);
        break;
    case TextStyle::title2:
        result.setPixelSize(17);
        break;
    case TextStyle::title3:
        result.setPixelSize(15);
        break;
    }
    return result;
}

QFont labelFont()
{
    QFont result = monospaced(10);
    result.setWeight(QFont::DemiBold);
    result.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    return result;
}

QFont monospaced(int pixelSize)
{
    QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    result.setPixelSize(pixelSize);
    return result;
}

QString darkScrollBarStyle()
{
    // These are whole rules with selectors, so they can follow other rules in a sheet but not bare
    // declarations such as textColor() returns.
    return QStringLiteral(
        " QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
        " QScrollBar::handle:vertical { background: rgba(255,255,255,0.22); border-radius: 2px; min-height: "
        "24px; }"
        " QScrollBar::handle:vertical:hover { background: rgba(255,255,255,0.35); }"
        " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
}

QString textColor(const QColor& color)
{
    // white(0.7) gives "color: rgba(255, 255, 255, 0.70);". That is a bare declaration, to be set
    // on a widget directly or put inside a rule's braces.
    return QStringLiteral("color: rgba(%1, %2, %3, %4);")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 2);
}

void applyDarkScheme(QApplication& application)
{
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette;
    palette.setColor(QPalette::Window, grey(0.14));
    palette.setColor(QPalette::WindowText, white(0.9));
    palette.setColor(QPalette::Base, grey(0.09));
    palette.setColor(QPalette::AlternateBase, grey(0.12));
    palette.setColor(QPalette::Text, white(0.9));
    palette.setColor(QPalette::Button, grey(0.24));
    palette.setColor(QPalette::ButtonText, white(0.92));
    palette.setColor(QPalette::Highlight, orange());
    palette.setColor(QPalette::HighlightedText, white());
    palette.setColor(QPalette::ToolTipBase, grey(0.2));
    palette.setColor(QPalette::ToolTipText, white(0.9));
    palette.setColor(QPalette::PlaceholderText, white(0.4));
    // Setting a colour without a group fills every group, so the disabled colours have to come
    // after the general ones, which would otherwise overwrite them.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, white(0.35));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, white(0.35));
    palette.setColor(QPalette::Disabled, QPalette::Text, white(0.35));
    application.setPalette(palette);
}

} // namespace UiPalette
