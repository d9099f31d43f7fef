#pragma once

#include <QPainterPath>
#include <QWidget>

// The product's logo: the name in stroked monoline letters and a framed badge with the model text. Drawn in
// the widget's foreground colour, fitted into whatever size it is given and centred, keeping its proportions.
class Wordmark : public QWidget {
    Q_OBJECT
public:
    static constexpr double designWidth = 279.93;
    static constexpr double designHeight = 30.16;

    explicit Wordmark(QSize size, QColor color, QWidget* parent = nullptr);

    // Draws the mark into the area, centred at the largest scale that fits.
    static void draw(QPainter& painter, const QRectF& area, const QColor& color);

    // The shapes in design units, y growing downward.
    static const QPainterPath& letters();
    static const QPainterPath& badgeText();
    static QRectF badgeRect() { return {196.05, 2.83, 82.63, 24.5}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};
