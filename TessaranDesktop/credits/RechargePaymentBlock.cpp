/*
 * Lays out the code square beside a column of texts and redraws both from the store's state on
 * refresh(). The block holds no order state itself: each refresh picks the square's content, the
 * pay line and the status row afresh, so it can be called after whatever change in the store.
 * Accessible names are compared before they are set, which keeps repeated refreshes quiet.
 */
#include "credits/RechargePaymentBlock.h"

#include "client/DSColor.h"
#include "ui/AccessibleTell.h"
#include "ui/PlainLabel.h"
#include "credits/BalanceCenter.h"
#include "credits/RechargeQRSquare.h"
#include "credits/RechargeStore.h"
#include "credits/StatusSymbol.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The pay line as assistive technology reads it: with the package the code
// is for, "微信扫码支付 ¥3980 · 39,800 词元(送 2,000)".
QString payLineReading(const RechargeStore &s)
{
    const std::optional<int> selected = s.selected();
    // The selection is an index kept apart from the package list, so it is checked against the
    // list before at(); with no package to name, the reading is the plain title.
    if (!selected || *selected < 0 || *selected >= s.packages().size())
        return s.payTitle();
    const TokenPackage &package = s.packages().at(*selected);
    QString tokens = formatTokenAmount(package.token) + QStringLiteral(" 词元");
    if (package.giftToken >= 1)
        tokens += QStringLiteral("(送 ") + formatTokenAmount(package.giftToken) + QStringLiteral(")");
    return s.payTitle() + QStringLiteral(" · ") + tokens;
}

} // namespace

RechargePaymentBlock::RechargePaymentBlock(QWidget *parent)
    : RoundedBox(DSColor::field(), 11, parent)
{
    auto *paymentLayout = new QHBoxLayout(this);
    paymentLayout->setContentsMargins(14, 12, 14, 12);
    paymentLayout->setSpacing(14);
    m_qr = new RechargeQRSquare(this);
    paymentLayout->addWidget(m_qr);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->setAlignment(Qt::AlignVCenter);
    m_payTitle = makeLabel(QString(), 12.5, QFont::DemiBold, DSColor::ink(), this);
    texts->addWidget(m_payTitle);
    texts->addWidget(makeLabel(QStringLiteral("到账即回到提交页，批次继续"), 11, QFont::Normal, DSColor::inkMuted(), this));
    m_status = new QWidget(this);
    m_status->setObjectName(QStringLiteral("recharge.status"));
    auto *statusLayout = new QHBoxLayout(m_status);
    statusLayout->setContentsMargins(0, 2, 0, 0);
    statusLayout->setSpacing(5);
    m_statusDot = new StatusSymbol(StatusSymbol::Kind::dot, 6, DSColor::warningDeep(), m_status);
    m_statusText = makeLabel(QString(), 11, QFont::DemiBold, DSColor::warningDeep(), m_status);
    statusLayout->addWidget(m_statusDot);
    statusLayout->addWidget(m_statusText);
    statusLayout->addStretch(1);
    texts->addWidget(m_status);
    // The stretch gives the texts all the width that the fixed-size square leaves.
    paymentLayout->addLayout(texts, 1);
}

void RechargePaymentBlock::refresh(const RechargeStore &s)
{
    // The order of the tests matters: placing an order wins over everything, and paid is tested
    // before the image because the store keeps the image of a paid order, which would otherwise
    // still show as a code to scan.
    RechargeQRSquare::Content content = RechargeQRSquare::Content::placeholder;
    if (s.placingOrder())
        content = RechargeQRSquare::Content::spinner;
    else if (s.orderState() == OrderState::paid)
        content = RechargeQRSquare::Content::check;
    else if (!s.qrImage().isNull())
        content = RechargeQRSquare::Content::code;
    m_qr->setState(content, s.qrImage(), s.order() ? std::optional<QString>(s.order()->orderNo) : std::nullopt);

    m_payTitle->setText(s.payTitle());
    // The line and the block around the code name the package; a new one is
    // told to assistive technology.
    const QString reading = payLineReading(s);
    for (QWidget *named : {static_cast<QWidget *>(m_payTitle), static_cast<QWidget *>(this)}) {
        // Each widget is compared on its own, and an unchanged reading sends no event; otherwise a
        // status change alone would announce the package again.
        if (named->accessibleName() == reading)
            continue;
        named->setAccessibleName(reading);
        QAccessibleEvent renamed(named, QAccessible::NameChanged);
        AccessibleTell::send(renamed);
    }
    const std::optional<QString> stateText = s.orderStateText();
    // Without an order state the whole row is hidden, and its old text and colour stay unseen
    // until the next state overwrites them.
    m_status->setVisible(bool(stateText));
    if (stateText) {
        // Pending keeps this warning colour; only the two final states replace it.
        QColor color = DSColor::warningDeep();
        if (s.orderState() == OrderState::paid)
            color = DSColor::success();
        else if (s.orderState() == OrderState::cancelled)
            color = DSColor::danger();
        m_statusText->setText(*stateText);
        setTextColor(m_statusText, color);
        m_statusDot->setColor(color);
        m_status->setAccessibleDescription(*stateText);
    }
}
