/*
 * Checks an avatar cover from outside: each case builds one, mostly through makeCover, and reads
 * its accessibility texts, named child widgets and sets of cell indexes. Cases that load pictures
 * point the cover at a local TestServer, which counts requests and picks the reply. A scripted
 * cover is expected to ask for nothing, so rows with unreachable addresses use that mode. The
 * server is declared before the cover in each case, so the cover is destroyed first and its loads
 * end against a live server.
 */
#include "avatars/AvatarSquareCover.h"
#include "ui/PictureCache.h"
#include "ui/ThumbImage.h"
#include "support/ImageSamples.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestServer.h"
#include "support/TestUtils.h"

#include <QAbstractButton>
#include <QImage>
#include <QTest>

#include <memory>

namespace {

// The period's picture cache, provided to a lone widget as the root view
// provides its own (the widget's pictures look for it again on the next turn).
void providePictures(QWidget *top)
{
    (new PictureCache(Clock::system(), false, PictureCache::kCapacity, top))->provideTo(top);
}

// Encoded from a real image, so that a 200 reply carries bytes the picture loader can decode;
// arbitrary bytes would end in the failed state instead.
QByteArray png()
{
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    return ImageSamples::encoded(image, "PNG");
}

// The cover comes back already shown, with its picture cache provided before show(). The caller
// owns it, and destroyedWhileLoading relies on this to destroy it by leaving a scope.
std::unique_ptr<AvatarSquareCover> makeCover(const AvatarCoverRender &render, bool scripted, bool uploading = false,
                                             std::optional<QString> uploadFirstId = std::nullopt)
{
    // The badge argument is fixed to nullopt here, so badgePill constructs its cover directly.
    auto cover = std::make_unique<AvatarSquareCover>(render, uploading, 7, std::nullopt, std::move(uploadFirstId),
                                                     scripted);
    providePictures(cover.get());
    cover->resize(120, 120);
    cover->show();
    return cover;
}

} // namespace

// The square cover: what each render shows, its accessibility texts, the
// one reload of every cell after a first failure, and the scripted mode.
class TestAvatarCover final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows go in order of precedence: a first URL wins even with a second one present and notReady
    // set, then the second URL. Only when both are empty does notReady choose between emptySets
    // and noPreview.
    void fallback_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("notReady");
        QTest::addColumn<AvatarCoverRender>("expected");
        QTest::newRow("first") << "a" << "b" << true << AvatarCoverRender::wholeFit(QStringLiteral("a"));
        QTest::newRow("second") << "" << "b" << false << AvatarCoverRender::wholeFit(QStringLiteral("b"));
        QTest::newRow("empty not ready") << "" << "" << true << AvatarCoverRender::emptySets();
        QTest::newRow("empty ready") << "" << "" << false << AvatarCoverRender::noPreview();
    }
    void fallback()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, notReady);
        QFETCH(AvatarCoverRender, expected);
        QCOMPARE(avatarFallbackCover(first, second, notReady), expected);
    }

    // The five renders, offline and without network, and the veil.
    void values_data()
    {
        QTest::addColumn<AvatarCoverRender>("render");
        QTest::addColumn<bool>("scripted");
        QTest::addColumn<bool>("uploading");
        QTest::addColumn<QString>("value");
        // The .invalid top-level domain is reserved and does not resolve. The two rows that use
        // these addresses are scripted, so their expected text is the offline placeholder rather
        // than a load failure.
        const QStringList three = {QStringLiteral("https://x.invalid/1.png"), QStringLiteral("https://x.invalid/2.png"),
                                   QStringLiteral("https://x.invalid/3.png")};
        QTest::newRow("triptych offline") << AvatarCoverRender::triptych(three) << true << false << "离线占位";
        QTest::newRow("whole offline") << AvatarCoverRender::wholeFit(three[0]) << true << false << "离线占位";
        QTest::newRow("processing") << AvatarCoverRender::processing() << false << false << "素材处理中";
        QTest::newRow("empty sets") << AvatarCoverRender::emptySets() << false << false << "还没有素材套";
        // Scripted as well, yet it keeps its own text: the offline placeholder replaces pictures,
        // and this render has none.
        QTest::newRow("no preview") << AvatarCoverRender::noPreview() << true << false << "暂无预览图";
        // The render is the same as in the "processing" row; the uploading flag alone changes the
        // text.
        QTest::newRow("uploading wins") << AvatarCoverRender::processing() << false << true << "上传中";
        // An empty URL counts as a failure straight away. values() compares without waiting, so
        // passing through "加载中" first would fail this row; the same holds for the file URL below,
        // which must not be read from disk.
        QTest::newRow("whole empty url") << AvatarCoverRender::wholeFit(QString()) << false << false << "加载失败";
        QTest::newRow("whole file url") << AvatarCoverRender::wholeFit(QStringLiteral("file:///etc/passwd")) << false
                                        << false << "加载失败";
    }
    void values()
    {
        QFETCH(AvatarCoverRender, render);
        QFETCH(bool, scripted);
        QFETCH(bool, uploading);
        QFETCH(QString, value);
        // No event loop turn separates this from the comparisons, so the texts must be right as
        // soon as the cover is shown.
        auto cover = makeCover(render, scripted, uploading);
        QCOMPARE(cover->objectName(), QStringLiteral("avatar.triview"));
        QCOMPARE(cover->accessibleDescription(), value);
        QCOMPARE(cover->accessibleName(), QStringLiteral("形象 · ") + value);
        // Compared with the flag in both directions: the veil must exist while uploading and be
        // absent otherwise, not merely hidden.
        QCOMPARE(cover->findChild<QWidget *>(QStringLiteral("avatar.triview.veil")) != nullptr, uploading);
    }

    void uploadFirstButtonOnlyWithAction()
    {
        int pressed = 0;
        // The optional string serves both as the switch for the button and as its object name,
        // which is how the test finds it.
        auto with = makeCover(AvatarCoverRender::emptySets(), false, false, QStringLiteral("t.upload"));
        QObject::connect(with.get(), &AvatarSquareCover::uploadFirstRequested, with.get(), [&] { ++pressed; });
        auto *button = findByName<QAbstractButton>(with.get(), QStringLiteral("t.upload"));
        QVERIFY(button);
        button->click();
        QCOMPARE(pressed, 1);
        auto without = makeCover(AvatarCoverRender::emptySets(), false);
        QVERIFY(!without->findChild<QWidget *>(QStringLiteral("t.upload")));
    }

    // A triptych whose second photo fails twice: every cell reloads once
    // after the first failure, the value stays "加载中" until all settle,
    // then "加载失败" with "图没加载出来" in the failed cell.
    void reloadOnceThenFailedCell()
    {
        TestServer server;
        int secondHits = 0;
        // Path /2.png gets a 500 every time, so secondHits counts the first attempt and the reload
        // alike.
        server.setHandler([&](const TestServer::RecordedRequest &r) {
            if (r.path == QStringLiteral("/2.png")) {
                ++secondHits;
                return TestServer::Response::make(500);
            }
            return TestServer::Response::make(200, png(), "image/png");
        });
        const QStringList urls = {server.url(QStringLiteral("/1.png")).toString(),
                                  server.url(QStringLiteral("/2.png")).toString(),
                                  server.url(QStringLiteral("/3.png")).toString()};
        auto cover = makeCover(AvatarCoverRender::triptych(urls), false);
        // Read before the event loop has turned, so no answer can have arrived yet.
        QCOMPARE(cover->accessibleDescription(), QStringLiteral("加载中"));
        // Cells are numbered from 0, so /2.png is cell 1. It must join failedCells only once its
        // reload has failed too, which is why secondHits is already expected to be 2 on the next
        // line.
        QTRY_COMPARE(cover->failedCells(), QSet<int>{1});
        QCOMPARE(secondHits, 2);
        QCOMPARE(cover->retriedCells(), QSet<int>{1});
        QCOMPARE(cover->retryToken(), 1);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QTRY_COMPARE(cover->loadedCells(), (QSet<int>{0, 2}));
        // Every cell loaded again after the first failure.
        QCOMPARE(server.requestsTo(QStringLiteral("/1.png")).size(), 2);
        // One failed cell decides the text of the whole triptych, although the other two have
        // loaded.
        QCOMPARE(cover->accessibleDescription(), QStringLiteral("加载失败"));
        QVERIFY(findByName(cover.get(), QStringLiteral("avatar.triview.failed")));
    }

    void wholeFitLoads()
    {
        TestServer server;
        server.setHandler([](const TestServer::RecordedRequest &) {
            return TestServer::Response::make(200, png(), "image/png");
        });
        auto cover = makeCover(AvatarCoverRender::wholeFit(server.url(QStringLiteral("/a.png")).toString()), false);
        QTRY_COMPARE(cover->accessibleDescription(), QStringLiteral("已加载"));
        // Read without another wait: name and description have to change together.
        QCOMPARE(cover->accessibleName(), QStringLiteral("形象 · 已加载"));
    }

    void scriptedModeLoadsNothing()
    {
        TestServer server;
        // The address belongs to a listening server, so a stray load would show up in
        // requestCount.
        auto cover = makeCover(AvatarCoverRender::wholeFit(server.url(QStringLiteral("/a.png")).toString()), true);
        // Nothing was started that could still ask.
        QVERIFY(Settle::waitForSpawnedTasks());
        QCOMPARE(server.requestCount(), 0);
    }

    void badgePill()
    {
        AvatarSquareCover cover(AvatarCoverRender::noPreview(), false, 1, QStringLiteral("3 套"), std::nullopt, true);
        auto *pill = findByName(&cover, QStringLiteral("avatar.triview.badge"));
        QVERIFY(pill);
        QCOMPARE(pill->accessibleDescription(), QStringLiteral("3 套"));
        // The lookup that follows runs without an event loop turn, so the pill must have left the
        // cover's children by then; a merely deferred deletion would fail.
        cover.setBadge(std::nullopt);
        QVERIFY(!cover.findChild<QWidget *>(QStringLiteral("avatar.triview.badge")));
    }

    void destroyedWhileLoading()
    {
        TestServer server;
        server.setHandler([](const TestServer::RecordedRequest &) {
            // The delay keeps the answer outstanding while the cover is destroyed at the end of
            // the inner scope.
            return TestServer::Response::make(200, png(), "image/png").withDelay(100);
        });
        {
            auto cover = makeCover(AvatarCoverRender::wholeFit(server.url(QStringLiteral("/a.png")).toString()), false);
            // Waits until the request has reached the server. Without this the cover could go
            // before it had asked for anything, and the case would test nothing.
            QTRY_COMPARE(server.requestCount(), 1);
        }
        // The server is done with the late answer, and what it woke has run.
        QTRY_COMPARE(server.openCount(), 0);
        QVERIFY(Settle::waitForSpawnedTasks());
    }
};

TESSARAN_TEST_MAIN(TestAvatarCover)
#include "tst_avatarcover.moc"
