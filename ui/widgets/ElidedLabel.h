#pragma once

#include <QLabel>

// A one-line label that never cuts its text without a sign: narrower than its text, it shows as much as
// fits followed by "…", and the whole text as its tooltip and accessible name. Its layout may make it as
// narrow as the ellipsis; it asks for its whole text's width.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    // The whole text, however much of it shows. QLabel::setText would show a text this label doesn't know
    // of: a new text comes through here.
    const QString& fullText() const { return m_fullText; }
    void setFullText(const QString& text);
    bool isElided() const { return QLabel::text() != m_fullText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();
    int horizontalExtra() const;

    QString m_fullText;
};
