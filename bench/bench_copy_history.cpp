// The copy history, offscreen: filterRows over 5,000 rows must take under
// 5 ms; a filter change (unused only, one account, and back) re-laying out
// the list under 30 ms with 100 rows loaded, and still under 30 ms with 400
// and 1,600; and a reload that changes nothing creates no row widget.

#include "BenchApplication.h"
#include "StubCopywritingService.h"
#include "client/TextClipboard.h"
#include "copywriting/CopywritingService.h"
#include "review/EditSheet.h"
#include "review/HistoryStore.h"
#include "review/HistoryView.h"
#include "review/RefineSheet.h"
#include "support/TaskWait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>

namespace {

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

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);

    QList<HistoryRow> many;
    for (int i = 0; i < kFilterRows; ++i)
        many.append(makeRow(i));
    QList<double> filters;
    qsizetype kept = 0;
    for (int round = 0; round < 20; ++round) {
        QElapsedTimer timer;
        timer.start();
        kept += HistoryStore::filterRows(many, quint64(1 + round % 40), QStringLiteral("复刻"), round % 2 == 0).size();
        kept += HistoryStore::filterRows(many, std::nullopt, std::nullopt, true).size();
        filters.append(double(timer.nsecsElapsed()) / 1e6 / 2);
    }
    const double filterMs = median(filters);

    struct Relayout
    {
        int rows;
        double ms;
    };
    QList<Relayout> relayoutFigures;
    bool noneCreated = true;
    for (const int rowCount : {HistoryStore::kDefaultPageSize, 400, 1600}) {
        auto service = std::make_shared<PageService>();
        for (int i = 0; i < rowCount; ++i)
            service->rows.append(makeRow(i));
        HistoryStore store(service, std::make_shared<NullClipboard>());
        auto view = std::make_unique<HistoryView>(&store, nullptr, nullptr, false);
        view->resize(1100, 800);
        view->show();
        awaitTask(store.load());
        QCoreApplication::processEvents();
        view->grab();
        QList<double> relayouts;
        for (int round = 0; round < 20; ++round) {
            QElapsedTimer timer;
            timer.start();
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
            relayouts.append(double(timer.nsecsElapsed()) / 1e6);
        }
        store.setUnusedOnly(false);
        store.setAccountFilter(std::nullopt);
        QCoreApplication::processEvents();
        relayoutFigures.append({rowCount, median(relayouts)});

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
            noneCreated = before == after && last
                && view->findChild<QWidget *>(QStringLiteral("hist.row.99.title")) == last;
        }
        view.reset();
        QCoreApplication::processEvents();
    }
    bool relayoutOk = true;
    QString relayoutText;
    for (const Relayout &figure : std::as_const(relayoutFigures)) {
        relayoutOk = relayoutOk && figure.ms < kRelayoutLimitMs;
        relayoutText += QStringLiteral("%1 rows %2 ms; ").arg(figure.rows).arg(figure.ms, 0, 'f', 2);
    }

    std::printf("copy history: filterRows over %d rows median %.3f ms (limit %.0f); filter change median: %s"
                "(limit %.0f each); unchanged reload created no rows: %s (kept %lld)\n",
                kFilterRows, filterMs, kFilterLimitMs, qPrintable(relayoutText), kRelayoutLimitMs,
                noneCreated ? "yes" : "no", static_cast<long long>(kept));
    const bool ok = filterMs < kFilterLimitMs && relayoutOk && noneCreated;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
