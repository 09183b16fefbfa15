#pragma once

#include "accounts/DashboardAccountFacts.h"
#include "accounts/SubscriptionStatus.h"
#include "accounts/TPAccount.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopySource.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

// The rules of the copywriting launch form: which accounts can be chosen,
// which are ready, what a start would cost and build, and the texts of the
// form, its start panel and its batch notice. Pure functions of their
// arguments.
namespace CopyLaunch {

// Why an account cannot be chosen for a batch.
enum class BlockReason { persona, expired };

// Every job yields 3 texts; a text costs 10 credits.
constexpr qint64 kTextsPerRoute = 3;
constexpr qint64 kCreditsPerText = 10;
// Characters of an idea job's label.
constexpr qsizetype kIdeaLabelLength = 18;
// Seconds without a result before the running batch's notice shows.
constexpr qint64 kNoticeWaitSeconds = 120;

using StatusMap = QHash<quint64, SubscriptionStatus>;
using FactsMap = QHash<quint64, DashboardAccountFacts>;

// Non-empty after trimming white space and line breaks.
bool hasContent(const QString &text);
// personaMode absent or 0 and status not 3.
bool personaUnsettled(const TPAccount &account);

// Expired subscription first, then an unsettled persona, else none.
std::optional<BlockReason> blockReason(const TPAccount &account, const StatusMap &statuses, const QDateTime &now);
// The accounts without a block reason, in list order.
QList<TPAccount> selectableAccounts(const QList<TPAccount> &accounts, const StatusMap &statuses, const QDateTime &now);
// The listed accounts whose id is selected, in list order.
QList<TPAccount> selectedAccounts(const QList<TPAccount> &accounts, const QSet<quint64> &selected);
// (account, reason) of every blocked account of the list, in list order.
QList<std::pair<TPAccount, BlockReason>> blockedAccounts(const QList<TPAccount> &accounts, const StatusMap &statuses,
                                                         const QDateTime &now);

// Step 1 shortcuts.
// True when selectable is not empty and every one of its ids is selected.
bool everySelectableChosen(const QList<TPAccount> &selectable, const QSet<quint64> &selected);
// The selection after "全选" / "清空".
QSet<quint64> toggledSelectAll(const QList<TPAccount> &selectable, const QSet<quint64> &selected);
// The selectable accounts whose tag equals tag exactly.
QSet<quint64> idsWithTag(const QList<TPAccount> &selectable, const QString &tag);
// "标签(n 个)".
QString tagEntryTitle(const QString &tag, qsizetype count);
QString selectAllTitle(const QList<TPAccount> &selectable, const QSet<quint64> &selected);
QString accountStepTitle(qsizetype selectedCount);

// The ready candidates: persona settled, facts (when present) complete, not expired.
QSet<quint64> readyAccountIds(const QList<TPAccount> &candidates, const FactsMap &facts, const StatusMap &statuses,
                              const QDateTime &now);
std::optional<QString> readyNoteText(qsizetype readyCount, qsizetype unreadCount);

// Jobs a start would create now.
qint64 routeCount(BatchMath::CopyMode mode, qsizetype selectedCount, qsizetype sourceCount);
QString startButtonText(qint64 routes);
qint64 costTotal(qint64 routes);
QString costNoteText(qint64 total, std::optional<qint64> balance);
// The note is drawn in the warning colour exactly when this holds.
bool costShort(qint64 total, std::optional<qint64> balance);

// Idea mode: an account's idea is its override when that has content, else
// the unified idea (both as typed); none when the result has no content.
std::optional<QString> accountIdea(quint64 accountId, const QHash<quint64, QString> &overrides,
                                   const QString &unifiedIdea);

struct StartInputs
{
    bool running = false;
    BatchMath::CopyMode mode = BatchMath::CopyMode::replicate;
    QSet<quint64> selected;
    QList<TPAccount> selectedAccounts;
    qsizetype sourceCount = 0;
    QString unifiedIdea;
    QHash<quint64, QString> overrides;
};
// Running, nothing selected, no source (replicate), or (idea) no listed
// selected account or one of them without an idea.
bool startDisabled(const StartInputs &inputs);

// One job per source and account, grouped by source.
QList<GenJob> replicateJobs(const QList<CopySource> &sources, const QList<TPAccount> &accounts);
// One job per account that has an idea (accounts without one are skipped).
QList<GenJob> ideaJobs(const QList<TPAccount> &accounts, const QHash<quint64, QString> &overrides,
                       const QString &unifiedIdea);
QList<GenJob> randomJobs(const QList<TPAccount> &accounts);

// Persona kinds of the start panel.
struct PersonaKindEntry
{
    QString label;
    qsizetype count = 0;
    QColor color;

    bool operator==(const PersonaKindEntry &) const = default;
};
QList<PersonaKindEntry> personaKindCounts(const QList<TPAccount> &accounts);
// The chip's short label and colour: "自己", "对标", "借的".
std::pair<QString, QColor> shortPersonaLabel(std::optional<qint64> personaMode);
std::optional<QString> personaNote(qint64 mode, const QString &sourceNickname);
QString ideaLine(const QString &overrideText, qint64 mode, const QString &sourceNickname);
QString ideaLineFor(const TPAccount &account, const QString &overrideText);

// Start panel texts.
QString blockedLineText(const QList<std::pair<TPAccount, BlockReason>> &blocked);
QString modeSummaryLabel(BatchMath::CopyMode mode, qsizetype sourceCount);
QString startFootnote(bool running, qsizetype doneCount, qsizetype jobCount);

// The confirmation before starting a batch that includes accounts whose
// latest route is of unknown outcome (it may have been made and charged):
// the first three names, then "等 N 个号" of them all when more.
QString againStartTitle();
QString againStartBody(const QStringList &accountNames);
QString againStartOkText();

// Step 2 texts.
QString hitSummaryText(qsizetype sourceCount, qsizetype selectedCount);
QString ideaScopeText(qsizetype selectedCount);
QString ideaCounterText(const QString &unifiedIdea);
QString overrideExpanderTitle(qsizetype count, bool expanded);

// The batch notice.
struct NoticeLine
{
    enum class Kind { waiting, failed };

    Kind kind = Kind::waiting;
    QString text;
    int resendCount = 0; // failed only

    bool operator==(const NoticeLine &) const = default;
};
QStringList failedReasons(const QList<GenJob> &jobs);
// Whether the bar area exists at all.
bool noticeShown(bool dismissed, const QList<GenJob> &jobs, bool running, int failedCount);
// The line at elapsedSeconds after the start.
std::optional<NoticeLine> noticeLine(const QList<GenJob> &jobs, bool running, int doneCount, int failedCount,
                                     double pollInterval, int pollLimit, qint64 elapsedSeconds);
// The account ids of the failed jobs, once each, in job order; a job whose
// start answer was lost (it may have been charged) is left out.
QList<quint64> failedAccountIds(const QList<GenJob> &jobs);

// The review tab's badge: none without jobs; the desk's pending count once
// it has groups, else the texts received so far.
std::optional<qsizetype> reviewBadgeCount(const QList<GenJob> &jobs, bool deskHasGroups, qsizetype deskPending);

} // namespace CopyLaunch
