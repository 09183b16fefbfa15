/*
 * Encodes the text as a QR symbol with libqrencode, copies its modules into a grey image of one
 * pixel per module with a white margin, and enlarges that to device pixels. A step that fails ends
 * the function with a null image.
 */
#include "credits/PaymentQRImage.h"

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace {

constexpr int quietZoneModules = 4;

struct QRcodeDeleter
{
    void operator()(QRcode *code) const { QRcode_free(code); }
};

} // namespace

QImage makePaymentQRImage(const QString &text, double side, double scale)
{
    if (text.isEmpty())
        return QImage();
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return QImage();
    const std::unique_ptr<QRcode, QRcodeDeleter> code(QRcode_encodeData(
        int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0, QR_ECLEVEL_M));
    if (!code || code->width <= 0)
        return QImage();

    const int width = code->width;
    // The margin is on both sides: a symbol 25 modules wide gives a 33 x 33 image.
    const int modules = width + 2 * quietZoneModules;
    QImage plain(modules, modules, QImage::Format_Grayscale8);
    if (plain.isNull())
        return QImage();
    plain.fill(255);
    for (int y = 0; y < width; ++y) {
        uchar *line = plain.scanLine(y + quietZoneModules);
        for (int x = 0; x < width; ++x) {
            // Bit 0 is the module's colour, 1 for dark; libqrencode keeps other flags in the
            // higher bits.
            if (code->data[y * width + x] & 1)
                line[x + quietZoneModules] = 0;
        }
    }

    // 84 points at scale 3 give 252 pixels.
    const double target = std::max(side * scale, 1.0);
    const int edge = int(std::lround(target));
    // Nearest-neighbour scaling keeps the modules sharp.
    QImage image = plain.scaled(edge, edge, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (image.isNull())
        return QImage();
    if (scale > 0)
        image.setDevicePixelRatio(scale);
    return image;
}
