/*
 * Drives InvitePanel through its widgets with mouse clicks and key presses, while the InviteStore
 * behind it talks to a fake service and a fake clock. Showing the panel makes the store send a
 * list call, which the test answers by hand. The usual step is to act, wait for the pending call,
 * answer it, and wait for the store's busy flag to fall; then the store is checked along with the
 * texts, colours and visibility of widgets found by object name. Time moves when a test advances
 * the clock, and cleanup() takes the objects down in a fixed order.
 */
#include "FakeInviteService.h"
#include "client/DSColor.h"
#include "ui/LabelButton.h"
#include "client/Spawn.h"
#include "invites/InvitePanel.h"
#include "invites/InvitePanelParts.h"
#include "invites/InviteStore.h"
#include "support/FakeClock.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Waits for the condition as long as the QTRY_ checks do: a busy machine
// may bring the event late.
bool settle(const std::function<bool()> &condition, int timeoutMs = tessaranTryTimeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

TPAccount account(quint64 id, const QString &nickname)
{
    TPAccount a;
    a.id = id;
    a.nickname = nickname;
    return a;
}

InviteItem codeRow(const QString &token, const QString &label = QString(), const QString &url = QString())
{
    InviteItem item = inviteRow(token, 1, label);
    item.qrcode = makeSampleInviteQRCode(token);
    item.inviteUrl = url.isEmpty() ? QStringLiteral("https://invite.example.com/") + token : url;
    return item;
}

// Reads labels and buttons alike. A null widget, or one of another kind, gives "<missing>", so a
// comparison fails with a readable text and not on a null pointer.
QString textOf(QWidget *root, const QString &name)
{
    QWidget *widget = findByName(root, name);
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    return QStringLiteral("<missing>");
}

} // namespace

// The invite panel offscreen, over a store on a fake service and clock.
class TestInvitePanel : public QObject
{
    Q_OBJECT

private:
    // The store and the panel get this as a raw pointer, so it has to outlive both; cleanup()
    // resets it after them.
    std::unique_ptr<FakeClock> clock;
    std::shared_ptr<FakeInviteService> service;
    std::shared_ptr<RecordingClipboard> clipboard;
    // Shared with the panel, so destroying the widgets leaves the store alive for the test to
    // inspect.
    std::shared_ptr<InviteStore> store;
    std::unique_ptr<QWidget> host;
    // Both belong to host through Qt's parent links. They dangle after host.reset() until build()
    // runs again.
    QWidget *section = nullptr;
    InvitePanel *panel = nullptr;

    // Puts the panel in a section widget inside the window, so a test can hide the section alone
    // or the whole window; the panel treats the two differently. It can run again in the same
    // test, after host was reset, to put a new panel on the same store.
    void build(QList<TPAccount> accounts = {})
    {
        host = std::make_unique<QWidget>();
        host->resize(360, 420);
        auto *layout = new QVBoxLayout(host.get());
        section = new QWidget(host.get());
        auto *sectionLayout = new QVBoxLayout(section);
        sectionLayout->setContentsMargins(0, 0, 0, 0);
        panel = new InvitePanel(store, std::move(accounts), clock.get(), section);
        sectionLayout->addWidget(panel);
        layout->addWidget(section);
    }

    // Shows the panel and answers its first load.
    void showWith(QList<InviteItem> rows)
    {
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        QVERIFY(settle([this] { return service->pending(QStringLiteral("list")) != nullptr; }));
        FakeInviteService::answerList(service->pending(QStringLiteral("list")), std::move(rows));
        QVERIFY(settle([this] { return !store->loading(); }));
        // Runs what is still queued when loading ends, so the new rows are laid out before a test
        // measures or clicks them.
        QCoreApplication::processEvents();
    }

    // A create is followed by a list reload, and both calls are answered here. The reload is sent
    // although the clock has not moved since the first load, so the 5 s throttle does not hold it
    // back. It gets the rows the store already has, so the list stays as it was and just the codes
    // change.
    void createCodes(QList<InviteItem> codes)
    {
        QTest::mouseClick(findByName(host.get(), QStringLiteral("invite.new")), Qt::LeftButton);
        QVERIFY(settle([this] { return service->pending(QStringLiteral("create")) != nullptr; }));
        FakeInviteService::answerCreate(service->pending(QStringLiteral("create")), std::move(codes));
        QVERIFY(settle([this] { return service->pending(QStringLiteral("list")) != nullptr; }));
        FakeInviteService::answerList(service->pending(QStringLiteral("list")), store->rows());
        QVERIFY(settle([this] { return !store->creating(); }));
    }

private Q_SLOTS:
    // Leaves the window hidden, so a test can hook into the widgets before the first load starts.
    void init()
    {
        clock = std::make_unique<FakeClock>();
        service = std::make_shared<FakeInviteService>();
        clipboard = std::make_shared<RecordingClipboard>();
        store = std::make_shared<InviteStore>(service, clock.get());
        store->setClipboard(clipboard);
        build();
    }

    void cleanup()
    {
        // The widgets go first, since the panel uses the store and the clock. Then the waiting
        // calls are ended and the loop is drained, so suspended coroutines finish while the store,
        // the service and the clock still exist. Dropping the store may queue more work, hence the
        // second drain before the service and the clock go. A test that has already reset host
        // loses nothing here, as resetting an empty pointer does nothing.
        host.reset();
        service->releaseAll();
        TestMain::drainEvents();
        store.reset();
        TestMain::drainEvents();
        service.reset();
        clock.reset();
    }

    void appearLoadsThenPolls()
    {
        QCOMPARE(panel->width(), 330);
        // One row for each case of naming and state: labelled and scanned (2), unlabelled with a
        // token longer than 8 characters (1), and expired (4). The expired row still counts
        // towards the 3 in the header.
        showWith({inviteRow(QStringLiteral("a"), 2, QStringLiteral("小雨")), inviteRow(QStringLiteral("bbbbbbbbbb"), 1),
                  inviteRow(QStringLiteral("c"), 4)});
        // Polling has begun but has sent nothing: its first pass comes too soon after the load and
        // is skipped.
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), 1);
        QVERIFY(service->callsOf(QStringLiteral("list")).first()->onlyActive);
        QVERIFY(store->isPolling());
        QCOMPARE(textOf(host.get(), QStringLiteral("invite.count")), QStringLiteral("待完成清单(3 人)"));
        QVERIFY(!findByName(host.get(), QStringLiteral("invite.empty"))->isVisible());
        QCOMPARE(textOf(host.get(), QStringLiteral("invite.row.0.name")), QStringLiteral("小雨"));
        QCOMPARE(textOf(host.get(), QStringLiteral("invite.row.0.state")), QStringLiteral("已扫码 · 还没登录"));
        // A row without a label is named by the first 8 characters of its token, so ten b's show
        // as eight.
        QCOMPARE(textOf(host.get(), QStringLiteral("invite.row.1.name")), QStringLiteral("邀请码 bbbbbbbb"));
        QCOMPARE(textOf(host.get(), QStringLiteral("invite.row.2.state")), QStringLiteral("已失效 · 发一张新码给他"));
        QCOMPARE(findByName<QLabel>(host.get(), QStringLiteral("invite.row.2.state"))->palette().color(QPalette::WindowText),
                 DSColor::danger());
        QVERIFY(findByName(host.get(), QStringLiteral("invite.row.0.qr")));
        QVERIFY(findByName(host.get(), QStringLiteral("invite.row.0.link")));
        QVERIFY(findByName(host.get(), QStringLiteral("invite.row.0.resend")));
    }

    void emptyList()
    {
        showWith({});
        QCOMPARE(textOf(host.get(), QStringLiteral("invite.count")), QStringLiteral("待完成清单(0 人)"));
        QVERIFY(findByName(host.get(), QStringLiteral("invite.empty"))->isVisible());
        // An empty list leaves nobody to wait for, so polling stays off even though the panel is
        // shown.
        QVERIFY(!store->isPolling());
    }

    void loadingIndicatorFollowsTheHeader()
    {
        // showWith() would answer the list call at once; here the indicator has to be seen while
        // that call is still waiting.
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        QVERIFY(settle([this] { return service->pending(QStringLiteral("list")) != nullptr; }));
        QVERIFY(findByName(host.get(), QStringLiteral("invite.loading"))->isVisible());
        FakeInviteService::answerList(service->pending(QStringLiteral("list")), {});
        QVERIFY(settle([this] { return !store->loading(); }));
        QVERIFY(!findByName(host.get(), QStringLiteral("invite.loading"))->isVisible());
    }

    void leavingTheSectionStopsPollingAndComingBackThrottles()
    {
        showWith({inviteRow(QStringLiteral("a"), 1)});
        QVERIFY(store->isPolling());
        // The window goes to the tray and back: still in its section.
        host->hide();
        QCoreApplication::processEvents();
        QVERIFY(panel->isPresent());
        QVERIFY(store->isPolling());
        host->show();
        QCoreApplication::processEvents();
        // Hiding and showing the window is no new appearance, so it causes no second load.
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), 1);

        section->hide();
        QCoreApplication::processEvents();
        // Hiding the section while the window stays up does count as leaving. Both ways make the
        // panel invisible to Qt, so isVisible() alone cannot tell them apart.
        QVERIFY(!panel->isPresent());
        QVERIFY(!store->isPolling());
        // At 3 s the first load is still within the 5 s throttle. Coming back turns polling on
        // again, but its two attempts are skipped: 1 from before and 2 now make the 3 below.
        clock->advance(3000);
        section->show();
        QVERIFY(settle([this] { return store->isPolling(); }));
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), 1); // within 5 s: nothing sent
        // The first appearance's poll pass, then this appearance and its pass.
        QCOMPARE(store->throttledSkips(), 3);
    }

    void leavingDuringTheLoadCancelsIt()
    {
        host->show();
        QVERIFY(settle([this] { return service->pending(QStringLiteral("list")) != nullptr; }));
        // The list call gets no answer in this test; the cancelled token is what ends the load.
        section->hide();
        QVERIFY(settle([this] { return !store->loading(); }));
        QVERIFY(service->callsOf(QStringLiteral("list")).first()->cancelled);
        QVERIFY(!store->isPolling());
        // Leaving is not a failure, so the cancellation must not turn into an error message.
        QCOMPARE(store->errorMsg(), std::nullopt);
    }

    void quantityMenu()
    {
        showWith({});
        auto *qty = findByName<QToolButton>(host.get(), QStringLiteral("invite.qty"));
        QCOMPARE(qty->accessibleDescription(), QStringLiteral("数量 1"));
        QStringList ids;
        for (QAction *action : qty->menu()->actions())
            ids.append(action->objectName());
        QCOMPARE(ids, (QStringList{"invite.qty.1", "invite.qty.2", "invite.qty.3", "invite.qty.5", "invite.qty.10", "invite.qty.20"}));
        QCOMPARE(qty->menu()->actions().at(4)->text(), QStringLiteral("10 张"));
        // Index 4 is the entry for 10, since the sizes run 1, 2, 3, 5, 10, 20.
        qty->menu()->actions().at(4)->trigger();
        QCOMPARE(store->qty(), qint64(10));
        QCOMPARE(qty->text(), QStringLiteral("数量 10"));

        auto *field = findByName<QLineEdit>(host.get(), QStringLiteral("invite.label"));
        QCOMPARE(field->placeholderText(), QStringLiteral("出镜人备注名(多人用逗号隔开;留空也行)"));
        field->setFocus();
        // Typed names take over from the chosen quantity: "A, B" holds two names, so the button
        // says 2 and that it follows them. The chosen 10 is kept in the meantime and comes back
        // once the field is empty.
        QTest::keyClicks(field, QStringLiteral("A, B"));
        QCOMPARE(store->labelInput(), QStringLiteral("A, B"));
        QCOMPARE(qty->accessibleDescription(), QStringLiteral("数量 2(跟备注名)"));
        field->clear();
        // Typing a space and taking it back ends on an empty text by way of real key presses, as a
        // user would.
        QTest::keyClick(field, Qt::Key_Space);
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(qty->accessibleDescription(), QStringLiteral("数量 10"));
    }

    void accountMenu()
    {
        showWith({});
        auto *acct = findByName<QToolButton>(host.get(), QStringLiteral("invite.acct"));
        // Without accounts there is nothing to choose from, so the button is hidden until
        // setAccounts() brings some.
        QVERIFY(!acct->isVisible());
        panel->setAccounts({account(1, QStringLiteral("ABCDEFG")), account(2, QStringLiteral("AB&C"))});
        QVERIFY(acct->isVisible());
        QCOMPARE(acct->accessibleDescription(), QStringLiteral("不指定账号"));
        QStringList ids;
        for (QAction *action : acct->menu()->actions())
            ids.append(action->objectName());
        QCOMPARE(ids, (QStringList{"invite.acct.none", "invite.acct.1", "invite.acct.2"}));
        panel->findChild<QAction *>(QStringLiteral("invite.acct.1"))->trigger();
        QCOMPARE(store->targetTpaId(), quint64(1));
        // Six characters of the nickname are kept and the rest becomes an ellipsis, so ABCDEFG
        // shows as ABCDEF….
        QCOMPARE(acct->accessibleDescription(), QStringLiteral("ABCDEF…"));
        // The account goes away: the title falls back, the store keeps the id.
        panel->setAccounts({account(2, QStringLiteral("AB&C"))});
        QCOMPARE(acct->accessibleDescription(), QStringLiteral("不指定账号"));
        QCOMPARE(store->targetTpaId(), quint64(1));
        panel->findChild<QAction *>(QStringLiteral("invite.acct.none"))->trigger();
        // Choosing no account is held in the store as id 0.
        QCOMPARE(store->targetTpaId(), quint64(0));
    }

    void generateAndPage()
    {
        showWith({});
        auto *generate = findByName<LabelButton>(host.get(), QStringLiteral("invite.new"));
        QCOMPARE(generate->text(), QStringLiteral("+ 生成邀请码"));
        QCOMPARE(generate->look().fill, DSColor::brand());
        // Set on the store and not typed; the field is checked further down, where the finished
        // create has emptied it.
        store->setLabelInput(QStringLiteral("A, B"));
        QTest::mouseClick(generate, Qt::LeftButton);
        QVERIFY(settle([this] { return service->pending(QStringLiteral("create")) != nullptr; }));
        // The create call is still waiting here, so these three checks see the button in its busy
        // state.
        QVERIFY(!generate->isEnabled());
        QCOMPARE(generate->text(), QStringLiteral("生成中…"));
        QCOMPARE(generate->look().fill, DSColor::inkFaint());
        // Busy: every row action is off.
        FakeInviteService::answerCreate(service->pending(QStringLiteral("create")),
                                        {codeRow(QStringLiteral("tokA"), QStringLiteral("A")), codeRow(QStringLiteral("tokB"), QStringLiteral("B"))});
        QVERIFY(settle([this] { return service->pending(QStringLiteral("list")) != nullptr; }));
        // These rows carry no pictures. The pager and the QR box below work from the codes that
        // the create call returned, not from the reloaded list.
        FakeInviteService::answerList(service->pending(QStringLiteral("list")), {inviteRow(QStringLiteral("tokA")), inviteRow(QStringLiteral("tokB"))});
        QVERIFY(settle([this] { return !store->creating(); }));
        QVERIFY(generate->isEnabled());
        QCOMPARE(findByName<QLineEdit>(host.get(), QStringLiteral("invite.label"))->text(), QString());

        QVERIFY(findByName(host.get(), QStringLiteral("invite.pagerRow"))->isVisible());
        QCOMPARE(textOf(host.get(), QStringLiteral("invite.pager")), QStringLiteral("第 1 / 2 张 · A"));
        auto *prev = findByName<LabelButton>(host.get(), QStringLiteral("invite.prev"));
        auto *next = findByName<LabelButton>(host.get(), QStringLiteral("invite.next"));
        QVERIFY(!prev->isEnabled());
        QCOMPARE(prev->look().text, DSColor::inkFaint());
        QVERIFY(next->isEnabled());
        QCOMPARE(next->look().text, DSColor::brand());
        // The description is the start of the token, at most 8 characters, which tells the test
        // which code is on show. tokA is short enough to appear whole.
        QCOMPARE(findByName(host.get(), QStringLiteral("invite.qr"))->accessibleDescription(), QStringLiteral("tokA"));
        QVERIFY(findByName<InviteQRBox>(host.get(), QStringLiteral("invite.qrBox"))->showsPicture());
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(textOf(host.get(), QStringLiteral("invite.pager")), QStringLiteral("第 2 / 2 张 · B"));
        QVERIFY(!next->isEnabled());
        QVERIFY(prev->isEnabled());
        // Next is disabled on the last page, so this click must change nothing. The index counts
        // from 0: page 2 of 2 is index 1.
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(store->codeIndex(), 1);
        QCOMPARE(textOf(host.get(), QStringLiteral("invite.notice.text")),
                 QStringLiteral("生成了 2 张码 · 用 ‹ › 逐张看和导出,一张发一个人"));
    }

    // An answer of more codes than asked for: the pager holds those asked
    // for, and the notice says the rest were left out.
    void moreCodesThanAskedArePagedAsAsked()
    {
        showWith({});
        store->setQty(20);
        QList<InviteItem> answered;
        // 40 codes come back for a request of 20, so 40 - 20 = 20 are reported as left out. They
        // have no labels, which is why the pager text ends after the page number.
        for (int i = 1; i <= 40; ++i)
            answered.append(codeRow(QStringLiteral("tok") + QString::number(i), QString()));
        createCodes(answered);
        QCOMPARE(textOf(host.get(), QStringLiteral("invite.pager")), QStringLiteral("第 1 / 20 张"));
        QCOMPARE(textOf(host.get(), QStringLiteral("invite.notice.text")),
                 QStringLiteral("生成了 20 张码 · 用 ‹ › 逐张看和导出,一张发一个人 · 服务器多回了 20 张码,这里只显示要的 20 张"));
        QVERIFY(findByName<InviteQRBox>(host.get(), QStringLiteral("invite.qrBox"))->showsPicture());
    }

    void noCodes()
    {
        showWith({});
        auto *box = findByName<InviteQRBox>(host.get(), QStringLiteral("invite.qrBox"));
        QVERIFY(!box->showsPicture());
        QVERIFY(findByName(host.get(), QStringLiteral("invite.qr.placeholder"))->isVisible());
        QVERIFY(!findByName(host.get(), QStringLiteral("invite.pagerRow"))->isVisible());
        QCOMPARE(findByName(host.get(), QStringLiteral("invite.qr"))->accessibleDescription(), QString());
        // With no code on show there is nothing to copy or export, so both buttons are off and
        // drop to a grey look without a border.
        for (const char *name : {"invite.copy", "invite.export"}) {
            auto *button = findByName<LabelButton>(host.get(), QString::fromLatin1(name));
            QVERIFY(!button->isEnabled());
            QCOMPARE(button->look().fill, DSColor::hairline());
            QCOMPARE(button->look().text, DSColor::inkFaint());
            QCOMPARE(button->look().border, std::nullopt);
        }
        // The text speaks of the link even with no code; the wording for a bare code appears once
        // a code without a usable link is on show.
        QCOMPARE(textOf(host.get(), QStringLiteral("invite.copy")), QStringLiteral("复制邀请链接"));
    }

    void oneCodeWithoutALink()
    {
        showWith({});
        // An ftp address is not accepted as an invite link, so the copy button offers the code
        // itself.
        createCodes({codeRow(QStringLiteral("abcdefghij"), QString(), QStringLiteral("ftp://x"))});
        QVERIFY(!findByName(host.get(), QStringLiteral("invite.pagerRow"))->isVisible());
        QCOMPARE(findByName(host.get(), QStringLiteral("invite.qr"))->accessibleDescription(), QStringLiteral("abcdefgh"));
        auto *copy = findByName<LabelButton>(host.get(), QStringLiteral("invite.copy"));
        QVERIFY(copy->isEnabled());
        QCOMPARE(copy->text(), QStringLiteral("复制邀请码"));
        QTest::mouseClick(copy, Qt::LeftButton);
        // The whole token is copied, although the description above shows just its first 8
        // characters.
        QCOMPARE(clipboard->copied, QStringList{QStringLiteral("abcdefghij")});
        // The picture is drawn 132 x 132 with sharp modules.
        const QImage drawn = findByName<InviteQRBox>(host.get(), QStringLiteral("invite.qrBox"))->drawnImage();
        QCOMPARE(drawn.size(), QSize(132, 132));
        QCOMPARE(drawn.pixel(0, 0), drawn.pixel(5, 5));
    }

    void stripsStackAndClose()
    {
        showWith({});
        createCodes({codeRow(QStringLiteral("t"))});
        // The pending list is empty, so there is no row to click and the reveal is started on the
        // store itself. Its failure has to leave the notice from the create in place, so that both
        // strips show together.
        spawn(store->reveal(inviteRow(QStringLiteral("t")), false), "test.reveal");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("reveal")) != nullptr; }));
        FakeInviteService::fail(service->pending(QStringLiteral("reveal")), APIError::business(1, QStringLiteral("出错了")));
        QVERIFY(settle([this] { return !store->revealing(); }));
        auto *error = findByName(host.get(), QStringLiteral("invite.error"));
        auto *notice = findByName(host.get(), QStringLiteral("invite.notice"));
        QVERIFY(error->isVisible() && notice->isVisible());
        // Both positions are mapped to the panel, which makes them comparable whatever the strips'
        // own parents are. The error stands above the notice.
        QVERIFY(error->mapTo(panel, QPoint()).y() < notice->mapTo(panel, QPoint()).y());
        QCOMPARE(textOf(host.get(), QStringLiteral("invite.error.text")), QStringLiteral("出错了"));
        QCOMPARE(findByName(host.get(), QStringLiteral("invite.error.close"))->accessibleName(), QStringLiteral("关闭提示"));
        QTest::mouseClick(findByName(host.get(), QStringLiteral("invite.error.close")), Qt::LeftButton);
        // Closing a strip clears its message in the store as well, and leaves the other strip
        // alone.
        QCOMPARE(store->errorMsg(), std::nullopt);
        QVERIFY(!error->isVisible());
        QVERIFY(notice->isVisible());
        QTest::mouseClick(findByName(host.get(), QStringLiteral("invite.notice.close")), Qt::LeftButton);
        QCOMPARE(store->notice(), std::nullopt);
        QVERIFY(!notice->isVisible());
    }

    void rowActionsAreOffWhileBusy()
    {
        showWith({inviteRow(QStringLiteral("a"), 1)});
        auto *qr = findByName<LabelButton>(host.get(), QStringLiteral("invite.row.0.qr"));
        auto *resend = findByName<LabelButton>(host.get(), QStringLiteral("invite.row.0.resend"));
        QVERIFY(qr->isEnabled());
        QCOMPARE(resend->look().text, DSColor::brand());
        QTest::mouseClick(findByName(host.get(), QStringLiteral("invite.row.0.link")), Qt::LeftButton);
        QVERIFY(settle([this] { return service->pending(QStringLiteral("reveal")) != nullptr; }));
        // A single reveal under way turns off the row's three actions, not just the one clicked.
        for (const char *suffix : {".qr", ".link", ".resend"}) {
            auto *button = findByName<LabelButton>(host.get(), QStringLiteral("invite.row.0") + QLatin1String(suffix));
            QVERIFY(!button->isEnabled());
            QCOMPARE(button->look().text, DSColor::inkFaint());
        }
        // The answer holds nothing but the link, in its third field, and that link is what must
        // reach the clipboard.
        FakeInviteService::answerReveal(service->pending(QStringLiteral("reveal")), {QString(), QString(), QStringLiteral("https://l/a")});
        QVERIFY(settle([this] { return !store->revealing(); }));
        QVERIFY(qr->isEnabled());
        QCOMPARE(clipboard->copied, QStringList{QStringLiteral("https://l/a")});
        QCOMPARE(qr->toolTip(), QStringLiteral("再看一次这张码的二维码 · 还是同一张码,不影响出镜人已有的进度"));
    }

    void resendAsksOnlyForCodesUnderWay()
    {
        // The two rows take the two paths: status 2 means the code was scanned and is in use, so a
        // resend asks first, while status 1 goes ahead without asking.
        showWith({inviteRow(QStringLiteral("a"), 2, QStringLiteral("A")), inviteRow(QStringLiteral("b"), 1)});
        auto *layer = panel->findChild<InviteResendConfirm *>();
        QTest::mouseClick(findByName(host.get(), QStringLiteral("invite.row.0.resend")), Qt::LeftButton);
        QVERIFY(panel->pendingResend().has_value());
        QVERIFY(layer->isVisible());
        QVERIFY(findByName(host.get(), QStringLiteral("invite.resendConfirm"))->isVisible());
        QCOMPARE(layer->title(), QStringLiteral("重发A的邀请码?"));
        // Asking must not touch the old code yet; it is revoked after the user agrees.
        QVERIFY(service->callsOf(QStringLiteral("revoke")).isEmpty());

        // The backdrop closes it.
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(!layer->isVisible());
        QVERIFY(!panel->pendingResend());
        // Escape is "再想想".
        QTest::mouseClick(findByName(host.get(), QStringLiteral("invite.row.0.resend")), Qt::LeftButton);
        // Focus and shortcuts depend on an active window, so the host is made active, and that is
        // waited for, before the key is sent.
        QApplication::setActiveWindow(host.get());
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
        QTest::keyClick(host.get(), Qt::Key_Escape);
        QTRY_VERIFY(!layer->isVisible());
        QVERIFY(service->callsOf(QStringLiteral("revoke")).isEmpty());
        // "仍要重发" closes and resends.
        QTest::mouseClick(findByName(host.get(), QStringLiteral("invite.row.0.resend")), Qt::LeftButton);
        QTest::mouseClick(findByName(host.get(), QStringLiteral("invite.resendConfirm.ok")), Qt::LeftButton);
        QVERIFY(!layer->isVisible());
        QVERIFY(settle([this] { return service->pending(QStringLiteral("revoke")) != nullptr; }));
        // A resend starts by revoking the old code, here the token of row 0.
        QCOMPARE(service->pending(QStringLiteral("revoke"))->token, QStringLiteral("a"));
        // Failing the revoke ends the resend before a new code is asked for, so creating() falls
        // with no create call to answer. That leaves the store free for the second row.
        FakeInviteService::fail(service->pending(QStringLiteral("revoke")), APIError::business(1, QStringLiteral("不行")));
        QVERIFY(settle([this] { return !store->creating(); }));

        // A code not yet scanned goes at once.
        QTest::mouseClick(findByName(host.get(), QStringLiteral("invite.row.1.resend")), Qt::LeftButton);
        QVERIFY(!layer->isVisible());
        QVERIFY(settle([this] { return service->pending(QStringLiteral("revoke")) != nullptr; }));
        // This call is left waiting; cleanup() ends it through releaseAll().
        QCOMPARE(service->pending(QStringLiteral("revoke"))->token, QStringLiteral("b"));
    }

    void confirmNamesACodeWithoutLabel()
    {
        showWith({inviteRow(QStringLiteral("abcdefghijk"), 2)});
        QTest::mouseClick(findByName(host.get(), QStringLiteral("invite.row.0.resend")), Qt::LeftButton);
        // Without a label the title uses the same name as the list, cut to 8 characters:
        // abcdefghijk becomes abcdefgh.
        QCOMPARE(panel->findChild<InviteResendConfirm *>()->title(), QStringLiteral("重发邀请码 abcdefgh的邀请码?"));
    }

    void focusFlash()
    {
        // Four rows make the content taller than the view. Without a range on the scroll bar the
        // position checks below would prove nothing.
        showWith({inviteRow(QStringLiteral("a"), 1), inviteRow(QStringLiteral("b"), 1), inviteRow(QStringLiteral("c"), 1),
                  inviteRow(QStringLiteral("d"), 1)});
        QScrollBar *bar = panel->scrollArea()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(panel->accessibleDescription(), QString());
        panel->focusRequested();
        QVERIFY(panel->focusFlash());
        QCOMPARE(panel->accessibleDescription(), QStringLiteral("已定位"));
        const int anchor = panel->qrAnchor()->mapTo(panel->scrollArea()->widget(), QPoint(0, 0)).y();
        // The view moves to the QR part, but no further than the bar can go, hence the smaller of
        // the two values.
        QCOMPARE(bar->value(), std::min(anchor, bar->maximum()));
        QVERIFY(bar->value() > 0);
        clock->advance(1000);
        panel->focusRequested();
        // A flash lasts 600 ms. This one is raised at 1000 on the fake clock, so it is still on at
        // 1599 and gone at 1600.
        clock->advance(599);
        QVERIFY(panel->focusFlash());
        clock->advance(1);
        QVERIFY(!panel->focusFlash());
        QCOMPARE(panel->accessibleDescription(), QString());
        clock->advance(1000); // the second raise's timer changes nothing more
        QVERIFY(!panel->focusFlash());
    }

    void newCodesScrollWithoutFlash()
    {
        showWith({inviteRow(QStringLiteral("a"), 1), inviteRow(QStringLiteral("b"), 1), inviteRow(QStringLiteral("c"), 1)});
        QScrollBar *bar = panel->scrollArea()->verticalScrollBar();
        // Starting from the top, a positive value afterwards shows that the new code moved the
        // view.
        bar->setValue(0);
        createCodes({codeRow(QStringLiteral("n"))});
        QVERIFY(bar->value() > 0);
        // The flash goes with focusRequested(); a new code scrolls the view without it.
        QVERIFY(!panel->focusFlash());
    }

    void pollKeepsRowsByToken()
    {
        QList<InviteItem> rows;
        for (int i = 0; i < 5; ++i)
            rows.append(inviteRow(QStringLiteral("t") + QString::number(i), 1));
        showWith(rows);
        QCOMPARE(panel->rowsBuilt(), 5);
        QWidget *third = findByName(host.get(), QStringLiteral("invite.row.2"));
        // t2 changes its state and t0 drops out, so t2 moves from index 2 to index 1. Rows are
        // matched by token, so the same widget must turn up under its new name with the new state
        // text.
        rows[2].status = 2;
        rows.removeAt(0);
        // 15 s on the fake clock brings a poll pass, and it is well past the 5 s throttle, so this
        // time a list call is sent.
        clock->advance(15000);
        QVERIFY(settle([this] { return service->pending(QStringLiteral("list")) != nullptr; }));
        FakeInviteService::answerList(service->pending(QStringLiteral("list")), rows);
        QVERIFY(settle([this] { return !store->loading(); }));
        // rowsBuilt() is a running total: still 5 after the update means that no row was built
        // anew.
        QCOMPARE(panel->rowsBuilt(), 5);
        QCOMPARE(findByName(host.get(), QStringLiteral("invite.row.1")), third);
        QCOMPARE(textOf(host.get(), QStringLiteral("invite.row.1.state")), QStringLiteral("已扫码 · 还没登录"));
        QCOMPARE(textOf(host.get(), QStringLiteral("invite.count")), QStringLiteral("待完成清单(4 人)"));
        // Lets a deferred deletion of the dropped row happen before the remaining 4 are counted.
        TestMain::drainEvents();
        QCOMPARE(panel->findChildren<InviteRowView *>().size(), 4);
    }

    void rowsArrivingWhileShownAreLaidOutOnce()
    {
        // Rows placed one by one into the visible list each lay the list out
        // again; the list takes all of them in one pass.
        QWidget *rowsBox = findByName(host.get(), QStringLiteral("invite.rows"));
        QVERIFY(rowsBox);
        int resizes = 0;
        // Installed before showWith(), so resizes caused by showing the window are counted too.
        // The limit of 3 leaves room for those and is far below the 40 that one layout per row
        // would bring.
        EventCounter counter(rowsBox, QEvent::Resize, &resizes);
        QList<InviteItem> rows;
        for (int i = 0; i < 40; ++i)
            rows.append(inviteRow(QStringLiteral("t") + QString::number(i), 1));
        showWith(rows);
        TestMain::drainEvents();
        // The two counters differ: rowsBuilt() covers the 40 rows in the list, while rowsMade()
        // stays lower because it covers those that have got a widget.
        QCOMPARE(panel->rowsBuilt(), 40);
        QVERIFY2(resizes <= 3, qPrintable(QString::number(resizes)));
        // Only the rows near the shown part have widgets; scrolling to the
        // end brings the last one.
        QVERIFY(panel->rowsMade() < 40);
        QVERIFY(!host->findChild<QWidget *>(QStringLiteral("invite.row.39")));
        QScrollBar *bar = panel->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        // Gives the panel a turn of the event loop to make widgets for the rows that have come
        // near the view.
        QCoreApplication::processEvents();
        QWidget *last = findByName(host.get(), QStringLiteral("invite.row.39"));
        QVERIFY(last && last->isVisible());
        QCOMPARE(textOf(host.get(), QStringLiteral("invite.row.39.name")), QStringLiteral("邀请码 t39"));
        // isVisible() stays true for a widget scrolled out of sight, so its rectangle is mapped to
        // the viewport to see that the row really shows.
        const QRect shown(last->mapTo(panel->scrollArea()->viewport(), QPoint(0, 0)), last->size());
        QVERIFY(panel->scrollArea()->viewport()->rect().intersects(shown));
    }

    void footnoteAndHeader()
    {
        showWith({});
        QCOMPARE(textOf(host.get(), QStringLiteral("invite.footnote")),
                 QStringLiteral("二维码 24 小时有效 · 出镜人用自己的手机号登录小程序,建好的数字人落在你的账号下 · 完成后即可进批量生视频"));
        // The length is in UTF-8 bytes, not characters, where a Chinese character usually takes 3.
        // A change to the wording or punctuation of the steps will usually need a new number here.
        QCOMPARE(textOf(host.get(), QStringLiteral("invite.steps")).toUtf8().size(), 289);
    }

    void panelDestroyedDuringItsLoad()
    {
        host->show();
        QVERIFY(settle([this] { return service->pending(QStringLiteral("list")) != nullptr; }));
        // Destroying the panel has to end its load just as leaving the section does. The test
        // still holds the store, which must come to rest although the list call is not answered.
        host.reset();
        TestMain::drainEvents();
        QVERIFY(!store->loading());
        QVERIFY(!store->isPolling());
    }

    void panelDestroyedDuringCreateAndExport()
    {
        showWith({});
        // Create: the store outlives the panel and the code still comes back.
        QTest::mouseClick(findByName(host.get(), QStringLiteral("invite.new")), Qt::LeftButton);
        QVERIFY(settle([this] { return service->pending(QStringLiteral("create")) != nullptr; }));
        // Unlike the list load, a create is not tied to the panel: the call is still pending
        // afterwards and its answer reaches the store.
        host.reset();
        TestMain::drainEvents();
        FakeInviteService::answerCreate(service->pending(QStringLiteral("create")), {codeRow(QStringLiteral("k"))});
        QVERIFY(settle([this] { return service->pending(QStringLiteral("list")) != nullptr; }));
        FakeInviteService::answerList(service->pending(QStringLiteral("list")), {});
        QVERIFY(settle([this] { return !store->creating(); }));
        QCOMPARE(store->codes().size(), 1);

        // Export: the panel goes while its dialog runs.
        build();
        // Takes the store past the 5 s throttle. Without it the new panel's first load would be
        // skipped, and showWith() would wait for a list call that does not come.
        clock->advance(6000);
        showWith({});
        bool asked = false;
        // The picker runs in the middle of the export. It destroys the panel and drops the test's
        // hold on the store while their code is still on the call stack, then returns no path, as
        // a cancelled dialog would. The export must unwind from there without touching the deleted
        // widgets.
        store->setExportPicker([this, &asked](const QString &) -> std::optional<QString> {
            asked = true;
            host.reset();
            store.reset();
            return std::nullopt;
        });
        // Watches the store without keeping it alive. It expires below only if the finished export
        // leaves no owner behind.
        std::weak_ptr<InviteStore> weak = store;
        // The store still holds the code made above, so the new panel has something to export.
        auto *exportButton = findByName<LabelButton>(host.get(), QStringLiteral("invite.export"));
        // The picker has run by the time click() returns. From here on exportButton, panel and
        // section point to deleted widgets.
        exportButton->click();
        QVERIFY(asked);
        QVERIFY(!host);
        TestMain::drainEvents();
        QVERIFY(weak.expired());
        store = std::make_shared<InviteStore>(service, clock.get());
    }
};

TESSARAN_TEST_MAIN(TestInvitePanel)
#include "tst_invitepanel.moc"
