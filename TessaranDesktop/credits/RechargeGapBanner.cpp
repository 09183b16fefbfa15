/*
 * Builds one warning band with a right-aligned amount column as its end control, then fills its
 * texts from the store on refresh. The constructor leaves heading and amount empty, so refresh()
 * has to run before the banner has anything to tell. The banner keeps no figures of its own.
 */
#include "credits/RechargeGapBanner.h"

#include "client/DSColor.h"
#include "credits/BalanceCenter.h"
#include "credits/RechargeStore.h"
#include "ui/BareLayout.h"
#include "ui/NoticeBand.h"
#include "ui/PlainLabel.h"

#include <QLabel>
#include <QVBoxLayout>

RechargeGapBanner::RechargeGapBanner(QWidget *parent)
    : QWidget(parent)
{
    NoticeBand::Style style = NoticeBand::Style::inCard();
    style.ink = DSColor::warningDeep();
    m_notice = new NoticeBand(NoticeBand::Kind::warning, QStringLiteral("recharge.shortage"), style, this);
    m_notice->setHeading(QString());
    bareColumn(this, 0)->addWidget(m_notice);
    m_gapBox = new QWidget(m_notice);
    m_gapBox->setObjectName(QStringLiteral("recharge.gap"));
    auto *right = bareColumn(m_gapBox, 0);
    m_amount = makeLabel(QString(), 19, QFont::Bold, DSColor::warning(), m_gapBox);
    m_amount->setAlignment(Qt::AlignRight);
    auto *gapWord = makeLabel(QStringLiteral("缺口"), 10.5, QFont::Normal, DSColor::warningDeep(), m_gapBox);
    gapWord->setAlignment(Qt::AlignRight);
    right->addWidget(m_amount);
    right->addWidget(gapWord);
    m_notice->addControl(m_gapBox);
}

void RechargeGapBanner::setCaptionIsBalance(bool isBalance)
{
    // An empty name takes the identifier off the heading again.
    m_notice->headingLabel()->setObjectName(isBalance ? QStringLiteral("recharge.balance") : QString());
}

void RechargeGapBanner::refresh(const RechargeStore &store)
{
    m_notice->setHeading(store.gapCaption());
    m_notice->headingLabel()->setAccessibleDescription(store.balanceCaption());
    m_notice->setText(store.gapHeadline());
    // The store's shortfall is never below zero, so the minus sign is put on here; the accessible
    // description carries the same figure in words, without the sign.
    m_amount->setText(QStringLiteral("−") + formatTokenAmount(store.shortfall()));
    m_gapBox->setAccessibleDescription(QStringLiteral("还差 ") + formatTokenAmount(store.shortfall())
                                       + QStringLiteral(" 词元"));
}
