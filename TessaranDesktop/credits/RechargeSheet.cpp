/*
 * Assembles the sheet, a store and a view over that store, wires closing, and opens the sheet
 * without blocking. The sheet owns the other two, so the returned pointers are valid only until it
 * is deleted.
 */
#include "credits/RechargeSheet.h"

#include "ui/Sheet.h"
#include "credits/RechargeView.h"

#include <QDialog>
#include <QPointer>
#include <QVBoxLayout>

RechargeSheet RechargeSheet::open(QWidget *parent, std::shared_ptr<PayService> pay,
                                  std::optional<RechargeGapContext> gap, BalanceCenter &center, Clock *clock)
{
    auto *sheet = new Sheet(parent);
    sheet->setObjectName(QStringLiteral("recharge.sheet"));
    sheet->setWindowTitle(QStringLiteral("充值"));
    sheet->setWindowModality(Qt::WindowModal);
    auto *store = new RechargeStore(std::move(pay), std::move(gap), center, clock, sheet);
    auto *view = new RechargeView(store, sheet);
    QObject::connect(view, &RechargeView::closeRequested, sheet, &QDialog::reject);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    // QDialog emits finished() for accept and reject alike. Deferred deletion lets the other
    // receivers of the signal still use the sheet, the store and the view.
    QObject::connect(sheet, &QDialog::finished, sheet, [sheet]() {
        sheet->hide();
        sheet->deleteLater();
    });
    sheet->open();
    return RechargeSheet{sheet, store, view};
}
