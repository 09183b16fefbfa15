/*
 * Takes a video player model through loading, ready, failure, time-out, stop and destruction
 * without a real player or real waiting. make builds the model on a FakePlaybackBackend, whose
 * calls land in a shared PlaybackCalls, and on a FakeClock that the test moves by hand. A test
 * feeds statuses in through applyItemStatus, then compares the phase, the call counts and the
 * texts collected from the failed signal. The clock and the report list are borrowed, so they have
 * to outlive the model.
 */
#include "board/VideoPlayerModel.h"
#include "FakePlaybackBackend.h"
#include "support/FakeClock.h"
#include "support/TestMain.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using Phase = VideoPlayerModel::Phase;
using Status = VideoPlayerModel::ItemStatus;

const QUrl kURL(QStringLiteral("https://cdn.example.com/v.mp4"));

} // namespace

class TestVideoPlayerModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<VideoPlayerModel> make(FakeClock &clock, std::shared_ptr<PlaybackCalls> calls, QStringList *reports)
    {
        auto model = std::make_unique<VideoPlayerModel>(kURL, std::make_unique<FakePlaybackBackend>(calls), clock);
        // The model is its own context object, so the connection, and with it the borrowed reports
        // pointer, goes when the model does.
        QObject::connect(model.get(), &VideoPlayerModel::failed, model.get(),
                         [reports](const QString &text) { reports->append(text); });
        return model;
    }

private Q_SLOTS:
    void readyPlays()
    {
        FakeClock clock;
        auto calls = std::make_shared<PlaybackCalls>();
        QStringList reports;
        auto model = make(clock, calls, &reports);
        // The constructor starts the load by itself. Play waits for ReadyToPlay, and Unknown
        // leaves the phase alone.
        QCOMPARE(calls->loads, QList<QUrl>{kURL});
        QCOMPARE(model->phase(), Phase::loading());
        QCOMPARE(calls->plays, 0);
        model->applyItemStatus(Status::Unknown);
        QCOMPARE(model->phase(), Phase::loading());
        model->applyItemStatus(Status::ReadyToPlay);
        QCOMPARE(model->phase(), Phase::ready());
        QCOMPARE(calls->plays, 1);
        // Becoming ready takes the load time-out off the clock, so moving a full time-out on
        // changes nothing.
        QCOMPARE(clock.pendingCount(), 0);
        clock.advance(VideoPlayerModel::kLoadTimeoutMs);
        QCOMPARE(model->phase(), Phase::ready());
        // A second ready report does not play again.
        model->applyItemStatus(Status::ReadyToPlay);
        QCOMPARE(calls->plays, 1);
        // Failing after it played: failed, reported once.
        model->applyItemStatus(Status::Failed, PlaybackFailure::Network);
        QCOMPARE(model->phase(), Phase::failed("网络断了,连不上视频"));
        QCOMPARE(reports, QStringList{"网络断了,连不上视频"});
    }

    void timeoutAt15Seconds()
    {
        FakeClock clock;
        auto calls = std::make_shared<PlaybackCalls>();
        QStringList reports;
        auto model = make(clock, calls, &reports);
        QSignalSpy changed(model.get(), &VideoPlayerModel::phaseChanged);
        // One millisecond short of the limit the model is still loading; the next one ends it, so
        // reaching the limit exactly counts as too late.
        clock.advance(VideoPlayerModel::kLoadTimeoutMs - 1);
        QCOMPARE(model->phase(), Phase::loading());
        clock.advance(1);
        QCOMPARE(model->phase(), Phase::failed("视频载入超时"));
        QCOMPARE(changed.count(), 1);
        // Ready after the time-out: stays failed and never plays.
        model->applyItemStatus(Status::ReadyToPlay);
        QCOMPARE(model->phase(), Phase::failed("视频载入超时"));
        QCOMPARE(calls->plays, 0);
        // A later failure replaces the text but is not reported again.
        model->applyItemStatus(Status::Failed, PlaybackFailure::Other);
        QCOMPARE(model->phase(), Phase::failed("这条视频加载失败了"));
        QCOMPARE(reports, QStringList{"视频载入超时"});
        // Two changes in total: loading to the time-out, then to the new text. The ignored ready
        // report in between emitted none.
        QCOMPARE(changed.count(), 2);
    }

    void failureTexts()
    {
        FakeClock clock;
        auto calls = std::make_shared<PlaybackCalls>();
        QStringList reports;
        auto model = make(clock, calls, &reports);
        model->applyItemStatus(Status::Failed, std::nullopt);
        QCOMPARE(model->phase(), Phase::failed("这条视频加载失败了"));
        QCOMPARE(clock.pendingCount(), 0);   // the time-out ended with the failure
        model->applyItemStatus(Status::Failed, PlaybackFailure::Network);
        QCOMPARE(model->phase(), Phase::failed("网络断了,连不上视频"));
        QCOMPARE(reports, QStringList{"这条视频加载失败了"});
    }

    void stopWhileLoading()
    {
        FakeClock clock;
        auto calls = std::make_shared<PlaybackCalls>();
        QStringList reports;
        auto model = make(clock, calls, &reports);
        model->stop();
        QCOMPARE(calls->stops, 1);
        QCOMPARE(clock.pendingCount(), 0);
        // Once stopped, the model ignores both the clock and later statuses, so the phase stays at
        // loading.
        clock.advance(VideoPlayerModel::kLoadTimeoutMs * 2);
        model->applyItemStatus(Status::Failed, PlaybackFailure::Network);
        model->applyItemStatus(Status::ReadyToPlay);
        QCOMPARE(model->phase(), Phase::loading());
        QVERIFY(reports.isEmpty());
        QCOMPARE(calls->plays, 0);
        model->stop();
        QCOMPARE(calls->stops, 1);
    }

    void blackHoleNeverLoads()
    {
        FakeClock clock;
        auto calls = std::make_shared<PlaybackCalls>();
        const QStringList arguments{"app", "-uiTestMockLogin", "-uiTestBlackHoleVideo"};
        const std::optional<QUrl> hole = blackHoleVideoURLFor(arguments);
        QVERIFY(hole);
        // Passing the same URL again as the last argument marks it as the one not to load: the
        // backend sees no load and the time-out ends the wait.
        VideoPlayerModel model(*hole, std::make_unique<FakePlaybackBackend>(calls), clock, hole);
        QVERIFY(calls->loads.isEmpty());
        clock.advance(VideoPlayerModel::kLoadTimeoutMs);
        QCOMPARE(model.phase(), Phase::failed("视频载入超时"));
    }

    void destroyedWhileLoading()
    {
        FakeClock clock;
        auto calls = std::make_shared<PlaybackCalls>();
        QStringList reports;
        auto model = make(clock, calls, &reports);
        // Destruction has to take the timer off the clock; one left behind would fire for a model
        // that is gone.
        model.reset();
        QCOMPARE(clock.pendingCount(), 0);
        clock.advance(VideoPlayerModel::kLoadTimeoutMs);
        QVERIFY(reports.isEmpty());
    }
};

TESSARAN_TEST_MAIN(TestVideoPlayerModel)
#include "tst_videoplayermodel.moc"
