/*
 * Drives the renewal overlays over a faked accounts service and compares what a user sees, and
 * what assistive technology reads, with exact texts. A test mounts the layers on a host widget,
 * then either asks the engine for a renewal or puts a hand-built run into the store. The layers
 * redraw from the store, and clicks and keys travel back through them to the store, the engine and
 * finally the service. One flag decides whether renewal calls are answered or held open, so a run
 * can be inspected half way. The event loop has to be turned between an action and its
 * asynchronous result.
 */
#include "FakeAccountsService.h"

#include "accounts/AccountsStore.h"
#include "accounts/RenewConfirmLayer.h"
#include "accounts/RenewPanelControls.h"
#include "accounts/RenewProgressLayer.h"
#include "accounts/RenewResultsView.h"
#include "accounts/RenewRunBanner.h"
#include "accounts/RenewalEngine.h"
#include "accounts/RenewalLayers.h"
#include "ui/CapsuleLabel.h"
#include "ui/ProgressBar.h"
#include "client/DSColor.h"
#include "credits/BalanceCenter.h"
#include "support/AccessibilityWatch.h"
#include "support/FakeClock.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "ui/KeyboardFocus.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using Scope = RenewConfirm::Scope;
using Host = RenewConfirm::Host;

namespace {

// Stands in for the live balance read; an empty optional plays a failed one. The pointer is taken
// by value so the coroutine frame keeps the number alive even if the test has moved on.
QCoro::Task<std::optional<qint64>> fetchValue(std::shared_ptr<std::optional<qint64>> value)
{
    // Yielding first keeps the check pending for at least one turn, so tests can see the checking
    // state. The value is read only after it, so a change made once the check has started still
    // counts.
    co_await yieldToEventLoop();
    co_return *value;
}

TPAccount account(quint64 id)
{
    TPAccount a;
    a.id = id;
    a.nickname = QStringLiteral("号%1").arg(id);
    return a;
}

// The name follows the same pattern as account(), so a hand-built run shows the names the store's
// accounts have. Other fields keep their defaults, and tests set the ones they need afterwards.
RenewRunItem itemOf(quint64 id, RenewItemState state)
{
    RenewRunItem item;
    item.id = id;
    item.name = QStringLiteral("号%1").arg(id);
    item.state = state;
    return item;
}

// A label that is not there yields a marker with its name, so the comparison fails with a readable
// message instead of crashing on a null pointer.
QString labelText(QWidget *root, const QString &name)
{
    auto *label = findByName<QLabel>(root, name);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

// The visible widgets named objectName under root.
QList<QWidget *> visibleNamed(QWidget *root, const QString &objectName)
{
    QList<QWidget *> out;
    for (QWidget *w : root->findChildren<QWidget *>(objectName)) {
        // Visibility is judged relative to root: a widget inside a hidden panel is left out even
        // though it was not hidden itself, and root need not be on screen.
        if (w->isVisibleTo(root))
            out.append(w);
    }
    return out;
}

// Asks the accessible interface, not the widget, so the result is what a screen reader would be
// told. With no interface the name is empty and the comparison fails.
QString readName(QWidget *w)
{
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(w);
    return read ? read->text(QAccessible::Name) : QString();
}

} // namespace

// init() and cleanup() run around each test function and also around each data row, so no run,
// selection or balance carries over from one case to the next.
class TestRenewalViews : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<BalanceCenter> center;
    std::shared_ptr<FakeAccountsService> service;
    std::unique_ptr<AccountsStore> store;
    // The fixture never deletes this pointer; cleanup() clears it once the store is gone, so use
    // it only between init() and cleanup().
    RenewalEngine *engine = nullptr;
    std::unique_ptr<QWidget> host;
    // Shared with the probe's fetch: assigning through the pointer changes what an already mounted
    // card reads next, while replacing the pointer would not.
    std::shared_ptr<std::optional<qint64>> liveBalance;
    // Set by mount() and not cleared by cleanup(), as are the layers; read them only after mount()
    // in the same test.
    LiveBalanceProbe *probe = nullptr;
    RenewalLayers layers;
    // Outcomes handed to the layers' callback, in order. An empty list means no renewal reported
    // an end.
    QList<bool> done;
    // Read when a renewal call arrives. Turning it off affects later calls; those already held
    // still need release() or releaseAll().
    bool holdRenewals = false;

    // Mounts the layers on the shared host with a probe whose fetch is under the test's control. A
    // failed QVERIFY in here leaves this helper but not the test that called it.
    void mount(Host kind)
    {
        probe = new LiveBalanceProbe(*center, clock.get(), host.get());
        // A local copy lets the lambda capture the shared value itself and not the fixture.
        auto value = liveBalance;
        // Set before mounting, so the first check a card makes already goes to the fake value.
        probe->fetch = [value]() { return fetchValue(value); };
        layers = mountRenewalLayers(host.get(), *store, kind, [this](bool ok) { done.append(ok); }, probe);
        host->show();
        // Mouse clicks and isVisible() checks need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    }

    // Marks the run finished and nothing more. Stop flag, start balance and unknown causes keep
    // their defaults, and together with the item states they decide which result card appears.
    RenewRun finishedRun(const QList<RenewRunItem> &items)
    {
        RenewRun run;
        run.items = items;
        run.finished = true;
        return run;
    }

private Q_SLOTS:
    // Built in the order of use: the centre takes the clock, the store takes the service and
    // clock, and the engine takes the store and centre.
    void init()
    {
        clock = std::make_unique<FakeClock>();
        center = std::make_unique<BalanceCenter>(clock.get());
        service = std::make_shared<FakeAccountsService>();
        for (quint64 id = 1; id <= 12; ++id)
            service->accounts.append(account(id));
        // The responder is stored in the service, so capturing the shared pointer would make the
        // service own itself and never be freed.
        FakeAccountsService *raw = service.get();
        // An outcome answers the call; nullopt leaves it held until the test releases it.
        // Operations other than renewals fall through to the fake's default answer.
        service->responder = [this, raw](const FakeAccountsService::Call &call) -> std::optional<FakeAccountsService::Outcome> {
            if (call.op == QLatin1String("renewSubscription")) {
                if (holdRenewals)
                    return std::nullopt;
                RenewResult result;
                result.expiresAt = QStringLiteral("2025-09-09");
                return FakeAccountsService::value(result);
            }
            return raw->defaultAnswer(call);
        };
        store = std::make_unique<AccountsStore>(service, clock.get(), QStringList());
        engine = new RenewalEngine(*store, *center);
        // The accounts must be in the store before a test asks for a renewal, since the cards name
        // them by nickname.
        awaitTask(store->load());
        host = std::make_unique<QWidget>();
        host->resize(900, 700);
        // Enough for eight renewals at 580 (4,640), so cards offer the charge unless a test lowers
        // it.
        liveBalance = std::make_shared<std::optional<qint64>>(5000);
        done.clear();
        holdRenewals = false;
    }

    // Takes things down from the outside in, turning the event loop in between so that pending
    // work finishes while what it uses still exists.
    void cleanup()
    {
        // Turned off before the release, so a renewal that follows a released one is answered
        // instead of being held again.
        holdRenewals = false;
        // Calls a test left open are answered now, and the next line lets their waiting coroutines
        // run on while the store is still there.
        service->releaseAll();
        Settle::runPending();
        // The layers hold references to the store, so the widgets go before it.
        host.reset();
        store.reset();
        engine = nullptr;
        // Runs whatever the deletions queued before the centre, service and clock go as well.
        Settle::runPending();
        center.reset();
        service.reset();
        clock.reset();
    }

    // A confirm card given no balance check makes one, when it first shows,
    // over the balance centre the store's renewal engine records on (the
    // period's), not the process's.
    void aCardWithoutAProbeChecksTheEnginesCentre()
    {
        // A distinctive number, so that finding it in the card's own probe below shows the probe
        // was built over this fixture's centre.
        center->setTokens(4321);
        QWidget sheetHost;
        sheetHost.resize(500, 400);
        const RenewalLayers sheet = mountRenewalLayers(&sheetHost, *store, Host::accountSheet);
        // The probe is made at the first show, so straight after mounting there is none.
        QVERIFY(!sheet.confirm->probe());
        sheetHost.show();
        // No balance is passed, so the 4,321 found below can only have come from the centre.
        engine->askRenew(Scope::sheet, {1}, std::nullopt);
        LiveBalanceProbe *probe = sheet.confirm->probe();
        QVERIFY(probe);
        QCOMPARE(probe->cached(), std::optional<qint64>(4321));
        // The centre has no payment service: the read fails and the card
        // shows the centre's last known balance as possibly out of date.
        Settle::runPending();
        QCOMPARE(store->renewConfirm()->live,
                 std::optional<LiveBalanceProbe::Phase>(LiveBalanceProbe::Phase::stale(4321)));
        // The sheet host is a local, so it and its layers are destroyed before cleanup() takes the
        // store away.
        sheetHost.hide();
    }

    void confirmCardShowsPriceAndLiveBalance()
    {
        mount(Host::accountsList);
        QVERIFY(!layers.confirm->isVisible());
        // Asked for as 2, 1 yet listed below as 1, 2: the card does not keep the order of the
        // request.
        engine->askRenew(Scope::batch, {2, 1}, std::nullopt);
        QVERIFY(layers.confirm->isVisible());
        QCOMPARE(layers.confirm->geometry(), host->rect());
        QCOMPARE(labelText(host.get(), "accounts.renewConfirm.title"), QStringLiteral("确认给 2 个号续费？"));
        QCOMPARE(labelText(host.get(), "accounts.renewConfirm.accounts"), QStringLiteral("号1、号2"));
        // Two accounts at 580 each make 1,160, and the figures carry thousands separators.
        QCOMPARE(labelText(host.get(), "accounts.renewConfirm.cost"),
                 QStringLiteral("每个号 580 词元 × 2 个 = 一共扣 1,160 词元(各续 1 个月)"));
        auto *balance = findByName(host.get(), "accounts.renewConfirm.balance");
        QVERIFY(balance);
        // The event loop has not turned since the request, so the fetch has not answered and the
        // line still says it is checking.
        QCOMPARE(balance->accessibleName(), QStringLiteral("正在核对实时余额…"));
        Settle::runPending();
        QCOMPARE(store->renewConfirm()->live, std::optional<LiveBalanceProbe::Phase>(LiveBalanceProbe::Phase::fresh(5000)));
        QCOMPARE(store->renewConfirm()->balance, std::optional<qint64>(5000));
        // The live 5,000 less 1,160 leaves 3,840. The balance pointer is the one found earlier:
        // the widget is updated, not replaced.
        QCOMPARE(balance->accessibleName(), QStringLiteral("当前余额 5,000 词元，扣完还剩 3,840"));
        auto *ok = findByName<QAbstractButton>(host.get(), "accounts.renewConfirm.ok");
        QVERIFY(ok && ok->isVisible());
        QCOMPARE(ok->text(), QStringLiteral("确认扣 1,160 词元"));
        QVERIFY(!findByName(host.get(), "accounts.renewConfirm.recharge")->isVisible());
        QVERIFY(!findByName(host.get(), "accounts.renewConfirm.hint")->isVisible());

        // One account: no accounts line, the name quoted.
        engine->askRenew(Scope::row, {3}, std::nullopt);
        // The second request replaced the first without a dismissal; its own balance check has to
        // settle before the card is read.
        Settle::runPending();
        QCOMPARE(labelText(host.get(), "accounts.renewConfirm.title"), QStringLiteral("确认给「号3」续费？"));
        QVERIFY(!findByName(host.get(), "accounts.renewConfirm.accounts")->isVisible());
        // One account, so 1 × 580. The button is the same object as before with new text.
        QCOMPARE(ok->text(), QStringLiteral("确认扣 580 词元"));

        // Confirming runs the renewal; the card goes, onDone hears the outcome.
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(!layers.confirm->isVisible());
        // Exactly one outcome: the batch request that was replaced reported nothing.
        QTRY_COMPARE(done, (QList<bool>{true}));
        QCOMPARE(store->renewOutcomes().value(3), RenewOutcome::ok);
    }

    // The two rows lie on either side of the 1,160 that two renewals cost, so the same focus rule
    // is tried with the charge offered and with the recharge offered.
    void confirmOpensOnItsSafeChoice_data()
    {
        QTest::addColumn<qint64>("liveBalance");
        QTest::newRow("enough") << qint64(5000);
        QTest::newRow("short") << qint64(100);
    }

    // The renewal's confirmation opens with the focus on "再想想", enough
    // credits or not: Return there renews nothing, recharges nothing and
    // closes the card. Assistive technology reads it as a dialog named by
    // its question, described by what it charges.
    void confirmOpensOnItsSafeChoice()
    {
        // This declares a local that hides the member of the same name, which is why the next line
        // reaches the member through this.
        QFETCH(qint64, liveBalance);
        *this->liveBalance = liveBalance;
        mount(Host::accountsList);
        host->activateWindow();
        // Focus is given only inside an active window; without the wait the focusWidget() check
        // below could find nothing.
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
        QSignalSpy recharges(store.get(), &AccountsStore::rechargeRequested);
        engine->askRenew(Scope::batch, {2, 1}, std::nullopt);
        Settle::runPending();
        // The comparison is strict: a balance of exactly 1,160 pays for both accounts and is not
        // short.
        QCOMPARE(store->renewConfirm()->isShort(), liveBalance < 1160);
        auto *cancel = findByName<QAbstractButton>(host.get(), "accounts.renewConfirm.cancel");
        QCOMPARE(QApplication::focusWidget(), cancel);
        // The focused button is the dialog's default too, so Return means the same wherever the
        // card looks for it.
        QCOMPARE(layers.confirm->defaultButton(), cancel);
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(layers.confirm);
        QCOMPARE(read->role(), QAccessible::Dialog);
        QCOMPARE(read->text(QAccessible::Name), QStringLiteral("确认给 2 个号续费？"));
        const QString description = read->text(QAccessible::Description);
        QVERIFY2(description.contains(QStringLiteral("一共扣 1,160 词元")), qPrintable(description));
        // Sent to whatever has the focus and not to a named button, so the test covers what a user
        // pressing Return at once would get.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!store->renewConfirm());
        QVERIFY(!layers.confirm->isVisible());
        // Gives a renewal started by mistake the chance to reach the service before its calls are
        // counted.
        Settle::runPending();
        QVERIFY(service->callsOf(QStringLiteral("renewSubscription")).isEmpty());
        QCOMPARE(recharges.size(), 0);
        // Dismissing a card is not an outcome, so the callback stays silent.
        QVERIFY(done.isEmpty());
    }

    void shortBalanceOffersRecharge()
    {
        mount(Host::accountsList);
        *liveBalance = 1159;
        QSignalSpy recharges(store.get(), &AccountsStore::rechargeRequested);
        // The balance passed in would cover the cost many times over, but the live 1,159 is one
        // below 1,160. The live reading has to win.
        engine->askRenew(Scope::batch, {1, 2}, 99999);
        Settle::runPending();
        QVERIFY(findByName(host.get(), "accounts.renewConfirm.recharge")->isVisible());
        QVERIFY(!findByName(host.get(), "accounts.renewConfirm.ok")->isVisible());
        QCOMPARE(labelText(host.get(), "accounts.renewConfirm.hint"),
                 QStringLiteral("词元不够，先充值再回来续费。这一步没有扣任何费用。"));
        QVERIFY(findByName(host.get(), "accounts.renewConfirm.hint")->isVisible());
        QCOMPARE(RenewConfirmLayer::balanceColor(*store->renewConfirm()), DSColor::danger());
        QTest::mouseClick(findByName(host.get(), "accounts.renewConfirm.recharge"), Qt::LeftButton);
        // Going to recharge closes the question, so the renewal must be asked for again
        // afterwards.
        QVERIFY(!store->renewConfirm());
        QCOMPARE(recharges.size(), 1);
        QVERIFY(service->callsOf(QStringLiteral("renewSubscription")).isEmpty());
    }

    void staleReadingCanBeRechecked()
    {
        mount(Host::accountSheet);
        // The passed 100 is below the 580 one renewal costs. If an unconfirmed balance counted as
        // short, the charge button checked further down would be hidden.
        engine->askRenew(Scope::sheet, {1}, 100);
        // The reading times out before the fetch answers.
        *liveBalance = std::nullopt;
        Settle::runPending();
        QVERIFY(store->renewConfirm()->live->isStale());
        QCOMPARE(store->renewConfirm()->balance, std::optional<qint64>(100)); // kept
        QCOMPARE(RenewConfirmLayer::balanceColor(*store->renewConfirm()), DSColor::warning());
        QVERIFY(findByName(host.get(), "accounts.renewConfirm.ok")->isVisible()); // stale never refuses
        *liveBalance = 700;
        // The balance line is itself the control that checks again. The new 700 is in place before
        // the click, so the second fetch picks it up.
        QTest::mouseClick(findByName(host.get(), "accounts.renewConfirm.balance"), Qt::LeftButton);
        // The phase changes within the click, before the fetch has answered.
        QVERIFY(store->renewConfirm()->live->isChecking());
        Settle::runPending();
        // A fresh 700 replaces the kept 100.
        QCOMPARE(store->renewConfirm()->live, std::optional<LiveBalanceProbe::Phase>(LiveBalanceProbe::Phase::fresh(700)));
    }

    void closingTheHostCancelsTheCheck()
    {
        // Lives outside the dashboard, so its phase can still be read once the dashboard is
        // deleted.
        LiveBalanceProbe outside(*center, clock.get());
        auto value = liveBalance;
        outside.fetch = [value]() { return fetchValue(value); };
        auto *dashboard = new QWidget;
        mountRenewalLayers(dashboard, *store, Host::dashboard, {}, &outside);
        engine->askRenew(Scope::dashboard, {1}, std::nullopt);
        // Makes sure a check is really under way; without it the later assertions would prove
        // nothing about cancelling.
        QVERIFY(outside.phase().isChecking());
        delete dashboard; // the screen goes while the check runs
        // The fetch gets its turn here with 5,000 to deliver, so an answer that was not dropped
        // would show as fresh.
        Settle::runPending();
        QVERIFY(outside.phase().isChecking()); // the read's answer was dropped
        // The request itself outlives the screen that showed it, and its phase stays where it was.
        QCOMPARE(store->renewConfirm()->live, std::optional<LiveBalanceProbe::Phase>(LiveBalanceProbe::Phase::checking()));
    }

    // Two hosts share one store here, and the scope of a request decides which of them shows the
    // card.
    void hostRuleAndDismissal()
    {
        mount(Host::accountsList);
        QWidget sheetHost;
        sheetHost.resize(500, 400);
        const RenewalLayers sheet = mountRenewalLayers(&sheetHost, *store, Host::accountSheet);
        // An account sheet gets the confirmation alone; progress and banner are null there and
        // must be tested before use.
        QVERIFY(!sheet.progress && !sheet.banner);
        sheetHost.show();
        engine->askRenew(Scope::sheet, {1}, 1000);
        QVERIFY(sheet.confirm->isVisible());
        QVERIFY(!layers.confirm->isVisible());
        QCOMPARE(sheet.confirm->geometry(), sheetHost.rect());
        sheetHost.resize(640, 480);
        // The layer follows its host's size, so the backdrop keeps covering the whole sheet.
        QCOMPARE(sheet.confirm->geometry(), sheetHost.rect());

        QTest::mouseClick(findByName(&sheetHost, "accounts.renewConfirm.cancel"), Qt::LeftButton);
        QVERIFY(!store->renewConfirm());
        QVERIFY(!sheet.confirm->isVisible());

        // A row request belongs to the accounts list, even while the sheet is still open.
        engine->askRenew(Scope::row, {1}, 1000);
        QVERIFY(layers.confirm->isVisible());
        QVERIFY(!sheet.confirm->isVisible());
        // A click on the card does nothing; one on the backdrop dismisses.
        QTest::mouseClick(findByName(host.get(), "accounts.renewConfirm"), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(store->renewConfirm());
        // The same offset as the click before, but measured from the layer, which fills the host;
        // its corner lies outside the card.
        QTest::mouseClick(layers.confirm, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!store->renewConfirm());
        QVERIFY(service->callsOf(QStringLiteral("renewSubscription")).isEmpty());
        sheetHost.hide();
        Settle::runPending();
    }

    void progressFoldsIntoBanner()
    {
        mount(Host::accountsList);
        QVERIFY(layers.banner && !layers.banner->isVisible());
        // Set before the confirmation, so the first renewal stays open and the run can be examined
        // at 0/3.
        holdRenewals = true;
        for (quint64 id : {1, 2, 3})
            store->toggleSelection(id);
        engine->askRenew(Scope::batch, {1, 2, 3}, 5000);
        Settle::runPending();
        QTest::mouseClick(findByName(host.get(), "accounts.renewConfirm.ok"), Qt::LeftButton);
        // Three accounts but one held call: the run sends the next renewal only after the previous
        // one is answered.
        QTRY_COMPARE(service->heldCount(), 1);
        QVERIFY(layers.progress->isVisible());
        QVERIFY(findByName(host.get(), "accounts.renewRunning")->isVisible());
        QVERIFY(!findByName(host.get(), "accounts.renewResult")->isVisible());
        QCOMPARE(labelText(host.get(), "accounts.renewRunning.title"), QStringLiteral("正在续费 · 0/3"));
        auto *row1 = findByName<RenewRunningRow>(host.get(), "accounts.renewRunning.row.1");
        QVERIFY(row1);
        QCOMPARE(row1->accessibleName(), QStringLiteral("号1 · 续费中…"));
        // Waiting accounts share one line, made of the first one's name and their number: 2 and 3
        // are queued, so it names 号2 and counts 2.
        QCOMPARE(findByName(host.get(), "accounts.renewRunning.queued")->accessibleName(), QStringLiteral("号2 等 2 个号"));
        auto *bar = findByName(host.get(), "accounts.renewRunning")->findChild<ProgressBar *>();
        QCOMPARE(bar->fraction(), 0.0);

        // Folding: the panel goes, the banner counts.
        QTest::mouseClick(findByName(host.get(), "accounts.renewRunning.collapse"), Qt::LeftButton);
        QVERIFY(!layers.progress->isVisible());
        QVERIFY(layers.banner->isVisible());
        QCOMPARE(layers.banner->text(), QStringLiteral("续费进行中 0/3"));
        // Answers account 1's held call. The second field marks the renewal as replayed, which
        // brings up the badge checked further down.
        service->release(0, FakeAccountsService::value(RenewResult{QStringLiteral("2025-09-09"), true}));
        // Account 2's call being held in turn shows that the first result has been taken in, so
        // the banner can be compared at once.
        QTRY_COMPARE(service->heldCount(), 1);
        QCOMPARE(layers.banner->text(), QStringLiteral("续费进行中 1/3"));

        // The banner reopens the panel.
        QTest::mouseClick(layers.banner, Qt::LeftButton);
        QVERIFY(!layers.banner->isVisible());
        QVERIFY(layers.progress->isVisible());
        // One of three done. The bar was updated while its panel was hidden.
        QCOMPARE(bar->fraction(), 1.0 / 3.0);
        QCOMPARE(findByName<RenewRunningRow>(host.get(), "accounts.renewRunning.row.1")->captionText(),
                 QStringLiteral("已续 · 到期 2025-09-09"));
        QVERIFY(findByName(host.get(), "accounts.renewRunning.row.1")->findChild<CapsuleLabel *>(QStringLiteral("accounts.renewResult.replayed"))->isVisibleTo(host.get()));

        // Escape folds the running card.
        QApplication::setActiveWindow(host.get());
        // Escape is bound as a button shortcut, and Qt matches shortcuts only in the active
        // window.
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
        QTest::keyClick(host.get(), Qt::Key_Escape);
        QTRY_VERIFY(store->renewRun()->collapsed); // a shortcut clicks after the press animation
        // A backdrop click on a running run folds it too.
        QTest::mouseClick(layers.banner, Qt::LeftButton);
        // The layer fills the host, so a point near its corner is on the backdrop and not on the
        // card.
        QTest::mouseClick(layers.progress, Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(store->renewRun()->collapsed);

        // Stop: the button dims; the folded run finishes and opens itself.
        QTest::mouseClick(layers.banner, Qt::LeftButton);
        auto *stop = findByName<RenewActionButton>(host.get(), "accounts.renewRunning.stop");
        // Account 2's call is still open at this point. Stopping does not cancel it; it keeps
        // account 3 from being sent.
        QTest::mouseClick(stop, Qt::LeftButton);
        QVERIFY(!stop->isEnabled());
        QCOMPARE(stop->drawnOpacity(), 0.45);
        // Folded again on purpose, so the checks below can tell that the end of the run unfolds
        // the panel by itself.
        engine->collapseRun();
        holdRenewals = false;
        service->releaseAll();
        QTRY_VERIFY(store->renewRun()->finished);
        QVERIFY(!layers.banner->isVisible());
        QVERIFY(layers.progress->isVisible());
        QVERIFY(findByName(host.get(), "accounts.renewResult")->isVisible());
        QVERIFY(!findByName(host.get(), "accounts.renewRunning")->isVisible());
        // Account 1 was answered first, 2 was already sent when the stop came and so still counts,
        // and 3 was never sent: two of three handled, one left.
        QCOMPARE(labelText(host.get(), "accounts.renewStopped.title"), QStringLiteral("停在 2/3 · 成功 2 · 未处理 1"));
    }

    // One finished run holds each kind of row at once: plain success, plain failure, two unknowns
    // of which one is busy, a success settled in the panel, and a failure with its own note.
    void resultChipsRowsAndButtons()
    {
        mount(Host::accountsList);
        RenewRunItem ok = itemOf(1, RenewItemState::ok);
        RenewRunItem failed = itemOf(2, RenewItemState::failed);
        RenewRunItem unknownA = itemOf(3, RenewItemState::unknown);
        unknownA.unknownCause = RenewUnknownCause::server;
        unknownA.baselineKnown = true; // read before: no end day
        RenewRunItem unknownB = itemOf(4, RenewItemState::unknown);
        // Busy means a check is already running for this account, so both its buttons are expected
        // to be disabled below.
        unknownB.busy = true;
        RenewRunItem settled = itemOf(5, RenewItemState::ok);
        // Separates this success from account 1: both are renewed, but one settled in the panel
        // keeps its row.
        settled.resolvedInPanel = true;
        settled.replayed = true;
        RenewRunItem shortItem = itemOf(6, RenewItemState::failed);
        shortItem.noteOverride = QStringLiteral("查单没查成 · 请稍后再点一次「刷新结果」");
        RenewRun run = finishedRun({ok, failed, unknownA, unknownB, settled, shortItem});
        // Lets the amount line work out a balance: 10,000 less two confirmed charges of 580 gives
        // 8,840. The replayed success counts as one of the two.
        run.startBalance = 10000;
        // Set so that closing the run has a message to clear.
        store->setErrorMsg(QStringLiteral("批量续费：…"));
        store->setRenewRun(run);

        QVERIFY(findByName(host.get(), "accounts.renewResult")->isVisible());
        // Accounts 1 and 5 succeeded, 2 and 6 failed, and 3 and 4 are unknown, so each chip reads
        // 2.
        QCOMPARE(labelText(host.get(), "accounts.renewResult.okChip"), QStringLiteral("成功 2"));
        QCOMPARE(labelText(host.get(), "accounts.renewResult.failedChip"), QStringLiteral("失败 2"));
        QCOMPARE(labelText(host.get(), "accounts.renewResult.unknownChip"), QStringLiteral("结果未知 2"));
        QCOMPARE(findByName(host.get(), "accounts.renewResult.summary")->accessibleName(),
                 QStringLiteral("2 个号已各续 1 个月，列表里的到期时间已经刷新"));
        QCOMPARE(labelText(host.get(), "accounts.renewResult.amount"),
                 QStringLiteral("已确认扣 2 笔 = 1,160 词元 · 失败 2 笔没扣 · 2 笔待查单 · 余额 8,840（以服务端为准，查单落定后此行自动更新）"));

        // Rows: the two unknown ones share their identifier.
        QCOMPARE(visibleNamed(host.get(), "accounts.renewUnknown").size(), 2);
        QVERIFY(visibleNamed(host.get(), "accounts.renewResult.row.1").isEmpty()); // renewed in the run: no row
        auto *failedRow = findByName<RenewAttentionRow>(host.get(), "accounts.renewResult.row.2");
        QVERIFY(failedRow);
        // The default caption for a failure; account 6 shows its note in this place.
        QCOMPARE(failedRow->captionLabel()->text(), QStringLiteral("服务返回失败，这个号没扣"));
        auto *retry2 = findByName<RenewActionButton>(host.get(), "accounts.renewResult.retry.2");
        QCOMPARE(retry2->text(), QStringLiteral("重试"));
        QCOMPARE(retry2->tone(), RenewButtonTone::danger);
        // A plain failure is known not to have charged, so it offers a retry but no status check.
        QVERIFY(!findByName(host.get(), "accounts.renewResult.query.2")->isVisibleTo(host.get()));
        auto *retry3 = findByName<RenewActionButton>(host.get(), "accounts.renewResult.retry.3");
        QCOMPARE(retry3->text(), QStringLiteral("重试 · 同一笔不重复扣"));
        QVERIFY(retry3->isEnabled());
        // Unknown rows share one object name, so this one is reached from its numbered retry
        // button, two parents up.
        auto *row3 = qobject_cast<RenewAttentionRow *>(retry3->parentWidget()->parentWidget());
        QCOMPARE(row3->captionLabel()->text(), QStringLiteral("服务器出错 · 结果未知，可能已扣也可能没扣，以查单为准"));
        auto *query4 = findByName<RenewActionButton>(host.get(), "accounts.renewResult.query.4");
        QVERIFY(!query4->isEnabled());
        QCOMPARE(query4->drawnOpacity(), 0.45);
        QVERIFY(!findByName(host.get(), "accounts.renewResult.retry.4")->isEnabled());
        auto *settledRow = findByName<RenewAttentionRow>(host.get(), "accounts.renewResult.row.5");
        QCOMPARE(settledRow->captionLabel()->text(), QStringLiteral("已续"));
        QVERIFY(settledRow->findChild<CapsuleLabel *>(QStringLiteral("accounts.renewResult.replayed"))->isVisibleTo(host.get()));
        // With the outcome settled there is nothing left to retry, and the button is hidden, not
        // just disabled.
        QVERIFY(!findByName(host.get(), "accounts.renewResult.retry.5")->isVisibleTo(host.get()));
        QCOMPARE(findByName<RenewAttentionRow>(host.get(), "accounts.renewResult.row.6")->captionLabel()->text(),
                 QStringLiteral("查单没查成 · 请稍后再点一次「刷新结果」"));

        // "刷新结果" settles the unknown row in place.
        service->statuses.insert(3, SubscriptionStatus{1, QStringLiteral("2026-01-01")});
        QTest::mouseClick(findByName(host.get(), "accounts.renewResult.query.3"), Qt::LeftButton);
        QTRY_COMPARE(store->renewRun()->item(3)->state, RenewItemState::ok);
        // The settled row gives up the shared name and takes a numbered one, so it can be found as
        // row 3 below.
        QCOMPARE(visibleNamed(host.get(), "accounts.renewUnknown").size(), 1);
        // One account moves from unknown to success: 2 becomes 3 here, and the other chip drops
        // from 2 to 1.
        QCOMPARE(labelText(host.get(), "accounts.renewResult.okChip"), QStringLiteral("成功 3"));
        QCOMPARE(labelText(host.get(), "accounts.renewResult.unknownChip"), QStringLiteral("结果未知 1"));
        QCOMPARE(findByName<RenewAttentionRow>(host.get(), "accounts.renewResult.row.3")->captionLabel()->text(),
                 QStringLiteral("已续 · 到期 2026-01-01"));

        // "好的" (and Escape) close the run and clear the message line.
        QApplication::setActiveWindow(host.get());
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
        QTest::keyClick(host.get(), Qt::Key_Escape);
        // The shortcut clicks its button only after the press animation, so the run closes some
        // turns later.
        QTRY_VERIFY(!store->renewRun());
        QVERIFY(!store->errorMsg());
        QVERIFY(!layers.progress->isVisible());
    }

    // Two rows stay under the list's cap and six pass it, so both sides of the limit are covered.
    void attentionListGrowsBeforeItScrolls_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("two rows fit") << 2;
        QTest::newRow("six rows scroll") << 6;
    }

    // The rows needing attention take the height they need up to the list's
    // cap; only past it does the list scroll.
    void attentionListGrowsBeforeItScrolls()
    {
        QFETCH(int, rows);
        mount(Host::accountsList);
        QList<RenewRunItem> items;
        for (int i = 1; i <= rows; ++i)
            items.append(itemOf(quint64(i), RenewItemState::failed));
        store->setRenewRun(finishedRun(items));
        // Heights and the scroll range are final only after the layout has run.
        Settle::runPending();
        auto *list = findByName(host.get(), "accounts.renewResult")->findChild<RenewScrollList *>();
        QVERIFY(list && list->isVisible());
        int content = 0;
        for (QWidget *row : list->content()->findChildren<RenewAttentionRow *>(Qt::FindDirectChildrenOnly))
            content += row->height();
        // Shows that the rows were found and laid out; an empty list would also have a scroll
        // range of zero.
        QVERIFY(content > 0);
        if (rows == 2) {
            QCOMPARE(list->verticalScrollBar()->maximum(), 0);
            // Strictly below the cap: the list takes just what two rows need and leaves no blank
            // space.
            QVERIFY(list->height() < list->maximumHeight());
        } else {
            QCOMPARE(list->height(), list->maximumHeight());
            QVERIFY(list->verticalScrollBar()->maximum() > 0);
        }
    }

    // With nothing renewed, the success chip and summary are hidden instead of showing a zero, and
    // the ordinary closing button is still offered.
    void refusedEverywhereEndsNormally()
    {
        mount(Host::accountsList);
        store->setRenewRun(finishedRun({itemOf(1, RenewItemState::failed), itemOf(2, RenewItemState::failed)}));
        QVERIFY(findByName(host.get(), "accounts.renewResult.failedChip")->isVisibleTo(host.get()));
        QVERIFY(!findByName(host.get(), "accounts.renewResult.okChip")->isVisibleTo(host.get()));
        QVERIFY(!findByName(host.get(), "accounts.renewResult.summary")->isVisibleTo(host.get()));
        QVERIFY(findByName(host.get(), "accounts.renewResult.done")->isVisibleTo(host.get()));
        QTest::mouseClick(findByName(host.get(), "accounts.renewResult.done"), Qt::LeftButton);
        QVERIFY(!store->renewRun());
    }

    // Puts several interrupted runs into the store one after another on the same mounted layers,
    // so switching from one result card to another is covered too.
    void interruptedSectionsAndResumeCount()
    {
        mount(Host::accountsList);
        // Stopped with three accounts never sent, all still selected.
        RenewRun stopped = finishedRun({itemOf(1, RenewItemState::ok), itemOf(2, RenewItemState::notSent),
                                        itemOf(3, RenewItemState::notSent), itemOf(4, RenewItemState::notSent)});
        stopped.stopRequested = true;
        // The resume button counts accounts that are still selected, so the unsent ones are
        // selected first.
        for (quint64 id : {2, 3, 4})
            store->toggleSelection(id);
        store->setRenewRun(stopped);
        // One of four was handled; the three never sent are the unprocessed ones.
        QCOMPARE(labelText(host.get(), "accounts.renewStopped.title"), QStringLiteral("停在 1/4 · 成功 1 · 未处理 3"));
        QCOMPARE(labelText(host.get(), "accounts.renewStopped.detail"),
                 QStringLiteral("点过「停止后续」：已提交的 1 个已续上，剩下 3 个没发起、一分没扣"));
        auto *resume = findByName<RenewActionButton>(host.get(), "accounts.renewStopped.resume");
        QCOMPARE(resume->text(), QStringLiteral("继续续费这 3 个"));
        QVERIFY(resume->isEnabled());
        QVERIFY(!findByName(host.get(), "accounts.renewResult.done")->isVisibleTo(host.get()));
        QVERIFY(!findByName(host.get(), "accounts.renewResult.amount")->isVisibleTo(host.get()));
        // Toggling a second time deselects them. The run still lists three unsent accounts, but
        // none would be resumed.
        for (quint64 id : {2, 3, 4})
            store->toggleSelection(id);
        QCOMPARE(resume->text(), QStringLiteral("继续续费这 0 个"));
        QVERIFY(!resume->isEnabled());
        QCOMPARE(resume->drawnOpacity(), 0.45);
        store->toggleSelection(3);
        // The button follows the selection as it changes, without the run being set again.
        QCOMPARE(resume->text(), QStringLiteral("继续续费这 1 个"));

        // Resuming sends the selected account and shows the running card.
        center->setTokens(4321);
        // Held so that the running card can be seen before the resumed renewal finishes.
        holdRenewals = true;
        QTest::mouseClick(resume, Qt::LeftButton);
        QTRY_COMPARE(service->heldCount(), 1);
        QVERIFY(findByName(host.get(), "accounts.renewRunning")->isVisible());
        // The hand-built run had no start balance; resuming takes the centre's current one.
        QCOMPARE(store->renewRun()->startBalance, std::optional<qint64>(4321));
        holdRenewals = false;
        service->releaseAll();
        QTRY_VERIFY(store->renewRun()->finished);
        // Resuming goes on with the same run: account 2 was not selected and keeps its state,
        // while 3 moves to success.
        QCOMPARE(store->renewRun()->item(2)->state, RenewItemState::notSent);
        QCOMPARE(store->renewRun()->item(3)->state, RenewItemState::ok);

        // Insufficient: five accounts halted at the third.
        RenewRunItem refused = itemOf(3, RenewItemState::failed);
        // This flag, and not the failed state alone, turns the ending into the one that offers a
        // recharge.
        refused.insufficient = true;
        RenewRun halted = finishedRun({itemOf(1, RenewItemState::ok), itemOf(2, RenewItemState::ok), refused,
                                       itemOf(4, RenewItemState::notSent), itemOf(5, RenewItemState::notSent)});
        for (quint64 id : {3, 4, 5})
            store->toggleSelection(id);
        store->setRenewRun(halted);
        // The refused account is third in the run. It counts among those left together with the
        // two unsent ones, which gives the 3 on the button.
        QCOMPARE(labelText(host.get(), "accounts.renewInsufficient.title"), QStringLiteral("续到第 3 个号时词元不足，先停在这里"));
        QCOMPARE(findByName<RenewActionButton>(host.get(), "accounts.renewInsufficient.resume")->text(),
                 QStringLiteral("充好了，继续跑剩下 3 个"));
        QSignalSpy recharges(store.get(), &AccountsStore::rechargeRequested);
        QTest::mouseClick(findByName(host.get(), "accounts.renewInsufficient.recharge"), Qt::LeftButton);
        QCOMPARE(recharges.size(), 1);
        QVERIFY(store->renewRun()); // left as it is
        QVERIFY(!findByName(host.get(), "accounts.renewStopped")->isVisibleTo(host.get()));
        // Escape does nothing here.
        QApplication::setActiveWindow(host.get());
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
        QTest::keyClick(host.get(), Qt::Key_Escape);
        // No button's shortcut took the key: none is pressed on its way to
        // the click that follows a shortcut.
        for (const QAbstractButton *button : host->findChildren<QAbstractButton *>())
            QVERIFY2(!button->isDown(), qPrintable(button->objectName()));
        // A shortcut's click would arrive late, so the queue is emptied before concluding that the
        // run stayed.
        TestMain::drainEvents();
        QVERIFY(store->renewRun());

        // All unreachable: twelve accounts.
        RenewRun unreachable;
        unreachable.finished = true;
        for (quint64 id = 1; id <= 12; ++id) {
            RenewRunItem item = itemOf(id, RenewItemState::unknown);
            // With this cause on every item the run gets a title of its own for a service that
            // could not be reached.
            item.unknownCause = RenewUnknownCause::unreachable;
            unreachable.items.append(item);
        }
        store->setRenewRun(unreachable);
        QCOMPARE(labelText(host.get(), "accounts.renewAllFailed.title"), QStringLiteral("服务连不上 · 这一批全部记结果未知"));
        QCOMPARE(labelText(host.get(), "accounts.renewAllFailed.detail"),
                 QStringLiteral("服务连不上——12 个号全部记「结果未知」,恢复后点重试逐号查单对账"));
        QCOMPARE(visibleNamed(host.get(), "accounts.renewUnknown").size(), 12);
        // Twelve rows do not fit: the list scrolls inside the card.
        auto *list = findByName(host.get(), "accounts.renewResult")->findChild<RenewScrollList *>();
        Settle::runPending();
        // Together these bounds say that the list stops at 232 at most, has not collapsed, and
        // holds more than it can show.
        QVERIFY(list->height() <= 232);
        QVERIFY(list->height() > 150);
        QVERIFY(list->widget()->sizeHint().height() > 232);
        store->setErrorMsg(QStringLiteral("x"));
        // This ending does close on Escape, unlike the one short of credits before it.
        QTest::keyClick(host.get(), Qt::Key_Escape);
        QTRY_VERIFY(!store->renewRun());
        QVERIFY(!store->errorMsg());
    }

    // The whole batch renewal from the keyboard: the confirm's charge
    // pressed by Space, the run, its end. The result card takes the focus
    // onto 好的 with its ring; Tab and Shift+Tab go round the panel's own
    // controls, also from a window where nothing has the focus, and never
    // reach the sidebar under the backdrop.
    void keyboardRunEndsOnTheResultsSafeChoice()
    {
        // Made before the layers are mounted, so it lies beneath them, as a control Tab might
        // wander to if focus were not kept in the panel.
        auto *side = new QPushButton(QStringLiteral("仪表台"), host.get());
        side->setObjectName(QStringLiteral("sidebar.dashboard"));
        side->setGeometry(0, 0, 120, 30);
        mount(Host::accountsList);
        QApplication::setActiveWindow(host.get());
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
        holdRenewals = true;
        engine->askRenew(Scope::batch, {1, 2, 3, 4, 5}, std::nullopt);
        auto *ok = findByName<QAbstractButton>(host.get(), "accounts.renewConfirm.ok");
        // No balance was passed, so this waits until the card has settled on a usable charge
        // button. The live 5,000 covers 5 × 580 = 2,900.
        QTRY_VERIFY(ok->isVisible() && ok->isEnabled());
        QCOMPARE(ok->text(), QStringLiteral("确认扣 2,900 词元"));
        KeyboardFocus::focusAsFromKeyboard(ok);
        // Keys go to the window, not to a widget, so Qt's own focus and shortcut handling decides
        // who receives them.
        QTest::keyClick(host->windowHandle(), Qt::Key_Space);
        QTRY_COMPARE(service->heldCount(), 1);
        QWidget *fold = findByName(host.get(), "accounts.renewRunning.collapse");
        // The confirmation disappeared with the focus in it; the running card picks the focus up
        // on its fold button.
        QTRY_COMPARE(QApplication::focusWidget(), fold);

        holdRenewals = false;
        service->releaseAll();
        QTRY_VERIFY(store->renewRun()->finished);
        TestMain::drainEvents();
        // Hides the fixture's list of the same name for the rest of this test.
        QWidget *done = findByName(host.get(), "accounts.renewResult.done");
        QVERIFY(done->isVisible());
        QCOMPARE(QApplication::focusWidget(), done);
        // The run was started by key, so the focus ring has to be drawn after the focus moves on
        // its own.
        QVERIFY(KeyboardFocus::ringOn(done));

        const auto inPanel = [this] {
            // No focus at all counts as outside the panel, so losing it fails the check as well.
            QWidget *focus = QApplication::focusWidget();
            return focus && layers.progress->isAncestorOf(focus);
        };
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            // Repeated steps in one direction, so that the focus has to pass round the ends of the
            // panel and not merely move within it.
            for (int i = 0; i < 4; ++i) {
                QTest::keyClick(host->windowHandle(), key);
                QVERIFY2(inPanel(), qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                                           : QStringLiteral("nowhere")));
            }
            // Nothing has the focus (the pointer took it away): the next Tab
            // still lands in the panel.
            QApplication::focusWidget()->clearFocus();
            QTest::keyClick(host->windowHandle(), key);
            QVERIFY(inPanel());
        }
        // The backward steps return to the closing button, which makes Return below close the run.
        QCOMPARE(QApplication::focusWidget(), done);
        QSignalSpy sidePressed(side, &QAbstractButton::clicked);
        QTest::keyClick(host->windowHandle(), Qt::Key_Return);
        QTRY_VERIFY(!store->renewRun());
        // The run closed and the button beneath the backdrop did not hear the key.
        QCOMPARE(sidePressed.size(), 0);
    }

    void resultCardTakesTheFocusOntoItsSafeChoice_data()
    {
        // Columns: which run to build, the object name expected to have the focus, the dialog's
        // accessible name, and its accessible description.
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("safe");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("warning");
        // The description ends in a line break because the test appends the run's own amount
        // caption to it.
        QTest::newRow("renewed, two refused")
            << QStringLiteral("normal") << QStringLiteral("accounts.renewResult.done")
            << QStringLiteral("续费完成 · 成功 3 · 失败 2")
            << QStringLiteral("3 个号已各续 1 个月，列表里的到期时间已经刷新\n");
        QTest::newRow("stopped") << QStringLiteral("stopped") << QStringLiteral("accounts.renewStopped.close")
                                 << QStringLiteral("停在 1/4 · 成功 1 · 未处理 3")
                                 << QStringLiteral("点过「停止后续」：已提交的 1 个已续上，剩下 3 个没发起、一分没扣");
        QTest::newRow("short of credits") << QStringLiteral("insufficient") << QStringLiteral("accounts.renewInsufficient.recharge")
                                          << QStringLiteral("续到第 2 个号时词元不足，先停在这里") << QString();
        QTest::newRow("unreachable") << QStringLiteral("unreachable") << QStringLiteral("accounts.renewAllFailed.close")
                                     << QStringLiteral("服务连不上 · 这一批全部记结果未知")
                                     << QStringLiteral("服务连不上——3 个号全部记「结果未知」,恢复后点重试逐号查单对账");
    }

    // The running card read as a dialog named by the progress; the result
    // card taking its place under the keyboard is told as the dialog, named
    // by the outcome and described by what it says, and takes the focus
    // onto its safe choice, never a charged retry.
    void resultCardTakesTheFocusOntoItsSafeChoice()
    {
        QFETCH(QString, ending);
        QFETCH(QString, safe);
        QFETCH(QString, question);
        QFETCH(QString, warning);
        mount(Host::accountsList);
        QApplication::setActiveWindow(host.get());
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
        // Left unfinished on purpose, so the result card has to replace a running one that has the
        // focus.
        RenewRun running;
        running.items = {itemOf(1, RenewItemState::running), itemOf(2, RenewItemState::queued)};
        store->setRenewRun(running);
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(layers.progress);
        QCOMPARE(read->role(), QAccessible::Dialog);
        // An account still running does not count as done, so the progress reads 0 of 2.
        QCOMPARE(read->text(QAccessible::Name), QStringLiteral("正在续费 · 0/2"));
        QCOMPARE(read->text(QAccessible::Description),
                 findByName<QLabel>(host.get(), "accounts.renewRunning.hint")->text());
        QWidget *fold = findByName(host.get(), "accounts.renewRunning.collapse");
        // Places the focus as a key press would; the result card is then expected to carry the
        // visible ring over to its own button.
        KeyboardFocus::focusAsFromKeyboard(fold);
        // Starts listening after the running card has appeared, so a dialog start recorded later
        // belongs to the result.
        AccessibilityWatch watch;

        RenewRun run;
        run.finished = true;
        run.startBalance = 10000;
        if (ending == QLatin1String("normal")) {
            run.items = {itemOf(1, RenewItemState::ok), itemOf(2, RenewItemState::failed), itemOf(3, RenewItemState::ok),
                         itemOf(4, RenewItemState::failed), itemOf(5, RenewItemState::ok)};
        } else if (ending == QLatin1String("stopped")) {
            run.items = {itemOf(1, RenewItemState::ok), itemOf(2, RenewItemState::notSent),
                         itemOf(3, RenewItemState::notSent), itemOf(4, RenewItemState::notSent)};
            run.stopRequested = true;
        } else if (ending == QLatin1String("insufficient")) {
            RenewRunItem refused = itemOf(2, RenewItemState::failed);
            refused.insufficient = true;
            run.items = {itemOf(1, RenewItemState::ok), refused, itemOf(3, RenewItemState::notSent)};
            // The expected text comes from the run itself, so this row checks that the card passes
            // it on and not how it is worded.
            warning = run.insufficientDetail();
        } else {
            for (quint64 id = 1; id <= 3; ++id) {
                RenewRunItem item = itemOf(id, RenewItemState::unknown);
                item.unknownCause = RenewUnknownCause::unreachable;
                run.items.append(item);
            }
        }
        // After the summary, the charge line.
        if (ending == QLatin1String("normal"))
            warning += run.amountCaption();
        // Swapping the run under the focused fold button is what forces the focus to move.
        store->setRenewRun(run);
        TestMain::drainEvents();

        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QCOMPARE(focus->objectName(), safe);
        QVERIFY(KeyboardFocus::ringOn(focus));
        // The interface was obtained while the running card was up; the same dialog now answers
        // with the new name.
        QCOMPARE(read->text(QAccessible::Name), question);
        QCOMPARE(read->text(QAccessible::Description), warning);
        // The result is told as the dialog it is, before the focus moves in.
        const QList<AccessibilityWatch::Told> started = watch.told(QAccessible::DialogStart, layers.progress);
        // Exactly one start: the change is announced once and not repeated as the focus moves in.
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.first().name, question);
        // The focus is read inside that dialog.
        QAccessibleInterface *around = QAccessible::queryAccessibleInterface(focus);
        // Climbs from the focused button to the nearest dialog, or to null if there is none, and
        // so fails if another dialog stood between.
        while (around && around->role() != QAccessible::Dialog)
            around = around->parent();
        QCOMPARE(around, read);
        // Return there charges nothing.
        const qsizetype sent = service->callsOf(QStringLiteral("renewSubscription")).size();
        // The calls were counted just before the key and are compared after the queue is drained,
        // so a renewal started late would still be noticed.
        QTest::keyClick(host->windowHandle(), Qt::Key_Return);
        TestMain::drainEvents();
        QCOMPARE(service->callsOf(QStringLiteral("renewSubscription")).size(), sent);
    }

    // The buttons every attention row has are read with the row's account:
    // a screen reader tells which account a retry charges.
    void rowButtonsAreReadWithTheirAccount()
    {
        mount(Host::accountsList);
        RenewRunItem unknown = itemOf(3, RenewItemState::unknown);
        unknown.unknownCause = RenewUnknownCause::server;
        store->setRenewRun(finishedRun({itemOf(1, RenewItemState::ok), itemOf(2, RenewItemState::failed), unknown}));
        // The accessible name adds the account to the button's text, since several rows carry the
        // same wording.
        QCOMPARE(readName(findByName(host.get(), "accounts.renewResult.retry.2")), QStringLiteral("重试 · 号2"));
        QCOMPARE(readName(findByName(host.get(), "accounts.renewResult.retry.3")),
                 QStringLiteral("重试 · 同一笔不重复扣 · 号3"));
        QCOMPARE(readName(findByName(host.get(), "accounts.renewResult.query.3")), QStringLiteral("刷新结果 · 号3"));
        // What the button shows stays its own text.
        QCOMPARE(findByName<QAbstractButton>(host.get(), "accounts.renewResult.retry.2")->text(), QStringLiteral("重试"));
    }

    // Checks the button and badge on their own, without a store or layers.
    void panelControls()
    {
        RenewActionButton outline(QStringLiteral("停止后续"), RenewButtonTone::outline, QStringLiteral("x"));
        // Tested before the next line dereferences it; the border is optional, and only the
        // outline tone has one.
        QVERIFY(outline.look().border);
        QCOMPARE(*outline.look().border, DSColor::stroke());
        QCOMPARE(outline.look().fill, DSColor::white());
        for (RenewButtonTone tone : {RenewButtonTone::brand, RenewButtonTone::danger, RenewButtonTone::warning})
            QVERIFY(!RenewActionButton::lookFor(tone).border);
        QCOMPARE(outline.drawnOpacity(), 1.0);
        QVERIFY(outline.shortcut().isEmpty());
        // A button has no key of its own until this gives it Escape, so a card decides which of
        // its buttons Escape presses.
        outline.setCancelShortcut();
        QCOMPARE(outline.shortcut(), QKeySequence(Qt::Key_Escape));
        QSignalSpy clicks(&outline, &QAbstractButton::clicked);
        // A disabled button must swallow the click, because dimming alone would leave it working.
        outline.setEnabled(false);
        outline.show();
        QTest::mouseClick(&outline, Qt::LeftButton);
        QCOMPARE(clicks.size(), 0);
        // Made without a parent, so the test has to own and delete it.
        const std::unique_ptr<CapsuleLabel> badge(renewReplayedBadge(nullptr));
        QCOMPARE(badge->text(), QStringLiteral("已确认过,未重复扣费"));
        QCOMPARE(badge->objectName(), QStringLiteral("accounts.renewResult.replayed"));
    }
};

// The Q_OBJECT class is defined in this .cpp, so moc's output is included below, after the class
// it describes.
TESSARAN_TEST_MAIN(TestRenewalViews)
#include "tst_renewalviews.moc"
