#include "accounts/BenchLosses.h"

namespace {

constexpr qint64 failedState = 3;

bool listedNotFailed(const BenchAccount &bench)
{
    return bench.benchStatus.has_value() && *bench.benchStatus != failedState;
}

} // namespace

bool BenchLosses::Loss::sameRequest(const Loss &other) const
{
    return kind == other.kind && tpaId == other.tpaId && key() == other.key();
}

QString BenchLosses::Loss::key() const
{
    return kind == Kind::Attach ? userId : QString::number(benchId);
}

void BenchLosses::note(Loss loss)
{
    forget(loss);
    m_losses.append(std::move(loss));
}

void BenchLosses::forget(const Loss &loss)
{
    m_losses.removeIf([&loss](const Loss &kept) { return kept.sameRequest(loss); });
}

std::optional<BenchLosses::Loss> BenchLosses::attach(quint64 tpaId, const QString &userId) const
{
    for (const Loss &loss : m_losses) {
        if (loss.kind == Loss::Kind::Attach && loss.tpaId == tpaId && loss.userId == userId)
            return loss;
    }
    return std::nullopt;
}

std::optional<BenchLosses::Loss> BenchLosses::reanalysis(quint64 tpaId, quint64 benchId) const
{
    for (const Loss &loss : m_losses) {
        if (loss.kind == Loss::Kind::Reanalyse && loss.tpaId == tpaId && loss.benchId == benchId)
            return loss;
    }
    return std::nullopt;
}

QList<BenchLosses::Loss> BenchLosses::of(quint64 tpaId) const
{
    QList<Loss> found;
    for (const Loss &loss : m_losses) {
        if (loss.tpaId == tpaId)
            found.append(loss);
    }
    return found;
}

bool benchLossShowsMade(const BenchLosses::Loss &loss, const QList<BenchAccount> &listed)
{
    for (const BenchAccount &bench : listed) {
        if (loss.kind == BenchLosses::Loss::Kind::Reanalyse) {
            if (bench.id == loss.benchId)
                return listedNotFailed(bench);
            continue;
        }
        if (!bench.secUserId || *bench.secUserId != loss.userId)
            continue;
        if (loss.listedOtherwise)
            return false;
        return !loss.listedFailed || listedNotFailed(bench);
    }
    return false;
}
