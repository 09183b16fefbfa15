/*
 * Drives the invite side panel as the grid would get it, built by inviteSidePanelFactory over a
 * MockInviteService and placed in a real, shown window. Tests find child widgets by object name,
 * send them key and mouse events, and wait with settle, because the scripted answers come back
 * later through the event loop. The host window and the AssetsStore are shared by the test
 * methods, and the panel must be gone before the AssetsStore is released. The dialog settings and
 * the session period are checked without a panel.
 */
#include "assets/AssetsStore.h"
#include "ui/LabelButton.h"
#include "client/PrivateTempDir.h"
#include "client/SessionPeriod.h"
#include "client/SessionPeriodToken.h"
#include "invites/InvitePanel.h"
#include "invites/InvitePanelParts.h"
#include "invites/InviteSidePanel.h"
#include "invites/InviteStore.h"
#include "scripted/MockCopywritingService.h"
#include "scripted/MockInviteService.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Waits for the condition as long as the QTRY_ checks do: a busy machine
// may bring the event late.
bool settle(const std::function<bool()> &condition, int timeoutMs = tessaranTryTimeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// A missing label gives a text that no test expects, so the comparison fails with a readable
// message instead of a null pointer being followed.
QString labelText(QWidget *root, const QString &name)
{
    auto *label = qobject_cast<QLabel *>(findByName(root, name));
    return label ? label->text() : QStringLiteral("<missing>");
}

TPAccount account(quint64 id, const QString &nickname)
{
    TPAccount a;
    a.id = id;
    a.nickname = nickname;
    return a;
}

} // namespace

// The grid's side panel in the scripted mode: the factory, the scripted
// invite back-end end to end, and the export dialog's settings.
class TestInviteSidePanel : public QObject
{
    Q_OBJECT

private:
    // The factory gets only a raw pointer to this store, so it has to outlive the panel inside
    // host.
    std::shared_ptr<AssetsStore> assets;
    std::unique_ptr<QWidget> host;

    // The panel is a child of host and dies with it, so a pointer returned earlier dangles after
    // host.reset() or another call. The result is null if the factory made some other kind of
    // widget.
    InvitePanel *makeShown(const std::function<QWidget *(QWidget *)> &factory)
    {
        host = std::make_unique<QWidget>();
        host->resize(360, 700);
        auto *layout = new QVBoxLayout(host.get());
        QWidget *panel = factory(host.get());
        layout->addWidget(panel);
        host->show();
        return qobject_cast<InvitePanel *>(panel);
    }

private Q_SLOTS:
    void init()
    {
        assets = std::make_shared<AssetsStore>(nullptr, nullptr, MockCopywritingService::create(&Clock::system()), &Clock::system());
    }

    void cleanup()
    {
        // The order matters: the panel goes first, then the events it left behind run while the
        // AssetsStore still exists, and only then is that store released.
        host.reset();
        TestMain::drainEvents();
        assets.reset();
    }

    void exportDialogSettings()
    {
        // With a null parent the unique_ptr is the only owner. The dialog is configured but not
        // opened, so its settings can be read without blocking the test.
        std::unique_ptr<QFileDialog> dialog(makeInviteExportDialog(nullptr, QStringLiteral("邀请码-A.png")));
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->mimeTypeFilters(), QStringList{QStringLiteral("image/png")});
        QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("导出"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("导出邀请二维码"));
        QCOMPARE(dialog->defaultSuffix(), QStringLiteral("png"));
        // Only the end is compared, since the folder in front depends on the machine. value(0)
        // gives an empty string on an empty list, so the check fails cleanly.
        QVERIFY(dialog->selectedFiles().value(0).endsWith(QStringLiteral("邀请码-A.png")));
        QVERIFY(!dialog->isVisible());
    }

    void scriptedRunEndToEnd()
    {
        assets->setAccounts({account(3, QStringLiteral("阿杰的号"))});
        InvitePanel *panel = makeShown(inviteSidePanelFactory(assets.get(), std::make_shared<MockInviteService>(), &Clock::system(), true));
        QVERIFY(panel);
        QVERIFY(settle([&] { return labelText(host.get(), QStringLiteral("invite.count")) == QStringLiteral("待完成清单(3 人)"); }));
        QVERIFY(panel->store()->isPolling()); // the sample codes are pending
        QCOMPARE(panel->accounts().size(), 1);
        QVERIFY(!panel->focusFlash());

        // Two names make two codes.
        auto *field = findByName<QLineEdit>(host.get(), QStringLiteral("invite.label"));
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("A, B"));
        // Two labels are added to the three sample rows, so the count below goes from 3 to 5.
        QTest::mouseClick(findByName(host.get(), QStringLiteral("invite.new")), Qt::LeftButton);
        QVERIFY(settle([&] { return labelText(host.get(), QStringLiteral("invite.pager")) == QStringLiteral("第 1 / 2 张 · A"); }));
        // The pager changes as soon as the codes arrive, but the list is reloaded after that. The
        // count is settled only once creating() falls.
        QVERIFY(settle([&] { return !panel->store()->creating(); }));
        QCOMPARE(labelText(host.get(), QStringLiteral("invite.count")), QStringLiteral("待完成清单(5 人)"));
        QVERIFY(findByName<InviteQRBox>(host.get(), QStringLiteral("invite.qrBox"))->showsPicture());

        // Copy goes to the system clipboard.
        QTest::mouseClick(findByName(host.get(), QStringLiteral("invite.copy")), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://invite.example.com/mock1"));

        // Export lands in the scripted folder.
        QTest::mouseClick(findByName(host.get(), QStringLiteral("invite.export")), Qt::LeftButton);
        QCOMPARE(labelText(host.get(), QStringLiteral("invite.notice.text")), QStringLiteral("二维码已导出到 邀请码-A.png"));
        QFile exported(*privateTempFolder() + QStringLiteral("/vusk-uitest-invite/邀请码-A.png"));
        QVERIFY(exported.open(QIODevice::ReadOnly));
        // The hex escape ends at P, which is no hex digit, so the prefix is the four bytes that
        // open a PNG file.
        QVERIFY(exported.readAll().startsWith("\x89PNG"));

        // The sample code under way asks first; the confirm resends it.
        const int underWay = 2; // after the two new codes
        // The new codes hold rows 0 and 1, so the first sample row is at 2. The same index is part
        // of the button name clicked next; change both together.
        QCOMPARE(panel->store()->rows().at(underWay).status, qint64(2));
        QTest::mouseClick(findByName(host.get(), QStringLiteral("invite.row.2.resend")), Qt::LeftButton);
        QVERIFY(panel->pendingResend());
        QTest::mouseClick(findByName(host.get(), QStringLiteral("invite.resendConfirm.ok")), Qt::LeftButton);
        QVERIFY(settle([&] { return panel->store()->notice().value_or(QString()).startsWith(QStringLiteral("旧码已作废")); }));
        QVERIFY(settle([&] { return !panel->store()->creating(); }));
        // The revoked code left the list and its replacement came first.
        QCOMPARE(labelText(host.get(), QStringLiteral("invite.count")), QStringLiteral("待完成清单(5 人)"));
        // One code left and one came, so the count stays 5. The replacement carries the label of
        // the sample row it stands for.
        QCOMPARE(panel->store()->rows().first().label, makeSampleInviteRows().first().label);

        // The assets store's accounts follow.
        assets->setAccounts({});
        // Compared without waiting, so the panel has to follow the signal directly.
        QCOMPARE(panel->accounts().size(), 0);
    }

    void focusCounter()
    {
        // Raised as the avatar tab was chosen, before the grid first showed.
        const auto factory = inviteSidePanelFactory(assets.get(), std::make_shared<MockInviteService>(), &Clock::system(), true);
        // The raise falls after the factory is made and before the panel is. The later panel below
        // has a factory made after this raise, and that order is what separates a fresh raise from
        // an old one.
        assets->raiseInviteFocus();
        InvitePanel *panel = makeShown(factory);
        QVERIFY(settle([&] { return panel->focusFlash(); }));

        // A panel made later does not flash for an old raise.
        host.reset();
        TestMain::drainEvents();
        InvitePanel *later = makeShown(inviteSidePanelFactory(assets.get(), std::make_shared<MockInviteService>(), &Clock::system(), true));
        // Gives a queued flash the chance to run, so that the negative check means something.
        QCoreApplication::processEvents();
        QVERIFY(!later->focusFlash());
        // Every raise flashes, whatever the value.
        assets->raiseInviteFocus();
        QVERIFY(later->focusFlash());
    }

    void createOutlivesThePanel()
    {
        InvitePanel *panel = makeShown(inviteSidePanelFactory(assets.get(), std::make_shared<MockInviteService>(), &Clock::system(), true));
        // loading() is also false before the first load has begun, so lastLoadedAt() is needed to
        // know that it has ended.
        QVERIFY(settle([&] { return !panel->store()->loading() && panel->store()->lastLoadedAt(); }));
        // A weak pointer watches the store without keeping it alive. After the host goes, only the
        // running create can still hold it, and it expires once that create ends.
        std::weak_ptr<InviteStore> store = panel->store()->weak_from_this();
        QTest::mouseClick(findByName(host.get(), QStringLiteral("invite.new")), Qt::LeftButton);
        QVERIFY(panel->store()->creating());
        host.reset();
        QVERIFY(!store.expired());
        QVERIFY(settle([&] { return store.expired(); }));
        TestMain::drainEvents();
    }

    void periodTokenEndsWithTheSignIn()
    {
        const CancelToken before = SessionPeriod::token();
        QVERIFY(!before.isCancelled());
        const SessionPeriod::Number number = SessionPeriod::current();
        // The number is read beforehand because function arguments have no fixed order of
        // evaluation. Advancing cancels the token handed out earlier, while a token asked for
        // afterwards is live.
        QCOMPARE(SessionPeriod::advance(), number + 1);
        QVERIFY(before.isCancelled());
        QVERIFY(!SessionPeriod::token().isCancelled());
    }
};

int main(int argc, char *argv[])
{
    QTEST_SET_MAIN_SOURCE_PATH
    return TestMain::runWithLaunchFlags<TestInviteSidePanel>(argc, argv, {"-uiTestMockLogin"});
}

#include "tst_invitesidepanel.moc"
