/*
 * Turns benchmark requests of unknown outcome into ledger entries and back, and judges from a
 * benchmark list whether such a request was made. Loss::entry writes a loss, fromEntry rebuilds
 * it, and the per-account lookup runs the ledger's entries through fromEntry and keeps those still
 * lost. benchLossShowsMade then holds one loss against a list read later. An entry's key is
 * derived from its own data, so a change to either side has to keep the two in step.
 */
#include "accounts/BenchLosses.h"

#include <QJsonObject>

namespace {

constexpr qint64 failedState = 3;
const QString kAttach = QStringLiteral("bench.attach");
const QString kReanalyse = QStringLiteral("bench.reanalyse");

// State 3 gives false, and so does a missing state; 2 or any other value gives true, so an
// analysis still running counts as not failed.
bool listedNotFailed(const BenchAccount &bench)
{
    return bench.benchStatus.has_value() && *bench.benchStatus != failedState;
}

} // namespace

namespace BenchLosses {

// key() picks the id that counts for the kind, so a benchId set on an attach, or a userId on a
// re-analysis, makes no difference.
bool Loss::sameRequest(const Loss &other) const
{
    return kind == other.kind && tpaId == other.tpaId && key() == other.key();
}

QString Loss::key() const
{
    return kind == Kind::Attach ? userId : QString::number(benchId);
}

QString Loss::ledgerKind() const
{
    return kind == Kind::Attach ? kAttach : kReanalyse;
}

QString Loss::ledgerKey() const
{
    // Account 12 and benchmark 34 give "12/34". The kind is not part of the key, so an entry is
    // identified by both together.
    return QString::number(tpaId) + QLatin1Char('/') + key();
}

LedgerEntry Loss::entry() const
{
    // Ids and the period are written as decimal texts, which hold all 64 bits; a JSON number read
    // as a double is exact only up to 2^53. fromEntry parses them back with toULongLong.
    QJsonObject data{{QStringLiteral("tpa_id"), QString::number(tpaId)},
                     {QStringLiteral("bench_id"), QString::number(benchId)},
                     {QStringLiteral("user_id"), userId},
                     {QStringLiteral("nickname"), nickname},
                     {QStringLiteral("handle"), handle},
                     {QStringLiteral("charged"), charged},
                     {QStringLiteral("listed_failed"), listedFailed},
                     {QStringLiteral("listed_otherwise"), listedOtherwise},
                     {QStringLiteral("spend_note"), spendNote},
                     {QStringLiteral("period"), QString::number(sessionPeriod)}};
    if (user)
        data.insert(QStringLiteral("user"), searchedUserJson(*user));
    return LedgerEntry{ledgerKind(), ledgerKey(), data, QDateTime::currentDateTimeUtc(), {}};
}

std::optional<Loss> fromEntry(const LedgerEntry &entry)
{
    if (entry.kind != kAttach && entry.kind != kReanalyse)
        return std::nullopt;
    const QJsonObject &d = entry.data;
    Loss loss;
    loss.kind = entry.kind == kAttach ? Loss::Kind::Attach : Loss::Kind::Reanalyse;
    // Missing or malformed fields do not fail here: they read as 0, empty or false, and the key
    // check below is what rejects an entry.
    loss.tpaId = d.value(QStringLiteral("tpa_id")).toString().toULongLong();
    loss.benchId = d.value(QStringLiteral("bench_id")).toString().toULongLong();
    loss.userId = d.value(QStringLiteral("user_id")).toString();
    loss.nickname = d.value(QStringLiteral("nickname")).toString();
    loss.handle = d.value(QStringLiteral("handle")).toString();
    loss.charged = d.value(QStringLiteral("charged")).toBool();
    loss.listedFailed = d.value(QStringLiteral("listed_failed")).toBool();
    loss.listedOtherwise = d.value(QStringLiteral("listed_otherwise")).toBool();
    loss.spendNote = d.value(QStringLiteral("spend_note")).toString();
    loss.sessionPeriod = d.value(QStringLiteral("period")).toString().toULongLong();
    if (d.contains(QStringLiteral("user")))
        loss.user = searchedUserFrom(d.value(QStringLiteral("user")).toObject());
    // Rebuilds the key from the fields just read: under the key "12/34", data without tpa_id gives
    // "0/34" and the entry is refused. Fields outside the key are not checked.
    if (loss.ledgerKey() != entry.key)
        return std::nullopt;
    return loss;
}

QList<Loss> of(const ChargeLedger &ledger, quint64 tpaId)
{
    QList<Loss> found;
    for (const QString &kind : {kAttach, kReanalyse}) {
        for (const LedgerEntry &entry : ledger.entries(kind)) {
            const std::optional<Loss> loss = fromEntry(entry);
            if (loss && loss->tpaId == tpaId && ledger.isLost(entry.kind, entry.key))
                found.append(*loss);
        }
    }
    return found;
}

} // namespace BenchLosses

QJsonObject searchedUserJson(const SearchedUser &user)
{
    QJsonObject data{{QStringLiteral("user_id"), user.userId},
                     {QStringLiteral("unique_id"), user.uniqueId},
                     {QStringLiteral("nick_name"), user.nickName},
                     {QStringLiteral("fans_cnt"), user.fansCnt},
                     {QStringLiteral("publish_cnt"), user.publishCnt}};
    if (user.avatarUrl)
        data.insert(QStringLiteral("avatar_url"), *user.avatarUrl);
    return data;
}

SearchedUser searchedUserFrom(const QJsonObject &data)
{
    SearchedUser user;
    user.userId = data.value(QStringLiteral("user_id")).toString();
    user.uniqueId = data.value(QStringLiteral("unique_id")).toString();
    user.nickName = data.value(QStringLiteral("nick_name")).toString();
    // The key is tested first so that a user without an avatar comes back without one, not with an
    // empty text.
    if (data.contains(QStringLiteral("avatar_url")))
        user.avatarUrl = data.value(QStringLiteral("avatar_url")).toString();
    user.fansCnt = data.value(QStringLiteral("fans_cnt")).toInteger();
    user.publishCnt = data.value(QStringLiteral("publish_cnt")).toInteger();
    return user;
}

bool benchLossShowsMade(const BenchLosses::Loss &loss, const QList<BenchAccount> &listed)
{
    for (const BenchAccount &bench : listed) {
        if (loss.kind == BenchLosses::Loss::Kind::Reanalyse) {
            // The id can match one benchmark only, so its state decides at once, without a look at
            // the rest of the list.
            if (bench.id == loss.benchId)
                return listedNotFailed(bench);
            continue;
        }
        if (!bench.secUserId || *bench.secUserId != loss.userId)
            continue;
        // The user was already on the list before the request, so finding it there now proves
        // nothing.
        if (loss.listedOtherwise)
            return false;
        // A user not listed at the tap is proof by being listed now. One listed as failed may
        // still be the old entry, so its state must have changed: 3 again or no state gives false,
        // 2 gives true.
        return !loss.listedFailed || listedNotFailed(bench);
    }
    // Not finding the benchmark means "not shown", not "not made"; the loss stays open.
    return false;
}
