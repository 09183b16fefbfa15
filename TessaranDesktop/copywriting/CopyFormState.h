#pragma once

#include "copywriting/CopyLaunchRules.h"
#include "copywriting/CopySource.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class AccountsStore;
class Clock;
class CopyBatchStore;
class CopyLaunchState;
class LinkInfoStore;
struct CopywritingStores;

// The launch form's own state beside its stores, and what follows from both
// for the form's parts: the block reason of every listed account (worked
// out again when the list or the statuses change, not on every selection
// change), the unified idea and the per-account overrides as typed, and the
// sources, accounts and routes a start would use and the jobs it would make.
class CopyFormState final
{
    Q_DISABLE_COPY_MOVE(CopyFormState)

public:
    CopyFormState(const CopywritingStores &stores, Clock *clock, QString unifiedIdea);

    void recomputeReasons();
    std::optional<CopyLaunch::BlockReason> blockReason(const TPAccount &account) const;

    const QString &unifiedIdea() const { return m_unifiedIdea; }
    void setUnifiedIdea(const QString &text) { m_unifiedIdea = text; }
    const QHash<quint64, QString> &overrides() const { return m_overrides; }
    // Empty text removes the account's entry; anything else is kept as typed.
    void setOverride(quint64 accountId, const QString &text);

    QList<CopySource> hitSources() const;
    QList<TPAccount> selectableAccounts() const;
    QList<TPAccount> selectedAccounts() const;
    qint64 routeCount() const;
    bool startDisabled() const;
    // The jobs a start would make now, in the form's mode.
    QList<GenJob> startJobs() const;

private:
    AccountsStore *m_accounts;
    CopyLaunchState *m_launch;
    LinkInfoStore *m_linkInfo;
    CopyBatchStore *m_batch;
    Clock *m_clock;
    QString m_unifiedIdea;
    QHash<quint64, QString> m_overrides;
    QHash<quint64, std::optional<CopyLaunch::BlockReason>> m_reasons;
};
