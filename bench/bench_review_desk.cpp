// The review desk, offscreen: with 200 groups of 3 cards, one job's status
// change (ingest, redraw of that group, layout and paint) must take under
// 8 ms (median); a page of 100 pending rows merged into a desk of 1,000 cards
// under 50 ms; and each streamed piece of a 5,000-character refine reply
// applied (state and dialog) under 2 ms.

#include "BenchApplication.h"
#include "StubCopywritingService.h"
#include "accounts/AccountsStore.h"
#include "accounts/FakeAccountsService.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopywritingService.h"
#include "copywriting/RefineFrame.h"
#include "credits/BalanceCenter.h"
#include "review/RefineSession.h"
#include "review/RefineSheet.h"
#include "review/ReviewStore.h"
#include "review/ReviewView.h"
#include "scripted/MockCopywritingService.h"
#include "support/FakeClock.h"
#include "support/TaskWait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kGroups = 200;
constexpr double kStatusLimitMs = 8.0;
constexpr double kMergeLimitMs = 50.0;
constexpr double kPieceLimitMs = 2.0;
constexpr int kReplyChars = 5000;
constexpr int kPieceChars = 25;

QList<GenJob> makeJobs()
{
    QList<GenJob> jobs;
    for (int i = 0; i < kGroups; ++i) {
        GenJob job;
        job.id = QUuid::createUuid();
        job.tpaId = quint64(i + 1);
        job.accountName = QStringLiteral("账号 %1").arg(i + 1);
        job.label = QStringLiteral("来源 %1").arg(i % 5);
        job.request.genType = 3;
        job.request.itemId = QStringLiteral("item");
        job.status = i % 2 == 0 ? GenJob::Status::generating : GenJob::Status::done;
        for (int c = 0; c < 3; ++c) {
            const quint64 id = quint64(i * 10 + c + 1);
            job.texts.append(OralCopy{id, QStringLiteral("标题 %1").arg(id),
                                      QStringLiteral("这是一条用来测量的口播文案,第 %1 条,内容稍长一些。").arg(id).repeated(3), 3,
                                      std::nullopt});
        }
        jobs.append(job);
    }
    return jobs;
}

QList<HistoryRow> makeRows(quint64 firstId, int n, int accounts)
{
    QList<HistoryRow> rows;
    for (int i = 0; i < n; ++i) {
        HistoryRow row;
        row.id = firstId + quint64(i);
        row.title = QStringLiteral("历史 %1").arg(row.id);
        row.text = QStringLiteral("往期待选的文案 %1").arg(row.id);
        row.type = 2;
        row.tpaId = quint64(1000 + i % accounts);
        rows.append(row);
    }
    return rows;
}

// A back-end whose refine stream the benchmark feeds itself.
class HeldRefineService final : public StubCopywritingService
{
public:
    RefineStream refine(quint64, QString, int, CancelToken cancel = CancelToken()) override
    {
        auto [stream, continuation] = RefineStream::make(cancel);
        producer = continuation;
        return std::move(stream);
    }

    std::optional<RefineContinuation> producer;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);
    FakeClock clock;
    BalanceCenter center(&clock);
    auto accountsService = std::make_shared<FakeAccountsService>();
    AccountsStore accounts(accountsService, &clock, QStringList());
    auto copy = MockCopywritingService::create();
    CopyBatchStore batch(copy, &center, &clock);
    ReviewStore review(copy);

    // One job's status change on a desk of 200 groups.
    QList<GenJob> jobs = makeJobs();
    batch.setJobs(jobs);
    auto view = std::make_unique<ReviewView>(&review, &accounts, &batch, nullptr, nullptr);
    view->resize(1280, 900);
    view->show();
    view->grab();
    QCoreApplication::processEvents();
    QList<double> changes;
    for (int round = 0; round < 40; ++round) {
        const int i = (round * 2) % kGroups; // a generating group
        GenJob &job = jobs[i];
        job.texts.first().text += QStringLiteral("。");
        QElapsedTimer timer;
        timer.start();
        batch.setJobs(jobs);
        QCoreApplication::processEvents();
        view->repaint();
        changes.append(elapsedMs(timer));
    }
    const double changeMs = median(changes);

    // A page of 100 pending rows merged into 1,000 cards.
    QList<double> merges;
    for (int round = 0; round < 5; ++round) {
        review.ingest({}, {});
        batch.setJobs({});
        review.mergeHistoryRows(makeRows(100000 + quint64(round) * 10000, 1000, 100), {});
        QCoreApplication::processEvents();
        view->grab();
        const QList<HistoryRow> page = makeRows(200000 + quint64(round) * 10000, 100, 150);
        QElapsedTimer timer;
        timer.start();
        review.mergeHistoryRows(page, {});
        QCoreApplication::processEvents();
        view->repaint();
        merges.append(elapsedMs(timer));
    }
    const double mergeMs = median(merges);
    view.reset();
    QCoreApplication::processEvents();

    // Pieces of a 5,000-character reply into the refine dialog.
    auto service = std::make_shared<HeldRefineService>();
    ReviewStore refineStore(service);
    RefineSheet sheet(&refineStore, ReviewCardRef{1, QStringLiteral("标题"), QStringLiteral("原文"),
                                                  QStringLiteral("账号"), QStringLiteral("备选 1")},
                      service, nullptr, {}, &center, &clock);
    sheet.show();
    sheet.grab();
    sheet.session().send(QStringLiteral("改长一点"));
    int applied = 0;
    QObject::connect(&sheet.session(), &RefineSession::turnChanged, &sheet, [&](int) { ++applied; });
    QList<double> pieces;
    for (int at = 0; at < kReplyChars; at += kPieceChars) {
        QString piece;
        for (int i = at; i < at + kPieceChars; ++i)
            piece.append(QChar(char16_t(u'字' + (i % 40))));
        const int before = applied;
        QElapsedTimer timer;
        timer.start();
        service->producer->yield(RefineFrame::text(piece));
        while (applied == before)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        pieces.append(elapsedMs(timer));
    }
    service->producer->finish();
    while (sheet.session().streaming())
        QCoreApplication::processEvents();
    const double pieceMs = median(pieces);
    const int replyLength = int(sheet.session().turns().at(0).text.size());

    std::printf("review desk: status change median %.2f ms (limit %.0f), 100 rows into 1000 cards median %.2f ms "
                "(limit %.0f), refine piece median %.2f ms (limit %.0f) over %d pieces, %d characters\n",
                changeMs, kStatusLimitMs, mergeMs, kMergeLimitMs, pieceMs, kPieceLimitMs, int(pieces.size()), replyLength);
    const bool ok = changeMs < kStatusLimitMs && mergeMs < kMergeLimitMs && pieceMs < kPieceLimitMs;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
