/*
 * Keeps one top-level window that holds the keyboard while it is open and reports key presses as
 * Mac key codes with flags. open fills the window, shows it and takes the keyboard; show only
 * changes the texts; close gives the keyboard back without reporting a cancel. Results go out
 * through the owning panel's signals: keyPressed for a press that macKey can translate,
 * cancelRequested for the Cancel button or a close by the user.
 */
#include "ui/widgets/ShortcutRecorderPanel.h"

#include "platform/MacKeys.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace {

constexpr int panelWidth = 360;
constexpr int spacing = 14;
constexpr int padding = 24;
constexpr int displayPointSize = 40;
constexpr int displayMinimumHeight = 56;

QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // By default a QLabel guesses whether its text is rich text; this way a name that contains
    // tags is shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

class ShortcutRecorderPanel::Window final : public QWidget {
public:
    explicit Window(ShortcutRecorderPanel& panel)
        : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint), m_panel(panel)
    {
        setWindowTitle(ShortcutRecorderPanel::tr("New shortcut"));
        // Only the width is fixed: wrapped labels grow downwards, and adjustSize follows them.
        setFixedWidth(panelWidth);
        auto* layout = new QVBoxLayout(this);
        layout->setSpacing(spacing);
        layout->setContentsMargins(padding, padding, padding, padding);
        m_heading = plainLabel(this);
        QFont headline = m_heading->font();
        headline.setBold(true);
        m_heading->setFont(headline);
        m_display = plainLabel(this);
        QFont large = m_display->font();
        large.setPointSize(displayPointSize);
        large.setWeight(QFont::DemiBold);
        m_display->setFont(large);
        m_display->setMinimumHeight(displayMinimumHeight);
        m_display->setAutoFillBackground(true);
        m_display->setBackgroundRole(QPalette::AlternateBase);
        m_title = plainLabel(this);
        QFont titleFont = m_title->font();
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
        titleFont.setWeight(QFont::Medium);
        m_title->setFont(titleFont);
        m_hint = plainLabel(this);
        m_hint->setForegroundRole(QPalette::PlaceholderText);
        auto* cancel = new QPushButton(ShortcutRecorderPanel::tr("Cancel"), this);
        // The button never takes the keyboard: Space and Return are shortcuts to record, not presses.
        cancel->setFocusPolicy(Qt::NoFocus);
        // Only asks. The window stays open, with the keyboard grabbed, until close is called on
        // the panel.
        connect(cancel, &QPushButton::clicked, this, [this] { Q_EMIT m_panel.cancelRequested(); });
        layout->addWidget(m_heading);
        layout->addWidget(m_display);
        layout->addWidget(m_title);
        layout->addWidget(m_hint);
        layout->addWidget(cancel, 0, Qt::AlignHCenter);
        setFocusPolicy(Qt::StrongFocus);
    }

    void showContent(const Content& content)
    {
        m_heading->setText(
            ShortcutRecorderPanel::tr("Press the new shortcut for %1").arg(content.profileName));
        // The presence of display picks between two looks: an ellipsis in the placeholder colour
        // with the prompt to press, or the recorded shortcut in the text colour with the advice to
        // save.
        m_display->setText(content.display.value_or(QStringLiteral("…")));
        m_display->setForegroundRole(content.display ? QPalette::WindowText : QPalette::PlaceholderText);
        // A hidden label takes no room in the layout, so the window shrinks when there is no
        // title.
        m_title->setVisible(content.title.has_value());
        m_title->setText(content.title.value_or(QString()));
        m_hint->setText(content.display
                            ? ShortcutRecorderPanel::tr("Press again to change it. Save on your iPhone.")
                            : ShortcutRecorderPanel::tr("Press it on this keyboard."));
        adjustSize();
    }

    void openCentred()
    {
        // The size must be settled before the centre is taken from it. On a free area of 1920 ×
        // 1040 at 0, 0 a window of 360 × 300 moves to 780, 370.
        adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        QWidget::show();
        raise();
        activateWindow();
        setFocus();
        // Only a visible widget can grab the keyboard, so this comes after the show.
        grabKeyboard();
    }

    void closeQuietly()
    {
        // close delivers closeEvent before it returns, so a flag set around the call is enough to
        // tell the program's close from the user's.
        m_closingQuietly = true;
        releaseKeyboard();
        QWidget::close();
        m_closingQuietly = false;
    }

protected:
    bool event(QEvent* event) override
    {
        // Every key is a shortcut to record: none may trigger one of the bridge's own.
        if (event->type() == QEvent::ShortcutOverride) {
            // Accepting makes Qt send the press on as an ordinary key event, which reaches
            // keyPressEvent.
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // Accepted before the lookup: a press that macKey can't translate ends here without a
        // signal.
        event->accept();
        if (const auto key = macKey(event->nativeScanCode(), event->key(), event->modifiers()))
            Q_EMIT m_panel.keyPressed(key->first, key->second);
    }

    void closeEvent(QCloseEvent* event) override
    {
        // A close from the title bar doesn't pass through closeQuietly, so the keyboard has to be
        // released here as well. After closeQuietly the second release does nothing.
        releaseKeyboard();
        QWidget::closeEvent(event);
        if (!m_closingQuietly)
            Q_EMIT m_panel.cancelRequested();
    }

private:
    ShortcutRecorderPanel& m_panel;
    QLabel* m_heading;
    QLabel* m_display;
    QLabel* m_title;
    QLabel* m_hint;
    bool m_closingQuietly = false;
};

// The window gets a reference to a panel still under construction, which holds because its
// constructor only stores it. It has no Qt parent; the unique_ptr frees it.
ShortcutRecorderPanel::ShortcutRecorderPanel(QObject* parent)
    : RecorderPanel(parent), m_window(std::make_unique<Window>(*this))
{
}

// Defined here because deleting a Window needs its full type, which the header only declares.
ShortcutRecorderPanel::~ShortcutRecorderPanel() = default;

void ShortcutRecorderPanel::open(const Content& content)
{
    m_window->showContent(content);
    m_window->openCentred();
}

void ShortcutRecorderPanel::show(const Content& content)
{
    m_window->showContent(content);
}

void ShortcutRecorderPanel::close()
{
    m_window->closeQuietly();
}

QWidget* ShortcutRecorderPanel::window() const
{
    return m_window.get();
}

std::optional<std::pair<quint16, quint64>> ShortcutRecorderPanel::macKey(quint32 nativeScanCode, int qtKey,
                                                                         Qt::KeyboardModifiers modifiers)
{
    // A modifier pressed alone is not a shortcut yet. For Control and then S the first press gives
    // nothing, and the second gives S with the command flag.
    switch (qtKey) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
        return std::nullopt;
    default:
        break;
    }
    // A smaller scan code would wrap round in the unsigned subtraction below and be looked up as
    // some other key.
    if (nativeScanCode < MacKeys::xKeycodeOffset)
        return std::nullopt;
    const auto code = MacKeys::macKeyCode(quint16(nativeScanCode - MacKeys::xKeycodeOffset));
    if (!code)
        return std::nullopt;
    // The flags add up: Control with Shift gives command and shift together. A modifier not tested
    // here, such as the keypad's, is dropped.
    quint64 flags = 0;
    if (modifiers & Qt::ControlModifier)
        flags |= MacKeys::commandFlag;
    if (modifiers & Qt::AltModifier)
        flags |= MacKeys::optionFlag;
    if (modifiers & Qt::ShiftModifier)
        flags |= MacKeys::shiftFlag;
    // Super is what the menu search reads as control, so a recorded Super chord names the same shortcut.
    if (modifiers & Qt::MetaModifier)
        flags |= MacKeys::controlFlag;
    return std::pair{*code, flags};
}
