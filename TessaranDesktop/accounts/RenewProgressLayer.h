#pragma once

#include "accounts/RenewPanelControls.h"
#include "accounts/RenewalModel.h"
#include "ui/DimmedOverlay.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class ElidedLabel;
class ProgressBar;

class AccountsStore;
class QLabel;
class RenewResultsView;

// One sent account of a running run: its mark, name and state caption.
class RenewRunningRow final : public QWidget
{
    Q_OBJECT

public:
    explicit RenewRunningRow(const RenewRunItem &item, QWidget *parent = nullptr);
    void setItem(const RenewRunItem &item);
    static QString caption(const RenewRunItem &item);
    QString captionText() const;

private:
    RenewMark *m_mark;
    ElidedLabel *m_name;
    ElidedLabel *m_caption;
    CapsuleLabel *m_badge;
};

// The progress panel of a batch renewal, over the accounts list: the
// running card while accounts are sent ("② 进行中"), the result card once the
// run has finished ("③ 结果"); nothing while there is no run or it is folded
// into the banner.
class RenewProgressLayer final : public DimmedOverlay
{
    Q_OBJECT

public:
    explicit RenewProgressLayer(AccountsStore &store, QWidget *parent = nullptr);

protected:
    void backdropClicked() override;

private:
    void refresh();
    void renderRunning(const RenewRun &run);

    QPointer<AccountsStore> m_store;
    QWidget *m_running;
    QWidget *m_result;
    RenewResultsView *m_results;
    QLabel *m_title;
    RenewActionButton *m_stop;
    ProgressBar *m_bar;
    RenewScrollList *m_list;
    QHash<quint64, RenewRunningRow *> m_rows;
    QWidget *m_queued;
    ElidedLabel *m_queuedCaption;
};
