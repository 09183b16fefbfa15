/*
 * Drives the recharge panel against a fake payment service and a fake clock, then checks its
 * widgets, accessibility data and signals. A test first sets the service's answers, then calls
 * open(), which builds the store over the service and the view over the store. Input goes in
 * through the view, and its effects are read back from view and store. Work is run by hand:
 * settle() has to follow an input before its result is read, and clock->advance() brings on
 * delayed orders and status changes. The balance center stands beside the store and takes over the
 * watch on an order when the panel goes away.
 */
#include "client/DSColor.h"
#include "credits/BalanceCenter.h"
#include "credits/RechargePaymentBlock.h"
#include "credits/RechargeQRSquare.h"
#include "credits/RechargeStore.h"
#include "credits/RechargeView.h"
#include "scripted/MockPayService.h"
#include "support/AccessibilityWatch.h"
#include "support/FakeClock.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include "FakePayService.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

// Qt Test calls init() before and cleanup() after each of the other private slots, so every test
// starts with a new clock, service and center.
class TestRechargeView : public QObject
{
    Q_OBJECT

private:
    // The service, the center and the store get this as a raw pointer, so it is made first and
    // released last.
    std::unique_ptr<FakeClock> clock;
    std::shared_ptr<FakePayService> pay;
    std::unique_ptr<BalanceCenter> center;
    // Built by open() and not by init(), so that a test can still change the service's answers
    // before the store asks for them.
    std::unique_ptr<RechargeStore> store;
    std::unique_ptr<RechargeView> view;
    int closes = 0;
    // One entry for each partialSubmitRequested, holding the count sent with it.
    QList<int> partials;

    // Runs what is due without moving the time: an answer delayed by 1000 ms is still pending
    // after this and needs clock->advance(1000).
    void settle() { clock->runDue(); }

    // Without a gap the panel opens as a plain recharge; with one it also tells what the balance
    // falls short of. Settings that bear on the first load, such as balanceValue or packagesError,
    // must be made before this call.
    void open(std::optional<RechargeGapContext> gap = std::nullopt)
    {
        store = std::make_unique<RechargeStore>(pay, gap, *center, clock.get());
        view = std::make_unique<RechargeView>(store.get());
        // The view is also the context of the connection, so the lambda goes away together with
        // the panel.
        QObject::connect(view.get(), &RechargeView::closeRequested, view.get(), [this] { ++closes; });
        QObject::connect(view.get(), &RechargeView::partialSubmitRequested, view.get(),
                         [this](int n) { partials.append(n); });
        // Showing comes before settling, so that packages and balance have arrived when a test
        // reads the labels.
        view->show();
        settle();
    }

    // A label that is not found yields a text no test expects, so the comparison fails with a
    // readable value instead of crashing on a null pointer.
    QString labelText(const QString &name) const
    {
        auto *label = findByName<QLabel>(view.get(), name);
        return label ? label->text() : QStringLiteral("<missing>");
    }

    // Looked up by type, so it can also be reached in the states where no widget is named
    // recharge.qr.
    RechargeQRSquare *square() const { return view->findChild<RechargeQRSquare *>(); }

    // Absence is an expected answer here: with the placeholder or the spinner showing, no widget
    // may bear this name.
    bool hasQRElement() const { return !view->findChildren<QWidget *>(QStringLiteral("recharge.qr")).isEmpty(); }

    // The index is the package's place in store->packages().
    QWidget *card(int index) const
    {
        return findByName(view.get(), QStringLiteral("recharge.pkg.") + QString::number(index));
    }

    // Each card read checked exactly when its package is the chosen one.
    void checkedIs(int chosen) const
    {
        // Goes through the accessible interface, so it tests what a screen reader is given and not
        // just the store's value. With chosen = 2, card 2 must be checked and the others
        // unchecked. A failed check leaves this helper only; the calling test goes on with its
        // next line.
        for (int i = 0; i < store->packages().size(); ++i) {
            QAccessibleInterface *read = QAccessible::queryAccessibleInterface(card(i));
            QVERIFY(read);
            QVERIFY(read->state().checkable);
            QCOMPARE(bool(read->state().checked), i == chosen);
        }
    }

    // Settles after the click, so an order without a delay is already placed on return; with
    // createDelayMs set it is still on its way.
    void clickCard(int index)
    {
        QWidget *card = findByName(view.get(), QStringLiteral("recharge.pkg.") + QString::number(index));
        QVERIFY(card);
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, card->height() / 2));
        settle();
    }

private Q_SLOTS:
    // One test object serves the whole run, so the counters are cleared here too. The balance of
    // 700 is what the panel shows unless a test overwrites it before open().
    void init()
    {
        clock = std::make_unique<FakeClock>();
        pay = std::make_shared<FakePayService>(clock.get());
        pay->packageList = MockPayService::samplePackages();
        pay->balanceValue = 700;
        center = std::make_unique<BalanceCenter>(clock.get());
        closes = 0;
        partials.clear();
    }

    // Releases the users before what they use: the view points at the store, the store was built
    // on the center, and the clock serves them from below. Another order could leave a dangling
    // pointer in use.
    void cleanup()
    {
        view.reset();
        store.reset();
        center.reset();
        // Runs work still due after the teardown while the service and the clock exist.
        settle();
        pay.reset();
        clock.reset();
    }

    void identifiersAndThePreselectedPackage()
    {
        open();
        QVERIFY(findByName(view.get(), QStringLiteral("recharge.card")));
        QCOMPARE(view->width(), 620);
        QCOMPARE(findByName(view.get(), QStringLiteral("recharge.close"))->accessibleName(), QStringLiteral("关闭"));
        QVERIFY(findByName(view.get(), QStringLiteral("recharge.cancel"))->isVisible());
        QCOMPARE(labelText(QStringLiteral("recharge.balance")), QStringLiteral("当前余额 700 词元"));
        QCOMPARE(findByName(view.get(), QStringLiteral("recharge.balance"))->accessibleDescription(),
                 QStringLiteral("余额 700 词元"));
        QVERIFY(!findByName(view.get(), QStringLiteral("recharge.gap"))->isVisible());
        QVERIFY(!findByName(view.get(), QStringLiteral("recharge.partial"))->isVisible());
        QVERIFY(!findByName(view.get(), QStringLiteral("recharge.pkg.empty"))->isVisible());
        // Each of the six cards has a badge widget, but it is visible on the last one only.
        for (int i = 0; i < 6; ++i) {
            const QString id = QStringLiteral("recharge.pkg.") + QString::number(i);
            QVERIFY(findByName(view.get(), id)->isVisible());
            QVERIFY(findByName(view.get(), id + QStringLiteral(".anchorNote")));
            QCOMPARE(findByName(view.get(), id + QStringLiteral(".badge"))->isVisible(), i == 5);
        }
        // The 398000-fen package is preselected and badged.
        QCOMPARE(store->selected(), std::optional<int>(5));
        // 398000 fen are 3980 yuan. The price is written without a thousands separator, the token
        // amount with one.
        QCOMPARE(labelText(QStringLiteral("recharge.pkg.5.price")), QStringLiteral("¥ 3980"));
        QCOMPARE(findByName(view.get(), QStringLiteral("recharge.pkg.5.price"))->accessibleDescription(),
                 QStringLiteral("¥3980 · 39,800 词元"));
        QCOMPARE(labelText(QStringLiteral("recharge.pkg.5.badge")), QStringLiteral("矩阵日耗约 1–2 万"));
        QCOMPARE(labelText(QStringLiteral("recharge.pkg.5.anchor")), QStringLiteral("约可出 66 条 1 分钟成片"));
        QCOMPARE(labelText(QStringLiteral("recharge.pkg.0.anchor")), QStringLiteral("约可出 39 秒成片"));
        // The price colour follows the choice: card 5 is chosen and takes the brand colour, card 0
        // is not and stays secondary.
        QCOMPARE(findByName<QLabel>(view.get(), QStringLiteral("recharge.pkg.5.price"))->palette().color(QPalette::WindowText),
                 DSColor::brandDeep());
        QCOMPARE(findByName<QLabel>(view.get(), QStringLiteral("recharge.pkg.0.price"))->palette().color(QPalette::WindowText),
                 DSColor::inkSecondary());
        // No order yet.
        QVERIFY(square());
        // Preselecting a package places no order; that takes a choice on a card, so there is no
        // code to show.
        QCOMPARE(square()->content(), RechargeQRSquare::Content::placeholder);
        QVERIFY(!hasQRElement());
        QVERIFY(!findByName(view.get(), QStringLiteral("recharge.status"))->isVisible());
        QVERIFY(!findByName(view.get(), QStringLiteral("recharge.notice"))->isVisible());
        QVERIFY(!findByName(view.get(), QStringLiteral("recharge.error"))->isVisible());
    }

    // A package card is a choice to the keyboard and to assistive
    // technology: a Tab stop read as a radio button by its amount and price,
    // checked while its package is chosen; Space picks it.
    void cardsFromTheKeyboard()
    {
        open();
        // Keyboard focus needs an active window, and the focusWidget() check below would fail
        // without this wait.
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QWidget *card = findByName(view.get(), QStringLiteral("recharge.pkg.2"));
        QVERIFY(card);
        QVERIFY(card->focusPolicy() & Qt::TabFocus);
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(card);
        QVERIFY(read);
        QCOMPARE(read->role(), QAccessible::RadioButton);
        const QString name = read->text(QAccessible::Name);
        // Compared with the price label and not a fixed text, so the spoken and the visible price
        // cannot drift apart.
        QVERIFY2(name.contains(labelText(QStringLiteral("recharge.pkg.2.price"))), qPrintable(name));
        QCOMPARE(store->selected(), std::optional<int>(5));
        checkedIs(5);
        card->setFocus(Qt::TabFocusReason);
        QTest::keyClick(card, Qt::Key_Space);
        settle();
        QCOMPARE(store->selected(), std::optional<int>(2));
        QCOMPARE(QApplication::focusWidget(), card);
        checkedIs(2);
        // Space again, and a click, on the chosen card keep it chosen.
        QTest::keyClick(card, Qt::Key_Space);
        settle();
        clickCard(2);
        checkedIs(2);
    }

    // Assistive technology's own action on a card chooses its package as a
    // click does; a choice the store does not take (an order being placed)
    // leaves the chosen card checked.
    void cardsFromAssistiveTechnology()
    {
        // Holds the first order in creation for 1000 ms, so that the second action below meets a
        // store that is still busy.
        pay->createDelayMs = 1000;
        open();
        QAccessibleActionInterface *act = QAccessible::queryAccessibleInterface(card(1))->actionInterface();
        QVERIFY(act);
        QVERIFY(act->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        act->doAction(QAccessibleActionInterface::toggleAction());
        settle();
        QCOMPARE(store->selected(), std::optional<int>(1));
        QVERIFY(store->placingOrder());
        checkedIs(1);
        // The store refuses this choice, so the toggle must not stick on card 3: the checked state
        // has to follow the store, which still has package 1.
        QAccessible::queryAccessibleInterface(card(3))->actionInterface()->doAction(
            QAccessibleActionInterface::toggleAction());
        settle();
        QCOMPARE(store->selected(), std::optional<int>(1));
        checkedIs(1);
        // The order for package 1 still completes after the refused choice.
        clock->advance(1000);
        QCOMPARE(square()->content(), RechargeQRSquare::Content::code);
    }

    // The pay line beside the code, and the block around it, are read with
    // the package the code is for, and a new one is told to assistive
    // technology.
    void payLineNamesThePackage()
    {
        open();
        QWidget *block = view->findChild<RechargePaymentBlock *>();
        QVERIFY(block);
        QAccessibleInterface *blockRead = QAccessible::queryAccessibleInterface(block);
        // The block already names the preselected package, although no order exists.
        QCOMPARE(blockRead->text(QAccessible::Name), QStringLiteral("微信扫码支付 ¥3980 · 39,800 词元"));
        // Created after open(), so name changes made while opening are not counted below.
        AccessibilityWatch watch;
        clickCard(0);
        const QLabel *line = nullptr;
        // The visible text is the pay title alone, which is how the label is found; the token
        // amount is added in its accessible name.
        for (const QLabel *label : block->findChildren<QLabel *>()) {
            if (label->text() == store->payTitle())
                line = label;
        }
        QVERIFY(line);
        const TokenPackage &first = store->packages().constFirst();
        // The gift is appended only from 1 token up, so the name of a package without a gift must
        // end after its amount.
        const QString expected = store->payTitle() + QStringLiteral(" · ") + formatTokenAmount(first.token)
            + QStringLiteral(" 词元") + (first.giftToken >= 1 ? QStringLiteral("(送 ") + formatTokenAmount(first.giftToken) + QStringLiteral(")") : QString());
        QCOMPARE(QAccessible::queryAccessibleInterface(const_cast<QLabel *>(line))->text(QAccessible::Name), expected);
        QCOMPARE(blockRead->text(QAccessible::Name), expected);
        // Exactly one event each for the line and the block, as repeated ones could be read out
        // again.
        QCOMPARE(watch.told(QAccessible::NameChanged, line).size(), 1);
        QCOMPARE(watch.told(QAccessible::NameChanged, line).constFirst().name, expected);
        QCOMPARE(watch.told(QAccessible::NameChanged, block).size(), 1);
        // The same package again tells nothing new.
        watch.clear();
        clickCard(0);
        QVERIFY(watch.told(QAccessible::NameChanged, line).isEmpty());
    }

    void qrSquareStates()
    {
        // The delay makes the spinner observable between the click and the arrival of the order.
        pay->createDelayMs = 1000;
        open();
        clickCard(0);
        QCOMPARE(square()->content(), RechargeQRSquare::Content::spinner);
        QVERIFY(!hasQRElement());
        clock->advance(1000);
        QCOMPARE(square()->content(), RechargeQRSquare::Content::code);
        QCOMPARE(square()->image().size(), QSize(252, 252));
        QWidget *qr = findByName(view.get(), QStringLiteral("recharge.qr"));
        QVERIFY(qr);
        QCOMPARE(qr->accessibleName(), QStringLiteral("微信支付二维码"));
        // The description stays "501" when the check replaces the code, as tested again after the
        // payment.
        QCOMPARE(qr->accessibleDescription(), QStringLiteral("501"));
        QWidget *status = findByName(view.get(), QStringLiteral("recharge.status"));
        QVERIFY(status->isVisible());
        QCOMPARE(status->accessibleDescription(), QStringLiteral("待支付"));

        // Changed only once the pending state has been read. The status is asked for as time
        // passes, and 2000 ms are enough for the change to show.
        pay->status = [](const QString &) { return OrderState::paid; };
        clock->advance(2000);
        QCOMPARE(square()->content(), RechargeQRSquare::Content::check);
        QCOMPARE(findByName(view.get(), QStringLiteral("recharge.qr"))->accessibleDescription(), QStringLiteral("501"));
        QCOMPARE(status->accessibleDescription(), QStringLiteral("已到账"));
    }

    void cancelledOrderKeepsItsCode()
    {
        open();
        clickCard(1);
        // Unlike a payment, a cancellation leaves the code in the square; the change shows in the
        // status text.
        pay->status = [](const QString &) { return OrderState::cancelled; };
        clock->advance(2000);
        QCOMPARE(square()->content(), RechargeQRSquare::Content::code);
        QCOMPARE(findByName(view.get(), QStringLiteral("recharge.status"))->accessibleDescription(), QStringLiteral("已取消"));
    }

    void failedOrderShowsTheErrorAndThePlaceholder()
    {
        // The error's own text "x" does not reach the label, which shows a general network
        // message. A business error, as in withoutPackages(), is shown in its own words.
        pay->createError = APIError::network(QStringLiteral("x"));
        open();
        clickCard(2);
        QCOMPARE(square()->content(), RechargeQRSquare::Content::placeholder);
        QWidget *error = findByName(view.get(), QStringLiteral("recharge.error"));
        QVERIFY(error->isVisible());
        QCOMPARE(labelText(QStringLiteral("recharge.error")), QStringLiteral("网络异常，请重试"));
    }

    void switchingShowsTheNotice()
    {
        open();
        clickCard(0);
        // Card 0 has an order by now, and it is replacing it that brings up the notice.
        clickCard(3);
        QWidget *notice = findByName(view.get(), QStringLiteral("recharge.notice"));
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->accessibleDescription(), RechargeStore::switchNotice());
    }

    void withoutPackages()
    {
        // Must precede open(), since the packages are fetched while it runs.
        pay->packagesError = APIError::business(5, QStringLiteral("套餐维护中"));
        open();
        QWidget *empty = findByName(view.get(), QStringLiteral("recharge.pkg.empty"));
        QVERIFY(empty->isVisible());
        QVERIFY(empty->findChildren<QLabel *>().size() >= 1);
        bool found = false;
        for (QLabel *label : empty->findChildren<QLabel *>())
            found = found || label->text() == QStringLiteral("暂时取不到套餐，稍后再试");
        QVERIFY(found);
        QCOMPARE(labelText(QStringLiteral("recharge.error")), QStringLiteral("套餐维护中"));
        QVERIFY(view->findChildren<QWidget *>(QStringLiteral("recharge.pkg.0")).isEmpty());
    }

    void batchShortageOffersThePartialSubmit()
    {
        pay->balanceValue = 350;
        // 1000 tokens for 10 items are 100 each, so a balance of 350 covers 3 items with 50 left
        // over, and the gap is 1000 - 350 = 650.
        open(RechargeGapContext{RechargeGapContext::Source::batchSubmit, 1000, 350, 10});
        QVERIFY(findByName(view.get(), QStringLiteral("recharge.gap"))->isVisible());
        QCOMPARE(findByName(view.get(), QStringLiteral("recharge.gap"))->accessibleDescription(),
                 QStringLiteral("还差 650 词元"));
        QCOMPARE(labelText(QStringLiteral("recharge.balance")), QStringLiteral("本批 10 条预扣 1,000 · 余额 350"));
        auto *partial = findByName<QAbstractButton>(view.get(), QStringLiteral("recharge.partial"));
        QVERIFY(partial && partial->isVisible());
        QCOMPARE(partial->text(), QStringLiteral("先提交余额够的 3 条"));
        QTest::mouseClick(partial, Qt::LeftButton);
        // Comparing the whole list checks the count and also that one click emitted one signal.
        QCOMPARE(partials, QList<int>{3});
        QVERIFY(view->isVisible());
        bool titled = false;
        for (QLabel *label : view->findChildren<QLabel *>())
            titled = titled || label->text() == QStringLiteral("词元不够本批提交");
        QVERIFY(titled);
    }

    void balanceCoveringTheNeedRemovesThePartialSubmit()
    {
        // The fetched balance of 5000 covers the need of 1000, although the context still says
        // 350: the button goes by the fetched balance, while the gap element stays.
        pay->balanceValue = 5000;
        open(RechargeGapContext{RechargeGapContext::Source::batchSubmit, 1000, 350, 10});
        QVERIFY(findByName(view.get(), QStringLiteral("recharge.gap"))->isVisible());
        QVERIFY(!findByName(view.get(), QStringLiteral("recharge.partial"))->isVisible());
    }

    void settlementShortageHasNoPartialSubmit()
    {
        pay->balanceValue = 20;
        // The source is settleRetry with an item count of 0, so there is nothing to submit in
        // part, although 20 tokens are left.
        open(RechargeGapContext{RechargeGapContext::Source::settleRetry, 120, 20, 0});
        QVERIFY(!findByName(view.get(), QStringLiteral("recharge.partial"))->isVisible());
        // The title depends on the source of the gap and differs from the one for a batch.
        bool titled = false;
        for (QLabel *label : view->findChildren<QLabel *>())
            titled = titled || label->text() == QStringLiteral("词元不够补扣这条");
        QVERIFY(titled);
    }

    void closeAndCancelOnlyAskTheHost()
    {
        open();
        clickCard(0);
        QTest::mouseClick(findByName<QAbstractButton>(view.get(), QStringLiteral("recharge.close")), Qt::LeftButton);
        QTest::mouseClick(findByName<QAbstractButton>(view.get(), QStringLiteral("recharge.cancel")), Qt::LeftButton);
        // Both buttons emit the same signal. The store keeps running and nothing is parked with
        // the center until the host removes the panel.
        QCOMPARE(closes, 2);
        QVERIFY(store->isRunning());
        QCOMPARE(center->watchCount(), 0);
    }

    void removingThePanelParksTheOrderAndShowingTakesItBack()
    {
        open();
        clickCard(0);
        // Taken before hiding, as the checks below need the number after the store has stopped.
        const QString orderNo = store->order()->orderNo;
        view->hide();
        // There is no settle() in between: the hand-over must be complete when hide() returns.
        QVERIFY(!store->isRunning());
        QVERIFY(center->isWatching(orderNo));
        view->show();
        settle();
        QVERIFY(store->isRunning());
        QVERIFY(!center->isWatching(orderNo));
        // Destroying a visible panel must hand the order over just as hiding it does.
        view.reset();
        QVERIFY(center->isWatching(orderNo));
    }
};

// A Q_OBJECT class declared in a .cpp file needs the .moc include that follows.
TESSARAN_TEST_MAIN(TestRechargeView)
#include "tst_rechargeview.moc"
