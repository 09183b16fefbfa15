/*
 * Shows one of four contents on a white card. setState() stores content and image and asks for a
 * repaint; paintEvent() then draws from those two alone, except for the spinner, which is a child
 * widget that is shown or hidden instead.
 */
#include "credits/RechargeQRSquare.h"

#include "ui/ActivityIndicator.h"
#include "client/DSColor.h"
#include "ui/WidgetPaint.h"
#include "credits/StatusSymbol.h"

#include <QPainter>

RechargeQRSquare::RechargeQRSquare(QWidget *parent)
    : QWidget(parent)
    , m_spinner(new ActivityIndicator(16, this))
{
    setFixedSize(84, 84);
    // 34 pixels from the left and the top centre the 16-pixel spinner; the square's size is fixed,
    // so it never has to move again.
    m_spinner->move((84 - 16) / 2, (84 - 16) / 2);
    m_spinner->hide();
}

void RechargeQRSquare::setState(Content content, const QImage &image, const std::optional<QString> &orderNo)
{
    m_content = content;
    m_image = image;
    m_spinner->setVisible(content == Content::spinner);
    // The element's identity follows the order number, not the content, and an empty number counts
    // as no order.
    if (orderNo && !orderNo->isEmpty()) {
        setObjectName(QStringLiteral("recharge.qr"));
        setAccessibleName(QStringLiteral("微信支付二维码"));
        setAccessibleDescription(*orderNo);
    } else {
        setObjectName(QString());
        setAccessibleName(QString());
        setAccessibleDescription(QString());
    }
    update();
}

void RechargeQRSquare::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    WidgetPaint::paintCard(painter, QRectF(rect()), 9, DSColor::white(), DSColor::stroke(), 1.0);
    switch (m_content) {
    case Content::spinner:
        break;
    case Content::check:
        StatusSymbol::paint(painter, QRectF(25, 25, 34, 34), StatusSymbol::Kind::checkmarkCircle, DSColor::success());
        break;
    case Content::code: {
        // Stretched to 76 x 76 without interpolation.
        WidgetPaint::PainterStateGuard guard(painter);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // The source rectangle is in the image's own pixels, whatever its device pixel ratio, so
        // the whole code fills the area inside a 4-pixel border.
        painter.drawImage(QRectF(4, 4, 76, 76), m_image, QRectF(m_image.rect()));
        break;
    }
    case Content::placeholder:
        StatusSymbol::paint(painter, QRectF(27, 27, 30, 30), StatusSymbol::Kind::qrcode, DSColor::inkFaint());
        break;
    }
}
