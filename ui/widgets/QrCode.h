#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

// A text as a QR code: byte mode, error correction level M, with the standard quiet zone of four modules.
namespace QrCode {

constexpr int quietZone = 4;

// One pixel per module, black on white; nullopt when the text does not fit in a code of that level.
std::optional<QImage> modules(const QString& text);

} // namespace QrCode

// The code on a white rounded card, padded by 10, or "Couldn't draw the code." when it can't be made.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    QrCodeView(const QString& text, int side, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_code;
};
