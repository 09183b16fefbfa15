// The review desk, on the private X server (BenchApplication.h), all on the wall clock, five runs (median and
// worst; the first run counts too):
// - one job's status change (a generating job with one copy becomes done with
//   three: ingest, that group rebuilt, the desk laid out and painted) on a
//   desk of 100, 200 and 800 groups: every turn it brings within 8 ms of the
//   run's idle loop, every change at every size (the desk spreads a change
//   over a few turns: the frame marked, its new cards made, laid out and
//   painted); its time to the frame, all those turns, printed and flat in
//   the number of groups (800 groups at most 4 ms above 100, the same rule
//   as the accounts' tag change);
// - a page of 100 pending rows merged into a desk of 1,000 cards (ingest,
//   layout, paint): under 50 ms;
// - a 5,000-character refine reply streamed into the dialog four pieces a
//   frame (the dialog shows the text at most once a frame): each piece taken
//   in between frames under 2 ms; every turn of a frame that shows the text
//   so far (set, laid out, painted; the dialog growing with it at first)
//   within 16 ms of the run's idle loop, its time to the frame printed.
// Exits 1 when a target is missed.

#include "BenchApplication.h"
#include "BenchMeasure.h"
#include "StubCopywritingService.h"
#include "accounts/AccountsStore.h"
#include "accounts/FakeAccountsService.h"
#include "client/ChargeLedger.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopywritingService.h"
#include "copywriting/RefineFrame.h"
#include "credits/BalanceCenter.h"
#include "review/RefineSession.h"
#include "review/ReviewGroupFrame.h"
#include "review/RefineSheet.h"
#include "review/ReviewStore.h"
#include "review/ReviewView.h"
#include "scripted/MockCopywritingService.h"
#include "support/FakeClock.h"
#include "support/TaskWait.h"

#include <QApplication>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRuns = 5;
constexpr int kChangesPerRun = 20;
constexpr double kStatusLimitMs = 8.0;
constexpr double kFlatLimitMs = 4.0;
constexpr double kMergeLimitMs = 50.0;
constexpr double kPieceLimitMs = 2.0;
constexpr int kReplyChars = 5000;
constexpr int kPieceChars = 25;
constexpr int kPiecesPerFrame = 4;
constexpr double kFrameLimitMs = 16.0;

OralCopy makeCopy(quint64 id)
{
    return OralCopy{id, QStringLiteral("标题 %1").arg(id),
                    QStringLiteral("这是一条用来测量的口播文案,第 %1 条,内容稍长一些。").arg(id).repeated(3), 3,
                    std::nullopt};
}

// Every other job still generating with one copy of three, the others done.
QList<GenJob> makeJobs(int groups)
{
    QList<GenJob> jobs;
    for (int i = 0; i < groups; ++i) {
        GenJob job;
        job.id = QUuid::createUuid();
        job.tpaId = quint64(i + 1);
        job.accountName = QStringLiteral("账号 %1").arg(i + 1);
        job.label = QStringLiteral("来源 %1").arg(i % 5);
        job.request.genType = 3;
        job.request.itemId = QStringLiteral("item");
        const bool generating = i % 2 == 0;
        job.status = generating ? GenJob::Status::generating : GenJob::Status::done;
        for (int c = 0; c < (generating ? 1 : 3); ++c)
            job.texts.append(makeCopy(quint64(i * 10 + c + 1)));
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

// Everything the change set off (the refresh of the next turn, layouts,
// positions, deletions, the repaint of what changed) done.
void finishChange()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The same, then the whole view painted: the change as the user sees it.
void showChange(QWidget *view)
{
    finishChange();
    view->repaint();
}

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);
    FakeClock clock;
    BalanceCenter center(&clock);
    auto accountsService = std::make_shared<FakeAccountsService>();
    AccountsStore accounts(accountsService, &clock, QStringList());
    auto copy = MockCopywritingService::create(&Clock::system());
    Bench::Report report;

    const QList<int> sizes{100, 200, 800};
    QHash<int, QList<double>> changes; // by number of groups, every change of every run, to the frame
    QHash<int, QList<double>> turns;   // the same changes' longest turns
    QHash<int, QList<double>> idles;   // beside each, its run's idle loop
    QList<double> flatness;            // per run: median change at 800 groups less that at 100
    QList<double> merges;
    QList<double> pieces;
    QList<double> frames;     // to the frame
    QList<double> frameTurns; // their longest turns
    QList<double> frameIdles; // beside each, its run's idle loop
    int replyLength = 0;
    for (int run = 0; run < kRuns; ++run) {
        QHash<int, double> runMedian;
        for (const int groups : sizes) {
            // One job's status change on a desk of `groups` groups.
            ChargeLedger ledger{QString()};
            CopyBatchStore batch(copy, center, ledger, &clock);
            ReviewStore review(copy, ledger);
            QList<GenJob> jobs = makeJobs(groups);
            batch.setJobs(jobs);
            auto view = std::make_unique<ReviewView>(&review, &accounts, &batch, std::nullopt);
            view->resize(1280, 900);
            view->show();
            view->grab();
            // The desk filled (its frames come a few dozen a turn), then still.
            Bench::runUntil([&] { return view->findChildren<ReviewGroupFrame *>().size() >= groups; }, 30000);
            Bench::settle(100);
            const double idle = Bench::idleLoopGap(300);
            Bench::TurnMeter meter;
            QList<double> samples;
            for (int k = 0; k < kChangesPerRun; ++k) {
                // A generating job, spread over the desk (the first ones are on screen).
                GenJob &job = jobs[(k * 2 * 37) % groups & ~1];
                job.status = GenJob::Status::done;
                const quint64 first = job.texts.first().id;
                job.texts.append(makeCopy(first + 1));
                job.texts.append(makeCopy(first + 2));
                meter.start();
                samples.append(Bench::wallMs([&] {
                    batch.setJobs(jobs);
                    finishChange();
                }));
                turns[groups].append(meter.stop());
                idles[groups].append(idle);
            }
            changes[groups].append(samples);
            runMedian.insert(groups, Bench::median(samples));
            view.reset();
            QCoreApplication::processEvents();
        }
        flatness.append(runMedian.value(800) - runMedian.value(100));

        {
            // A page of 100 pending rows merged into 1,000 cards.
            ChargeLedger ledger{QString()};
            CopyBatchStore batch(copy, center, ledger, &clock);
            ReviewStore review(copy, ledger);
            auto view = std::make_unique<ReviewView>(&review, &accounts, &batch, std::nullopt);
            view->resize(1280, 900);
            view->show();
            review.mergeHistoryRows(makeRows(100000, 1000, 100), {});
            QCoreApplication::processEvents();
            view->grab();
            Bench::settle(100);
            const QList<HistoryRow> page = makeRows(200000, 100, 150);
            merges.append(Bench::wallMs([&] {
                review.mergeHistoryRows(page, {});
                showChange(view.get());
            }));
            view.reset();
            QCoreApplication::processEvents();
        }

        // Pieces of a 5,000-character reply into the refine dialog, four a
        // frame: the dialog shows the reply at most once a frame, so three
        // pieces of four are taken in (state, nothing shown) and one comes
        // with the frame that shows the text so far (laid out and painted).
        // Counts the dialog's turn changes; outlives the dialog.
        int applied = 0;
        auto service = std::make_shared<HeldRefineService>();
        ChargeLedger ledger{QString()};
        ReviewStore refineStore(service, ledger);
        RefineSheet sheet(&refineStore, ReviewCardRef{1, QStringLiteral("标题"), QStringLiteral("原文"),
                                                      QStringLiteral("账号"), QStringLiteral("备选 1")},
                          service, nullptr, {}, &center, &clock);
        sheet.show();
        sheet.grab();
        sheet.session().send(QStringLiteral("改长一点"));
        // The user's own line shown before the reply starts.
        showChange(&sheet);
        Bench::settle(50);
        const double refineIdle = Bench::idleLoopGap(300);
        Bench::TurnMeter meter;
        QObject::connect(&sheet.session(), &RefineSession::turnChanged, &sheet, [&](int) { ++applied; });
        for (int at = 0, n = 0; at < kReplyChars; at += kPieceChars, ++n) {
            QString piece;
            for (int i = at; i < at + kPieceChars; ++i)
                piece.append(QChar(char16_t(u'字' + (i % 40))));
            const int before = applied;
            const bool frame = n % kPiecesPerFrame == 0;
            if (frame)
                meter.start();
            const double ms = Bench::wallMs([&] {
                // A frame later, the text waiting to be shown is shown.
                if (frame)
                    clock.advance(RefineSheet::kFrameIntervalMs);
                service->producer->yield(RefineFrame::text(piece));
                while (applied == before)
                    QCoreApplication::processEvents();
                finishChange();
            });
            if (frame) {
                frameTurns.append(meter.stop());
                frameIdles.append(refineIdle);
                frames.append(ms);
            } else {
                pieces.append(ms);
            }
        }
        service->producer->finish();
        while (sheet.session().streaming())
            QCoreApplication::processEvents();
        replyLength = int(sheet.session().turns().at(0).text.size());
    }

    for (const int groups : sizes) {
        const QByteArray label = QStringLiteral("review desk: one status change at %1 groups").arg(groups).toUtf8();
        report.turn(label.constData(), turns.value(groups), idles.value(groups), kStatusLimitMs);
        const QByteArray toFrame = label + " to the frame";
        report.info(toFrame.constData(), changes.value(groups));
    }
    report.time("review desk: status change at 800 groups above the one at 100 (flat in n)", flatness, kFlatLimitMs);
    report.time("review desk: 100 rows into 1000 cards", merges, kMergeLimitMs);
    report.time("review desk: refine piece taken in between frames", pieces, kPieceLimitMs);
    report.turn("review desk: refine reply shown at a frame (text set, laid out, painted)", frameTurns, frameIdles,
                kFrameLimitMs);
    report.info("review desk: refine reply shown at a frame, to the frame", frames);
    report.check("review desk: the refine reply arrived whole", replyLength == kReplyChars);
    return report.finish();
}
