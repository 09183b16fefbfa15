#pragma once

#include "credits/BalanceCenter.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// Value types of a renewal: the pending confirmation, the per-account
// outcome and the batch run with its items. Plain values with member-wise
// equality; the accounts store owns and changes them, views only read them.

// One renewal buys one month for one account at this many credits.
inline constexpr qint64 renewalPricePerMonth = 580;

// A renewal waiting for the user's confirmation (AccountsStore::RenewConfirm).
struct RenewConfirm
{
    // Where the renewal was asked for; raw values are the case names.
    enum class Scope { row, batch, sheet, dashboard };
    // Which screen hosts the confirm overlay; raw values are the case names.
    enum class Host { accountsList, accountSheet, dashboard };

    Scope scope = Scope::row;
    QList<quint64> ids;                           // in account-list order
    QStringList names;                            // display names, same order
    std::optional<qint64> balance;                // credit balance known when asking
    std::optional<LiveBalanceProbe::Phase> live;  // the overlay's live reading

    // Number of ids times the price.
    qint64 cost() const;
    // The credits are known not to cover the cost: a fresh reading below it,
    // or without a reading a known balance below it. A stale or checking
    // reading never counts as short.
    bool isShort() const;

    // Texts of the confirm card.
    QString title() const;
    QString namesCaption() const;
    QString costText() const;
    QString balanceText() const;

    bool operator==(const RenewConfirm &) const = default;
};

// The settled outcome of an account's last renewal (AccountsStore::RenewOutcome).
enum class RenewOutcome { ok, failed, unknown };

// Where one account of a run stands.
enum class RenewItemState { queued, running, ok, failed, unknown, notSent };

// Why a renewal's outcome is unknown.
enum class RenewUnknownCause { timeout, unreachable, server, unclear };

// How a run ended; computed from the run, never stored.
enum class RenewRunEnding { normal, stopped, insufficient, allUnreachable };

// One account of a batch renewal run.
struct RenewRunItem
{
    quint64 id = 0;
    QString name;                                  // display name when the run was built
    std::optional<QString> baselineExpiresAt;      // end day known before the run
    RenewItemState state = RenewItemState::queued;
    std::optional<QString> expiresAt;              // end day read back
    bool replayed = false;                         // the request id had been processed before
    std::optional<RenewUnknownCause> unknownCause; // meaningful in state unknown
    bool insufficient = false;                     // refused for lack of credits
    bool busy = false;                             // a retry or order query is running
    bool resolvedInPanel = false;                  // settled as renewed by a retry or order query
    std::optional<QString> noteOverride;           // replaces the row's caption
    std::optional<QString> rawReason;              // refusal text of a failed account
    // The account's subscription was read before its renewal, so that
    // baselineExpiresAt (absent: no end day) is the end day it had then. When
    // false nothing is known and an order query cannot settle the account.
    bool baselineKnown = false;

    bool operator==(const RenewRunItem &) const = default;
};

// One batch renewal as the progress panel and the banner show it.
struct RenewRun
{
    QList<RenewRunItem> items; // in sending order
    bool stopRequested = false;
    bool collapsed = false;
    bool finished = false;
    std::optional<qint64> startBalance;
    int okCountAtBalanceSnapshot = 0;

    // The item of the account, or nullptr.
    const RenewRunItem *item(quint64 id) const;
    RenewRunItem *item(quint64 id);

    int okCount() const;
    int failedCount() const;
    int unknownCount() const;
    int notSentCount() const;
    // Items renewed, refused or unknown.
    int doneCount() const;
    QList<RenewRunItem> queuedItems() const;
    // Failed and unknown items, plus the items settled from the panel.
    QList<RenewRunItem> attentionItems() const;
    // What a resumption sends again: items not sent or refused for lack of credits.
    QList<quint64> remainingIds() const;
    // 1-based position of the first item refused for lack of credits.
    std::optional<int> insufficientPosition() const;
    RenewRunEnding ending() const;

    QString progressTitle() const;
    QString bannerTitle() const;
    QString queuedCaption() const;
    // The charge line under a finished run, with the balance estimate.
    QString amountCaption() const;
    QString insufficientTitle() const;
    QString insufficientDetail() const;
    QString stoppedTitle() const;
    QString stoppedDetail() const;

    bool operator==(const RenewRun &) const = default;
};

// The note of an unknown row: the cause's label (timeout when absent) and
// that the charge is unsettled.
QString unknownCauseNote(std::optional<RenewUnknownCause> cause);

// Raw values (the case names).
QString rawValue(RenewConfirm::Scope scope);
QString rawValue(RenewConfirm::Host host);
QString rawValue(RenewOutcome outcome);
QString rawValue(RenewItemState state);
QString rawValue(RenewUnknownCause cause);
