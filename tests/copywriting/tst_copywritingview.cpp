#include "FakeCopywritingService.h"
#include "accounts/AccountsStore.h"
#include "accounts/FakeAccountsService.h"
#include "client/ChargeLedger.h"
#include "client/DSColor.h"
#include "client/IdentifierRole.h"
#include "client/SessionPeriod.h"
#include "client/Spawn.h"
#include "copywriting/AccountChips.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopySource.h"
#include "copywriting/CopywritingView.h"
#include "copywriting/LinkInfoStore.h"
#include "credits/BalanceCenter.h"
#include "persona/AccountPrefsStore.h"
#include "review/HistoryStore.h"
#include "review/ReviewStore.h"
#include "scripted/MockLinkInfoService.h"
#include "scripted/MockVideoService.h"
#include "square/SquareStore.h"
#include "square/SquareStoreFakes.h"
#include "support/FakeClock.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "ui/DimmedOverlay.h"
#include "ui/RoundedBox.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QAbstractButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

TPAccount account(quint64 id, std::optional<qint64> personaMode = 2, std::optional<QString> tag = std::nullopt)
{
    TPAccount a;
    a.id = id;
    a.nickname = QStringLiteral("号") + QString::number(id);
    a.personaMode = personaMode;
    a.childTagName = tag;
    return a;
}

template<class T>
T *find(QWidget *root, const QString &name)
{
    T *w = root->findChild<T *>(name);
    if (!w)
        qWarning() << "missing" << name;
    return w;
}

QString text(QWidget *root, const QString &name)
{
    auto *l = find<QLabel>(root, name);
    return l ? l->text() : QString();
}

QColor inkOf(QWidget *root, const QString &name)
{
    auto *l = find<QLabel>(root, name);
    return l ? l->palette().color(QPalette::WindowText) : QColor();
}

bool shown(QWidget *root, const QString &name)
{
    QWidget *w = root->findChild<QWidget *>(name);
    return w && w->isVisibleTo(root);
}

} // namespace

class TestCopywritingView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<BalanceCenter> center;
    // The user's ledger: it outlives the stores of a period (in memory
    // unless ledgerPath is set).
    std::unique_ptr<ChargeLedger> ledger;
    QString ledgerPath;
    std::shared_ptr<FakeAccountsService> accountsService;
    std::unique_ptr<AccountsStore> accounts;
    std::shared_ptr<FakeCopywritingService> copy;
    std::unique_ptr<CopyBatchStore> batch;
    std::unique_ptr<ReviewStore> review;
    std::unique_ptr<AccountPrefsStore> prefs;
    std::unique_ptr<LinkInfoStore> links;
    std::unique_ptr<CopyLaunchState> launch;
    std::unique_ptr<CopywritingView> view;
    int madeVideo = 0;
    int wentAccounts = 0;

    void makeStores(QList<TPAccount> list, std::optional<qint64> slowPrefsMs = std::nullopt)
    {
        clock = std::make_unique<FakeClock>();
        center = std::make_unique<BalanceCenter>(clock.get());
        ledger = std::make_unique<ChargeLedger>(ledgerPath);
        accountsService = std::make_shared<FakeAccountsService>();
        accountsService->accounts = std::move(list);
        accounts = std::make_unique<AccountsStore>(accountsService, clock.get(), QStringList());
        copy = std::make_shared<FakeCopywritingService>();
        batch = std::make_unique<CopyBatchStore>(copy, *center, *ledger, clock.get());
        review = std::make_unique<ReviewStore>(copy, *ledger);
        MockVideoService::Options options;
        options.slowPrefsDelayMs = slowPrefsMs;
        options.clock = clock.get();
        prefs = std::make_unique<AccountPrefsStore>(MockVideoService::create(options));
        links = std::make_unique<LinkInfoStore>(std::make_shared<MockLinkInfoService>(), 600, 3, clock.get(),
                                                std::nullopt);
        launch = std::make_unique<CopyLaunchState>();
    }

    void loadAccounts() { awaitTask(accounts->load()); }

    void makeView(std::optional<QString> idea = std::nullopt, SquareStore *square = nullptr,
                  HistoryStore *history = nullptr)
    {
        CopywritingView::Stores stores;
        stores.accounts = accounts.get();
        stores.batch = batch.get();
        stores.review = review.get();
        stores.accountPrefs = prefs.get();
        stores.linkInfo = links.get();
        stores.launch = launch.get();
        stores.balance = center.get();
        stores.square = square;
        stores.history = history;
        stores.scriptedMode = false;
        view = std::make_unique<CopywritingView>(stores, clock.get(), idea);
        QObject::connect(view.get(), &CopywritingView::makeVideoRequested, view.get(),
                         [this](std::optional<HistoryRow>) { ++madeVideo; });
        QObject::connect(view.get(), &CopywritingView::goAccountsRequested, view.get(), [this]() { ++wentAccounts; });
        view->resize(1100, 800);
    }

    QAbstractButton *button(const QString &name) { return find<QAbstractButton>(view.get(), name); }
    AccountChipsView *chips() { return find<AccountChipsView>(view.get(), QStringLiteral("copy.chips")); }
    int chipRow(quint64 id)
    {
        QAbstractItemModel *model = chips()->model();
        const QModelIndexList hits = model->match(model->index(0, 0), IdentifierRole,
                                                  QString(QStringLiteral("copy.chip.") + QString::number(id)), 1,
                                                  Qt::MatchExactly);
        return hits.isEmpty() ? -1 : hits.first().row();
    }
    void clickChip(quint64 id)
    {
        const int row = chipRow(id);
        QVERIFY(row >= 0);
        QTest::mouseClick(chips(), Qt::LeftButton, {}, chips()->chipRect(row).center());
    }

    // A batch run of account 1 whose first read of its copies is lost: its
    // outcome is unknown until a later read settles it (a step of the fake
    // clock away). The view is shown active, on the launch tab.
    void runBatchWithALostRead()
    {
        makeStores({account(1)});
        loadAccounts();
        launch->setMode(BatchMath::CopyMode::random);
        // The run's poll and the first read for evidence fail; the next read
        // (a pause later) finds the route done.
        copy->onPoll = [](const QString &, int n) -> std::variant<OralHashPage, APIError> {
            if (n <= 2)
                return APIError::network(QStringLiteral("Connection closed"));
            return OralHashPage{{}, 2};
        };
        launch->setSelected({1});
        makeView();
        view->show();
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        view->startBatch();
        QTRY_VERIFY(!batch->running());
        QVERIFY(batch->accountOutcomeUnknown(1));
        view->selectTab(CopywritingView::Tab::launch);
    }

private Q_SLOTS:
    void cleanup()
    {
        view.reset();
        launch.reset();
        links.reset();
        prefs.reset();
        review.reset();
        batch.reset();
        accounts.reset();
        QCoreApplication::processEvents();
        ledger.reset();
        ledgerPath.clear();
        center.reset();
        clock.reset();
    }

    // MARK: step 1

    void selectAllAndChips()
    {
        makeStores({account(1), account(2, std::nullopt), account(3, 1), account(4)});
        accountsService->statuses.insert(4, SubscriptionStatus{2, QStringLiteral("2023-01-01")});
        loadAccounts();
        launch->setSelected({1, 99});
        makeView();
        QCOMPARE(text(view.get(), "copy.step1.title"), QStringLiteral("① 给哪些号写 · 已选 2 个"));
        QCOMPARE(button("copy.selectall")->text(), QStringLiteral("全选"));
        button("copy.selectall")->click();
        QCOMPARE(launch->selected(), (QSet<quint64>{1, 3}));
        QCOMPARE(button("copy.selectall")->text(), QStringLiteral("清空"));
        button("copy.selectall")->click();
        QVERIFY(launch->selected().isEmpty());

        // Badges and reasons: persona-blocked, borrowed, expired (before persona).
        QAbstractItemModel *model = chips()->model();
        QCOMPARE(model->rowCount(), 4);
        QCOMPARE(model->index(chipRow(1), 0).data(AccountChipsModel::BadgeRole).toString(), QStringLiteral("对标"));
        QCOMPARE(model->index(chipRow(2), 0).data(AccountChipsModel::BadgeRole).toString(), QStringLiteral("人设未定"));
        QCOMPARE(model->index(chipRow(3), 0).data(AccountChipsModel::BadgeRole).toString(), QStringLiteral("借的"));
        QCOMPARE(model->index(chipRow(4), 0).data(AccountChipsModel::BadgeRole).toString(), QStringLiteral("已到期 · 先续费"));

        // Clicks toggle; blocked chips ignore them, selected or not.
        view->show();
        clickChip(1);
        QCOMPARE(launch->selected(), QSet<quint64>{1});
        QVERIFY(model->index(chipRow(1), 0).data(AccountChipsModel::SelectedRole).toBool());
        clickChip(2);
        clickChip(4);
        QCOMPARE(launch->selected(), QSet<quint64>{1});
        launch->setSelected({1, 4});
        clickChip(4);
        QCOMPARE(launch->selected(), (QSet<quint64>{1, 4}));
        clickChip(1);
        QCOMPARE(launch->selected(), QSet<quint64>{4});
    }

    // From the keyboard: one stop; the arrows move along the chips, Space
    // toggles the current one (a blocked one stays), the ring lies on it.
    void chipsFromTheKeyboard()
    {
        makeStores({account(1), account(2, std::nullopt), account(3, 1), account(4)});
        loadAccounts();
        makeView();
        view->resize(900, 700);
        view->show();
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        AccountChipsView *grid = chips();
        QCOMPARE(grid->focusPolicy(), Qt::TabFocus);
        QVERIFY(!grid->accessibleName().isEmpty());
        grid->setFocus(Qt::TabFocusReason);
        QCOMPARE(grid->currentChip(), 0);
        QWidget *ring = grid->findChild<QWidget *>(QStringLiteral("focus.ring"));
        QVERIFY(ring && ring->isVisible());
        QCOMPARE(ring->geometry(), grid->chipRect(0));
        const quint64 firstId = grid->model()->chips().at(0).account.id;
        QTest::keyClick(grid, Qt::Key_Space);
        QVERIFY(launch->selected().contains(firstId));
        QTest::keyClick(grid, Qt::Key_Return);
        QVERIFY(!launch->selected().contains(firstId));
        QTest::keyClick(grid, Qt::Key_Right);
        QCOMPARE(grid->currentChip(), 1);
        QCOMPARE(ring->geometry(), grid->chipRect(1));
        // The blocked chip (no persona) ignores Space.
        const int blocked = chipRow(2);
        while (grid->currentChip() < blocked)
            QTest::keyClick(grid, Qt::Key_Right);
        QCOMPARE(grid->currentChip(), blocked);
        QTest::keyClick(grid, Qt::Key_Space);
        QVERIFY(!launch->selected().contains(2));
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(grid->currentChip(), grid->model()->rowCount() - 1);
        QTest::keyClick(grid, Qt::Key_Up);
        QCOMPARE(grid->currentChip(), grid->model()->rowCount() - 1 - grid->columnCount());
        grid->clearFocus();
        QVERIFY(!ring->isVisible());
    }

    void chipColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("358") << 358 << 2;
        QTest::newRow("357") << 357 << 1;
        QTest::newRow("174") << 174 << 1;
        QTest::newRow("549") << 549 << 3;
    }
    void chipColumns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(AccountChipsView::columnsForWidth(width), columns);
        AccountChipsView grid;
        grid.setChips({{account(1), std::nullopt, false}, {account(2), std::nullopt, false}, {account(3), std::nullopt, false}});
        grid.resize(width, 200);
        QCOMPARE(grid.columnCount(), columns);
        const QRect first = grid.chipRect(0);
        QCOMPARE(first.left(), 0);
        if (columns >= 2) {
            QCOMPARE(grid.chipRect(1).top(), 0);
            QCOMPARE(grid.chipRect(1).left(), first.right() + 1 + AccountChipsView::kSpacing);
            QVERIFY(grid.chipRect(1).width() >= AccountChipsView::kMinColumnWidth);
        } else {
            QCOMPARE(grid.chipRect(1).top(), first.bottom() + 1 + AccountChipsView::kSpacing);
        }
        QVERIFY(grid.chipRect(columns - 1).right() < width);
    }

    void tagMenu()
    {
        makeStores({account(1, 2, QStringLiteral("美食")), account(2, 2, QStringLiteral("旅行")),
                    account(3, std::nullopt, QStringLiteral("旅行")), account(4, std::nullopt, QStringLiteral("宠物"))});
        loadAccounts();
        makeView();
        auto *menu = find<QMenu>(view.get(), QStringLiteral("copy.selectbytag.menu"));
        QStringList titles;
        for (QAction *a : menu->actions())
            titles << a->text();
        QCOMPARE(titles, (QStringList{QStringLiteral("宠物(0 个)"), QStringLiteral("旅行(1 个)"), QStringLiteral("美食(1 个)")}));
        menu->findChild<QAction *>(QStringLiteral("copy.selectbytag.旅行"))->trigger();
        QCOMPARE(launch->selected(), QSet<quint64>{2});
        menu->findChild<QAction *>(QStringLiteral("copy.selectbytag.宠物"))->trigger();
        QVERIFY(launch->selected().isEmpty());
    }

    void tagMenuWithoutTags()
    {
        makeStores({account(1)});
        loadAccounts();
        makeView();
        auto *menu = find<QMenu>(view.get(), QStringLiteral("copy.selectbytag.menu"));
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("这些号还没有赛道信息"));
        QVERIFY(!menu->actions().first()->isEnabled());
    }

    void selectReadyRunsAndNotes()
    {
        makeStores({account(1), account(2, std::nullopt)});
        loadAccounts();
        makeView();
        launch->setSelected({2, 77});
        button("copy.selectready")->click();
        QVERIFY(view->pickingReady());
        QCOMPARE(button("copy.selectready")->text(), QStringLiteral("只选齐活的…"));
        QVERIFY(!button("copy.selectready")->isEnabled());
        QTRY_VERIFY(!view->pickingReady());
        QCOMPARE(button("copy.selectready")->text(), QStringLiteral("只选齐活的"));
        // Only selectable accounts can be ready; the choice is replaced.
        QVERIFY(launch->selected().isEmpty() || launch->selected() == QSet<quint64>{1});
        QCOMPARE(shown(view.get(), "copy.selectready.note"), view->readyNote().has_value());
    }

    void leavingWhileReadyWaits()
    {
        makeStores({account(1), account(2)}, MockVideoService::slowPrefsMs);
        loadAccounts();
        makeView();
        launch->setSelected({2});
        view->selectReadyAccounts();
        QVERIFY(view->pickingReady());
        QCoreApplication::processEvents();
        view.reset(); // the section is left while the preferences load
        QCoreApplication::processEvents();
        clock->advance(MockVideoService::slowPrefsMs + 10);
        // The task still writes the store's selection.
        QTRY_VERIFY(!prefs->loading());
        QCoreApplication::processEvents();
        QVERIFY(!launch->selected().contains(2) || launch->selected().contains(1));
    }

    // MARK: step 2

    // A picked square hit without a cover shows the cover placeholder on its
    // tile, cut to the tile's corners.
    void pickedHitShowsTheCoverPlaceholder()
    {
        makeStores({account(1)});
        loadAccounts();
        CopySource pick;
        pick.key = QStringLiteral("sq1");
        pick.title = QStringLiteral("广场视频");
        launch->setPicks({pick});
        makeView();
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        auto *thumb = find<QWidget>(view.get(), QStringLiteral("copy.hit.0.thumb"));
        QVERIFY(thumb);
        QCOMPARE(thumb->size(), QSize(38, 50));
        const QImage shot = thumb->grab().toImage();
        const QColor face = shot.pixelColor(shot.width() / 2, shot.height() / 6);
        QVERIFY2(face != QColor(Qt::black) && face != DSColor::ink(), qPrintable(face.name()));
        // The corner lies outside the rounded tile: the row's fill shows there.
        const QColor corner = shot.pixelColor(0, 0);
        QVERIFY2(corner != face, qPrintable(corner.name()));
    }

    // The links editor's border is closed at its rounded corners, and the
    // mode picker is a segmented control on a sunken track.
    void linksEditorAndModePickerLooks()
    {
        makeStores({account(1)});
        loadAccounts();
        makeView();
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QCoreApplication::processEvents();
        auto *field = find<QWidget>(view.get(), QStringLiteral("copy.links.field"));
        QVERIFY(field);
        const QImage editor = view->grab(QRect(field->mapTo(view.get(), QPoint(0, 0)), field->size())).toImage();
        bool arc = false;
        for (int x = 1; x <= 4; ++x) {
            for (int y = 1; y <= 4; ++y) {
                const QColor c = editor.pixelColor(x, y);
                arc = arc || (c.blue() - c.green() > 30);
            }
        }
        QVERIFY2(arc, "the border's rounded corner is covered");
        auto *picker = find<QWidget>(view.get(), QStringLiteral("copy.mode"));
        QVERIFY(picker);
        QVERIFY(button("copy.mode.replicate")->isChecked());
        const QImage segments = picker->grab().toImage();
        const QWidget *idea = button("copy.mode.idea");
        QCOMPARE(segments.pixelColor(idea->geometry().center().x(), idea->geometry().top() + 1), DSColor::surfaceSunken());
        const QWidget *chosen = button("copy.mode.replicate");
        QCOMPARE(segments.pixelColor(chosen->geometry().center().x(), chosen->geometry().top() + 2), DSColor::white());
    }

    void replicateRows()
    {
        makeStores({account(1), account(2)});
        loadAccounts();
        launch->setSelected({1, 2});
        CopySource pick;
        pick.key = QStringLiteral("sq1");
        pick.title = QStringLiteral("广场视频");
        launch->setPicks({pick, pick});
        makeView();
        QCOMPARE(text(view.get(), "copy.hit.summary"), QStringLiteral("已识别 1 条爆款 · 每条给已选的 2 个号各写 3 篇备选"));
        auto *field = find<QPlainTextEdit>(view.get(), QStringLiteral("copy.links.field"));
        field->setPlainText(QStringLiteral("  https://v.douyin.com/a/ \n\nhello\nhttps://v.douyin.com/a/\nsq1"));
        QCOMPARE(links->linksText(), field->toPlainText());
        QCOMPARE(view->hitSources().size(), 3);
        QCOMPARE(text(view.get(), "copy.hit.0.title"), QStringLiteral("广场视频"));
        QCOMPARE(text(view.get(), "copy.hit.1.title"), QStringLiteral("https://v.douyin.com/a/"));
        QCOMPARE(text(view.get(), "copy.hit.2.title"), QStringLiteral("hello"));
        QCOMPARE(text(view.get(), "copy.hit.2.meta"), QStringLiteral("贴链接导入"));
        QCOMPARE(text(view.get(), "copy.summary.texts.label"), QStringLiteral("3 条爆款 × 每号 3 篇"));
        QCOMPARE(text(view.get(), "copy.summary.texts"), QStringLiteral("18 篇"));

        // Removing the pasted link removes both of its lines, blank lines stay.
        button("copy.hit.1.remove")->click();
        QCOMPARE(links->linksText(), QStringLiteral("\nhello\nsq1"));
        QCOMPARE(field->toPlainText(), links->linksText());
        QCoreApplication::processEvents(); // old rows go
        QCOMPARE(text(view.get(), "copy.hit.1.title"), QStringLiteral("hello"));
        // Removing the square source drops every pick of its key; ids shift.
        button("copy.hit.0.remove")->click();
        QVERIFY(launch->picks().isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(view->hitSources().size(), 2); // "sq1" typed as a line now stands alone
        QCOMPARE(text(view.get(), "copy.hit.0.title"), QStringLiteral("hello"));
        QVERIFY(view->findChild<QWidget *>(QStringLiteral("copy.hit.0.remove")));
        QVERIFY(!view->findChild<QWidget *>(QStringLiteral("copy.hit.2.remove")));

        // The mode switch keeps the rows and the text.
        button("copy.mode.idea")->click();
        QCOMPARE(launch->mode(), BatchMath::CopyMode::idea);
        button("copy.mode.replicate")->click();
        QCOMPARE(links->linksText(), QStringLiteral("\nhello\nsq1"));
        // The pick button opens the square tab.
        button("copy.pickhit")->click();
        QCOMPARE(view->tab(), CopywritingView::Tab::square);
    }

    void emptyReplicateSummary()
    {
        makeStores({});
        loadAccounts();
        makeView();
        QCOMPARE(text(view.get(), "copy.hit.summary"), QStringLiteral("粘贴抖音视频链接,一行一条,可粘多条"));
        QVERIFY(!view->findChild<QWidget *>(QStringLiteral("copy.hit.0")));
    }

    void ideaBlockAndOverrides()
    {
        makeStores({account(1), account(2), account(3), account(4)});
        loadAccounts();
        launch->setMode(BatchMath::CopyMode::idea);
        launch->setSelected({1, 2, 3, 4, 99});
        makeView(QString(250, QLatin1Char('x')));
        QCOMPARE(text(view.get(), "copy.idea.count"), QStringLiteral("250 / 200"));
        QCOMPARE(find<QPlainTextEdit>(view.get(), QStringLiteral("copy.idea.field"))->toPlainText().size(), 250);
        QCOMPARE(text(view.get(), "copy.idea.scope"), QStringLiteral("统一想法 · 应用到全部 5 个号"));

        // Four listed accounts: three rows and the expander.
        QCOMPARE(button("copy.override.toggle")->text(), QStringLiteral("展开全部 4 个 ▾"));
        QVERIFY(button("copy.override.toggle")->isVisibleTo(view.get()));
        QVERIFY(view->findChild<QWidget *>(QStringLiteral("copy.override.3")));
        QVERIFY(!view->findChild<QWidget *>(QStringLiteral("copy.override.4")));
        button("copy.override.toggle")->click();
        QCoreApplication::processEvents();
        QVERIFY(view->findChild<QWidget *>(QStringLiteral("copy.override.4")));
        QCOMPARE(button("copy.override.toggle")->text(), QStringLiteral("收起 ▴"));

        // One open field at a time.
        button("copy.override.1.edit")->click();
        QCoreApplication::processEvents();
        button("copy.override.2.edit")->click();
        QCoreApplication::processEvents();
        QVERIFY(!view->findChild<QLineEdit *>(QStringLiteral("copy.override.1.field")));
        auto *field = find<QLineEdit>(view.get(), QStringLiteral("copy.override.2.field"));
        QVERIFY(field);
        // Spaces stay grey and count as no override, but are stored.
        QTest::keyClicks(field, QStringLiteral("   "));
        QCOMPARE(view->overrides().value(2), QStringLiteral("   "));
        QCOMPARE(text(view.get(), "copy.override.2.text"), QStringLiteral("用统一想法"));
        QCOMPARE(button("copy.override.2.edit")->text(), QStringLiteral("单独写 ›"));
        QTest::keyClicks(field, QStringLiteral("A "));
        QCOMPARE(text(view.get(), "copy.override.2.text"), QStringLiteral("已单独写:A"));
        QCOMPARE(button("copy.override.2.edit")->text(), QStringLiteral("改 ›"));
        QVERIFY(field->hasFocus() || !view->isVisible());
        // Deleting every character removes the entry.
        field->clear();
        Q_EMIT field->textEdited(QString());
        QVERIFY(!view->overrides().contains(2));
        button("copy.override.2.edit")->click();
        QCoreApplication::processEvents();
        QVERIFY(!view->findChild<QLineEdit *>(QStringLiteral("copy.override.2.field")));
    }

    void noAccountIdeaBlock()
    {
        makeStores({});
        loadAccounts();
        launch->setMode(BatchMath::CopyMode::idea);
        makeView();
        QCOMPARE(text(view.get(), "copy.idea.scope"), QStringLiteral("统一想法 · 应用到全部 0 个号"));
        QVERIFY(!shown(view.get(), "copy.override"));
    }

    // MARK: start

    void startPanelLines()
    {
        makeStores({account(1, std::nullopt), account(2, 2), account(3, 2), account(5, 1)});
        accountsService->statuses.insert(3, SubscriptionStatus{2, QStringLiteral("2023-01-01")});
        loadAccounts();
        launch->setMode(BatchMath::CopyMode::random);
        launch->setSelected({2, 3, 99});
        makeView();
        QCOMPARE(text(view.get(), "copy.summary.accounts"), QStringLiteral("3 个"));
        QCOMPARE(text(view.get(), "copy.summary.texts.label"), QStringLiteral("随机写 × 每号 3 篇"));
        QCOMPARE(text(view.get(), "copy.summary.texts"), QStringLiteral("9 篇"));
        QCOMPARE(text(view.get(), "copy.persona.对标的人设.count"), QStringLiteral("2 个号"));
        QVERIFY(!view->findChild<QWidget *>(QStringLiteral("copy.persona.自己的人设")));
        QCOMPARE(text(view.get(), "copy.blocked"), QStringLiteral("2 个号不可选:号1(人设未定) · 号3(订阅到期)"));
        QCOMPARE(button("copy.start")->text(), QStringLiteral("开始生成 9 篇"));
        QCOMPARE(text(view.get(), "copy.cost.total"), QStringLiteral("90"));
        QCOMPARE(text(view.get(), "copy.cost.note"), QStringLiteral("10 词元/篇 · 余额 —"));
        auto *note = find<QLabel>(view.get(), QStringLiteral("copy.cost.note"));
        center->setTokens(90);
        QCOMPARE(note->text(), QStringLiteral("10 词元/篇 · 余额 90 充足"));
        QCOMPARE(note->palette().color(QPalette::WindowText), DSColor::inkMuted());
        center->setTokens(50);
        QCOMPARE(note->text(), QStringLiteral("10 词元/篇 · 余额 50 不够 · 还差 40"));
        QCOMPARE(note->palette().color(QPalette::WindowText), DSColor::warningDeep());
        QCOMPARE(text(view.get(), "copy.start.footnote"), QStringLiteral("通常 5 分钟内 · 完成后进「审核」"));
    }

    void startEachMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("jobs");
        QTest::newRow("replicate") << int(BatchMath::CopyMode::replicate) << 4;
        QTest::newRow("idea") << int(BatchMath::CopyMode::idea) << 2;
        QTest::newRow("random") << int(BatchMath::CopyMode::random) << 2;
    }
    void startEachMode()
    {
        QFETCH(int, mode);
        QFETCH(int, jobs);
        makeStores({account(1), account(2)});
        loadAccounts();
        copy->holdStarts = true;
        launch->setMode(BatchMath::CopyMode(mode));
        launch->setSelected({1, 2, 99});
        links->setLinksText(QStringLiteral("a\nb"));
        makeView(QStringLiteral("想法"));
        view->show();
        QSignalSpy ingests(review.get(), &ReviewStore::groupsChanged);
        QAbstractButton *start = button("copy.start");
        QVERIFY(start->isEnabled());
        QTest::mouseClick(start, Qt::LeftButton);
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(batch->jobs().size(), jobs);
        QVERIFY(batch->running());
        QCOMPARE(ingests.count(), 1);
        QCOMPARE(review->groups().size(), jobs);
        QCOMPARE(view->tab(), CopywritingView::Tab::review);
        QCOMPARE(view->batchStartedAt(), std::optional<QDateTime>(clock->now()));
        QVERIFY(!view->batchNoticeDismissed());
        QVERIFY(!start->isEnabled());
        QCOMPARE(text(view.get(), "copy.start.footnote"),
                 QString(QStringLiteral("生成中 0/") + QString::number(jobs) + QStringLiteral(" 路 · 去「审核」看")));
        // The choices stay for the next batch.
        QCOMPARE(launch->selected(), (QSet<quint64>{1, 2, 99}));
        QCOMPARE(view->unifiedIdea(), QStringLiteral("想法"));
        QCoreApplication::processEvents();
        QCOMPARE(copy->starts.size(), 0); // held, so nothing finished
    }

    // A click on 开始生成 while a text box has the focus: the launch tab goes
    // and with it the box, and the focus is passed on to no control of the
    // review tab (看全部待选 or any other), which shows no focus ring.
    void startByClickMovesNoFocus()
    {
        makeStores({account(1), account(2)});
        loadAccounts();
        copy->holdStarts = true;
        launch->setMode(BatchMath::CopyMode::idea);
        launch->setSelected({1, 2});
        makeView(QStringLiteral("想法"));
        view->show();
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QPlainTextEdit *idea = nullptr;
        for (QPlainTextEdit *box : view->findChildren<QPlainTextEdit *>()) {
            if (box->isVisible() && !idea)
                idea = box;
        }
        QVERIFY(idea);
        QTest::mouseClick(idea->viewport(), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), idea);
        QTest::mouseClick(button("copy.start"), Qt::LeftButton);
        QCOMPARE(view->tab(), CopywritingView::Tab::review);
        TestMain::drainEvents();
        QCOMPARE(QApplication::focusWidget(), nullptr);
        for (const QWidget *ring : view->findChildren<QWidget *>(QStringLiteral("focus.ring")))
            QVERIFY(!ring->isVisible());
    }

    // MARK: notice

    void waitingNotice()
    {
        makeStores({account(1)});
        loadAccounts();
        copy->holdStarts = true;
        launch->setMode(BatchMath::CopyMode::random);
        launch->setSelected({1});
        makeView();
        view->startBatch();
        QVERIFY(!shown(view.get(), "copy.batchnotice"));
        clock->advance(119000);
        QVERIFY(!shown(view.get(), "copy.batchnotice"));
        clock->advance(1000);
        QVERIFY(shown(view.get(), "copy.batchnotice"));
        const QString twoMinutes = QStringLiteral("已经等了 2 分钟还没出第一篇,满 10 分钟还不出会自动判超时并告诉你。");
        QCOMPARE(text(view.get(), "copy.batchnotice.text"), twoMinutes);
        QVERIFY(!shown(view.get(), "copy.batchnotice.resend"));
        // A wait: "◷" and its text in the deep warning ink on the warning tint.
        QCOMPARE(text(view.get(), "copy.batchnotice.mark"), QStringLiteral("◷"));
        QCOMPARE(inkOf(view.get(), "copy.batchnotice.mark"), DSColor::warningDeep());
        QCOMPARE(inkOf(view.get(), "copy.batchnotice.text"), DSColor::warningDeep());
        QCOMPARE(view->findChild<RoundedBox *>(QStringLiteral("copy.batchnotice"))->fill(), DSColor::warningTint());
        clock->advance(59000);
        QCOMPARE(text(view.get(), "copy.batchnotice.text"), twoMinutes);
        // Closing holds.
        button("copy.batchnotice.close")->click();
        QVERIFY(!shown(view.get(), "copy.batchnotice"));
        clock->advance(60000);
        QVERIFY(!shown(view.get(), "copy.batchnotice"));
    }

    void firstResultHidesWaiting()
    {
        makeStores({account(1), account(2)});
        loadAccounts();
        launch->setMode(BatchMath::CopyMode::random);
        launch->setSelected({1, 2});
        int poll = 0;
        copy->onPoll = [&poll](const QString &hash, int) {
            // Account 1 finishes at once, account 2 keeps generating.
            ++poll;
            return std::variant<OralHashPage, APIError>(OralHashPage{{}, hash == QStringLiteral("h1") ? 2 : 0});
        };
        makeView();
        view->startBatch();
        QTRY_COMPARE(batch->doneCount(), 1);
        clock->setNow(clock->now().addSecs(200));
        view->refreshNotice();
        QVERIFY(batch->running());
        QVERIFY(!shown(view.get(), "copy.batchnotice"));
    }

    void failedNoticeAndResend()
    {
        makeStores({account(1), account(2), account(3)});
        loadAccounts();
        launch->setSelected({1, 2, 3});
        CopySource a;
        a.key = QStringLiteral("s1");
        a.title = QStringLiteral("S1");
        CopySource b = a;
        b.key = QStringLiteral("s2");
        launch->setPicks({a, b});
        copy->onStart = [](const GenRequest &r) {
            if (r.tpaId == 3)
                return std::variant<QString, APIError>(QStringLiteral("h3") + r.itemId);
            return std::variant<QString, APIError>(APIError::business(1, QStringLiteral("额度不足")));
        };
        makeView();
        view->startBatch();
        QTRY_VERIFY(!batch->running());
        QCOMPARE(batch->failedCount(), 4);
        QVERIFY(shown(view.get(), "copy.batchnotice"));
        QVERIFY(text(view.get(), "copy.batchnotice.text").startsWith(QStringLiteral("4 路没出稿")));
        // A failure: "⚠" and its text in the danger ink on the danger tint.
        QCOMPARE(text(view.get(), "copy.batchnotice.mark"), QStringLiteral("⚠"));
        QCOMPARE(inkOf(view.get(), "copy.batchnotice.mark"), DSColor::danger());
        QCOMPARE(inkOf(view.get(), "copy.batchnotice.text"), DSColor::danger());
        QCOMPARE(view->findChild<RoundedBox *>(QStringLiteral("copy.batchnotice"))->fill(), DSColor::dangerTint());
        QCOMPARE(button("copy.batchnotice.resend")->text(), QStringLiteral("重发这 4 路 ›"));
        launch->setSelected({3});
        button("copy.batchnotice.resend")->click();
        QCOMPARE(launch->selected(), (QSet<quint64>{1, 2}));
        QCOMPARE(view->tab(), CopywritingView::Tab::launch);
        QVERIFY(!shown(view.get(), "copy.batchnotice"));
        // Resend with no failed job left does nothing.
        view->dismissBatchNotice();
        batch->setJobs({});
        view->resendFailed();
        QCOMPARE(launch->selected(), (QSet<quint64>{1, 2}));
    }

    // MARK: starting again

    // A batch run where account 1's start answer is lost (it may have been
    // made and charged); account 2's route is made. The view is on the
    // launch tab again with both accounts chosen.
    void runBatchWithALostStart(QList<TPAccount> list = {account(1), account(2)})
    {
        makeStores(std::move(list));
        loadAccounts();
        launch->setMode(BatchMath::CopyMode::random);
        copy->onStart = [](const GenRequest &r) -> std::variant<QString, APIError> {
            if (r.tpaId == 1)
                return APIError::network(QStringLiteral("Connection closed"));
            return QStringLiteral("h") + QString::number(r.tpaId);
        };
        launch->setSelected({1, 2});
        makeView();
        view->show();
        view->startBatch();
        QTRY_VERIFY(!batch->running());
        QCOMPARE(batch->unknownAccounts(), QList<quint64>{1});
        copy->onStart = [](const GenRequest &r) -> std::variant<QString, APIError> {
            return QStringLiteral("again") + QString::number(r.tpaId);
        };
        view->selectTab(CopywritingView::Tab::launch);
    }

    QWidget *againLayer() { return view->findChild<QWidget *>(QStringLiteral("copy.againLayer")); }
    bool asking()
    {
        QWidget *layer = againLayer();
        return layer && layer->isVisible();
    }

    void startAgainAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("sent");
        QTest::newRow("confirm") << QStringLiteral("ok") << 2;
        QTest::newRow("double click on confirm") << QStringLiteral("ok twice") << 2;
        QTest::newRow("再想想") << QStringLiteral("cancel") << 0;
        QTest::newRow("escape") << QStringLiteral("escape") << 0;
    }

    // 开始生成 with an account whose last route's outcome is unknown sends
    // nothing until the user confirms; confirming starts the batch once.
    void startAgainAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(int, sent);
        runBatchWithALostStart();
        const qsizetype before = copy->starts.size();
        QSignalSpy running(batch.get(), &CopyBatchStore::runningChanged);
        // A double click on 开始生成 sends nothing (its second click may
        // land on the card's backdrop and close it); a click asks.
        QTest::mouseDClick(button("copy.start"), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(copy->starts.size(), before);
        QCOMPARE(running.size(), 0);
        button("copy.start")->click();
        QVERIFY(asking());
        const QString body = text(view.get(), "copy.again.body");
        QVERIFY2(body.startsWith(QStringLiteral("「号1」上一次")), qPrintable(body));
        QVERIFY(!body.contains(QStringLiteral("号2")));
        QCOMPARE(static_cast<DimmedOverlay *>(againLayer())->defaultButton(), button("copy.again.cancel"));
        QCoreApplication::processEvents();
        QCOMPARE(copy->starts.size(), before);
        QCOMPARE(running.size(), 0);
        QCOMPARE(view->tab(), CopywritingView::Tab::launch);

        if (answer == QStringLiteral("ok")) {
            QTest::mouseClick(button("copy.again.ok"), Qt::LeftButton);
        } else if (answer == QStringLiteral("ok twice")) {
            QTest::mouseClick(button("copy.again.ok"), Qt::LeftButton);
            QTest::mouseClick(button("copy.again.ok"), Qt::LeftButton);
        } else if (answer == QStringLiteral("cancel")) {
            QTest::mouseClick(button("copy.again.cancel"), Qt::LeftButton);
        } else {
            QTest::keyClick(againLayer(), Qt::Key_Escape);
        }
        QVERIFY(!asking());
        QTRY_VERIFY(!batch->running());
        QCOMPARE(copy->starts.size(), before + sent);
        // A start runs the batch once: running on, then off.
        QCOMPARE(running.size(), sent ? 2 : 0);
        QCOMPARE(batch->unknownAccounts(), sent ? QList<quint64>{} : QList<quint64>{1});
        if (sent) {
            QCOMPARE(copy->starts.at(before).tpaId, quint64(1));
            QCOMPARE(view->tab(), CopywritingView::Tab::review);
        }
    }

    void startAgainAsksAfterSigningOutAndIn_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("signed out and in") << false;
        QTest::newRow("program started again") << true;
    }

    // A start whose answer was lost is still asked about after signing out
    // and in (the next period's stores over the same ledger) and after the
    // program started again (a new ledger on the same file).
    void startAgainAsksAfterSigningOutAndIn()
    {
        QFETCH(bool, restart);
        QTemporaryDir dir;
        ledgerPath = restart ? dir.filePath(QStringLiteral("charged.jsonl")) : QString();
        runBatchWithALostStart();
        view.reset();
        batch.reset();
        review.reset();
        SessionPeriod::advance();
        if (restart) {
            awaitTask(ledger->flushed());
            ledger = std::make_unique<ChargeLedger>(ledgerPath);
        }
        batch = std::make_unique<CopyBatchStore>(copy, *center, *ledger, clock.get());
        review = std::make_unique<ReviewStore>(copy, *ledger);
        makeView();
        view->show();
        QTRY_COMPARE(batch->unknownAccounts(), QList<quint64>{1});
        const qsizetype before = copy->starts.size();
        button("copy.start")->click();
        QVERIFY(asking());
        QVERIFY(text(view.get(), "copy.again.body").startsWith(QStringLiteral("「号1」上一次")));
        QCOMPARE(copy->starts.size(), before);
        QVERIFY(!batch->running());
        // Confirmed, it starts once and lets the lost start go.
        button("copy.again.ok")->click();
        QTRY_VERIFY(!batch->running());
        QCOMPARE(copy->starts.size(), before + 2);
        QCOMPARE(batch->unknownAccounts(), QList<quint64>{});
        ledgerPath.clear();
    }

    // Without an account of unknown outcome among the chosen ones the batch
    // starts at once, as before.
    void startWithoutUnknownAccountsAsksNothing()
    {
        runBatchWithALostStart();
        launch->setSelected({2});
        const qsizetype before = copy->starts.size();
        QTest::mouseClick(button("copy.start"), Qt::LeftButton);
        QVERIFY(!asking());
        QVERIFY(batch->running());
        QTRY_VERIFY(!batch->running());
        QCOMPARE(copy->starts.size(), before + 1);
        QCOMPARE(batch->unknownAccounts(), QList<quint64>{1});
    }

    // Many accounts of unknown outcome: a few by name, then how many.
    void startAgainNamesAFew()
    {
        makeStores({account(1), account(2), account(3), account(4), account(5)});
        loadAccounts();
        launch->setMode(BatchMath::CopyMode::random);
        copy->onStart = [](const GenRequest &) -> std::variant<QString, APIError> { return APIError::http(504); };
        launch->setSelected({1, 2, 3, 4, 5});
        makeView();
        view->show();
        view->startBatch();
        QTRY_VERIFY(!batch->running());
        QCOMPARE(batch->unknownAccounts().size(), 5);
        view->selectTab(CopywritingView::Tab::launch);
        button("copy.start")->click();
        QVERIFY(asking());
        QVERIFY(text(view.get(), "copy.again.body").startsWith(QStringLiteral("「号1」「号2」「号3」等 5 个号")));
    }

    // A read that settles the route while the confirmation is open withdraws
    // it; nothing is sent.
    void confirmationWithdrawnWhenSettled()
    {
        runBatchWithALostRead();
        const qsizetype before = copy->starts.size();
        button("copy.start")->click();
        QVERIFY(asking());
        QTRY_COMPARE(copy->polls.value(QStringLiteral("h1")), 2);
        clock->advance(EvidencePacer::Tuning().firstGapMs);
        QTRY_VERIFY(!batch->accountOutcomeUnknown(1));
        QVERIFY(!asking());
        QCOMPARE(batch->jobs().first().status, GenJob::Status::done);
        QCOMPARE(copy->starts.size(), before);
        // The next press starts without asking.
        button("copy.start")->click();
        QVERIFY(!asking());
        QVERIFY(batch->running());
    }

    // 开始生成 pressed from the keyboard asks first; the focus is on 再想想
    // when evidence settles the lost start and withdraws the card. The focus
    // then lands on the launch tab, not on 开始生成: the Return meant for
    // 再想想 starts nothing.
    void withdrawnConfirmationLeavesReturnOffTheStart()
    {
        runBatchWithALostRead();
        const qsizetype before = copy->starts.size();
        QAbstractButton *start = button("copy.start");
        start->setFocus(Qt::TabFocusReason);
        QTest::keyClick(start, Qt::Key_Return);
        QVERIFY(asking());
        QCOMPARE(QApplication::focusWidget(), button("copy.again.cancel"));
        QTRY_COMPARE(copy->polls.value(QStringLiteral("h1")), 2);
        clock->advance(EvidencePacer::Tuning().firstGapMs);
        QTRY_VERIFY(!batch->accountOutcomeUnknown(1));
        QVERIFY(!asking());
        QCOMPARE(QApplication::focusWidget(), button("copy.tab.launch"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(!batch->running());
        QCoreApplication::processEvents();
        QCOMPARE(copy->starts.size(), before);
        QCOMPARE(view->tab(), CopywritingView::Tab::launch);
    }

    void destroyedWhileAskingOrStarting_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("asking") << false;
        QTest::newRow("start in flight") << true;
    }

    void destroyedWhileAskingOrStarting()
    {
        QFETCH(bool, confirmed);
        runBatchWithALostStart();
        const qsizetype before = copy->starts.size();
        copy->holdStarts = true;
        button("copy.start")->click();
        QVERIFY(asking());
        if (confirmed) {
            button("copy.again.ok")->click();
            QTRY_COMPARE(copy->inFlight, 2);
        }
        view.reset();
        clock->advance(EvidencePacer::Tuning().firstGapMs);
        QCoreApplication::processEvents();
        QCOMPARE(copy->inFlight, confirmed ? 2 : 0);
        QCOMPARE(batch->running(), confirmed);
        batch.reset();
        QTRY_COMPARE(liveSpawnedTasks(), 0);
        QCOMPARE(copy->inFlight, 0);
        QCOMPARE(copy->starts.size(), before);
    }

    // MARK: frame

    void reviewBadgeAndFiling()
    {
        makeStores({account(1)});
        makeView();
        // Accounts not loaded: a job change is not filed.
        GenJob job;
        job.id = QUuid::createUuid();
        job.tpaId = 1;
        job.texts = {OralCopy(), OralCopy()};
        batch->setJobs({job});
        QVERIFY(review->groups().isEmpty());
        QCOMPARE(view->reviewBadgeCount(), std::optional<qsizetype>(2));
        loadAccounts();
        batch->setJobs({job, job});
        QVERIFY(!review->groups().isEmpty());
        QCOMPARE(view->reviewBadgeCount(), std::optional<qsizetype>(review->pendingCount()));
        auto *badge = find<QLabel>(view.get(), QStringLiteral("copy.tab.review.badge"));
        QCOMPARE(badge->isVisibleTo(view.get()), review->pendingCount() >= 1);
        // Back to the launch form empties the jobs: no badge, no notice.
        view->selectTab(CopywritingView::Tab::review);
        view->reviewGoLaunch();
        QVERIFY(batch->jobs().isEmpty());
        QCOMPARE(view->tab(), CopywritingView::Tab::launch);
        QVERIFY(!view->reviewBadgeCount());
        QVERIFY(!badge->isVisibleTo(view.get()));
        view->reviewLaunchVideo();
        QCOMPARE(madeVideo, 1);
    }

    // A batch's answers come in bursts: the changes of one turn are filed
    // once, on the next turn.
    void jobChangesOfOneTurnAreFiledOnce()
    {
        makeStores({account(1)});
        loadAccounts();
        makeView();
        QSignalSpy filed(review.get(), &ReviewStore::groupsChanged);
        QList<GenJob> jobs;
        for (int i = 0; i < 3; ++i) {
            GenJob job;
            job.id = QUuid::createUuid();
            job.tpaId = 1;
            job.texts = {OralCopy()};
            jobs.append(job);
            batch->setJobs(jobs);
        }
        QCOMPARE(filed.count(), 0);
        QTRY_COMPARE(review->groups().size(), 3);
        QCOMPARE(filed.count(), 1);
    }

    void destroyedWithJobsWaitingToBeFiled()
    {
        makeStores({account(1)});
        loadAccounts();
        makeView();
        GenJob job;
        job.id = QUuid::createUuid();
        job.tpaId = 1;
        batch->setJobs({job});
        view.reset();
        TestMain::drainEvents();
        QVERIFY(review->groups().isEmpty());
    }

    // The history tab counts what the history holds, once its list is read.
    void historyBadgeShowsTotal_data()
    {
        QTest::addColumn<std::optional<qint64>>("total");
        QTest::addColumn<QString>("shown");
        QTest::newRow("37") << std::optional<qint64>(37) << QStringLiteral("37");
        QTest::newRow("none") << std::optional<qint64>() << QString();
        QTest::newRow("zero") << std::optional<qint64>(0) << QString();
    }
    void historyBadgeShowsTotal()
    {
        QFETCH(std::optional<qint64>, total);
        QFETCH(QString, shown);
        makeStores({account(1)});
        copy->history.total = total;
        HistoryStore history(copy, *ledger, nullptr);
        makeView(std::nullopt, nullptr, &history);
        auto *badge = find<QLabel>(view.get(), QStringLiteral("copy.tab.history.badge"));
        QVERIFY(badge);
        QVERIFY(!badge->isVisibleTo(view.get()));
        awaitTask(history.load());
        QCOMPARE(badge->isVisibleTo(view.get()), !shown.isEmpty());
        QCOMPARE(badge->text(), shown);
        view.reset();
    }

    // The section's first showing reads the history for the count: the
    // badge is there before the tab is ever opened, read once.
    void historyBadgeShowsBeforeTheTabOpens()
    {
        makeStores({account(1)});
        copy->history.total = 12;
        HistoryStore history(copy, *ledger, nullptr);
        makeView(std::nullopt, nullptr, &history);
        auto *badge = find<QLabel>(view.get(), QStringLiteral("copy.tab.history.badge"));
        QVERIFY(badge);
        view->show();
        QTRY_VERIFY(badge->isVisibleTo(view.get()));
        QCOMPARE(badge->text(), QStringLiteral("12"));
        QCOMPARE(view->tab(), CopywritingView::Tab::launch);
        QCOMPARE(copy->filteredReads, 1);
        // Shown again, or another section view over the same store: no new read.
        view->hide();
        view->show();
        makeView(std::nullopt, nullptr, &history);
        view->show();
        QCoreApplication::processEvents();
        QCOMPARE(copy->filteredReads, 1);
        view.reset();
    }

    void basketTakeOver()
    {
        makeStores({account(1)});
        loadAccounts();
        launch->setMode(BatchMath::CopyMode::idea);
        auto backend = std::make_shared<SquareFakes::Backend>();
        std::unique_ptr<SquareStore> square = SquareFakes::makeStore(backend);
        TPAccount seven = account(7);
        spawn(square->boot({seven}), "test.boot");
        QCOMPARE(square->accountId(), std::optional<quint64>(7));
        makeView(std::nullopt, square.get());
        CopySourceCatalog cards;
        CopySource known;
        known.key = QStringLiteral("i1");
        known.title = QStringLiteral("目录里的");
        known.author = QStringLiteral("A");
        cards.insert(known.key, known);
        view->addSquareCards(cards);
        view->selectTab(CopywritingView::Tab::square);
        square->toggleBasket({QStringLiteral("i1"), QStringLiteral("x")});
        square->toggleBasket({QStringLiteral("i2"), QStringLiteral("新的")});
        view->startReplicate(square->basket());
        QCOMPARE(launch->mode(), BatchMath::CopyMode::replicate);
        QCOMPARE(launch->selected(), QSet<quint64>{7});
        QCOMPARE(launch->picks().size(), 2);
        QCOMPARE(launch->picks().at(0), known);
        QCOMPARE(launch->picks().at(1).title, QStringLiteral("新的"));
        QVERIFY(square->basket().isEmpty());
        QCOMPARE(view->tab(), CopywritingView::Tab::launch);
        // A non-empty selection stays; an item already picked is not added again.
        square->toggleBasket({QStringLiteral("i2"), QStringLiteral("新的")});
        view->startReplicate(square->basket());
        QCOMPARE(launch->selected(), QSet<quint64>{7});
        QCOMPARE(launch->picks().size(), 2);
        QVERIFY(square->basket().isEmpty());
        view.reset();
        square.reset();
        QCoreApplication::processEvents();
    }

    void returningShowsLaunchTabWithChoices()
    {
        makeStores({account(1)});
        loadAccounts();
        launch->setSelected({1});
        launch->setMode(BatchMath::CopyMode::random);
        makeView(QStringLiteral("第一次"));
        view->selectTab(CopywritingView::Tab::history);
        view->setOverrideText(1, QStringLiteral("x"));
        view.reset();
        makeView(QStringLiteral("第二次"));
        QCOMPARE(view->tab(), CopywritingView::Tab::launch);
        QVERIFY(view->overrides().isEmpty());
        QCOMPARE(view->unifiedIdea(), QStringLiteral("第二次"));
        QCOMPARE(launch->selected(), QSet<quint64>{1});
        QCOMPARE(launch->mode(), BatchMath::CopyMode::random);
        QVERIFY(button("copy.mode.random")->isChecked());
    }

    void loadsAccountsWhenNotLoaded()
    {
        makeStores({account(1)});
        makeView();
        QTRY_VERIFY(accounts->loaded());
        QCOMPARE(chips()->model()->rowCount(), 1);
    }

    void destroyedWhileBatchRuns()
    {
        makeStores({account(1)});
        loadAccounts();
        launch->setMode(BatchMath::CopyMode::random);
        launch->setSelected({1});
        makeView();
        view->startBatch();
        view.reset();
        clock->advance(10000);
        QTRY_VERIFY(!batch->running());
    }
};

TESSARAN_TEST_MAIN(TestCopywritingView)
#include "tst_copywritingview.moc"
