/*
 * Drives a HistoryView over a real HistoryStore and checks what the user would see: names, texts,
 * geometry and the signals a click sends. The store reads its rows from a scripted mock service,
 * or from an HTTP service whose answers each test queues on a loopback server and can hold open.
 * makeStore builds the store, then makeView builds the view on it, so a test that wants another
 * service calls makeStore again before any view exists. Widgets are looked up by object name,
 * which follows a row's position. The view holds plain pointers to the store and the clock, so it
 * is taken down first.
 */
#include "accounts/SubscriptionStatus.h"
#include "client/ChargeLedger.h"
#include "ui/Chip.h"
#include "client/DSColor.h"
#include "client/SessionPeriod.h"
#include "client/Spawn.h"
#include "client/TextClipboard.h"
#include "copywriting/HTTPCopywritingService.h"
#include "review/EditSheet.h"
#include "review/HistoryStore.h"
#include "review/HistoryView.h"
#include "review/RefineSession.h"
#include "review/RefineSheet.h"
#include "review/ReviewStore.h"
#include "review/ReviewWidgets.h"
#include "scripted/MockCopywritingService.h"
#include "support/FakeClock.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QAbstractButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace {

const QString kList = QStringLiteral("/api/v1/oral/getOralTextList");

// Keeps the copied texts in order, so a test can check both the content and the number of copies
// without touching the system clipboard.
class RecordingClipboard final : public TextClipboard
{
public:
    void copy(const QString &text) override { copied.append(text); }
    QStringList copied;
};

} // namespace

class TestHistoryView : public QObject
{
    Q_OBJECT

private:
    // The user's ledger: it outlives the stores and their rounds.
    ChargeLedger ledger{QString()};
    // Handed out as a plain pointer to the mock and the view, so it has to outlive both; cleanup()
    // resets it last.
    std::unique_ptr<FakeClock> clock;
    std::shared_ptr<MockCopywritingService> mock;
    // Read when makeView builds the view, so a test must set it beforehand. Left null, the refine
    // sheets share the mock with the store.
    std::shared_ptr<CopywritingService> refineService; // the refine sheets' service when set
    std::shared_ptr<RecordingClipboard> clipboard;
    std::unique_ptr<HistoryStore> store;
    // Points at the store without owning it. Reset it before the store is reset or replaced.
    std::unique_ptr<HistoryView> view;
    // Row ids in click order, one list per signal, so a click that went to the wrong signal shows
    // up as well as one that went nowhere.
    QList<quint64> madeVideo;
    QList<quint64> renewed;

    // Also replaces the clipboard, so copies recorded for an earlier store are gone. The ledger is
    // the shared member, which means charges noted there carry over from one store, and one test,
    // to the next.
    void makeStore(std::shared_ptr<CopywritingService> service, int pageSize = HistoryStore::kDefaultPageSize)
    {
        clipboard = std::make_shared<RecordingClipboard>();
        store = std::make_unique<HistoryStore>(std::move(service), ledger, clipboard, pageSize);
    }

    // With load true this waits until the first load has ended with at least one row, so it would
    // time out on an empty history. Tests that hold the answer back pass false and do their own
    // waiting.
    void makeView(bool load = true)
    {
        view = std::make_unique<HistoryView>(
            store.get(), false, RefineServices{refineService ? refineService : mock, nullptr, nullptr, clock.get()}, clock.get(),
            false);
        // The view is also the context object of both connections, so they end with it and a later
        // view does not report twice.
        QObject::connect(view.get(), &HistoryView::makeVideoRequested, view.get(),
                         [this](const HistoryRow &row) { madeVideo.append(row.id); });
        QObject::connect(view.get(), &HistoryView::renewRequested, view.get(),
                         [this](const HistoryRow &row) { renewed.append(row.id); });
        view->resize(1000, 700);
        view->show();
        // Geometry and isVisible() mean little before the window is really on screen, so wait for
        // that ahead of any check.
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        if (load)
            QTRY_VERIFY(!store->loading() && !store->rows().isEmpty());
        // The rows have arrived, but layout and other queued work may still be pending; run it so
        // that tests measure the settled state.
        TestMain::drainEvents();
    }

    // Warns and returns null when nothing has that name and type; callers that go on to use the
    // result need the widget to exist.
    template<class T = QWidget>
    T *find(const QString &name)
    {
        T *w = view->findChild<T *>(name);
        if (!w)
            qWarning() << "missing" << name;
        return w;
    }
    // Gives false both for a missing widget and for a hidden one, without a warning, because
    // absence is an ordinary answer here. isVisible() also takes hidden ancestors into account.
    bool shown(const QString &name)
    {
        QWidget *w = view->findChild<QWidget *>(name);
        return w && w->isVisible();
    }
    // Tries a label, then a label named with ".text" added, then a button, then a chip. The
    // ".text" label comes before the button so that a button with a label for its face is read by
    // what it displays, not by its own text(). A name not found gives a warning and an empty
    // string, which fails a comparison with real text instead of crashing.
    QString text(const QString &name)
    {
        if (auto *l = view->findChild<QLabel *>(name))
            return l->text();
        // A button whose face is a label.
        if (auto *l = view->findChild<QLabel *>(name + QStringLiteral(".text")))
            return l->text();
        if (auto *b = view->findChild<QAbstractButton *>(name))
            return b->text();
        if (auto *c = view->findChild<Chip *>(name))
            return c->text();
        qWarning() << "missing" << name;
        return QString();
    }

    // The history of one copy titled `title`, shown `width` wide.
    void showOneRow(LoopbackAPI &api, const QString &title, int width)
    {
        makeStore(std::make_shared<HTTPCopywritingService>(api.client, &Clock::system()));
        const QJsonObject row{{QStringLiteral("id"), 1},           {QStringLiteral("title"), title},
                              {QStringLiteral("text"), QStringLiteral("正文")}, {QStringLiteral("type"), 2},
                              {QStringLiteral("tpa_id"), 7}};
        api.server.enqueue(kList, TestServer::envelope(QJsonObject{{QStringLiteral("list"), QJsonArray{row}},
                                                                    {QStringLiteral("count"), 1},
                                                                    {QStringLiteral("index"), 1},
                                                                    {QStringLiteral("size"), 100}}));
        // Built without refine services, unlike makeView, since these tests look at the row's
        // title and layout and open no sheet.
        view = std::make_unique<HistoryView>(store.get(), false, std::nullopt, clock.get(), false);
        view->resize(width, 500);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QTRY_VERIFY(!store->loading() && !store->rows().isEmpty());
        TestMain::drainEvents();
    }

private Q_SLOTS:
    void init()
    {
        clock = std::make_unique<FakeClock>();
        MockCopywritingService::Options options;
        options.clock = clock.get();
        // No artificial delay, so the mock's answers do not wait for someone to advance the fake
        // clock.
        options.delayMs = 0;
        mock = MockCopywritingService::create(options);
        // Default store over the mock. Tests with a loopback server replace it before they make a
        // view.
        makeStore(mock);
        madeVideo.clear();
        renewed.clear();
        // A fixed noon in mid-2026, so that the end date of 2026-12-31 used below lies ahead
        // whatever the real date is.
        clock->setNow(QDateTime(QDate(2026, 7, 1), QTime(12, 0)));
    }

    // Order matters: the view goes before the store it points to, and the events drained next let
    // work left by both run while the mock and the clock still exist. The clock goes last because
    // the mock was given a plain pointer to it.
    void cleanup()
    {
        refineService.reset();
        view.reset();
        store.reset();
        TestMain::drainEvents();
        mock.reset();
        clock.reset();
    }

    // Checks the nine rows of the mock in their given order, then that filtering and reloading
    // reuse row widgets. A divider belongs to the row below it, so row 0 has none and rows 1 to 8
    // have one.
    void rowsDividersAndFooter()
    {
        makeView();
        QCOMPARE(store->rows().size(), 9);
        QVERIFY(shown(QStringLiteral("hist.row.0")));
        QVERIFY(shown(QStringLiteral("hist.row.8")));
        QVERIFY(!shown(QStringLiteral("hist.row.0.divider")));
        for (int i = 1; i < 9; ++i)
            QVERIFY(shown(QStringLiteral("hist.row.%1.divider").arg(i)));
        QCOMPARE(text(QStringLiteral("hist.row.0.title")), store->rows().at(0).title.value());
        QCOMPARE(text(QStringLiteral("hist.row.0.chip")), QStringLiteral("复刻"));
        QCOMPARE(text(QStringLiteral("hist.row.1.chip")), QStringLiteral("已出片"));
        QCOMPARE(text(QStringLiteral("hist.row.2.chip")), QStringLiteral("随机写"));
        QCOMPARE(text(QStringLiteral("hist.row.0.meta")), HistoryStore::metaLine(store->rows().at(0)));
        // Plain text keeps any markup in a row's data from being rendered.
        QCOMPARE(find<QLabel>(QStringLiteral("hist.row.0.meta"))->textFormat(), Qt::PlainText);
        // Row 1 already has a video, as its chip says, and sits on the surface colour; row 0 has
        // none and stays white.
        QCOMPARE(find(QStringLiteral("hist.row.1"))->palette().color(QPalette::Window), DSColor::surface());
        QCOMPARE(find(QStringLiteral("hist.row.0"))->palette().color(QPalette::Window), DSColor::white());
        QVERIFY(text(QStringLiteral("hist.footer")).startsWith(QStringLiteral("共 9 条 · 点行内标题可展开全文")));
        QVERIFY(!shown(QStringLiteral("hist.empty")));

        // Filtering: identifiers follow the positions; widgets are kept by id.
        QPointer<QWidget> kept = find(QStringLiteral("hist.row.3"));
        store->setAccountFilter(2);
        QCOMPARE(find(QStringLiteral("hist.row.0")), kept.data());
        QCOMPARE(text(QStringLiteral("hist.row.0.title")), store->rows().at(3).title.value());
        // Three rows pass the filter and take positions 0 to 2, so nothing visible may be called
        // row 3 any more.
        QVERIFY(!shown(QStringLiteral("hist.row.3")));
        QVERIFY(text(QStringLiteral("hist.footer")).startsWith(QStringLiteral("筛出 3 条 / 共 9 条")));
        store->setAccountFilter(std::nullopt);
        awaitTask(store->load());
        TestMain::drainEvents();
        QCOMPARE(find(QStringLiteral("hist.row.3")), kept.data()); // an unchanged reload creates no rows
    }

    // The title button toggles the full text and its tooltip names what the next click will do, so
    // the tooltip has to change along with the state.
    void expandAndCopy()
    {
        makeView();
        QVERIFY(!shown(QStringLiteral("hist.row.0.full")));
        QCOMPARE(find(QStringLiteral("hist.row.0.title"))->toolTip(), QStringLiteral("展开全文"));
        find<QAbstractButton>(QStringLiteral("hist.row.0.title"))->click();
        QVERIFY(shown(QStringLiteral("hist.row.0.full")));
        QCOMPARE(text(QStringLiteral("hist.row.0.full")), store->rows().at(0).text);
        QVERIFY(find<QLabel>(QStringLiteral("hist.row.0.full"))->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(find(QStringLiteral("hist.row.0.title"))->toolTip(), QStringLiteral("收起全文"));
        find<QAbstractButton>(QStringLiteral("hist.row.0.title"))->click();
        QVERIFY(!shown(QStringLiteral("hist.row.0.full")));

        QVERIFY(!shown(QStringLiteral("hist.notice")));
        find<QAbstractButton>(QStringLiteral("hist.row.0.copy"))->click();
        // Comparing the whole list proves one click made exactly one copy, and of the full text,
        // not of the title.
        QCOMPARE(clipboard->copied, QStringList{store->rows().at(0).text});
        QVERIFY(shown(QStringLiteral("hist.notice")));
        QVERIFY(text(QStringLiteral("hist.notice.text")).startsWith(QStringLiteral("文案已复制(")));
        find<QAbstractButton>(QStringLiteral("hist.notice.close"))->click();
        QVERIFY(!shown(QStringLiteral("hist.notice")));
        // Closing the strip must clear the notice in the store too; hiding the widget alone would
        // leave the store still holding it.
        QVERIFY(!store->notice());
    }

    // The button's text and its signal both depend on the account's subscription. Rows 0 and 1
    // belong to a running account, row 3 to an ended one, and row 6 to an account with no entry in
    // the map.
    void videoButtonStates()
    {
        makeView();
        QHash<quint64, SubscriptionStatus> subs;
        // The first field decides, not the date alone: both entries carry the same future date,
        // yet the second account counts as ended.
        subs.insert(1, SubscriptionStatus{1, QStringLiteral("2026-12-31")});
        subs.insert(2, SubscriptionStatus{2, QStringLiteral("2026-12-31")}); // ended
        view->setSubs(subs);
        QCOMPARE(text(QStringLiteral("hist.row.0.video")), QStringLiteral("生成视频"));
        QCOMPARE(text(QStringLiteral("hist.row.1.video")), QStringLiteral("再出一条视频"));
        QCOMPARE(find(QStringLiteral("hist.row.1.video"))->toolTip(), QStringLiteral("同一篇文案,再生成一条新视频"));
        QCOMPARE(text(QStringLiteral("hist.row.3.video")), QStringLiteral("先续费"));
        QCOMPARE(text(QStringLiteral("hist.row.6.video")), QStringLiteral("生成视频")); // no status: not ended
        find<QAbstractButton>(QStringLiteral("hist.row.0.video"))->click();
        find<QAbstractButton>(QStringLiteral("hist.row.1.video"))->click();
        find<QAbstractButton>(QStringLiteral("hist.row.3.video"))->click();
        // The click on row 3 adds 201 to the renewals and nothing to the videos, so an ended
        // account cannot start one from here.
        QCOMPARE(madeVideo, (QList<quint64>{101, 102}));
        QCOMPARE(renewed, QList<quint64>{201});

        // Drawn while running, tapped after the end: nothing.
        clock->setNow(QDateTime(QDate(2027, 1, 2), QTime(12, 0)));
        // The button still shows the face drawn in July 2026, but the click is judged by the clock
        // as it stands now. On 2027-01-02 the end date of 2026-12-31 has passed, so the list keeps
        // its two ids.
        find<QAbstractButton>(QStringLiteral("hist.row.0.video"))->click();
        QCOMPARE(madeVideo.size(), 2);
    }

    void emptyStates()
    {
        makeView();
        // No row of the mock has this type, so the list is empty because of the filter and not for
        // want of history. That case has its own title, and the footer gives way to it.
        store->setTypeFilter(QStringLiteral("带货"));
        QVERIFY(shown(QStringLiteral("hist.empty")));
        QCOMPARE(text(QStringLiteral("hist.empty.title")), QStringLiteral("这个筛选下没有文案"));
        QVERIFY(shown(QStringLiteral("hist.empty.hint")));
        QVERIFY(!shown(QStringLiteral("hist.footer")));
        store->setTypeFilter(std::nullopt);
        QVERIFY(!shown(QStringLiteral("hist.empty")));
    }

    // Holds the title widgets through a narrowing and a widening of the filter. A rebuilt row
    // would leave its QPointer null, or make the lookup by name return another widget.
    void filteringBackBuildsNoRows()
    {
        makeView();
        QList<QPointer<QWidget>> titles;
        for (int i = 0; i < 9; ++i)
            titles.append(find(QStringLiteral("hist.row.%1.title").arg(i)));
        store->setAccountFilter(2);
        TestMain::drainEvents();
        // Rows left out keep no names of shown rows.
        QVERIFY(!view->findChild<QWidget *>(QStringLiteral("hist.row.3")));
        store->setAccountFilter(std::nullopt);
        TestMain::drainEvents();
        for (int i = 0; i < 9; ++i) {
            QVERIFY(titles.at(i));
            QCOMPARE(find(QStringLiteral("hist.row.%1.title").arg(i)), titles.at(i).data());
            QVERIFY(titles.at(i)->isVisible());
        }
        QCOMPARE(text(QStringLiteral("hist.row.0.title")), store->rows().at(0).title.value());
    }

    void longTitleEndsInAnEllipsis()
    {
        auto api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        // Sixty wide characters, far more than a 700 pixel row can show next to its buttons.
        const QString title = QString(60, QChar(0x957F));
        showOneRow(*api, title, 700);
        if (QTest::currentTestFailed())
            return;
        auto *list = find<QScrollArea>(QStringLiteral("hist.list"));
        // A maximum of 0 on the bar means there is nothing to scroll to; an unshortened title
        // would push the content wider than the viewport.
        QVERIFY(list);
        // The list keeps its width: no sideways scrolling.
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        QVERIFY(list->widget()->width() <= list->viewport()->width());
        auto *titleButton = find<QAbstractButton>(QStringLiteral("hist.row.0.title"));
        auto *shownTitle = find<QLabel>(QStringLiteral("hist.row.0.title.text"));
        QVERIFY(titleButton && shownTitle);
        // The title shows its head and "…".
        QVERIFY2(shownTitle->text().endsWith(QChar(0x2026)), qPrintable(shownTitle->text()));
        // With the final ellipsis chopped off, what remains must be the start of the real title,
        // so the cut is at the end and not in the middle.
        QVERIFY(title.startsWith(shownTitle->text().chopped(1)));
        QVERIFY(titleButton->geometry().right() < find(QStringLiteral("hist.row.0.copy"))->geometry().left());
        // The loopback server is local to this test and is gone before cleanup() runs, so the view
        // and the store that talk to it are taken down here, and their leftover events run while
        // it still exists.
        view.reset();
        store.reset();
        TestMain::drainEvents();
    }

    // An account named "A&B": the title reads as written, not as a mnemonic,
    // and whole where the row has room for it.
    void aTitleWithAnAmpersandShowsAsWritten()
    {
        auto api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        // On a button's own text Qt would take "&B" as a shortcut mark and drop the ampersand from
        // view, hence the check on the label that forms the face.
        const QString title = QStringLiteral("A&B·历史文案2");
        showOneRow(*api, title, 1000);
        if (QTest::currentTestFailed())
            return;
        // The title is a plain-text label on its button: no mnemonic.
        auto *shownTitle = find<QLabel>(QStringLiteral("hist.row.0.title.text"));
        QVERIFY(shownTitle);
        QCOMPARE(shownTitle->textFormat(), Qt::PlainText);
        QCOMPARE(shownTitle->text(), title);
        view.reset();
        store.reset();
        TestMain::drainEvents();
    }

    // Checks that a list of 200 rows creates widgets for those near the viewport while the card
    // keeps its full height, so the scroll bar stays right. The geometry is then followed through
    // scrolling, filtering and expanding.
    void aLongHistoryGivesWidgetsToTheRowsInView()
    {
        auto api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        // A page of 200 (a page keeps no more than it asked for).
        makeStore(std::make_shared<HTTPCopywritingService>(api->client, &Clock::system()), 200);
        QJsonArray list;
        for (int i = 0; i < 200; ++i) {
            // Ids run from 1 to 200 and accounts cycle 1, 2, 3, 4, so position i has id i + 1 and
            // each account has 50 rows. The long text makes an expanded row clearly taller than a
            // closed one.
            list.append(QJsonObject{{QStringLiteral("id"), i + 1},
                                    {QStringLiteral("title"), QStringLiteral("文案 %1").arg(i)},
                                    {QStringLiteral("text"), QStringLiteral("正文 %1").arg(i).repeated(120)},
                                    {QStringLiteral("type"), 2},
                                    {QStringLiteral("tpa_id"), 1 + i % 4}});
        }
        api->server.enqueue(kList, TestServer::envelope(QJsonObject{{QStringLiteral("list"), list},
                                                                     {QStringLiteral("count"), 200},
                                                                     {QStringLiteral("index"), 1},
                                                                     {QStringLiteral("size"), 200}}));
        makeView();
        QCOMPARE(store->rows().size(), 200);
        auto *scroll = find<QScrollArea>(QStringLiteral("hist.list"));
        QWidget *card = find(QStringLiteral("hist.card"));
        // Returns the parent of the named widget, since that is what the card places and what
        // includes the divider. Null means the row has no widget now, which is expected for rows
        // out of view, so it looks up without the warning of find().
        const auto rowOf = [this](int i) {
            QWidget *body = view->findChild<QWidget *>(QStringLiteral("hist.row.%1").arg(i));
            return body ? body->parentWidget() : nullptr;
        };
        // The pattern is anchored at both ends so that parts of a row, such as its title or copy
        // button, are not counted as rows.
        const auto namedRows = [this]() {
            return view->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^hist\\.row\\.\\d+$"))).size();
        };

        // Every row has its place in the card; the rows far below have no widget.
        const int rowHeight = rowOf(1)->height();
        QCOMPARE(rowOf(0)->height(), rowHeight - 1); // no divider above the first
        QCOMPARE(rowHeight, rowOf(1)->sizeHint().height());
        QCOMPARE(card->height(), 200 * rowHeight - 1);
        QCOMPARE(rowOf(5)->geometry(), QRect(0, 5 * rowHeight - 1, card->width(), rowHeight));
        QVERIFY(!rowOf(199));
        // A loose bound: it leaves room for some rows beyond the visible ones, yet fails if the
        // whole list gets widgets.
        QVERIFY(namedRows() < 60);

        // Scrolled to the end: the last rows are widgets in their places,
        // acting on their own copies; the first ones have left the list.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        TestMain::drainEvents();
        QWidget *last = rowOf(199);
        QVERIFY(last && last->isVisible());
        QCOMPARE(last->geometry(), QRect(0, 199 * rowHeight - 1, card->width(), rowHeight));
        QCOMPARE(text(QStringLiteral("hist.row.199.title")), QStringLiteral("文案 199"));
        QCOMPARE(text(QStringLiteral("hist.row.199.chip")), QStringLiteral("随机写"));
        QVERIFY(last->mapTo(scroll->viewport(), QPoint(0, 0)).y() < scroll->viewport()->height());
        find<QAbstractButton>(QStringLiteral("hist.row.199.video"))->click();
        // Position 199 holds id 200. A row widget that still carried the data of another position
        // would send a different id.
        QCOMPARE(madeVideo, QList<quint64>{200});
        QVERIFY(!rowOf(0));
        QVERIFY(namedRows() < 60);

        // A filter names the rows by their new places.
        store->setAccountFilter(2);
        scroll->verticalScrollBar()->setValue(0);
        TestMain::drainEvents();
        // Account 2 is where i % 4 is 1, that is i = 1, 5, 9 and so on: the first two titles are
        // numbered 1 and 5, and positions 0 to 49 are in use.
        QCOMPARE(text(QStringLiteral("hist.row.0.title")), QStringLiteral("文案 1"));
        QCOMPARE(text(QStringLiteral("hist.row.1.title")), QStringLiteral("文案 5"));
        QCOMPARE(card->height(), 50 * rowHeight - 1);
        QVERIFY(!rowOf(50));

        // An expanded row grows and pushes the rows below it down.
        find<QAbstractButton>(QStringLiteral("hist.row.0.title"))->click();
        TestMain::drainEvents();
        QVERIFY(shown(QStringLiteral("hist.row.0.full")));
        const int grown = rowOf(0)->height();
        QVERIFY(grown > 2 * rowHeight);
        // The closed first row takes rowHeight - 1, and the open text comes on top of that.
        QVERIFY(grown >= rowHeight - 1 + find(QStringLiteral("hist.row.0.full"))->height());
        QVERIFY(find(QStringLiteral("hist.row.0.full"))->geometry().bottom() < rowOf(0)->height());
        QCOMPARE(rowOf(1)->y(), grown);
        // One grown row and 49 ordinary ones. The missing pixel of the first divider is already
        // contained in the grown height.
        QCOMPARE(card->height(), grown + 49 * rowHeight);
        // Scrolled away and back, it keeps its text open.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        TestMain::drainEvents();
        scroll->verticalScrollBar()->setValue(0);
        TestMain::drainEvents();
        QVERIFY(shown(QStringLiteral("hist.row.0.full")));
        QCOMPARE(rowOf(0)->height(), grown);
        view.reset();
        store.reset();
        TestMain::drainEvents();
    }

    void destroyedWhileLoading()
    {
        auto api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        makeStore(std::make_shared<HTTPCopywritingService>(api->client, &Clock::system()));
        // A stream answer stays open until the test finishes it, which holds the load at a known
        // point.
        api->server.enqueue(kList, TestServer::Response::stream(200, "application/json"));
        makeView(false);
        // Wait until the request has reached the server; otherwise the view could go before there
        // is a load to interrupt.
        QVERIFY(api->server.waitForStreams(1));
        // A filter change in flight with the load, then the view goes.
        store->setUnusedOnly(true);
        view.reset();
        TestMain::drainEvents();
        // The load went with the view; the answer, if it still goes out,
        // finds nobody.
        api->server.pushChunk(
            R"({"code":0,"msg":"","data":{"list":[{"id":1,"text":"x"},{"id":2,"text":"y"}],"count":2,"index":1,"size":100}})");
        api->server.finishStream();
        // The store outlives the view in this test and must come back to rest by itself, or it
        // would refuse or delay later loads.
        QTRY_VERIFY(!store->loading());
        store->setUnusedOnly(false);
        store.reset();
        TestMain::drainEvents();
    }

    void emptyHistoryAndErrors()
    {
        auto api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        makeStore(std::make_shared<HTTPCopywritingService>(api->client, &Clock::system()));
        api->server.enqueue(kList, TestServer::Response::stream(200, "application/json"));
        makeView(false);
        QVERIFY(api->server.waitForStreams(1));
        // While the first load runs the empty list says it is reading. The hint is kept for later,
        // when the history is known to be empty.
        QCOMPARE(text(QStringLiteral("hist.empty.title")), QStringLiteral("正在读取文案历史"));
        QVERIFY(!shown(QStringLiteral("hist.empty.hint")));
        QVERIFY(api->server.pushChunk(R"({"code":0,"msg":"","data":{"list":[],"count":0,"index":1,"size":100}})"));
        QVERIFY(api->server.finishStream());
        QTRY_VERIFY(!store->loading());
        QCOMPARE(text(QStringLiteral("hist.empty.title")), QStringLiteral("还没有文案历史"));
        QVERIFY(shown(QStringLiteral("hist.empty.hint")));

        // An error before a notice; both strips at once.
        api->server.enqueue(kList, TestServer::envelope(QJsonValue::Null, 1, QStringLiteral("读不到")));
        awaitTask(store->load());
        // A row without text still leads to a notice, which puts one on screen beside the error
        // from the failed load.
        HistoryRow empty;
        store->copyText(empty);
        QVERIFY(shown(QStringLiteral("hist.error")));
        QVERIFY(shown(QStringLiteral("hist.notice")));
        QCOMPARE(text(QStringLiteral("hist.error.text")), QStringLiteral("读不到"));
        QVERIFY(find(QStringLiteral("hist.error"))->y() < find(QStringLiteral("hist.notice"))->y());

        // Hidden while loading: the load is cancelled and shows nothing.
        api->server.enqueue(kList, TestServer::Response::stream(200, "application/json"));
        // Hiding and showing again makes the view start a fresh load, which the queued stream then
        // holds open for the second hide().
        view->hide();
        view->show();
        QVERIFY(api->server.waitForStreams(1));
        view->hide();
        QTRY_VERIFY(!store->loading());
        // The earlier error is still there: a cancelled load neither reports an error of its own
        // nor clears the last one.
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("读不到")));
        view.reset();
        store.reset();
        TestMain::drainEvents();
    }

    // The sheets work on a one-copy store; closing reloads once.
    void editThroughASeed()
    {
        makeView();
        // Counted from here because the view's first load is already included.
        const int before = view->loadsStarted();
        find<QAbstractButton>(QStringLiteral("hist.row.2.edit"))->click();
        EditSheet *sheet = view->editSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->card().altLabel, QStringLiteral("历史文案"));
        QCOMPARE(sheet->card().id, quint64(103));
        // One seed lives as long as its sheet is open; the count going back to 0 after the close
        // shows that it was released.
        QCOMPARE(view->liveSeeds(), 1);
        sheet->findChild<QPlainTextEdit *>(QStringLiteral("edit.text"))->setPlainText(QStringLiteral("改过的历史"));
        sheet->findChild<QAbstractButton *>(QStringLiteral("edit.save"))->click();
        QTRY_VERIFY(!view->editSheet());
        QCOMPARE(mock->edited().value(103), QStringLiteral("改过的历史"));
        QTRY_COMPARE(view->loadsStarted(), before + 1);
        QCOMPARE(view->liveSeeds(), 0);

        // Cancelled: still one reload.
        find<QAbstractButton>(QStringLiteral("hist.row.0.edit"))->click();
        // Let the reload from the save finish first, so that the one counted next comes from
        // closing this sheet. Closing during a load is covered by reloadOwedDuringALoad.
        QTRY_VERIFY(!store->loading());
        view->editSheet()->reject();
        QTRY_COMPARE(view->loadsStarted(), before + 2);
    }

    void refineThroughASeed()
    {
        makeView();
        const int before = view->loadsStarted();
        find<QAbstractButton>(QStringLiteral("hist.row.0.refine"))->click();
        RefineSheet *sheet = view->refineSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->session().card().altLabel, QStringLiteral("历史文案"));
        sheet->session().send(QStringLiteral("开头更冲一点"));
        // The mock streams its reply by the fake clock, so each pass advances one step and lets
        // the result arrive. The limit of 200 steps turns a reply that never ends into a failed
        // check, not a hang.
        for (int i = 0; i < 200 && sheet->session().streaming(); ++i) {
            clock->advance(MockCopywritingService::refineStepMs);
            TestMain::drainEvents();
        }
        QVERIFY(!sheet->session().streaming());
        QCOMPARE(sheet->session().turns().at(0).text, QStringLiteral("先夸你一句,这个角度确实抓人。改法:开头三秒直接放你说的重点,结尾补一句反问,勾住停留。"));
        // Adopting closes the sheet by itself, and that close owes the list the same single reload
        // as in the edit sheet.
        sheet->session().adopt(false);
        QTRY_VERIFY(!view->refineSheet());
        QTRY_COMPARE(view->loadsStarted(), before + 1);
        QCOMPARE(view->liveSeeds(), 0);
    }

    void closingTheRefineDialogLetsThePaidRoundEnd_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("closed") << false;
        QTest::newRow("closed, then sign-out") << true;
    }

    // The one-copy store goes with the dialog; the round it started is read
    // to its end on the sign-in period's token, which only sign-out cancels.
    void closingTheRefineDialogLetsThePaidRoundEnd()
    {
        QFETCH(bool, signOut);
        const QString refinePath = QStringLiteral("/api/v1/topic/refineOralText");
        auto api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        // Set before makeView, which hands it to the view. The list itself still comes from the
        // mock, so the loopback server sees the refine traffic apart from any list loads.
        refineService = std::make_shared<HTTPCopywritingService>(api->client, &Clock::system());
        makeView();
        find<QAbstractButton>(QStringLiteral("hist.row.0.refine"))->click();
        RefineSheet *sheet = view->refineSheet();
        QVERIFY(sheet);
        api->server.enqueue(refinePath, TestServer::Response::stream(200, "text/event-stream"));
        sheet->session().send(QStringLiteral("开头更冲一点"));
        QVERIFY(api->server.waitForStreams(1));
        QVERIFY(api->server.pushChunk(QStringLiteral("data: 一半\n\n").toUtf8()));
        // Seeing the first half in the turn proves that the client is reading the stream, so the
        // close below really comes in the middle of a round.
        QTRY_COMPARE(sheet->session().turns().at(0).text, QStringLiteral("一半"));
        sheet->reject();
        QTRY_COMPARE(view->liveSeeds(), 0);
        // Once all the close set going has run, the round is still being read.
        Settle::drain();
        // Checked from both sides: the client still has a reply under way and the server still has
        // its stream open.
        QCOMPARE(Settle::repliesInFlight(*api), 1);
        QCOMPARE(api->server.streamCount(), 1);
        if (signOut) {
            // Moves on to a new sign-in period, which cancels the token the round was reading on,
            // so the server sees its stream drop without an end being sent.
            SessionPeriod::advance();
            QTRY_COMPARE(api->server.streamCount(), 0);
        } else {
            const QJsonObject done{{QStringLiteral("id"), 900},
                                   {QStringLiteral("title"), QStringLiteral("新标题")},
                                   {QStringLiteral("text"), QStringLiteral("整段")},
                                   {QStringLiteral("refine_round_used"), 1}};
            // Compact JSON has no line breaks, which matters because a line break would split the
            // data line of the event. The blank line ends the event.
            QVERIFY(api->server.pushChunk("data: done:" + QJsonDocument(done).toJson(QJsonDocument::Compact) + "\n\n"));
            QVERIFY(api->server.finishStream());
        }
        QTRY_COMPARE(api->server.openCount(), 0);
        // The client has read the round to its end: a reply still under way
        // when the stack goes would end as lost, and the copy's next round
        // (the next row's) would ask first instead of sending.
        QVERIFY(Settle::untilIdle(*api, tessaranTryTimeoutMs));
        TestMain::drainEvents();
        // The view and this service go before the local server does. The store stays for
        // cleanup(), as it runs on the mock.
        refineService.reset();
        view.reset();
        TestMain::drainEvents();
    }

    // A reload asked for while a load runs runs once more after it.
    void reloadOwedDuringALoad()
    {
        auto api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        makeStore(std::make_shared<HTTPCopywritingService>(api->client, &Clock::system()));
        api->server.setDefaultResponse(TestServer::envelope(QJsonObject{
            {QStringLiteral("list"), QJsonArray{QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("text"), QStringLiteral("x")}}}},
            {QStringLiteral("count"), 1}, {QStringLiteral("index"), 1}, {QStringLiteral("size"), 100}}));
        makeView();
        // Forgets the requests made so far, so that the counts below start with the load spawned
        // here.
        api->server.clear();
        find<QAbstractButton>(QStringLiteral("hist.row.0.edit"))->click();
        api->server.enqueue(kList, TestServer::Response::stream(200, "application/json"));
        // Started without waiting for it, because its answer is held back until the sheet has been
        // closed.
        spawn(store->load(), "test.load");
        QVERIFY(api->server.waitForStreams(1));
        view->editSheet()->reject();
        QVERIFY(Settle::untilIdle(*api));
        // Closing the sheet asked for a reload, but with one still running no second request may
        // go out yet.
        QCOMPARE(api->server.requestsTo(kList).size(), 1);
        QVERIFY(api->server.pushChunk(R"({"code":0,"msg":"","data":{"list":[],"count":0,"index":1,"size":100}})"));
        QVERIFY(api->server.finishStream());
        // Once the held load ends the owed one follows, making two requests. The answer to the
        // first may predate the edit, so it cannot stand in for the second.
        QTRY_COMPARE(api->server.requestsTo(kList).size(), 2);
        QTRY_VERIFY(!store->loading());
        view.reset();
        store.reset();
        TestMain::drainEvents();
    }
};

TESSARAN_TEST_MAIN(TestHistoryView)
#include "tst_historyview.moc"
