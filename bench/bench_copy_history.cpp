// The copy history, on the private X server (BenchApplication.h), all on the wall clock, five runs (median and
// worst; the first run counts too; every run must meet each target): filterRows over 5,000 rows must take
// under 5 ms; a filter change (unused only, one account, and back) re-laying
// out the list and painting it under 30 ms with 100 rows loaded, and still
// under 30 ms with 400 and 1,600 (each change made once the display server
// has drawn the previous one, as a user's next click is); and a reload that changes nothing creates
// no row widget. Exits 1 when a target is missed.

#include "BenchApplication.h"
#include "BenchMeasure.h"
#include "StubCopywritingService.h"
#include "client/ChargeLedger.h"
#include "client/TextClipboard.h"
#include "copywriting/CopywritingService.h"
#include "review/EditSheet.h"
#include "review/HistoryStore.h"
#include "review/HistoryView.h"
#include "review/RefineSheet.h"
#include "support/TaskWait.h"

#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdio>

namespace {

constexpr int kRuns = 5;
constexpr int kFilterRows = 5000;
constexpr double kFilterLimitMs = 5.0;
constexpr double kRelayoutLimitMs = 30.0;

HistoryRow makeRow(int i)
{
    static const char *const keys[] = {"item:", "link:", "bench:", "inspire:", "goods:", ""};
    HistoryRow row;
    row.id = quint64(i + 1);
    row.title = QStringLiteral("历史文案 %1").arg(i);
    row.text = QStringLiteral("这是第 %1 条保存下来的口播文案,内容长短不一。").arg(i);
    row.type = 1 + i % 3;
    row.tpaId = quint64(1 + i % 40);
    row.nickname = QStringLiteral("账号 %1").arg(row.tpaId);
    row.usedTaskId = i % 4 == 0 ? quint64(9000 + i) : 0;
    row.createdAt = QStringLiteral("2026-07-11T09:00:00+08:00");
    row.dedupKey = QString::fromLatin1(keys[i % 6]) + QString::number(i);
    return row;
}

// A back-end answering one fixed page at once.
class PageService final : public StubCopywritingService
{
public:
    QList<HistoryRow> rows;

    QCoro::Task<FilteredHistory> listFiltered(quint64, int, int, QList<qint64>, int, QString,
                                              CancelToken = CancelToken()) override
    {
        co_await yieldToEventLoop();
        co_return FilteredHistory{rows, qint64(rows.size())};
    }
};

class NullClipboard final : public TextClipboard
{
public:
    void copy(const QString &) override {}
};

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);
    Bench::Report report;

    QList<HistoryRow> many;
    for (int i = 0; i < kFilterRows; ++i)
        many.append(makeRow(i));
    QList<double> filters;
    qsizetype kept = 0;
    for (int round = 0; round < kRuns * 4; ++round) {
        filters.append(Bench::wallMs([&] {
            kept += HistoryStore::filterRows(many, quint64(1 + round % 40), QStringLiteral("复刻"), round % 2 == 0)
                        .size();
            kept += HistoryStore::filterRows(many, std::nullopt, std::nullopt, true).size();
        }) / 2);
    }

    const QList<int> sizes{HistoryStore::kDefaultPageSize, 400, 1600};
    QHash<int, QList<double>> relayouts;
    bool noneCreated = true;
    for (int run = 0; run < kRuns; ++run) {
        for (const int rowCount : sizes) {
            auto service = std::make_shared<PageService>();
            for (int i = 0; i < rowCount; ++i)
                service->rows.append(makeRow(i));
            ChargeLedger ledger{QString()};
            HistoryStore store(service, ledger, std::make_shared<NullClipboard>());
            auto view = std::make_unique<HistoryView>(&store, false, std::nullopt, &Clock::system(), false);
            view->resize(1100, 800);
            view->show();
            awaitTask(store.load());
            QCoreApplication::processEvents();
            view->grab();
            for (int round = 0; round < 8; ++round) {
                // A click on a filter comes after the previous change is on
                // screen: the display server has drawn what it was sent (a
                // query of the pointer answers only then; Qt asks for it when
                // a row is shown) before the change is timed.
                Bench::settle(20);
                (void)QCursor::pos();
                relayouts[rowCount].append(Bench::wallMs([&] {
                    switch (round % 4) {
                    case 0:
                        store.setUnusedOnly(true);
                        break;
                    case 1:
                        store.setUnusedOnly(false);
                        break;
                    case 2:
                        store.setAccountFilter(quint64(1 + round % 40));
                        break;
                    default:
                        store.setAccountFilter(std::nullopt);
                        break;
                    }
                    QCoreApplication::processEvents();
                    view->repaint();
                }));
            }
            store.setUnusedOnly(false);
            store.setAccountFilter(std::nullopt);
            QCoreApplication::processEvents();

            if (rowCount == HistoryStore::kDefaultPageSize) {
                // The last row is a widget once scrolled to.
                auto *list = view->findChild<QScrollArea *>(QStringLiteral("hist.list"));
                list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
                QCoreApplication::processEvents();
                const qsizetype before = view->findChildren<QWidget *>().size();
                QWidget *last = view->findChild<QWidget *>(QStringLiteral("hist.row.99.title"));
                awaitTask(store.load());
                QCoreApplication::processEvents();
                const qsizetype after = view->findChildren<QWidget *>().size();
                noneCreated = noneCreated && before == after && last
                    && view->findChild<QWidget *>(QStringLiteral("hist.row.99.title")) == last;
            }
            view.reset();
            QCoreApplication::processEvents();
        }
    }

    report.time("copy history: filterRows over 5000 rows", filters, kFilterLimitMs);
    for (const int rowCount : sizes) {
        const QByteArray label = QStringLiteral("copy history: filter change with %1 rows").arg(rowCount).toUtf8();
        report.time(label.constData(), relayouts.value(rowCount), kRelayoutLimitMs);
    }
    report.check("copy history: an unchanged reload created no row", noneCreated);
    std::printf("copy history: rows kept by the filters %lld\n", static_cast<long long>(kept));
    return report.finish();
}
