/*
 * Joins the account list, the launch choices, the link text and the batch into what a start would
 * do. Only the typed ideas and a cache of block reasons are held here; sources, chosen accounts,
 * routes and jobs are worked out again on each call, so they follow the stores without being told
 * of changes. The cache does not: recomputeReasons() has to be called when the accounts or their
 * statuses change.
 */
#include "copywriting/CopyFormState.h"

#include "accounts/AccountsStore.h"
#include "client/Clock.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopywritingStores.h"
#include "copywriting/LinkInfoStore.h"

using BatchMath::CopyMode;

CopyFormState::CopyFormState(const CopywritingStores &stores, Clock *clock, QString unifiedIdea)
    : m_accounts(stores.accounts)
    , m_launch(stores.launch)
    , m_linkInfo(stores.linkInfo)
    , m_batch(stores.batch)
    , m_clock(clock)
    , m_unifiedIdea(std::move(unifiedIdea))
{
    recomputeReasons();
}

// An account that is not blocked is stored too, with an empty reason, so being in the cache does
// not mean being blocked. One reading of the clock serves the whole list.
void CopyFormState::recomputeReasons()
{
    m_reasons.clear();
    const QDateTime now = m_clock->now();
    for (const TPAccount &account : m_accounts->accounts())
        m_reasons.insert(account.id, CopyLaunch::blockReason(account, m_accounts->subStatus(), now));
}

std::optional<CopyLaunch::BlockReason> CopyFormState::blockReason(const TPAccount &account) const
{
    // A found entry is returned even when it holds no reason. An account the cache has not seen is
    // judged on the spot and not added.
    const auto it = m_reasons.constFind(account.id);
    if (it != m_reasons.constEnd())
        return *it;
    return CopyLaunch::blockReason(account, m_accounts->subStatus(), m_clock->now());
}

void CopyFormState::setOverride(quint64 accountId, const QString &text)
{
    // Text of spaces alone is kept as an entry; CopyLaunch::accountIdea() later passes over it in
    // favour of the unified idea.
    if (text.isEmpty())
        m_overrides.remove(accountId);
    else
        m_overrides.insert(accountId, text);
}

QList<CopySource> CopyFormState::hitSources() const
{
    return mergeSources(m_launch->picks(), m_linkInfo->linksText(), m_linkInfo->catalog());
}

QList<TPAccount> CopyFormState::selectableAccounts() const
{
    QList<TPAccount> out;
    for (const TPAccount &account : m_accounts->accounts()) {
        if (!blockReason(account))
            out.append(account);
    }
    return out;
}

QList<TPAccount> CopyFormState::selectedAccounts() const
{
    return CopyLaunch::selectedAccounts(m_accounts->accounts(), m_launch->selected());
}

qint64 CopyFormState::routeCount() const
{
    return CopyLaunch::routeCount(m_launch->mode(), m_launch->selected().size(), hitSources().size());
}

bool CopyFormState::startDisabled() const
{
    CopyLaunch::StartInputs inputs;
    inputs.running = m_batch->running();
    inputs.mode = m_launch->mode();
    inputs.selected = m_launch->selected();
    inputs.selectedAccounts = selectedAccounts();
    inputs.sourceCount = hitSources().size();
    inputs.unifiedIdea = m_unifiedIdea;
    inputs.overrides = m_overrides;
    return CopyLaunch::startDisabled(inputs);
}

QList<GenJob> CopyFormState::startJobs() const
{
    const QList<TPAccount> accounts = selectedAccounts();
    switch (m_launch->mode()) {
    case CopyMode::replicate:
        return CopyLaunch::replicateJobs(hitSources(), accounts);
    case CopyMode::idea:
        return CopyLaunch::ideaJobs(accounts, m_overrides, m_unifiedIdea);
    case CopyMode::random:
        return CopyLaunch::randomJobs(accounts);
    }
    return {};
}
