#pragma once

#include "accounts/BenchAccount.h"
#include "accounts/SearchedUser.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// The benchmark attaches and charged re-analyses whose answer was lost (a
// dropped connection, a time-out, an HTTP failure, an answer that does not
// read, a cancellation): the back-end may have made them and charged for
// them, and only a read of the benchmark list showing that they were made
// settles them; nothing settles one as not made. The accounts store keeps
// one for its life, so a persona editor opened again for the account still
// says so and asks before sending one again; a send the user confirmed
// forgets it. Main thread.
class BenchLosses
{
public:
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
        // What the keyed lookups compare: the user id or the benchmark id.
        QString key() const;
    };

    // Notes a loss; one of the same request is replaced.
    void note(Loss loss);
    // Forgets the loss of the same request (confirmed, or settled).
    void forget(const Loss &loss);
    std::optional<Loss> attach(quint64 tpaId, const QString &userId) const;
    std::optional<Loss> reanalysis(quint64 tpaId, quint64 benchId) const;
    // The account's losses, oldest first.
    QList<Loss> of(quint64 tpaId) const;

private:
    QList<Loss> m_losses;
};

// True only when the listed benchmarks show that the lost request was made:
// the attached user listed (for a user listed failed at the tap, listed with
// a state that is not failed), or the re-analysed benchmark listed with a
// state that is not failed. A state the list left out tells nothing.
bool benchLossShowsMade(const BenchLosses::Loss &loss, const QList<BenchAccount> &listed);
