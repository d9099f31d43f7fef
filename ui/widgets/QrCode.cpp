/*
 * Encodes a text with libqrencode into a grayscale image of one pixel per module, and paints that
 * image enlarged on a white card. The view encodes once, in its constructor, and keeps the image;
 * painting only scales it, and a null image selects the error text instead.
 */
#include "ui/widgets/QrCode.h"

#include "ui/models/UiText.h"
#include "ui/widgets/UiPalette.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace QrCode {

std::optional<QImage> modules(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that holds the bytes. The pointer frees
    // the code with the library's own function on both return paths.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return std::nullopt;
    const int width = code->width;
    // A code 25 modules wide gives a 33 × 33 image, four light modules on each side.
    QImage image(width + 2 * quietZone, width + 2 * quietZone, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < width; ++y) {
        // Rows are padded to four bytes, so a 33-pixel row takes 36 and each has to be looked up.
        uchar* line = image.scanLine(y + quietZone);
        for (int x = 0; x < width; ++x) {
            if (code->data[y * width + x] & 1) // the low bit marks a dark module
                line[x + quietZone] = 0;
        }
    }
    return image;
}

} // namespace QrCode

namespace {
constexpr int padding = 10;
constexpr double cornerRadius = 12;
} // namespace

QrCodeView::QrCodeView(const QString& text, int side, QWidget* parent) : QWidget(parent)
{
    setFixedSize(side, side);
    setAccessibleName(UiText::tr("Pairing code"));
    if (std::optional<QImage> code = QrCode::modules(text))
        m_code = *code;
}

void QrCodeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_code.isNull()) {
        painter.setPen(UiPalette::white(0.7));
        painter.setFont(UiPalette::font(UiPalette::TextStyle::callout));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, UiText::tr("Couldn't draw the code."));
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // Stretched without smoothing: every module stays a hard-edged square.
    const int side = std::min(width(), height()) - 2 * padding;
    // With a widget of 168 the square is 148 wide and starts at 10, 10.
    const QRect target((width() - side) / 2, (height() - side) / 2, side, side);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The card's white padding is the quiet zone here, so the modules get all the room there is.
    const QRect modulesOnly(QrCode::quietZone, QrCode::quietZone, m_code.width() - 2 * QrCode::quietZone,
                            m_code.height() - 2 * QrCode::quietZone);
    painter.drawImage(target, m_code, modulesOnly);
}
