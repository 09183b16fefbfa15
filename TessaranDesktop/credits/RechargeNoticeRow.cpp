/*
 * Wraps one warning band and ties the row's visibility to its text, so that a notice that goes
 * away also takes its old wording with it.
 */
#include "credits/RechargeNoticeRow.h"

#include "client/DSColor.h"
#include "ui/BareLayout.h"
#include "ui/NoticeBand.h"

#include <QVBoxLayout>

RechargeNoticeRow::RechargeNoticeRow(QWidget *parent)
    : QWidget(parent)
{
    NoticeBand::Style style = NoticeBand::Style::inCard();
    style.marked = true;
    style.ink = DSColor::warningDeep();
    m_notice = new NoticeBand(NoticeBand::Kind::warning, QStringLiteral("recharge.notice"), style, this);
    bareColumn(this, 0)->addWidget(m_notice);
}

void RechargeNoticeRow::showNotice(const std::optional<QString> &notice)
{
    // An empty string counts as no notice, just like nullopt.
    const bool hasNotice = notice && !notice->isEmpty();
    setVisible(hasNotice);
    m_notice->setText(hasNotice ? *notice : QString());
}
