/*
 * Builds the panel's content from a PanelModel. setModel clears the column and adds the sections
 * in a fixed order, each made by a method that returns one finished widget. Clicks travel the
 * other way: buttons, menus and tiles carry a UiAction from the model and hand it to the window's
 * trigger, so this code decides nothing about what an action does. One piece of view state,
 * m_rulesOpen, lives outside the model, which keeps the rules list open or closed across rebuilds.
 */
#include "ui/widgets/PanelWidget.h"

#include "ui/models/UiText.h"
#include "ui/widgets/Wordmark.h"

#include <QBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QWidgetAction>

using namespace Widgets;
using Style = UiPalette::TextStyle;

namespace {

// A phone or a tablet, outlined.
class DeviceGlyph : public QWidget {
public:
    // The fixed size matters: paintEvent uses plain coordinates inside this 16 by 16 square and
    // doesn't scale.
    DeviceGlyph(bool tablet, double opacity) : m_tablet(tablet), m_opacity(opacity) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(UiPalette::white(m_opacity), 1.2));
        // The tablet lies on its side, 12 wide and 11 high; the phone stands upright, 7 by 13.
        // Both are centred on x = 8.
        const QRectF body = m_tablet ? QRectF(2, 2.5, 12, 11) : QRectF(4.5, 1.5, 7, 13);
        painter.drawRoundedRect(body, 1.8, 1.8);
        // A short bar near the lower edge. For the phone the bottom is 1.5 + 13 = 14.5, so the bar
        // runs from x = 7 to 9 at y = 13; for the tablet it lies at y = 12.
        painter.drawLine(QPointF(body.center().x() - 1, body.bottom() - 1.5),
                         QPointF(body.center().x() + 1, body.bottom() - 1.5));
    }

private:
    bool m_tablet;
    double m_opacity;
};

// A device row: its "Unpair" shows only while the pointer is over the row.
class DeviceRowWidget : public QWidget {
public:
    // The caller must still put the button into this row's layout, which makes it a child of the
    // row.
    explicit DeviceRowWidget(QPushButton* unpair) : m_unpair(unpair)
    {
        QSizePolicy keep = m_unpair->sizePolicy();
        // The hidden button keeps its place in the layout, so the texts beside it don't move or
        // get cut differently as the pointer comes and goes.
        keep.setRetainSizeWhenHidden(true);
        m_unpair->setSizePolicy(keep);
        // Qt shows children along with their parent unless they were hidden explicitly, so this
        // call also keeps the button hidden when the row first appears.
        m_unpair->hide();
    }

protected:
    void enterEvent(QEnterEvent*) override { m_unpair->show(); }
    // Moving onto the button is not a leave for the row, because the button is its child; it stays
    // visible while it is being clicked.
    void leaveEvent(QEvent*) override { m_unpair->hide(); }

private:
    QPushButton* m_unpair;
};

// A readout tile; the Codex tile answers a click.
class ReadoutTile : public Box {
public:
    ReadoutTile(const PanelModel::Readout& readout, ChromeWindow* window)
        : Box(UiPalette::black(0.3), UiPalette::white(0.06), 8), m_click(readout.click), m_window(window)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(7, 8, 6, 8);
        row->setSpacing(4);
        // The lamp is lit in both cases: a readout that isn't ok differs by colour, not by going
        // dark.
        row->addWidget(new LedWidget(readout.ok ? UiPalette::green() : UiPalette::orange(), true, 7));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        // Three tiles share the panel's width: the label is tracked a little tighter than elsewhere.
        QLabel* label = styleLabel(readout.label, 0.5);
        // A changed copy of the label's font: size and letter spacing are replaced, while family
        // and weight stay as styleLabel set them.
        QFont narrow = label->font();
        narrow.setPixelSize(9);
        narrow.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
        label->setFont(narrow);
        texts->addWidget(label);
        texts->addWidget(
            plainLabel(readout.detail, UiPalette::font(Style::callout), UiPalette::white(0.9), true));
        row->addLayout(texts);
        row->addStretch();
        setAccessibleName(readout.label + QStringLiteral(", ") + readout.detail);
        // The same test as in mousePressEvent, so the hand cursor appears only on a tile that does
        // something. Change the two together.
        if (m_click.kind != UiAction::Kind::none)
            setCursor(Qt::PointingHandCursor);
    }

protected:
    // Acts on the press itself, with any mouse button. The base class is not called, so a press on
    // a tile without an action ends here too instead of passing to the parent.
    void mousePressEvent(QMouseEvent*) override
    {
        if (m_click.kind != UiAction::Kind::none)
            m_window->trigger(m_click);
    }

private:
    UiAction m_click;
    ChromeWindow* m_window;
};

// The opacity, from 0 to 1, replaces the tone's own alpha and is not multiplied with it.
QColor toneColor(Tone tone, double opacity = 1.0)
{
    QColor color = UiPalette::of(tone);
    color.setAlphaF(float(opacity));
    return color;
}

} // namespace

PanelWidget::PanelWidget(QWidget* parent, Qt::WindowFlags flags) : ChromeWindow(width, 16, 14, parent, flags)
{
    setWindowTitle(QStringLiteral("Pallisor Bridge"));
    auto* quit = new QShortcut(QKeySequence::Quit, this);
    // Quitting goes through trigger like the panel's other actions, not straight to the
    // application.
    connect(quit, &QShortcut::activated, this, [this] { trigger(UiAction::of(UiAction::Kind::quit)); });
}

// Each widget is made anew, so focus, hover and an open menu are lost with each call. Whatever has
// to survive belongs in a member.
void PanelWidget::setModel(const PanelModel& model)
{
    clear(column());
    column()->addWidget(header(model));
    column()->addWidget(statusSection(model));
    column()->addWidget(devicesSection(model));
    column()->addWidget(new Engraving);
    column()->addWidget(agentsSection(model));
    column()->addWidget(new Engraving);
    column()->addWidget(profilesSection(model));
    // The mock section brings its own dividing line, so leaving it out doesn't put two lines next
    // to each other.
    if (model.showsMock) {
        column()->addWidget(new Engraving);
        column()->addWidget(mockSection(model));
    }
    column()->addWidget(new Engraving);
    column()->addWidget(footer(model));
    fitContent();
}

QWidget* PanelWidget::header(const PanelModel& model)
{
    QHBoxLayout* row = new QHBoxLayout;
    row->addWidget(appIcon(38));
    QVBoxLayout* texts = new QVBoxLayout;
    texts->addWidget(new Wordmark(QSize(112, 12), Qt::white));
    QHBoxLayout* status = new QHBoxLayout;
    status->addWidget(new LedWidget(UiPalette::of(model.statusTone), model.statusLit, 7));
    status->addWidget(styleLabel(model.statusText, 0.75), 1);
    // A layout built here has no parent, and neither have its widgets, until stack wraps it in a
    // widget or addLayout puts it into another. Each one has to end in one of the two.
    texts->addWidget(stack(status, 7));
    row->addWidget(stack(texts, 6), 1);
    QWidget* result = stack(row, 12);
    result->setAccessibleName(QStringLiteral("Pallisor Bridge"));
    return result;
}

QWidget* PanelWidget::statusSection(const PanelModel& model)
{
    QVBoxLayout* section = new QVBoxLayout;
    QHBoxLayout* readouts = new QHBoxLayout;
    // Equal stretch factors share the width evenly among the tiles, as far as their minimum widths
    // allow.
    for (const PanelModel::Readout& readout : model.readouts)
        readouts->addWidget(new ReadoutTile(readout, this), 1);
    section->addWidget(stack(readouts, 8));
    for (const Notice& notice : model.notices)
        section->addWidget(noticeBox(notice, this));
    return stack(section, 8);
}

QWidget* PanelWidget::devicesSection(const PanelModel& model)
{
    QVBoxLayout* section = new QVBoxLayout;
    section->addWidget(sectionLabel(UiText::tr("Devices"), button(model.pair, this, Size::small, true)));
    // The model decides when this text appears; the list of devices is not looked at, so the two
    // have to agree in the model.
    if (model.devicesEmptyText)
        section->addWidget(
            plainLabel(*model.devicesEmptyText, UiPalette::font(Style::callout), UiPalette::white(0.55)));
    for (const PanelModel::DeviceRow& device : model.devices) {
        // Made before its row, whose constructor needs it, but added to the layout last so that it
        // sits at the right end.
        QPushButton* unpair = button(device.unpair, this, Size::small, true);
        auto* row = new DeviceRowWidget(unpair);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        layout->addWidget(new LedWidget(UiPalette::green(), device.online, 7));
        // An offline device stays in the list but dimmed: glyph at 0.45, name at 0.7 and its lamp
        // unlit.
        layout->addWidget(new DeviceGlyph(device.tablet, device.online ? 0.9 : 0.45));
        QVBoxLayout* texts = new QVBoxLayout;
        texts->addWidget(
            plainLabel(device.name, UiPalette::font(Style::body), UiPalette::white(device.online ? 1 : 0.7)));
        // Without a detail no label is made, so the row is only one line high.
        if (!device.detail.isEmpty())
            texts->addWidget(
                plainLabel(device.detail, UiPalette::font(Style::caption), UiPalette::white(0.5)));
        layout->addWidget(stack(texts, 1), 1);
        layout->addWidget(unpair);
        row->setAccessibleName(device.name);
        section->addWidget(row);
    }
    return stack(section, 8);
}

// dividerBefore is the index of the entry that gets a separator above it: 2 puts the line between
// the second and third entries. An index outside the list gives no separator.
QWidget* PanelWidget::menuButton(const QList<UiButton>& items, const QString& accessibleName,
                                 int dividerBefore)
{
    auto* menuButton = new QToolButton;
    menuButton->setText(QStringLiteral("⋯"));
    menuButton->setAccessibleName(accessibleName);
    // The menu opens at once on a press; the button has no action of its own.
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setStyleSheet(QStringLiteral("QToolButton { border: none; %1 font-size: 14px; }"
                                             " QToolButton::menu-indicator { image: none; }")
                                  .arg(UiPalette::textColor(UiPalette::white(0.7))));
    // QToolButton::setMenu doesn't take ownership, so the button is made the menu's parent and the
    // menu is deleted with it on a rebuild.
    auto* menu = new QMenu(menuButton);
    for (int i = 0; i < items.size(); ++i) {
        if (i == dividerBefore)
            menu->addSeparator();
        // Copied, and captured by value below: the entry is chosen long after this call, when the
        // list behind the reference may be gone.
        const UiAction action = items[i].action;
        if (!items[i].destructive) {
            menu->addAction(items[i].title, this, [this, action] { trigger(action); });
            continue;
        }
        // A menu draws every entry in its one text colour: a destructive entry is a red button of its own.
        auto* entry = new QWidgetAction(menu);
        auto* entryButton = new QPushButton(items[i].title);
        entryButton->setFlat(true);
        entryButton->setAccessibleName(items[i].title);
        // A style of its own has to supply what a menu entry normally gets from the menu, such as
        // the padding and the highlight under the pointer or the keyboard focus.
        entryButton->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; border: none; padding: 4px 20px; %1 }"
                           " QPushButton:hover, QPushButton:focus { background: rgba(255,255,255,0.1); }")
                .arg(UiPalette::textColor(UiPalette::red())));
        // A click on an embedded widget doesn't close the menu the way a normal entry does, so it
        // is closed by hand. That comes before the action, which may lead to a new model and so to
        // the removal of this very menu.
        connect(entryButton, &QPushButton::clicked, menu, [this, menu, action] {
            menu->close();
            trigger(action);
        });
        // The action takes ownership of the button here; until then it has no parent.
        entry->setDefaultWidget(entryButton);
        menu->addAction(entry);
    }
    menuButton->setMenu(menu);
    return menuButton;
}

QWidget* PanelWidget::agentsSection(const PanelModel& model)
{
    QVBoxLayout* section = new QVBoxLayout;
    // With no entries the heading gets no menu button, rather than one that opens an empty menu.
    section->addWidget(sectionLabel(UiText::tr("Agents"),
                                    model.agentsMenu.isEmpty()
                                        ? nullptr
                                        : menuButton(model.agentsMenu, UiText::tr("Claude Code hooks"))));
    if (model.agentsEmptyText)
        section->addWidget(
            plainLabel(*model.agentsEmptyText, UiPalette::font(Style::callout), UiPalette::white(0.55)));
    for (const PanelModel::AgentRow& agent : model.agents) {
        QHBoxLayout* row = new QHBoxLayout;
        auto* lamp = new LedWidget(UiPalette::of(agent.tone), agent.lit, 7);
        // Aligned to the top so that the lamp stands beside the project name and not midway
        // between the two lines of text.
        row->addWidget(lamp, 0, Qt::AlignTop);
        QVBoxLayout* texts = new QVBoxLayout;
        QHBoxLayout* top = new QHBoxLayout;
        top->addWidget(plainLabel(agent.project, UiPalette::font(Style::body), UiPalette::white()));
        if (agent.autoApproving) {
            auto* badge = new Box(Qt::transparent, UiPalette::white(0.3), 3);
            auto* badgeLayout = new QHBoxLayout(badge);
            badgeLayout->setContentsMargins(4, 1, 4, 1);
            badgeLayout->addWidget(styleLabel(UiText::tr("Auto"), 0.6));
            top->addWidget(badge);
        }
        top->addStretch(1);
        // The stretch can shrink to nothing beside a long project name; this fixed space then
        // still parts the name from the status word.
        top->addSpacing(4);
        // The capitals are for display only: the row's accessible name below uses the status word
        // as the model gives it.
        top->addWidget(plainLabel(agent.statusWord.toUpper(), UiPalette::labelFont(),
                                  toneColor(agent.tone, agent.wordOpacity)));
        texts->addWidget(stack(top, 6));
        texts->addWidget(plainLabel(agent.headline, UiPalette::font(Style::caption), UiPalette::white(0.55)));
        row->addWidget(stack(texts, 2), 1);
        QWidget* rowWidget = stack(row, 10);
        rowWidget->setAccessibleName(agent.project + QStringLiteral(", ") + agent.statusWord);
        section->addWidget(rowWidget);
    }
    if (model.chatLine) {
        QHBoxLayout* row = new QHBoxLayout;
        row->addWidget(new LedWidget(Qt::white, false, 7));
        row->addWidget(styleLabel(UiText::tr("Chat"), 0.5));
        row->addWidget(plainLabel(*model.chatLine, UiPalette::font(Style::callout), UiPalette::white(0.8)),
                       1);
        section->addWidget(stack(row, 8));
    }
    if (model.rulesTitle) {
        auto* disclosure = new QToolButton;
        disclosure->setCheckable(true);
        // Set before toggled is connected, so restoring the open state doesn't run the handler.
        disclosure->setChecked(m_rulesOpen);
        disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        disclosure->setArrowType(m_rulesOpen ? Qt::DownArrow : Qt::RightArrow);
        disclosure->setText(*model.rulesTitle);
        disclosure->setFont(UiPalette::font(Style::caption));
        disclosure->setStyleSheet(QStringLiteral("QToolButton { border: none; %1 }")
                                      .arg(UiPalette::textColor(UiPalette::white(0.75))));
        section->addWidget(disclosure);
        QVBoxLayout* rules = new QVBoxLayout;
        for (const PanelModel::RuleRow& rule : model.rules) {
            QHBoxLayout* row = new QHBoxLayout;
            QVBoxLayout* texts = new QVBoxLayout;
            QLabel* pattern =
                plainLabel(rule.pattern, UiPalette::monospaced(11), UiPalette::white(0.85), true);
            // Caps the wrapped pattern at two lines plus 2 pixels: with a line spacing of 14 that
            // is 14 * 2 + 2 = 30. Further lines are cut off, so one long rule can't fill the
            // panel.
            pattern->setMaximumHeight(pattern->fontMetrics().lineSpacing() * 2 + 2);
            texts->addWidget(pattern);
            texts->addWidget(
                plainLabel(rule.detail, UiPalette::font(Style::caption2), UiPalette::white(0.5)));
            row->addWidget(stack(texts, 1), 1);
            row->addWidget(button(rule.revoke, this, Size::small, true));
            rules->addWidget(stack(row, 6));
        }
        QWidget* list = stack(rules, 6);
        list->setVisible(m_rulesOpen);
        section->addWidget(list);
        // Opens or closes the list in place, without a new model. The member remembers the choice
        // for the next setModel, and fitContent must come after the change of visibility to take
        // the new height into account. The captured button and list belong to the same build of
        // the section.
        connect(disclosure, &QToolButton::toggled, this, [this, disclosure, list](bool open) {
            m_rulesOpen = open;
            disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            list->setVisible(open);
            fitContent();
        });
    }
    return stack(section, 8);
}

QWidget* PanelWidget::profilesSection(const PanelModel& model)
{
    QVBoxLayout* section = new QVBoxLayout;
    // The 2 draws the separator above the third profile entry; with two entries or fewer there is
    // none.
    section->addWidget(sectionLabel(UiText::tr("Profiles"),
                                    menuButton(model.profilesMenu, UiText::tr("Profile options"), 2)));
    QHBoxLayout* line = new QHBoxLayout;
    line->addWidget(new LedWidget(UiPalette::orange(), model.profileLit, 7));
    if (model.profileLine)
        line->addWidget(
            plainLabel(*model.profileLine, UiPalette::font(Style::callout), UiPalette::white(0.85)));
    // Added even when there is no profile line, so the count stays at the right edge.
    line->addStretch(1);
    line->addSpacing(4);
    line->addWidget(styleLabel(model.profileCountText, 0.45));
    section->addWidget(stack(line, 8));
    if (model.profilesNotice)
        section->addWidget(noticeBox(*model.profilesNotice, this));
    return stack(section, 8);
}

QWidget* PanelWidget::mockSection(const PanelModel& model)
{
    QVBoxLayout* section = new QVBoxLayout;
    section->addWidget(sectionLabel(UiText::tr("Mock harness")));
    section->addWidget(plainLabel(model.mockText, UiPalette::font(Style::body), UiPalette::white(0.9)));
    QHBoxLayout* buttons = new QHBoxLayout;
    for (const UiButton& item : model.mockButtons)
        buttons->addWidget(button(item, this));
    // Takes up the spare width, which keeps the buttons together at the left.
    buttons->addStretch();
    section->addWidget(stack(buttons, 6));
    return stack(section, 6);
}

QWidget* PanelWidget::footer(const PanelModel& model)
{
    QHBoxLayout* row = new QHBoxLayout;
    row->addWidget(styleLabel(model.macName, 0.45));
    // Keeps the name at the left and pushes the buttons, in the model's order, to the right edge.
    row->addStretch(1);
    for (const UiButton& item : model.footer)
        row->addWidget(button(item, this));
    return stack(row, 6);
}
