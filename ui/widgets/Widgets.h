#pragma once

#include "ui/UiAction.h"
#include "ui/models/PanelModel.h"
#include "ui/widgets/UiPalette.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

class ChromeWindow;
class QBoxLayout;

// The small building blocks every view of the bridge is made of. Foreign names (phones, sessions, profiles)
// reach the screen only through plainLabel, which never reads its text as markup.
namespace Widgets {

// Unwrapped, the label is one line that ends in "…" when it is too narrow, with the whole text as its
// tooltip; wrapped, it takes as many lines as the text needs.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, bool wrap = false);
// The label style: the text in upper case, monospaced and tracked.
QLabel* styleLabel(const QString& text, double opacity);

enum class Size { small, regular, large };
// A push button for the view-model's button: its title, enabled state, emphasis, and its action, which the
// window it is for triggers when it is pressed (without a window the caller connects the press itself).
QPushButton* button(const UiButton& model, ChromeWindow* window, Size size = Size::small,
                    bool borderless = false);

// The application's icon at that side, painted at twice the size and scaled down smoothly.
QLabel* appIcon(int side);

// A widget holding the layout, without margins, at that spacing.
QWidget* stack(QBoxLayout* layout, int spacing);

// Clears a layout of everything it holds, deleting the widgets.
void clear(QBoxLayout* layout);

} // namespace Widgets

// A round indicator lamp with its glow.
class LedWidget : public QWidget {
    Q_OBJECT
public:
    LedWidget(QColor color, bool lit, double size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    bool m_lit;
    double m_size;
};

// A rounded rectangle behind its children: filled, and stroked inside its edge.
class Box : public QWidget {
    Q_OBJECT
public:
    Box(QColor fill, QColor stroke, double radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    QColor m_stroke;
    double m_radius;
};

// A groove across the full width: a dark line over a faint light one.
class Engraving : public QWidget {
    Q_OBJECT
public:
    explicit Engraving(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A top-level window of the bridge: the panel's gradient behind a fixed-width column of content whose
// height follows what it holds.
class ChromeWindow : public QWidget {
    Q_OBJECT
public:
    ChromeWindow(int width, int padding, int spacing, QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    QBoxLayout* column() const { return m_column; }
    // Sizes the window to its content at the fixed width.
    void fitContent();
    // What a press of one of its buttons or keys does: says so by actionTriggered.
    void trigger(const UiAction& action) { Q_EMIT actionTriggered(action); }

Q_SIGNALS:
    void actionTriggered(const UiAction& action);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_width;
    QBoxLayout* m_column;
};

// The notice box: an orange framed message and its small buttons.
QWidget* noticeBox(const Notice& notice, ChromeWindow* window);
// A section heading with an optional trailing widget.
QWidget* sectionLabel(const QString& title, QWidget* trailing = nullptr);
