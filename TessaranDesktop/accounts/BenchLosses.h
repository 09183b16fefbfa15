#pragma once

#include "accounts/BenchAccount.h"
#include "accounts/SearchedUser.h"
#include "client/ChargeLedger.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// The benchmark attaches ("bench.attach", keyed by account and user id) and
// charged re-analyses ("bench.reanalyse", by account and benchmark id) of
// unknown outcome, as entries of the ledger of charged requests: the
// back-end may have made them and charged for them, and only a read of the
// benchmark list showing that they were made settles them; nothing settles
// one as not made.
namespace BenchLosses {

struct Loss
{
    enum class Kind { Attach, Reanalyse };

    Kind kind = Kind::Attach;
    quint64 tpaId = 0;    // the managed account
    QString userId;       // an attach's platform user id
    std::optional<SearchedUser> user; // an attach's user, as sent
    quint64 benchId = 0;  // a re-analysis's benchmark
    QString nickname;     // the benchmark, as the texts name it
    QString handle;       // an attach's public handle
    bool charged = false; // decided at the tap
    // An attach of a user listed failed at the tap (a free re-attach).
    bool listedFailed = false;
    // An attach of a user listed, not failed, at the tap: no read tells.
    bool listedOtherwise = false;
    QString spendNote;        // written when it settles as made and charged
    quint64 sessionPeriod = 0; // the sign-in period it was sent in

    // The same request: kind, account and benchmark.
    bool sameRequest(const Loss &other) const;
    // The user id or the benchmark id.
    QString key() const;
    // Its ledger entry's kind and key.
    QString ledgerKind() const;
    QString ledgerKey() const;
    LedgerEntry entry() const;
};

// The loss an entry of either kind holds; none for another kind.
std::optional<Loss> fromEntry(const LedgerEntry &entry);
// The lost entries of the account, oldest first.
QList<Loss> of(const ChargeLedger &ledger, quint64 tpaId);

} // namespace BenchLosses

// A user as a ledger entry keeps it, and back.
QJsonObject searchedUserJson(const SearchedUser &user);
SearchedUser searchedUserFrom(const QJsonObject &data);

// True only when the listed benchmarks show that the lost request was made:
// the attached user listed (for a user listed failed at the tap, listed with
// a state that is not failed), or the re-analysed benchmark listed with a
// state that is not failed. A state the list left out tells nothing.
bool benchLossShowsMade(const BenchLosses::Loss &loss, const QList<BenchAccount> &listed);
