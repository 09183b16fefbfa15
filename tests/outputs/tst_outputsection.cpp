// The output tab of the video section: its badge and its screen.

#include "OutputsBackend.h"
#include "ui/CapsuleLabel.h"
#include "client/DSColor.h"
#include "outputs/OutputView.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "video/VideoView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

using namespace OutputsTest;

// One fixture serves each test. The view of a test is a local, so it is gone before cleanup()
// drops the store and the clock it points to.
class TestOutputSection : public QObject
{
    Q_OBJECT

    std::unique_ptr<Fixture> f;

    std::unique_ptr<VideoView> makeSection(VideoView::Tab tab)
    {
        VideoView::Context context;
        context.output = f->store.get();
        context.clock = &f->api->clock;
        context.scriptedMode = false;
        auto view = std::make_unique<VideoView>(context, tab);
        view->resize(1200, 800);
        return view;
    }

    // The first group takes the helper's default finish time, which falls on the fake clock's day;
    // the second carries a date in December 2023. The prefixes t and o keep the ids of the two
    // groups apart.
    QJsonArray tasks(int today, int older)
    {
        QJsonArray list;
        for (int i = 0; i < today; ++i)
            list.append(task(QStringLiteral("t%1").arg(i)));
        for (int i = 0; i < older; ++i)
            list.append(task(QStringLiteral("o%1").arg(i), QStringLiteral("settled"), QStringLiteral("2023-12-01 10:00:00")));
        return list;
    }

private Q_SLOTS:
    void init() { f = std::make_unique<Fixture>(); }

    void cleanup()
    {
        f.reset();
        Settle::runPending();
    }

    void badgeCountsToday_data()
    {
        QTest::addColumn<int>("today");
        QTest::addColumn<int>("older");
        QTest::newRow("four") << 4 << 2;
        QTest::newRow("none") << 0 << 3;
    }

    // Both rows list older tasks as well, so the length of the list can't pass for the count:
    // "four" lists 6 tasks and must show 4, "none" lists 3 and must hide the badge. Even when
    // hidden, the label has to exist.
    void badgeCountsToday()
    {
        QFETCH(int, today);
        QFETCH(int, older);
        f->backend.tasks = tasks(today, older);
        auto view = makeSection(VideoView::Tab::Output);
        view->show();
        QTRY_VERIFY(f->store->loadedOnce());
        Settle::runPending();
        auto *badge = view->findChild<QLabel *>(QStringLiteral("video.tab.output.badge"));
        QVERIFY(badge);
        // isVisibleTo() asks about the badge relative to the section, so the result doesn't depend
        // on the window being on screen.
        QCOMPARE(badge->isVisibleTo(view.get()), today > 0);
        if (today > 0) {
            QCOMPARE(badge->text(), QString::number(today));
            auto *capsule = qobject_cast<CapsuleLabel *>(badge);
            QVERIFY(capsule);
            QCOMPARE(capsule->fill(), DSColor::success());
            QCOMPARE(findByName(view.get(), QStringLiteral("video.tab.output"))->accessibleDescription(),
                     QString::number(today));
        }
    }

    void theTabShowsTheScreen()
    {
        f->backend.tasks = tasks(2, 0);
        auto view = makeSection(VideoView::Tab::Board);
        view->show();
        QTRY_VERIFY(f->store->loadedOnce());
        Settle::runPending();
        // The list was already loaded with another tab open, so requests are counted from here.
        // The fake clock never advances in this test, which leaves opening the screen as the cause
        // of the extra request.
        const int before = f->count(kTasks);
        view->openOutputs();
        QVERIFY(qobject_cast<OutputView *>(view->tabContent()));
        QCOMPARE(view->tabContent()->objectName(), QStringLiteral("video.output"));
        // Showing the screen refreshes once more, and again on every return.
        QTRY_COMPARE(f->count(kTasks), before + 1);
        QTRY_VERIFY(!f->store->loading());
        QVERIFY(f->store->isPolling());
        QTRY_VERIFY(findByName(view.get(), QStringLiteral("output.card.1")));
        view->setTab(VideoView::Tab::Board);
        // Deletions asked for with deleteLater() wait in the event queue; they are delivered here
        // so that the search below sees only living screens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(view->findChildren<OutputView *>().isEmpty());
        view->setTab(VideoView::Tab::Output);
        QTRY_COMPARE(f->count(kTasks), before + 2);
    }

    // Leaving the tab never cancels the cycle it started.
    void leftWhileTheCycleRuns()
    {
        f->backend.tasks = tasks(1, 0);
        // The held reply keeps the request open while the tab changes and the view is destroyed.
        f->backend.holdList = true;
        auto view = makeSection(VideoView::Tab::Output);
        view->show();
        QVERIFY(f->api->server.waitForHeld(1));
        view->setTab(VideoView::Tab::Board);
        Settle::runPending();
        view.reset();
        Settle::runPending();
        // The store belongs to the fixture and outlives the view, so the answer must still arrive
        // as a normal load: one item and no error.
        f->api->server.releaseHeld();
        QTRY_VERIFY(f->store->loadedOnce());
        QVERIFY(!f->store->errorMsg());
        QCOMPARE(f->store->items().size(), 1);
    }
};

TESSARAN_TEST_MAIN(TestOutputSection)
#include "tst_outputsection.moc"
