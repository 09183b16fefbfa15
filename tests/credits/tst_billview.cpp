/*
 * Builds a bill sheet over its store and a pay service, then checks what a user would meet: texts,
 * colours, which page or band is visible, and the exported file. Most tests fill `fixture`, let
 * open() serve it in pages from a fake service, and look widgets up by object name; one
 * data-driven test reads over a loopback HTTP server instead. The fake service and the sheet share
 * one fake clock, so a load over that service moves on only when a test runs due work or advances
 * the time. The clock and the service are rebuilt before each test, and afterwards the sheet is
 * taken down ahead of both.
 */
#include "client/DSColor.h"
#include "client/IdentifierRole.h"
#include "client/PrivateTempDir.h"
#include "credits/BillListModel.h"
#include "credits/BillStore.h"
#include "credits/BillView.h"
#include "support/FakeClock.h"
#include "support/FileSizeLimit.h"
#include "support/LoopbackAPI.h"
#include "support/LayoutCheck.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include "FakePayService.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

namespace {

// FakeClock's now is 2024-01-01 12:00 local time.
QDateTime local(int y, int mo, int d, int h, int mi)
{
    // Local time matches what the sheet prints: a record built here for 10:00 on 1 January is
    // expected to read "01-01 10:00", with no zone shift between the two.
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

// Amounts are in whole tokens, the unit the sheet shows, not in the hundredths the server sends:
// 40 here is the same amount as 4000 in the loopback test's JSON. Fields not passed, such as the
// id, the order number and the nickname, keep their defaults, and tests that need them set them on
// the fixture before opening the sheet.
BillItem bill(int type, int orderType, qint64 tokens, qint64 gift, const QDateTime &at)
{
    BillItem b;
    b.type = type;
    b.orderType = orderType;
    b.tokenAmount = tokens;
    b.giftAmount = gift;
    b.createdAt = at;
    return b;
}

} // namespace

class TestBillView : public QObject
{
    Q_OBJECT

private:
    // Lent as a raw pointer to the fake service and the view, so it has to outlive both.
    std::unique_ptr<FakeClock> clock;
    std::shared_ptr<FakePayService> pay;
    // The handler set by open() reads this list through `this` at each call instead of keeping a
    // copy. Records must be in place before open(), because opening already runs the first load.
    QList<BillItem> fixture;
    // Not an owner: once openOver() has parented the store to the view, resetting `view` deletes
    // it, and this pointer has to be cleared along with it.
    BillStore *store = nullptr;
    std::unique_ptr<BillView> view;
    // File names the sheet proposed to the picker, one entry per call, so its size also tells
    // whether the picker was asked at all.
    QStringList proposals;
    // The answer of the fake file picker. No value plays a user who cancels, which is the state
    // init() leaves.
    std::optional<QUrl> pickAnswer;

    // Runs what is due at the present fake time without moving the time on, so an answer delayed
    // by billsDelayMs stays pending until a test advances the clock.
    void settle() { clock->runDue(); }

    void open()
    {
        // Pages are counted from 1: index 2 with size 50 becomes mid(50, 50). Past the end, mid()
        // gives an empty list. The count is the total over all pages, not the length of this one.
        pay->billsHandler = [this](int index, int size) {
            BillListWire page;
            page.count = fixture.size();
            page.list = fixture.mid((index - 1) * size, size);
            return page;
        };
        openOver(pay);
    }

    // Nothing here calls load(): the first load starts by itself as the sheet comes up, and
    // settle() lets it finish if the service answers without delay. Over real HTTP the answers
    // come later, through the event loop, so such a caller has to wait for them.
    void openOver(std::shared_ptr<PayService> service)
    {
        // The sheet holds the store it was given.
        store = new BillStore(std::move(service), 50);
        // The picker callback reads `pickAnswer` when it is called, not when the sheet is built,
        // so a test may set the answer at any time before the click.
        view = std::make_unique<BillView>(
            store,
            [this](const QString &name) {
                proposals.append(name);
                return pickAnswer;
            },
            clock.get());
        // Qt parenting hands the store to the view, so view.reset() deletes it too. Without this
        // line nothing in the fixture would free it.
        store->setParent(view.get());
        view->show();
        settle();
    }

    QString text(const QString &name) const
    {
        // A label that isn't found yields "<missing>", so a comparison fails with a readable value
        // instead of crashing on a null pointer.
        auto *label = findByName<QLabel>(view.get(), name);
        return label ? label->text() : QStringLiteral("<missing>");
    }

    QColor color(const QString &name) const
    {
        // WindowText is the palette role a QLabel draws its text with. A missing label gives an
        // invalid QColor, which equals none of the valid colours compared against.
        auto *label = findByName<QLabel>(view.get(), name);
        return label ? label->palette().color(QPalette::WindowText) : QColor();
    }

    // The records the sheet's table lists.
    int listedRecords() const
    {
        int n = 0;
        // Counts items inside the groups, not model rows, because each month header is a row as
        // well: five records over two months make seven rows.
        for (const MonthGroup &group : view->model()->groups())
            n += int(group.items.size());
        return n;
    }

    // The current page of the sheet's stack. Tests tell the pages apart by object name and
    // content: "bill.empty" when there is nothing to list, an unnamed page while loading, and a
    // page holding a QListView for records. The sheet must be open, as the stack is dereferenced
    // unchecked.
    QWidget *tableArea() const { return view->findChild<QStackedWidget *>()->currentWidget(); }

private Q_SLOTS:
    // The clock comes first because the service takes its pointer. `view` and `store` stay null
    // until a test opens the sheet.
    void init()
    {
        clock = std::make_unique<FakeClock>();
        pay = std::make_shared<FakePayService>(clock.get());
        fixture.clear();
        proposals.clear();
        pickAnswer.reset();
    }

    void cleanup()
    {
        // The sheet goes first, since it and the store inside it still use the service and the
        // clock. settle() then runs whatever work was left due while both still exist; only after
        // that may they go.
        view.reset();
        store = nullptr;
        settle();
        pay.reset();
        clock.reset();
    }

    // A finished load with no records. The four cells read a bare "0" with no sign, but the refund
    // cell keeps its success colour even at zero, while the consumption cell is plain ink until
    // its sum turns negative.
    void emptyBill()
    {
        open();
        QCOMPARE(tableArea()->objectName(), QStringLiteral("bill.empty"));
        QVERIFY(!findByName(view.get(), QStringLiteral("bill.export"))->isEnabled());
        for (const char *cell : {"bill.summary.consume", "bill.summary.recharge", "bill.summary.refund", "bill.summary.sub"})
            QCOMPARE(text(QString::fromLatin1(cell)), QStringLiteral("0"));
        QCOMPARE(color(QStringLiteral("bill.summary.refund")), DSColor::successDeep());
        QCOMPARE(color(QStringLiteral("bill.summary.consume")), DSColor::ink());
        QCOMPARE(text(QStringLiteral("bill.summary.sub.label")), QStringLiteral("账号订阅"));
        // The cross-month remark belongs to a month whose consumption is below zero; at 0 the
        // formula must stand without it. rowsByMonthWithRunningNumbers() shows the other case.
        QVERIFY(!text(QStringLiteral("bill.summary.formula")).contains(QStringLiteral("跨月找零")));
        QVERIFY(!findByName(view.get(), QStringLiteral("bill.progress"))->isVisible());
        QVERIFY(!findByName(view.get(), QStringLiteral("bill.error"))->isVisible());
        QVERIFY(!findByName(view.get(), QStringLiteral("bill.notice"))->isVisible());
    }

    void loadingShowsProgressAndABlankArea()
    {
        // Has to be set before open(), which starts the load. settle() inside open() then leaves
        // the answer pending for 1000 ms of fake time.
        pay->billsDelayMs = 1000;
        fixture = {bill(2, 3, 40, 0, local(2024, 1, 1, 9, 0))};
        open();
        QWidget *progress = findByName(view.get(), QStringLiteral("bill.progress"));
        QVERIFY(progress->isVisible());
        QCOMPARE(progress->accessibleDescription(), QStringLiteral("拉取中…"));
        // Until the answer is in, the area must not claim that there are no records, so the page
        // shown is neither named "bill.empty" nor the empty page itself.
        QVERIFY(tableArea()->objectName().isEmpty());
        QVERIFY(tableArea() != findByName(view.get(), QStringLiteral("bill.empty")));
        // One record is the whole announced total, so a single delayed answer ends the load. A
        // second call after it would need another 1000 ms and leave the progress line visible.
        clock->advance(1000);
        QVERIFY(!progress->isVisible());
        QVERIFY(findByName(view.get(), QStringLiteral("bill.export"))->isEnabled());
    }

    void rowsByMonthWithRunningNumbers()
    {
        // The records are out of time order, while the sheet lists them newest first: 1 January at
        // 10:00, 09:00 and 08:00, then 20 and 2 December.
        fixture = {
            bill(2, 3, 40, 0, local(2023, 12, 20, 9, 0)),     bill(2, 13, 40, 0, local(2024, 1, 1, 8, 0)),
            bill(1, 2, 1000, 200, local(2024, 1, 1, 10, 0)),  bill(2, 99, 300, 0, local(2023, 12, 2, 9, 0)),
            bill(4, 0, 15, 0, local(2024, 1, 1, 9, 0)),
        };
        fixture[1].taskId = 3;
        open();
        BillListModel *model = view->model();
        // Stays attached for the rest of the test: it checks the model's indexes and roles now and
        // at later change signals, and reports a breach as a Qt Test failure.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Five records plus one header for each of the two months. Record numbers run on across
        // months, so "bill.row.3" follows the December header and sits at model row 5; that is why
        // rows are looked up by identifier below.
        QCOMPARE(model->rowCount(), 7);
        QStringList ids;
        for (int r = 0; r < model->rowCount(); ++r)
            ids.append(model->index(r).data(IdentifierRole).toString());
        QCOMPARE(ids, (QStringList{"bill.month.0", "bill.row.0", "bill.row.1", "bill.row.2", "bill.month.1", "bill.row.3",
                                   "bill.row.4"}));
        const QModelIndex recharge = findRowByIdentifier(model, QStringLiteral("bill.row.0"));
        // The recharge and its gift are shown as one sum: 1000 + 200 gives "+1,200".
        QCOMPARE(recharge.data(BillListModel::TokensTextRole).toString(), QStringLiteral("+1,200"));
        QCOMPARE(recharge.data(BillListModel::BadgeValueRole).toString(), QStringLiteral("充值 +1,200 词元"));
        QCOMPARE(recharge.data(BillListModel::RowColorRole).value<QColor>(), DSColor::successDeep());
        QCOMPARE(recharge.data(BillListModel::TimeTextRole).toString(), QStringLiteral("01-01 10:00"));
        const QModelIndex other = findRowByIdentifier(model, QStringLiteral("bill.row.1"));
        // Type 4 is neither a recharge nor a consumption, so its amount carries no sign and its
        // badge falls under the "other" label.
        QCOMPARE(other.data(BillListModel::TokensTextRole).toString(), QStringLiteral("15"));
        QVERIFY(other.data(BillListModel::BadgeValueRole).toString().startsWith(QStringLiteral("其他")));
        QCOMPARE(other.data(BillListModel::RowColorRole).value<QColor>(), DSColor::inkTertiary());
        const QModelIndex cancel = findRowByIdentifier(model, QStringLiteral("bill.row.2"));
        // The record has the consumption type 2, but order type 13 makes it tokens coming back,
        // hence the plus sign and the success colour.
        QCOMPARE(cancel.data(BillListModel::BadgeValueRole).toString(), QStringLiteral("取消退回 +40 词元"));
        QCOMPARE(cancel.data(BillListModel::RowColorRole).value<QColor>(), DSColor::successDeep());
        const QModelIndex consume = findRowByIdentifier(model, QStringLiteral("bill.row.3"));
        QCOMPARE(consume.data(BillListModel::BadgeValueRole).toString(), QStringLiteral("消耗 -40 词元"));
        QCOMPARE(consume.data(BillListModel::RowColorRole).value<QColor>(), DSColor::ink());
        // December holds a consumption of 40 and a refund of 300. The refund stays out of the
        // consumed figure, which would otherwise be -260.
        QCOMPARE(findRowByIdentifier(model, QStringLiteral("bill.month.1")).data(BillListModel::ItemTextRole).toString(),
                 QStringLiteral("2023-12 · 充 0 · 耗 40"));
        QVERIFY(tableArea()->findChild<QListView *>());

        // The summary is the current month's.
        QCOMPARE(text(QStringLiteral("bill.summary.recharge")), QStringLiteral("1,200"));
        // The 40 tokens consumed in December come back in January, and January has no consumption
        // of its own: 0 - 40 = -40. A negative sum turns the cell to the success colour and adds
        // the remark that this is carried over and not a miscount.
        QCOMPARE(text(QStringLiteral("bill.summary.consume")), QStringLiteral("-40"));
        QCOMPARE(color(QStringLiteral("bill.summary.consume")), DSColor::successDeep());
        QVERIFY(text(QStringLiteral("bill.summary.formula")).endsWith(QStringLiteral("(跨月找零),不是算错")));
        // Neither January's cancellation nor December's refund belongs here: the first lowers
        // consumption, the second lies in another month.
        QCOMPARE(text(QStringLiteral("bill.summary.refund")), QStringLiteral("0"));
    }

    // Order type 99 goes to the refund cell alone. Unlike order type 13 it does not lower
    // consumption, which stays at 0 here instead of -300.
    void refundCellCarriesAPlus()
    {
        fixture = {bill(2, 99, 300, 0, local(2024, 1, 1, 9, 0))};
        open();
        QCOMPARE(text(QStringLiteral("bill.summary.refund")), QStringLiteral("+300"));
        QCOMPARE(text(QStringLiteral("bill.summary.consume")), QStringLiteral("0"));
    }

    void relationTexts()
    {
        // Times fall from 9:00 to 7:00, so fixture[n] ends up as "bill.row.n" after the
        // newest-first ordering.
        fixture = {bill(2, 3, 1, 0, local(2024, 1, 1, 9, 0)), bill(2, 3, 1, 0, local(2024, 1, 1, 8, 0)),
                   bill(2, 3, 1, 0, local(2024, 1, 1, 7, 0))};
        fixture[0].tpaId = 12;
        fixture[0].orderNo = QStringLiteral("N1");
        fixture[1].tpaId = 12;
        fixture[1].nickname = QStringLiteral("阿杰");
        open();
        BillListModel *model = view->model();
        // The account text is a fallback. With account id 12 and no nickname the row reads "账号
        // 12"; once a nickname is set, the same role is empty although the id is there.
        QCOMPARE(findRowByIdentifier(model, QStringLiteral("bill.row.0")).data(BillListModel::AccountTextRole).toString(),
                 QStringLiteral("账号 12"));
        QCOMPARE(findRowByIdentifier(model, QStringLiteral("bill.row.1")).data(BillListModel::AccountTextRole).toString(),
                 QString());
        QCOMPARE(findRowByIdentifier(model, QStringLiteral("bill.row.2")).data(BillListModel::OrderNoRole).toString(),
                 QString());
    }

    void failedLoadShowsTheError()
    {
        open();
        // Replaced only after a good first load, so the failure hits a sheet that already shows a
        // page. The return type must be spelled out: a lambda that only throws would deduce void.
        pay->billsHandler = [](int, int) -> BillListWire { throw APIError::business(2, QString()); };
        store->load();
        settle();
        QWidget *error = findByName(view.get(), QStringLiteral("bill.error"));
        QVERIFY(error->isVisible());
        QCOMPARE(error->accessibleDescription(), QStringLiteral("消费记录拉取失败,请重试"));
        // The error line comes in addition to the page shown before; a failed load does not blank
        // the table area.
        QCOMPARE(tableArea()->objectName(), QStringLiteral("bill.empty"));
    }

    // A bill past the store's bound: the sheet says the list is cut and how
    // many records it lists.
    void cutBillSaysSo()
    {
        open();
        QVERIFY(!findByName(view.get(), QStringLiteral("bill.cut"))->isVisible());
        pay->billsHandler = [](int index, int size) {
            BillListWire page;
            // The total is out of reach and each page comes back full, so neither a short page nor
            // a reached total can end the load. Only the store's own page bound does.
            page.count = 1000000000000;
            for (int i = 0; i < size; ++i) {
                BillItem b = bill(2, 3, 40, 0, local(2023, 12, 1, 9, 0));
                // Ids run on over the pages, page 2 of 50 starting at 51, so no record looks like
                // a repeat of an earlier one.
                b.id = quint64((index - 1) * size + i + 1);
                page.list.append(b);
            }
            return page;
        };
        store->load();
        // Each round runs what is due. The limit of three rounds per allowed page makes a load
        // that never ends fail at the next check instead of hanging the test.
        for (int i = 0; i < 3 * BillStore::kMaxPages && store->loading(); ++i)
            settle();
        QVERIFY(!store->loading());
        QWidget *cut = findByName(view.get(), QStringLiteral("bill.cut"));
        QVERIFY(cut->isVisible());
        // The store was built with pages of 50, so the 50,000 records named here are 1,000 full
        // pages.
        QCOMPARE(cut->accessibleDescription(),
                 QStringLiteral("记录太多,这里只列出最近的 50,000 条,月度合计和导出也只含这些"));
        // The band takes its room: nothing of the sheet is squashed or cut,
        // at the smallest window too.
        for (const QSize size : {QSize(1080, 720), QSize(1920, 1080)}) {
            view->resize(size);
            // Qt delivers layout requests as posted events; without this the check could measure
            // the geometry from before the resize.
            QCoreApplication::sendPostedEvents();
            const QList<LayoutProblem> problems = checkLayout(view.get());
            QVERIFY2(problems.isEmpty(), qPrintable(describeLayoutProblems(problems)));
        }
    }

    // The sheet over the real transport: a back-end that ignores the page
    // size is read on to its total; one whose pages end before the total it
    // announced (page 1 for every index, fewer records than announced)
    // leaves a notice that only part is listed and what the totals and the
    // export hold.
    void partOfTheBillListedSaysSo_data()
    {
        // `served` is how many records the server has, `announced` the count it reports on each
        // page. A null `notice` means the list is complete and the band must stay hidden.
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("served");
        QTest::addColumn<int>("announced");
        QTest::addColumn<QString>("notice");
        // Shapes: 0 every record on every page, whatever was asked; 1 pages
        // of 200 whatever was asked; 2 the asked page from the first record
        // for every index; 3 pages as asked until `served` runs out.
        const QString none;
        QTest::newRow("page size ignored, 120") << 0 << 120 << 120 << none;
        QTest::newRow("page size ignored, 150") << 0 << 150 << 150 << none;
        QTest::newRow("page size ignored, 1,000") << 0 << 1000 << 1000 << none;
        // Five answers of 200 make up the total. The reader has to go by the records received, not
        // assume that each answer holds the 50 it asked for.
        QTest::newRow("pages of its own, 1,000") << 1 << 1000 << 1000 << none;
        // The second answer repeats ids 1 to 50, so nothing new comes in and the load ends at 50
        // of 120.
        QTest::newRow("page 1 for every index")
            << 2 << 120 << 120 << QStringLiteral("共 120 条记录,只拉到 50 条,这里只列出这些,月度合计和导出也只含这些");
        // Pages of 50, 50 and 30 arrive, then the list runs dry 20 records short of the announced
        // 150.
        QTest::newRow("announces more than it serves")
            << 3 << 130 << 150 << QStringLiteral("共 150 条记录,只拉到 130 条,这里只列出这些,月度合计和导出也只含这些");
        QTest::newRow("page size ignored, more announced")
            << 0 << 120 << 1000 << QStringLiteral("共 1,000 条记录,只拉到 120 条,这里只列出这些,月度合计和导出也只含这些");
    }

    void partOfTheBillListedSaysSo()
    {
        QFETCH(int, shape);
        QFETCH(int, served);
        QFETCH(int, announced);
        QFETCH(QString, notice);
        LoopbackAPI api(QStringLiteral("tok"));
        api.server.setHandler([shape, served, announced](const TestServer::RecordedRequest &r) {
            const QUrlQuery query(QString::fromLatin1(r.rawQuery));
            const int index = query.queryItemValue(QStringLiteral("index")).toInt();
            const int size = query.queryItemValue(QStringLiteral("size")).toInt();
            // These starting values already describe shape 2, the first `size` records for each
            // index, which is why it has no branch below.
            int first = 0;
            int count = size;
            if (shape == 0) {
                count = served;
            } else if (shape == 1) {
                count = 200;
                first = (index - 1) * count;
            } else if (shape == 3) {
                first = (index - 1) * size;
            }
            QJsonArray list;
            // The bound keeps pages within `served`. For shape 3 with 130 records, page 3 holds
            // 100 to 129 and page 4 would start at 150, so it is empty. The id follows the
            // record's position, so a page sent twice carries the same ids.
            for (int i = first; i < std::min(first + count, served); ++i)
                list.append(QJsonObject{{QStringLiteral("id"), i + 1},
                                        {QStringLiteral("type"), 2},
                                        {QStringLiteral("amount"), 4000},
                                        {QStringLiteral("order_type"), 3},
                                        {QStringLiteral("created_at"), QStringLiteral("2023-12-01T01:00:00Z")}});
            return TestServer::envelope(
                QJsonObject{{QStringLiteral("list"), list}, {QStringLiteral("count"), announced}});
        });
        // The sheet and its store go before the transport they read over,
        // whatever the checks below come to.
        const auto closeFirst = qScopeGuard([this] {
            // The guard is declared after `api`, so it fires before the server and client are
            // destroyed, also when a failed check returns early.
            view.reset();
            store = nullptr;
        });
        openOver(std::make_shared<HTTPPayService>(api.client));
        // The progress line goes when the load has ended.
        QTRY_VERIFY(!findByName(view.get(), QStringLiteral("bill.progress"))->isVisible());
        // The expected number of records: the announced total when no notice is due, 50 when page
        // 1 comes back for each index, and otherwise all the server has.
        const int listed = notice.isNull() ? announced : notice.contains(QStringLiteral("只拉到 50 条")) ? 50 : served;
        QCOMPARE(listedRecords(), listed);
        QWidget *cut = findByName(view.get(), QStringLiteral("bill.cut"));
        QCOMPARE(cut->isVisible(), !notice.isNull());
        if (!notice.isNull())
            QCOMPARE(cut->accessibleDescription(), notice);
        // The month's header sums what is listed.
        QCOMPARE(findRowByIdentifier(view->model(), QStringLiteral("bill.month.0")).data(BillListModel::ItemTextRole),
                 QVariant(QStringLiteral("2023-12 · 充 0 · 耗 ") + QLocale(QLocale::English).toString(40 * listed)));
    }

    // A disk that refuses part of the export: the error line names the
    // full disk, no notice says it was exported, the file keeps what it had.
    void exportOnAFullDiskSaysSo()
    {
        // Thirty lines of CSV cannot fit in the 100 bytes allowed below, so the write is bound to
        // be refused part way.
        for (int i = 0; i < 30; ++i)
            fixture.append(bill(2, 3, 40, 0, local(2024, 1, 1, 9, i)));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        // The target exists, empty, before the export, so the checks at the end can show that it
        // was neither filled in part nor removed.
        QVERIFY(FullDiskFiles::put(path, QByteArray()));
        pickAnswer = QUrl::fromLocalFile(path);
        open();
        {
            // The inner block keeps the limit to the click alone; it ends with `fsize`, before the
            // results are examined.
            const FileSizeLimit fsize{100};
            QTest::mouseClick(findByName<QPushButton>(view.get(), QStringLiteral("bill.export")), Qt::LeftButton);
        }
        // The export is written in the click's turn.
        QWidget *error = findByName(view.get(), QStringLiteral("bill.error"));
        QCOMPARE(error->accessibleDescription(), QStringLiteral("导出失败:磁盘空间不足"));
        QVERIFY(error->isVisible());
        QVERIFY(!findByName(view.get(), QStringLiteral("bill.notice"))->isVisible());
        QCOMPARE(FullDiskFiles::contentOf(path), QByteArray());
        // The picked file must be the only entry: a failed export may not leave a partial or
        // temporary file beside it.
        QCOMPARE(FullDiskFiles::namesIn(dir.path()), QStringList{QStringLiteral("out.csv")});
    }

    void exportWritesThePickedFileAndShowsTheNotice()
    {
        fixture = {bill(2, 3, 40, 0, local(2024, 1, 1, 9, 0))};
        QTemporaryDir dir;
        pickAnswer = QUrl::fromLocalFile(dir.filePath(QStringLiteral("out.csv")));
        open();
        QTest::mouseClick(findByName<QPushButton>(view.get(), QStringLiteral("bill.export")), Qt::LeftButton);
        // The proposed name is stamped with the fake clock's now, 2024-01-01 12:00:00, so it can
        // be compared exactly.
        QCOMPARE(proposals, QStringList{QStringLiteral("消费记录-20240101-120000.csv")});
        QFile file(dir.filePath(QStringLiteral("out.csv")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compares against billCSV() over the store's own items, so this covers what reaches the
        // disk, not the CSV format itself.
        QCOMPARE(file.readAll(), billCSV(store->items()).toUtf8());
        QWidget *notice = findByName(view.get(), QStringLiteral("bill.notice"));
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->accessibleDescription(), QStringLiteral("已导出到 out.csv"));
    }

    void cancelledPickerChangesNothing()
    {
        fixture = {bill(2, 3, 40, 0, local(2024, 1, 1, 9, 0))};
        open();
        QTest::mouseClick(findByName<QPushButton>(view.get(), QStringLiteral("bill.export")), Qt::LeftButton);
        // One proposal proves that the click got as far as the picker; the silence checked below
        // therefore comes from the cancelled choice and not from a disabled button.
        QCOMPARE(proposals.size(), 1);
        QVERIFY(!findByName(view.get(), QStringLiteral("bill.notice"))->isVisible());
        QVERIFY(!findByName(view.get(), QStringLiteral("bill.error"))->isVisible());
    }

    void closeButtonDismisses()
    {
        open();
        QCOMPARE(findByName(view.get(), QStringLiteral("bill.close"))->accessibleName(), QStringLiteral("关闭"));
        QTest::mouseClick(findByName<QAbstractButton>(view.get(), QStringLiteral("bill.close")), Qt::LeftButton);
        // Closing only hides the sheet here; the object stays owned by `view` and is destroyed in
        // cleanup().
        QVERIFY(!view->isVisible());
    }

    void headerAndColumns()
    {
        open();
        QCOMPARE(findByName(view.get(), QStringLiteral("bill.header"))->accessibleDescription(),
                 QStringLiteral("时间 · 事项 · 关联 · 词元"));
        // The sheet's size on opening, before anything resizes it.
        QCOMPARE(view->size(), QSize(900, 600));
    }

    void scriptedExportFolderIsPrivate()
    {
        const auto url = scriptedExportURL(QStringLiteral("消费记录-1.csv"));
        QVERIFY(url && url->isLocalFile());
        const QFileInfo file(url->toLocalFile());
        QCOMPARE(file.fileName(), QStringLiteral("消费记录-1.csv"));
        const QFileInfo folder(file.absolutePath());
        QCOMPARE(folder.fileName(), QStringLiteral("vusk-uitest-bill"));
        QCOMPARE(folder.absolutePath(), QFileInfo(*privateTempFolder()).absoluteFilePath());
        // The mask takes in each group and other permission bit, so a result of 0 means that only
        // the folder's owner has access.
        QCOMPARE(int(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                             | QFile::WriteOther | QFile::ExeOther)),
                 0);
        // A name cannot leave the folder.
        QCOMPARE(QFileInfo(scriptedExportURL(QStringLiteral("../../x.csv"))->toLocalFile()).absolutePath(),
                 folder.absoluteFilePath());
    }

    void scriptedExportFolderThatFailsTheChecksFailsTheExport()
    {
        const QString folder = *privateTempFolder() + QStringLiteral("/vusk-uitest-bill");
        // The path must be free before the link is made, since QFile::link() does not replace an
        // existing entry, and scriptedExportFolderIsPrivate() makes a real folder there.
        QDir(folder).removeRecursively();
        QTemporaryDir elsewhere;
        QVERIFY(QFile::link(elsewhere.path(), folder));
        const auto url = scriptedExportURL(QStringLiteral("a.csv"));
        // A URL still comes back when the folder fails its checks; the failure only surfaces when
        // the export tries to write there.
        QVERIFY(url);
        BillStore exporter(pay, 50);
        QVERIFY(!exporter.exportCSV(*url));
        QVERIFY(exporter.errorMsg() && exporter.errorMsg()->startsWith(QStringLiteral("导出失败:")));
        // Nothing may have been written through the link into the folder it points to.
        QVERIFY(QDir(elsewhere.path()).entryList(QDir::Files).isEmpty());
        // Removes the link itself, not its target, so the path is free for a real folder again.
        QFile::remove(folder);
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp and not in a
// header; it brings in the meta-object code by which Qt Test finds the slots.
TESSARAN_TEST_MAIN(TestBillView)
#include "tst_billview.moc"
