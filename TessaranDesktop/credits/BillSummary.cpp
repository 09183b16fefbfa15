/*
 * Shows one month's totals as a row of four outlined cells with a wrapped formula line beneath.
 * The constructor builds the widgets with empty figures and keeps pointers to the ones whose text
 * changes; setTotals() then fills them and can be called again for another month. The two are tied
 * by position: m_values holds the figures in the order consume, recharge, refund, subscription.
 */
#include "credits/BillSummary.h"

#include "client/DSColor.h"
#include "ui/PlainLabel.h"
#include "ui/RoundedBox.h"
#include "ui/WrappedLabel.h"
#include "credits/BalanceCenter.h"
#include "credits/BillLayout.h"
#include "credits/BillStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {


const QString &formulaText()
{
    static const QString text = QStringLiteral(
        "四格互不重叠，每笔流水只进一格 · 本月消耗 = 扣费 − 取消退回 − 结算找零(平台失败赔付不冲减消耗,单列「失败自动退回」格) · "
        "本月净变动 = 充值 − 消耗 − 账号订阅 + 失败自动退回");
    return text;
}

} // namespace

BillSummary::BillSummary(QWidget *parent)
    : QWidget(parent)
{
    auto *summary = new QVBoxLayout(this);
    summary->setContentsMargins(BillLayout::sidePadding, 10, BillLayout::sidePadding, 4);
    summary->setSpacing(6);
    auto *cells = new QHBoxLayout;
    cells->setSpacing(10);
    const QList<std::pair<QString, QString>> cellSpecs{
        {QStringLiteral("bill.summary.consume"), QStringLiteral("本月消耗")},
        {QStringLiteral("bill.summary.recharge"), QStringLiteral("本月充值")},
        {QStringLiteral("bill.summary.refund"), QStringLiteral("失败自动退回")},
        {QStringLiteral("bill.summary.sub"), QStringLiteral("账号订阅")},
    };
    for (const auto &[id, title] : cellSpecs) {
        auto *cell = new RoundedBox(DSColor::white(), 11, this);
        cell->setOutline(DSColor::hairline());
        auto *cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(14, 12, 14, 12);
        cellLayout->setSpacing(3);
        auto *label = makeLabel(title, 11, QFont::Normal, DSColor::inkMuted(), cell);
        label->setObjectName(id + QStringLiteral(".label"));
        label->setAccessibleDescription(title);
        auto *value = makeLabel(QString(), 19, QFont::Bold, DSColor::ink(), cell);
        value->setObjectName(id);
        cellLayout->addWidget(label);
        cellLayout->addWidget(value);
        // Equal stretch gives the four cells equal weight in sharing the row's width.
        cells->addWidget(cell, 1);
        m_values.append(value);
        // This title changes with the number of subscribed accounts, so its label is kept for
        // setTotals().
        if (id == QLatin1String("bill.summary.sub"))
            m_subTitle = label;
    }
    summary->addLayout(cells);
    m_formula = makeWrappedLabel(QString(), 10.5, QFont::Normal, DSColor::inkMuted(), this, QStringLiteral("bill.summary.formula"));
    summary->addWidget(m_formula);
}

void BillSummary::setTotals(const MonthTotals &totals)
{
    const qint64 values[4] = {totals.consume, totals.recharge, totals.refund, totals.subscription};
    for (int i = 0; i < 4; ++i) {
        // Index 2 is the refund. Above zero it gets a plus sign, and it is coloured as a credit
        // even at 0; another figure takes that colour only when negative.
        const bool creditBack = i == 2;
        QLabel *value = m_values.at(i);
        value->setText((creditBack && values[i] > 0 ? QStringLiteral("+") : QString()) + formatTokenAmount(values[i]));
        setTextColor(value, creditBack || values[i] < 0 ? DSColor::successDeep() : DSColor::ink());
    }
    const QString subTitle = billSubscriptionTitle(totals.subAccountCount);
    m_subTitle->setText(subTitle);
    m_subTitle->setAccessibleDescription(subTitle);
    // A copy, because the shared text must not collect the suffix added below.
    QString formula = formulaText();
    // With no charges this month and a type 98 return of 300, addToLedger() leaves consume at
    // -300, and the extra sentence explains the minus.
    if (totals.consume < 0)
        formula += QStringLiteral(" · 本月消耗为负,是上月扣的费到这个月才结算退回(跨月找零),不是算错");
    m_formula->setText(formula);
    m_formula->setAccessibleDescription(formula);
}
