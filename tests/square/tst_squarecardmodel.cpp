#include "client/IdentifierRole.h"
#include "client/Spawn.h"
#include "square/SquareCardModel.h"
#include "square/SquareStore.h"
#include "square/SquareStoreFakes.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace SquareFakes;

namespace {

SquareCardPage pageOf(QList<SquareCard> list)
{
    // Always more to load.
    return SquareCardPage{std::move(list), std::nullopt, std::nullopt, false};
}

} // namespace

class TestSquareCardModel : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<Backend> backend;
    std::unique_ptr<SquareStore> store;
    std::unique_ptr<SquareCardModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;

    void run(QCoro::Task<void> task)
    {
        spawn(std::move(task), "test");
        Settle::runPending();
    }

    // A booted store whose first page answered, and the model over it.
    void bootWith(const QList<SquareCard> &first)
    {
        run(store->boot({account(1)}));
        Backend::answer(backend->tags[0], QList<SquareTagGroup>{group(10, QStringLiteral("美食"))});
        Settle::runPending();
        Backend::answer(backend->lastPage(), pageOf(first));
        Settle::runPending();
        model = std::make_unique<SquareCardModel>(store.get());
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                             QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void appendPage(const QList<SquareCard> &page)
    {
        run(store->loadMore());
        Backend::answer(backend->lastPage(), pageOf(page));
        Settle::runPending();
    }

    QString identifier(int row) const
    {
        return model->data(model->index(row, 0), IdentifierRole).toString();
    }

private Q_SLOTS:
    void init()
    {
        backend = std::make_shared<Backend>();
        store = makeStore(backend);
    }

    void cleanup()
    {
        tester.reset();
        model.reset();
        store.reset();
        Settle::runPending();
        QCOMPARE(liveSpawnedTasks(), 0);
        backend.reset();
    }

    // Each page appended inserts its fresh cards after the others (a card
    // shown already is not shown twice); the rows shown keep their data, and
    // the model keeps no share of the store's list, so the store's next
    // append copies none of the cards shown.
    void pagesAppendedAreInsertedAfterTheRows()
    {
        bootWith(cards(QStringLiteral("a"), 20));
        // The model made over the shown list holds none of it.
        QVERIFY(store->cards().isDetached());
        QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
        const QString firstTitle = model->data(model->index(0, 0), Qt::DisplayRole).toString();
        const QList<QList<SquareCard>> pages{cards(QStringLiteral("b"), 20),
                                             cards(QStringLiteral("c"), 7) + cards(QStringLiteral("b"), 3),
                                             cards(QStringLiteral("a"), 2), cards(QStringLiteral("d"), 1)};
        int rows = 20;
        int insertions = 0;
        for (const QList<SquareCard> &page : pages) {
            appendPage(page);
            const int fresh = int(store->cards().size()) - rows;
            if (fresh > 0) {
                ++insertions;
                QCOMPARE(inserted.size(), insertions);
                const QList<QVariant> last = inserted.last();
                QVERIFY(!last.at(0).toModelIndex().isValid());
                QCOMPARE(last.at(1).toInt(), rows);
                QCOMPARE(last.at(2).toInt(), rows + fresh - 1);
            }
            rows += fresh;
            QCOMPARE(model->rowCount(), rows);
            QCOMPARE(idsOf(model->cards()), idsOf(store->cards()));
            QVERIFY(store->cards().isDetached());
            QCOMPARE(identifier(rows - 1), QStringLiteral("square.card.%1").arg(rows - 1));
            QCOMPARE(model->data(model->index(rows - 1, 0), SquareCardModel::RankRole).toString(),
                     QString::number(rows));
        }
        QCOMPARE(rows, 48);
        QCOMPARE(insertions, 3);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(model->resets(), quint64(0));
        QCOMPARE(model->data(model->index(0, 0), Qt::DisplayRole).toString(), firstTitle);
        QCOMPARE(identifier(0), QStringLiteral("square.card.0"));
    }

    // A long list of cards grows by moving its memory: the lists of the
    // store and the model never move thousands of cards one by one.
    void cardsGrowAsBytes()
    {
        QVERIFY(QTypeInfo<SquareCard>::isRelocatable);
        QList<SquareCard> shown = cards(QStringLiteral("a"), 3);
        shown.append(cards(QStringLiteral("b"), 64));
        QCOMPARE(shown.size(), 67);
        QCOMPARE(shown.at(2).itemId, cards(QStringLiteral("a"), 3).at(2).itemId);
        QCOMPARE(shown.last().itemId, cards(QStringLiteral("b"), 64).last().itemId);
    }

    // A list that is not the shown one with a page after it (another board:
    // its first page) resets the model, and a page after that is appended to
    // the new list.
    void anotherListResetsThenAppends()
    {
        bootWith(cards(QStringLiteral("a"), 20));
        appendPage(cards(QStringLiteral("b"), 20));
        QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
        run(store->setBoard(SquareBoard::total));
        Backend::answer(backend->lastPage(), pageOf(cards(QStringLiteral("x"), 20)));
        Settle::runPending();
        QVERIFY(resets.size() >= 1);
        // The new list is copied, not shared.
        QVERIFY(store->cards().isDetached());
        QCOMPARE(idsOf(model->cards()), idsOf(store->cards()));
        QCOMPARE(idsOf(model->cards()), idsOf(cards(QStringLiteral("x"), 20)));
        const int resetsBefore = int(resets.size());
        appendPage(cards(QStringLiteral("y"), 20));
        QCOMPARE(resets.size(), resetsBefore);
        QCOMPARE(model->rowCount(), 40);
        QCOMPARE(idsOf(model->cards()), idsOf(store->cards()));
        QVERIFY(store->cards().isDetached());
    }

    // Far down the list, a page appended copies that page alone: the cards
    // shown stay where they are (no growth of one long list moves or copies
    // them), and the rows stay the store's cards in order.
    void cardsShownStayPutAsPagesArrive()
    {
        bootWith(cards(QStringLiteral("a"), 20));
        const SquareCard *first = &model->card(0);
        const SquareCard *last = &model->card(19);
        for (int page = 0; page < 40; ++page)
            appendPage(cards(QStringLiteral("p%1-").arg(page), 20));
        QCOMPARE(model->rowCount(), 820);
        QCOMPARE(&model->card(0), first);
        QCOMPARE(&model->card(19), last);
        QCOMPARE(idsOf(model->cards()), idsOf(store->cards()));
        QCOMPARE(model->card(819).itemId, store->cards().last().itemId);
        QCOMPARE(model->resets(), quint64(0));
    }

    // A further page answered after another list replaced the shown one (a
    // stale page) shows nothing of it: the rows are the new list's, and
    // the next page is appended to them.
    void stalePageAfterAnotherListIsNotShown()
    {
        // The older list's request answers in spite of its cancellation.
        backend->honourCancel = false;
        bootWith(cards(QStringLiteral("a"), 20));
        run(store->loadMore());
        const auto stale = backend->lastPage();
        run(store->setBoard(SquareBoard::total));
        Backend::answer(backend->lastPage(), pageOf(cards(QStringLiteral("x"), 20)));
        Settle::runPending();
        Backend::answer(stale, pageOf(cards(QStringLiteral("b"), 20)));
        Settle::runPending();
        QCOMPARE(idsOf(model->cards()), idsOf(cards(QStringLiteral("x"), 20)));
        QCOMPARE(idsOf(model->cards()), idsOf(store->cards()));
        appendPage(cards(QStringLiteral("y"), 20));
        QCOMPARE(idsOf(model->cards()), idsOf(cards(QStringLiteral("x"), 20) + cards(QStringLiteral("y"), 20)));
        QCOMPARE(identifier(39), QStringLiteral("square.card.39"));
    }

    // The model goes while a page is on its way: the page lands in the store
    // alone.
    void modelGoneWhileAPageLoads()
    {
        bootWith(cards(QStringLiteral("a"), 20));
        run(store->loadMore());
        tester.reset();
        model.reset();
        Backend::answer(backend->lastPage(), pageOf(cards(QStringLiteral("b"), 20)));
        Settle::runPending();
        QCOMPARE(store->cards().size(), 40);
    }
};

TESSARAN_TEST_MAIN(TestSquareCardModel)
#include "tst_squarecardmodel.moc"
