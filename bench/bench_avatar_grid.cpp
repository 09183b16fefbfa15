// The avatar grid, on the private X server (BenchApplication.h), with 500 avatars whose covers are 720 x 720
// JPEG pictures served by a loopback server on its own thread, in a window
// with the program's picture cache. Five runs, each with a new grid and a new
// cache (every run pays the first paint and the covers' arrival):
// - the first paint of the grid (500 avatars in the store), wall time from
//   making the grid to its frame on screen, as the event loop makes it:
//   <= 100 ms on its first run in fresh processes (BenchMeasure.h);
// - the list of 500 arriving into the grid shown on its loading page (the
//   tab opened for the first time), wall time from the store announcing it
//   to the end of the grid's paint: <= 100 ms in every run;
// - scrolling while 50 covers arrive: the longest wall-time turn of the main
//   thread's event loop (a 1 ms ticker's longest gap) beside this run's idle
//   loop gap (measured right after, over as long), the difference <= 16 ms
//   in every run;
// - covers are asked only for avatars that were shown (rows in view).

#include "BenchApplication.h"
#include "BenchMeasure.h"
#include "assets/AssetsStore.h"
#include "avatars/AvatarGridView.h"
#include "avatars/AvatarSetsStore.h"
#include "avatars/AvatarTileView.h"
#include "avatars/VoicePreviewPlayer.h"
#include "client/Clock.h"
#include "ui/PictureCache.h"
#include "client/Spawn.h"
#include "copywriting/HTTPCopywritingService.h"
#include "support/LoopbackAPI.h"
#include "support/TestServer.h"
#include "videoservice/HTTPVideoService.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

constexpr int kAvatars = 500;
constexpr int kCoversWanted = 50;
constexpr int kRuns = 5;

QByteArray squareJpeg()
{
    QImage image(720, 720, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 720, 720);
    gradient.setColorAt(0, QColor(40, 90, 160));
    gradient.setColorAt(1, QColor(200, 120, 60));
    p.fillRect(image.rect(), gradient);
    for (int i = 0; i < 30; ++i)
        p.fillRect(QRect((i * 97) % 640, (i * 191) % 640, 60, 80), QColor((i * 37) % 255, (i * 53) % 255, 128));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    writer.write(image);
    return bytes;
}

// The sets back-end answering every list on a later turn, with no sets.
class EmptySets final : public AvatarSetsServing
{
public:
    QCoro::Task<QList<TriviewSet>> listSets(quint64, CancelToken = CancelToken()) override
    {
        co_await yieldToEventLoop();
        co_return QList<TriviewSet>();
    }
    QCoro::Task<quint64> setDefaultSet(quint64 id, CancelToken = CancelToken()) override
    {
        co_await yieldToEventLoop();
        co_return id;
    }
    QCoro::Task<quint64> deleteSet(quint64, CancelToken = CancelToken()) override
    {
        co_await yieldToEventLoop();
        co_return quint64(0);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);
    Bench::runFirstUse();

    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    TestServer *covers = nullptr;
    const QByteArray jpeg = squareJpeg();
    QMetaObject::invokeMethod(
        &serverContext,
        [&covers, &jpeg] {
            covers = new TestServer();
            covers->setHandler([jpeg](const TestServer::RecordedRequest &) {
                return TestServer::Response::make(200, jpeg, "image/jpeg");
            });
        },
        Qt::BlockingQueuedConnection);
    const QString coverBase = covers->baseUrl().toString();

    LoopbackAPI api(QStringLiteral("tok"));
    QJsonArray list;
    for (int i = 1; i <= kAvatars; ++i) {
        list.append(QJsonObject{{QStringLiteral("id"), i},
                                {QStringLiteral("name"), QStringLiteral("数字人 %1").arg(i)},
                                {QStringLiteral("status"), qint64(i % 7 == 0 ? 2 : 4)},
                                {QStringLiteral("voice_url"), QStringLiteral("https://cdn.example/v%1.m4a").arg(i)},
                                {QStringLiteral("triview_url"), QString(coverBase + QStringLiteral("/cover/%1.jpg").arg(i))}});
    }
    api.server.setHandler([list](const TestServer::RecordedRequest &r) {
        if (r.path == QStringLiteral("/api/v1/video/avatar/list"))
            return TestServer::envelope(QJsonObject{{QStringLiteral("avatars"), list}});
        return TestServer::Response::make(404);
    });
    auto video = std::make_shared<HTTPVideoService>(api.client);
    auto copy = std::make_shared<HTTPCopywritingService>(api.client, &Clock::system());
    AssetsStore store(video, nullptr, copy, &Clock::system());
    spawn(store.load(AssetsTab::avatar), "bench.load");
    Bench::runUntil([&] { return store.avatars().size() >= kAvatars; }, 10000);
    if (store.avatars().size() != kAvatars) {
        std::printf("FAIL: %d avatars\n", int(store.avatars().size()));
        return 1;
    }

    auto onServer = [&](auto work) {
        QMetaObject::invokeMethod(&serverContext, [&work, covers] { work(covers); }, Qt::BlockingQueuedConnection);
    };
    auto served = [&] {
        int count = 0;
        onServer([&count](TestServer *server) { count = server->requestCount(); });
        return count;
    };

    // Whether every tile in the grid's view was made (and so painted).
    auto viewFilled = [](const AvatarGridView &view) {
        const AvatarTileView *first = view.tile(0);
        if (!first)
            return false;
        const int stride = first->height() + AvatarGridView::kSpacing;
        const int top = view.scrollArea()->verticalScrollBar()->value();
        const int bottom = top + view.scrollArea()->viewport()->height() - 1;
        const int last = qMin(kAvatars - 1, (bottom / stride + 1) * view.columnCount() - 1);
        for (int index = (top / stride) * view.columnCount(); index <= last; ++index) {
            if (!view.tile(index))
                return false;
        }
        return true;
    };

    Bench::Report report;
    int unfilledPaints = 0;
    QList<double> firstPaints;
    QList<double> arrivals;
    QList<double> longest;
    QList<double> idle;
    QList<double> coversServed;
    int strays = 0;
    int runsShort = 0;
    for (int run = 0; run < Bench::repeats(kRuns); ++run) {
        auto sets = std::make_shared<AvatarSetsStore>(std::make_shared<EmptySets>());
        auto player = std::make_unique<VoicePreviewPlayer>([](const QUrl &, VoicePlayback::Events) {
            return std::unique_ptr<VoicePlayback>();
        });
        auto noSheet = [](QWidget *, AssetsStore *, std::shared_ptr<AvatarSetsStore>, quint64,
                          AvatarAssetsSheet::Focus) -> QDialog * { return nullptr; };

        // The list arriving into a grid shown on its loading page (in a
        // window of its own): from the store announcing the 500 avatars to
        // the end of the paint.
        {
            QWidget arrivalWindow;
            auto *arrivalPictures = new PictureCache(Clock::system(), false, PictureCache::kCapacity, &arrivalWindow);
            arrivalPictures->provideTo(&arrivalWindow);
            arrivalWindow.resize(1200, 800);
            arrivalWindow.show();
            Bench::runUntil(
                [&] { return arrivalWindow.windowHandle() && arrivalWindow.windowHandle()->isExposed(); }, 5000);
            AssetsStore fresh(video, nullptr, copy, &Clock::system());
            QElapsedTimer timer;
            double arrival = -1;
            QObject::connect(&fresh, &AssetsStore::avatarsChanged, &fresh, [&fresh, &timer] {
                if (fresh.avatars().size() == kAvatars)
                    timer.start();
            });
            auto loading = std::make_unique<AvatarGridView>(
                &fresh, false, &arrivalWindow,
                std::make_unique<VoicePreviewPlayer>(
                    [](const QUrl &, VoicePlayback::Events) { return std::unique_ptr<VoicePlayback>(); }),
                std::make_shared<AvatarSetsStore>(std::make_shared<EmptySets>()), noSheet);
            QObject::connect(&fresh, &AssetsStore::avatarsChanged, &fresh,
                             [&fresh, &timer, &arrival, &loading, &viewFilled, &unfilledPaints] {
                if (fresh.avatars().size() != kAvatars || arrival >= 0)
                    return;
                QCoreApplication::sendPostedEvents();
                loading->repaint();
                arrival = double(timer.nsecsElapsed()) / 1e6;
                if (!viewFilled(*loading))
                    ++unfilledPaints;
            });
            loading->resize(1200, 800);
            loading->show();
            Bench::runUntil([&] { return arrival >= 0; }, 10000);
            arrivals.append(arrival);
            loading.reset();
        }
        // The covers that grid asked for are not this run's scrolling's.
        Bench::settle(200);
        onServer([](TestServer *server) { server->clear(); });

        // The grid goes into a window already on screen, as in the program
        // (a new window's first exposure is the window's cost, not the
        // grid's), under the window's picture cache, new each run.
        QWidget window;
        auto *pictures = new PictureCache(Clock::system(), false, PictureCache::kCapacity, &window);
        pictures->provideTo(&window);
        window.resize(1200, 800);
        window.show();
        Bench::runUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 5000);

        // First paint of a grid made with the list in the store.
        std::unique_ptr<AvatarGridView> grid;
        const double firstPaint = Bench::msToFrame(window, [&] {
            grid = std::make_unique<AvatarGridView>(&store, false, &window, std::move(player),
                                                    sets, noSheet);
            grid->resize(1200, 800);
            grid->show();
        });
        firstPaints.append(firstPaint);
        if (!viewFilled(*grid))
            ++unfilledPaints;

        // Scroll while covers arrive; the meter measures the longest turn.
        QSet<quint64> shown;
        auto noteShown = [&] {
            for (int i = 0; i < kAvatars; ++i) {
                if (AvatarTileView *tile = grid->tile(i))
                    shown.insert(tile->tile().id);
            }
        };
        noteShown();
        Bench::TurnMeter meter;
        bool scrolling = true;
        QTimer scroller;
        scroller.setInterval(16);
        QObject::connect(&scroller, &QTimer::timeout, [&] {
            QScrollBar *bar = grid->scrollArea()->verticalScrollBar();
            if (served() >= kCoversWanted || bar->value() >= bar->maximum()) {
                scroller.stop();
                scrolling = false;
                return;
            }
            // As a user's scrolling: the view is moved (the window's picture
            // scrolled) and what came into view is painted on the update
            // that follows, a turn the meter measures too.
            bar->setValue(bar->value() + 60);
            noteShown();
        });
        QElapsedTimer activity;
        activity.start();
        meter.start();
        scroller.start();
        Bench::runUntil([&] { return !scrolling; }, 60000);
        // The covers asked for while scrolling arrive and are painted.
        Bench::runUntil([&] { return pictures->busy() == 0 && pictures->waiting() == 0; }, 10000);
        Bench::settle(300);
        longest.append(meter.stop());
        // The idle loop over as long as the activity took: the same exposure
        // to the machine's noise.
        idle.append(Bench::idleLoopGap(int(activity.elapsed())));
        noteShown();

        QList<TestServer::RecordedRequest> requests;
        onServer([&requests](TestServer *server) { requests = server->requests(); });
        coversServed.append(double(requests.size()));
        if (requests.size() < kCoversWanted)
            ++runsShort;
        for (const auto &request : requests) {
            const quint64 id =
                request.path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0).toULongLong();
            if (!shown.contains(id))
                ++strays;
        }
        std::printf("run %d: list arriving %.1f ms, first paint %.1f ms; longest turn %.1f ms, idle loop %.1f ms; "
                    "%d covers, %d avatars shown\n",
                    run + 1, arrivals.last(), firstPaint, longest.last(), idle.last(), int(requests.size()),
                    int(shown.size()));
        grid.reset();
        Bench::settle(50);
    }

    const QByteArray label = QStringLiteral("avatar grid, first paint with %1 avatars").arg(kAvatars).toUtf8();
    report.firstUse(label.constData(), firstPaints, 100);
    const QByteArray arrivalLabel = QStringLiteral("avatar grid, %1 avatars arriving into the shown grid, to the end "
                                                   "of the paint")
                                        .arg(kAvatars)
                                        .toUtf8();
    report.time(arrivalLabel.constData(), arrivals, 100);
    const QByteArray turnLabel =
        QStringLiteral("avatar grid, scrolling while %1 covers arrive").arg(kCoversWanted).toUtf8();
    report.turn(turnLabel.constData(), longest, idle, 16);
    report.check("avatar grid, every tile in view painted at the first paint", unfilledPaints == 0);
    report.info("avatar grid, covers served per run", coversServed, "covers");
    report.check("avatar grid, every run served 50 covers", runsShort == 0);
    std::printf("covers asked for avatars never shown: %d (limit 0)\n", strays);
    report.check("avatar grid, covers asked only for avatars shown", strays == 0);

    onServer([](TestServer *server) { delete server; });
    serverThread.quit();
    serverThread.wait();
    return report.finish();
}
