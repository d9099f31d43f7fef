#pragma once

#include "ui/models/PanelModel.h"

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QString>

class QApplication;
class QWidget;

// The panel's colours and text styles, shared by every window of the bridge.
namespace UiPalette {

QColor orange();
QColor green();
QColor red();
QColor blue();
QColor unlitGrey();
QColor white(double opacity = 1.0);
QColor black(double opacity = 1.0);
QColor grey(double level); // an opaque grey of that white level
QColor of(Tone tone);

// From white 0.16 at the top edge to white 0.11 at the bottom.
QLinearGradient panelGradient(double height);

// The system font at the named text style's size, in pixels.
enum class TextStyle { body, callout, caption, caption2, headline, title2, title3 };
QFont font(TextStyle style);
// The small monospaced upper-case heading style ("label style"); the text itself is upper-cased by the
// caller.
QFont labelFont();
QFont monospaced(int pixelSize);

// The stylesheet colour of a text in white at that opacity.
QString textColor(const QColor& color);
// Style-sheet rules for thin dark scroll bars, to add to a scroll area's own sheet on the dark windows.
QString darkScrollBarStyle();

// The dark colour scheme on the whole application, whatever the desktop's theme says.
void applyDarkScheme(QApplication& application);

} // namespace UiPalette
