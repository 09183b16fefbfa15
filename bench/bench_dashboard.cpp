// The home dashboard.
//  - The snapshot builder over 10,000 tasks, 10,000 bills (in UTC, as the
//    bill decoder gives them), 20,000 copies and 200 accounts: under 8 ms
//    in every run.
//  - A full refresh against a loopback back-end answering every request
//    after 20 ms, 300 full pages in each paged collection, 200 accounts: the
//    store never has more than 20 reads outstanding (counted between the
//    store and its services), the server never sees more than that either
//    (the API client spreads requests over up to 4 managers of 6
//    connections, so Qt's 6 per host do not bound it), and the run takes at
//    most 1.3 × (⌈602 ÷ 6⌉ + ⌈fact requests ÷ 6⌉) × 20 ms.
//  - The screen with that snapshot builds, lays out and paints in a window
//    already on screen (as it opens after the sign-in or on a section
//    switch), its frame on screen as the event loop makes it, under 50 ms on
//    its first showing in fresh processes (BenchMeasure.h).
// All on the wall clock; every run counts, the first one too (15 builder
// runs, 9 screens, 3 full refreshes); medians and worst runs are printed and
// the program exits 1 when a target is missed.

#include "BenchApplication.h"
#include "BenchMeasure.h"
#include "accounts/SubscriptionStatus.h"
#include "accounts/TPAccount.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopywritingRecords.h"
#include "copywriting/HTTPCopywritingService.h"
#include "credits/PayService.h"
#include "dashboard/DashboardBuilder.h"
#include "dashboard/DashboardLoopback.h"
#include "dashboard/DashboardSources.h"
#include "dashboard/DashboardStore.h"
#include "dashboard/DashboardView.h"
#include "support/LoopbackAPI.h"
#include "videoservice/HTTPVideoService.h"
#include "videoservice/TaskRecords.h"
#include "videoservice/VideoRecords.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr double kBuildLimitMs = 8.0;
constexpr double kScreenLimitMs = 50.0;
constexpr int kRequestMs = 20;
constexpr int kAccounts = 200;

QList<TPAccount> makeAccounts()
{
    QList<TPAccount> accounts;
    for (int i = 1; i <= kAccounts; ++i) {
        TPAccount a;
        a.id = quint64(i);
        a.nickname = QStringLiteral("账号") + QString::number(i);
        a.personaMode = i % 9 == 0 ? 0 : 1;
        accounts.append(a);
    }
    return accounts;
}

// Counts the reads outstanding between the store and the services.
class CountingSources final : public DashboardSources
{
public:
    explicit CountingSources(std::shared_ptr<DashboardSources> inner)
        : m_inner(std::move(inner))
    {
    }

    int outstanding = 0;
    int peak = 0;
    int factRequests = 0;

    QCoro::Task<CountedPage<TaskListItem>> tasks(int page, int size, CancelToken cancel) override
    {
        return counted(m_inner->tasks(page, size, cancel));
    }
    QCoro::Task<CountedPage<BillItem>> bills(int page, int size, CancelToken cancel) override
    {
        return counted(m_inner->bills(page, size, cancel));
    }
    QCoro::Task<CountedPage<HistoryRow>> copies(int page, int size, CancelToken cancel) override
    {
        return counted(m_inner->copies(page, size, cancel));
    }
    QCoro::Task<QList<RefItem>> references(CancelToken cancel) override { return counted(m_inner->references(cancel)); }
    QCoro::Task<QList<AvatarItem>> avatars(CancelToken cancel) override { return counted(m_inner->avatars(cancel)); }
    QCoro::Task<GenPrefs> genPrefs(quint64 tpaId, CancelToken cancel) override
    {
        ++factRequests;
        return counted(m_inner->genPrefs(tpaId, cancel));
    }
    QCoro::Task<quint64> defaultAvatar(quint64 tpaId, CancelToken cancel) override
    {
        ++factRequests;
        return counted(m_inner->defaultAvatar(tpaId, cancel));
    }

private:
    template<class T>
    QCoro::Task<T> counted(QCoro::Task<T> read)
    {
        ++outstanding;
        peak = std::max(peak, outstanding);
        try {
            T value = co_await std::move(read);
            --outstanding;
            co_return value;
        } catch (...) {
            --outstanding;
            throw;
        }
    }

    std::shared_ptr<DashboardSources> m_inner;
};

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);
    Bench::runFirstUse();
    Bench::Report report;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime now = QDateTime::currentDateTime();
    const QString today = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));

    // The builder.
    const QList<TPAccount> accounts = makeAccounts();
    QList<TaskListItem> tasks;
    for (int i = 0; i < 10000; ++i) {
        TaskListItem t;
        t.taskId = QString::number(i);
        t.status = i % 5 == 0 ? QStringLiteral("generating") : QStringLiteral("settled");
        t.compositeURL = QStringLiteral("https://cdn.example/v.mp4");
        t.finishedAt = i % 2 ? today : QStringLiteral("2020-01-01 00:00:00");
        t.batchName = QStringLiteral("批次") + QString::number(i % 37);
        t.doneCount = 2;
        t.totalCount = 4;
        tasks.append(t);
    }
    // The decoder gives bill times in UTC (or at their written offset).
    const QDateTime nowUtc = now.toUTC();
    QList<BillItem> bills;
    for (int i = 0; i < 10000; ++i) {
        BillItem b;
        b.type = 2;
        b.orderType = i % 10 == 0 ? 99 : 1;
        b.tokenAmount = 100;
        b.createdAt = nowUtc.addSecs(-i);
        bills.append(b);
    }
    QList<HistoryRow> copies;
    for (int i = 0; i < 20000; ++i) {
        HistoryRow row;
        row.id = quint64(i);
        row.tpaId = quint64(i % kAccounts + 1);
        if (i % 3 == 0 && row.tpaId % 2 == 0)
            row.confirmedAt = QStringLiteral("2026-01-01");
        copies.append(row);
    }
    DashboardBuilder::FactsMap facts;
    DashboardBuilder::StatusMap statuses;
    for (const TPAccount &a : accounts) {
        facts.insert(a.id, DashboardAccountFacts{a.id % 3 ? 9u : 0u, 4, a.id % 4 ? QStringLiteral("video") : QString()});
        SubscriptionStatus status;
        status.status = a.id % 5 ? 1 : 2;
        status.expiresAt = QStringLiteral("2020-01-01");
        statuses.insert(a.id, status);
    }
    QSet<QString> downloads;
    for (int i = 1; i < 10000; i += 50)
        downloads.insert(QString::number(i));
    QList<double> builds;
    DashboardSnapshot snapshot;
    for (int round = 0; round < 15; ++round) {
        builds.append(Bench::wallMs([&] {
            snapshot = DashboardBuilder::buildDashboardSnapshot(now, zone, accounts, facts, statuses, copies, {}, tasks,
                                                                bills, QList<RefItem>(), downloads);
        }));
    }
    report.time("builder (10k tasks, 10k bills, 20k copies, 200 accounts)", builds, kBuildLimitMs);

    // The screen.
    QList<double> screens;
    DashboardView::State state;
    state.snapshot = snapshot;
    state.phase = DashboardPhase::ready;
    state.tokenCard = DashboardBuilder::makeTokenCardMetric(100000, 300, 200, 500);
    // The screen opens in a window already on screen; then it is built in
    // it, laid out and the window's next frame put on screen by the event
    // loop.
    Bench::HostWindow host(QSize(1300, 820));
    bool painted = true;
    for (int round = 0; round < Bench::repeats(9); ++round) {
        std::unique_ptr<DashboardView> view;
        Bench::PaintProbe probe;
        screens.append(Bench::msToFrame(host.window, [&] {
            view = std::make_unique<DashboardView>(state, &host.window);
            view->installEventFilter(&probe);
            host.add(view.get());
        }));
        painted = painted && probe.painted && view->size() == host.window.size();
        view.reset();
        host.cleared();
    }
    std::printf("screen with %d stuck rows:\n", int(snapshot.stuck.size()));
    report.check("the screen filled the window and was painted in every round", painted);
    report.firstUse("screen built and painted", screens, kScreenLimitMs);

    // Full runs against the loopback back-end.
    QList<double> runs;
    QList<double> limits;
    bool bounded = true;
    for (int round = 0; round < 3; ++round) {
        LoopbackAPI api(QStringLiteral("tok"));
        DashboardLoopback::Backend backend;
        backend.pages = 300;
        backend.delayMs = kRequestMs;
        api.server.setHandler([&backend](const TestServer::RecordedRequest &r) { return backend.answer(r); });
        auto counting = std::make_shared<CountingSources>(DashboardSources::servicesOf(
            std::make_shared<HTTPVideoService>(api.client), std::make_shared<HTTPPayService>(api.client),
            std::make_shared<HTTPCopywritingService>(api.client, &Clock::system())));
        DashboardStore store(counting, &Clock::system());
        DashboardInputs inputs;
        inputs.accounts = accounts;
        store.setInputsSource([inputs]() { return inputs; });
        const double runMs = Bench::wallMs([&] {
            store.requestRefresh();
            Bench::runUntil([&] { return store.loaded(); }, 60000);
        });
        const double limitMs =
            1.3 * (std::ceil(602.0 / 6) + std::ceil(double(counting->factRequests) / 6)) * double(kRequestMs);
        runs.append(runMs);
        limits.append(limitMs);
        std::printf("full run %d: %.0f ms (limit %.0f), %d fact requests, peak %d reads outstanding (limit 20), "
                    "server peak %d (limit 20), %d requests over %d connections\n",
                    round, runMs, limitMs, counting->factRequests, counting->peak, api.server.maxConcurrentOpen(),
                    api.server.requestCount(), api.server.connectionsAccepted());
        bounded = bounded && store.loaded() && counting->peak <= 20 && api.server.maxConcurrentOpen() <= 20;
    }
    report.check("every full run loaded with at most 20 reads outstanding (store and server)", bounded);
    report.time("full run (limit from the fact requests)", runs, Bench::median(limits));
    return report.finish();
}
