#pragma once

#include <QImage>
#include <QString>

// The payment QR code of text (its UTF-8 bytes in 8-bit mode, so letters
// keep their case) at error-correction level M, with a quiet zone of four
// modules, drawn without smoothing into a square of max(side x scale, 1)
// pixels whose device pixel ratio is scale (side x side points). A null image
// when text is empty or the code cannot be built.
QImage makePaymentQRImage(const QString &text, double side, double scale);
