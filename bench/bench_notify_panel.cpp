// The notification panel: opening it on 200 loaded rows (the card built, every
// row laid out and painted), target under 50 ms; a further page of 20 rows
// appended to the open panel and laid out again, target under 16 ms.

#include "BenchApplication.h"
#include "client/Spawn.h"
#include "notifications/NotifyPanelView.h"
#include "notifications/NotifyStore.h"
#include "shell/BannersMuted.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <cstdio>
#include <functional>

namespace {

constexpr int kLoaded = 200;

// Answers at once: the store's calls run to their end without suspending.
class ImmediateNotifications final : public NotificationServing
{
public:
    quint64 next = 0;
    int firstPageSize = kLoaded;

    QCoro::Task<NotificationPage> list(int index, int size, bool, CancelToken) override
    {
        NotificationPage page;
        const int count = index == 1 ? firstPageSize : size;
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < count; ++i) {
            NotificationItem item;
            item.id = ++next;
            item.kind = NotificationKind(int(item.id % 6));
            item.title = QStringLiteral("批次完成 · 8·12 探店 A 组 ") + QString::number(item.id);
            item.body = QStringLiteral("「8·12 探店 A 组」全部跑完了 · 成片 8 条,可以下载了,打开成片下载看看这一批的每一条");
            item.link = NotificationLink(int(item.id % 4));
            item.isRead = item.id % 3 == 0;
            item.createdAt = now.addSecs(-qint64(item.id) * 600);
            page.items.append(item);
        }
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
};

QCoro::Task<bool> notDenied()
{
    co_return false;
}

// Lays out and paints the whole window, as showing it would.
void render(QWidget &window)
{
    QCoreApplication::processEvents();
    QPixmap target(window.size());
    window.render(&target);
}

double bestOf(int rounds, const std::function<void()> &before, const std::function<void()> &fn)
{
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        before();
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
    BenchApplication app(argc, argv);
    setBannersMuted(true);
    auto service = std::make_shared<ImmediateNotifications>();
    NotifyStore store(service, &Clock::system(), notDenied);
    QWidget window;
    window.resize(1200, 900);
    NotifyPanelHost host(store, 210, [](const NotifyRoute &) {}, [] {}, &window);
    window.show();
    render(window);

    // Opening: the first page brings 200 rows at once.
    const double open = bestOf(
        10,
        [&] {
            store.close();
            render(window);
        },
        [&] {
            store.open();
            render(window);
        });
    if (!host.panel() || host.panel()->rowCount() != kLoaded) {
        std::printf("FAIL: %d rows shown\n", host.panel() ? host.panel()->rowCount() : -1);
        return 1;
    }

    // Appending: a page of 20 to the open panel.
    int rows = kLoaded;
    const double append = bestOf(
        10, [] {},
        [&] {
            spawn(store.loadMore(), "bench.loadMore");
            render(window);
            rows += 20;
        });
    if (host.panel()->rowCount() != rows) {
        std::printf("FAIL: %d rows after appending, %d expected\n", host.panel()->rowCount(), rows);
        return 1;
    }

    std::printf("open the panel on %d rows: %.3f ms (limit 50 ms)\n", kLoaded, open);
    std::printf("append 20 rows: %.3f ms (limit 16 ms)\n", append);
    const bool ok = open < 50.0 && append < 16.0;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
