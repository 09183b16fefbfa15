#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ActivityIndicator;
class LabelButton;
class NoticeBand;
class QLabel;
class QVBoxLayout;
class RechargePackageGrid;
class RechargePaymentBlock;
class RechargeStore;

// The recharge panel: token packages, the WeChat Pay code of the chosen one
// and its state, and, when credits ran short, the shortage with an offer to
// submit the covered part. A view of a RechargeStore that the host keeps;
// showing the panel starts the store, hiding or destroying it stops it.
class RechargeView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RechargeView)

public:
    static constexpr int panelWidth = 620;

    explicit RechargeView(RechargeStore *store, QWidget *parent = nullptr);
    ~RechargeView() override;

Q_SIGNALS:
    // The close button or "取消".
    void closeRequested();
    // The shortage's offer: submit the part the balance covers (count of it).
    void partialSubmitRequested(int count);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void buildActions(QVBoxLayout *content);
    void rebuildPackages();
    void refresh();

    QPointer<RechargeStore> m_store;
    bool m_active = false;

    QLabel *m_title = nullptr;
    QWidget *m_balanceRow = nullptr;
    QLabel *m_balance = nullptr;
    ActivityIndicator *m_balanceSpinner = nullptr;
    NoticeBand *m_shortage = nullptr;
    QWidget *m_gap = nullptr;
    QLabel *m_gapAmount = nullptr;
    QWidget *m_emptyPackages = nullptr;
    ActivityIndicator *m_emptySpinner = nullptr;
    QLabel *m_emptyText = nullptr;
    RechargePackageGrid *m_packages = nullptr;
    NoticeBand *m_notice = nullptr;
    RechargePaymentBlock *m_payment = nullptr;
    QLabel *m_error = nullptr;
    LabelButton *m_partial = nullptr;
    LabelButton *m_cancel = nullptr;
};
