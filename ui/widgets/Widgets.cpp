/*
 * Builds the controls and painted surfaces the windows are assembled from. The factory functions
 * turn view-model data into widgets that have no parent yet, so adding one to a window's layout
 * hands it over to that window. A button made for a ChromeWindow calls the window's trigger(),
 * which emits actionTriggered, so such presses come out at one signal. After the column's content
 * changes, fitContent() has to run again, since the window's size is fixed and doesn't follow by
 * itself.
 */
#include "ui/widgets/Widgets.h"

#include "ui/widgets/ElidedLabel.h"
#include "ui/widgets/Painting.h"
#include "ui/widgets/Symbols.h"

#include <QBoxLayout>
#include <QLayoutItem>
#include <QPainter>
#include <QPainterPath>

namespace Widgets {

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, bool wrap)
{
    QLabel* label = nullptr;
    if (wrap) {
        label = new QLabel;
        // With the format fixed, tags in a foreign name show as typed; by default QLabel guesses
        // whether a text is rich text.
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->setWordWrap(true);
    } else {
        label = new ElidedLabel(text);
    }
    label->setFont(font);
    label->setStyleSheet(UiPalette::textColor(color));
    return label;
}

QLabel* styleLabel(const QString& text, double opacity)
{
    return plainLabel(text.toUpper(), UiPalette::labelFont(), UiPalette::white(opacity));
}

QPushButton* button(const UiButton& model, ChromeWindow* window, Size size, bool borderless)
{
    auto* result = new QPushButton(model.title);
    result->setEnabled(model.enabled);
    // The way to pairing shows the phone it pairs.
    if (model.action == UiAction::open(QStringLiteral("pair"))) {
        const QColor ink = model.primary ? QColor(Qt::white) : UiPalette::white(model.enabled ? 0.8 : 0.3);
        result->setIcon(Symbols::icon(Symbols::Symbol::phone, 14, ink));
        result->setIconSize(QSize(14, 14));
    }
    // Large shares the body font with regular and differs only in its padding.
    QFont font =
        UiPalette::font(size == Size::small ? UiPalette::TextStyle::caption : UiPalette::TextStyle::body);
    result->setFont(font);
    const int vertical = size == Size::small ? 2 : size == Size::regular ? 4 : 7;
    const int horizontal = size == Size::small ? 8 : size == Size::regular ? 12 : 18;
    // The rule stays open here; each branch below adds its colours and the closing brace. A
    // regular button starts with "padding: 4px 12px".
    QString style = QStringLiteral("QPushButton { padding: %1px %2px; border-radius: 5px; ")
                        .arg(vertical)
                        .arg(horizontal);
    // Borderless wins over primary: such a button gets neither the orange fill nor the default
    // role that Enter presses.
    if (borderless) {
        style += QStringLiteral("border: none; background: transparent; %1 }")
                     .arg(UiPalette::textColor(model.destructive ? UiPalette::red() : UiPalette::white(0.7)));
    } else if (model.primary) {
        style += QStringLiteral("border: none; background: %1; color: white; font-weight: 600; }")
                     .arg(UiPalette::orange().name());
        result->setDefault(true);
        result->setAutoDefault(true);
    } else {
        style += QStringLiteral(
                     "border: 1px solid rgba(255,255,255,0.12); background: rgba(153,153,153,0.22); %1 }")
                     .arg(UiPalette::textColor(model.destructive ? UiPalette::red() : UiPalette::white(0.9)));
    }
    // The disabled state makes this selector the more specific one, so it overrides the text
    // colour set above, red and white alike.
    style += QStringLiteral(" QPushButton:disabled { color: rgba(255,255,255,0.3); }");
    result->setStyleSheet(style);
    // The action is copied because the model may be gone by the time of the press. Passing the
    // window as context ends the connection when the window is destroyed.
    const UiAction action = model.action;
    if (window)
        QObject::connect(result, &QPushButton::clicked, window,
                         [window, action] { window->trigger(action); });
    return result;
}

QLabel* appIcon(int side)
{
    auto* label = new QLabel;
    label->setPixmap(QPixmap::fromImage(Painting::appIconImage(side * 2))
                         .scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return label;
}

QWidget* stack(QBoxLayout* layout, int spacing)
{
    auto* widget = new QWidget;
    widget->setLayout(layout);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

void clear(QBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Hidden at once, deleted later: the button being pressed may be among them.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (auto* inner = qobject_cast<QBoxLayout*>(item->layout()))
            clear(inner);
        // takeAt() handed the item over. Deleting a widget's item leaves the widget itself to
        // deleteLater(); for a nested box layout the item is that layout, emptied by now.
        delete item;
    }
}

} // namespace Widgets

namespace {
constexpr double glowMargin = 3;
} // namespace

LedWidget::LedWidget(QColor color, bool lit, double size, QWidget* parent)
    : QWidget(parent), m_color(std::move(color)), m_lit(lit), m_size(size)
{
    // A lamp of size 8 takes 8 + 2 * 3 = 14 pixels, the margin leaving room for the glow on every
    // side.
    const int side = int(std::ceil(size + 2 * glowMargin));
    setFixedSize(side, side);
    setAccessibleName({});
}

void LedWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Painting::drawLed(painter, QRectF(rect()).center(), m_size, m_color, m_lit);
}

Box::Box(QColor fill, QColor stroke, double radius, QWidget* parent)
    : QWidget(parent), m_fill(std::move(fill)), m_stroke(std::move(stroke)), m_radius(radius)
{
}

void Box::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    if (m_stroke.alpha() > 0) {
        painter.setPen(QPen(m_stroke, 1));
        painter.setBrush(Qt::NoBrush);
        // A pen 1 pixel wide is centred on its path, so half a pixel of inset keeps the line
        // wholly inside the widget and on whole pixels.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }
}

Engraving::Engraving(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Engraving::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), UiPalette::black(0.45));
    painter.fillRect(QRect(0, 1, width(), 1), UiPalette::white(0.06));
}

ChromeWindow::ChromeWindow(int width, int padding, int spacing, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_width(width)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(padding, padding, padding, padding);
    m_column->setSpacing(spacing);
    setFixedWidth(width);
    setWindowIcon(Painting::appIcon());
}

void ChromeWindow::fitContent()
{
    // Content added to a window already on screen would only show on a later turn of the loop.
    if (isVisible()) {
        for (int i = 0; i < m_column->count(); ++i) {
            if (QWidget* widget = m_column->itemAt(i)->widget(); widget && !widget->isVisible())
                widget->show();
        }
    }
    // Recomputes the layout first, so the sizes read next include content just added or removed.
    m_column->activate();
    // Wrapped labels grow taller as they get narrower, so the height has to be asked for at the
    // fixed width; the plain size hint would assume a width of its own.
    const int height = m_column->hasHeightForWidth() ? m_column->totalHeightForWidth(m_width)
                                                     : m_column->totalSizeHint().height();
    setFixedSize(m_width, height);
}

void ChromeWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), UiPalette::panelGradient(height()));
}

QWidget* noticeBox(const Notice& notice, ChromeWindow* window)
{
    // The fill and the frame are the colour of UiPalette::orange() at 12 and 35 percent opacity.
    auto* box = new Box(QColor::fromRgbF(1, 0.38f, 0.1f, 0.12f), QColor::fromRgbF(1, 0.38f, 0.1f, 0.35f), 8);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    column->addWidget(Widgets::plainLabel(notice.message, UiPalette::font(UiPalette::TextStyle::caption),
                                          UiPalette::white(0.7), true));
    if (!notice.buttons.isEmpty()) {
        auto* row = new QHBoxLayout;
        for (const UiButton& button : notice.buttons)
            row->addWidget(Widgets::button(button, window));
        row->addStretch();
        column->addLayout(row);
    }
    return box;
}

QWidget* sectionLabel(const QString& title, QWidget* trailing)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Widgets::styleLabel(title, 0.45));
    // Takes up the spare width, so the heading stays left and a trailing widget sits at the right
    // edge.
    layout->addStretch();
    if (trailing)
        layout->addWidget(trailing);
    return row;
}
