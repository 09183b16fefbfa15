/*
 * Runs one long user session through SquareView, with a real SquareStore over the scripted service
 * and a fake playback back-end. Clicks and keys go in through widgets found by object name, and
 * the results are read from the store, the labels and the card model. The steps build on each
 * other: the first page, a search and its clearing, a preview, two picks and the hand-over. Both
 * row numbers are looked up while the full list of nine is showing, so the search has to be
 * cleared before the later clicks.
 */
#include "accounts/AccountsStore.h"
#include "accounts/FakeAccountsService.h"
#include "board/FakePlaybackBackend.h"
#include "board/VideoPlayerSheet.h"
#include "client/IdentifierRole.h"
#include "ui/PictureCache.h"
#include "scripted/MockAccountsSamples.h"
#include "scripted/MockSquareService.h"
#include "square/SquareCardGrid.h"
#include "square/SquareCardModel.h"
#include "square/SquareStore.h"
#include "square/SquareStoreFakes.h"
#include "square/SquareView.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

// The square screen over the scripted back-end, as a user sees it.
class TestSquareScripted : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void browseSearchPreviewAndHandOver()
    {
        auto accountsService = std::make_shared<FakeAccountsService>();
        accountsService->accounts = MockAccountsSamples::sampleAccounts(QDateTime::currentDateTime());
        AccountsStore accounts(accountsService, &Clock::system(), QStringList());
        awaitTask(accounts.load());
        std::unique_ptr<SquareStore> store = SquareStore::live({}, std::make_shared<MockSquareService>(&Clock::system(), 0));
        // Drops any override address, so that play uses the addresses the service supplies.
        store->playOverrideURL.reset();
        PictureCache covers(Clock::system(), true);
        QList<QList<SquareBasketItem>> handed;
        auto playback = std::make_shared<PlaybackCalls>();
        // The view takes raw pointers to the store, the accounts and the picture cache, so all
        // three have to outlive it. The sheet factory captures the shared playback record by
        // value, which keeps it alive for every sheet made.
        auto view = std::make_unique<SquareView>(
            store.get(), &accounts, &Clock::system(), false, std::nullopt, nullptr,
            [playback](const VideoPlayTarget &target, QWidget *parent) {
                return new VideoPlayerSheet(target, Clock::system(), parent,
                                            std::make_unique<FakePlaybackBackend>(playback));
            },
            &covers);
        QObject::connect(view.get(), &SquareView::startReplicateRequested, view.get(),
                         [&handed](const QList<SquareBasketItem> &items) { handed.append(items); });
        view->resize(1280, 900);
        view->show();

        // The cards reach the store before the checks on the grid's model, so the test waits for
        // the store first and then for loading to settle.
        QTRY_COMPARE(store->cards().size(), 9);
        QTRY_VERIFY(store->loaded() && !store->loading());
        SquareCardModel *model = view->grid()->cardModel();
        QCOMPARE(model->rowCount(), 9);
        // The row is found by item id, so the test does not depend on the order in which the
        // service lists its cards.
        int row111 = -1;
        for (int i = 0; i < model->rowCount(); ++i) {
            if (model->card(i).itemId == QStringLiteral("sqv-11-1"))
                row111 = i;
        }
        QVERIFY(row111 >= 0);
        QCOMPARE(model->data(model->index(row111, 0), SquareCardModel::DurationRole).toString(), QStringLiteral("00:46"));
        QCOMPARE(findByName<QLabel>(view.get(), QStringLiteral("square.footer"))->text(),
                 QStringLiteral("已加载 9 条 · 到底了"));
        QCOMPARE(findByName<QLabel>(view.get(), QStringLiteral("square.basket"))->text(), QStringLiteral("已选 0 条爆款"));
        // With an empty basket there is nothing to clear or hand over, so both buttons start
        // disabled.
        QVERIFY(!findByName(view.get(), QStringLiteral("square.clear"))->isEnabled());
        QVERIFY(!findByName(view.get(), QStringLiteral("square.start"))->isEnabled());
        // No picture was asked for although nine cards are loaded, so the run stays off the
        // network.
        QVERIFY(covers.requested().isEmpty());

        // Search.
        auto *field = findByName<QLineEdit>(view.get(), QStringLiteral("square.search"));
        field->setText(QStringLiteral("火锅"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(!store->loading() && store->keyword() == QStringLiteral("火锅"));
        QVERIFY(!store->cards().isEmpty());
        QVERIFY(store->cards().size() < 9);
        for (const SquareCard &card : store->cards())
            QVERIFY(card.title.contains(QStringLiteral("火锅")));
        findByName<QAbstractButton>(view.get(), QStringLiteral("square.search.clear"))->click();
        // Clearing brings back all nine cards, which the row lookups and clicks below count on.
        QTRY_VERIFY(!store->loading() && store->cards().size() == 9);

        // Preview of sqv-22-2.
        int row222 = -1;
        for (int i = 0; i < model->rowCount(); ++i) {
            if (model->card(i).itemId == QStringLiteral("sqv-22-2"))
                row222 = i;
        }
        QVERIFY(row222 >= 0);
        // The clickable parts of a card are child indexes: the part number is the row and the
        // card's own index is the parent.
        const QModelIndex play = model->index(SquareCardModel::PlayPart, 0, model->index(row222, 0));
        // Scrolling comes first because the rectangle of an item outside the viewport would put
        // the click where nothing receives it.
        view->grid()->scrollTo(play);
        QTest::mouseClick(view->grid()->viewport(), Qt::LeftButton, {}, view->grid()->visualRect(play).center());
        QTRY_VERIFY(view->playerSheet());
        // Only the end of the id is compared, as the store puts a prefix before the item id.
        QVERIFY(store->playing()->id.endsWith(QStringLiteral("sqv-22-2")));
        view->playerSheet()->reject();
        // Closing the sheet has to reach the store as well; otherwise it would still count the
        // video as playing.
        QTRY_VERIFY(!store->playing());

        // Two picks, then start.
        for (const int row : {row111, row222}) {
            // The picks are made in the order 11-1, 22-2, and the hand-over below has to keep that
            // order.
            const QModelIndex pick = model->index(SquareCardModel::PickPart, 0, model->index(row, 0));
            view->grid()->scrollTo(pick);
            QTest::mouseClick(view->grid()->viewport(), Qt::LeftButton, {}, view->grid()->visualRect(pick).center());
        }
        QCOMPARE(store->basket().size(), 2);
        QCOMPARE(findByName<QLabel>(view.get(), QStringLiteral("square.basket"))->text(), QStringLiteral("已选 2 条爆款"));
        findByName<QAbstractButton>(view.get(), QStringLiteral("square.start"))->click();
        // One click sends one signal that carries both items.
        QCOMPARE(handed.size(), 1);
        QCOMPARE(handed.first().at(0).itemId, QStringLiteral("sqv-11-1"));
        QCOMPARE(handed.first().at(1).itemId, QStringLiteral("sqv-22-2"));

        // The view goes before the store it points to. The last pending turns then let cancelled
        // work finish inside the test.
        view.reset();
        store.reset();
        Settle::runPending();
    }
};

TESSARAN_TEST_MAIN(TestSquareScripted)
#include "tst_squarescripted.moc"
