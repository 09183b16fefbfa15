// The invite panel beside the avatar grid with 300 pending codes: its first
// showing (rows arrive while it is on screen), target under 100 ms, and the
// same at 1,200 codes within the linear budget (400 ms); a poll whose answer
// changes one code's status is applied and the panel repainted, target under
// 8 ms, and no row is built again for a code already shown.

#include "BenchApplication.h"
#include "client/Spawn.h"
#include "invites/InvitePanel.h"
#include "invites/InviteStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <cstdio>
#include <functional>

namespace {

constexpr int kRows = 300;
constexpr int kManyRows = 1200;
constexpr double kShowLimitMs = 100.0;
constexpr double kManyShowLimitMs = 400.0;
constexpr double kPollLimitMs = 8.0;

// Answers at once: the store's calls run to their end without suspending.
// Every list answer moves one code a step along.
class ImmediateInvites final : public InviteService
{
public:
    QList<InviteItem> rows;
    int step = 0;

    explicit ImmediateInvites(int count)
    {
        for (int i = 0; i < count; ++i) {
            InviteItem item;
            item.token = QStringLiteral("benchtoken") + QStringLiteral("%1").arg(i, 22, 10, QLatin1Char('0'));
            item.label = i % 3 == 0 ? QString() : QStringLiteral("出镜人 ") + QString::number(i);
            item.status = i % 2 == 0 ? 1 : 2;
            item.avatarStatus = i % 2 == 0 ? -1 : i % 5;
            item.bound = i % 4 == 1;
            rows.append(item);
        }
    }

    QCoro::Task<QList<InviteItem>> create(qint64, quint64, QStringList, CancelToken) override { co_return {}; }
    QCoro::Task<InviteListPayload> list(bool, CancelToken) override
    {
        InviteItem &moved = rows[(step * 37) % rows.size()];
        moved.status = 2;
        moved.avatarStatus = (moved.avatarStatus + 2) % 5;
        ++step;
        InviteListPayload payload;
        payload.list = rows;
        payload.count = rows.size();
        co_return payload;
    }
    QCoro::Task<void> revoke(QString, CancelToken) override { co_return; }
    QCoro::Task<InviteCodePayload> reveal(QString, CancelToken) override { co_return InviteCodePayload(); }
};

// Lays out and paints the whole window, as showing it would.
void render(QWidget &window)
{
    QCoreApplication::processEvents();
    QPixmap target(window.size());
    window.render(&target);
}

double bestOf(int rounds, const std::function<void()> &fn)
{
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        fn();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

struct Figures
{
    double shown = 0;
    double poll = 0;
    int rowsBuilt = 0;
    bool loaded = false;
};

// A window with the panel beside the grid's place; the codes arrive while
// the panel shows (as entering the section loads them).
Figures measure(int count, bool polls)
{
    auto service = std::make_shared<ImmediateInvites>(count);
    auto store = std::make_shared<InviteStore>(service);
    Figures figures;
    {
        QWidget window;
        window.resize(1200, 900);
        auto *panel = new InvitePanel(store, {}, &Clock::system(), &window);
        panel->setGeometry(800, 0, InvitePanel::panelWidth, 900);

        QElapsedTimer first;
        first.start();
        window.show();
        render(window);
        figures.shown = double(first.nsecsElapsed()) / 1e6;
        figures.loaded = store->rows().size() == count && panel->rowsBuilt() == count;

        if (polls) {
            // A poll pass that finds one code further along.
            figures.poll = bestOf(20, [&] {
                spawn(store->refresh(true), "bench.poll");
                render(window);
            });
        }
        figures.rowsBuilt = panel->rowsBuilt();
        store->stopPolling();
    }
    QCoreApplication::processEvents();
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);
    measure(20, false); // fonts and styles warmed up

    const Figures some = measure(kRows, true);
    const Figures many = measure(kManyRows, false);
    if (!some.loaded || !many.loaded) {
        std::printf("FAIL: rows not all loaded and built\n");
        return 1;
    }
    const bool noNewRows = some.rowsBuilt == kRows;

    std::printf("first showing with %d pending codes: %.3f ms (limit %.0f ms)\n", kRows, some.shown, kShowLimitMs);
    std::printf("first showing with %d pending codes: %.3f ms (limit %.0f ms)\n", kManyRows, many.shown,
                kManyShowLimitMs);
    std::printf("poll changing one status, repainted: %.3f ms (limit %.0f ms)\n", some.poll, kPollLimitMs);
    std::printf("rows built: %d for %d codes over 21 loads (no row built again: %s)\n", some.rowsBuilt, kRows,
                noNewRows ? "yes" : "no");
    const bool ok = some.shown < kShowLimitMs && many.shown < kManyShowLimitMs && some.poll < kPollLimitMs && noNewRows;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
