#pragma once

#include <QList>
#include <QWidget>

class QLabel;
struct MonthTotals;

// The bill sheet's summary of the current month: four cells (consumption,
// recharges, automatic refunds, account subscriptions) over the line that says
// how they add up.
class BillSummary final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BillSummary)

public:
    explicit BillSummary(QWidget *parent = nullptr);

    void setTotals(const MonthTotals &totals);

private:
    QList<QLabel *> m_values;
    QLabel *m_subTitle = nullptr;
    QLabel *m_formula = nullptr;
};
