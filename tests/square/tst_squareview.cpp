/*
 * Drives the square's view against a scripted backend and checks what it shows and what it asks
 * for. A Fixture holds the backend, the store over it and the view over the store. Requests
 * collect in the backend's lists, a test answers or fails the newest one, and Settle::runPending
 * lets the results reach the widgets before they are read by object name. The resizing tests
 * mostly put a grid of their own over the same store with a FakeClock, so that settling time
 * passes only when they advance it.
 */
#include "accounts/AccountsStore.h"
#include "accounts/FakeAccountsService.h"
#include "board/FakePlaybackBackend.h"
#include "board/VideoPlayerSheet.h"
#include "ui/ActivityIndicator.h"
#include "ui/MenuButton.h"
#include "client/DSColor.h"
#include "client/IdentifierRole.h"
#include "ui/PictureCache.h"
#include "client/Spawn.h"
#include "square/SquareButton.h"
#include "square/SquareCardGrid.h"
#include "square/SquareCardModel.h"
#include "square/SquareFilters.h"
#include "square/SquareStore.h"
#include "square/SquareStoreFakes.h"
#include "square/SquareView.h"
#include "support/FakeClock.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestServer.h"
#include "support/TestUtils.h"

#include <QAction>
#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMultiHash>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTest>
#include <QTransform>

#include <climits>

using namespace SquareFakes;

namespace {

// A page of the list: with a total the store knows whether more follow.
SquareCardPage pageOf(QList<SquareCard> list, std::optional<qint64> total = std::nullopt)
{
    // The optionals are tested for presence, not for value: a total of 0 is still sent with
    // "exact", which is how an empty but complete list is made. Without a total, both fields stay
    // empty.
    return SquareCardPage{std::move(list), total, total ? std::optional<QString>(QStringLiteral("exact")) : std::nullopt,
                          std::nullopt};
}

// Ids and names count from 1 while the view's chips count from 0, so the chip square.tag.0 shows
// the group with id 1, named 垂类1.
QList<SquareTagGroup> groups(int n)
{
    QList<SquareTagGroup> out;
    for (int i = 1; i <= n; ++i)
        out.append(group(i, QStringLiteral("垂类") + QString::number(i)));
    return out;
}

template<class W = QWidget>
W *find(QWidget *root, const QString &name)
{
    return findByName<W>(root, name);
}

// A missing widget counts as not shown, so a negated check passes both for a hidden widget and for
// one that was not built. isVisibleTo asks about the ancestors up to root only, so the answer does
// not depend on root itself being on screen.
bool shown(QWidget *root, const QString &name)
{
    QWidget *w = findByName(root, name);
    return w && w->isVisibleTo(root);
}

// An empty string comes back for a missing widget as well as for one that is neither a label nor a
// button. Comparing with a text that is not empty therefore also proves that the widget exists.
QString textOf(QWidget *root, const QString &name)
{
    QWidget *widget = findByName(root, name);
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    return QString();
}

// Looks in the menu object itself, named after its button with ".menu" added, so an action can be
// triggered without opening the popup. The result is null when the menu or the id is missing, and
// the callers here use it directly, so the id they pass must exist at that moment.
QAction *action(QWidget *root, const QString &menu, const QString &id)
{
    auto *m = root->findChild<QMenu *>(menu + QStringLiteral(".menu"));
    if (!m)
        return nullptr;
    for (QAction *a : m->actions()) {
        if (a->objectName() == id)
            return a;
    }
    return nullptr;
}

// Ids come in menu order, so comparing the list checks the order too. A missing menu gives an
// empty list, the same as an empty menu; the seven-group row of rootTagsByPosition expects just
// that.
QStringList actionIds(QWidget *root, const QString &menu)
{
    QStringList out;
    if (auto *m = root->findChild<QMenu *>(menu + QStringLiteral(".menu"))) {
        for (QAction *a : m->actions())
            out.append(a->objectName());
    }
    return out;
}

// The view works on a raw pointer to the store, so the store must outlive it. A test may reset the
// view and call make again to re-enter the tab over the same store with its loaded state.
struct Fixture
{
    std::shared_ptr<Backend> backend = std::make_shared<Backend>();
    std::unique_ptr<SquareStore> store = makeStore(backend);
    std::unique_ptr<SquareView> view;
    QList<QList<SquareBasketItem>> handed;
    // Shared by each fake playback backend the fixture hands out, so the recorded loads can still
    // be read once a sheet is gone.
    std::shared_ptr<PlaybackCalls> playback = std::make_shared<PlaybackCalls>();
    // Guarded pointers, because the sheets belong to their parents and may be deleted while a test
    // still holds the list.
    QList<QPointer<VideoPlayerSheet>> sheets;

    // Emptied before any view exists, so no override address takes part in what the player tests
    // see.
    Fixture() { store->playOverrideURL.reset(); }
    ~Fixture()
    {
        // The view goes before the store it points to. Both are reset by hand, not left to the
        // members' own destruction, so that runPending can then run whatever they left queued
        // while the backend and the playback records are still alive.
        view.reset();
        store.reset();
        Settle::runPending();
    }

    // Builds the view without answering anything: the boot it starts stays waiting until boot()
    // replies. With show false the view's own grid is not painted and so asks for no covers, which
    // matters to a test that counts loads of another grid.
    void make(std::optional<QString> keyword = std::nullopt, AccountsStore *accounts = nullptr, bool show = true)
    {
        view = std::make_unique<SquareView>(
            store.get(), accounts, &Clock::system(), false, keyword, nullptr,
            [this](const VideoPlayTarget &target, QWidget *parent) {
                auto *sheet = new VideoPlayerSheet(target, Clock::system(), parent,
                                                   std::make_unique<FakePlaybackBackend>(playback));
                sheets.append(sheet);
                return sheet;
            });
        // The view is also the context object, so the connection ends with it. Items are appended
        // during the signal itself, which lets basketBar read the list straight after the click.
        QObject::connect(view.get(), &SquareView::startReplicateRequested, view.get(),
                         [this](const QList<SquareBasketItem> &items) { handed.append(items); });
        // The period's picture cache, provided to the view as the root view
        // provides its own; it goes with the view.
        (new PictureCache(Clock::system(), false, PictureCache::kCapacity, view.get()))->provideTo(view.get());
        // Sized before it is shown, so the first visible layout already has the 1200 by 900 that
        // the tests on visible cards and load-more count on.
        view->resize(1200, 900);
        if (show)
            view->show();
    }

    // Answers the boot's tag load and first page.
    void boot(QList<SquareTagGroup> tags, SquareCardPage first)
    {
        // Expects exactly one tag request since the fixture was made, so this helper fits the
        // first boot only. Later boots in the tests are started on the store and answered with
        // answerPage alone.
        QTRY_COMPARE(backend->tags.size(), 1);
        Backend::answer(backend->tags.last(), tags);
        Settle::runPending();
        answerPage(std::move(first));
    }
    void answerPage(SquareCardPage page)
    {
        // Waits until the newest request is one that has not been answered. Without the check on
        // done, a call made too early would answer the previous page a second time.
        QTRY_VERIFY(backend->lastPage() && !backend->lastPage()->done);
        Backend::answer(backend->lastPage(), std::move(page));
        Settle::runPending();
    }
    // Shown with n cards, each with its duration badge, the second picked
    // (its card outlined in the brand's colour).
    void bootTimedCardsOnePicked(int n)
    {
        make();
        QList<SquareCard> list = cards(QStringLiteral("c"), n);
        // Every duration is positive, so each card gets a badge. The values cross the limit at
        // which durations are read as milliseconds: card 5 has 3090 and shows 51:30, card 6 has
        // 3707 and shows 00:03.
        for (qsizetype i = 0; i < list.size(); ++i)
            list[i].duration = 5 + 617 * i;
        boot(groups(2), pageOf(list, n));
        click(QStringLiteral("square.card.1.pick"));
    }
    QWidget *w() const { return view.get(); }
    SquareCardGrid *grid() const { return view->grid(); }
    // Finds cards and their parts alike: square.card.1 is a card, square.card.1.pick a part below
    // it. Rows in these identifiers count from 0.
    QModelIndex row(const QString &id) const { return findRowByIdentifier(grid()->cardModel(), id); }
    // Clicks the centre of a card part through the grid.
    void click(const QString &id)
    {
        const QModelIndex index = row(id);
        QVERIFY(index.isValid());
        // Has to come before visualRect, which is relative to the viewport: for a card scrolled
        // out of sight the rectangle would lie outside it and the click would miss.
        grid()->scrollTo(index);
        const QRect rect = grid()->visualRect(index);
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, rect.center());
        Settle::runPending();
    }
};

// A 90 x 160 picture in format, opaque or with a transparent half.
QByteArray coverPicture(const char *format, bool transparentHalf)
{
    // The format decides whether there is an alpha channel at all. RGB32 has none, so that picture
    // is opaque in whatever file format it is saved.
    QImage image(90, 160, transparentHalf ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    if (transparentHalf) {
        QPainter painter(&image);
        // With the default composition mode, painting a transparent colour changes nothing. Source
        // replaces the pixels, alpha included, and so really clears the left half.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(0, 0, 45, 160, Qt::transparent);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A paint device that keeps the size of every picture drawn on it and the
// rectangles filled with each colour, and draws nothing else.
class PictureSizes final : public QPaintDevice
{
public:
    explicit PictureSizes(QSize size)
        : m_size(size)
    {
    }
    // QPainter asks for the engine through this const method and then draws into it, which is why
    // the engine is a mutable member.
    QPaintEngine *paintEngine() const override { return &m_engine; }
    const QList<QSize> &sizes() const { return m_engine.sizes; }
    // The rectangles filled with color (device coordinates).
    QList<QRectF> filled(const QColor &color) const { return m_engine.fills.values(color.rgba()); }

protected:
    // QPainter and QWidget::render ask these values before drawing. A device ratio of 1 keeps the
    // recorded rectangles in the same units as the widget's own geometry, so they can be compared
    // with card rectangles directly.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt divides this metric by the same scale to get the fractional ratio, so the plain
            // scale means exactly 1. Returning 1 here would be read as a ratio close to zero.
            return int(QPaintDevice::devicePixelRatioFScale());
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine final : public QPaintEngine
    {
    public:
        // Claiming every feature makes QPainter hand the calls over as they are. For features an
        // engine lacks it emulates them, partly by drawing into pictures of its own, and those
        // would show up among the recorded sizes.
        Engine()
            : QPaintEngine(AllFeatures)
        {
        }
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        // A state carries flags for what changed since the last call, so the transform and the
        // brush are kept here until they are next marked as changed. Clips are not kept, so a fill
        // is recorded at its full size even where a clip would cut it.
        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & DirtyTransform)
                transform = state.transform();
            if (state.state() & DirtyBrush)
                brush = state.brush();
        }
        void drawRects(const QRectF *rects, int count) override
        {
            // Gradients, textures and an empty brush are left out, so fills holds solid colours
            // only.
            if (brush.style() != Qt::SolidPattern)
                return;
            // Rectangles arrive in the painter's coordinates and are mapped to the device's before
            // they are stored. The multi-hash keeps repeats: the same rectangle filled twice
            // counts twice, which theFramesBlackFillsWhatTheCoverLeaves depends on.
            for (int i = 0; i < count; ++i)
                fills.insert(brush.color().rgba(), transform.mapRect(rects[i]));
        }
        // Paths, polygons and text are dropped, so a solid shape drawn as a path does not appear
        // among the fills.
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF &, const QTextItem &) override {}
        // Records the size of the picture itself and not of the target rectangle. A small picture
        // stretched over a large area therefore counts as small.
        void drawPixmap(const QRectF &, const QPixmap &pixmap, const QRectF &) override { sizes.append(pixmap.size()); }
        void drawImage(const QRectF &, const QImage &image, const QRectF &, Qt::ImageConversionFlags) override
        {
            sizes.append(image.size());
        }
        Type type() const override { return User; }

        QList<QSize> sizes;
        QMultiHash<QRgb, QRectF> fills;
        QTransform transform;
        QBrush brush;
    };

    QSize m_size;
    mutable Engine m_engine;
};

} // namespace

// Holds no members: each slot that needs a view builds its own Fixture, so no state passes from
// one test to the next.
class TestSquareView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // MARK: frame

    void rowsFollowTheStoreState()
    {
        Fixture f;
        f.make();
        auto *main = find<QStackedWidget>(f.w(), QStringLiteral("square.main"));
        // The stack keeps its identity through the whole test. What changes is its current page,
        // which is either the loading placeholder, the grid or the empty state.
        QVERIFY(main);
        // First load: placeholder, no spinner, refresh off, basket bar present.
        QCOMPARE(main->currentWidget()->objectName(), QStringLiteral("square.loading.scroll"));
        QCOMPARE(textOf(f.w(), QStringLiteral("square.loading")), QStringLiteral("正在逛广场,稍等一下"));
        QVERIFY(!shown(f.w(), QStringLiteral("square.spinner")));
        QVERIFY(!find<QAbstractButton>(f.w(), QStringLiteral("square.refresh"))->isEnabled());
        QVERIFY(shown(f.w(), QStringLiteral("square.basketbar")));
        QVERIFY(!shown(f.w(), QStringLiteral("square.tags.sub")));
        QVERIFY(!shown(f.w(), QStringLiteral("square.search.hint")));
        QVERIFY(!shown(f.w(), QStringLiteral("square.error")));
        QVERIFY(!shown(f.w(), QStringLiteral("square.play.failed")));

        // The total equals the number of cards, so the list is complete and no request for a
        // second page follows. Many tests do the same, since an extra request would become
        // lastPage and upset the counts.
        f.boot(groups(3), pageOf(cards(QStringLiteral("a"), 3), 3));
        QCOMPARE(main->currentWidget(), f.grid());
        QVERIFY(find<QAbstractButton>(f.w(), QStringLiteral("square.refresh"))->isEnabled());

        // A later reload: the spinner shows and the cards stay.
        find<QAbstractButton>(f.w(), QStringLiteral("square.refresh"))->click();
        Settle::runPending();
        QVERIFY(shown(f.w(), QStringLiteral("square.spinner")));
        QCOMPARE(main->currentWidget(), f.grid());
        QVERIFY(!find<QAbstractButton>(f.w(), QStringLiteral("square.refresh"))->isEnabled());
        // Ctrl+R reloads even now.
        const int pages = int(f.backend->pages.size());
        auto *shortcut = f.w()->findChild<QShortcut *>(QStringLiteral("square.reloadShortcut"));
        QVERIFY(shortcut);
        QCOMPARE(shortcut->key(), QKeySequence(Qt::CTRL | Qt::Key_R));
        QTest::keyClick(f.w(), Qt::Key_R, Qt::ControlModifier);
        Settle::runPending();
        // The first reload is still unanswered, so two requests are now open. The test fails only
        // the newer one and leaves the older unanswered, and that is enough to end the loading
        // state.
        QCOMPARE(f.backend->pages.size(), pages + 1);

        // The newest reload fails with no cards kept: the strip shows with
        // the message, above the empty state; its retry is off while loading.
        Backend::fail(f.backend->lastPage(), APIError::network(QStringLiteral("offline")));
        Settle::runPending();
        QVERIFY(shown(f.w(), QStringLiteral("square.error")));
        QVERIFY(!find<QWidget>(f.w(), QStringLiteral("square.error"))->accessibleDescription().isEmpty());
        QCOMPARE(main->currentWidget()->objectName(), QStringLiteral("square.empty"));
        // The pointer stays good while the strip hides and shows again, because the same button is
        // reused. That is how its state can be read below after the strip has gone.
        auto *retry = find<QAbstractButton>(f.w(), QStringLiteral("square.error.retry"));
        QVERIFY(retry->isEnabled());
        retry->click();
        Settle::runPending();
        QVERIFY(!retry->isEnabled());
        QVERIFY(!shown(f.w(), QStringLiteral("square.error")));
        // A reload with no cards shows the placeholder until it ends.
        QCOMPARE(main->currentWidget()->objectName(), QStringLiteral("square.loading.scroll"));
        // An empty page ends the reload without an error, so the placeholder gives way to the
        // empty state and not to the strip.
        f.answerPage(pageOf({}, 0));
        QCOMPARE(main->currentWidget()->objectName(), QStringLiteral("square.empty"));
    }

    void stripsStackInOrder()
    {
        Fixture f;
        f.make();
        f.boot(groups(2), pageOf({card(QStringLiteral("x"))}, 1));
        // Brings up three strips at once: the applied keyword shows the search hint, the failed
        // page the error, and the empty preview address below the play failure.
        spawn(f.store->search(QStringLiteral("火锅")), "test.search");
        Settle::runPending();
        Backend::fail(f.backend->lastPage(), APIError::network(QStringLiteral("offline")));
        Settle::runPending();
        f.store->play(card(QStringLiteral("y")));
        Backend::answer(f.backend->previews.last(), QString());
        Settle::runPending();
        QCOMPARE(textOf(f.w(), QStringLiteral("square.play.failed.text")), QStringLiteral("视频源暂不可用"));
        // Positions are mapped into the view before they are compared, since y() alone is relative
        // to each widget's own parent.
        const auto y = [&f](const QString &name) { return find<QWidget>(f.w(), name)->mapTo(f.w(), QPoint()).y(); };
        QVERIFY(y(QStringLiteral("square.search.hint")) < y(QStringLiteral("square.error")));
        QVERIFY(y(QStringLiteral("square.error")) < y(QStringLiteral("square.play.failed")));
        QVERIFY(y(QStringLiteral("square.play.failed")) < y(QStringLiteral("square.main")));
        QVERIFY(y(QStringLiteral("square.main")) < y(QStringLiteral("square.basketbar")));
    }

    void returnSearchesTypingDoesNot()
    {
        Fixture f;
        f.make();
        f.boot(groups(2), pageOf(cards(QStringLiteral("a"), 2), 2));
        auto *field = find<QLineEdit>(f.w(), QStringLiteral("square.search"));
        const int pages = int(f.backend->pages.size());
        // Text is entered in two ways, in one piece and key by key. Neither may send a request or
        // mark a search as applied.
        field->insert(QStringLiteral("面试"));
        QTest::keyClicks(field, QStringLiteral("abc"));
        Settle::runPending();
        QCOMPARE(f.backend->pages.size(), pages);
        QVERIFY(!shown(f.w(), QStringLiteral("square.search.clear")));
        QVERIFY(!shown(f.w(), QStringLiteral("square.search.hint")));
        QCOMPARE(field->accessibleDescription(), QString());

        // A 200-character keyword stays in the field; 32 characters apply.
        const QString longText = QString(200, QChar(u'长'));
        field->setText(longText);
        QTest::keyClick(field, Qt::Key_Return);
        Settle::runPending();
        QCOMPARE(f.backend->pages.size(), pages + 1);
        // The cut to 32 characters happens in the query and not in the field. The field keeps what
        // was typed, and its accessible description tells what was applied, so the two differ
        // here.
        QCOMPARE(f.backend->lastPage()->query.keyword, QString(32, QChar(u'长')));
        QCOMPARE(field->text(), longText);
        QCOMPARE(field->accessibleDescription(), QString(32, QChar(u'长')));
        QVERIFY(shown(f.w(), QStringLiteral("square.search.clear")));
        QVERIFY(shown(f.w(), QStringLiteral("square.search.hint")));
        QCOMPARE(find<QLabel>(f.w(), QStringLiteral("search.active"))->accessibleDescription(), f.store->searchSummary());
        f.answerPage(pageOf(cards(QStringLiteral("s"), 1), 1));

        // Clearing empties the field first, then the applied search.
        auto *clear = find<QAbstractButton>(f.w(), QStringLiteral("square.search.clear"));
        clear->click();
        // Read before pending work runs, so the field must be emptied by the click itself. The
        // store's keyword and the new request are checked after runPending.
        QCOMPARE(field->text(), QString());
        Settle::runPending();
        QCOMPARE(f.store->keyword(), QString());
        QCOMPARE(f.backend->lastPage()->query.keyword, QString());
        QVERIFY(!shown(f.w(), QStringLiteral("square.search.clear")));
        QVERIFY(!shown(f.w(), QStringLiteral("square.search.hint")));
    }

    void launchKeywordSearchesOncePerView()
    {
        auto service = std::make_shared<FakeAccountsService>();
        service->accounts = {account(1, QStringLiteral("一号"))};
        AccountsStore accounts(service, &Clock::system(), QStringList());
        // Loaded before the view is made, so the view's first boot already finds one account and
        // the later reload counts as a change.
        awaitTask(accounts.load());
        Fixture f;
        f.make(QStringLiteral("火锅"), &accounts);
        auto *field = find<QLineEdit>(f.w(), QStringLiteral("square.search"));
        QCOMPARE(field->text(), QStringLiteral("火锅"));
        // The keyword is in the field at once, but the search waits for the boot. Sent earlier, it
        // would run against a store that has not loaded its tags and first page.
        QVERIFY(!f.view->didInjectSearch());
        f.boot(groups(2), pageOf(cards(QStringLiteral("a"), 2), 2));
        // After the boot's load, exactly one search.
        QTRY_COMPARE(f.backend->pages.size(), 2);
        QCOMPARE(f.backend->lastPage()->query.keyword, QStringLiteral("火锅"));
        QVERIFY(f.view->didInjectSearch());
        f.answerPage(pageOf(cards(QStringLiteral("s"), 1), 1));

        // An accounts change boots again but does not search again.
        service->accounts = {account(1, QStringLiteral("一号")), account(2, QStringLiteral("二号"))};
        awaitTask(accounts.load());
        Settle::runPending();
        QCOMPARE(f.store->accounts().size(), 2);
        // Still two pages, the boot's and the search's: booting again with another account neither
        // reloads the list nor repeats the keyword.
        QCOMPARE(f.backend->pages.size(), 2);

        // Re-entering the tab (a new view) searches again.
        f.view.reset();
        f.make(QStringLiteral("火锅"), &accounts);
        // Only one request is added, since the store has already loaded and the new view needs
        // just its search. The flag that limits it to one search belongs to the view and starts
        // afresh with it.
        QTRY_COMPARE(f.backend->pages.size(), 3);
        QCOMPARE(f.backend->lastPage()->query.keyword, QStringLiteral("火锅"));
    }

    void noLaunchKeywordNoSearch_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Three ways for the argument to come without a usable value: followed by something that
        // starts with a dash, standing last in the list, and followed by an empty string.
        QTest::newRow("dash") << QStringList{QStringLiteral("app"), QStringLiteral("-uiTestSquareKeyword"), QStringLiteral("-x")};
        QTest::newRow("last") << QStringList{QStringLiteral("app"), QStringLiteral("-uiTestSquareKeyword")};
        QTest::newRow("empty") << QStringList{QStringLiteral("app"), QStringLiteral("-uiTestSquareKeyword"), QString()};
    }
    void noLaunchKeywordNoSearch()
    {
        QFETCH(QStringList, arguments);
        const std::optional<QString> keyword = launchArgumentValue(QStringLiteral("-uiTestSquareKeyword"), arguments);
        QVERIFY(!keyword);
        Fixture f;
        f.make(keyword);
        QCOMPARE(find<QLineEdit>(f.w(), QStringLiteral("square.search"))->text(), QString());
        f.boot(groups(2), pageOf(cards(QStringLiteral("a"), 2), 2));
        Settle::runPending();
        // One page is the boot's own. A search for an empty keyword would have made a second.
        QCOMPARE(f.backend->pages.size(), 1);
        QVERIFY(!f.view->didInjectSearch());
    }

    // MARK: filters

    void rootTagsByPosition_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("inlineCount");
        // Seven places are inline. The rows cover a count that just fits, one group too many and
        // several too many.
        QTest::newRow("7") << 7 << 7;
        QTest::newRow("8") << 8 << 7;
        QTest::newRow("10") << 10 << 7;
    }
    void rootTagsByPosition()
    {
        QFETCH(int, count);
        QFETCH(int, inlineCount);
        Fixture f;
        f.make();
        f.boot(groups(count), pageOf(cards(QStringLiteral("a"), 2), 2));
        for (int i = 0; i < inlineCount; ++i)
            QCOMPARE(textOf(f.w(), QStringLiteral("square.tag.") + QString::number(i)),
                     QStringLiteral("垂类") + QString::number(i + 1));
        // Chips are named by position, so the name with index 7 would be an eighth chip and must
        // not exist.
        QVERIFY(!f.w()->findChild<QWidget *>(QStringLiteral("square.tag.") + QString::number(inlineCount)));
        QCOMPARE(find<SquareButton>(f.w(), QStringLiteral("square.tag.all"))->value(), QStringLiteral("已选"));
        QCOMPARE(shown(f.w(), QStringLiteral("square.more")), count > 7);
        QStringList more;
        // Menu entries are named by group id, unlike the chips. For ten groups the chips hold ids
        // 1 to 7 at positions 0 to 6, and the menu holds 8, 9 and 10.
        for (int id = 8; id <= count; ++id)
            more.append(QStringLiteral("square.more.") + QString::number(id));
        QCOMPARE(actionIds(f.w(), QStringLiteral("square.more")), more);
        if (count <= 7)
            return;
        // The chosen group takes the last inline place; the displaced one
        // moves to the menu.
        action(f.w(), QStringLiteral("square.more"), QStringLiteral("square.more.") + QString::number(count))->trigger();
        Settle::runPending();
        QCOMPARE(f.store->rootId(), std::optional<qint64>(count));
        // With ten groups, choosing 10 puts it at position 6. Group 7, which was there, goes to
        // the menu, so the number of inline chips stays at seven.
        QCOMPARE(textOf(f.w(), QStringLiteral("square.tag.6")), QStringLiteral("垂类") + QString::number(count));
        QCOMPARE(find<SquareButton>(f.w(), QStringLiteral("square.tag.6"))->value(), QStringLiteral("已选"));
        QCOMPARE(find<SquareButton>(f.w(), QStringLiteral("square.tag.all"))->value(), QStringLiteral("未选"));
        QVERIFY(actionIds(f.w(), QStringLiteral("square.more")).contains(QStringLiteral("square.more.7")));
        // A tap on the selected chip changes nothing.
        const int pages = int(f.backend->pages.size());
        find<QAbstractButton>(f.w(), QStringLiteral("square.tag.6"))->click();
        Settle::runPending();
        QCOMPARE(f.backend->pages.size(), pages);
    }

    void subTagsTickedFirstAndPanel()
    {
        Fixture f;
        f.make();
        // Ids rise from 100 to 109 while the second numbers fall from 50 to 41, so the order given
        // and a descending order by that number agree.
        QList<std::pair<qint64, qint64>> chips;
        for (qint64 i = 0; i < 10; ++i)
            chips.append({100 + i, 50 - i});
        f.boot({group(1, QStringLiteral("美食"), chips)}, pageOf(cards(QStringLiteral("a"), 2), 2));
        // The row of sub tags belongs to a chosen root, so it stays hidden while the selection is
        // on all groups, even though the tags have been loaded.
        QVERIFY(!shown(f.w(), QStringLiteral("square.tags.sub")));
        find<QAbstractButton>(f.w(), QStringLiteral("square.tag.0"))->click();
        Settle::runPending();
        QVERIFY(shown(f.w(), QStringLiteral("square.tags.sub")));
        QCOMPARE(textOf(f.w(), QStringLiteral("square.sub.hint")), QStringLiteral("点即生效，再点取消"));
        QCOMPARE(textOf(f.w(), QStringLiteral("square.sub.0")), QStringLiteral("美食100"));
        QVERIFY(shown(f.w(), QStringLiteral("square.sub.more")));

        // The panel stays open while ticking; ticked chips come first inline.
        find<QAbstractButton>(f.w(), QStringLiteral("square.sub.more"))->click();
        Settle::runPending();
        QVERIFY(f.view->subPanelOpen());
        SquareSubPanel *panel = f.view->tagRows()->subPanel();
        QVERIFY(panel && panel->isVisible());
        QCOMPARE(panel->size(), QSize(360, 240));
        // As a popup the panel is a window of its own, so a click outside closes it. Its chips are
        // therefore looked up from the panel in the lines below.
        QVERIFY(panel->windowFlags() & Qt::Popup);
        find<QAbstractButton>(panel, QStringLiteral("square.sub.panel.109"))->click();
        Settle::runPending();
        find<QAbstractButton>(panel, QStringLiteral("square.sub.panel.108"))->click();
        Settle::runPending();
        QVERIFY(panel->isVisible());
        QVERIFY(f.view->subPanelOpen());
        QCOMPARE(find<SquareButton>(panel, QStringLiteral("square.sub.panel.109"))->value(), QStringLiteral("已选"));
        QCOMPARE(f.store->subIds(), (QSet<qint64>{108, 109}));
        // Tag 109 was ticked before 108, yet 108 comes first. Ticked chips move ahead of the
        // others but keep the tags' own order among themselves.
        QCOMPARE(textOf(f.w(), QStringLiteral("square.sub.0")), QStringLiteral("美食108"));
        QCOMPARE(textOf(f.w(), QStringLiteral("square.sub.1")), QStringLiteral("美食109"));
        QCOMPARE(find<SquareButton>(f.w(), QStringLiteral("square.sub.1"))->value(), QStringLiteral("已选"));
        QCOMPARE(find<SquareButton>(f.w(), QStringLiteral("square.sub.2"))->value(), QStringLiteral("未选"));
        QCOMPARE(find<SquareButton>(f.w(), QStringLiteral("square.sub.all"))->value(), QStringLiteral("未选"));
        QCOMPARE(textOf(f.w(), QStringLiteral("square.sub.hint")), QStringLiteral("已选 2 个二级 · 点即生效，再点取消"));
        // Dismissing the popover closes it.
        panel->close();
        Settle::runPending();
        QVERIFY(!f.view->subPanelOpen());

        // With every sub tag ticked, all show inline and "更多 ▾" goes.
        for (qint64 i = 0; i < 10; ++i) {
            // Tags 108 and 109 are ticked already, and toggling them again would take them out, so
            // they are skipped.
            if (!f.store->subIds().contains(100 + i))
                spawn(f.store->toggleSub(100 + i), "test.toggle");
        }
        Settle::runPending();
        // Position 9 is the tenth chip. It exists inline only because ticked chips are not held
        // back by the usual limit on the row.
        QVERIFY(f.w()->findChild<QWidget *>(QStringLiteral("square.sub.9")));
        QVERIFY(!shown(f.w(), QStringLiteral("square.sub.more")));
    }

    void accountPicker()
    {
        Fixture f;
        f.make();
        // The kit's menu button, its chevron drawn beside the text.
        auto *picker = find<MenuButton>(f.w(), QStringLiteral("square.acct"));
        QVERIFY(picker);
        // No account has arrived yet, so there is nothing to choose. The button still shows a
        // prompt, and the avatar takes its initial from the first character of that prompt.
        QVERIFY(!picker->isEnabled());
        QCOMPARE(picker->text(), QStringLiteral("创作账号:选择创作账号"));
        QCOMPARE(picker->value(), QStringLiteral("选择创作账号"));
        auto *initial = f.w()->findChild<QWidget *>(QStringLiteral("square.avatar.initial"));
        QVERIFY(initial);
        QCOMPARE(initial->accessibleName(), QStringLiteral("选"));

        spawn(f.store->boot({account(42), account(7, QStringLiteral("七号"))}), "test.boot");
        Settle::runPending();
        QVERIFY(picker->isEnabled());
        // The first account in the list becomes the current one. It was made without a name, so
        // the text falls back to its id.
        QCOMPARE(picker->text(), QStringLiteral("创作账号:账号42"));
        QCOMPARE(picker->value(), QStringLiteral("账号42"));
        QCOMPARE(picker->accessibleDescription(), QStringLiteral("账号42"));
        // The menu keeps the order in which the accounts were given, 42 before 7, and does not
        // sort by id.
        QCOMPARE(actionIds(f.w(), QStringLiteral("square.acct")),
                 (QStringList{QStringLiteral("square.acct.42"), QStringLiteral("square.acct.7")}));
        QCOMPARE(action(f.w(), QStringLiteral("square.acct"), QStringLiteral("square.acct.42"))->text(),
                 QStringLiteral("账号42"));
        action(f.w(), QStringLiteral("square.acct"), QStringLiteral("square.acct.7"))->trigger();
        Settle::runPending();
        QCOMPARE(f.store->accountId(), std::optional<quint64>(7));
        QCOMPARE(picker->text(), QStringLiteral("创作账号:七号"));
        // The basket hint follows the picker, since both read the account the store has selected.
        QCOMPARE(textOf(f.w(), QStringLiteral("square.basket.hint")),
                 QStringLiteral("默认复刻给 七号 · 开始时可再多选账号,每号出 3 篇备选"));
    }

    void boardAndWindowMenus()
    {
        Fixture f;
        f.make();
        f.boot(groups(2), pageOf(cards(QStringLiteral("a"), 2), 2));
        QCOMPARE(actionIds(f.w(), QStringLiteral("square.sort")),
                 (QStringList{QStringLiteral("square.sort.1001"), QStringLiteral("square.sort.1002"),
                              QStringLiteral("square.sort.1003"), QStringLiteral("square.sort.1004"),
                              QStringLiteral("square.sort.1005")}));
        // The number in each id is a count of hours: 72 is the entry labelled 3 days, and 168 is
        // the one for seven.
        QCOMPARE(actionIds(f.w(), QStringLiteral("square.window")),
                 (QStringList{QStringLiteral("square.window.1"), QStringLiteral("square.window.24"),
                              QStringLiteral("square.window.72"), QStringLiteral("square.window.168")}));
        // The kit's menu buttons: the value on the face, the chevron drawn.
        QVERIFY(find<MenuButton>(f.w(), QStringLiteral("square.sort")));
        QVERIFY(find<MenuButton>(f.w(), QStringLiteral("square.window")));
        QCOMPARE(find<MenuButton>(f.w(), QStringLiteral("square.sort"))->value(), QStringLiteral("低粉爆款"));
        QCOMPARE(find<MenuButton>(f.w(), QStringLiteral("square.window"))->value(), QStringLiteral("3 天内"));
        QCOMPARE(find<MenuButton>(f.w(), QStringLiteral("square.window"))->accessibleDescription(),
                 QStringLiteral("3 天内"));
        QCOMPARE(textOf(f.w(), QStringLiteral("square.window")), QStringLiteral("3 天内"));
        // The current board changes nothing.
        const int pages = int(f.backend->pages.size());
        // 1002 is the board selected from the start, whose label the button shows above.
        // Triggering it must not send a request.
        action(f.w(), QStringLiteral("square.sort"), QStringLiteral("square.sort.1002"))->trigger();
        Settle::runPending();
        QCOMPARE(f.backend->pages.size(), pages);
        action(f.w(), QStringLiteral("square.window"), QStringLiteral("square.window.168"))->trigger();
        Settle::runPending();
        QCOMPARE(f.backend->pages.size(), pages + 1);
        QCOMPARE(f.backend->lastPage()->query.window, SquareWindow::day7);
        QCOMPARE(textOf(f.w(), QStringLiteral("square.window")), squareWindowLabel(SquareWindow::day7));
        QCOMPARE(find<MenuButton>(f.w(), QStringLiteral("square.window"))->value(), squareWindowLabel(SquareWindow::day7));
    }

    // MARK: cards

    void durationText_data()
    {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QString>("text");
        // Values below 3600 are taken as seconds, those from 3600 up as milliseconds. So 3599
        // gives 59:59, while 3600 is 3.6 seconds and is cut down to 00:03.
        QTest::newRow("3599") << qint64(3599) << QStringLiteral("59:59");
        QTest::newRow("3600 ms") << qint64(3600) << QStringLiteral("00:03");
        QTest::newRow("46") << qint64(46) << QStringLiteral("00:46");
        // Zero and negative durations have no text at all. The comparison below turns that absence
        // into an empty string.
        QTest::newRow("0") << qint64(0) << QString();
        QTest::newRow("negative") << qint64(-5) << QString();
        // 7200000 milliseconds are 7200 seconds, or 120 minutes. Minutes run past 59 and are not
        // carried into hours.
        QTest::newRow("7200000") << qint64(7200000) << QStringLiteral("120:00");
    }
    void durationText()
    {
        QFETCH(qint64, duration);
        QFETCH(QString, text);
        QCOMPARE(SquareCardText::duration(duration).value_or(QString()), text);
    }

    void cardTextsAndRanks()
    {
        Fixture f;
        f.make();
        QList<SquareCard> list = cards(QStringLiteral("c"), 10);
        // Card 0 lacks a title and an author to reach both fallback texts. Card 1 gets a name and
        // a count that cannot both fit the card's width.
        list[0].duration = 46;
        list[0].title.clear();
        list[0].author.clear();
        list[1].author = QString(80, QChar(u'名'));
        list[1].fansCnt = 123456789;
        f.boot(groups(2), pageOf(list, 10));
        SquareCardModel *model = f.grid()->cardModel();
        QCOMPARE(model->data(f.row(QStringLiteral("square.card.0.title"))).toString(), QStringLiteral("未命名视频"));
        const QModelIndex first = f.row(QStringLiteral("square.card.0"));
        QCOMPARE(model->data(first, SquareCardModel::AuthorRole).toString(), QStringLiteral("未知作者"));
        // The rank is the row plus one, so identifiers and shown ranks differ by one:
        // square.card.9 has rank 10.
        QCOMPARE(model->data(first, SquareCardModel::RankRole).toString(), QStringLiteral("1"));
        QCOMPARE(model->data(first, SquareCardModel::DurationRole).toString(), QStringLiteral("00:46"));
        QCOMPARE(model->data(f.row(QStringLiteral("square.card.9")), SquareCardModel::RankRole).toString(),
                 QStringLiteral("10"));
        // Paints without trouble, also a long name with a large count.
        f.grid()->viewport()->repaint();
        // Shows that the repaint really reached the card with the long name. Otherwise the paint
        // could have passed simply by skipping it.
        QVERIFY(f.grid()->paintedRows().contains(1));
    }

    void titleBreaksAtLineBreaks_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("one line") << QStringLiteral("爆款标题") << QStringLiteral("爆款标题") << QString();
        QTest::newRow("two lines") << QStringLiteral("第一行\n第二行") << QStringLiteral("第一行")
                                   << QStringLiteral("第二行");
        // A carriage return with its line feed counts as one break, so no empty line appears
        // between the two.
        QTest::newRow("windows break") << QStringLiteral("第一行\r\n第二行") << QStringLiteral("第一行")
                                       << QStringLiteral("第二行");
        // Two lines are kept. The ellipsis goes on the second although that line would fit,
        // because text after it was dropped.
        QTest::newRow("third line elided") << QStringLiteral("一\n二\n三") << QStringLiteral("一")
                                           << QStringLiteral("二…");
        // A break with nothing after it drops no text, so there is no ellipsis here.
        QTest::newRow("trailing break") << QStringLiteral("一\n二\n") << QStringLiteral("一") << QStringLiteral("二");
        // A break at the start is kept: the first line is empty and the text stays on the second.
        QTest::newRow("leading break") << QStringLiteral("\n二") << QString() << QStringLiteral("二");
    }

    void titleBreaksAtLineBreaks()
    {
        QFETCH(QString, title);
        QFETCH(QString, first);
        QFETCH(QString, second);
        Fixture f;
        f.make();
        const QFont font = f.grid()->cardDelegate()->titleFont();
        // At a width of 400 none of the table's short lines has to wrap, so what splits them is
        // the breaks alone.
        const auto lines = SquareCardDelegate::breakTitle(title, font, 400);
        QCOMPARE(lines.first, first);
        QCOMPARE(lines.second, second);
    }

    void longTitleLineWithBreakKeepsTwoLines()
    {
        Fixture f;
        f.make();
        const QFont font = f.grid()->cardDelegate()->titleFont();
        const QFontMetricsF metrics(font);
        const qreal width = 120;
        // The first line wraps: the second holds its rest, marked as cut
        // because the text after the break follows.
        const QString head = QString(30, QChar(u'长'));
        const auto wrapped = SquareCardDelegate::breakTitle(head + QStringLiteral("\n下一行"), font, width);
        QVERIFY(!wrapped.first.isEmpty());
        // The first line must be an unchanged beginning of the title: wrapping there adds no
        // ellipsis and loses no character.
        QVERIFY(head.startsWith(wrapped.first));
        QVERIFY(wrapped.second.endsWith(QStringLiteral("…")));
        // The text after the break must not be pulled up to fill the second line, even though the
        // ellipsis stands for it.
        QVERIFY(!wrapped.second.contains(QStringLiteral("下")));
        // The advance is measured with the ellipsis included, so room for that mark has to be set
        // aside when the line is cut.
        QVERIFY(metrics.horizontalAdvance(wrapped.second) <= width);
        // A long second line is elided to the width.
        const auto cut = SquareCardDelegate::breakTitle(QStringLiteral("短\n") + head, font, width);
        QCOMPARE(cut.first, QStringLiteral("短"));
        QVERIFY(cut.second.endsWith(QStringLiteral("…")));
        QVERIFY(metrics.horizontalAdvance(cut.second) <= width);
    }

    void coverKeepsTheCardsTopCorners()
    {
        Fixture f;
        f.make();
        QList<SquareCard> list = cards(QStringLiteral("c"), 5);
        list[0].title = QStringLiteral("第一行\n第二行");
        f.boot(groups(2), pageOf(list, 5));
        SquareCardGrid *grid = f.grid();
        const QRect card = grid->cardRect(0);
        const QRectF cover = SquareCardDelegate::coverRect(QRectF(card));
        // A colour that does not occur on the cards, so a pixel that still has it was not painted
        // by the grid.
        const QColor page(255, 0, 255);
        QImage image(grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(page);
        // Empty render flags leave out the window background, which the default flags would draw.
        // With it, the page colour outside the cards would be painted over.
        grid->viewport()->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        const auto at = [&image](qreal x, qreal y) { return image.pixelColor(int(x), int(y)); };
        // Outside the rounded top corners: the page.
        QCOMPARE(at(card.left() + 1, card.top() + 1), page);
        QCOMPARE(at(card.right() - 1, card.top() + 1), page);
        // Inside them and along the top edge: the cover (the dark placeholder).
        const QColor middle = at(cover.center().x(), cover.top() + 1);
        QVERIFY(middle != page && middle.lightness() < 80);
        // A circle of radius r crosses the corner's diagonal about 0.29 r in. A point 1 pixel in
        // is therefore outside, and one 6 pixels in is inside, for radii of roughly 4 to 20.
        QVERIFY(at(card.left() + 6, card.top() + 6).lightness() < 80);
        // The cover's bottom corners are square.
        QVERIFY(at(cover.left() + 1, cover.bottom() - 2).lightness() < 80);
        QVERIFY(at(cover.right() - 2, cover.bottom() - 2).lightness() < 80);
    }

    void coversScaledQuicklyWhileTheWidthChanges()
    {
        Fixture f;
        f.make();
        f.boot(groups(2), pageOf(cards(QStringLiteral("c"), 5), 5));
        // The grid measures the hold of its width on this clock, so the test decides to the
        // millisecond when a drag is over.
        FakeClock clock;
        QWidget window;
        (new PictureCache(Clock::system(), false, PictureCache::kCapacity, &window))->provideTo(&window);
        QPointer<SquareCardGrid> grid = new SquareCardGrid(f.store.get(), &clock, true, nullptr, &window);
        grid->resize(1000, 700);
        window.resize(1300, 760);
        window.show();
        // Waiting for exposure first keeps the window's own initial paint events from being
        // mistaken for those the test is about.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int paints = 0;
        EventCounter counter(grid->viewport(), QEvent::Paint, &paints);

        // Whatever its first layout did has held; a change of height alone
        // is no drag.
        Settle::runPending();
        clock.advance(SquareCardGrid::kResizeSettleMs);
        QVERIFY(!grid->isLiveResizing());
        // Only a width change alters the size of the covers, so a new height leaves them smooth
        // and puts no timer on the clock.
        grid->resize(1000, 650);
        QVERIFY(!grid->isLiveResizing());
        QVERIFY(grid->cardDelegate()->smoothCovers());
        QCOMPARE(clock.pendingCount(), 0);

        // The edge dragged: quick covers until the width has held.
        grid->resize(1010, 650);
        QVERIFY(grid->isLiveResizing());
        QVERIFY(!grid->cardDelegate()->smoothCovers());
        // The hold starts anew with each width. If it is 200 ms, changes at 0 and 199 leave the
        // grid still live at 398, and the one millisecond added later ends it.
        clock.advance(SquareCardGrid::kResizeSettleMs - 1);
        grid->resize(1020, 650);
        clock.advance(SquareCardGrid::kResizeSettleMs - 1);
        QVERIFY(grid->isLiveResizing());
        // One entry, although the width changed twice: the second change replaces the waiting
        // timer and does not add another.
        QCOMPARE(clock.pendingCount(), 1);
        // Paints still queued from the resizes are delivered before the count is read. The paint
        // awaited below can then only come from the end of the drag.
        Settle::runPending();
        const int before = paints;
        clock.advance(1);
        QVERIFY(!grid->isLiveResizing());
        QVERIFY(grid->cardDelegate()->smoothCovers());
        QTRY_VERIFY(paints > before);

        // Destroyed while a drag settles: nothing is left on the clock.
        grid->resize(1030, 650);
        QCOMPARE(clock.pendingCount(), 1);
        // Deleting the grid takes it out of the window's children, so the window will not delete
        // it again. The timer must go with it, or the advance below would call into a destroyed
        // grid.
        delete grid.data();
        QCOMPARE(clock.pendingCount(), 0);
        clock.advance(SquareCardGrid::kResizeSettleMs);
    }

    // A card at a new width is drawn without a picture of the whole card:
    // its ground and outline come from pictures of its rounded ends, alike
    // at any height, and a plain fill and lines between them; so each width
    // of a dragged edge costs the pictures of the cards' ends only.
    void aNewWidthMakesNoPictureOfAWholeCard()
    {
        Fixture f;
        f.bootTimedCardsOnePicked(10);
        SquareCardGrid *grid = f.grid();
        for (const int width : {1000, 1013, 1187}) {
            grid->resize(width, grid->height());
            // A fresh recorder for each width, so sizes from one pass cannot hide or spoil the
            // result of another.
            PictureSizes device(grid->viewport()->size());
            grid->viewport()->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
            QVERIFY(!grid->paintedRows().isEmpty());
            // Keeps the loop below from passing on an empty list, which would happen if the cards
            // were drawn without any picture.
            QVERIFY(!device.sizes().isEmpty());
            for (const QSize &size : device.sizes()) {
                // Only the height is limited. A picture of a card's rounded end may be as wide as
                // the card but has to stay under a quarter of its height, while a picture of the
                // whole card would have the full height.
                QVERIFY2(size.height() < grid->cardHeight() / 4,
                         qPrintable(QStringLiteral("%1 x %2 at width %3").arg(size.width()).arg(size.height()).arg(width)));
            }
        }
    }

    // Once the dragged edge holds, the grid shows what a grid laid out at
    // that width from the start shows.
    void aDraggedGridLooksAsOneLaidOutAtItsWidth()
    {
        Fixture f;
        f.bootTimedCardsOnePicked(12);
        FakeClock clock;
        QWidget window;
        (new PictureCache(Clock::system(), false, PictureCache::kCapacity, &window))->provideTo(&window);
        window.resize(1400, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Renders over a colour the cards do not use and without the window background. A
        // difference in where the two grids painted therefore shows up, as well as one in what
        // they painted.
        const auto look = [](SquareCardGrid *grid) {
            QImage image(grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(255, 0, 255));
            grid->viewport()->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
            return image;
        };
        auto *dragged = new SquareCardGrid(f.store.get(), &clock, true, nullptr, &window);
        dragged->resize(1000, 700);
        dragged->show();
        Settle::runPending();
        // Goes through 120 widths. repaint draws at once at each of them, whereas update would
        // merge the requests and leave most widths undrawn.
        for (int width = 1002; width <= 1240; width += 2) {
            dragged->resize(width, 700);
            dragged->viewport()->repaint();
        }
        // Ends on an odd width after a drag through even ones, so 1131 was not laid out on the
        // way. Anything kept from an earlier width would make the picture differ.
        dragged->resize(1131, 700);
        dragged->viewport()->repaint();
        // The comparison needs the drag to be over: until then covers are scaled quickly, and the
        // dragged grid could differ from the fresh one for that reason alone.
        clock.advance(SquareCardGrid::kResizeSettleMs);
        QVERIFY(!dragged->isLiveResizing());
        QVERIFY(dragged->cardDelegate()->smoothCovers());

        auto *fresh = new SquareCardGrid(f.store.get(), &clock, true, nullptr, &window);
        fresh->resize(1131, 700);
        fresh->show();
        Settle::runPending();
        QCOMPARE(dragged->columnWidth(), fresh->columnWidth());
        QVERIFY(look(dragged) == look(fresh));
    }

    // An opaque cover hides the frame's black under it: the frame is filled
    // once, for the rounded top's band (a pass clipped to the band), and the
    // rest only in the strips the cover leaves; under a cover with
    // transparency the frame is filled whole in both passes. (The
    // recording device sees fills, not the clips they are drawn under.)
    void theFramesBlackFillsWhatTheCoverLeaves()
    {
        TestServer server;
        server.setHandler([](const TestServer::RecordedRequest &request) {
            // The extension in the requested path selects the picture: a .png is half transparent,
            // anything else is an opaque JPEG.
            const bool clear = request.path.endsWith(QStringLiteral(".png"));
            return TestServer::Response::make(200, coverPicture(clear ? "png" : "jpeg", clear),
                                              clear ? "image/png" : "image/jpeg");
        });
        Fixture f;
        f.make();
        QList<SquareCard> list = cards(QStringLiteral("c"), 2);
        list[0].coverURL = server.url(QStringLiteral("/cover/0.jpg")).toString();
        list[1].coverURL = server.url(QStringLiteral("/cover/1.png")).toString();
        f.boot(groups(2), pageOf(list, 2));
        SquareCardGrid *grid = f.grid();
        // Covers are asked for by painting the cards, so a paint has to come before the wait for
        // the pictures.
        grid->viewport()->repaint();
        // Waits for both covers to be held and for no load to be running. Rendered sooner, the
        // placeholder would be recorded in their place.
        QTRY_VERIFY(grid->pictures()->count() == 2 && grid->pictures()->busy() == 0);
        PictureSizes device(grid->viewport()->size());
        grid->viewport()->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
        const QList<QRectF> black = device.filled(DSColor::black());
        // Adds up the black inside the given area and counts overlaps as often as they were
        // filled, so the sum divided by the area tells how many times the frame was filled.
        const auto blackIn = [&black](const QRectF &area) {
            qreal filled = 0;
            for (const QRectF &rect : black)
                filled += (rect & area).width() * (rect & area).height();
            return filled;
        };
        const QRectF opaque = SquareCardDelegate::coverRect(QRectF(grid->cardRect(0)));
        const QRectF clear = SquareCardDelegate::coverRect(QRectF(grid->cardRect(1)));
        const qreal area = opaque.width() * opaque.height();
        // Around the opaque one, at most the pixel its fitting leaves along
        // each side.
        QVERIFY(blackIn(opaque) >= area);
        // For a cover frame of 180 by 320 the first fill gives 57600, and the allowance is 1000, a
        // ring one pixel wide. A second whole fill would bring the sum to 115200 and fail.
        QVERIFY(blackIn(opaque) <= area + 2 * (opaque.width() + opaque.height()));
        QCOMPARE(blackIn(clear), 2 * clear.width() * clear.height());
    }

    // A cover arriving while the window's edge is dragged is shown by the
    // paints of the widths that follow and by the one once the width
    // holds, not by a paint of its own between them.
    void aCoverArrivingWhileTheWidthChangesWaitsForItsPaints()
    {
        TestServer server;
        // A held response is not sent until releaseHeld, so the test can place the cover's arrival
        // inside the drag.
        server.setDefaultResponse(
            TestServer::Response::make(200, coverPicture("jpeg", false), "image/jpeg").asHeld());
        Fixture f;
        // The view's own grid unpainted: the one load is this grid's.
        f.make(std::nullopt, nullptr, false);
        QList<SquareCard> list = cards(QStringLiteral("c"), 1);
        list[0].coverURL = server.url(QStringLiteral("/cover/0.jpg")).toString();
        f.boot(groups(2), pageOf(list, 1));
        FakeClock clock;
        QWidget window;
        // The pictures load over a real connection and use the system clock, while the grid below
        // has the fake one. The load can therefore finish while the grid's drag stands still.
        auto *pictures = new PictureCache(Clock::system(), false, PictureCache::kCapacity, &window);
        pictures->provideTo(&window);
        window.resize(1300, 760);
        QPointer<SquareCardGrid> grid = new SquareCardGrid(f.store.get(), &clock, false, nullptr, &window);
        grid->resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        grid->viewport()->repaint();
        // Confirms that the request has reached the server before the drag starts. A load begun
        // later would not be the one this test is about.
        QVERIFY(server.waitForHeld(1));
        Settle::runPending();
        // Ends whatever settling the first layout began, so the grid is in its normal state when
        // the counter is attached.
        clock.advance(SquareCardGrid::kResizeSettleMs);
        int paints = 0;
        EventCounter counter(grid->viewport(), QEvent::Paint, &paints);

        grid->resize(1010, 700);
        // Draws the new width at once, so its paint is part of the count taken below and cannot be
        // confused with one caused by the cover.
        grid->viewport()->repaint();
        QVERIFY(grid->isLiveResizing());
        const int afterWidth = paints;
        server.releaseHeld();
        QTRY_VERIFY(pictures->count() == 1 && pictures->busy() == 0);
        // Gives a paint requested by the arriving cover the chance to happen, without which the
        // unchanged count would prove nothing.
        Settle::runPending();
        QCOMPARE(paints, afterWidth);

        // Once the width holds the grid is painted again, the cover in it.
        clock.advance(SquareCardGrid::kResizeSettleMs);
        QTRY_VERIFY(paints > afterWidth);
        QCOMPARE(grid->paintedRows(), QList<int>{0});
        delete grid.data();
    }

    void pickThroughTheCard()
    {
        Fixture f;
        f.make();
        f.boot(groups(2), pageOf(cards(QStringLiteral("c"), 3), 3));
        SquareCardModel *model = f.grid()->cardModel();
        f.click(QStringLiteral("square.card.1.pick"));
        QCOMPARE(f.store->basket(), (QList<SquareBasketItem>{{QStringLiteral("c1"), QStringLiteral("标题c1")}}));
        // This index is read again after the second click. That works because picking changes the
        // data of the row's parts and leaves the rows in place.
        const QModelIndex pick = f.row(QStringLiteral("square.card.1.pick"));
        QCOMPARE(model->data(pick).toString(), QStringLiteral("已选待复刻"));
        QCOMPARE(model->data(pick, Qt::AccessibleDescriptionRole).toString(), QStringLiteral("已选"));
        QVERIFY(model->data(f.row(QStringLiteral("square.card.1")), SquareCardModel::PickedRole).toBool());
        // The same part works both ways: clicking a picked card again takes it out of the basket,
        // and its texts go back.
        f.click(QStringLiteral("square.card.1.pick"));
        QVERIFY(f.store->basket().isEmpty());
        QCOMPARE(model->data(pick).toString(), QStringLiteral("复刻"));
        QCOMPARE(model->data(pick, Qt::AccessibleDescriptionRole).toString(), QStringLiteral("待复刻"));
    }

    // From the keyboard the grid is one stop named for assistive
    // technology: the arrows walk the cards, up and down by a row of the
    // grid, Space and Return pick the current card or put it back; the ring
    // lies on it.
    void pickFromTheKeyboard()
    {
        Fixture f;
        f.make();
        f.view->activateWindow();
        // Key focus is given to widgets of the active window only, so without this the focus and
        // ring checks would depend on timing.
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        f.boot(groups(2), pageOf(cards(QStringLiteral("c"), 8), 8));
        SquareCardGrid *grid = f.grid();
        const int columns = grid->columnCount();
        // With eight cards the rows run from 0 to 7, and the walk goes to row 1 + columns. Six
        // columns still reach the last card at 7, while seven would lead past the end.
        QVERIFY(columns > 1 && columns < 7);
        QVERIFY(grid->focusPolicy() & Qt::TabFocus);
        QVERIFY(!grid->accessibleName().isEmpty());
        grid->setFocus(Qt::TabFocusReason);
        // Taking focus with no current card makes the first one current, so the arrow keys have a
        // place to start from.
        QCOMPARE(grid->currentIndex().row(), 0);
        QWidget *ring = grid->viewport()->findChild<QWidget *>(QStringLiteral("focus.ring"));
        QVERIFY(ring && ring->isVisible());
        QVERIFY(grid->visualRect(grid->currentIndex()).contains(ring->geometry()));
        QTest::keyClick(grid, Qt::Key_Right);
        QCOMPARE(grid->currentIndex().row(), 1);
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(grid->currentIndex().row(), 1 + columns);
        QTest::keyClick(grid, Qt::Key_Space);
        Settle::runPending();
        const QString id = QStringLiteral("c") + QString::number(1 + columns);
        QCOMPARE(f.store->basket(), (QList<SquareBasketItem>{{id, QStringLiteral("标题") + id}}));
        QTest::keyClick(grid, Qt::Key_Up);
        QCOMPARE(grid->currentIndex().row(), 1);
        // Goes back down to the card picked with Space. Return on it must then undo that pick,
        // which shows that both keys do the same thing.
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_Return);
        Settle::runPending();
        QVERIFY(f.store->basket().isEmpty());
        grid->clearFocus();
        QVERIFY(!ring->isVisible());
    }

    void loadMoreTrigger()
    {
        Fixture f;
        f.make();
        // One card and more to come: asked for at once.
        f.boot(groups(2), pageOf({card(QStringLiteral("one"))}, 50));
        // The single card is the last one and on screen, which is the condition for asking for
        // more, so the second request needs no scrolling.
        QTRY_COMPARE(f.backend->pages.size(), 2);
        QCOMPARE(f.backend->lastPage()->query.page, 2);
        QCOMPARE(f.grid()->loadMoreStarts(), 1);
        // A failed page: no new request until the footer's retry.
        Backend::fail(f.backend->lastPage(), APIError::network(QStringLiteral("offline")));
        Settle::runPending();
        QVERIFY(f.store->loadMoreFailed());
        // Scrolling and resizing would normally bring the last card back into consideration. After
        // a failure they must not ask again, or a broken connection would be asked without end.
        f.grid()->verticalScrollBar()->setValue(10);
        f.grid()->verticalScrollBar()->setValue(0);
        f.grid()->resize(f.grid()->width() - 10, f.grid()->height());
        Settle::runPending();
        QCOMPARE(f.backend->pages.size(), 2);
        QCOMPARE(textOf(f.w(), QStringLiteral("square.footer")), QStringLiteral("加载更多失败了"));
        QVERIFY(shown(f.w(), QStringLiteral("square.footer.retry")));
        find<QAbstractButton>(f.w(), QStringLiteral("square.footer.retry"))->click();
        Settle::runPending();
        QCOMPARE(f.backend->pages.size(), 3);
        QVERIFY(shown(f.w(), QStringLiteral("square.loadmore")));
        // The new last card (on screen) asks for the next page once.
        f.answerPage(pageOf({card(QStringLiteral("two"))}, 50));
        QTRY_COMPARE(f.backend->pages.size(), 4);
        // The failed page was asked again; this is the one after it.
        QCOMPARE(f.backend->lastPage()->query.page, 3);
        // No more: nothing asked.
        f.answerPage(pageOf({card(QStringLiteral("three"))}, 3));
        // Three cards are loaded and the total is now 3, so the store knows the list is complete
        // although the earlier pages announced 50.
        Settle::runPending();
        QCOMPARE(f.backend->pages.size(), 4);
        QCOMPARE(textOf(f.w(), QStringLiteral("square.footer")), QStringLiteral("已加载 3 条 · 到底了"));
        QCOMPARE(find<QLabel>(f.w(), QStringLiteral("square.footer"))->accessibleDescription(), QStringLiteral("到底了"));
    }

    void lastCardOffScreenAsksWhenScrolledTo()
    {
        Fixture f;
        f.make();
        f.boot(groups(2), pageOf(cards(QStringLiteral("c"), 20), 100));
        Settle::runPending();
        // At the fixture's size the twentieth card lies below the visible part, so nothing more
        // has been asked for although 80 cards remain.
        QCOMPARE(f.backend->pages.size(), 1);
        QVERIFY(shown(f.w(), QStringLiteral("square.loadmore")));
        QCOMPARE(textOf(f.w(), QStringLiteral("square.loadmore")), QStringLiteral("滚到底自动加载中 · 已加载 20 条"));
        // Repaints alone never ask.
        f.grid()->viewport()->repaint();
        Settle::runPending();
        QCOMPARE(f.backend->pages.size(), 1);
        f.grid()->verticalScrollBar()->setValue(f.grid()->verticalScrollBar()->maximum());
        QTRY_COMPARE(f.backend->pages.size(), 2);
        // Only visible cards are painted.
        f.grid()->viewport()->repaint();
        // paintedRows tells what the latest paint drew, which is why a repaint comes first. Rows
        // drawn before the scroll no longer count.
        QVERIFY(!f.grid()->paintedRows().contains(0));
        QVERIFY(f.grid()->paintedRows().contains(19));
    }

    void footerCoverNoteInEveryState()
    {
        Fixture f;
        f.make();
        f.boot(groups(2), pageOf(cards(QStringLiteral("c"), 14), 14));
        QCOMPARE(textOf(f.w(), QStringLiteral("square.footer")), QStringLiteral("已加载 14 条 · 到底了"));
        QVERIFY(shown(f.w(), QStringLiteral("square.covernote")));
        QCOMPARE(textOf(f.w(), QStringLiteral("square.covernote")),
                 QStringLiteral("· 封面统一竖屏画框,横屏视频居中显示(同各短视频 APP)"));
        // The list is complete, so the loading line and the retry button have no reason to show.
        // The cover note does not depend on either of them.
        QVERIFY(!shown(f.w(), QStringLiteral("square.loadmore")));
        QVERIFY(!shown(f.w(), QStringLiteral("square.footer.retry")));
    }

    // MARK: empty states

    void emptyReasons()
    {
        Fixture f;
        f.make();
        QList<std::pair<qint64, qint64>> chips{{11, 5}, {12, 4}};
        f.boot({group(1, QStringLiteral("美食"), chips)}, pageOf({}, 0));
        // No accounts, no add-account action: no button.
        QCOMPARE(find<QWidget>(f.w(), QStringLiteral("square.empty"))->accessibleDescription(),
                 QStringLiteral("先创建一个创作账号，才能逛广场和复刻"));
        QVERIFY(!shown(f.w(), QStringLiteral("square.empty.action")));
        int created = 0;
        // From here on the create-account request has a receiver, so the store can offer that
        // action. It makes no difference until the accounts are empty again at the end of the
        // test.
        QObject::connect(f.store.get(), &SquareStore::createAccountRequested, f.store.get(), [&created] { ++created; });
        // The first list was loaded without accounts. Booting with one asks for a page again,
        // which has to be answered before the reason changes.
        spawn(f.store->boot({account(1)}), "test.boot");
        Settle::runPending();
        f.answerPage(pageOf({}, 0));
        // An accounts-less list is gone; now the category reason.
        QCOMPARE(textOf(f.w(), QStringLiteral("square.empty.title")), QStringLiteral("这个垂类暂时还没有数据"));
        auto *button = find<SquareButton>(f.w(), QStringLiteral("square.empty.action"));
        QCOMPARE(button->value(), QStringLiteral("刷新"));
        button->click();
        Settle::runPending();
        // Proves that the button sent a new request: the previous one was already done, so an open
        // one must be new.
        QVERIFY(!f.backend->lastPage()->done);
        f.answerPage(pageOf({}, 0));

        // From here each step adds a narrower condition, and the offered action undoes the latest
        // one: root, sub tag, time window and then search.
        spawn(f.store->selectRoot(1), "test.root");
        Settle::runPending();
        f.answerPage(pageOf({}, 0));
        QCOMPARE(button->value(), QStringLiteral("换个垂类"));
        spawn(f.store->toggleSub(12), "test.sub");
        Settle::runPending();
        f.answerPage(pageOf({}, 0));
        QCOMPARE(textOf(f.w(), QStringLiteral("square.empty.title")), QStringLiteral("「美食 · 美食12」这个组合下还没有爆款"));
        QCOMPARE(button->value(), QStringLiteral("清空二级"));
        button->click();
        Settle::runPending();
        // Clearing the sub tags leaves the root chosen, so the user gets back to the wider
        // category and not to the unfiltered square.
        QVERIFY(f.store->subIds().isEmpty());
        QCOMPARE(f.store->rootId(), std::optional<qint64>(1));
        f.answerPage(pageOf({}, 0));

        // One day is narrower than the three the view starts with, so the empty state offers to
        // widen the window before anything else.
        spawn(f.store->setWindow(SquareWindow::day1), "test.window");
        Settle::runPending();
        f.answerPage(pageOf({}, 0));
        QCOMPARE(textOf(f.w(), QStringLiteral("square.empty.title")),
                 squareBoardLabel(SquareBoard::lowFans) + QStringLiteral(" · ") + squareWindowLabel(SquareWindow::day1)
                     + QStringLiteral(" 没有匹配的视频"));
        QCOMPARE(button->value(), QStringLiteral("放宽到 3 天内"));
        button->click();
        Settle::runPending();
        QCOMPARE(f.store->window(), SquareWindow::day3);
        f.answerPage(pageOf({}, 0));

        auto *field = find<QLineEdit>(f.w(), QStringLiteral("square.search"));
        field->setText(QStringLiteral("火锅"));
        QTest::keyClick(field, Qt::Key_Return);
        Settle::runPending();
        f.answerPage(pageOf({}, 0));
        QCOMPARE(textOf(f.w(), QStringLiteral("square.empty.title")), QStringLiteral("没搜到「火锅」相关的爆款"));
        QVERIFY(shown(f.w(), QStringLiteral("square.empty.hint")));
        QCOMPARE(button->value(), QStringLiteral("清空搜索"));
        button->click();
        // The field is emptied within the click, while the store's keyword is read after the
        // pending work has run.
        QCOMPARE(field->text(), QString());
        Settle::runPending();
        QCOMPARE(f.store->keyword(), QString());
        // The selection from before the search is back.
        QCOMPARE(f.store->rootId(), std::optional<qint64>(1));
        f.answerPage(pageOf({}, 0));

        // Without accounts again: "去创建账号" calls the action.
        spawn(f.store->boot({}), "test.boot");
        Settle::runPending();
        // Without accounts this reason comes before all others, and it appears without a page
        // being answered, although root 1 is still selected.
        QCOMPARE(button->value(), QStringLiteral("去创建账号"));
        button->click();
        QCOMPARE(created, 1);
    }

    // "去创建账号" is offered while someone takes the request: once its
    // receiver is gone, an accounts-less square offers nothing instead of
    // a button that leads nowhere.
    void createAccountOfferEndsWithItsReceiver()
    {
        Fixture f;
        f.make();
        f.boot({group(1, QStringLiteral("美食"), {{11, 5}})}, pageOf({}, 0));
        // This object serves as the connection's context, so destroying it disconnects the lambda
        // and leaves the request without a receiver.
        auto receiver = std::make_unique<QObject>();
        int created = 0;
        QObject::connect(f.store.get(), &SquareStore::createAccountRequested, receiver.get(), [&created] { ++created; });
        // Each new list of accounts, none again, draws the empty state anew.
        const auto accountsAgain = [&f] {
            spawn(f.store->boot({}), "test.boot");
            Settle::runPending();
        };
        accountsAgain();
        auto *button = find<SquareButton>(f.w(), QStringLiteral("square.empty.action"));
        QVERIFY(shown(f.w(), QStringLiteral("square.empty.action")));
        QCOMPARE(button->value(), QStringLiteral("去创建账号"));
        button->click();
        QCOMPARE(created, 1);

        receiver.reset();
        QVERIFY(!f.store->offersCreateAccount());
        // The empty state is drawn for the offer as it stands at that moment, so it has to be
        // drawn anew before the button is checked.
        accountsAgain();
        QCOMPARE(find<QWidget>(f.w(), QStringLiteral("square.empty"))->accessibleDescription(),
                 QStringLiteral("先创建一个创作账号，才能逛广场和复刻"));
        QVERIFY(!shown(f.w(), QStringLiteral("square.empty.action")));
        // click() works on a hidden button as long as it is enabled. The unchanged count shows
        // that nothing is reached even then.
        button->click();
        QCOMPARE(created, 1);
    }

    // MARK: basket

    void basketBar()
    {
        Fixture f;
        f.make();
        spawn(f.store->boot({account(12)}), "test.boot");
        Settle::runPending();
        auto *title = find<QLabel>(f.w(), QStringLiteral("square.basket"));
        QCOMPARE(title->text(), QStringLiteral("已选 0 条爆款"));
        QVERIFY(!find<QAbstractButton>(f.w(), QStringLiteral("square.clear"))->isEnabled());
        QVERIFY(!find<QAbstractButton>(f.w(), QStringLiteral("square.start"))->isEnabled());
        QCOMPARE(textOf(f.w(), QStringLiteral("square.basket.hint")),
                 QStringLiteral("默认复刻给 账号12 · 开始时可再多选账号,每号出 3 篇备选"));
        // Each item needs an id of its own, since toggling one that is already in the basket would
        // remove it.
        for (int i = 0; i < 99; ++i)
            f.store->toggleBasket({QStringLiteral("b") + QString::number(i), QStringLiteral("t")});
        // Read without running pending work: the bar follows the basket's change directly, and so
        // do the checks after it.
        QCOMPARE(title->text(), QStringLiteral("已选 99 条爆款"));
        QCOMPARE(title->accessibleDescription(), QStringLiteral("已选 99"));
        f.store->toggleBasket({QStringLiteral("b99"), QStringLiteral("t")});
        // The hundredth item is where the shown number stops growing. 99 is still written out, 100
        // becomes 99+.
        QCOMPARE(title->text(), QStringLiteral("已选 99+ 条爆款"));
        QCOMPARE(title->accessibleDescription(), QStringLiteral("已选 99+"));
        find<QAbstractButton>(f.w(), QStringLiteral("square.clear"))->click();
        QVERIFY(f.store->basket().isEmpty());
        QCOMPARE(title->text(), QStringLiteral("已选 0 条爆款"));

        // The ids are in no alphabetical order, so the comparison below fails if the basket sorts
        // them and does not keep the order of picking.
        const QList<SquareBasketItem> picks{{QStringLiteral("z"), QStringLiteral("Z")},
                                            {QStringLiteral("a"), QStringLiteral("A")},
                                            {QStringLiteral("m"), QStringLiteral("M")}};
        for (const auto &item : picks)
            f.store->toggleBasket(item);
        find<QAbstractButton>(f.w(), QStringLiteral("square.start"))->click();
        QCOMPARE(f.handed.size(), 1);
        QCOMPARE(f.handed.first(), picks);
        // The bar itself does not empty the basket.
        QCOMPARE(f.store->basket(), picks);
    }

    // MARK: player

    void playerDirectRecoveryAndClose()
    {
        Fixture f;
        f.make();
        QList<SquareCard> list{card(QStringLiteral("d"), QStringLiteral("https://v.example/d.mp4")),
                               card(QStringLiteral("p"))};
        f.boot(groups(2), pageOf(list, 2));
        SquareCardModel *model = f.grid()->cardModel();

        // A card with its own address plays at once.
        const QModelIndex play0 = model->index(SquareCardModel::PlayPart, 0, f.row(QStringLiteral("square.card.0")));
        f.click(QStringLiteral("square.card.0.title"));
        QVERIFY(!f.view->playerSheet());
        QTest::mouseClick(f.grid()->viewport(), Qt::LeftButton, {}, f.grid()->visualRect(play0).center());
        Settle::runPending();
        QVERIFY(f.view->playerSheet());
        // The id tells where the address came from: square- for the card's own, square-preview-
        // for one that was fetched.
        QCOMPARE(f.store->playing()->id, QStringLiteral("square-d"));
        QCOMPARE(f.playback->loads, (QList<QUrl>{QUrl(QStringLiteral("https://v.example/d.mp4"))}));

        // The player fails: one fresh address is fetched.
        auto *sheet = qobject_cast<VideoPlayerSheet *>(f.view->playerSheet());
        // Puts the failure straight into the player's model, as the playback backend here is a
        // fake and plays nothing.
        sheet->model().applyItemStatus(VideoPlayerModel::ItemStatus::Failed, PlaybackFailure::Other);
        Settle::runPending();
        QCOMPARE(f.backend->previews.size(), 1);
        QCOMPARE(f.backend->previews.last()->itemId, QStringLiteral("d"));
        // Every play button is off while the address is fetched.
        QCOMPARE(model->data(play0, Qt::AccessibleDescriptionRole).toString(), QStringLiteral("取地址中"));
        QVERIFY(!(model->flags(model->index(SquareCardModel::PlayPart, 0, f.row(QStringLiteral("square.card.1"))))
                  & Qt::ItemIsEnabled));
        // Only the card whose address is being fetched says so. The other card's button is off as
        // well but keeps its usual description.
        QCOMPARE(model->data(model->index(SquareCardModel::PlayPart, 0, f.row(QStringLiteral("square.card.1"))),
                             Qt::AccessibleDescriptionRole)
                     .toString(),
                 QStringLiteral("可播放"));
        Backend::answer(f.backend->previews.last(), QStringLiteral("https://v.example/fresh.mp4"));
        Settle::runPending();
        QVERIFY(f.view->playerSheet());
        QCOMPARE(f.store->playing()->id, QStringLiteral("square-preview-d"));
        // The old sheet may be deleted by now or merely hidden; either way it must not stay on
        // screen beside its replacement.
        QVERIFY(f.sheets.first().isNull() || !f.sheets.first()->isVisible());
        // A second failure of the same video fetches nothing.
        sheet = qobject_cast<VideoPlayerSheet *>(f.view->playerSheet());
        sheet->model().applyItemStatus(VideoPlayerModel::ItemStatus::Failed, PlaybackFailure::Other);
        Settle::runPending();
        // The retry is counted per video and not per sheet. Otherwise an address that keeps
        // failing would be fetched again and again.
        QCOMPARE(f.backend->previews.size(), 1);

        // Closing the sheet clears what plays.
        sheet->reject();
        Settle::runPending();
        QVERIFY(!f.store->playing());
        QVERIFY(!f.view->playerSheet());

        // A card without an address: preview first.
        const QModelIndex play1 = model->index(SquareCardModel::PlayPart, 0, f.row(QStringLiteral("square.card.1")));
        QTest::mouseClick(f.grid()->viewport(), Qt::LeftButton, {}, f.grid()->visualRect(play1).center());
        Settle::runPending();
        QCOMPARE(f.backend->previews.size(), 2);
        // No sheet opens while the address is being fetched, since there is nothing to play yet.
        QVERIFY(!f.view->playerSheet());
        Backend::answer(f.backend->previews.last(), QStringLiteral("https://v.example/p.mp4"));
        Settle::runPending();
        QVERIFY(f.view->playerSheet());
        QCOMPARE(f.store->playing()->id, QStringLiteral("square-preview-p"));
    }

    // MARK: lifetime

    void destroyedWhileCoversLoad()
    {
        TestServer server;
        // A stream stays open until one side ends it, so all five loads are still running when the
        // view is destroyed.
        server.setDefaultResponse(TestServer::Response::stream(200, "image/jpeg", 100000));
        Fixture f;
        f.make();
        QList<SquareCard> list = cards(QStringLiteral("c"), 5);
        for (int i = 0; i < list.size(); ++i)
            list[i].coverURL = server.url(QStringLiteral("/cover/%1.jpg").arg(i)).toString();
        f.boot(groups(2), pageOf(list, 5));
        f.grid()->viewport()->repaint();
        // Five streams mean that every card's cover has been asked for. Destroying the view
        // earlier could leave some loads that had not begun.
        QVERIFY(server.waitForStreams(5));
        server.pushChunk(QByteArray(1000, 'x'));
        // The grid and its cover cache go with the view; every load stops.
        f.view.reset();
        // The count is taken on the server's side, so it falls to zero only when the connections
        // are really closed and not just forgotten by the grid.
        QTRY_COMPARE(server.streamCount(), 0);
        Settle::runPending();
    }

    void destroyedDuringBoot()
    {
        Fixture f;
        // A keyword is given on purpose: with one, the view would search as soon as the boot ends,
        // and that is what must not happen once it is gone.
        f.make(QStringLiteral("火锅"));
        QTRY_COMPARE(f.backend->tags.size(), 1);
        f.view.reset();
        Settle::runPending();
        // The boot runs on without the view: no search follows.
        Backend::answer(f.backend->tags.last(), groups(2));
        Settle::runPending();
        f.answerPage(pageOf(cards(QStringLiteral("a"), 2), 2));
        // The boot belongs to the store, so its page is still asked for and loaded. The keyword's
        // search belonged to the view and ended with it.
        QCOMPARE(f.backend->pages.size(), 1);
        QVERIFY(f.store->loaded());
    }

    void storeEndsDuringBootReloadAndPreview()
    {
        {
            Fixture f;
            f.make(QStringLiteral("火锅"));
            // The block ends with the tags unanswered, so the fixture takes down the view and then
            // the store in the middle of a boot.
            QTRY_COMPARE(f.backend->tags.size(), 1);
        }
        {
            Fixture f;
            f.make();
            f.boot(groups(2), pageOf(cards(QStringLiteral("a"), 2), 2));
            find<QAbstractButton>(f.w(), QStringLiteral("square.refresh"))->click();
            Settle::runPending();
            // Makes sure the reload is still open when the block ends. With an answered one, the
            // store's end would interrupt nothing.
            QVERIFY(!f.backend->lastPage()->done);
        }
        {
            Fixture f;
            f.make();
            f.boot(groups(2), pageOf(cards(QStringLiteral("a"), 2), 2));
            f.store->play(f.store->cards().first());
            QCOMPARE(f.backend->previews.size(), 1);
            // Here the view alone goes first. The answer that follows must still reach the store,
            // which then holds the video to play with no sheet to show it.
            f.view.reset();
            Settle::runPending();
            Backend::answer(f.backend->previews.last(), QStringLiteral("https://v.example/a.mp4"));
            Settle::runPending();
            QCOMPARE(f.store->playing()->id, QStringLiteral("square-preview-a0"));
        }
        // One more turn after the last fixture is gone, so anything it left queued runs inside
        // this test and not in whatever comes next.
        Settle::runPending();
    }
};

TESSARAN_TEST_MAIN(TestSquareView)
#include "tst_squareview.moc"
