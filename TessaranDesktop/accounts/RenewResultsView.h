#pragma once

#include "accounts/RenewPanelControls.h"
#include "accounts/RenewalModel.h"

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QWidget>

class AccountsStore;
class NoticeBand;
class QAbstractButton;
class QHBoxLayout;
class QLabel;

// Closes a finished run: the run, then the message line.
void closeRenewRun(AccountsStore &store);

// One account of a finished run that needs attention: refused, unknown, or
// settled from the panel; offers the order query and the same-id retry.
class RenewAttentionRow final : public RoundedBox
{
    Q_OBJECT

public:
    RenewAttentionRow(AccountsStore &store, const RenewRunItem &item, QWidget *parent = nullptr);
    void setItem(const RenewRunItem &item);
    const RenewRunItem &item() const { return m_item; }

    static QString caption(const RenewRunItem &item);
    static QColor fill(RenewItemState state);
    static QColor captionColor(RenewItemState state);

    RenewActionButton *queryButton() const { return m_query; }
    RenewActionButton *retryButton() const { return m_retry; }
    QLabel *captionLabel() const { return m_caption; }

private:
    QPointer<AccountsStore> m_store;
    RenewRunItem m_item;
    QLabel *m_name;
    QLabel *m_caption;
    CapsuleLabel *m_badge;
    QWidget *m_buttonRow;
    RenewActionButton *m_query;
    RenewActionButton *m_retry;
};

// The content of the result card of a finished run: "③ 结果", the head for
// how the run ended (the completion head, or the insufficient, stopped or
// all-failed section), the attention rows, and for a normal end the charge
// line with "好的".
class RenewResultsView final : public QWidget
{
    Q_OBJECT

public:
    explicit RenewResultsView(AccountsStore &store, QWidget *parent = nullptr);
    void setRun(const RenewRun &run);

    // How the run ended, as assistive technology reads the card: the head
    // ("续费完成 · 成功 5", or the interrupted section's title) and what it
    // says under it (the summary and the charge line, or the section's text).
    const QString &question() const { return m_question; }
    const QString &warning() const { return m_warning; }
    // The card's safe choice for how the run ended, where the focus goes as
    // the card shows: 好的, 先关掉, or 去充值 when credits ran short; never a
    // control that charges.
    QAbstractButton *safeChoice() const { return m_safeChoice; }

private:
    void resume();

    QPointer<AccountsStore> m_store;
    // completion head
    QWidget *m_completionTitle;
    CapsuleLabel *m_okChip;
    CapsuleLabel *m_failedChip;
    CapsuleLabel *m_unknownChip;
    NoticeBand *m_summary;
    // interrupted sections
    NoticeBand *m_insufficient;
    RenewActionButton *m_recharge;
    RenewActionButton *m_insufficientResume;
    NoticeBand *m_stopped;
    RenewActionButton *m_stoppedResume;
    RenewActionButton *m_stoppedClose;
    NoticeBand *m_allFailed;
    RenewActionButton *m_allFailedClose;
    // rows and charge line
    QWidget *m_attentionBox;
    RenewScrollList *m_attention;
    QHash<quint64, RenewAttentionRow *> m_rows;
    QWidget *m_chargeRow;
    QLabel *m_amount;
    RenewActionButton *m_done;
    QString m_question;
    QString m_warning;
    QAbstractButton *m_safeChoice = nullptr;
};
