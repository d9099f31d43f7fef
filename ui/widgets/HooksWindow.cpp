/*
 * Fills a hooks window from a HooksModel. The constructor fixes the agent and the window title,
 * and setModel then lays out the whole content from top to bottom. No widget is kept in a member,
 * so a new model is shown by clearing the column and building each row again. The trust note, the
 * error and the uninstall button take up room only when the model holds a value for them. The
 * buttons come ready described in the model, and this code only places them.
 */
#include "ui/widgets/HooksWindow.h"

#include "ui/models/UiText.h"
#include "ui/widgets/Symbols.h"

#include <QBoxLayout>
#include <QPlainTextEdit>
#include <QShortcut>

using namespace Widgets;
using Style = UiPalette::TextStyle;
using UiText::tr;

HooksWindow::HooksWindow(AgentRef::Vendor target, QWidget* parent)
    : ChromeWindow(width, 20, 12, parent, Qt::Window), m_target(target)
{
    // Each vendor other than codex gets the second title, so a further vendor would need a case of
    // its own here.
    setWindowTitle(target == AgentRef::Vendor::codex ? tr("Codex Hooks") : tr("Claude Code Hooks"));
    // A QShortcut covers its parent's whole window by default, so Escape works even while the
    // snippet has the focus.
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancel, &QShortcut::activated, this, &QWidget::close);
}

// The snippet box is a new widget after each call, so its selection and scroll position don't
// survive one.
void HooksWindow::setModel(const HooksModel& model)
{
    clear(column());
    QFont title = UiPalette::font(Style::title2);
    title.setWeight(QFont::Bold);
    column()->addWidget(plainLabel(model.title, title, UiPalette::white()));
    column()->addWidget(
        plainLabel(model.explanation, UiPalette::font(Style::body), UiPalette::white(0.85), true));

    auto* fileRow = new QHBoxLayout;
    fileRow->setContentsMargins(0, 0, 0, 0);
    fileRow->addWidget(plainLabel(tr("File"), UiPalette::font(Style::callout), UiPalette::white(0.6)));
    QLabel* path = plainLabel(model.filePath, UiPalette::monospaced(12), UiPalette::white(0.9), true);
    // Lets the path be selected and copied; a QLabel's plain text can't be selected by default.
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fileRow->addWidget(path, 1);
    auto* fileWidget = new QWidget;
    fileWidget->setLayout(fileRow);
    column()->addWidget(fileWidget);

    // The backup's name wraps as a whole: its hyphen is the non-breaking kind.
    QString backupNote = model.backupNote;
    // Only hyphens inside the name change, and those elsewhere in the note can still break a line.
    // The inner QString is a copy because replace works in place and the model is const. The label
    // then holds U+2011 instead of the real hyphen, so take the file's name from the model, not
    // from this text.
    backupNote.replace(model.backupName, QString(model.backupName).replace(u'-', QChar(0x2011)));
    column()->addWidget(
        plainLabel(backupNote, UiPalette::font(Style::caption), UiPalette::white(0.55), true));
    column()->addWidget(
        plainLabel(tr("Exactly what will be added"), UiPalette::font(Style::headline), UiPalette::white()));
    auto* snippet = new QPlainTextEdit(model.snippet);
    snippet->setReadOnly(true);
    snippet->setFont(UiPalette::monospaced(11));
    snippet->setMinimumHeight(220);
    // The height doesn't follow the text: a longer snippet scrolls inside its box instead of
    // stretching the window.
    snippet->setFixedHeight(220);
    // The hook commands are long single lines (quoted paths and flags): they wrap inside the window's
    // width, anywhere when a word is wider, so only the vertical scroll bar is ever needed.
    snippet->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    snippet->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    snippet->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    snippet->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // arg fills %1 before the scroll bar style is appended, so that style's text is not searched
    // for place markers.
    snippet->setStyleSheet(QStringLiteral("QPlainTextEdit { background: rgba(255,255,255,0.06); border: none;"
                                          " border-radius: 6px; padding: 8px; %1 }")
                               .arg(UiPalette::textColor(UiPalette::white(0.85))) +
                           UiPalette::darkScrollBarStyle());
    column()->addWidget(snippet);

    column()->addWidget(plainLabel(model.note,
                                   UiPalette::font(model.noteProminent ? Style::callout : Style::caption),
                                   UiPalette::white(model.noteProminent ? 0.9 : 0.55), true));
    if (model.trustNote)
        column()->addWidget(noticeBox({*model.trustNote, {}}, this));
    if (model.error) {
        // The warning symbol beside the error, which wraps.
        auto* errorRow = new QHBoxLayout;
        auto* symbol = new QLabel;
        symbol->setPixmap(Symbols::pixmap(Symbols::Symbol::warning, 16, UiPalette::orange()));
        errorRow->addWidget(symbol, 0, Qt::AlignTop);
        errorRow->addWidget(plainLabel(*model.error, UiPalette::font(Style::body), UiPalette::orange(), true),
                            1);
        column()->addWidget(stack(errorRow, 6));
    }

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    if (model.uninstall)
        buttons->addWidget(button(*model.uninstall, this, Size::regular));
    // The stretch is added with or without Uninstall, so Cancel and Install stay at the right edge
    // in both cases.
    buttons->addStretch(1);
    buttons->addWidget(button(model.cancel, this, Size::regular));
    buttons->addWidget(button(model.install, this, Size::regular));
    auto* buttonRow = new QWidget;
    buttonRow->setLayout(buttons);
    column()->addWidget(buttonRow);
    fitContent();
}
