/*
 * Ties the life of a pairing code to the window being on screen. Showing the window starts a
 * one-second timer and triggers a request for a new code; hiding it stops the timer and triggers
 * the withdrawal. The resulting state arrives through setState, which stores it and rebuilds the
 * column for the phase that PairingModel works out. Between two states the timer rewrites only the
 * countdown label.
 */
#include "ui/widgets/PairingWindow.h"
#include "model/ThisComputer.h"
#include "ui/widgets/Symbols.h"

#include "ui/models/UiText.h"
#include "ui/widgets/QrCode.h"

#include <QBoxLayout>

using namespace Widgets;
using Style = UiPalette::TextStyle;
using UiText::tr;

PairingWindow::PairingWindow(const Clock& clock, QWidget* parent)
    : ChromeWindow(width, 24, 16, parent, Qt::Window), m_clock(clock)
{
    setWindowTitle(tr("Pair iPhone"));
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        // The label exists only in the code phase and the state may hold no invite, so both are
        // checked. Only the text changes here, which spares redrawing the QR code each second; the
        // phase is worked out again only in rebuild.
        if (m_countdown && m_state.invite)
            m_countdown->setFullText(PairingModel::countdown(m_state.invite->expiresAtMillis, m_clock.now()));
    });
}

// Qt also sends show and hide events when the window system restores or minimises a window. These
// aren't told apart here, so minimising withdraws the code and restoring asks for another.
void PairingWindow::showEvent(QShowEvent* event)
{
    ChromeWindow::showEvent(event);
    m_tick.start();
    trigger(UiAction::of(UiAction::Kind::newCode));
}

void PairingWindow::hideEvent(QHideEvent* event)
{
    m_tick.stop();
    trigger(UiAction::of(UiAction::Kind::withdrawInvite));
    ChromeWindow::hideEvent(event);
}

void PairingWindow::setState(const UiState& state)
{
    // Stored first, because rebuild reads the member and the timer goes on reading it afterwards.
    m_state = state;
    rebuild();
}

void PairingWindow::rebuild()
{
    const PairingModel model = PairingModel::build(m_state, m_clock.now());
    clear(column());
    // The old label goes with the cleared column and only the code phase makes another. Without
    // this reset the timer would write to a label that is gone.
    m_countdown = nullptr;
    QFont title = UiPalette::font(Style::title3);
    title.setWeight(QFont::Bold);
    const auto centred = [this](QWidget* widget) { column()->addWidget(widget, 0, Qt::AlignHCenter); };
    switch (model.phase) {
    case PairingModel::Phase::code: {
        centred(plainLabel(model.title, title, UiPalette::white()));
        // The code phase must come with a url, as the paired phase below must come with a primary
        // button: neither is checked before use.
        centred(new QrCodeView(*model.url, 240));
        QFont digits = UiPalette::font(Style::body);
        digits.setStyleHint(QFont::Monospace);
        // Only the family is taken from the monospaced font; the size stays that of the body
        // style. Digits of equal width keep the centred text from shifting as it counts down.
        digits.setFamily(UiPalette::monospaced(13).family());
        m_countdown = new ElidedLabel(model.countdownText);
        m_countdown->setFont(digits);
        m_countdown->setStyleSheet(UiPalette::textColor(UiPalette::white(0.6)));
        centred(m_countdown);
        centred(plainLabel(model.caption, UiPalette::font(Style::caption), UiPalette::white(0.55)));
        break;
    }
    case PairingModel::Phase::paired: {
        auto* mark = new QLabel;
        mark->setPixmap(Symbols::pixmap(Symbols::Symbol::checkCircle, 56, UiPalette::green()));
        centred(mark);
        centred(plainLabel(model.title, title, UiPalette::white()));
        if (model.allowKeysReminder) {
            QLabel* reminder =
                plainLabel(model.caption, UiPalette::font(Style::body), UiPalette::white(0.6), true);
            reminder->setAlignment(Qt::AlignHCenter);
            // Added without a layout alignment so that the wrapping text gets the column's full
            // width; the label centres its own lines.
            column()->addWidget(reminder);
        }
        centred(button(*model.primary, this, model.allowKeysReminder ? Size::large : Size::regular));
        break;
    }
    case PairingModel::Phase::expired:
        centred(plainLabel(model.countdownText, title, UiPalette::white(0.75)));
        break;
    case PairingModel::Phase::waiting:
        centred(plainLabel(QStringLiteral("…"), title, UiPalette::white(0.6)));
        centred(plainLabel(model.caption, UiPalette::font(Style::body), UiPalette::white(0.6)));
        break;
    }
    auto* footer = new QHBoxLayout;
    // Part of the footer in each phase, so a new code can be asked for after the old one has
    // expired.
    footer->addWidget(button(model.newCode, this, Size::regular));
    footer->addStretch(1);
    footer->addWidget(plainLabel(tr("Same Wi-Fi as %1").arg(ThisComputer::name()),
                                 UiPalette::font(Style::caption), UiPalette::white(0.55)));
    auto* footerWidget = new QWidget;
    footer->setContentsMargins(0, 0, 0, 0);
    footerWidget->setLayout(footer);
    column()->addWidget(footerWidget);
    fitContent();
}
