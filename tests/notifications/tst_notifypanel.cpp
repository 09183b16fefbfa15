/*
 * Drives the real panel host, card and store in a window, over a fake service whose calls wait
 * until the test answers them. The usual round is: act, let Settle::runPending() carry the store's
 * work to the service, answer the pending call, settle again, then look at the widgets. init()
 * makes the store before the window and cleanup() destroys them the other way round, as the host
 * works on the store. The card is made once per window, after the first frame, and kept hidden
 * between openings; panel() gives it while the panel is open.
 */
#include "FakeNotificationService.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/LazyColumn.h"
#include "client/Spawn.h"
#include "notifications/NotifyPanelHost.h"
#include "notifications/NotifyPanelView.h"
#include "notifications/NotifyRowView.h"
#include "notifications/NotifyStore.h"
#include "notifications/NotifyWidgets.h"
#include "shell/SidebarWidgets.h"
#include "support/ButtonKeys.h"
#include "support/FakeClock.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QSignalSpy>

#include <functional>

namespace {

// Clicks whatever widget of window lies at pos, as a real click would.
QWidget *clickAt(QWidget *window, const QPoint &pos)
{
    // childAt() passes over hidden widgets, so the target is what lies uppermost at that moment:
    // outside the card, the host while the panel is open and the sidebar button once it is closed.
    // Where no child lies, the window itself is clicked. The position is mapped into the target's
    // own coordinates, and the target is returned so that a test can see who took the press.
    QWidget *target = window->childAt(pos);
    if (!target)
        target = window;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window, pos));
    return target;
}

// False for a widget that does not exist as well as for a hidden one. Visibility is taken relative
// to root, so it does not depend on root itself being shown.
bool shown(QWidget *root, const QString &name)
{
    QWidget *w = findByName(root, name);
    return w && w->isVisibleTo(root);
}

} // namespace

// The notification panel and its rows, offscreen.
class TestNotifyPanel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeClock> clock;
    std::shared_ptr<FakeNotificationService> service;
    std::unique_ptr<NotifyStore> store;
    // The window owns the button and the host below as its children, so both pointers dangle once
    // it is reset. The rebuild helpers make a new host but no new button: after them sidebarButton
    // must not be used.
    std::unique_ptr<QWidget> window;
    QPushButton *sidebarButton = nullptr;
    NotifyPanelHost *host = nullptr;
    QList<NotifyRoute> routes;
    int batchBoardRequests = 0;
    bool bannerDenied = false;

    void build(QSize size = QSize(1100, 760))
    {
        window = std::make_unique<QWidget>();
        window->resize(size);
        sidebarButton = new QPushButton(QStringLiteral("账号"), window.get());
        // Lies at x 10 to 199, left of the 210 given to the host, so the point (50, 110) that the
        // click tests use falls on it.
        sidebarButton->setGeometry(10, 100, 190, 30);
        host = new NotifyPanelHost(*store, 210, window.get());
        QObject::connect(host, &NotifyPanelHost::routeRequested, host,
                         [this](const NotifyRoute &route) { routes.append(route); });
        QObject::connect(host, &NotifyPanelHost::batchBoardRequested, host, [this]() { ++batchBoardRequests; });
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Opens the panel and answers the count and the first page.
    void openWith(QList<NotificationItem> items, qint64 total, qint64 unread = 2)
    {
        // The store has to reach the service before its calls can be answered, hence the settle
        // between opening and answering. Count and first page are separate calls; both are
        // answered here, so neither is left over for the caller.
        store->open();
        Settle::runPending();
        FakeNotificationService::answerCount(service->pending(QStringLiteral("unreadCount")), unread);
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), std::move(items), total);
        Settle::runPending();
    }

    // Opens the panel on `count` rows (ids 1 up), read a page of 20 at a time
    // as the store reads them: the first page, then each further page the
    // card or the test asks for.
    void openWithRows(int count, qint64 total)
    {
        // The first page holds at most pageSize rows: for 60 rows this answers ids 1 to 20 and
        // pageInRows() goes on from 21.
        openWith(sampleItems(1, std::min(count, NotifyStore::pageSize)), total);
        pageInRows(count, total);
    }

    // Answers further pages (ids on from the rows held) until the store holds
    // `count` rows.
    void pageInRows(int count, qint64 total)
    {
        while (store->items().size() < count && !store->reachedEnd()) {
            // The card asks for a page by itself when scrolled to its end or not filled by its
            // rows, so a call may already wait here. loadMore() is started when there is none.
            if (!service->pending(QStringLiteral("list"))) {
                spawn(store->loadMore(), "test.loadMore");
                Settle::runPending();
            }
            // Ids go on from the rows held, and the last page is cut to what is left: with 20 held
            // and 30 wanted, ids 21 to 30 are sent. A page shorter than pageSize can also end the
            // loop, as the store then counts the list as finished.
            const int loaded = int(store->items().size());
            FakeNotificationService::answerPage(service->pending(QStringLiteral("list")),
                                                sampleItems(quint64(loaded) + 1, std::min(NotifyStore::pageSize, count - loaded)),
                                                total);
            Settle::runPending();
        }
    }

    // Null while the panel is closed, even though the card still exists then; tests that want the
    // hidden card look for it with findChild().
    NotifyPanelView *panel() const { return host->panel(); }

    // The window made anew and shown, up to the pass of the event loop that
    // painted its first frame: nothing queued by the paint has run yet.
    // Whether it painted before the card was made.
    bool rebuildBeforeItsFirstFrame()
    {
        // The old host goes before the new one is made, and the settle lets what it had queued run
        // out, so nothing of it is counted in the passes that follow.
        window.reset();
        Settle::runPending();
        window = std::make_unique<QWidget>();
        window->resize(1100, 760);
        host = new NotifyPanelHost(*store, 210, window.get());
        QObject::connect(host, &NotifyPanelHost::routeRequested, host,
                         [this](const NotifyRoute &route) { routes.append(route); });
        QObject::connect(host, &NotifyPanelHost::batchBoardRequested, host, [this]() { ++batchBoardRequests; });
        // Notes the first paint event and lets each event through. The flag stays set afterwards,
        // as later events must not clear it.
        struct FirstPaint final : QObject
        {
            bool painted = false;
            bool eventFilter(QObject *, QEvent *event) override
            {
                painted = painted || event->type() == QEvent::Paint;
                return false;
            }
        } firstPaint;
        window->installEventFilter(&firstPaint);
        window->show();
        // One pass at a time, so the loop stops in the very pass that painted and before the turns
        // queued by that paint. Fifty passes bound the wait when no paint comes.
        for (int pass = 0; !firstPaint.painted && pass < 50; ++pass)
            QCoreApplication::processEvents();
        window->removeEventFilter(&firstPaint);
        // A card already there would mean it was made before or during the first frame, which the
        // callers treat as a failure.
        return firstPaint.painted && !host->findChild<NotifyPanelView *>();
    }

    // The same, then that many passes of the event loop.
    bool rebuildAndRunAfterItsFirstFrame(int passes)
    {
        if (!rebuildBeforeItsFirstFrame())
            return false;
        for (int i = 0; i < passes; ++i)
            QCoreApplication::processEvents();
        return true;
    }

    // What the window shows on screen after the events a change posted (its
    // repaints of what changed) is what painting it whole gives.
    bool screenShowsAFreshPaint(const char *step)
    {
        // Lets the queued partial repaints reach the screen first. grabWindow() then reads what is
        // on screen, while grab() paints the widgets anew into a pixmap; a region that was not
        // repainted after a change shows up as the difference. Both go to RGB32, so pixels compare
        // by colour without alpha.
        Settle::runPending();
        const QImage screen =
            window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage fresh = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (screen.size() != fresh.size()) {
            qWarning("%s: the screen is %dx%d, a fresh paint %dx%d", step, screen.width(), screen.height(),
                     fresh.width(), fresh.height());
            return false;
        }
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x) {
                if (screen.pixel(x, y) != fresh.pixel(x, y)) {
                    qWarning("%s: the screen shows %08x at (%d, %d), a fresh paint %08x", step, screen.pixel(x, y), x,
                             y, fresh.pixel(x, y));
                    return false;
                }
            }
        }
        return true;
    }

    // Paint events each named widget of the panel received while action ran.
    QHash<QString, int> paintsDuring(const std::function<void()> &action)
    {
        // Installed on the application, so it sees the events of each widget without touching the
        // panel. Counts go by object name, widgets without a name are skipped, and a name absent
        // from the result received no paint.
        struct Counter final : QObject
        {
            QHash<QString, int> paints;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::Paint && !watched->objectName().isEmpty())
                    ++paints[watched->objectName()];
                return false;
            }
        } counter;
        qApp->installEventFilter(&counter);
        // The action has to settle by itself: repaints are queued, and those that arrive after the
        // filter is removed are not counted.
        action();
        qApp->removeEventFilter(&counter);
        return counter.paints;
    }

private Q_SLOTS:
    void init()
    {
        clock = std::make_unique<FakeClock>();
        service = std::make_shared<FakeNotificationService>();
        bannerDenied = false;
        // The flag is read when the store asks and not when it is made, so a test can set it
        // between init() and opening.
        store = std::make_unique<NotifyStore>(service, clock.get(), [this]() -> QCoro::Task<bool> {
            const bool denied = bannerDenied;
            co_return denied;
        });
        routes.clear();
        batchBoardRequests = 0;
        build();
    }

    void cleanup()
    {
        // The window goes first because the host works on the store, and the store before the
        // service and clock it was given.
        window.reset();
        store.reset();
        Settle::runPending();
        // Destroying the store drops the calls it still had, so a test may end with some
        // unanswered. Any left here would be work that outlived the store.
        QCOMPARE(service->pendingCount(), 0);
        service.reset();
        clock.reset();
    }

    void closedHostTakesNothing()
    {
        QVERIFY(!host->isVisible());
        QVERIFY(!panel());
        QSignalSpy clicked(sidebarButton, &QAbstractButton::clicked);
        clickAt(window.get(), QPoint(50, 110));
        QCOMPARE(clicked.count(), 1);
    }

    void cardPlacement()
    {
        openWith(sampleItems(1, 3), 3);
        QVERIFY(panel());
        // The numbers follow from the 210 given to the host: 210 + 14 = 224 for the left edge.
        // QRect::bottom() is the last row inside, so bottom() + 1 is the lower edge, 14 above the
        // window's: 746 in a window 760 high.
        QCOMPARE(panel()->geometry().left(), 224);
        QCOMPARE(panel()->width(), 396);
        QCOMPARE(panel()->geometry().bottom() + 1, window->height() - 14);
        QCOMPARE(panel()->objectName(), QStringLiteral("notify.panel"));
    }

    // The card is made once the window has drawn its first frame, before
    // any opening: hidden, asking nothing of the service; the first opening
    // shows it.
    void cardPreparedAfterTheFirstFrame()
    {
        Settle::runPending();
        auto *card = host->findChild<NotifyPanelView *>();
        QVERIFY(card);
        // Exists but is hidden, so panel() still gives null; the opening below has to show this
        // very card and not make another.
        QVERIFY(!card->isVisibleTo(window.get()));
        QVERIFY(!panel());
        QCOMPARE(service->pendingCount(), 0);
        openWith(sampleItems(1, 2), 2);
        QCOMPARE(panel(), card);
        QVERIFY(card->isVisible());
    }

    // After the window's first frame the card is prepared a part a turn:
    // the rows' estimate (its body font's Latin and Chinese faces, then its
    // title fonts) on turns of their own, the card on a later one; none of it
    // while the frame is painted.
    void cardPreparedAPartATurn()
    {
        QVERIFY(rebuildBeforeItsFirstFrame());
        int passes = 0;
        while (!host->findChild<NotifyPanelView *>() && passes < 50) {
            QCoreApplication::processEvents();
            ++passes;
        }
        QVERIFY(host->findChild<NotifyPanelView *>());
        // Three turns measure the estimate and a later one makes the card, so pass 4 is the
        // earliest. An earlier card would mean that two parts shared a turn.
        QVERIFY2(passes >= 4, qPrintable(QStringLiteral("the card was made on pass %1").arg(passes)));
        Settle::runPending();
        QCOMPARE(host->findChildren<NotifyPanelView *>().size(), 1);
        QVERIFY(!panel());
        QCOMPARE(service->pendingCount(), 0);
    }

    // Opened while its preparation is under way, the card is finished at
    // once and shown; the parts still queued change nothing.
    void openedWhilePrepared_data()
    {
        // The number counts event loop passes after the first frame: 0 has run none of the parts,
        // 3 has measured the three parts of the estimate, and 4 is where the card follows at the
        // earliest.
        QTest::addColumn<int>("passes");
        QTest::newRow("before any part") << 0;
        QTest::newRow("after the first part") << 1;
        QTest::newRow("after the estimate") << 3;
        QTest::newRow("after the card") << 4;
    }
    void openedWhilePrepared()
    {
        QFETCH(int, passes);
        QVERIFY(rebuildAndRunAfterItsFirstFrame(passes));
        store->open();
        // Checked without settling: open() itself has to finish the card, not a turn queued by it.
        QVERIFY(panel());
        // A QPointer turns null if the card is deleted, so a replacement shows as a failed
        // comparison and not as a dangling pointer.
        QPointer<NotifyPanelView> card = panel();
        FakeNotificationService::answerCount(service->pending(QStringLiteral("unreadCount")), 2);
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), sampleItems(1, 3), 3);
        Settle::runPending();
        QCOMPARE(panel(), card.data());
        QCOMPARE(host->findChildren<NotifyPanelView *>().size(), 1);
        QVERIFY(card->isVisible());
        QCOMPARE(card->rowCount(), 3);
        QVERIFY(card->row(3) && card->row(3)->isVisible());
    }

    // The window goes while the card's preparation is under way: the parts
    // still queued never run on the host gone.
    void destroyedWhilePrepared_data()
    {
        QTest::addColumn<int>("passes");
        QTest::newRow("before any part") << 0;
        QTest::newRow("during the estimate") << 2;
        QTest::newRow("after the card") << 4;
    }
    void destroyedWhilePrepared()
    {
        QFETCH(int, passes);
        QVERIFY(rebuildAndRunAfterItsFirstFrame(passes));
        // Destroyed with the queue not yet run dry; the settle gives what is left its turn with
        // the host gone. The window built afterwards shows that preparation still works for a new
        // host.
        window.reset();
        Settle::runPending();
        build();
        Settle::runPending();
        QVERIFY(host->findChild<NotifyPanelView *>());
    }

    // Measured a part at a time, the rows' estimate guesses the heights the
    // estimate measured whole does.
    void estimateMeasuredInPartsGuessesAlike()
    {
        NotifyRowEstimate whole;
        NotifyRowEstimate parts(NotifyRowEstimate::Measure::inParts);
        QVERIFY(!parts.measured());
        int measuredParts = 0;
        // Each true is one part measured, so the loop ends with the first call that finds nothing
        // left. The count of three is what the passes in the preparation tests rest on: a part
        // added to the estimate shifts them too.
        while (parts.measureNextPart())
            ++measuredParts;
        QCOMPARE(measuredParts, 3);
        QVERIFY(parts.measured());
        QVERIFY(!parts.measureNextPart());
        QList<NotificationItem> items = sampleItems(1, 3);
        // Items chosen to differ in what a guess may depend on: Latin mixed with Chinese and a
        // line break, a body of 300 characters that wraps, read and unread, with and without a
        // link.
        items[1].body = QStringLiteral("Batch 12 finished: 40 videos\n第二行 second line, a little longer than the first");
        items[1].isRead = true;
        items[2].body = QString(300, QChar(0x5B57));
        items[2].link.reset();
        for (const NotificationItem &item : std::as_const(items)) {
            for (const int width : {396, 300, 120})
                QCOMPARE(parts.height(item, width), whole.height(item, width));
        }
    }

    // The card is kept between openings, its rows dropped once closed:
    // opened again, it shows the list as it is then (what arrived meanwhile
    // on top), from the list's top.
    void reopenedCardShowsWhatArrivedMeanwhile()
    {
        // A low window, so that twenty rows overflow the card and there is a scroll position to
        // lose.
        window->resize(1100, 400);
        Settle::runPending();
        openWith(sampleItems(1, 20), 20);
        QPointer<NotifyPanelView> card = panel();
        QScrollBar *scroll = card->list()->verticalScrollBar();
        QVERIFY(scroll->maximum() > 0);
        scroll->setValue(scroll->maximum());
        Settle::runPending();
        store->close();
        Settle::runPending();
        QVERIFY(!panel());
        QVERIFY(card);
        // Closed, the card holds no rows.
        QCOMPARE(card->rowCount(), 0);
        QCOMPARE(card->rowsMade(), 0);
        // One new item on top of ids 1 to 19: the page still has 20 rows and the total rises to
        // 21, as a server would answer after one arrival.
        QList<NotificationItem> items{sampleItem(21)};
        items.append(sampleItems(1, 19));
        openWith(items, 21);
        QCOMPARE(panel(), card.data());
        QCOMPARE(panel()->rowCount(), 20);
        QCOMPARE(panel()->list()->verticalScrollBar()->value(), 0);
        NotifyRowView *arrived = panel()->row(21);
        QVERIFY(arrived && arrived->isVisible());
        QVERIFY(arrived->geometry().top() < panel()->row(1)->geometry().top());
    }

    // The window goes right after the panel closed, the card's dropping of
    // its rows still queued: nothing runs on the card gone.
    void destroyedRightAfterClosing()
    {
        openWith(sampleItems(1, 20), 20);
        // No settle between these two lines: it would let the queued dropping of rows run before
        // the window goes, and the case would be lost.
        store->close();
        window.reset();
        Settle::runPending();
        QVERIFY(!store->isOpen());
    }

    void cardCastsItsShadowDown_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("3 rows") << 3;
        QTest::newRow("12 rows") << 12;
    }

    void cardCastsItsShadowDown()
    {
        QFETCH(int, rows);
        openWith(sampleItems(1, rows), rows);
        const QImage image = window->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QRect card = panel()->geometry();
        // grab() gives device pixels, so logical positions are scaled by the ratio before reading
        // a colour.
        const auto at = [&](int x, int y) { return image.pixelColor(QPointF(QPointF(x, y) * ratio).toPoint()); };
        // Reference colour from the bare window: the card ends at x 619, so this is x 819. The gap
        // under the card is 14 high, so the sample 8 below it still lies in the window.
        const QColor far = at(card.right() + 200, card.top() + 40);
        // Under the card, where the shadow is strongest, and beside it.
        QVERIFY(at(card.center().x(), card.bottom() + 8).lightness() < far.lightness() - 20);
        QVERIFY(at(card.right() + 10, card.center().y()).lightness() < far.lightness());
        // Nothing above the card's top edge farther than the shadow reaches.
        QCOMPARE(at(card.center().x(), card.top() - 20), far);
    }

    void heightCaps_data()
    {
        QTest::addColumn<int>("windowHeight");
        QTest::addColumn<int>("cap");
        QTest::newRow("300 high") << 300 << 240;
        QTest::newRow("1000 high") << 1000 << 840;
    }

    void heightCaps()
    {
        QFETCH(int, windowHeight);
        QFETCH(int, cap);
        // The cap is asked for directly and then seen on the card, so the function and the layout
        // that uses it cannot drift apart.
        QCOMPARE(NotifyPanelView::heightCap(windowHeight), cap);
        window->resize(1100, windowHeight);
        Settle::runPending();
        openWith(sampleItems(1, 20), 200);
        // Twenty rows are taller than either cap.
        QCOMPARE(panel()->height(), cap);
        QVERIFY(panel()->list()->verticalScrollBar()->maximum() > 0);
        // Everything still takes the list's height: the header stays on top.
        QCOMPARE(findByName(panel(), QStringLiteral("notify.readAll"))->mapTo(panel(), QPoint(0, 0)).y() < 40, true);
    }

    void shortListIsAsTallAsItsRows()
    {
        openWith(sampleItems(1, 2), 2);
        QVERIFY(panel()->height() < 400);
        QCOMPARE(panel()->list()->verticalScrollBar()->maximum(), 0);
    }

    void pressOutsideClosesAndGoesNoFurther()
    {
        openWith(sampleItems(1, 2), 2);
        QSignalSpy clicked(sidebarButton, &QAbstractButton::clicked);
        QWidget *target = clickAt(window.get(), QPoint(50, 110));
        // The host covers the sidebar while open and takes the press itself. The store is closed
        // at once, but the host's hiding is checked after the settle, so the second click comes
        // after it too.
        QCOMPARE(target, host);
        QVERIFY(!store->isOpen());
        QCOMPARE(clicked.count(), 0);
        Settle::runPending();
        QVERIFY(!host->isVisible());
        // Closed again: presses reach the sidebar.
        clickAt(window.get(), QPoint(50, 110));
        QCOMPARE(clicked.count(), 1);
    }

    void pressOnTheCardKeepsItOpen()
    {
        openWith(sampleItems(1, 2), 2);
        // The header's empty middle.
        const QPoint inCard = panel()->mapTo(window.get(), QPoint(200, 8));
        clickAt(window.get(), inCard);
        QVERIFY(store->isOpen());
    }

    void escapeCloses()
    {
        openWith(sampleItems(1, 2), 2);
        QVERIFY(host->hasFocus() || host->isAncestorOf(QApplication::focusWidget()));
        // The key goes to the widget that has focus, as a real key would, and to the host if none
        // has.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : host, Qt::Key_Escape);
        QVERIFY(!store->isOpen());
    }

    void phases()
    {
        // One opening walks through the phases: loading, error, loading again after retry, empty,
        // then empty under the unread filter. The count is answered with 0 and plays no part in
        // the phase.
        store->open();
        Settle::runPending();
        QVERIFY(shown(panel(), QStringLiteral("notify.loading")));
        QVERIFY(!shown(panel(), QStringLiteral("notify.list")));
        FakeNotificationService::answerCount(service->pending(QStringLiteral("unreadCount")), 0);
        FakeNotificationService::fail(service->pending(QStringLiteral("list")), APIError::business(1, QStringLiteral("服务维护中")));
        Settle::runPending();
        QVERIFY(!shown(panel(), QStringLiteral("notify.loading")));
        QVERIFY(shown(panel(), QStringLiteral("notify.error")));
        QCOMPARE(findByName(panel(), QStringLiteral("notify.error"))->accessibleDescription(), QStringLiteral("服务维护中"));
        QTest::mouseClick(findByName(panel(), QStringLiteral("notify.error.retry")), Qt::LeftButton);
        // Looked at before settling: the retry has to switch to loading at once, without waiting
        // for its new call to be answered.
        QVERIFY(shown(panel(), QStringLiteral("notify.loading")));
        Settle::runPending();
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), {}, 0);
        Settle::runPending();
        QVERIFY(shown(panel(), QStringLiteral("notify.empty")));
        QCOMPARE(findByName<QLabel>(panel(), QStringLiteral("notify.empty.title"))->text(), QStringLiteral("还没有通知"));
        QVERIFY(shown(panel(), QStringLiteral("notify.empty.hint")));
        QTest::mouseClick(findByName(panel(), QStringLiteral("notify.empty.action")), Qt::LeftButton);
        QCOMPARE(batchBoardRequests, 1);
        // The unread filter.
        QTest::mouseClick(findByName(panel(), QStringLiteral("notify.filter.unread")), Qt::LeftButton);
        Settle::runPending();
        const auto list = service->pending(QStringLiteral("list"));
        // Switching the filter starts a new list call, and the empty state is worded by the
        // filter: no hint here, though the action stays.
        QVERIFY(list->unreadOnly);
        FakeNotificationService::answerPage(list, {}, 0);
        Settle::runPending();
        QCOMPARE(findByName<QLabel>(panel(), QStringLiteral("notify.empty.title"))->text(), QStringLiteral("没有未读的了"));
        QVERIFY(!shown(panel(), QStringLiteral("notify.empty.hint")));
        QVERIFY(shown(panel(), QStringLiteral("notify.empty.action")));
        QCOMPARE(findByName<NotifyButton>(panel(), QStringLiteral("notify.filter.unread"))->fill(),
                 std::optional<QColor>(DSColor::white()));
        QCOMPARE(findByName<NotifyButton>(panel(), QStringLiteral("notify.filter.all"))->fill(), std::nullopt);
    }

    void footers()
    {
        openWith(sampleItems(1, 20), 45);
        QVERIFY(shown(panel(), QStringLiteral("notify.list")));
        QVERIFY(!shown(panel(), QStringLiteral("notify.loadingMore")));
        spawn(store->loadMore(), "test.loadMore");
        Settle::runPending();
        QVERIFY(shown(panel(), QStringLiteral("notify.loadingMore")));
        FakeNotificationService::fail(service->pending(QStringLiteral("list")), APIError::http(500));
        Settle::runPending();
        QWidget *failed = nullptr;
        // findChildren() returns hidden widgets too, so the one that is visible is picked out; the
        // same name serves the failure footer here and the end footer below.
        for (QWidget *w : panel()->findChildren<QWidget *>(QStringLiteral("notify.end")))
            if (w->isVisibleTo(panel()))
                failed = w;
        QVERIFY(failed);
        QCOMPARE(failed->accessibleDescription(), QStringLiteral("没加载出来"));
        QTest::mouseClick(findByName(panel(), QStringLiteral("notify.loadMore.retry")), Qt::LeftButton);
        Settle::runPending();
        const auto page = service->pending(QStringLiteral("list"));
        // The failed page is asked for again: still page 2, not page 3.
        QCOMPARE(page->index, 2);
        FakeNotificationService::answerPage(page, sampleItems(21, 5), 45);
        Settle::runPending();
        // The card holds 25 of 45 rows, yet the footer says the end is reached: a page of 5,
        // shorter than the page size, finishes the list.
        QCOMPARE(panel()->rowCount(), 25);
        QWidget *end = nullptr;
        for (QWidget *w : panel()->findChildren<QWidget *>(QStringLiteral("notify.end")))
            if (w->isVisibleTo(panel()))
                end = w;
        QVERIFY(end);
        QCOMPARE(end->accessibleDescription(), QStringLiteral("到底了"));
    }

    void readAllStates()
    {
        openWith(sampleItems(1, 2), 2);
        auto *readAll = findByName<NotifyButton>(panel(), QStringLiteral("notify.readAll"));
        QVERIFY(readAll->isEnabled());
        QCOMPARE(readAll->color(), DSColor::brand());
        QTest::mouseClick(readAll, Qt::LeftButton);
        Settle::runPending();
        QVERIFY(!readAll->isEnabled());
        QCOMPARE(readAll->color(), DSColor::inkFaint());
        // The button is disabled while the call runs, so this second click must not start another
        // one.
        QTest::mouseClick(readAll, Qt::LeftButton);
        Settle::runPending();
        QCOMPARE(service->callsOf(QStringLiteral("readAll")).size(), 1);
        FakeNotificationService::fail(service->pending(QStringLiteral("readAll")), APIError::http(500));
        Settle::runPending();
        // A failure replaces the button by the retry button; a click on that sends a second call.
        QVERIFY(!shown(panel(), QStringLiteral("notify.readAll")));
        QVERIFY(shown(panel(), QStringLiteral("notify.readAll.retry")));
        QTest::mouseClick(findByName(panel(), QStringLiteral("notify.readAll.retry")), Qt::LeftButton);
        Settle::runPending();
        QCOMPARE(service->callsOf(QStringLiteral("readAll")).size(), 2);
        FakeNotificationService::answerRead(service->pending(QStringLiteral("readAll")), 2, 0);
        Settle::runPending();
        // A successful read-all is followed by a reload of the list, which has to be answered too.
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), {}, 0);
        Settle::runPending();
    }

    void unreadChipAndProbe()
    {
        store->open();
        Settle::runPending();
        // Nothing is known before the count arrives: no chip, and an empty probe label. A count of
        // 0 fills the label but shows no chip; a count of 7 brings the chip.
        QVERIFY(!shown(panel(), QStringLiteral("notify.unreadChip")));
        QCOMPARE(findByName<QLabel>(panel(), QStringLiteral("notify.unreadCount"))->text(), QString());
        FakeNotificationService::answerCount(service->pending(QStringLiteral("unreadCount")), 0);
        Settle::runPending();
        QVERIFY(!shown(panel(), QStringLiteral("notify.unreadChip")));
        auto *probe = findByName<QLabel>(panel(), QStringLiteral("notify.unreadCount"));
        QCOMPARE(probe->text(), QStringLiteral("0"));
        // As large as its text, in the header's corner clear of the title.
        QVERIFY(probe->width() >= probe->minimumSizeHint().width() && probe->height() >= probe->minimumSizeHint().height());
        QVERIFY(!probe->size().isEmpty());
        QVERIFY(probe->geometry().right() < 15 && probe->geometry().bottom() < 13);
        store->close();
        store->open();
        Settle::runPending();
        // The first opening's list call was left unanswered, and this is it: callsOf() keeps the
        // calls in order, so first() reaches back to it. Its late answer must not disturb the
        // second opening, which has a call of its own, answered last.
        FakeNotificationService::answerPage(service->callsOf(QStringLiteral("list")).first(), {}, 0);
        FakeNotificationService::answerCount(service->pending(QStringLiteral("unreadCount")), 7);
        Settle::runPending();
        QVERIFY(shown(panel(), QStringLiteral("notify.unreadChip")));
        QCOMPARE(findByName<QLabel>(panel(), QStringLiteral("notify.unreadChip"))->text(), QStringLiteral("未读 7"));
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), {}, 0);
    }

    void bannerStrip()
    {
        bannerDenied = true;
        openWith(sampleItems(1, 2), 2);
        QVERIFY(shown(panel(), QStringLiteral("notify.banner")));
        QStringList launched;
        host->setSettingsOpener(SystemSettingsOpener(
            [&launched](const QString &program, const QStringList &) {
                launched.append(program);
                return true;
            },
            [](const QString &name) { return QStringLiteral("/usr/bin/") + name; },
            []() { return QStringLiteral("ubuntu:GNOME"); }));
        QTest::mouseClick(findByName(panel(), QStringLiteral("notify.banner.action")), Qt::LeftButton);
        QCOMPARE(launched, QStringList{QStringLiteral("/usr/bin/gnome-control-center")});
        // Starting the settings program changes nothing about the permission, so the store still
        // says denied.
        QVERIFY(store->bannerDenied());
    }

    void linkMarksOnceAndRoutesWithRefId()
    {
        NotificationItem renew = sampleItem(42, false, NotificationLink::Renew, 3);
        openWith({renew, sampleItem(43, false, NotificationLink::Bill)}, 2);
        NotifyRowView *row = panel()->row(42);
        QVERIFY(row);
        QCOMPARE(row->objectName(), QStringLiteral("notify.row.42"));
        auto *action = findByName<NotifyButton>(panel(), QStringLiteral("notify.row.42.action"));
        QCOMPARE(action->text(), QStringLiteral("去续费 ›"));
        QTest::mouseClick(action, Qt::LeftButton);
        // Compared before settling: the route goes out with the click and does not wait for the
        // mark-read call.
        QCOMPARE(routes, QList<NotifyRoute>{NotifyRoute::renew(3)});
        Settle::runPending();
        // One click on the link gives one call, so the row around it does not count the same press
        // again.
        QCOMPARE(service->callsOf(QStringLiteral("markRead")).size(), 1);
        QCOMPARE(service->callsOf(QStringLiteral("markRead")).at(0)->id, quint64(42));
        // The panel leaves closing to the root view.
        QVERIFY(store->isOpen());
        FakeNotificationService::answerRead(service->pending(QStringLiteral("markRead")), 1, 1);
        Settle::runPending();
        QCOMPARE(panel()->row(42), row);
        QCOMPARE(row->accessibleDescription(), QStringLiteral("已读"));
        QVERIFY(!row->showsDot());
    }

    void rowClickMarksWithoutRoute()
    {
        openWith({sampleItem(7)}, 1);
        NotifyRowView *row = panel()->row(7);
        QCOMPARE(row->accessibleDescription(), QStringLiteral("未读"));
        QVERIFY(row->showsDot());
        // Near the top edge and halfway across, a point of the row that is not the action link.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, 4));
        Settle::runPending();
        QVERIFY(routes.isEmpty());
        QCOMPARE(service->callsOf(QStringLiteral("markRead")).size(), 1);
        FakeNotificationService::answerRead(service->pending(QStringLiteral("markRead")), 1, 0);
        Settle::runPending();
        QVERIFY(!row->showsDot());
    }

    void rowAnswersReturnAndSpace_data() { addPressKeyRows({QStringLiteral("notify.row.7")}); }

    // A notification's row is pressed by Return, Enter and Space alike.
    void rowAnswersReturnAndSpace()
    {
        QFETCH(QString, name);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        openWith({sampleItem(7)}, 1);
        auto *row = findByName<NotifyRowView>(panel(), name);
        QVERIFY(row);
        QCOMPARE(clicksFromKey(row, key, modifiers), 1);
        Settle::runPending();
        QCOMPARE(service->callsOf(QStringLiteral("markRead")).size(), 1);
    }

    void rowIcons_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("batch") << int(NotificationKind::BatchDone) << "批次完成" << "shippingbox";
        QTest::newRow("composite") << int(NotificationKind::CompositeDone) << "x" << "video.badge.checkmark";
        QTest::newRow("failed") << int(NotificationKind::TaskFailedRefunded) << "x" << "exclamationmark.circle";
        // For an insufficient balance the title picks the icon, and it has to match whole: one
        // trailing space already gives creditcard in place of lock.
        QTest::newRow("lock") << int(NotificationKind::InsufficientBalance) << "余额不足 · 成片已暂存" << "lock";
        QTest::newRow("extra space") << int(NotificationKind::InsufficientBalance) << "余额不足 · 成片已暂存 " << "creditcard";
        QTest::newRow("other balance") << int(NotificationKind::InsufficientBalance) << "余额不足 · 任务未创建" << "creditcard";
        QTest::newRow("expired") << int(NotificationKind::SubscriptionExpired) << "x" << "calendar";
        QTest::newRow("unknown") << int(NotificationKind::Unknown) << "x" << "bell";
    }

    void rowIcons()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        NotificationItem item = sampleItem(1);
        item.kind = NotificationKind(kind);
        item.title = title;
        NotifyRowView row(item, clock->now());
        QCOMPARE(row.icon().symbol, symbol);
        if (item.kind == NotificationKind::Unknown) {
            QCOMPARE(row.icon().tile, NotifyColors::tileNeutral());
            QCOMPARE(row.icon().ink, DSColor::inkFaint());
        }
    }

    void rowTexts()
    {
        NotificationItem item = sampleItem(5, false, std::nullopt);
        item.title = QStringLiteral("<b>x</b>");
        item.body = QStringLiteral("<i>body</i>");
        // The time line goes through three states in turn: the raw text, nothing once that is
        // cleared, and the age once createdAt is set, where 180 s give 3 minutes.
        item.createdAtRaw = QStringLiteral("2025/03/01");
        NotifyRowView row(item, clock->now());
        row.resize(380, row.heightForWidth(380));
        // Drawn as the text itself, markup and all.
        QCOMPARE(row.shownTitle(), QStringLiteral("<b>x</b>"));
        QCOMPARE(row.item().body, QStringLiteral("<i>body</i>"));
        QCOMPARE(row.timeText(), QStringLiteral("2025/03/01"));
        QVERIFY(!row.actionLink());
        item.createdAtRaw.clear();
        row.setItem(item, clock->now());
        QCOMPARE(row.timeText(), QString());
        item.createdAt = clock->now().addSecs(-180);
        row.setItem(item, clock->now());
        QCOMPARE(row.timeText(), QStringLiteral("3 分钟前"));
        // A link added later by setItem() makes the action appear, named after the item's id.
        item.link = NotificationLink::Downloads;
        row.setItem(item, clock->now());
        QVERIFY(row.actionLink());
        QCOMPARE(row.actionLink()->objectName(), QStringLiteral("notify.row.5.action"));
        QCOMPARE(row.actionLink()->text(), QStringLiteral("打开成片下载 ›"));
    }

    void actionTexts()
    {
        QCOMPARE(notifyActionText(NotificationLink::Downloads), QStringLiteral("打开成片下载 ›"));
        QCOMPARE(notifyActionText(NotificationLink::Bill), QStringLiteral("查看消费记录 ›"));
        QCOMPARE(notifyActionText(NotificationLink::Recharge), QStringLiteral("去充值 ›"));
        QCOMPARE(notifyActionText(NotificationLink::Renew), QStringLiteral("去续费 ›"));
        QCOMPARE(notifyActionText(std::nullopt), QString());
    }

    void longTitleStaysOnOneLineLongBodyWraps()
    {
        NotificationItem item = sampleItem(1);
        item.title = QString(80, QChar(0x6587));
        item.createdAt = clock->now().addSecs(-600);
        // Copied before the long body is set, so the two rows share title and time, and the
        // difference in height comes from the body alone.
        NotificationItem shortItem = item;
        shortItem.id = 2;
        shortItem.body = QStringLiteral("短");
        item.body = QString(200, QChar(0x5B57));
        openWith({item, shortItem}, 2);
        NotifyRowView *row = panel()->row(1);
        // The body wraps and makes the row taller; the title is cut to one line.
        QVERIFY(row->height() > panel()->row(2)->height() + 20);
        QVERIFY(row->shownTitle() != item.title);
        // Cut with the single character U+2026, unlike banner texts, which end in three dots.
        QVERIFY(row->shownTitle().endsWith(QChar(0x2026)));
        QCOMPARE(row->timeText(), QStringLiteral("10 分钟前"));
    }

    void filterChipsTellWhichIsChosen()
    {
        openWith(sampleItems(1, 2), 2);
        QWidget *all = findByName(panel(), QStringLiteral("notify.filter.all"));
        QWidget *unread = findByName(panel(), QStringLiteral("notify.filter.unread"));
        QVERIFY(all && unread);
        QCOMPARE(all->accessibleDescription(), QStringLiteral("已选"));
        QCOMPARE(unread->accessibleDescription(), QStringLiteral("未选"));
        QTest::mouseClick(unread, Qt::LeftButton);
        Settle::runPending();
        if (FakeNotificationService::CallPtr call = service->pending(QStringLiteral("list")))
            FakeNotificationService::answerPage(call, {}, 0);
        Settle::runPending();
        QCOMPARE(findByName(panel(), QStringLiteral("notify.filter.all"))->accessibleDescription(), QStringLiteral("未选"));
        QCOMPARE(findByName(panel(), QStringLiteral("notify.filter.unread"))->accessibleDescription(),
                 QStringLiteral("已选"));
    }

    void listLiesOnTheWhiteCard()
    {
        // Read rows draw no fill of their own: between and beside them the
        // list shows the card's white.
        QList<NotificationItem> items;
        for (quint64 id = 1; id <= 3; ++id)
            items.append(sampleItem(id, true));
        openWith(items, 3);
        QScrollArea *list = panel()->list();
        const QImage image = panel()->grab().toImage();
        QVERIFY(!image.isNull());
        // Two samples: 3 pixels inside the list's corner, and just under the first row, where the
        // gap to the next one lies. name() compares the colours without alpha.
        const QPoint corner = list->mapTo(panel(), QPoint(3, 3));
        QCOMPARE(image.pixelColor(corner * image.devicePixelRatio()).name(), DSColor::white().name());
        const QWidget *row = panel()->row(1);
        const QPoint between = row->mapTo(panel(), QPoint(row->width() / 2, row->height() + 1));
        QCOMPARE(image.pixelColor(between * image.devicePixelRatio()).name(), DSColor::white().name());
    }

    void bodyBreaksAtLineBreaks()
    {
        NotificationItem oneLine = sampleItem(1, true, std::nullopt);
        oneLine.body = QStringLiteral("第一行第二行");
        NotificationItem twoLines = oneLine;
        twoLines.body = QStringLiteral("第一行\n第二行");
        NotifyRowView one(oneLine, clock->now());
        NotifyRowView two(twoLines, clock->now());
        // Six characters fit on one line at 380 wide, so the line break alone must add at least
        // one line of designFont(11).
        const int lineHeight = QFontMetrics(designFont(11)).height();
        QVERIFY(two.heightForWidth(380) >= one.heightForWidth(380) + lineHeight);
    }

    void rowHeightsKeptPerWidth()
    {
        NotificationItem item = sampleItem(1);
        item.body = QString(120, QChar(0x5B57));
        NotifyRowView row(item, clock->now());
        // Giving the row a body text made here lets the test read how often it was laid out: two
        // widths, two layouts, and none for the repeats.
        auto body = std::make_shared<NotifyBodyText>(item.body);
        row.shareBody(body);
        const int narrow = row.heightForWidth(300);
        const int wide = row.heightForWidth(380);
        QVERIFY(narrow > wide);
        QCOMPARE(body->layoutsMade(), 2);
        // Asked again at either width (as a layout pass does): the kept
        // heights, the body not laid out again.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(row.heightForWidth(300), narrow);
            QCOMPARE(row.heightForWidth(380), wide);
        }
        QCOMPARE(body->layoutsMade(), 2);
        // A new body is measured again.
        item.body = QStringLiteral("短");
        row.setItem(item, clock->now());
        // setItem() has to drop the kept heights, or the row would stay as tall as for 120
        // characters.
        QVERIFY(row.heightForWidth(300) < narrow);
    }

    void rowsMadeOnlyNearTheShownPart()
    {
        openWithRows(60, 60);
        QCOMPARE(panel()->rowCount(), 60);
        // rowCount() is the length of the list, rowsMade() the number of rows that have a widget.
        // The second has to stay below 60, since the card is far too low for them all.
        const int made = panel()->rowsMade();
        QVERIFY2(made > 0 && made < 60, qPrintable(QString::number(made)));
        QScrollArea *list = panel()->list();
        QWidget *viewport = list->viewport();
        // True for an existing, visible row that overlaps the viewport; a null pointer gives
        // false, so a row never made can be passed in.
        const auto inView = [viewport](QWidget *row) {
            return row && row->isVisible()
                && viewport->rect().intersects(QRect(row->mapTo(viewport, QPoint(0, 0)), row->size()));
        };
        QVERIFY(inView(findByName(panel(), QStringLiteral("notify.row.1"))));
        QVERIFY(!panel()->findChild<QWidget *>(QStringLiteral("notify.row.60")));
        // The end of the list: its last row is made and shown where the
        // rows above it end, the first one is put away.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        Settle::runPending();
        NotifyRowView *last = findByName<NotifyRowView>(panel(), QStringLiteral("notify.row.60"));
        QVERIFY(inView(last));
        QCOMPARE(last->height(), last->heightForWidth(last->width()));
        NotifyRowView *above = panel()->row(59);
        // bottom() + 1 is the first pixel under row 59, and rows lie 3 apart, so the last row
        // starts where the real heights above it end, not where a guess put it.
        QCOMPARE(above->geometry().bottom() + 1 + 3, last->y());
        QVERIFY(!findByName(panel(), QStringLiteral("notify.row.1"))->isVisible());
        // Back at the top: the first row is the one made before.
        QWidget *first = panel()->findChild<QWidget *>(QStringLiteral("notify.row.1"));
        list->verticalScrollBar()->setValue(0);
        Settle::runPending();
        // Rows put away are kept and used again: the pointer taken while row 1 was out of view
        // must be the one shown after scrolling back.
        QCOMPARE(findByName(panel(), QStringLiteral("notify.row.1")), first);
        QVERIFY(inView(first));
    }

    void screenFollowsEveryChangeOfTheCard()
    {
        // A short card that grows to the cap, shows its footer, takes pages,
        // scrolls and shrinks again: each change repaints only what it
        // moved, and the screen never keeps a stale edge, shadow or row.
        openWith(sampleItems(1, 3), 3);
        QVERIFY(screenShowsAFreshPaint("three rows"));
        const int shortHeight = panel()->height();
        store->setFilter(NotifyFilter::Unread);
        Settle::runPending();
        QVERIFY(screenShowsAFreshPaint("loading the unread"));
        QVERIFY(service->pending(QStringLiteral("list")));
        // screenShowsAFreshPaint() settles first, so no settle is needed after an answer. The
        // pages are ids 10 to 29, 30 to 49 and 50 to 54: 20 + 20 + 5 = 45, so the last one reaches
        // the total.
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), sampleItems(10, 20), 45);
        QVERIFY(screenShowsAFreshPaint("twenty unread"));
        QVERIFY(panel()->height() > shortHeight);
        spawn(store->loadMore(), "test.loadMore");
        QVERIFY(screenShowsAFreshPaint("loading more"));
        QVERIFY(service->pending(QStringLiteral("list")));
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), sampleItems(30, 20), 45);
        QVERIFY(screenShowsAFreshPaint("a page appended"));
        QScrollBar *bar = panel()->list()->verticalScrollBar();
        // Here the card asks for the third page by itself because its end is in view; the second
        // was asked for by the test.
        bar->setValue(bar->maximum());
        QVERIFY(screenShowsAFreshPaint("scrolled to the end, loading more"));
        QVERIFY(service->pending(QStringLiteral("list")));
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), sampleItems(50, 5), 45);
        QVERIFY(screenShowsAFreshPaint("the last page"));
        store->setFilter(NotifyFilter::All);
        Settle::runPending();
        QVERIFY(service->pending(QStringLiteral("list")));
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), sampleItems(1, 2), 2);
        QVERIFY(screenShowsAFreshPaint("two rows"));
        QVERIFY(panel()->height() < shortHeight);
    }

    void pageBelowTheShownRowsRepaintsNoneOfThem()
    {
        openWith(sampleItems(1, 20), 45);
        spawn(store->loadMore(), "test.loadMore");
        Settle::runPending();
        QVERIFY(service->pending(QStringLiteral("list")));
        // The call for more is already under way before counting begins, so the paints counted are
        // those caused by the page's arrival.
        const QHash<QString, int> paints = paintsDuring([this] {
            FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), sampleItems(21, 20), 45);
            Settle::runPending();
        });
        QCOMPARE(panel()->rowCount(), 40);
        // The header and the rows on screen stay as they were painted.
        for (const QString &name : {QStringLiteral("notify.unreadChip"), QStringLiteral("notify.readAll"),
                                    QStringLiteral("notify.filter.all"), QStringLiteral("notify.row.1")})
            QVERIFY2(!paints.contains(name), qPrintable(name));
        // Few repaints must not mean stale ones, so the screen is compared as well.
        QVERIFY(screenShowsAFreshPaint("a page below the shown rows"));
    }

    // An appended page is looked at alone, however long the list: the rows
    // before it stay as they are. Ids already shown add no row, a page of
    // them nothing at all.
    void appendedPageIsLookedAtAlone_data()
    {
        QTest::addColumn<int>("loaded");
        QTest::newRow("200 rows") << 200;
        QTest::newRow("2,000 rows") << 2000;
    }

    void appendedPageIsLookedAtAlone()
    {
        QFETCH(int, loaded);
        // The total of 100,000 is out of reach, so the list counts as unfinished and each
        // loadMore() below sends a call.
        openWithRows(loaded, 100000);
        QCOMPARE(panel()->rowCount(), loaded);
        NotifyRowView *first = panel()->row(1);
        // A running count, so the difference across the append is what matters.
        const qint64 before = panel()->itemsSynced();
        spawn(store->loadMore(), "test.loadMore");
        Settle::runPending();
        // With 200 loaded the page is ids 196 to 215: five are known, 15 are new. Hence 215 rows
        // and 15 items looked at, the same 15 for 2,000 rows, where a pass over the whole list
        // would give at least 2,000.
        QList<NotificationItem> page = sampleItems(quint64(loaded) - 4, 20); // five already shown
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), page, 100000);
        Settle::runPending();
        QCOMPARE(panel()->rowCount(), loaded + 15);
        QCOMPARE(panel()->itemsSynced() - before, 15);
        QCOMPARE(panel()->row(1), first);
        QCOMPARE(panel()->row(quint64(loaded) + 15)->shownTitle(), store->items().last().title);

        // A page of rows already shown: nothing changes.
        spawn(store->loadMore(), "test.loadMore");
        Settle::runPending();
        // Ids 1 to 20 are all held: the count stays and row 1 keeps its widget.
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), sampleItems(1, 20), 100000);
        Settle::runPending();
        QCOMPARE(panel()->rowCount(), loaded + 15);
        QCOMPARE(panel()->row(1), first);
    }

    // After pages were appended, a change inside the list (a row marked
    // read) and a reload (other rows under the same ids) are shown whole:
    // no row keeps what it showed before.
    void changeAfterAnAppendIsShownWhole()
    {
        openWith(sampleItems(1, 20), 100);
        spawn(store->loadMore(), "test.loadMore");
        Settle::runPending();
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), sampleItems(21, 20), 100);
        Settle::runPending();
        QCOMPARE(panel()->rowCount(), 40);
        // The order matters: the append comes first, so a card that looks at new rows alone would
        // miss this change further up.
        QTest::mouseClick(panel()->row(2), Qt::LeftButton, {}, QPoint(10, 4));
        Settle::runPending();
        FakeNotificationService::answerRead(service->pending(QStringLiteral("markRead")), 1, 1);
        Settle::runPending();
        QVERIFY(panel()->row(2)->item().isRead);
        QVERIFY(!panel()->row(1)->item().isRead);

        store->setFilter(NotifyFilter::Unread);
        Settle::runPending();
        // Same ids as before with new titles: rows matched by id must still take over the new
        // text. The old ids beyond 3 have to go.
        QList<NotificationItem> renamed = sampleItems(1, 3);
        for (NotificationItem &item : renamed)
            item.title = QStringLiteral("新标题 ") + QString::number(item.id);
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), renamed, 3);
        Settle::runPending();
        QCOMPARE(panel()->rowCount(), 3);
        QCOMPARE(panel()->row(1)->shownTitle(), QStringLiteral("新标题 1"));
        QCOMPARE(panel()->row(3)->shownTitle(), QStringLiteral("新标题 3"));
        QVERIFY(!panel()->row(21));
    }

    // A page that arrives while the card is closed, and the card opened
    // again: it shows the fresh first page, not the page that came late.
    void pageArrivingWhileClosedIsNotShown()
    {
        openWith(sampleItems(1, 20), 100);
        spawn(store->loadMore(), "test.loadMore");
        Settle::runPending();
        // Held on to so that it can be answered after the panel has closed. The next opening uses
        // ids 101 to 105, which cannot be mistaken for the late 21 to 40.
        const FakeNotificationService::CallPtr late = service->pending(QStringLiteral("list"));
        QVERIFY(late);
        store->close();
        Settle::runPending();
        FakeNotificationService::answerPage(late, sampleItems(21, 20), 100);
        Settle::runPending();
        openWith(sampleItems(101, 5), 5);
        QCOMPARE(panel()->rowCount(), 5);
        QVERIFY(!panel()->row(21));
        QCOMPARE(panel()->row(101)->shownTitle(), store->items().first().title);
    }

    void changeBesideTheListMovesTimesOnOnly()
    {
        QList<NotificationItem> items = sampleItems(1, 3);
        items[0].createdAt = clock->now().addSecs(-180);
        openWith(items, 3);
        NotifyRowView *first = panel()->row(1);
        QCOMPARE(first->timeText(), QStringLiteral("3 分钟前"));
        // An unread count that changes beside the list: the rows stay, their
        // times move on with the clock.
        clock->advance(120000);
        // The clock is now 120,000 ms on, so 3 minutes become 5. The list itself does not change:
        // row 1 keeps its widget and no row is made beyond the three.
        spawn(store->refreshUnread(), "test.refreshUnread");
        Settle::runPending();
        FakeNotificationService::answerCount(service->pending(QStringLiteral("unreadCount")), 7);
        Settle::runPending();
        QCOMPARE(findByName(panel(), QStringLiteral("notify.unreadCount"))->accessibleDescription(), QStringLiteral("7"));
        QCOMPARE(panel()->row(1), first);
        QCOMPARE(first->timeText(), QStringLiteral("5 分钟前"));
        QCOMPARE(panel()->rowsMade(), 3);
    }

    void longListMeasuredNearTheTopFirst()
    {
        // Opened by hand and not with openWith(), because idle measuring has to be held back
        // before the first page arrives.
        store->open();
        Settle::runPending();
        // What opening itself measures, whatever time the machine takes.
        auto *column = panel()->findChild<LazyColumn *>();
        QVERIFY(column);
        column->holdIdleMeasuring(true);
        FakeNotificationService::answerCount(service->pending(QStringLiteral("unreadCount")), 2);
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), sampleItems(1, 20), 1000);
        Settle::runPending();
        // 1,000 rows at 20 a page are 50 pages, of which this answers 49.
        pageInRows(1000, 1000);
        QCOMPARE(panel()->rowCount(), 1000);
        // Opening, and the pages appended below, lay out the rows shown, not
        // all of them.
        QVERIFY2(panel()->rowsMeasured() < 500, qPrintable(QString::number(panel()->rowsMeasured())));
        QVERIFY(findByName(panel(), QStringLiteral("notify.row.1"))->isVisible());
        // The others while idle.
        column->holdIdleMeasuring(false);
        // Waits for the idle work to finish; its pace depends on the machine.
        QTRY_COMPARE(panel()->rowsMeasured(), 1000);
    }

    void shortListAsksForMoreOnce()
    {
        openWith(sampleItems(1, 20), 45);
        // Twenty rows fill a tall card: nothing asked.
        Settle::runPending();
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), 1);
        // Scrolling to the end asks once.
        panel()->list()->verticalScrollBar()->setValue(panel()->list()->verticalScrollBar()->maximum());
        Settle::runPending();
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), 2);
        // Moves one pixel while the page is under way: the end is still close, but no third call
        // may follow.
        panel()->list()->verticalScrollBar()->setValue(panel()->list()->verticalScrollBar()->maximum() - 1);
        Settle::runPending();
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), 2);
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), sampleItems(21, 5), 45);
        Settle::runPending();
    }

    void listShorterThanTheAreaAsksAtOnce()
    {
        // A full first page that does not fill a very tall window.
        window->resize(1100, 2600);
        Settle::runPending();
        openWith(sampleItems(1, 20), 45);
        // Nobody scrolls here: the rows leave room under them, and that alone asks for page 2.
        QTRY_COMPARE(service->callsOf(QStringLiteral("list")).size(), 2);
        QCOMPARE(service->pending(QStringLiteral("list"))->index, 2);
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), sampleItems(21, 20), 45);
        Settle::runPending();
        // Still short of the area: the flag stayed set, so nothing more is asked.
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), 2);
    }

    void closedMidReadAll()
    {
        openWith(sampleItems(1, 2), 2);
        QTest::mouseClick(findByName(panel(), QStringLiteral("notify.readAll")), Qt::LeftButton);
        Settle::runPending();
        store->close();
        Settle::runPending();
        QVERIFY(!panel());
        // The answer comes after closing, and the store still takes it: the count is 0 and the
        // list is read again.
        FakeNotificationService::answerRead(service->pending(QStringLiteral("readAll")), 2, 0);
        Settle::runPending();
        QCOMPARE(store->unread(), std::optional<qint64>(0));
        // The reload after read-all runs with the panel closed.
        FakeNotificationService::answerPage(service->pending(QStringLiteral("list")), {}, 0);
        Settle::runPending();
    }

    void destroyedWithWorkInFlight()
    {
        openWith(sampleItems(1, 20), 45);
        // A further page under way, with read-all and a mark-read.
        panel()->list()->verticalScrollBar()->setValue(panel()->list()->verticalScrollBar()->maximum());
        Settle::runPending();
        QVERIFY(service->pending(QStringLiteral("list")));
        QTest::mouseClick(findByName(panel(), QStringLiteral("notify.readAll")), Qt::LeftButton);
        QTest::mouseClick(panel()->row(1), Qt::LeftButton, {}, QPoint(10, 4));
        Settle::runPending();
        // Taken after the settle, when the actions above have had their turn to send calls. The
        // window's end must leave this number unchanged, the store's end must bring it to 0.
        const int pending = service->pendingCount();
        QVERIFY(pending > 0);
        window.reset();
        Settle::runPending();
        // The store outlives the panel: its work runs on.
        QCOMPARE(service->pendingCount(), pending);
        store.reset();
        Settle::runPending();
        // The store's work went with it.
        QCOMPARE(service->pendingCount(), 0);
    }
};

TESSARAN_TEST_MAIN(TestNotifyPanel)
#include "tst_notifypanel.moc"
