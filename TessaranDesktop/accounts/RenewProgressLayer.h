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
// into the banner. Assistive technology reads it as a dialog named by the
// run's progress and described by the card's hint while it runs, named by
// its outcome and described by what the result says once it has ended; the
// result card, taking the running card's place, is announced so and takes
// the focus onto its safe choice (好的, 先关掉, 去充值).
class RenewProgressLayer final : public DimmedOverlay
{
    Q_OBJECT

public:
    explicit RenewProgressLayer(AccountsStore &store, QWidget *parent = nullptr);

protected:
    void backdropClicked() override;
    // Escape belongs to the cards' buttons (收起, 好的, 先关掉), which take
    // it as their shortcut; elsewhere it does nothing (a run halted for
    // lack of credits stays).
    void escapePressed() override {}

private:
    void refresh();
    void renderRunning(const RenewRun &run);

    QPointer<AccountsStore> m_store;
    QWidget *m_running;
    QWidget *m_result;
    RenewResultsView *m_results;
    QLabel *m_title;
    QLabel *m_hint;
    RenewActionButton *m_stop;
    ProgressBar *m_bar;
    RenewScrollList *m_list;
    QHash<quint64, RenewRunningRow *> m_rows;
    QWidget *m_queued;
    ElidedLabel *m_queuedCaption;
};
