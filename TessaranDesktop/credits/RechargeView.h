#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ActivityIndicator;
class QGridLayout;
class QLabel;
class QPushButton;
class RechargeStore;
class StatusSymbol;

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

// The recharge panel: token packages, the WeChat Pay code of the chosen one
// and its state, and, when credits ran short, the shortage with an offer to
// submit the covered part. A view of a RechargeStore that the host keeps;
// showing the panel starts the store, hiding or destroying it stops it.
class RechargeView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RechargeView)

public:
    static constexpr int panelWidth = 620;

    RechargeView(RechargeStore *store, std::function<void()> onClose, std::function<void(int)> onPartialSubmit,
                 QWidget *parent = nullptr);
    ~RechargeView() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class PackageCard;

    void build();
    void rebuildPackages();
    void refresh();

    QPointer<RechargeStore> m_store;
    std::function<void()> m_onClose;
    std::function<void(int)> m_onPartialSubmit;
    bool m_active = false;

    QLabel *m_title = nullptr;
    QWidget *m_balanceRow = nullptr;
    QLabel *m_balance = nullptr;
    ActivityIndicator *m_balanceSpinner = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_gapCaption = nullptr;
    QLabel *m_gapHeadline = nullptr;
    QWidget *m_gapBox = nullptr;
    QLabel *m_gapAmount = nullptr;
    QWidget *m_emptyPackages = nullptr;
    ActivityIndicator *m_emptySpinner = nullptr;
    QLabel *m_emptyText = nullptr;
    QWidget *m_grid = nullptr;
    QGridLayout *m_gridLayout = nullptr;
    QList<PackageCard *> m_cards;
    QWidget *m_notice = nullptr;
    QLabel *m_noticeText = nullptr;
    RechargeQRSquare *m_qr = nullptr;
    QLabel *m_payTitle = nullptr;
    QWidget *m_status = nullptr;
    StatusSymbol *m_statusDot = nullptr;
    QLabel *m_statusText = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_partial = nullptr;
    QPushButton *m_cancel = nullptr;
};
