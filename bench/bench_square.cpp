// The trending square store, on the wall clock, every round counted (the
// first too), judged by the worst round with the median beside it:
// - appending a page of 20 cards to 4,800 shown (ids checked against the
//   shown set), ten pages one after another up to the square's last page
//   (SquareStore::kMaxPages, 5,000 cards), target 1 ms a page;
// - the rows the square's views read on every repaint (visible root tags,
//   visible sub tags, empty reason) over 100 root tags of 100 sub tags each,
//   50 reads of each, target 0.5 ms a read.

#include "BenchMeasure.h"
#include "client/Spawn.h"
#include "square/SquareStore.h"

#include <QCoreApplication>

#include <cstdio>
#include <functional>

namespace {

// Ten pages short of the square's last page.
constexpr int kShown = int(SquareStore::kMaxPages * 20) - 200;
constexpr int kGroups = 100;
constexpr int kChips = 100;

// Answers at once: the store's call runs to its end without suspending.
QCoro::Task<SquareCardPage> immediatePage(std::shared_ptr<qint64> next, SquareQuery query, CancelToken)
{
    SquareCardPage page;
    for (qint64 i = 0; i < query.pageSize; ++i) {
        SquareCard card;
        card.itemId = QStringLiteral("7412%1").arg(++*next, 12, 10, QLatin1Char('0'));
        card.title = QStringLiteral("面试官最爱问的五个问题");
        page.cards.append(card);
    }
    page.total = 1000000;
    page.totalKind = QStringLiteral("exact");
    page.scanExhausted = true;
    co_return page;
}

QCoro::Task<QList<SquareTagGroup>> immediateTags(CancelToken)
{
    QList<SquareTagGroup> groups;
    for (int g = 0; g < kGroups; ++g) {
        SquareTagGroup group{g + 1, QStringLiteral("垂类") + QString::number(g), {}};
        for (int c = 0; c < kChips; ++c)
            group.children.append(SquareTagChip{(g + 1) * 1000 + c, QStringLiteral("二级") + QString::number(c), g + 1,
                                                group.label, (c * 37) % 11});
        groups.append(group);
    }
    co_return groups;
}

QCoro::Task<QString> noPreview(QString, CancelToken)
{
    co_return QString();
}

// The wall time of each of `rounds` calls (ms).
QList<double> rounds(int count, const std::function<void()> &fn)
{
    QList<double> samples;
    for (int i = 0; i < count; ++i)
        samples.append(Bench::wallMs(fn));
    return samples;
}

// A time well under a millisecond, printed to the microsecond (the report
// prints tenths), then judged by its worst round.
void fineTime(Bench::Report &report, const char *label, const QList<double> &samples, double targetMs)
{
    std::printf("%s: median %.3f ms, worst %.3f ms (target <= %g ms in every round, %lld runs)\n", label,
                Bench::median(samples), Bench::worst(samples), targetMs, qlonglong(samples.size()));
    report.check(label, !samples.isEmpty() && Bench::worst(samples) <= targetMs);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    auto next = std::make_shared<qint64>(0);
    SquareStore store(immediateTags, [next](SquareQuery q, CancelToken c) { return immediatePage(next, std::move(q), std::move(c)); },
                      [](const TPAccount &) { return SquareStore::AccountTags{}; }, noPreview);
    TPAccount account;
    account.id = 1;
    spawn(store.boot({account}), "bench.boot");
    while (store.cards().size() < kShown)
        spawn(store.loadMore(), "bench.loadMore");
    if (store.cards().size() != kShown) {
        std::printf("FAIL: %d cards shown\n", int(store.cards().size()));
        return 1;
    }

    // Pages of 20 appended one after another (4,800 to 5,000 shown).
    const QList<double> append = rounds(10, [&store] { spawn(store.loadMore(), "bench.loadMore"); });
    if (store.cards().size() != kShown + 200) {
        std::printf("FAIL: %d cards after appending\n", int(store.cards().size()));
        return 1;
    }

    // A root tag beyond the first seven and three sub tags chosen.
    spawn(store.selectRoot(95), "bench.root");
    for (const qint64 sub : {95003, 95050, 95099})
        spawn(store.toggleSub(sub), "bench.sub");
    qsizetype sink = 0;
    const QList<double> groups = rounds(50, [&] { sink += store.visibleGroups().size() + store.moreGroups().size(); });
    const QList<double> chips = rounds(50, [&] { sink += store.visibleChips().size(); });
    const QList<double> empty = rounds(50, [&] { sink += store.emptyReason().second.size(); });
    if (store.visibleChips().size() != 7 || store.visibleGroups().last().id != 95) {
        std::printf("FAIL: unexpected rows\n");
        return 1;
    }

    Bench::Report report;
    fineTime(report, "append 20 cards to 4,800 and on to 5,000", append, 1.0);
    fineTime(report, "visibleGroups and moreGroups over 100 x 100", groups, 0.5);
    fineTime(report, "visibleChips over 100 x 100", chips, 0.5);
    fineTime(report, "emptyReason over 100 x 100", empty, 0.5);
    report.check("the reads returned rows", sink > 0);
    return report.finish();
}
