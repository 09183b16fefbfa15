#include "LaunchViewFixture.h"
#include "client/Spawn.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "video/LaunchRowsModel.h"
#include "video/LaunchTable.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QDialog>
#include <QHeaderView>
#include <QSignalSpy>

#include <functional>
#include <memory>

using SubmitState = VideoLaunchStore::SubmitState;

namespace {

// A failure message that wraps onto several lines in the estimate column.
const QString kLongMessage = QStringLiteral("这条文案没有通过审核,请修改后重新提交:第三句含有不允许的词语,"
                                            "另外第五句与已经发布的视频过于相似");

} // namespace

// What the launch table's model tells its views when rows change, and the
// rows' heights the table keeps.
class TestLaunchTable : public QObject
{
    Q_OBJECT

private:
    LaunchViewFixture x;

    // A tab over copies 1..n, ready and ticked, its model under the item
    // model tester.
    struct Tab
    {
        std::unique_ptr<VideoLaunchView> view;
        LaunchRowsModel *model = nullptr;
        std::unique_ptr<QAbstractItemModelTester> tester;
    };

    Tab tabOver(int rows, const std::function<void()> &beforeView = {})
    {
        x.f.loadReadyRows(rows);
        if (beforeView)
            beforeView();
        Tab tab;
        tab.view = x.makeView();
        tab.model = tab.view->rowsModel();
        tab.tester = std::make_unique<QAbstractItemModelTester>(
            tab.model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        return tab;
    }

    // The rows (first to last) each dataChanged signal of the spy covered,
    // after checking it spans every column.
    static QList<std::pair<int, int>> changedRows(const QSignalSpy &spy)
    {
        QList<std::pair<int, int>> rows;
        for (const QList<QVariant> &signal : spy) {
            const auto topLeft = signal.at(0).value<QModelIndex>();
            const auto bottomRight = signal.at(1).value<QModelIndex>();
            if (topLeft.column() != 0 || bottomRight.column() != LaunchRowsModel::ColumnCount - 1)
                rows.append({-1, -1});
            else
                rows.append({topLeft.row(), bottomRight.row()});
        }
        return rows;
    }

    // Each row's height is what measuring it afresh gives, and the table is
    // as tall as its rows.
    static void checkHeights(LaunchTable &table)
    {
        auto &view = static_cast<QAbstractItemView &>(table);
        int total = 0;
        for (int row = 0; row < table.model()->rowCount(); ++row) {
            QCOMPARE(table.rowHeight(row), view.sizeHintForRow(row));
            total += table.rowHeight(row);
        }
        QCOMPARE(table.height(), total);
    }

private Q_SLOTS:
    void init() { x.setUp(); }
    void cleanup()
    {
        x.f.quiet();
        x.tearDown();
    }

    void aRowsChangeTouchesThatRowOnly_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("row");
        QTest::newRow("unticked in the store") << 0 << 2;
        QTest::newRow("unticked by a click") << 1 << 4;
        QTest::newRow("reference failed") << 2 << 5;
    }

    void aRowsChangeTouchesThatRowOnly()
    {
        QFETCH(int, change);
        QFETCH(int, row);
        const Tab tab = tabOver(8);
        VideoLaunchView *view = tab.view.get();
        LaunchRowsModel *model = tab.model;
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy layout(model, &QAbstractItemModel::layoutChanged);
        QSignalSpy published(x.f.store.get(), &VideoLaunchStore::rowsChanged);
        const quint64 copyId = quint64(row + 1);
        switch (change) {
        case 0:
            x.f.store->toggleIncluded(copyId);
            break;
        case 1:
            Q_EMIT view->table()->clicked(model->index(row, LaunchRowsModel::IncludeColumn));
            break;
        default:
            x.f.store->setRefState(copyId, RefState::failed(QStringLiteral("下载失败")));
            break;
        }
        QVERIFY(published.count() >= 1);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(layout.count(), 0);
        QCOMPARE(changed.count(), published.count());
        for (const auto &[first, last] : changedRows(changed)) {
            QCOMPARE(first, row);
            QCOMPARE(last, row);
        }
        QCOMPARE(model->index(row, 0).data(LaunchRowsModel::IncludedRole).toBool(), false);
        QCOMPARE(model->index(row, 0).data(LaunchRowsModel::CopyIdRole).toULongLong(), copyId);
    }

    void selectAllIsOneChange()
    {
        // A row without a reference stays as it is.
        const Tab tab = tabOver(8, [this]() { x.f.store->setRefState(4, RefState::missing()); });
        VideoLaunchView *view = tab.view.get();
        LaunchRowsModel *model = tab.model;
        auto *box = view->findChild<QAbstractButton *>(QStringLiteral("video.selectall"));
        QVERIFY(box);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);

        box->click();
        QCOMPARE(changed.count() + reset.count(), 1);
        QCOMPARE(box->accessibleDescription(), QStringLiteral("未选"));
        for (int row = 0; row < 8; ++row)
            QVERIFY(!model->index(row, 0).data(LaunchRowsModel::IncludedRole).toBool());
        QCOMPARE(x.f.store->includedCount(), 0);

        changed.clear();
        reset.clear();
        box->click();
        QCOMPARE(changed.count() + reset.count(), 1);
        QCOMPARE(box->accessibleDescription(), QStringLiteral("全选"));
        for (int row = 0; row < 8; ++row)
            QCOMPARE(model->index(row, 0).data(LaunchRowsModel::IncludedRole).toBool(), row != 3);
        QCOMPARE(x.f.store->includedCount(), 7);
    }

    void highlightTouchesItsRowsOnly()
    {
        const Tab tab = tabOver(8);
        LaunchRowsModel *model = tab.model;
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        x.f.store->setHighlightCopyId(4);
        QCOMPARE(changedRows(changed), (QList<std::pair<int, int>>{{3, 3}}));
        changed.clear();
        // The outline moves: the row it leaves and the one it reaches.
        x.f.store->setHighlightCopyId(7);
        QCOMPARE(changedRows(changed), (QList<std::pair<int, int>>{{3, 3}, {6, 6}}));
        QVERIFY(!model->index(3, 0).data(LaunchRowsModel::HighlightRole).toBool());
        QVERIFY(model->index(6, 0).data(LaunchRowsModel::HighlightRole).toBool());
    }

    // A submit's start and end change every row's include check: one
    // change over the rows each time, besides the rows' own.
    void submittingIsOneChangeOverTheRows()
    {
        const Tab tab = tabOver(4);
        LaunchRowsModel *model = tab.model;
        x.f.backend.holdPaths.insert(LaunchBackend::createPath);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        spawn(x.f.store->submit(), "test.submit");
        QTRY_VERIFY(x.f.store->submitting());
        QCOMPARE(reset.count(), 0);
        const QList<std::pair<int, int>> rows = changedRows(changed);
        QCOMPARE(rows.count(std::pair<int, int>{0, 3}), 1);
        for (const auto &[first, last] : rows)
            QVERIFY(first == last || (first == 0 && last == 3));
        QVERIFY(!model->index(0, 0).data(LaunchRowsModel::IncludeEnabledRole).toBool());
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        QTRY_VERIFY(!x.f.store->submitting());
        QCOMPARE(reset.count(), 0);
    }

    // A submit turns its rows submitting one by one in the store before its
    // first wait: the table takes them as one change, besides the one of
    // every include check; from the footer (every row) and from the
    // recharge panel's partial submit (the rows the balance covers).
    void submitFromTheTabIsOneChange_data()
    {
        QTest::addColumn<bool>("partial");
        QTest::addColumn<int>("lastSent");
        QTest::newRow("footer") << false << 3;
        QTest::newRow("recharge panel, two rows covered") << true << 1;
    }

    void submitFromTheTabIsOneChange()
    {
        QFETCH(bool, partial);
        QFETCH(int, lastSent);
        if (partial) {
            x.f.backend.amount = 12000; // 120 credits: two rows of 60
            x.pay->balanceValue = 120;
        }
        const Tab tab = tabOver(4);
        tab.view->show();
        x.f.backend.holdPaths.insert(LaunchBackend::createPath);
        QSignalSpy changed(tab.model, &QAbstractItemModel::dataChanged);
        if (partial) {
            tab.view->openRecharge();
            QVERIFY(tab.view->rechargeSheet());
            auto *button = findByName<QAbstractButton>(tab.view->rechargeSheet(), QStringLiteral("recharge.partial"));
            QVERIFY(button);
            QTRY_VERIFY(button->isEnabled() && button->isVisibleTo(tab.view->rechargeSheet()));
            button->click();
        } else {
            auto *button = tab.view->findChild<QAbstractButton *>(QStringLiteral("video.submit"));
            QVERIFY(button && button->isEnabled());
            button->click();
        }
        QTRY_VERIFY(x.f.store->submitting());
        QCOMPARE(changedRows(changed), (QList<std::pair<int, int>>{{0, 3}, {0, lastSent}}));
        for (int row = 0; row < 4; ++row) {
            QCOMPARE(tab.model->index(row, 0).data(LaunchRowsModel::StatusTextRole).toString() == QStringLiteral("提交中"),
                     row <= lastSent);
        }
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        QTRY_VERIFY(!x.f.store->submitting());
    }

    void reloadInAnotherOrderResetsOnce()
    {
        const Tab tab = tabOver(4);
        VideoLaunchView *view = tab.view.get();
        LaunchRowsModel *model = tab.model;
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        std::reverse(x.f.backend.copies.begin(), x.f.backend.copies.end());
        x.f.backend.copies.removeLast();
        x.f.reload();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->index(0, 0).data(LaunchRowsModel::CopyIdRole).toULongLong(), quint64(4));
        checkHeights(*view->table());
    }

    // A failure message wraps in its row: that row grows and shrinks with
    // its message and the estimate column's width, the others keep theirs,
    // and the table stays as tall as its rows.
    void rowHeightsFollowTheirMessages()
    {
        x.f.loadReadyRows(5);
        auto view = x.makeView();
        view->show();
        LaunchTable *table = view->table();
        checkHeights(*table);
        QCOMPARE(table->height(), 5 * LaunchRowDelegate::baseRowHeight);

        x.f.backend.createAnswer = [](const QJsonObject &body) -> std::optional<TestServer::Response> {
            const qint64 copy = body.value("oral_text_id").toInteger();
            if (copy == 2)
                return LaunchBackend::fail(5000, kLongMessage);
            if (copy == 4)
                return LaunchBackend::fail(5000, QStringLiteral("稍后再试"));
            return std::nullopt;
        };
        await(x.f.store->submit());
        QCOMPARE(x.f.row(2).submit, SubmitState::failed(kLongMessage));
        checkHeights(*table);
        const int tall = table->rowHeight(1);
        QVERIFY(tall > LaunchRowDelegate::baseRowHeight);
        QCOMPARE(table->rowHeight(0), LaunchRowDelegate::baseRowHeight);
        QCOMPARE(table->rowHeight(2), LaunchRowDelegate::baseRowHeight);

        // A narrower estimate column: more lines.
        LaunchColumnWidths narrow = table->columnWidths();
        narrow.est = 92;
        table->setColumnWidths(narrow);
        checkHeights(*table);
        QVERIFY(table->rowHeight(1) > tall);

        // The row sent again fails with a short message: back to one line.
        x.f.backend.createAnswer = [](const QJsonObject &) -> std::optional<TestServer::Response> {
            return LaunchBackend::fail(5000, QStringLiteral("请重试"));
        };
        await(x.f.store->submit());
        QCOMPARE(x.f.row(2).submit, SubmitState::failed(QStringLiteral("请重试")));
        checkHeights(*table);
        QCOMPARE(table->rowHeight(1), LaunchRowDelegate::baseRowHeight);
    }
};

TESSARAN_TEST_MAIN(TestLaunchTable)
#include "tst_launchtable.moc"
