// The invite panel beside the avatar grid with 300 pending codes: a poll whose
// answer changes one code's status is applied and the panel repainted, target
// under 16 ms, and no row is built again for a code already shown.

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

// Answers at once: the store's calls run to their end without suspending.
// Every list answer moves one code a step along.
class ImmediateInvites final : public InviteService
{
public:
    QList<InviteItem> rows;
    int step = 0;

    ImmediateInvites()
    {
        for (int i = 0; i < kRows; ++i) {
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
        InviteItem &moved = rows[(step * 37) % kRows];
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

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    auto service = std::make_shared<ImmediateInvites>();
    auto store = std::make_shared<InviteStore>(service);
    QWidget window;
    window.resize(1200, 900);
    auto *panel = new InvitePanel(store, {}, &Clock::system(), &window);
    panel->setGeometry(800, 0, InvitePanel::panelWidth, 900);

    QElapsedTimer first;
    first.start();
    window.show();
    render(window);
    const double shown = double(first.nsecsElapsed()) / 1e6;
    if (store->rows().size() != kRows || panel->rowsBuilt() != kRows) {
        std::printf("FAIL: %lld rows loaded, %d built\n", qlonglong(store->rows().size()), panel->rowsBuilt());
        return 1;
    }

    // A poll pass that finds one code further along.
    const double poll = bestOf(20, [&] {
        spawn(store->refresh(true), "bench.poll");
        render(window);
    });
    const bool noNewRows = panel->rowsBuilt() == kRows;

    std::printf("show the panel with %d pending codes: %.3f ms\n", kRows, shown);
    std::printf("poll changing one status, repainted: %.3f ms (limit 16 ms)\n", poll);
    std::printf("rows built: %d for %d codes over 21 loads (no row built again: %s)\n", panel->rowsBuilt(), kRows,
                noNewRows ? "yes" : "no");
    const bool ok = poll < 16.0 && noNewRows;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    store->stopPolling();
    return ok ? 0 : 1;
}
