// The notification panel, on the wall clock (see BenchMeasure.h), five runs
// of each figure, median and worst. The list comes a page of 20 at a time
// (NotifyStore::pageSize) and an opening starts again from the first page,
// so each run opens the panel on a list the previous opening had scrolled to
// 200 and to 2,000 rows:
// - opening it (the earlier list let go, the first page filled and laid out
//   by the card its host prepared after the window's first frame, and the
//   window's next frame on screen, as the event loop makes it): at most 50 ms
//   each, and flat in the rows let go (the open after 2,000 rows at most 1.5
//   times the open after 200, run by run); the first open of the process is
//   judged as a first open (on the first run of fresh processes,
//   BenchMeasure.h); the preparation's own turns are judged with the
//   window's first seconds (bench_root);
// - the longest main-thread turn from the open until a second later (the
//   open itself and whatever it leaves for later): at most 50 ms over the
//   same run's idle-loop gap;
// - then pages loaded until 200 and 2,000 rows are listed, and a further page
//   of 20 rows appended to the open panel and the window's next frame on
//   screen (the window repaints what changed): at most 16 ms, its longest
//   turn at most 16 ms over the idle gap.

#include "BenchApplication.h"
#include "BenchMeasure.h"
#include "client/Spawn.h"
#include "notifications/NotifyPanelHost.h"
#include "notifications/NotifyPanelView.h"
#include "notifications/NotifyStore.h"
#include "shell/BannersMuted.h"

#include <QApplication>

#include <cstdio>
#include <memory>

namespace {

constexpr int kFewRows = 200;
constexpr int kManyRows = 2000;
constexpr int kRuns = 5;
constexpr double kOpenTargetMs = 50;
constexpr double kFlatRatio = 1.5;
constexpr double kAppendTargetMs = 16;

// Answers at once: the store's calls run to their end without suspending.
// Every page holds the rows asked for, numbered on from the page before; the
// first page is made beforehand (an answer costs the panel nothing); bodies
// differ in length (one to four lines) as real ones do.
class ImmediateNotifications final : public NotificationServing
{
public:
    ImmediateNotifications()
    {
        for (int i = 0; i < NotifyStore::pageSize; ++i)
            m_firstPage.items.append(makeItem());
        m_firstPage.total = 1000000;
        m_firstPageEnd = m_next;
    }

    QCoro::Task<NotificationPage> list(int index, int size, bool, CancelToken) override
    {
        if (index == 1 && size == m_firstPage.items.size()) {
            m_next = m_firstPageEnd;
            NotificationPage copy = m_firstPage; // co_return of a member would move it
            co_return copy;
        }
        m_next = quint64(index - 1) * quint64(size);
        NotificationPage page;
        for (int i = 0; i < size; ++i)
            page.items.append(makeItem());
        page.total = 1000000;
        co_return page;
    }
    QCoro::Task<qint64> unreadCount(CancelToken) override { co_return 12; }
    QCoro::Task<NotificationWire::ReadEnvelope> markRead(quint64, CancelToken) override
    {
        co_return NotificationWire::ReadEnvelope();
    }
    QCoro::Task<NotificationWire::ReadEnvelope> readAll(CancelToken) override
    {
        co_return NotificationWire::ReadEnvelope();
    }

private:
    NotificationItem makeItem()
    {
        NotificationItem item;
        item.id = ++m_next;
        item.kind = NotificationKind(int(item.id % 6));
        item.title = QStringLiteral("批次完成 · 8·12 探店 A 组 ") + QString::number(item.id);
        item.body = QStringLiteral("「8·12 探店 A 组 %1」全部跑完了 · 成片 %2 条,可以下载了").arg(item.id).arg(item.id % 40);
        for (quint64 more = 0; more < item.id % 4; ++more)
            item.body += QStringLiteral(",打开成片下载看看这一批的每一条 Batch %1 finished").arg(more);
        item.link = NotificationLink(int(item.id % 4));
        item.isRead = item.id % 3 == 0;
        item.createdAt = QDateTime::currentDateTime().addSecs(-qint64(item.id) * 600);
        return item;
    }

    NotificationPage m_firstPage;
    quint64 m_next = 0;
    quint64 m_firstPageEnd = 0;
};

QCoro::Task<bool> notDenied()
{
    co_return false;
}

// A window with the panel's host over the store, its list scrolled to `rows`
// once (as the opening before the first run left it).
struct Setup
{
    explicit Setup(int rows)
        : service(std::make_shared<ImmediateNotifications>())
        , store(service, &Clock::system(), notDenied)
        , host(store, 210, &window)
    {
        window.resize(1200, 900);
        Bench::FrameWatch first(window);
        window.show();
        first.waitMs();
        store.open();
        loadTo(rows);
        store.close();
        Bench::settle(100);
    }

    // Pages loaded until `rows` are listed; whether they are.
    bool loadTo(int rows)
    {
        return Bench::runUntil(
            [&] {
                if (store.items().size() < rows)
                    spawn(store.loadMore(), "bench.loadMore");
                return store.items().size() >= rows;
            },
            30000);
    }

    std::shared_ptr<ImmediateNotifications> service;
    NotifyStore store;
    QWidget window;
    NotifyPanelHost host;
};

struct Figures
{
    QList<double> open, openTurn, openIdle, append, appendTurn, appendIdle;
    bool rowsRight = true;
};

// One run at one size: the panel opened on its first page (closed first, its
// list at `rows` and a page), scrolled to `rows`, then a page appended.
void run(Setup &setup, int rows, Figures &figures)
{
    setup.store.close();
    Bench::settle(100);

    figures.openIdle.append(Bench::idleLoopGap(300));
    Bench::TurnMeter meter;
    meter.start();
    figures.open.append(Bench::msToFrame(setup.window, [&] { setup.store.open(); }));
    Bench::settle(1000);
    figures.openTurn.append(meter.stop());
    NotifyPanelView *panel = setup.host.panel();
    figures.rowsRight = figures.rowsRight && panel && panel->rowCount() == NotifyStore::pageSize;

    figures.rowsRight = setup.loadTo(rows) && figures.rowsRight;
    Bench::settle(300);
    figures.rowsRight = figures.rowsRight && panel && panel->rowCount() == rows;
    figures.appendIdle.append(Bench::idleLoopGap(300));
    meter.start();
    figures.append.append(
        Bench::msToFrame(setup.window, [&] { spawn(setup.store.loadMore(), "bench.loadMore"); }));
    Bench::settle(300);
    figures.appendTurn.append(meter.stop());
    figures.rowsRight = figures.rowsRight && panel && panel->rowCount() == rows + NotifyStore::pageSize;
}

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);
    Bench::runFirstUse();
    setBannersMuted(true);
    Setup few(kFewRows);
    Setup many(kManyRows);

    // The sizes take turns, so both meet the same moments of the machine.
    Figures fewFigures;
    Figures manyFigures;
    for (int i = 0; i < Bench::repeats(kRuns); ++i) {
        run(few, kFewRows, fewFigures);
        run(many, kManyRows, manyFigures);
    }
    QList<double> ratios;
    for (int i = 0; i < Bench::repeats(kRuns); ++i)
        ratios.append(manyFigures.open.at(i) / std::max(fewFigures.open.at(i), 0.001));

    Bench::Report report;
    report.check("the first page listed on opening, every loaded and appended row listed", fewFigures.rowsRight && manyFigures.rowsRight);
    report.firstUse("open the panel after 200 rows", fewFigures.open, kOpenTargetMs);
    report.time("open the panel after 2,000 rows", manyFigures.open, kOpenTargetMs);
    report.ratio("open after 2,000 rows / open after 200 rows (flat in rows)", ratios, kFlatRatio);
    report.turn("longest turn, open after 200 rows and the second after", fewFigures.openTurn, fewFigures.openIdle,
                kOpenTargetMs);
    report.turn("longest turn, open after 2,000 rows and the second after", manyFigures.openTurn, manyFigures.openIdle,
                kOpenTargetMs);
    report.time("append 20 rows to 200, next frame", fewFigures.append, kAppendTargetMs);
    report.time("append 20 rows to 2,000, next frame", manyFigures.append, kAppendTargetMs);
    report.turn("longest turn, append 20 rows to 200", fewFigures.appendTurn, fewFigures.appendIdle, kAppendTargetMs);
    report.turn("longest turn, append 20 rows to 2,000", manyFigures.appendTurn, manyFigures.appendIdle,
                kAppendTargetMs);
    return report.finish();
}
