#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

class ActivityIndicator;

// The 84 x 84 square of the payment block: a spinner while an order is being
// placed, a green check once paid, the payment code, or a grey QR glyph.
// While an order is on it, it is the "recharge.qr" element (label
// "微信支付二维码", value the order number).
class RechargeQRSquare final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RechargeQRSquare)

public:
    enum class Content { spinner, check, code, placeholder };

    explicit RechargeQRSquare(QWidget *parent = nullptr);

    void setState(Content content, const QImage &image, const std::optional<QString> &orderNo);
    Content content() const { return m_content; }
    const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Content m_content = Content::placeholder;
    QImage m_image;
    ActivityIndicator *m_spinner;
};
