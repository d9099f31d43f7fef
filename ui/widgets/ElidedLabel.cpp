/*
 * Keeps the whole text apart from the text QLabel shows, and refits the shown one when the width,
 * font or style changes. The size hint is measured from the whole text, so a shortened label still
 * asks for the room to show everything.
 */
#include "ui/widgets/ElidedLabel.h"

#include <QEvent>

#include <algorithm>

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), m_fullText(text)
{
    // Plain text keeps markup in a name from being interpreted, and lets the measured width match
    // what is drawn.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QLabel::setText(text);
}

void ElidedLabel::setFullText(const QString& text)
{
    if (text == m_fullText)
        return;
    m_fullText = text;
    QLabel::setText(text);
    // Cleared here because elide() returns early when the new text fits, and the old text's
    // tooltip would remain.
    setToolTip(QString());
    setAccessibleName(QString());
    updateGeometry();
    // A label not on screen yet is fitted when it is first laid out.
    if (isVisible())
        elide();
}

int ElidedLabel::horizontalExtra() const
{
    const QMargins margins = contentsMargins();
    return margins.left() + margins.right() + 2 * margin();
}

QSize ElidedLabel::sizeHint() const
{
    // The label's own hint follows the text it shows, which may be the shortened one.
    return {fontMetrics().horizontalAdvance(m_fullText) + horizontalExtra() + 1, QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    // The smaller of the two widths lets a text shorter than the ellipsis shrink no further than
    // itself.
    return {std::min(fontMetrics().horizontalAdvance(QStringLiteral("…")), sizeHint().width()) +
                horizontalExtra(),
            QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        elide();
}

void ElidedLabel::elide()
{
    const int room = contentsRect().width() - 2 * margin();
    const QString shown = fontMetrics().horizontalAdvance(m_fullText) <= room
                              ? m_fullText
                              : fontMetrics().elidedText(m_fullText, Qt::ElideRight, room);
    // Stops before setting the same text again, which would ask for needless layout work on each
    // resize.
    if (shown == QLabel::text())
        return;
    QLabel::setText(shown);
    const bool elided = shown != m_fullText;
    setToolTip(elided ? m_fullText : QString());
    setAccessibleName(elided ? m_fullText : QString());
}
