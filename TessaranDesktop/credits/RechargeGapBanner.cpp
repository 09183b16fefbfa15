#include "credits/RechargeGapBanner.h"

#include "client/DSColor.h"
#include "credits/BalanceCenter.h"
#include "credits/RechargeStore.h"
#include "ui/BareLayout.h"
#include "ui/PlainLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {


} // namespace

RechargeGapBanner::RechargeGapBanner(QWidget *parent)
    : RoundedBox(DSColor::warningTint(), 11, parent)
{
    auto *bannerLayout = new QHBoxLayout(this);
    bannerLayout->setContentsMargins(14, 12, 14, 12);
    bannerLayout->setSpacing(14);
    auto *left = new QVBoxLayout;
    left->setSpacing(3);
    m_caption = makeLabel(QString(), 12.5, QFont::Normal, DSColor::cautionInk(), this);
    m_headline = makeLabel(QString(), 11, QFont::Normal, DSColor::warningDeep(), this);
    m_headline->setWordWrap(true);
    left->addWidget(m_caption);
    left->addWidget(m_headline);
    bannerLayout->addLayout(left, 1);
    m_gapBox = new QWidget(this);
    m_gapBox->setObjectName(QStringLiteral("recharge.gap"));
    auto *right = bareColumn(m_gapBox, 0);
    m_amount = makeLabel(QString(), 19, QFont::Bold, DSColor::warning(), m_gapBox);
    m_amount->setAlignment(Qt::AlignRight);
    auto *gapWord = makeLabel(QStringLiteral("缺口"), 10.5, QFont::Normal, DSColor::warningDeep(), m_gapBox);
    gapWord->setAlignment(Qt::AlignRight);
    right->addWidget(m_amount);
    right->addWidget(gapWord);
    bannerLayout->addWidget(m_gapBox, 0, Qt::AlignVCenter);
}

void RechargeGapBanner::setCaptionIsBalance(bool isBalance)
{
    m_caption->setObjectName(isBalance ? QStringLiteral("recharge.balance") : QString());
}

void RechargeGapBanner::refresh(const RechargeStore &store)
{
    m_caption->setText(store.gapCaption());
    m_caption->setAccessibleDescription(store.balanceCaption());
    m_headline->setText(store.gapHeadline());
    m_amount->setText(QStringLiteral("−") + formatTokenAmount(store.shortfall()));
    m_gapBox->setAccessibleDescription(QStringLiteral("还差 ") + formatTokenAmount(store.shortfall())
                                       + QStringLiteral(" 词元"));
}
