/*
 * Builds a fixed column of two labels once, in the constructor; nothing in it changes afterwards.
 */
#include "credits/BillEmptyPage.h"

#include "client/DSColor.h"
#include "ui/PlainLabel.h"

#include <QLabel>
#include <QVBoxLayout>

BillEmptyPage::BillEmptyPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("bill.empty"));
    auto *emptyLayout = new QVBoxLayout(this);
    emptyLayout->setSpacing(6);
    // This stretch and the equal one after the hint share the spare height, which holds the two
    // labels in the middle.
    emptyLayout->addStretch(1);
    auto *emptyTitle = makeLabel(QStringLiteral("还没有消费记录"), 13, QFont::DemiBold,
                                 DSColor::inkTertiary(), this);
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto *emptyHint = makeLabel(QStringLiteral("充值或生成视频之后,这里会按月列出每一笔账"), 11.5,
                                QFont::Normal, DSColor::inkMuted(), this);
    emptyHint->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(emptyHint);
    emptyLayout->addStretch(1);
}
