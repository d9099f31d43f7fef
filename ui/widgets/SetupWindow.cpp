/*
 * Builds the setup window's two pages, the introduction and the step list, and rebuilds the whole
 * content on a new state, a skip or a turn of the page. buildSteps derives a SetupModel from the
 * last state, the last time and the stored skips, and the row, grid and pairing builders turn its
 * parts into widgets. Choices leave as actions through trigger, except skipping a step and leaving
 * the introduction, which the window handles itself. A rebuild clears the column first, so no
 * pointer to a child widget may be relied on across one.
 */
#include "ui/widgets/SetupWindow.h"
#include "model/ThisComputer.h"

#include "ui/models/UiText.h"
#include "ui/widgets/QrCode.h"
#include "ui/widgets/Symbols.h"
#include "ui/widgets/Wordmark.h"

#include "base/UnicodeText.h"

#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSettings>

using namespace Widgets;
using Style = UiPalette::TextStyle;
using UiText::tr;

namespace {

const QString skippedKey = QStringLiteral("setup.skipped");

// The six segments of the progress bar.
class ProgressBar : public QWidget {
public:
    ProgressBar(std::array<bool, SetupModel::stepCount> done, std::optional<int> current)
        : m_done(done), m_current(current)
    {
        // Margins of 8 around six segments of 16 with five gaps of 4: 132 × 22.
        setFixedSize(8 * 2 + 6 * 16 + 5 * 4, 6 + 8 * 2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(UiPalette::black(0.35));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        for (int i = 0; i < SetupModel::stepCount; ++i) {
            // Steps count from 1 and segments from 0. An empty optional equals no number, so
            // without a current step no segment is orange.
            const bool current = m_current == i + 1;
            // Done wins over current: a finished step stays green even when the model also calls
            // it current.
            const QColor color = m_done[i] ? UiPalette::green()
                                 : current ? UiPalette::orange()
                                           : UiPalette::grey(0.24);
            // Segments start 20 apart, their width of 16 plus the gap of 4. The sixth runs from
            // 108 to 124, which leaves the margin of 8 on the right.
            const QRectF segment(8 + i * 20, 8, 16, 6);
            if (m_done[i] || current) { // the glow
                QColor glow = color;
                glow.setAlphaF(m_done[i] ? 0.3f : 0.35f);
                painter.setBrush(glow);
                // Painted before the segment, which then covers the middle and leaves a rim of 1.5
                // showing.
                painter.drawRoundedRect(segment.adjusted(-1.5, -1.5, 1.5, 1.5), 3, 3);
            }
            painter.setBrush(color);
            painter.drawRoundedRect(segment, 2, 2);
        }
    }

private:
    std::array<bool, SetupModel::stepCount> m_done;
    std::optional<int> m_current;
};

// The small "i" in a circle whose tooltip is the step's detail.
class InfoGlyph : public QWidget {
public:
    InfoGlyph() { setFixedSize(12, 12); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(UiPalette::white(0.35), 1));
        // The inset of a half centres the outline, one wide, on the pixels and keeps it inside the
        // 12 × 12 widget.
        painter.drawEllipse(QRectF(0.5, 0.5, 11, 11));
        painter.drawLine(QPointF(6, 5.2), QPointF(6, 9));
        painter.drawPoint(QPointF(6, 3.3));
    }
};

// One chat key: a toggle with a lamp, and a context menu to rename it.
class ChatKeyWidget : public Box {
    Q_OBJECT
public:
    // The look is fixed at construction. A press only reports itself, and the changed look comes
    // with the new widget that the next rebuild makes.
    explicit ChatKeyWidget(const SetupModel::ChatKey& key)
        : Box(UiPalette::grey(key.chosen ? 0.24 : 0.14), UiPalette::white(key.chosen ? 0.12 : 0.05), 7),
          m_enabled(key.enabled), m_renamable(key.renamable)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(7);
        row->addWidget(new LedWidget(UiPalette::green(), key.chosen, 6));
        row->addWidget(
            plainLabel(key.name, UiPalette::font(Style::callout), UiPalette::white(key.chosen ? 0.95 : 0.55)),
            1);
        setToolTip(key.tooltip);
        setAccessibleName(key.chat.place);
        setAccessibleDescription(key.chosen ? tr("On") : tr("Off"));
        setMinimumWidth(96);
        // The effect fades the whole key, lamp and text included, so it is installed only for a
        // key that is to look dimmed.
        if (key.opacity < 1) {
            auto* dim = new QGraphicsOpacityEffect(this);
            dim->setOpacity(key.opacity);
            setGraphicsEffect(dim);
        }
        setCursor(m_enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Only a release inside the key counts, so dragging off it before letting go takes the
        // press back. The enabled flag is checked by hand here because it governs the toggle
        // alone: the context menu opens either way.
        if (event->button() == Qt::LeftButton && m_enabled && rect().contains(event->position().toPoint()))
            Q_EMIT toggled();
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        QMenu menu;
        QAction* rename = menu.addAction(tr("Name on Your Phone…"));
        // A key that can't be renamed still shows the entry, greyed out, and exec can't return a
        // disabled entry. A menu that is dismissed returns null, which matches nothing either.
        rename->setEnabled(m_renamable);
        // The menu runs a loop of its own, in which a change of state may paint the window again and delete
        // this key with the grid the form would be placed under.
        const QPointer<ChatKeyWidget> alive(this);
        if (menu.exec(event->globalPos()) == rename && alive)
            Q_EMIT renameAsked();
    }

Q_SIGNALS:
    void toggled();
    void renameAsked();

private:
    bool m_enabled;
    bool m_renamable;
};

} // namespace

// The rename form: committed on Return and again when the popup closes by any means; a blank name is never
// stored, and Return with one leaves the popup open.
class RenamePopup : public ChromeWindow {
public:
    // The popup has no parent and deletes itself when closed, so a rebuild of the setup window
    // leaves it open. It keeps the chat's id and needs nothing more from the key or the widget it
    // was opened for.
    explicit RenamePopup(const SetupModel::ChatKey& key)
        : ChromeWindow(208, 14, 8, nullptr, Qt::Popup), m_id(key.chat.id)
    {
        setAttribute(Qt::WA_DeleteOnClose);
        column()->addWidget(styleLabel(tr("Name on your phone"), 0.5));
        m_field = new QLineEdit(key.name);
        // The chat's own name shows while the field is empty. It is only a hint: text() stays
        // empty then, and commit refuses it.
        m_field->setPlaceholderText(key.chat.name);
        m_field->setAccessibleName(tr("Name on your phone"));
        m_field->setFixedWidth(180);
        // With the old name selected, the first character typed replaces it.
        m_field->selectAll();
        column()->addWidget(m_field);
        // Typing goes to the field as soon as the popup shows.
        setFocusProxy(m_field);
        m_field->setFocus(Qt::PopupFocusReason);
        connect(m_field, &QLineEdit::returnPressed, this, [this] {
            if (commit())
                close();
        });
        fitContent();
    }

protected:
    void hideEvent(QHideEvent* event) override
    {
        // The field still exists at this point: WA_DeleteOnClose deletes the popup after the
        // close, not during the hide.
        commit();
        ChromeWindow::hideEvent(event);
    }

private:
    // Returns whether a name was sent. A field with "Work" between blanks sends "Work" and gives
    // true; a field of nothing but blanks sends nothing and gives false, which is what keeps the
    // popup open on Return.
    bool commit()
    {
        // Blanks and tabs only: a line break is part of what the user typed.
        const QString name = UnicodeText::trimmedCharacters(m_field->text(), u" \t");
        if (name.isEmpty())
            return false;
        UiAction action = UiAction::of(UiAction::Kind::renameChat, m_id);
        action.name = name;
        trigger(action);
        return true;
    }

    QString m_id;
    QLineEdit* m_field = nullptr;
};

SetupWindow::SetupWindow(QWidget* parent) : ChromeWindow(width, 24, 16, parent, Qt::Window)
{
    setWindowTitle(tr("Set Up Pallisor"));
}

// Before anything is stored this is a null string, and it goes to SkippedSteps::read as it is.
QString SetupWindow::storedSkips()
{
    return QSettings().value(skippedKey).toString();
}

void SetupWindow::storeSkips(const QString& value)
{
    QSettings settings;
    settings.setValue(skippedKey, value);
    // Writes the value out now and not at some later turn of the event loop.
    settings.sync();
}

// Reads the stored list anew, adds the name and writes it back. The settings are the only copy, so
// the rebuild has to come after the write for buildSteps to see the new skip.
void SetupWindow::skip(const QString& name)
{
    storeSkips(SkippedSteps::read(storedSkips()).with(name).written());
    rebuild();
}

void SetupWindow::setState(const UiState& state, const QDateTime& now)
{
    m_state = state;
    m_now = now;
    // The first state alone chooses the page. Later states repaint whichever page is up, so an
    // update can't throw the user back to the introduction or push them out of it.
    if (!m_introDecided) {
        m_showingIntro = SetupModel::startsWithIntro(state);
        m_introDecided = true;
    }
    rebuild();
}

void SetupWindow::showSteps()
{
    m_showingIntro = false;
    rebuild();
}

void SetupWindow::hideEvent(QHideEvent* event)
{
    // The window system hides a window it minimises or puts on another workspace: that is not the user
    // closing setup, so setup stays unfinished and its code stays valid.
    if (event->spontaneous()) {
        ChromeWindow::hideEvent(event);
        return;
    }
    // Clearing the flag keeps the withdrawal to one per code, and lets a later buildSteps that
    // shows the block ask for a new one. The withdrawal goes out before setupClosed.
    if (m_inlineShown) {
        m_inlineShown = false;
        trigger(UiAction::of(UiAction::Kind::withdrawInvite));
    }
    // Sent for a hide from either page, the introduction included.
    trigger(UiAction::of(UiAction::Kind::setupClosed));
    ChromeWindow::hideEvent(event);
}

// Both pages are built from nothing into the same column, so it must be emptied first or the old
// page would stay above the new one. fitContent comes last because the size depends on what was
// added.
void SetupWindow::rebuild()
{
    clear(column());
    column()->setSpacing(m_showingIntro ? 20 : 16);
    if (m_showingIntro)
        buildIntro();
    else
        buildSteps();
    fitContent();
}

// Reads neither m_state nor m_now: apart from the computer's name the page is the same whatever
// state arrives, and a rebuild only repeats it.
void SetupWindow::buildIntro()
{
    QVBoxLayout* header = new QVBoxLayout;
    header->addWidget(appIcon(72));
    header->addWidget(new Wordmark(QSize(186, 20), UiPalette::white()));
    QFont title = UiPalette::font(Style::title2);
    title.setWeight(QFont::DemiBold);
    header->addWidget(plainLabel(tr("Your iPhone, as a control deck for %1.").arg(ThisComputer::name()),
                                 title, UiPalette::white(), true));
    column()->addWidget(stack(header, 14));
    column()->addWidget(new Engraving);

    struct Feature {
        Symbols::Symbol symbol;
        QString title, text;
    };
    const QList<Feature> features{
        {Symbols::Symbol::keyboard, tr("Keys that follow your work"),
         tr("The keys change with the app in front: Figma, VS Code, Firefox, YouTube and more. Press one "
            "and %1 does the shortcut.")
             .arg(ThisComputer::name())},
        {Symbols::Symbol::agents, tr("Your AI agents, at a glance"),
         tr("Claude Code and Codex show what they're doing. When one needs you, its key lights orange: "
            "approve or "
            "reply from your phone.")},
        {Symbols::Symbol::lock, tr("Private by design"),
         tr("Your phone talks to %1 directly over your Wi-Fi, encrypted. No account, nothing uploaded.")
             .arg(ThisComputer::name())},
        {Symbols::Symbol::tray, tr("Lives in the tray"),
         tr("This app is the knob in your desktop's tray. Keep it running so your phone can reach %1.")
             .arg(ThisComputer::name())},
    };
    QVBoxLayout* rows = new QVBoxLayout;
    for (const Feature& feature : features) {
        QHBoxLayout* row = new QHBoxLayout;
        auto* symbol = new QLabel;
        symbol->setPixmap(Symbols::pixmap(feature.symbol, 18, UiPalette::white(0.8)));
        symbol->setFixedWidth(24);
        symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        symbol->setContentsMargins(0, 2, 0, 0);
        row->addWidget(symbol, 0, Qt::AlignTop);
        QVBoxLayout* texts = new QVBoxLayout;
        texts->addWidget(plainLabel(feature.title, UiPalette::font(Style::headline), UiPalette::white()));
        texts->addWidget(
            plainLabel(feature.text, UiPalette::font(Style::callout), UiPalette::white(0.6), true));
        row->addWidget(stack(texts, 3), 1);
        // The stretch of 1 goes to the texts, so the wrapped lines take the width that the fixed
        // symbol column leaves.
        QWidget* rowWidget = stack(row, 12);
        rowWidget->setAccessibleName(feature.title);
        rows->addWidget(rowWidget);
    }
    column()->addWidget(stack(rows, 14));

    auto* well = new Box(UiPalette::black(0.3), UiPalette::white(0.06), 8);
    auto* wellRow = new QHBoxLayout(well);
    wellRow->setContentsMargins(12, 10, 12, 10);
    wellRow->setSpacing(10);
    wellRow->addWidget(new LedWidget(UiPalette::green(), false, 7), 0, Qt::AlignTop);
    QVBoxLayout* wellTexts = new QVBoxLayout;
    wellTexts->addWidget(styleLabel(tr("Before you start"), 0.5));
    wellTexts->addWidget(plainLabel(
        tr("You'll need Pallisor RV-100 on your iPhone or iPad, on the same Wi-Fi as %1. Setup takes "
           "a minute.")
            .arg(ThisComputer::name()),
        UiPalette::font(Style::callout), UiPalette::white(0.85), true));
    wellRow->addWidget(stack(wellTexts, 3), 1);
    column()->addWidget(well);

    QHBoxLayout* footer = new QHBoxLayout;
    footer->addStretch(1);
    // The action is empty and the button is given null in place of the window; the click is
    // connected here, since turning the page sends no action.
    UiButton setUp = UiButton::make(tr("Set Up"), {});
    setUp.primary = true;
    QPushButton* setUpButton = button(setUp, nullptr, Size::large);
    connect(setUpButton, &QPushButton::clicked, this, &SetupWindow::showSteps);
    footer->addWidget(setUpButton);
    column()->addWidget(stack(footer, 8));
    // Each rebuild makes a new button, so the focus has to be given again for the keyboard to
    // press it.
    setUpButton->setFocus();
}

void SetupWindow::buildSteps()
{
    // The skips are read from the settings on every build, so a value written by storeSkips alone
    // shows at the next rebuild. The model lives only until this method returns: connections made
    // below must copy what they use.
    const SetupModel model = SetupModel::build(m_state, SkippedSteps::read(storedSkips()), m_now);

    QHBoxLayout* header = new QHBoxLayout;
    header->addWidget(appIcon(48));
    QVBoxLayout* titles = new QVBoxLayout;
    titles->addWidget(new Wordmark(QSize(149, 16), UiPalette::white()));
    titles->addWidget(styleLabel(model.progressText, 0.55));
    header->addWidget(stack(titles, 8));
    header->addStretch(1);
    header->addWidget(new ProgressBar(model.done, model.currentStep));
    QWidget* headerWidget = stack(header, 14);
    headerWidget->setAccessibleName(model.progressText);
    column()->addWidget(headerWidget);
    column()->addWidget(new Engraving);

    QVBoxLayout* list = new QVBoxLayout;
    for (const SetupModel::Step& step : model.steps) {
        list->addWidget(stepRow(step));
        // The chat keys follow the fourth row whether or not that step is current. The pairing
        // block follows the fifth only while the model has one.
        if (step.number == 4)
            list->addWidget(chatGrid(model));
        if (step.number == 5 && model.inlinePairing)
            list->addWidget(inlinePairing(*model.inlinePairing));
    }
    column()->addWidget(stack(list, 4));

    // The inline code is asked for when the block comes on screen and withdrawn when it leaves.
    const bool inlineShown = model.inlinePairing.has_value();
    // Only a change sends an action: hidden to shown asks for a code, shown to hidden withdraws
    // it, and no change sends nothing. Without the remembered flag every setState with the block
    // on screen would ask for another code.
    if (inlineShown != m_inlineShown) {
        m_inlineShown = inlineShown;
        trigger(UiAction::of(inlineShown ? UiAction::Kind::newCode : UiAction::Kind::withdrawInvite));
    }

    QHBoxLayout* footer = new QHBoxLayout;
    footer->addStretch(1);
    footer->addWidget(button(model.finish, this, Size::regular));
    column()->addWidget(stack(footer, 8));
}

QWidget* SetupWindow::stepRow(const SetupModel::Step& step)
{
    // Every row gets the box, with colours of zero opacity when the step isn't current, so the
    // margins are equal and the texts keep their place as the highlight moves on.
    auto* row =
        new Box(UiPalette::white(step.current ? 0.05 : 0), UiPalette::white(step.current ? 0.07 : 0), 10);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 9, 10, 9);
    layout->setSpacing(12);

    QHBoxLayout* badge = new QHBoxLayout;
    // The lamp is lit for a done or current step and dark for one still waiting. Done picks green
    // even if the step is also current.
    badge->addWidget(
        new LedWidget(step.done ? UiPalette::green() : UiPalette::orange(), step.done || step.current, 7));
    // Padded to two digits: step 3 reads 03.
    badge->addWidget(styleLabel(QStringLiteral("%1").arg(step.number, 2, 10, QLatin1Char('0')),
                                step.current ? 0.7 : 0.35));
    QWidget* badgeWidget = stack(badge, 8);
    // The fixed width lines up the titles of the rows, however wide their digits turn out.
    badgeWidget->setFixedWidth(38);
    layout->addWidget(badgeWidget);

    QVBoxLayout* texts = new QVBoxLayout;
    QHBoxLayout* titleRow = new QHBoxLayout;
    titleRow->addWidget(plainLabel(step.title, UiPalette::font(Style::headline),
                                   UiPalette::white(step.done || step.current ? 1 : 0.6)));
    auto* info = new InfoGlyph;
    info->setToolTip(step.detail);
    titleRow->addWidget(info);
    titleRow->addStretch(1);
    texts->addWidget(stack(titleRow, 6));
    texts->addWidget(plainLabel(step.subtitle, UiPalette::font(Style::callout), UiPalette::white(0.5)));
    if (step.current) {
        QLabel* detail =
            plainLabel(step.detail, UiPalette::font(Style::callout), UiPalette::white(0.75), true);
        detail->setContentsMargins(0, 4, 0, 0);
        texts->addWidget(detail);
    }
    layout->addWidget(stack(texts, 2), 1);
    layout->addSpacing(8);
    // The step's name travels in the action's text. The button is given null in place of the
    // window and calls skip instead, so the choice goes to the settings and not out as an action.
    // The lambda holds its own copy of the name because the model is gone by the time of the
    // click.
    if (step.skip) {
        QPushButton* skipButton = button(*step.skip, nullptr, Size::regular, true);
        connect(skipButton, &QPushButton::clicked, this,
                [this, name = step.skip->action.text] { skip(name); });
        layout->addWidget(skipButton);
    }
    for (const UiButton& action : step.actions)
        layout->addWidget(button(action, this, step.current ? Size::regular : Size::small));

    // Only the current step prints its detail, so for the others the tooltip is where it can be
    // read.
    row->setToolTip(step.detail);
    row->setAccessibleName(step.title);
    row->setAccessibleDescription(step.accessibilityValue);
    return row;
}

QWidget* SetupWindow::chatGrid(const SetupModel& model)
{
    auto* widget = new QWidget;
    auto* grid = new QGridLayout(widget);
    grid->setContentsMargins(62, 0, 0, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    // Four keys need 4 × 96 + 3 × 8 = 408. A fifth would make it 512, more than the window's 520
    // leaves beside the left margin of 62.
    constexpr int columns = 4; // what 96-point keys fit beside each other in the window's width
    for (int i = 0; i < model.chatKeys.size(); ++i) {
        // A copy, which both lambdas copy again, because the model is gone when the signals come.
        // The widget is captured as a bare pointer; that holds because it is itself the sender, so
        // no signal comes once it is deleted.
        const SetupModel::ChatKey key = model.chatKeys[i];
        auto* keyWidget = new ChatKeyWidget(key);
        connect(keyWidget, &ChatKeyWidget::toggled, this, [this, key] { trigger(key.toggle); });
        // The form opens under the key that asked for it.
        connect(keyWidget, &ChatKeyWidget::renameAsked, this,
                [this, key, keyWidget] { rename(key, keyWidget); });
        // Fills row by row: the sixth key, i = 5, lands in row 1, column 1.
        grid->addWidget(keyWidget, i / columns, i % columns);
    }
    return widget;
}

// The anchor only gives the position and need not outlive the call. Having no parent, the popup is
// placed in screen coordinates.
void SetupWindow::rename(const SetupModel::ChatKey& key, QWidget* anchor)
{
    auto* popup = new RenamePopup(key);
    // The popup is a window of its own, so its actions are passed on signal to signal; whoever
    // listens to the setup window gets the rename from there too.
    connect(popup, &RenamePopup::actionTriggered, this, &SetupWindow::actionTriggered);
    // Just below the key, its left edges aligned.
    popup->move(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
    popup->show();
    popup->activateWindow();
    // Goes through the popup's focus proxy and so lands in the text field.
    popup->setFocus(Qt::PopupFocusReason);
}

// The countdown is always shown; the code and the button each depend on the block. Without a url
// no QrCodeView is made at all, so its error text appears only for a url that can't be encoded.
QWidget* SetupWindow::inlinePairing(const SetupModel::InlinePairing& block)
{
    auto* widget = new QWidget;
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(62, 0, 0, 6);
    row->setSpacing(16);
    if (block.url)
        row->addWidget(new QrCodeView(*block.url, 168));
    QVBoxLayout* side = new QVBoxLayout;
    QFont digits = UiPalette::font(Style::callout);
    digits.setStyleHint(QFont::Monospace);
    side->addWidget(plainLabel(block.countdown, digits, UiPalette::white(0.6)));
    if (block.newCode)
        side->addWidget(button(*block.newCode, this), 0, Qt::AlignLeft);
    // Takes up the spare height, so the countdown and the button stay at the top beside the taller
    // code.
    side->addStretch(1);
    row->addWidget(stack(side, 8), 1);
    return widget;
}

#include "SetupWindow.moc"
