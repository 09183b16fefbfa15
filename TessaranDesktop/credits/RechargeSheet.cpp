#include "credits/RechargeSheet.h"

#include "ui/Sheet.h"
#include "credits/RechargeView.h"

#include <QDialog>
#include <QPointer>
#include <QVBoxLayout>

RechargeSheet RechargeSheet::open(QWidget *parent, std::shared_ptr<PayService> pay,
                                  std::optional<RechargeGapContext> gap, BalanceCenter &center, Clock *clock,
                                  std::function<void()> onPaid, std::function<void(int)> onPartialSubmit,
                                  std::function<void(QDialog *)> onFinished)
{
    auto *sheet = new Sheet(parent);
    sheet->setObjectName(QStringLiteral("recharge.sheet"));
    sheet->setWindowTitle(QStringLiteral("充值"));
    sheet->setWindowModality(Qt::WindowModal);
    auto *store = new RechargeStore(std::move(pay), std::move(gap), center, clock, sheet);
    store->onPaid = std::move(onPaid);
    auto *view = new RechargeView(store, sheet);
    QObject::connect(view, &RechargeView::closeRequested, sheet, &QDialog::reject);
    QObject::connect(view, &RechargeView::partialSubmitRequested, sheet,
                     [sheet, onPartialSubmit = std::move(onPartialSubmit)](int count) {
                         if (!onPartialSubmit)
                             return;
                         sheet->reject();
                         onPartialSubmit(count);
                     });
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    QObject::connect(sheet, &QDialog::finished, sheet, [sheet, onFinished = std::move(onFinished)]() {
        if (onFinished)
            onFinished(sheet);
        sheet->hide();
        sheet->deleteLater();
    });
    sheet->open();
    return RechargeSheet{sheet, store};
}
