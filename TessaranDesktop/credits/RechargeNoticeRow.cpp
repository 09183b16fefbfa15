#include "credits/RechargeNoticeRow.h"

#include "client/DSColor.h"
#include "credits/StatusSymbol.h"
#include "ui/PlainLabel.h"

#include <QHBoxLayout>
#include <QLabel>

RechargeNoticeRow::RechargeNoticeRow(QWidget *parent)
    : RoundedBox(DSColor::warningTint(), 11, parent)
{
    setObjectName(QStringLiteral("recharge.notice"));
    auto *noticeLayout = new QHBoxLayout(this);
    noticeLayout->setContentsMargins(12, 8, 12, 8);
    noticeLayout->setSpacing(6);
    noticeLayout->addWidget(new StatusSymbol(StatusSymbol::Kind::exclamationCircle, 11, DSColor::warningDeep(), this), 0,
                            Qt::AlignTop);
    m_text = makeLabel(QString(), 11, QFont::Normal, DSColor::warningDeep(), this);
    m_text->setWordWrap(true);
    noticeLayout->addWidget(m_text, 1);
}

void RechargeNoticeRow::showNotice(const std::optional<QString> &notice)
{
    const bool hasNotice = notice && !notice->isEmpty();
    setVisible(hasNotice);
    m_text->setText(hasNotice ? *notice : QString());
    setAccessibleDescription(hasNotice ? *notice : QString());
}
