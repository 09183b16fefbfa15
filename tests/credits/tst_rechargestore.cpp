/*
 * Drives RechargeStore with a fake pay service and a clock moved by hand, through loading packages
 * and the balance, placing an order, polling it until it is paid or cancelled, and handing it to
 * the BalanceCenter's watch and back. A test sets the service's answers first, then acts on the
 * store and moves the clock, then reads the store, the center and the service's call records.
 * Store, center and service share one clock, so the order of polls and delayed answers is fixed to
 * the millisecond. The last tests check pure results: counts and texts worked out from a gap or a
 * package, and payment images read back with zbar.
 */
#include "credits/PaymentQRImage.h"
#include "credits/RechargeStore.h"
#include "support/FakeClock.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include "FakePayService.h"

#include <QSignalSpy>

#include <QPainter>

#include <zbar.h>

namespace {

// Builds a package from amounts in fen and tokens. A nonzero percent marks it as a percentage
// package, which the store drops from its list, so the default of 0 keeps it on offer.
TokenPackage package(quint64 id, qint64 fen, qint64 token, qint64 gift = 0, qint64 percent = 0)
{
    TokenPackage p;
    p.id = id;
    p.name = QStringLiteral("p") + QString::number(id);
    p.amountFen = fen;
    p.token = token;
    p.giftToken = gift;
    p.usePercentStatement = percent;
    return p;
}

// Every QR code zbar finds in the image, as UTF-8 text.
QStringList decodeQR(const QImage &source)
{
    // One byte of brightness per pixel is the layout that zbar's Y800 format expects.
    const QImage grey = source.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    pixels.reserve(grey.width() * grey.height());
    // Copies row by row because QImage pads each scan line to a multiple of four bytes, while zbar
    // reads the rows back to back. A 225 pixel wide image would have 228 byte lines, and copying
    // the buffer whole would skew it.
    for (int y = 0; y < grey.height(); ++y)
        pixels.append(reinterpret_cast<const char *>(grey.constScanLine(y)), grey.width());
    zbar::ImageScanner scanner;
    // Turns off every symbology first, so that the next call leaves QR as the only one enabled and
    // no stray barcode reading can join the result.
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    // Asks for the payload bytes as they are, without zbar guessing a character set; they are then
    // read as UTF-8 below.
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
    // The zbar image points into pixels and makes no copy, so pixels must stay alive and unchanged
    // until the symbols have been read.
    zbar::Image image(unsigned(grey.width()), unsigned(grey.height()), "Y800", pixels.constData(),
                      static_cast<unsigned long>(pixels.size()));
    scanner.scan(image);
    QStringList found;
    for (auto symbol = image.symbol_begin(); symbol != image.symbol_end(); ++symbol)
        found.append(QString::fromStdString(symbol->get_data()));
    return found;
}

} // namespace

class TestRechargeStore : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order of declaration, so the clock, which the others point
    // to, goes last even when cleanup has not run.
    std::unique_ptr<FakeClock> clock;
    std::shared_ptr<FakePayService> pay;
    std::unique_ptr<BalanceCenter> center;
    std::unique_ptr<RechargeStore> store;
    int paidCalls = 0;

    // Runs the work that is due now without moving time. Calls with no delay set finish here,
    // while polls and delayed answers wait for advance.
    void settle() { clock->runDue(); }

    // Can be called again within a test: the new store is built before the assignment destroys the
    // old one. Without a gap the store behaves as a plain recharge panel.
    void makeStore(std::optional<RechargeGapContext> gap = std::nullopt)
    {
        store = std::make_unique<RechargeStore>(pay, gap, *center, clock.get());
        // The store is also the context object, so the connection ends with it. A payment seen
        // after the store is gone therefore cannot raise the count.
        QObject::connect(store.get(), &RechargeStore::paid, store.get(), [this] { ++paidCalls; });
    }

    // A started store with the packages loaded.
    void startLoaded()
    {
        makeStore();
        store->start();
        settle();
        // A failed QVERIFY returns from this helper only; the calling test goes on, though it is
        // already marked as failed.
        QVERIFY(!store->loading());
    }

    // Chooses a package and lets the order appear.
    void choose(int index)
    {
        store->select(index);
        settle();
    }

private Q_SLOTS:
    // Runs before each test function and before each data row, so no row sees orders, errors or
    // call counts left by another.
    void init()
    {
        clock = std::make_unique<FakeClock>();
        pay = std::make_shared<FakePayService>(clock.get());
        // 202 is the percentage package and is filtered out, so the indices used with choose are 0
        // for 201, 1 for 206 and 2 for 207. 206 and 207 cost the same but give different token
        // amounts.
        pay->packageList = {package(201, 3900, 390), package(202, 9800, 980, 0, 5), package(206, 398000, 39800),
                            package(207, 398000, 40000)};
        pay->balanceValue = 700;
        center = std::make_unique<BalanceCenter>(clock.get());
        paidCalls = 0;
    }

    void cleanup()
    {
        // The store goes first because it refers to the center and the clock. Work still due after
        // both are gone is then run while the service and the clock exist, and the clock is
        // released last.
        store.reset();
        center.reset();
        settle();
        pay.reset();
        clock.reset();
    }

    // Building the store is enough to give the center its service; start has not been called here.
    void creationProvidesTheService()
    {
        makeStore();
        QCOMPARE(center->service().get(), pay.get());
    }

    void loadFiltersPreselectsAndPublishesTheBalance()
    {
        makeStore();
        store->start();
        // Loading is already true when start returns, before any queued work has run.
        QVERIFY(store->loading());
        settle();
        QVERIFY(!store->loading());
        QCOMPARE(store->packages().size(), 3); // the percentage package is not offered
        QCOMPARE(store->packages().at(1).id, quint64(206));
        QCOMPARE(store->defaultPackageIndex(), std::optional<int>(1));
        QCOMPARE(store->selected(), std::optional<int>(1));
        // The title uses yuan: 398000 fen / 100 = 3980, with no decimals shown for a whole amount.
        QCOMPARE(store->payTitle(), QStringLiteral("微信扫码支付 ¥3980"));
        QCOMPARE(store->liveBalance(), std::optional<qint64>(700));
        // The balance the store reads is also published to the center, so both hold 700.
        QCOMPARE(center->tokens(), std::optional<qint64>(700));
        QVERIFY(center->loaded());
        QVERIFY(!store->order()); // preselection places no order
        QVERIFY(pay->createdFor.isEmpty());
    }

    void withoutTheDefaultPackageNothingIsSelected()
    {
        pay->packageList = {package(201, 3900, 390)};
        startLoaded();
        QCOMPARE(store->selected(), std::optional<int>());
        QCOMPARE(store->payTitle(), QStringLiteral("选一档套餐，立刻出微信二维码"));
    }

    // Only a business error that carries a message has its own text shown. An empty message and a
    // network error both fall back to the general retry text, and the network error's own text "x"
    // never appears.
    void packageFailureShowsTheErrorAndStillReadsTheBalance_data()
    {
        QTest::addColumn<bool>("business");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("business message") << true << QStringLiteral("套餐维护中") << QStringLiteral("套餐维护中");
        QTest::newRow("business without message") << true << QString() << QStringLiteral("网络异常，请重试");
        QTest::newRow("network") << false << QString() << QStringLiteral("网络异常，请重试");
    }

    void packageFailureShowsTheErrorAndStillReadsTheBalance()
    {
        QFETCH(bool, business);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        pay->packagesError = business ? APIError::business(7, message) : APIError::network(QStringLiteral("x"));
        startLoaded();
        QCOMPARE(store->errorMsg(), std::optional<QString>(shown));
        QVERIFY(store->packages().isEmpty());
        QCOMPARE(store->liveBalance(), std::optional<qint64>(700));
        // The balance is asked for once even though the package list failed, so one failure does
        // not hide the other result.
        QCOMPARE(pay->balanceCalls, 1);
    }

    void balanceFailureIsSilent()
    {
        // Gives the center an older value, so that the test can tell a kept balance from one that
        // was cleared or overwritten.
        center->setTokens(55);
        pay->balanceValue.reset();
        startLoaded();
        QVERIFY(!store->liveBalance());
        QCOMPARE(center->tokens(), std::optional<qint64>(55));
        QVERIFY(!store->errorMsg());
    }

    void secondStartWhileRunningDoesNothing()
    {
        startLoaded();
        // Starting again without a stop in between must not load the packages a second time. After
        // a stop it does load them again, as the take-back test shows.
        store->start();
        settle();
        QCOMPARE(pay->packagesCalls, 1);
    }

    void choosingPlacesAnOrderShowsItsCodeAndPolls()
    {
        startLoaded();
        choose(0);
        QVERIFY(store->order());
        QCOMPARE(store->order()->orderNo, QStringLiteral("501"));
        QCOMPARE(pay->createdFor, QList<quint64>{201});
        QCOMPARE(store->orderState(), std::optional<OrderState>(OrderState::pending));
        QCOMPARE(store->orderStateText(), std::optional<QString>(QStringLiteral("待支付")));
        QVERIFY(!store->qrImage().isNull());
        QVERIFY(store->ticket());
        // The first poll comes a full 2000 ms after the order appears: nothing at 1999, one
        // request at 2000, and a second at 4000.
        clock->advance(1999);
        QCOMPARE(pay->statusCalls.size(), 0);
        clock->advance(1);
        QCOMPARE(pay->statusCalls, QStringList{QStringLiteral("501")});
        clock->advance(2000);
        QCOMPARE(pay->statusCalls.size(), 2);
    }

    void paidOrderEndsPollingRereadsAndReports()
    {
        startLoaded();
        choose(0);
        // The new balance has to be in place before the poll, because the store reads the balance
        // again as soon as it learns of the payment.
        pay->balanceValue = 40700;
        pay->status = [](const QString &) { return OrderState::paid; };
        clock->advance(2000);
        QCOMPARE(store->orderState(), std::optional<OrderState>(OrderState::paid));
        QCOMPARE(store->orderStateText(), std::optional<QString>(QStringLiteral("已到账")));
        QCOMPARE(paidCalls, 1);
        QCOMPARE(store->liveBalance(), std::optional<qint64>(40700));
        QCOMPARE(center->tokens(), std::optional<qint64>(40700));
        // A paid order gives up its ticket, so it can't be reused for another payment of the same
        // package.
        QVERIFY(!store->ticket());
        // Five more intervals would fit in this time; the counts staying at one prove that polling
        // has ended and the payment is reported once.
        clock->advance(10000);
        QCOMPARE(pay->statusCalls.size(), 1);
        QCOMPARE(paidCalls, 1);
    }

    void cancelledOrderEndsPolling()
    {
        startLoaded();
        choose(0);
        pay->status = [](const QString &) { return OrderState::cancelled; };
        clock->advance(2000);
        QCOMPARE(store->orderStateText(), std::optional<QString>(QStringLiteral("已取消")));
        QVERIFY(!store->qrImage().isNull()); // the code stays on the square
        clock->advance(10000);
        QCOMPARE(pay->statusCalls.size(), 1);
        QCOMPARE(paidCalls, 0);
        // A new choice of the same package needs a new order.
        choose(0);
        // The second choice comes two intervals after polling ended and well inside the reuse
        // window, so it is the cancelled state that forces the new order.
        QCOMPARE(pay->createdFor.size(), 2);
    }

    void statusFailuresKeepPolling()
    {
        startLoaded();
        choose(0);
        int calls = 0;
        // The first request throws and the second answers pending. Reaching two calls shows that a
        // failed poll still schedules the next one, and the error stays off the panel.
        pay->status = [&calls](const QString &) -> OrderState {
            if (++calls == 1)
                throw APIError::network(QStringLiteral("x"));
            return OrderState::pending;
        };
        clock->advance(2000);
        clock->advance(2000);
        QCOMPARE(calls, 2);
        QVERIFY(!store->errorMsg());
    }

    void sameTicketWithinTheWindowReusesTheOrder()
    {
        startLoaded();
        choose(0);
        const NativeOrder first = *store->order();
        // The order was placed at 0 s, and 299 s is still inside the reuse window. Polls have gone
        // out every 2 s, the latest at 298 s, so the old schedule would poll next at 300 s.
        clock->advance(299000);
        const int pollsBefore = int(pay->statusCalls.size());
        choose(0);
        QCOMPARE(pay->createdFor.size(), 1);
        QCOMPARE(*store->order(), first);
        QVERIFY(!store->notice());
        // The same order is back on screen, so there is no older code to warn about and nothing
        // for the center to watch.
        QCOMPARE(center->watchCount(), 0);
        // Polling restarted: the next poll comes a full interval later.
        clock->advance(1999);
        QCOMPARE(int(pay->statusCalls.size()), pollsBefore);
        clock->advance(1);
        QCOMPARE(int(pay->statusCalls.size()), pollsBefore + 1);
        // The window counts from the first placement.
        clock->advance(1000);
        choose(0);
        QCOMPARE(pay->createdFor.size(), 2);
        QVERIFY(store->order()->orderNo != first.orderNo);
        QVERIFY(center->isWatching(first.orderNo));
        QCOMPARE(store->notice(), std::optional<QString>(RechargeStore::switchNotice()));
    }

    // The first code can still be scanned and paid after a switch, so its order moves to the
    // center's watch and the user is told to scan only the new one.
    void anotherPackageRetiresThePendingOrderToTheWatch()
    {
        startLoaded();
        choose(0);
        const QString first = store->order()->orderNo;
        choose(2);
        QCOMPARE(pay->createdFor, (QList<quint64>{201, 207}));
        QVERIFY(center->isWatching(first));
        QCOMPARE(store->notice(), std::optional<QString>(QStringLiteral("上一张码换档后仍可能被扫到，请只扫下面这张新码")));
        QCOMPARE(store->selected(), std::optional<int>(2));
        // Going back to the first package now places a third order (the
        // ticket belongs to the second).
        choose(0);
        QCOMPARE(pay->createdFor.size(), 3);
    }

    void backToTheKeptOrderAfterAFailedSwitchIsWatchedOnce()
    {
        startLoaded();
        choose(0);
        const QString first = store->order()->orderNo;
        pay->createError = APIError::network(QStringLiteral("x"));
        // The switch retires the first order before the new one fails, which leaves no order on
        // screen while the ticket still belongs to the first package.
        choose(2);
        QVERIFY(center->isWatching(first));
        QVERIFY(!store->order());
        pay->createError.reset();
        choose(0);
        // The two entries are the first order and the failed attempt for 207. Going back adds
        // none, because the ticket still matches package 201.
        QCOMPARE(pay->createdFor.size(), 2);
        QCOMPARE(store->order()->orderNo, first);
        QVERIFY(!center->isWatching(first));
        pay->balanceValue = 40700;
        pay->status = [](const QString &) { return OrderState::paid; };
        // Long enough for both the panel's 2 s poll and the watch's 5 s poll. A watch entry left
        // behind could report the same payment again.
        clock->advance(10000);
        QCOMPARE(paidCalls, 1);
    }

    void choicesWhilePlacingAreIgnored()
    {
        // Holds the create call open for a second, which gives the test a span in which an order
        // is being placed but does not yet exist.
        pay->createDelayMs = 1000;
        startLoaded();
        store->select(0);
        settle();
        QVERIFY(store->placingOrder());
        QVERIFY(!store->order());
        // Dropped rather than queued: the selection stays at 0, and no order for 207 follows once
        // the first one arrives.
        store->select(2);
        QCOMPARE(store->selected(), std::optional<int>(0));
        clock->advance(1000);
        QVERIFY(!store->placingOrder());
        QCOMPARE(pay->createdFor, QList<quint64>{201});
        QCOMPARE(store->order()->orderNo, QStringLiteral("501"));
    }

    void outOfRangeChoiceDoesNothing()
    {
        startLoaded();
        // Three packages are on offer, so 3 is one past the end. Both bad indices leave the
        // preselected 1 alone and place no order.
        store->select(3);
        store->select(-1);
        settle();
        QCOMPARE(store->selected(), std::optional<int>(1));
        QVERIFY(pay->createdFor.isEmpty());
    }

    void orderFailureShowsTheErrorUntilTheNextChoice()
    {
        startLoaded();
        pay->createError = APIError::business(3, QStringLiteral("下单太频繁"));
        choose(0);
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("下单太频繁")));
        QVERIFY(!store->order());
        QVERIFY(!store->placingOrder());
        pay->createError.reset();
        // The failed attempt left no order to reuse, so the same index places a new one, and the
        // choice clears the old error.
        choose(0);
        QVERIFY(!store->errorMsg());
        QVERIFY(store->order());
    }

    void stopParksThePendingOrderAndStartTakesItBack()
    {
        startLoaded();
        choose(0);
        const QString orderNo = store->order()->orderNo;
        store->stop();
        QVERIFY(center->isWatching(orderNo));
        QVERIFY(store->order()); // kept for the take-back
        QVERIFY(!store->notice());
        // Two panel intervals have passed without a request, so stop ended the panel's polling.
        // The watch first asks 5 s after it takes the order over.
        clock->advance(4000);
        QCOMPARE(pay->statusCalls.size(), 0); // neither the panel nor yet the watch
        store->start();
        settle();
        QVERIFY(!center->isWatching(orderNo));
        QCOMPARE(pay->createdFor.size(), 1);
        // Started again, the panel lists the packages again and keeps the choice.
        QCOMPARE(pay->packagesCalls, 2);
        QCOMPARE(store->packages().size(), 3);
        QCOMPARE(store->packages().at(0).id, quint64(201));
        QCOMPARE(store->selected(), std::optional<int>(0));
        clock->advance(2000);
        QCOMPARE(pay->statusCalls, QStringList{orderNo});
        // Ten more seconds hold five panel polls, so 1 + 5 = 6. A watch still running would add
        // its own requests to that count.
        clock->advance(10000);
        QCOMPARE(pay->statusCalls.size(), 6); // the watch no longer polls
    }

    void orderTakenBackDuringTheWatchRequestIsReportedOnce()
    {
        startLoaded();
        choose(0);
        const QString orderNo = store->order()->orderNo;
        store->stop();
        // The watch's request leaves at 5 s and would be answered at 6 s, which lets start take
        // the order back while that request is still out.
        pay->statusDelayMs = 1000;
        clock->advance(5000); // the watch's status request is out
        QCOMPARE(pay->statusCalls, QStringList{orderNo});
        store->start();
        settle();
        // The order was paid meanwhile; both the late watch answer and the
        // panel's own poll say so.
        pay->status = [](const QString &) { return OrderState::paid; };
        clock->advance(1000);
        // The panel polls 2 s after the take-back and has its answer 1 s later, so this step
        // covers the payment as the panel itself sees it.
        clock->advance(3000);
        QCOMPARE(store->orderState(), std::optional<OrderState>(OrderState::paid));
        QCOMPARE(paidCalls, 1);
        QVERIFY(!store->notice()); // not "previous code arrived" for the code on screen
        QVERIFY(!center->arrivalNotice());
        // The watch's request was the one in flight when the order was taken back. It is
        // cancelled, so its late answer can't produce a second report or an arrival notice.
        QCOMPARE(pay->cancelledCalls, 1);
    }

    void destroyedWhileItsWorkIsInFlight_data()
    {
        QTest::addColumn<bool>("placing");
        QTest::newRow("loading") << false;
        QTest::newRow("placing an order") << true;
    }

    void destroyedWhileItsWorkIsInFlight()
    {
        QFETCH(bool, placing);
        // The slow balance call keeps loading unfinished in the first row. In the second row the
        // clock moves past it, so that the order request is what remains open.
        pay->balanceDelayMs = 1000;
        pay->createDelayMs = 1000;
        makeStore();
        store->start();
        if (placing) {
            clock->advance(1000);
            store->select(0);
        }
        // The spy outlives the store and keeps its count. It is attached after the work has begun,
        // so it catches only changes made from here on.
        QSignalSpy errors(store.get(), &RechargeStore::errorMsgChanged);
        store.reset();
        settle();
        clock->advance(5000);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(pay->cancelledCalls, 1);
        // No order had come back yet, so the destroyed store has nothing to hand to the watch.
        QCOMPARE(center->watchCount(), 0);
    }

    void parkedOrderPaidLaterReachesTheStore()
    {
        startLoaded();
        choose(0);
        const QString orderNo = store->order()->orderNo;
        store->stop();
        pay->balanceValue = 41000;
        pay->status = [](const QString &) { return OrderState::paid; };
        // The store is stopped but still exists, so the watch's find at 5 s reaches it: it reports
        // the payment, takes the new balance and shows the late arrival notice.
        clock->advance(5000);
        QCOMPARE(paidCalls, 1);
        QCOMPARE(store->liveBalance(), std::optional<qint64>(41000));
        QCOMPARE(store->notice(),
                 std::optional<QString>(QStringLiteral("上一张码已到账，余额更新为 41,000 词元；请不要重复扫码支付")));
        QVERIFY(!center->isWatching(orderNo));
    }

    void switchNoticeClearsWhenTheShownOrderIsPaidButArrivalNoticeStays()
    {
        startLoaded();
        choose(0);
        const QString first = store->order()->orderNo;
        choose(2);
        QCOMPARE(store->notice(), std::optional<QString>(RechargeStore::switchNotice()));
        const QString second = store->order()->orderNo;
        // The first (watched) order is paid: late-arrival notice.
        pay->status = [first](const QString &no) { return no == first ? OrderState::paid : OrderState::pending; };
        // The panel polls the second order at 2 s and 4 s and gets pending; the watch asks about
        // the first at 5 s and finds it paid. The balance is unchanged, hence 700 in the notice.
        clock->advance(5000);
        QCOMPARE(store->notice(), std::optional<QString>(previousCodeArrivalNotice(700)));
        // Then the shown one is paid: that notice stays.
        pay->status = [](const QString &) { return OrderState::paid; };
        // The panel's next poll falls at 6 s, inside this step. Payment clears the switch warning
        // only; the arrival notice still tells the user that the earlier code was paid too.
        clock->advance(2000);
        QCOMPARE(store->orderState(), std::optional<OrderState>(OrderState::paid));
        QCOMPARE(store->notice(), std::optional<QString>(previousCodeArrivalNotice(700)));
        Q_UNUSED(second);
    }

    void switchNoticeClearsOnPayment()
    {
        startLoaded();
        choose(0);
        choose(2);
        // Looks up the shown order at the time of each request, so the answer is paid for the code
        // on screen and pending for the retired one.
        pay->status = [this](const QString &no) {
            return store->order() && no == store->order()->orderNo ? OrderState::paid : OrderState::pending;
        };
        // At 2 s only the panel has polled, so no arrival notice can take the place of the switch
        // warning before it is cleared.
        clock->advance(2000);
        QCOMPARE(store->orderState(), std::optional<OrderState>(OrderState::paid));
        QVERIFY(!store->notice());
    }

    void destroyedStoreStillParksItsOrder()
    {
        startLoaded();
        choose(0);
        const QString orderNo = store->order()->orderNo;
        // Destruction without a stop hands the pending order to the center, which then finds the
        // payment on its own and keeps the notice itself.
        store.reset();
        QVERIFY(center->isWatching(orderNo));
        pay->status = [](const QString &) { return OrderState::paid; };
        clock->advance(5000);
        QCOMPARE(paidCalls, 0); // nobody left to tell
        QVERIFY(center->arrivalNotice());
    }

    // Derived values

    void partialCount_data()
    {
        QTest::addColumn<qint64>("need");
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("expected");
        // One item costs 1000 / 10 = 100 tokens, so a balance of 350 pays for 3 and the remaining
        // 50 is not rounded up.
        QTest::newRow("3 of 10") << qint64(1000) << qint64(350) << 10 << 3;
        // Stops at one fewer than the batch, here 9 of 10, because submitting every item would not
        // be a partial submit. A batch of one therefore gives 0.
        QTest::newRow("never all") << qint64(1000) << qint64(5000) << 10 << 9;
        QTest::newRow("settlement") << qint64(1000) << qint64(350) << 0 << 0;
        QTest::newRow("no balance") << qint64(1000) << qint64(0) << 10 << 0;
        QTest::newRow("no need") << qint64(0) << qint64(500) << 10 << 0;
        // An item counts as at least one whole token. By plain proportion 3 of 5 tokens would pay
        // for 6 of 10 items, but the expected count is 3.
        QTest::newRow("cheap items") << qint64(5) << qint64(3) << 10 << 3;
        QTest::newRow("one item") << qint64(100) << qint64(99) << 1 << 0;
        QTest::newRow("exact fit") << qint64(1000) << qint64(300) << 10 << 3;
        // Guards against overflow: the largest qint64 balance must still end at the cap of 3 - 1 =
        // 2, not wrap round.
        QTest::newRow("huge balance") << qint64(100) << std::numeric_limits<qint64>::max() << 3 << 2;
    }

    void partialCount()
    {
        QFETCH(qint64, need);
        QFETCH(qint64, balance);
        QFETCH(int, items);
        QFETCH(int, expected);
        QCOMPARE(partialSubmitCount(need, balance, items), expected);
    }

    void gapTexts_data()
    {
        QTest::addColumn<int>("source"); // -1 no gap
        QTest::addColumn<qint64>("need");
        QTest::addColumn<qint64>("gapBalance");
        QTest::addColumn<int>("items");
        QTest::addColumn<qint64>("live"); // -1 none
        QTest::addColumn<qint64>("shortfall");
        QTest::addColumn<bool>("canPartial");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("balanceCaption");
        // The expected texts are plain literals; Qt Test turns them into QString from UTF-8, which
        // is what lets them match the QString columns.
        QTest::newRow("no gap") << -1 << qint64(0) << qint64(0) << 0 << qint64(-1) << qint64(0) << false
                                << "当前余额 0 词元" << "还差 0 词元 · 批量预扣一次锁定，防止跑一半扣穿" << "余额 0 词元";
        QTest::newRow("no gap, live") << -1 << qint64(0) << qint64(0) << 0 << qint64(12345) << qint64(0) << false
                                      << "当前余额 12,345 词元" << "还差 0 词元 · 批量预扣一次锁定，防止跑一半扣穿"
                                      << "余额 12,345 词元";
        // With no live balance the gap's own 350 is used: 1000 - 350 = 650 short, and 350 pays for
        // some of the ten items, so a partial submit is possible.
        QTest::newRow("batch short") << int(RechargeGapContext::Source::batchSubmit) << qint64(1000) << qint64(350) << 10
                                     << qint64(-1) << qint64(650) << true << "本批 10 条预扣 1,000 · 余额 350"
                                     << "还差 650 词元 · 批量预扣一次锁定，防止跑一半扣穿" << "余额 350 词元";
        // A live balance of 5000 replaces the gap's 350. The shortfall stops at 0 instead of going
        // negative, and a batch that is fully covered needs no partial submit.
        QTest::newRow("batch covered by live") << int(RechargeGapContext::Source::batchSubmit) << qint64(1000)
                                               << qint64(350) << 10 << qint64(5000) << qint64(0) << false
                                               << "本批 10 条预扣 1,000 · 余额 5,000"
                                               << "还差 0 词元 · 批量预扣一次锁定，防止跑一半扣穿" << "余额 5,000 词元";
        // A settlement has no items, so 120 - 20 = 100 is still short but can't be split, and the
        // headline explains the difference instead of the batch hold.
        QTest::newRow("settlement") << int(RechargeGapContext::Source::settleRetry) << qint64(120) << qint64(20) << 0
                                    << qint64(-1) << qint64(100) << false << "本次预扣 120 · 余额 20"
                                    << "还差 100 词元 · 实际用量超出预扣，补上差额这条才算完成" << "余额 20 词元";
    }

    void gapTexts()
    {
        QFETCH(int, source);
        QFETCH(qint64, need);
        QFETCH(qint64, gapBalance);
        QFETCH(int, items);
        QFETCH(qint64, live);
        QFETCH(qint64, shortfall);
        QFETCH(bool, canPartial);
        QFETCH(QString, caption);
        QFETCH(QString, headline);
        QFETCH(QString, balanceCaption);
        std::optional<RechargeGapContext> gap;
        if (source >= 0)
            gap = RechargeGapContext{RechargeGapContext::Source(source), need, gapBalance, items};
        if (live >= 0) {
            pay->balanceValue = live;
            // The texts depend on the balance alone, so the store is started with an empty package
            // list.
            pay->packageList.clear();
        }
        makeStore(gap);
        if (live >= 0) {
            store->start();
            settle();
        }
        QCOMPARE(store->shortfall(), shortfall);
        QCOMPARE(store->canSubmitPartial(), canPartial);
        QCOMPARE(store->gapCaption(), caption);
        QCOMPARE(store->gapHeadline(), headline);
        QCOMPARE(store->balanceCaption(), balanceCaption);
    }

    void partialTitle()
    {
        makeStore(RechargeGapContext{RechargeGapContext::Source::batchSubmit, 1000, 350, 10});
        QCOMPARE(store->partialSubmitTitle(), QStringLiteral("先提交余额够的 3 条"));
        // Replaces the first store with one that has no gap, whose count is 0 rather than an
        // error.
        makeStore();
        QCOMPARE(store->partialSubmitTitle(), QStringLiteral("先提交余额够的 0 条"));
    }

    void sourceRawValues()
    {
        QCOMPARE(RechargeGapContext::sourceFromRawValue(QStringLiteral("batchSubmit")),
                 std::optional(RechargeGapContext::Source::batchSubmit));
        QCOMPARE(RechargeGapContext::sourceFromRawValue(QStringLiteral("settleRetry")),
                 std::optional(RechargeGapContext::Source::settleRetry));
        // An unknown string gives no value instead of falling back to one of the sources.
        QVERIFY(!RechargeGapContext::sourceFromRawValue(QStringLiteral("other")));
        QCOMPARE(RechargeGapContext::rawValue(RechargeGapContext::Source::settleRetry), QStringLiteral("settleRetry"));
    }

    void packageTexts_data()
    {
        QTest::addColumn<qint64>("fen");
        QTest::addColumn<qint64>("token");
        QTest::addColumn<qint64>("gift");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("yield");
        // A one minute video takes 600 tokens, so 39800 / 600 = 66.3 is shown as 66.
        QTest::newRow("default") << qint64(398000) << qint64(39800) << qint64(0) << "¥3980 · 39,800 词元"
                                 << "约可出 66 条 1 分钟成片";
        // The gift appears in the price text but not in the yield: 1200 / 600 = 2, while counting
        // the 1500 extra would give 4. The price drops its trailing zero, 123.50 becoming 123.5.
        QTest::newRow("with gift") << qint64(12350) << qint64(1200) << qint64(1500) << "¥123.5 · 1,200 词元(送 1,500)"
                                   << "约可出 2 条 1 分钟成片";
        // Below 600 tokens the text changes to seconds at 10 tokens each, rounded down: 599 / 10
        // gives 59. The next row is the first amount that counts in minutes.
        QTest::newRow("599 credits") << qint64(5990) << qint64(599) << qint64(0) << "¥59.9 · 599 词元"
                                     << "约可出 59 秒成片";
        QTest::newRow("600 credits") << qint64(6000) << qint64(600) << qint64(0) << "¥60 · 600 词元"
                                     << "约可出 1 条 1 分钟成片";
    }

    void packageTexts()
    {
        QFETCH(qint64, fen);
        QFETCH(qint64, token);
        QFETCH(qint64, gift);
        QFETCH(QString, price);
        QFETCH(QString, yield);
        const TokenPackage p = package(1, fen, token, gift);
        QCOMPARE(packagePriceText(p), price);
        QCOMPARE(packageYieldText(p), yield);
    }

    void arrivalNotices()
    {
        QCOMPARE(previousCodeArrivalNotice(1234), QStringLiteral("上一张码已到账，余额更新为 1,234 词元；请不要重复扫码支付"));
        // Without a known balance the notice leaves the number out instead of showing 0.
        QCOMPARE(previousCodeArrivalNotice(std::nullopt), QStringLiteral("上一张码已到账，余额已更新；请不要重复扫码支付"));
    }

    // Payment code

    void paymentCodeDecodesToTheExactURL_data()
    {
        QTest::addColumn<QString>("url");
        // The letter case has to survive the round trip, because the value after pr= would be a
        // different one in capitals.
        QTest::newRow("mixed case") << QStringLiteral("weixin://wxpay/bizpayurl?pr=Qx7Tm2");
        QTest::newRow("long") << QStringLiteral("weixin://wxpay/bizpayurl?pr=AbCdEfGhIjKlMnOpQrStUvWxYz0123456789&x=y");
    }

    void paymentCodeDecodesToTheExactURL()
    {
        QFETCH(QString, url);
        const QImage image = makePaymentQRImage(url, 84.0, 3.0);
        QVERIFY(!image.isNull());
        // 84 points at 3 pixels per point make 252 pixels a side; the ratio is stored in the image
        // so that it still draws at 84 points.
        QCOMPARE(image.size(), QSize(252, 252));
        QCOMPARE(image.devicePixelRatio(), 3.0);
        // Quiet zone: the border is white.
        const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
        // Walks the top row and the left column. A scanner needs this light margin to tell the
        // code from its surroundings.
        for (int i = 0; i < 252; ++i) {
            QCOMPARE(qGray(grey.pixel(i, 0)), 255);
            QCOMPARE(qGray(grey.pixel(0, i)), 255);
        }
        QCOMPARE(decodeQR(image), QStringList{url});
    }

    void paymentCodeDrawnAtSeventySixPointsStillDecodes()
    {
        const QString url = QStringLiteral("weixin://wxpay/bizpayurl?pr=Qx7Tm2");
        const QImage code = makePaymentQRImage(url, 84.0, 3.0);
        // The panel draws it into 76 x 76 points at three pixels per point,
        // without interpolation.
        QImage drawn(228, 228, QImage::Format_RGB32);
        drawn.fill(Qt::white);
        {
            // The painter lives in its own block so that it has finished with the image before
            // decodeQR reads it.
            QPainter painter(&drawn);
            // Going from 252 to 228 pixels without smoothing drops whole rows and columns, so
            // modules end up with uneven widths; the code must still be readable.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(QRectF(0, 0, 228, 228), code, QRectF(code.rect()));
        }
        QCOMPARE(decodeQR(drawn), QStringList{url});
    }

    void noCodeForEmptyText()
    {
        // A null image lets a caller tell that there is nothing to scan, rather than showing a
        // code with no content.
        QVERIFY(makePaymentQRImage(QString(), 84.0, 3.0).isNull());
    }
};

// The test class uses Q_OBJECT inside a .cpp file, so the moc output has to be included after it;
// without that the signal and slot tables would be missing at link time.
TESSARAN_TEST_MAIN(TestRechargeStore)
#include "tst_rechargestore.moc"
