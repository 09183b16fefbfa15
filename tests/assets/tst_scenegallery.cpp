/*
 * Tests for the scene gallery: they drive a SceneGridView over an AssetsStore whose backend is
 * scripted, and check what the view, its card model and the recorded requests show. The usual
 * order is to set the backend's answers, build the view so that it loads them, act on it, let
 * pending work run, then read the result. Cards are looked up as model rows by an identifier such
 * as "scene.card.0.badge", while action bars, popovers and the footer are real widgets found by
 * object name. The tests keep no state in the class, so they do not depend on the order they run
 * in.
 */
#include "AssetsBackend.h"

#include "assets/AssetTexts.h"
#include "assets/AssetUploadChecks.h"
#include "assets/AssetsStore.h"
#include "assets/SceneCardGrid.h"
#include "assets/SceneCardModel.h"
#include "assets/SceneGridView.h"
#include "assets/ScenePicking.h"
#include "client/DSColor.h"
#include "client/OnWorker.h"
#include "ui/PictureCache.h"
#include "ui/SceneThumb.h"
#include "client/Spawn.h"
#include "ui/ThumbImage.h"
#include "scripted/MockCopywritingService.h"
#include "scripted/MockVideoService.h"
#include "support/ButtonKeys.h"
#include "support/FakeClock.h"
#include "support/ImageSamples.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QDragEnterEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace AssetsTest;

namespace {

// The period's picture cache, provided to a lone widget as the root view
// provides its own (the widget's pictures look for it again on the next turn).
void providePictures(QWidget *top)
{
    (new PictureCache(Clock::system(), false, PictureCache::kCapacity, top))->provideTo(top);
}

// The ids run from 100 and the status is 2, except for the scene at standardizingIndex, which gets
// 1; the default of -1 matches no scene. So scenes(3, 1) gives ids 100, 101 and 102 with 101 still
// standardizing. Many tests rely on row n having id 100 + n.
QJsonArray scenes(int count, int standardizingIndex = -1)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(sceneJson(100 + i, i == standardizingIndex ? std::optional<qint64>(1) : std::optional<qint64>(2)));
    return list;
}

// The format is given to save() outright, so the file is a real PNG whatever its name. The path is
// returned so that a test can write the file and keep its path in one step.
QString writePng(const QString &path)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(path, "PNG");
    return path;
}

// Lets the gallery take the store's last change.
void settleCards(const SceneGridView &)
{
    Settle::runPending();
}

// Reads go through the grid's own model, so the tests see the cards the view has taken over and
// not merely what the store holds.
const SceneCardModel *cards(const SceneGridView &view)
{
    return view.grid()->cardModel();
}

// The number of rows (at any depth) carrying the identifier.
int rowsNamed(const SceneGridView &view, const QString &identifier)
{
    // Counting the matches tells an absent row (0) from a single one (1), and a row left behind by
    // an update would show up as 2.
    QList<QModelIndex> found;
    TestUtilsDetail::collectRows(cards(view), QModelIndex(), identifier, found);
    return int(found.size());
}

// An invalid index yields an empty QVariant, so a missing row reads as an empty string. Where an
// empty string is the expected value, another check has to show that the row exists.
QVariant rowData(const SceneGridView &view, const QString &identifier, int role)
{
    return findRowByIdentifier(cards(view), identifier).data(role);
}

// Gives null when there is no such button. A card's bar exists only while something holds it, such
// as the pointer or an armed delete, so a test has to bring the bar up before asking for its
// buttons.
QAbstractButton *barButton(const SceneGridView &view, const QString &name)
{
    return view.findChild<QAbstractButton *>(name);
}

// Where the pointer is over the grid's viewport, told by one kind of event.
enum class PointerEvent { MouseMove, Hover, Enter };

// The event is sent straight to the viewport and handled before the call returns, so the hover
// state can be checked on the next line. The position is in viewport coordinates, the same ones
// cardRect() is given in, and the global position is derived from it so that the two agree.
void pointAt(SceneGridView &view, QPoint at, PointerEvent kind = PointerEvent::MouseMove)
{
    QWidget *viewport = view.grid()->viewport();
    const QPointF global = viewport->mapToGlobal(QPointF(at));
    switch (kind) {
    case PointerEvent::MouseMove: {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), global, Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(viewport, &move);
        break;
    }
    case PointerEvent::Hover: {
        QHoverEvent hover(QEvent::HoverMove, QPointF(at), global, QPointF(at));
        QCoreApplication::sendEvent(viewport, &hover);
        break;
    }
    case PointerEvent::Enter: {
        QEnterEvent enter(QPointF(at), QPointF(at), global);
        QCoreApplication::sendEvent(viewport, &enter);
        break;
    }
    }
}

// Sent to the same viewport that pointAt() uses, and handled at once. A leave event carries no
// position, so the view has to drop its hovered card without one.
void pointerLeaves(SceneGridView &view)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view.grid()->viewport(), &leave);
}

// Collects the regions a widget paints.
class PaintRecorder final : public QObject
{
public:
    // Recording starts here, so a test lets earlier paints finish before making one. Qt drops the
    // event filter by itself when the recorder is destroyed.
    explicit PaintRecorder(QWidget *watched) { watched->installEventFilter(this); }
    // The union of the regions painted since the recorder was made, in the watched widget's
    // coordinates. It is not cleared between events.
    QRegion painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        // False passes the event on, so the watched widget still paints as usual.
        return false;
    }
};

// A shown gallery whose scenes have arrived. The backend's answers must be set before one is made,
// because the constructor waits for the first load. The view keeps a pointer to the fixture's
// store, so the fixture has to be declared first and outlive it. By default the file picker
// returns nothing, as if the user had cancelled.
struct Gallery
{
    explicit Gallery(Fixture &f, std::optional<QString> preset = std::nullopt,
                     PickSceneFile pick = [] { return std::optional<QString>(); })
        : view(f.store.get(), std::move(pick), true, nullptr, std::move(preset))
    {
        view.resize(800, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // An error ends the wait as well, so a failed load does not hold the test up until the
        // timeout.
        QTRY_VERIFY(f.store->loadedTabs().contains(AssetsTab::scene) || f.store->errorMsg());
        settleCards(view);
    }
    SceneGridView view;
};

// The generation-preference saves sent.
int prefsSaves(const Fixture &f)
{
    // Reads go to the same path, so the method tells them apart: whatever is not a GET counts as a
    // save.
    const auto requests = f.api->server.requestsTo(kPrefs);
    return int(std::count_if(requests.cbegin(), requests.cend(),
                             [](const TestServer::RecordedRequest &r) { return r.method != "GET"; }));
}

// The footer's wording is read from its accessible description, not from the label's text.
QString footerPlain(SceneGridView &view)
{
    return view.findChild<QLabel *>(QStringLiteral("scene.footer"))->accessibleDescription();
}

// The drop is sent even when the enter was refused, so the two answers are checked independently.
// Both events only point at the mime data, which is fine because sendEvent() has finished with
// them before the function returns.
void sendDrop(QWidget *target, const QList<QUrl> &urls, bool *entered, bool *dropped)
{
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &enter);
    *entered = enter.isAccepted();
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &drop);
    *dropped = drop.isAccepted();
}

} // namespace

// The scene gallery: its tile, cards, drops, badges and card actions.
class TestSceneGallery final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows sit around the limit of 50: 49 still has room, 50 is exactly full, and 51 is a list
    // already beyond the limit. In the last case the footer keeps the true number and reads 51/50.
    void countsAndTile_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QColor>("border");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("footer");
        const QString upload = QStringLiteral("上传场景图,或直接拖进来\n单张 ≤ 50MB");
        const QString full = QStringLiteral("已达 50 张上限\n先删一张");
        QTest::newRow("49") << 49 << true << QColor(0xD9, 0xCE, 0xFF) << upload << QStringLiteral("可上传")
                            << QStringLiteral("共 49 张");
        QTest::newRow("50") << 50 << false << QColor(0xE5, 0xE5, 0xEA) << full << QStringLiteral("已达上限")
                            << QStringLiteral("50/50 张已满,先删一张再传");
        QTest::newRow("51") << 51 << false << QColor(0xE5, 0xE5, 0xEA) << full << QStringLiteral("已达上限")
                            << QStringLiteral("51/50 张已满,先删一张再传");
    }
    // One count has to give the same answer everywhere: whether the tile is enabled, its border,
    // caption and spoken word, and the footer's text and colour.
    void countsAndTile()
    {
        QFETCH(int, count);
        QFETCH(bool, enabled);
        QFETCH(QColor, border);
        QFETCH(QString, caption);
        QFETCH(QString, word);
        QFETCH(QString, footer);
        Fixture f;
        f.backend.userScenes = scenes(count);
        Gallery g(f);
        SceneUploadTile *tile = g.view.uploadTile();
        QCOMPARE(tile->isEnabled(), enabled);
        QCOMPARE(tile->borderColor(), border);
        QCOMPARE(tile->captionLabel()->text(), caption);
        QCOMPARE(tile->accessibleDescription(), word);
        QCOMPARE(footerPlain(g.view), footer + SceneGridView::footerHint());
        // The colour changes together with the tile: 49 is still muted, while 50 and 51 warn.
        QCOMPARE(g.view.findChild<QLabel *>(QStringLiteral("scene.footer"))->property("countColor").value<QColor>(),
                 count > 49 ? DSColor::warningDeep() : DSColor::inkMuted());
        // Identifiers count from 0, so with 51 scenes the last card is "scene.card.50" in row 50.
        // The list is therefore shown whole, even beyond the upload limit.
        const QModelIndex last = findRowByIdentifier(cards(g.view), QStringLiteral("scene.card.%1").arg(count - 1));
        QVERIFY(last.isValid());
        QCOMPARE(last.row(), count - 1);
    }

    void tileTextsInTheirColours_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QColor>("title");
        QTest::addColumn<QColor>("caption");
        QTest::newRow("room") << 3 << DSColor::brand() << DSColor::brandDeep();
        QTest::newRow("full") << 50 << DSColor::inkFaint() << DSColor::inkFaint();
    }
    void tileTextsInTheirColours()
    {
        // The "+" and the caption are drawn in their colours, not in the
        // button's text colour.
        QFETCH(int, count);
        QFETCH(QColor, title);
        QFETCH(QColor, caption);
        Fixture f;
        f.backend.userScenes = scenes(count);
        Gallery g(f);
        // Glyph edges are blended with the background, so most pixels of a text differ from its
        // colour. One pixel of the exact colour is enough to show which colour the text was drawn
        // in.
        const auto shows = [](QWidget *label, const QColor &color) {
            const QImage picture = label->grab().toImage();
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width(); ++x) {
                    if (QColor(picture.pixel(x, y)) == color)
                        return true;
                }
            }
            return false;
        };
        QVERIFY(shows(g.view.uploadTile()->titleLabel(), title));
        QVERIFY(shows(g.view.uploadTile()->captionLabel(), caption));
    }

    // These are static functions of their arguments, so they are checked without a view or a
    // store.
    void beforeLoadAndStateWords()
    {
        // The second argument says that the list has not been loaded. A dash then stands in for
        // the number, so an unknown count is not shown as 0 scenes.
        QCOMPARE(SceneGridView::footerCountText(0, false), QStringLiteral("共 — 张"));
        UploadFlow flow;
        flow.kind = UploadKind::scene;
        const QList<std::pair<UploadPhase, QString>> words{
            {UploadPhase::idle(), QStringLiteral("可上传")},        {UploadPhase::picked(), QStringLiteral("已选文件")},
            {UploadPhase::uploading(), QStringLiteral("上传中")},   {UploadPhase::processing(), QStringLiteral("标准化中")},
            {UploadPhase::ready(), QStringLiteral("已完成")},       {UploadPhase::failed(QString()), QStringLiteral("上传失败")}};
        for (const auto &[phase, word] : words) {
            flow.phase = phase;
            // The count of 3 is well below the limit, so the word depends on the upload's phase
            // alone.
            QCOMPARE(SceneGridView::tileStateWord(flow, 3), word);
        }
        QCOMPARE(SceneGridView::tileStateWord(std::nullopt, 50), QStringLiteral("已达上限"));
        // The three names cover the rule for the upload's name: the last suffix is cut off, so
        // "海边.v2.jpg" keeps its ".v2"; a name without a suffix stays whole; and ".png", which
        // leaves nothing, falls back to a fixed name.
        QCOMPARE(SceneGridView::uploadName(QStringLiteral("/x/.png")), QStringLiteral("场景图"));
        QCOMPARE(SceneGridView::uploadName(QStringLiteral("/x/海边.v2.jpg")), QStringLiteral("海边.v2"));
        QCOMPARE(SceneGridView::uploadName(QStringLiteral("/x/noext")), QStringLiteral("noext"));
    }

    // Follows the tile through refused drops, an accepted one and a drop while it is busy, and
    // counts the upload requests to show that a refused file is not sent.
    void uploadFacesAndDrops()
    {
        QTemporaryDir dir;
        // A valid picture whose name is nothing but a suffix, so its upload has to use the
        // fallback name.
        const QString first = writePng(dir.filePath(QStringLiteral(".png")));
        const QString second = writePng(dir.filePath(QStringLiteral("b.png")));
        // The suffix is that of a picture but the content is text, so a check by file name alone
        // would let it through.
        QFile text(dir.filePath(QStringLiteral("fake.png")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not an image");
        text.close();
        Fixture f;
        f.backend.userScenes = scenes(2);
        // The delayed answer keeps the store in its uploading phase long enough to look at the
        // busy face and to try a second drop.
        f.backend.pathDelayMs.insert(kSceneUpload, 400);
        Gallery g(f);
        SceneUploadTile *tile = g.view.uploadTile();

        bool entered = false;
        bool dropped = false;
        // Refused at once: a folder, a file that is no image, a remote address.
        for (const QUrl &url : {QUrl::fromLocalFile(dir.path()), QUrl::fromLocalFile(text.fileName()),
                                QUrl(QStringLiteral("https://example.com/a.png"))}) {
            sendDrop(tile, {url}, &entered, &dropped);
            QVERIFY(!entered);
            QVERIFY(!dropped);
        }
        QCOMPARE(f.count(kSceneUpload), 0);

        // Three files: only the first goes, under the fallback name.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second), QUrl::fromLocalFile(second)});
        // The two events are sent by hand here, not through sendDrop(), because the highlight has
        // to be checked between them: on after the enter, off after the drop.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(tile, &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(tile->dropHighlighted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(tile, &drop);
        QVERIFY(drop.isAccepted());
        QVERIFY(!tile->dropHighlighted());
        QTRY_COMPARE(f.store->upload().phase.kind, UploadPhase::Kind::uploading);
        QCOMPARE(tile->face(), SceneUploadTile::Face::Busy);
        QCOMPARE(tile->captionLabel()->text(), f.store->upload().hint);
        QVERIFY(!tile->isEnabled());

        // While busy, another drop is refused.
        sendDrop(tile, {QUrl::fromLocalFile(second)}, &entered, &dropped);
        QVERIFY(!entered);
        QVERIFY(!dropped);
        QTRY_COMPARE(f.count(kSceneUpload), 1);
        const TestServer::RecordedRequest request = f.api->server.requestsTo(kSceneUpload).constFirst();
        // The body is raw bytes, so the fallback name is looked for in its UTF-8 form.
        QVERIFY(request.body.contains("\xe5\x9c\xba\xe6\x99\xaf\xe5\x9b\xbe")); // 场景图
        QVERIFY(!request.body.contains("b.png"));
        // Once the upload has been answered, and what that set going (work
        // on the workers, answers, wake-ups) has run, still only the one
        // request went.
        QTRY_COMPARE(f.store->upload().phase.kind, UploadPhase::Kind::processing);
        // The pool is emptied before the event loop is settled, since a worker that finishes can
        // still hand a result back to this thread and start something there.
        QVERIFY(workerPool().waitForDone(60000));
        QVERIFY(Settle::untilIdle(*f.api));
        QCOMPARE(f.count(kSceneUpload), 1);
    }

    void failedFace()
    {
        QTemporaryDir dir;
        QFile big(dir.filePath(QStringLiteral("big.png")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // One byte above the limit is the smallest size to be refused. Resizing sets the length
        // without the test having to write that much data.
        QVERIFY(big.resize(kPhotoLimitBytes + 1));
        big.close();
        Fixture f;
        f.backend.userScenes = scenes(1);
        // The injected picker returns the oversized file, so the click runs the ordinary pick path
        // without opening a dialog.
        Gallery g(f, std::nullopt, [&] { return std::optional<QString>(big.fileName()); });
        QTest::mouseClick(g.view.uploadTile(), Qt::LeftButton);
        SceneUploadTile *tile = g.view.uploadTile();
        // There is no waiting here: the size is refused before the click returns, and the count of
        // 0 below shows that no request was made.
        QCOMPARE(tile->face(), SceneUploadTile::Face::Failed);
        QCOMPARE(tile->titleLabel()->text(), QStringLiteral("上传失败"));
        QCOMPARE(tile->captionLabel()->text(), f.store->upload().phase.message);
        QVERIFY(!tile->captionLabel()->text().isEmpty());
        QVERIFY(tile->isEnabled()); // a click starts a new pick
        QCOMPARE(f.count(kSceneUpload), 0);
    }

    // Checks how the default accounts of a scene turn into a badge, an outline and a spoken
    // summary, with one scene for each case: two accounts, one unnamed account, and none.
    void badgesAndSummaries()
    {
        Fixture f;
        // The second account has an empty name, so the badge of its default scene has to use the
        // fallback wording.
        f.store->setAccounts(accounts({{1, QStringLiteral("小王")}, {2, QString()}, {3, QStringLiteral("三")}}));
        f.backend.userScenes = QJsonArray{sceneJson(100, 1, QString()), sceneJson(101, 2), sceneJson(102)};
        // The first scene is replaced by one with an empty name and status 1, which brings out the
        // fallback name and the standardizing cover on the same card.
        f.backend.userScenes->replace(0, QJsonObject{{QStringLiteral("id"), 100},
                                                     {QStringLiteral("name"), QString()},
                                                     {QStringLiteral("url"), QStringLiteral("x")},
                                                     {QStringLiteral("standardize_status"), 1}});
        // Accounts 1 and 3 use scene 100 and account 2 uses scene 101. Scene 100 is therefore
        // labelled with 小王 and "+1" for the other account, and scene 102 gets no badge.
        for (quint64 id : {1, 2, 3})
            f.backend.prefs.insert(id, prefsJson(id == 2 ? 101 : 100, QStringLiteral("scene"), QStringLiteral("user")));
        f.backend.defaults = {{1, 1}, {2, 1}, {3, 1}};
        awaitTask(f.store->refreshAll());
        Gallery g(f);
        const SceneCard &first = cards(g.view)->card(0);
        QCOMPARE(rowData(g.view, QStringLiteral("scene.card.0.badge"), Qt::DisplayRole).toString(),
                 QStringLiteral("小王默认 +1"));
        // The outline marks a default scene: brand colour and 2 wide here, against 0.5 for the
        // third card, which no account uses.
        QCOMPARE(SceneCardDelegate::outlineColor(first), DSColor::brand());
        QCOMPARE(SceneCardDelegate::outlineWidth(first), 2.0);
        // The outline is drawn over the parts that reach the card's edge (the
        // standardizing cover here), and they keep the card's corners.
        const QImage picture = g.view.grid()->viewport()->grab(g.view.grid()->cardRect(0)).toImage();
        // A quarter of the way down is clear of the rounded corners, so the pixels at both sides
        // belong to the straight part of the outline.
        const int middle = picture.height() / 4;
        QCOMPARE(QColor(picture.pixel(0, middle)), DSColor::brand());
        QCOMPARE(QColor(picture.pixel(picture.width() - 1, middle)), DSColor::brand());
        // Pixel 4 lies inside the outline, which is 2 wide, so the brand colour must have ended
        // before it. The next two checks tell the cut corner from the cover: its colour is missing
        // at (0, 0) and present near the top centre.
        QVERIFY(QColor(picture.pixel(4, middle)) != DSColor::brand());
        QVERIFY(QColor(picture.pixel(0, 0)) != QColor(0xF2, 0xF2, 0xF7));
        QCOMPARE(QColor(picture.pixel(picture.width() / 2, 10)), QColor(0xF2, 0xF2, 0xF7));
        QCOMPARE(rowData(g.view, QStringLiteral("scene.card.0.state"), Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("2 个账号默认 · 标准化中"));
        QCOMPARE(rowsNamed(g.view, QStringLiteral("scene.card.0.cover")), 1);
        QCOMPARE(rowData(g.view, QStringLiteral("scene.card.0.name"), Qt::DisplayRole).toString(),
                 QStringLiteral("未命名场景"));
        // The fallback is for display only: the accessible description stays empty, so an unnamed
        // scene can still be told from one really called that. The check above has shown that the
        // row exists.
        QCOMPARE(rowData(g.view, QStringLiteral("scene.card.0.name"), Qt::AccessibleDescriptionRole).toString(),
                 QString());
        QCOMPARE(rowData(g.view, QStringLiteral("scene.card.1.badge"), Qt::DisplayRole).toString(),
                 QStringLiteral("未命名账号默认"));
        QCOMPARE(rowsNamed(g.view, QStringLiteral("scene.card.2.badge")), 0);
        QCOMPARE(SceneCardDelegate::outlineWidth(cards(g.view)->card(2)), 0.5);
        QCOMPARE(rowData(g.view, QStringLiteral("scene.card.2.state"), Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("已标准化"));

        // A card made by hand, without the store, to check the wording for three accounts: the
        // first is named and the other 3 - 1 = 2 are counted, which gives "+2".
        SceneCard three;
        three.defaultForTpaIds = {1, 2, 3};
        QCOMPARE(SceneCardModel::badgeText(three, f.store->accountOptions()), QStringLiteral("小王默认 +2"));
        QCOMPARE(SceneCardModel::stateSummary(three), QStringLiteral("3 个账号默认 · 已标准化"));
        // Account 42 is not among the options, so its id goes into the label instead of a name.
        QCOMPARE(SceneCardModel::accountLabel(f.store->accountOptions(), 42), QStringLiteral("账号42"));
    }

    // The same test runs once for each kind of event, because the view has to find the card under
    // the pointer from whichever of them arrives.
    void hoverHandOver_data()
    {
        QTest::addColumn<PointerEvent>("kind");
        QTest::newRow("mouse move") << PointerEvent::MouseMove;
        QTest::newRow("hover") << PointerEvent::Hover;
        QTest::newRow("enter") << PointerEvent::Enter;
    }
    void hoverHandOver()
    {
        QFETCH(PointerEvent, kind);
        Fixture f;
        f.backend.userScenes = scenes(3);
        Gallery g(f);
        SceneCardGrid *grid = g.view.grid();
        // A card's action bar shows while the pointer is over the card.
        QVERIFY(!g.view.findChild<QWidget *>(QStringLiteral("scene.card.0.bar")));
        pointAt(g.view, grid->cardRect(0).center(), kind);
        QCOMPARE(g.view.hoveredCard(), std::optional<quint64>(100));
        QWidget *bar = g.view.findChild<QWidget *>(QStringLiteral("scene.card.0.bar"));
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        // The bar spans its card exactly; barFollowsItsCard() checks where it sits.
        QCOMPARE(bar->width(), grid->cardRect(0).width());
        QCOMPARE(g.view.actionBar(100), bar);
        QVERIFY(barButton(g.view, QStringLiteral("scene.card.0.default"))->isVisible());
        // Straight onto the next card: its bar shows, the first card's goes.
        pointAt(g.view, grid->cardRect(1).center(), kind);
        QCOMPARE(g.view.hoveredCard(), std::optional<quint64>(101));
        // There is one hover bar at a time. The old one is neither returned by actionBar() nor
        // found by name, so a lookup cannot hit a stale button.
        QVERIFY(!g.view.actionBar(100));
        QVERIFY(!g.view.findChild<QWidget *>(QStringLiteral("scene.card.0.bar")));
        QVERIFY(g.view.findChild<QWidget *>(QStringLiteral("scene.card.1.bar"))->isVisible());
        // Off the cards (onto the upload tile's cell), then out of the grid.
        pointAt(g.view, grid->cardRect(0).center() - QPoint(grid->cardRect(0).width(), 0), kind);
        // The upload tile takes the cell before the first card, so one card width to the left of
        // card 0's centre is inside the grid but on no card.
        QCOMPARE(g.view.hoveredCard(), std::nullopt);
        pointAt(g.view, grid->cardRect(1).center(), kind);
        pointerLeaves(g.view);
        QCOMPARE(g.view.hoveredCard(), std::nullopt);
        QVERIFY(!g.view.findChild<QWidget *>(QStringLiteral("scene.card.1.bar")));

        // B's enter arrives before A's leave.
        g.view.cardEntered(100);
        g.view.cardEntered(101);
        // A leave counts only for the card that is hovered. Card 101 has already taken over, so
        // the late leave of card 100 must not clear it; the leave of 101 further down does.
        g.view.cardLeft(100);
        QCOMPARE(g.view.hoveredCard(), std::optional<quint64>(101));
        QVERIFY(!g.view.actionBar(100));
        QVERIFY(g.view.actionBar(101)->isVisible());
        g.view.cardLeft(101);
        QCOMPARE(g.view.hoveredCard(), std::nullopt);
    }

    void barFollowsItsCard()
    {
        // The bar floats over the foot of its card's thumbnail, also after a
        // scroll and after the card moved to another cell.
        Fixture f;
        f.backend.userScenes = scenes(30);
        Gallery g(f);
        SceneCardGrid *grid = g.view.grid();
        pointAt(g.view, grid->cardRect(0).center());
        QWidget *bar = g.view.actionBar(100);
        QVERIFY(bar);
        // The place is worked out from cardRect() at each call, so the same helper gives the right
        // target after a scroll or a new layout.
        const auto footOf = [grid](int row) {
            const QRect card = grid->cardRect(row);
            return QPoint(card.left(), card.top() + SceneCardDelegate::kThumbHeight);
        };
        // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the edge
        // below it. A bar with top 10 and height 5 has its bottom at 14, and 14 + 1 = 15 is where
        // it ends.
        QCOMPARE(bar->geometry().bottomLeft() + QPoint(0, 1), footOf(0));
        g.view.pressDelete(100); // keeps the bar when the pointer goes
        pointerLeaves(g.view);
        grid->verticalScrollBar()->setValue(60);
        QCOMPARE(bar->geometry().bottomLeft() + QPoint(0, 1), footOf(0));
        // A narrower grid: fewer columns, the card elsewhere.
        const int columns = grid->columnCount();
        g.view.resize(500, 700);
        Settle::runPending();
        // Confirms that the resize really changed the layout. With the same number of columns the
        // checks below would show nothing about a moved card.
        QVERIFY(grid->columnCount() < columns);
        QCOMPARE(bar->geometry().bottomLeft() + QPoint(0, 1), footOf(0));
        QCOMPARE(bar->width(), grid->cardRect(0).width());
    }

    void thumbnailsMadeNearTheScreen()
    {
        // Thumbnails are made for the cards within half a screen of the shown
        // part, and kept once made.
        Fixture f;
        f.backend.userScenes = scenes(50);
        Gallery g(f);
        SceneCardGrid *grid = g.view.grid();
        QVERIFY(grid->thumb(0));
        QVERIFY(!grid->thumb(49));
        // A QPointer turns null if its thumbnail is deleted. Together with the comparison after
        // the scroll, it shows that the first thumbnail was kept and not made anew.
        QPointer<SceneThumb> first = grid->thumb(0);
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        QVERIFY(grid->thumb(49));
        QCOMPARE(grid->thumb(0), first.data());
        // Every card on screen is painted with its thumbnail.
        grid->viewport()->repaint();
        // The list of painted rows comes from painting, and repaint() paints before it returns, so
        // the list now describes the scrolled position.
        QVERIFY(grid->paintedRows().contains(49));
        for (int row : grid->paintedRows())
            QVERIFY(grid->thumb(row));
    }

    void placeholderPicturesRenderedOncePerColours()
    {
        // Thumbnails without their image draw their placeholder: one picture
        // for every thumbnail of the same colours, the pixels of each.
        Fixture f;
        f.backend.userScenes = scenes(50);
        Gallery g(f);
        SceneCardGrid *grid = g.view.grid();
        // Rows 0 and 10 have the ids 100 and 110, which end in the same digit, while row 1 has
        // 101. As thumbRows() shows, the last digit picks the placeholder, so the first two share
        // their colours and the third differs.
        QVERIFY(grid->thumb(0) && grid->thumb(1) && grid->thumb(10));
        QVERIFY(grid->thumb(10)->image()->image().isNull());
        const QPixmap first = grid->thumbPicture(0);
        // Copies of one QPixmap share a cache key, so equal keys mean one shared picture and not
        // just two that look alike.
        QCOMPARE(grid->thumbPicture(10).cacheKey(), first.cacheKey());
        QVERIFY(grid->thumbPicture(1).cacheKey() != first.cacheKey());
        // The picture used for painting must match what the thumbnail widget draws itself, pixel
        // for pixel, or a card would change its look depending on which of them is used.
        QCOMPARE(grid->thumbPicture(10).toImage(), grid->thumb(10)->grab().toImage());
        QCOMPARE(grid->thumbPicture(1).toImage(), grid->thumb(1)->grab().toImage());
    }

    void modelFollowsTheStore()
    {
        Fixture f;
        f.store->setAccounts(accounts({{1, QStringLiteral("小王")}}));
        f.backend.userScenes = scenes(3, 1);
        awaitTask(f.store->refreshAll());
        SceneCardModel model(f.store.get());
        // The tester listens to the model for the rest of the test and reports inconsistent
        // indexes or row signals as test failures. Each store change below is therefore also a
        // check of how the model announces its inserted, removed and changed rows.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.rowCount(model.index(1, 0)), 3); // name, state, cover
        // Standardized, and the default of an account: cover out, badge in.
        f.backend.userScenes = scenes(3);
        f.backend.prefs.insert(1, prefsJson(101, QStringLiteral("scene"), QStringLiteral("user")));
        f.backend.defaults = {{1, 1}};
        awaitTask(f.store->refreshAll());
        // The count stays at 3 because one row left and one came: name, state and cover became
        // name, state and badge. The next line tells the two cases apart.
        QCOMPARE(model.rowCount(model.index(1, 0)), 3);
        QCOMPARE(model.index(2, 0, model.index(1, 0)).data(IdentifierRole).toString(), QStringLiteral("scene.card.1.badge"));
        // A scene added at the end, then one taken from the middle.
        f.backend.userScenes = scenes(4);
        awaitTask(f.store->loadScenes(0));
        QCOMPARE(model.rowCount(), 4);
        QJsonArray fewer = scenes(4);
        // Leaves the ids 100, 102 and 103, so a removal in the middle has to shift the later cards
        // up.
        fewer.removeAt(1);
        f.backend.userScenes = fewer;
        awaitTask(f.store->loadScenes(0));
        QCOMPARE(model.rowCount(), 3);
        // The identifier follows the position and not the scene: row 1 is "scene.card.1" before
        // and after the removal, though it now holds scene 102. Code that needs a lasting key has
        // to use SceneIdRole.
        QCOMPARE(model.index(1, 0).data(IdentifierRole).toString(), QStringLiteral("scene.card.1"));
        QCOMPARE(model.index(1, 0).data(SceneCardModel::SceneIdRole).value<quint64>(), quint64(102));
    }

    // Checks which placeholder an id leads to and which addresses are not fetched. The row is the
    // last decimal digit without the sign, so 12 gives 2 and -13 gives 3.
    void thumbRows()
    {
        QCOMPARE(SceneThumb::placeholderRow(12), 2);
        QCOMPARE(SceneThumb::placeholderColors(12),
                 std::make_pair(QColor(QStringLiteral("#C8D5E0")), QColor(QStringLiteral("#6A8098"))));
        QCOMPARE(SceneThumb::placeholderRow(-13), 3);
        // The smallest qint64 has no positive counterpart, so simply negating it would overflow.
        // Its digits are 9223372036854775808, which gives row 8.
        QCOMPARE(SceneThumb::placeholderRow(std::numeric_limits<qint64>::min()), 8);
        QCOMPARE(SceneThumb::placeholderColors(9).second, QColor(QStringLiteral("#8A5F5F")));

        TestServer server;
        // A local path, another scheme, and an address without a scheme. The last one names the
        // port of the running server, so a request made by mistake would be counted there.
        for (const QString &url : {QStringLiteral("/tmp/a.png"), QStringLiteral("ftp://127.0.0.1/a.png"),
                                   QStringLiteral("127.0.0.1:%1/a.png").arg(server.baseUrl().port())}) {
            SceneThumb thumb(url, 0, false);
            QCOMPARE(thumb.image()->state(), ThumbImage::State::Empty);
        }
        // This address could be loaded, but the third argument is true, which keeps the thumbnail
        // on its placeholder.
        SceneThumb scripted(server.url(QStringLiteral("/a.png")).toString(), 0, true);
        QCOMPARE(scripted.image()->state(), ThumbImage::State::Empty);
        // Nothing is loading or waiting to load.
        QVERIFY(Settle::waitForSpawnedTasks());
        // A thumbnail without a picture cache has no queue to ask about, so the check is made only
        // when there is one.
        if (scripted.image()->pictures())
            QCOMPARE(scripted.image()->pictures()->busy() + scripted.image()->pictures()->waiting(), 0);
        // This count means something only after the waiting above, since a request still on its
        // way would not have been counted yet.
        QCOMPARE(server.requestCount(), 0);
    }

    // The preset is taken only when the mock login flag is present too. The argument after the
    // rename flag is used as it stands, even if it starts with a dash or is empty, and an empty
    // preset differs from none. When the flag comes last there is no value to take.
    void renamePresetArguments()
    {
        const QString flag = QStringLiteral("-uiTestSceneRenameText");
        const QString mock = QStringLiteral("-uiTestMockLogin");
        QCOMPARE(sceneRenamePresetFrom({flag, QStringLiteral("新名")}), std::nullopt);
        QCOMPARE(sceneRenamePresetFrom({mock, flag, QStringLiteral("新名")}), std::optional<QString>(QStringLiteral("新名")));
        QCOMPARE(sceneRenamePresetFrom({mock, flag, QStringLiteral("-x")}), std::optional<QString>(QStringLiteral("-x")));
        QCOMPARE(sceneRenamePresetFrom({mock, flag, QString()}), std::optional<QString>(QString()));
        QCOMPARE(sceneRenamePresetFrom({mock, flag}), std::nullopt);
    }

    void buttonsAnswerReturnAndSpace_data()
    {
        addPressKeyRows({QStringLiteral("scene.card.0.default"), QStringLiteral("scene.card.0.rename"),
                         QStringLiteral("scene.card.0.delete"), QStringLiteral("scene.rename.cancel")});
    }

    // A card's action bar and the rename panel's buttons are pressed by
    // Return, Enter and Space alike.
    void buttonsAnswerReturnAndSpace()
    {
        QFETCH(QString, name);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Fixture f;
        // An account and a second scene are needed for the buttons to be enabled:
        // oneSceneAndNoAccounts() shows the default and delete buttons disabled without them.
        f.store->setAccounts(accounts({{1, QStringLiteral("小王")}}));
        f.backend.userScenes = scenes(2);
        Gallery g(f);
        g.view.cardEntered(100);
        // The cancel button belongs to the rename panel and not to the bar, so the panel has to be
        // open before the button can be found and pressed.
        if (name.startsWith(QLatin1String("scene.rename.")))
            g.view.pressRename(100);
        auto *button = g.view.findChild<QAbstractButton *>(name);
        QVERIFY(button && button->isVisible() && button->isEnabled());
        QCOMPARE(clicksFromKey(button, key, modifiers), 1);
    }

    // Walks through the states of one view in sequence: which card has its picker open, which has
    // a delete armed and which is being renamed. Each step starts from the state the one before
    // left, so the order of the blocks matters.
    void cardActionTransitions()
    {
        Fixture f;
        f.store->setAccounts(accounts({{1, QStringLiteral("小王")}, {2, QStringLiteral("小李")}}));
        f.backend.userScenes = scenes(3);
        Gallery g(f);
        SceneGridView &v = g.view;
        const quint64 a = 100;
        const quint64 b = 101;

        // Default toggles the picker; arming a delete closes it.
        v.pressDefault(a);
        QCOMPARE(v.pickingDefaultFor(), std::optional<quint64>(a));
        QVERIFY(v.pickerPopover()->isVisible());
        v.pressDelete(a);
        QCOMPARE(v.pickingDefaultFor(), std::nullopt);
        QVERIFY(!v.pickerPopover()->isVisible());
        QCOMPARE(v.pendingDelete(), std::optional<quint64>(a));
        // No card has been entered so far, so it is the armed delete that keeps this bar and its
        // button in place.
        QAbstractButton *deleteA = barButton(v, QStringLiteral("scene.card.0.delete"));
        QCOMPARE(deleteA->text(), QStringLiteral("确认删除"));
        QCOMPARE(deleteA->accessibleDescription(), QStringLiteral("待确认"));
        QVERIFY(v.actionBar(a)->isVisible()); // the pointer is elsewhere

        // Default of another card disarms.
        v.pressDefault(b);
        QCOMPARE(v.pendingDelete(), std::nullopt);
        // Entering the card brings its bar up, so that the delete button can be read again and
        // shown to be back at its first wording.
        v.cardEntered(a);
        QCOMPARE(barButton(v, QStringLiteral("scene.card.0.delete"))->text(), QStringLiteral("删除"));
        v.cardLeft(a);
        QCOMPARE(v.pickingDefaultFor(), std::optional<quint64>(b));
        v.pressDefault(b);
        QCOMPARE(v.pickingDefaultFor(), std::nullopt);

        // Rename seeds the draft, closes a picker, disarms; a second press closes.
        v.pressDelete(b);
        v.pressDefault(a);
        v.pressRename(b);
        QCOMPARE(v.pickingDefaultFor(), std::nullopt);
        QCOMPARE(v.pendingDelete(), std::nullopt);
        QCOMPARE(v.renamingCard(), std::optional<quint64>(b));
        QCOMPARE(v.renameDraft(), QStringLiteral("s101"));
        auto *hint = v.renamePopover()->findChild<QLabel *>(QStringLiteral("scene.rename.hint"));
        QCOMPARE(hint->text(), QStringLiteral("4/32 个字"));
        // The counter leaves out blanks at both ends: the text is six characters long but counts
        // as 4.
        v.setRenameDraft(QStringLiteral(" 海边日落 "));
        QCOMPARE(hint->text(), QStringLiteral("4/32 个字"));
        v.setRenameDraft(QStringLiteral("海边的日落"));
        QCOMPARE(hint->text(), QStringLiteral("5/32 个字"));
        v.setRenameDraft(QStringLiteral("   "));
        // Blanks alone are not a name, so the validation message takes the counter's place and
        // saving is disabled.
        QCOMPARE(hint->text(), *validateSceneName(QStringLiteral("   ")));
        QVERIFY(!v.renamePopover()->findChild<QWidget *>(QStringLiteral("scene.rename.save"))->isEnabled());
        // The limit includes its last value: 32 characters can be saved, and 33 below cannot.
        v.setRenameDraft(QString(32, QChar(0x4E2D)));
        QCOMPARE(hint->text(), QStringLiteral("32/32 个字"));
        QVERIFY(v.renamePopover()->findChild<QWidget *>(QStringLiteral("scene.rename.save"))->isEnabled());
        v.setRenameDraft(QString(33, QChar(0x4E2D)));
        QVERIFY(!v.renamePopover()->findChild<QWidget *>(QStringLiteral("scene.rename.save"))->isEnabled());
        v.cancelRename();
        QCOMPARE(v.renamingCard(), std::nullopt);
        // The cancelled draft of 33 characters must not come back; opening the panel again starts
        // from the scene's name.
        v.pressRename(b);
        QCOMPARE(v.renameDraft(), QStringLiteral("s101")); // seeded anew
        v.pressRename(b);
        QCOMPARE(v.renamingCard(), std::nullopt);

        // Save sends the text untrimmed and closes at once.
        v.pressRename(a);
        v.setRenameDraft(QStringLiteral(" 新名 "));
        v.saveRename();
        QCOMPARE(v.renamingCard(), std::nullopt);
        QTRY_COMPARE(f.count(QStringLiteral("/api/v1/video/scene/100/rename")), 1);
        // The name is trimmed before it is compared, so this check holds with or without the
        // blanks in the request.
        QCOMPARE(f.api->server.requestsTo(QStringLiteral("/api/v1/video/scene/100/rename"))
                     .constFirst()
                     .jsonBody()
                     .toObject()
                     .value(QStringLiteral("name"))
                     .toString()
                     .trimmed(),
                 QStringLiteral("新名"));

        // Delete: armed, then confirmed.
        v.pressDelete(b);
        // A second press on the same card while it is armed is the confirmation, which clears the
        // pending state at once and sends the request.
        v.pressDelete(b);
        QCOMPARE(v.pendingDelete(), std::nullopt);
        QTRY_COMPARE(f.count(QStringLiteral("/api/v1/video/scene/101")), 1);

        // A picker row saves and closes.
        v.pressDefault(a);
        // The row's name ends in the account's id, so this picks account 1. Nobody has a default
        // yet, hence the description as not selected.
        QAbstractButton *row = v.pickerPopover()->findChild<QAbstractButton *>(QStringLiteral("scene.default.acct.1"));
        QVERIFY(row);
        QCOMPARE(row->accessibleDescription(), QStringLiteral("未选中"));
        row->click();
        QCOMPARE(v.pickingDefaultFor(), std::nullopt);
        QTRY_VERIFY(!f.api->server.requestsTo(kPrefs).isEmpty());
    }

    void panelGoesWithItsCard_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::newRow("rename panel") << true;
        QTest::newRow("default-account picker") << false;
    }
    void panelGoesWithItsCard()
    {
        // A re-read leaves the card out while its panel is open: the panel
        // closes with the card's bar, nothing is sent, and the error line
        // says the scene is gone (naming the unsaved name).
        QFETCH(bool, rename);
        Fixture f;
        f.store->setAccounts(accounts({{1, QStringLiteral("小王")}}));
        f.backend.userScenes = scenes(3);
        Gallery g(f);
        SceneGridView &v = g.view;
        pointAt(v, v.grid()->cardRect(1).center());
        // The bar button is clicked as a user would, so the panel is open and tied to card 101
        // before that card disappears.
        QTest::mouseClick(barButton(v, rename ? QStringLiteral("scene.card.1.rename")
                                              : QStringLiteral("scene.card.1.default")),
                          Qt::LeftButton);
        ScenePopover *panel = rename ? v.renamePopover() : v.pickerPopover();
        QVERIFY(panel->isVisible());
        if (rename)
            v.setRenameDraft(QStringLiteral("海边日落"));
        // With the pointer gone, the open panel is what still holds the card's bar, so both have
        // to go when the scene does.
        pointerLeaves(v);

        QJsonArray left = scenes(3);
        left.removeAt(1);
        f.backend.userScenes = left;
        awaitTask(f.store->loadScenes(0));
        settleCards(v);
        QVERIFY(!v.actionBar(101));
        QVERIFY(!panel->isVisible());
        // The remembered card has to be cleared as well. Otherwise a later save would still be
        // aimed at scene 101.
        QCOMPARE(rename ? v.renamingCard() : v.pickingDefaultFor(), std::nullopt);
        const QString told = rename ? sceneGoneText(SceneGoneAction::rename, QStringLiteral("海边日落"))
                                    : sceneGoneText(SceneGoneAction::setDefault);
        QCOMPARE(f.store->errorMsg(), std::optional<QString>(told));
        QVERIFY(v.findChild<QWidget *>(QStringLiteral("scene.error"))->isVisible());
        QVERIFY(told.contains(QStringLiteral("这张场景已经不在了")));
        if (rename)
            QVERIFY(told.contains(QStringLiteral("「海边日落」")));

        // Saving now does nothing; the other cards' panels still open.
        v.saveRename();
        // Gives a request that was started by mistake the time to go out before the requests are
        // counted.
        Settle::runPending();
        QCOMPARE(f.count(QStringLiteral("/api/v1/video/scene/101/rename")), 0);
        QCOMPARE(prefsSaves(f), 0);
        v.pressRename(102);
        QCOMPARE(v.renamingCard(), std::optional<quint64>(102));
        QVERIFY(v.renamePopover()->isVisible());
    }

    void storeSaysASceneIsGone()
    {
        // A rename or default choice for a scene the list no longer holds
        // sends nothing and says so.
        Fixture f;
        f.store->setAccounts(accounts({{1, QStringLiteral("小王")}}));
        f.backend.userScenes = scenes(2);
        awaitTask(f.store->loadScenes(0));
        // No scene has id 999. The message quotes the name without the blanks around it.
        awaitTask(f.store->renameScene(999, QStringLiteral(" 新名 ")));
        QCOMPARE(f.store->errorMsg(),
                 std::optional<QString>(QStringLiteral("这张场景已经不在了(可能刚被删掉),新名字「新名」没保存")));
        // The first message is cleared so that the one expected next can only come from the
        // default choice.
        f.store->clearError();
        awaitTask(f.store->setAccountDefaultScene(999, 1));
        QCOMPARE(f.store->errorMsg(),
                 std::optional<QString>(QStringLiteral("这张场景已经不在了(可能刚被删掉),没设成账号默认")));
        QCOMPARE(f.count(QStringLiteral("/api/v1/video/scene/999/rename")), 0);
        QCOMPARE(prefsSaves(f), 0);
        // A blank name has nothing to quote, so the message leaves the quotation out instead of
        // showing an empty pair of marks.
        QCOMPARE(sceneGoneText(SceneGoneAction::rename, QStringLiteral("  ")),
                 QStringLiteral("这张场景已经不在了(可能刚被删掉),新名字没保存"));
    }

    // A preset given to the view takes the place of the scene's own name as the starting draft,
    // both in the view's state and in the visible input field.
    void presetSeedsRename()
    {
        Fixture f;
        f.backend.userScenes = scenes(2);
        Gallery g(f, std::optional<QString>(QStringLiteral("预设名")));
        g.view.pressRename(100);
        QCOMPARE(g.view.renameDraft(), QStringLiteral("预设名"));
        QCOMPARE(g.view.renamePopover()->findChild<QLineEdit *>(QStringLiteral("scene.rename.field"))->text(),
                 QStringLiteral("预设名"));
    }

    void oneSceneAndNoAccounts()
    {
        Fixture f;
        f.backend.userScenes = scenes(1);
        Gallery g(f);
        g.view.cardEntered(100);
        QAbstractButton *deleteButton = barButton(g.view, QStringLiteral("scene.card.0.delete"));
        QAbstractButton *defaultButton = barButton(g.view, QStringLiteral("scene.card.0.default"));
        // The last scene cannot be deleted, and the button says so in its description and its
        // tooltip. addedSceneLeavesTheCardsInPlace() checks that this follows the number of scenes
        // while the bar is shown.
        QVERIFY(!deleteButton->isEnabled());
        QCOMPARE(deleteButton->accessibleDescription(), QStringLiteral("不可删除"));
        QCOMPARE(deleteButton->toolTip(), QStringLiteral("只剩一张场景时删不动(后端 scene/:id 会拒)"));
        QVERIFY(!defaultButton->isEnabled());
        QCOMPARE(defaultButton->accessibleDescription(), QStringLiteral("未被任何账号选为默认"));
        // The rename button's description carries the scene's current name.
        QCOMPARE(barButton(g.view, QStringLiteral("scene.card.0.rename"))->accessibleDescription(), QStringLiteral("s100"));
    }

    void popoverAnchorPressLeavesItClosed()
    {
        Fixture f;
        f.store->setAccounts(accounts({{1, QStringLiteral("小王")}}));
        f.backend.userScenes = scenes(2);
        Gallery g(f);
        pointAt(g.view, g.view.grid()->cardRect(0).center());
        QAbstractButton *anchor = barButton(g.view, QStringLiteral("scene.card.0.default"));
        QTest::mouseClick(anchor, Qt::LeftButton);
        ScenePopover *picker = g.view.pickerPopover();
        QVERIFY(picker->isVisible());
        QCOMPARE(g.view.pickingDefaultFor(), std::optional<quint64>(100));

        // The press on the anchor reaches the popup, which closes; the press
        // is not replayed onto the button.
        const QPoint onAnchor = picker->mapFromGlobal(anchor->mapToGlobal(anchor->rect().center()));
        // An open popup receives presses made outside it, so the press is sent to the picker, at
        // the point that corresponds to the anchor's centre.
        QTest::mousePress(picker, Qt::LeftButton, {}, onAnchor);
        QTRY_VERIFY(!picker->isVisible());
        // The button gets a release without having seen the press, so no click may come of it. A
        // click would open the picker again for the same card.
        QTest::mouseRelease(anchor, Qt::LeftButton, {}, anchor->rect().center());
        Settle::runPending();
        QCOMPARE(g.view.pickingDefaultFor(), std::nullopt);
        QVERIFY(!picker->isVisible());
    }

    // Runs an upload from the click to the standardized card against the mock service, and follows
    // the tile and the new card through each phase.
    void scriptedUploadTurnsStandardized()
    {
        // The video service and the store share this clock, so the standardizing goes on when the
        // test moves the time and not by real waiting.
        FakeClock clock;
        MockVideoService::Options options;
        options.clock = &clock;
        AssetsStore store(MockVideoService::create(options), nullptr, MockCopywritingService::create(&Clock::system()), &clock);
        QTemporaryDir dir;
        const QString sample = *makeSampleSceneFile(dir.filePath(QStringLiteral("samples")));
        SceneGridView view(&store, [sample] { return std::optional<QString>(sample); }, true, nullptr, std::nullopt);
        view.resize(900, 700);
        view.show();
        QTRY_VERIFY(store.loadedTabs().contains(AssetsTab::scene));
        const qsizetype before = store.scenes().size();
        QCOMPARE(before, 4);
        // One of the four scenes is still standardizing from the start, which is separate from the
        // upload made below.
        QCOMPARE(store.scenes().at(3).standardizeStatus, std::optional<qint64>(1)); // 6004

        QTest::mouseClick(view.uploadTile(), Qt::LeftButton);
        QTRY_VERIFY(store.upload().phase.kind == UploadPhase::Kind::processing);
        QCOMPARE(view.uploadTile()->face(), SceneUploadTile::Face::Busy);
        QCOMPARE(view.uploadTile()->captionLabel()->text(), store.upload().hint);
        QCOMPARE(store.scenes().size(), before + 1);
        // The store has the new scene already; the model may take it over a little later, so this
        // is waited for.
        QTRY_COMPARE(view.grid()->cardModel()->rowCount(), int(before + 1));
        QCOMPARE(view.grid()->cardModel()->card(int(before)).name, QStringLiteral("sample-scene"));
        // The time is moved in steps, and after each the phase is looked at, until the upload is
        // ready or the limit is reached.
        QVERIFY(clock.advanceUntil([&] { return store.upload().phase.kind == UploadPhase::Kind::ready; }, 500, 60000));
        QTRY_COMPARE(view.uploadTile()->accessibleDescription(), QStringLiteral("已完成"));
        QCOMPARE(view.uploadTile()->face(), SceneUploadTile::Face::Idle);
        // The uploaded scene was appended, so its index is the old count: with 4 scenes before, it
        // is "scene.card.4".
        QTRY_COMPARE(rowData(view, QStringLiteral("scene.card.%1.state").arg(before), Qt::AccessibleDescriptionRole)
                         .toString(),
                     QStringLiteral("已标准化"));
    }

    void pollLeavesUnchangedCardsAlone()
    {
        Fixture f;
        f.backend.userScenes = scenes(4, 2);
        Gallery g(f);
        SceneCardGrid *grid = g.view.grid();
        // The pointers turn null when a thumbnail is deleted, so they show whether an unchanged
        // card kept its widget through the poll.
        QList<QPointer<SceneThumb>> before;
        for (int i = 0; i < 4; ++i)
            before.append(grid->thumb(i));
        QVERIFY(!before.at(2)); // the cover stands in its place
        const QRect cell = grid->cardRect(2);
        // Made after the gallery has settled, so the paints recorded are those the poll leads to.
        PaintRecorder paints(grid->viewport());
        // The poll finds the third scene standardized; the others as they were.
        f.backend.userScenes = scenes(4);
        awaitTask(f.store->loadScenes(0));
        settleCards(g.view);
        // The changed card keeps its cell; the others are not painted again
        // and keep their thumbnails (no new load).
        QCOMPARE(grid->cardRect(2), cell);
        // Repainting a neighbour or making its thumbnail again would be flicker and extra loading
        // on each poll, so both are ruled out for the three unchanged cards.
        for (int i : {0, 1, 3}) {
            QVERIFY(!paints.painted.intersects(grid->cardRect(i)));
            QVERIFY(before.at(i));
            QCOMPARE(grid->thumb(i), before.at(i).data());
        }
        QVERIFY(grid->thumb(2));
        QCOMPARE(rowData(g.view, QStringLiteral("scene.card.2.state"), Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("已标准化"));
        QCOMPARE(rowsNamed(g.view, QStringLiteral("scene.card.2.cover")), 0);
        QVERIFY(paints.painted.contains(cell.center()));
    }

    void addedSceneLeavesTheCardsInPlace()
    {
        Fixture f;
        f.backend.userScenes = scenes(1);
        Gallery g(f);
        SceneCardGrid *grid = g.view.grid();
        QPointer<SceneThumb> first = grid->thumb(0);
        QVERIFY(first);
        g.view.cardEntered(100);
        QVERIFY(!barButton(g.view, QStringLiteral("scene.card.0.delete"))->isEnabled());
        // A second scene: the first card stays and can be deleted now.
        const QRect cell = grid->cardRect(0);
        f.backend.userScenes = scenes(2);
        awaitTask(f.store->loadScenes(0));
        settleCards(g.view);
        QVERIFY(first);
        QCOMPARE(grid->thumb(0), first.data());
        QCOMPARE(grid->cardRect(0), cell);
        // The card was not entered again, so the bar already on screen has to be updated in place
        // when the number of scenes changes.
        QVERIFY(barButton(g.view, QStringLiteral("scene.card.0.delete"))->isEnabled());
        QVERIFY(findRowByIdentifier(cards(g.view), QStringLiteral("scene.card.1")).isValid());
        // Back to one: it cannot again.
        f.backend.userScenes = scenes(1);
        awaitTask(f.store->loadScenes(0));
        settleCards(g.view);
        QCOMPARE(grid->thumb(0), first.data());
        QVERIFY(!barButton(g.view, QStringLiteral("scene.card.0.delete"))->isEnabled());
    }

    void tileAsTallAsACardAndBarTextsWhole()
    {
        Fixture f;
        f.store->setAccounts(accounts({{1, QStringLiteral("小王")}}));
        f.backend.userScenes = scenes(3);
        awaitTask(f.store->refreshAll());
        Gallery g(f);
        g.view.resize(1100, 760);
        Settle::runPending();
        SceneUploadTile *tile = g.view.uploadTile();
        QVERIFY(tile->height() >= 196);
        // The tile shares the grid with the cards, so a shorter one would leave a gap in its row.
        QVERIFY(tile->height() >= g.view.grid()->cardRect(0).height());
        // The bar's default button shows its whole text.
        g.view.cardEntered(cards(g.view)->card(0).id);
        Settle::runPending();
        QAbstractButton *button = barButton(g.view, QStringLiteral("scene.card.0.default"));
        QVERIFY(button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("设为账号默认"));
        // The width is measured with the button's own font, with 4 pixels to spare, so a cut-off
        // text would fail here.
        QVERIFY(button->width() >= button->fontMetrics().horizontalAdvance(button->text()) + 4);
    }

    void gridTakesItsFullHeightAtOnce()
    {
        // A long list's cards all have their place from the first change, so
        // the footer under the grid and the scroll bar do not move as they
        // are painted.
        Fixture f;
        f.backend.userScenes = scenes(50);
        // The view is built here and not through Gallery, because the handler below must be
        // connected before the first scenes arrive.
        SceneGridView view(f.store.get(), {}, true, nullptr, std::nullopt);
        view.resize(800, 700);
        QScrollBar *scroll = view.grid()->verticalScrollBar();
        std::optional<int> firstRange;
        // Keeps the scroll range seen at the first change and ignores later ones. The range must
        // already be final when this handler runs, so a layout that grew as cards were painted
        // would fail the comparison below.
        connect(f.store.get(), &AssetsStore::scenesChanged, &view, [&] {
            if (!firstRange)
                firstRange = scroll->maximum();
        });
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.grid()->cardModel()->rowCount(), 50);
        settleCards(view);
        QCOMPARE(firstRange, std::optional<int>(scroll->maximum()));
        // Just room for every row.
        auto *footer = view.findChild<QLabel *>(QStringLiteral("scene.footer"));
        const int lastBottom = view.grid()->cardRect(49).bottom() + 1;
        // The footer must begin below the last card, and no more than 12 pixels below it. The
        // message prints both positions when the check fails.
        QVERIFY2(footer->y() >= lastBottom && footer->y() <= lastBottom + 12,
                 qPrintable(QStringLiteral("%1 %2").arg(footer->y()).arg(lastBottom)));
    }

    void loadedThumbnailIsPaintedIntoItsCard()
    {
        // A thumbnail that arrives repaints its card, which shows the
        // picture where the placeholder was, cut to the card's corners.
        QImage image(90, 160, QImage::Format_RGB32);
        image.fill(QColor(20, 160, 40));
        // PNG keeps the colour exactly, so the pixels on screen can be compared for equality.
        const QByteArray png = ImageSamples::encoded(image, "PNG");
        TestServer pictures;
        // The headers are sent at once and the body only when the test pushes it, so the
        // placeholder can settle on screen before the picture arrives.
        pictures.setDefaultResponse(TestServer::Response::stream(200, "image/png", png.size()));
        Fixture f;
        QJsonObject scene = sceneJson(100, std::optional<qint64>(2));
        scene.insert(QStringLiteral("url"), pictures.url(QStringLiteral("/s.png")).toString());
        f.backend.userScenes = QJsonArray{scene};
        // Away from the window's corner, as in the assets section.
        QWidget window;
        // The cache is provided to the window, from where the thumbnails of the view inside it can
        // find it.
        providePictures(&window);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(40, 30, 0, 0);
        auto &view = *new SceneGridView(f.store.get(), {}, false, &window, std::nullopt);
        column->addWidget(&view);
        window.resize(840, 730);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SceneCardGrid *grid = view.grid();
        QVERIFY(pictures.waitForStreams(1));
        QVERIFY(grid->thumb(0));
        Settle::runPending();
        // Started while the picture is still outstanding and earlier paints are done, so a paint
        // of the card recorded from here on comes from its arrival.
        PaintRecorder paints(grid->viewport());
        QVERIFY(pictures.pushChunk(png));
        QTRY_COMPARE(grid->thumb(0)->image()->state(), ThumbImage::State::Loaded);
        QTRY_VERIFY(paints.painted.contains(grid->cardRect(0).center()));
        const QRect card = grid->cardRect(0);
        const QImage picture = grid->viewport()->grab(card).toImage();
        QCOMPARE(QColor(picture.pixel(card.width() / 2, SceneCardDelegate::kThumbHeight / 2)), QColor(20, 160, 40));
        QVERIFY(QColor(picture.pixel(0, 0)) != QColor(20, 160, 40));
        // The whole window is grabbed as well, because the layout's margins shift the view by 40
        // and 30 pixels. A picture painted without that offset could look right in the viewport's
        // own grab and still be misplaced here.
        const QImage whole = window.grab().toImage();
        const QPoint middle = grid->viewport()->mapTo(&window, card.topLeft())
            + QPoint(card.width() / 2, SceneCardDelegate::kThumbHeight / 2);
        QCOMPARE(QColor(whole.pixel(middle)), QColor(20, 160, 40));
    }

    void thumbnailLoadsForItsFrame()
    {
        // A thumbnail made before its card is drawn (just below the shown
        // part) is decoded for the card's frame, not for a widget's
        // default size, so drawing it later fetches nothing again.
        const QByteArray jpeg = ImageSamples::encoded(ImageSamples::noise(QSize(540, 960), 5), "JPEG");
        TestServer pictures;
        pictures.setDefaultResponse(TestServer::Response::make(200, jpeg, "image/jpeg"));
        Fixture f;
        QJsonArray list;
        // Each scene has an address of its own, so the requests for a single card can be counted
        // at the end.
        for (int i = 0; i < 24; ++i) {
            QJsonObject scene = sceneJson(100 + i, std::optional<qint64>(2));
            scene.insert(QStringLiteral("url"), pictures.url(QStringLiteral("/s%1.jpg").arg(i)).toString());
            list.append(scene);
        }
        f.backend.userScenes = list;
        SceneGridView view(f.store.get(), {}, false, nullptr, std::nullopt);
        providePictures(&view);
        view.resize(800, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        SceneCardGrid *grid = view.grid();
        QTRY_COMPARE(grid->cardModel()->rowCount(), 24);
        int last = 0;
        // Finds the first card that is wholly outside the shown part. It is close enough for its
        // thumbnail to have been made, but it has not been drawn yet.
        while (grid->cardRect(last).intersects(grid->viewport()->rect()))
            ++last;
        QVERIFY(grid->thumb(last));
        QTRY_COMPARE(grid->thumb(last)->image()->state(), ThumbImage::State::Loaded);
        const QImage decoded = grid->thumb(last)->image()->image();
        // A picture decoded for a smaller size would have to be fetched again or stretched once
        // the card came into view.
        QVERIFY2(decoded.width() >= grid->columnWidth() && decoded.height() >= SceneCardDelegate::kThumbHeight,
                 qPrintable(QStringLiteral("%1x%2").arg(decoded.width()).arg(decoded.height())));
        // Brings the card on screen, the moment at which a wrongly sized picture would be
        // requested a second time.
        grid->scrollTo(grid->cardModel()->index(last, 0));
        grid->viewport()->repaint();
        QVERIFY(grid->paintedRows().contains(last));
        Settle::runPending();
        QCOMPARE(pictures.requestsTo(QStringLiteral("/s%1.jpg").arg(last)).size(), 1);
    }

    void realPointerMoveShowsTheBar()
    {
        // The pointer moved by the window system over a card, as a user's.
        Fixture f;
        f.backend.userScenes = scenes(3);
        Gallery g(f);
        SceneCardGrid *grid = g.view.grid();
        // This goes through the window system, unlike pointAt(), so the hover arrives some time
        // later and is waited for.
        QTest::mouseMove(grid->viewport(), grid->cardRect(2).center());
        QTRY_COMPARE(g.view.hoveredCard(), std::optional<quint64>(102));
        QWidget *bar = g.view.findChild<QWidget *>(QStringLiteral("scene.card.2.bar"));
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        QAbstractButton *rename = barButton(g.view, QStringLiteral("scene.card.2.rename"));
        QTest::mouseClick(rename, Qt::LeftButton);
        QCOMPARE(g.view.renamingCard(), std::optional<quint64>(102));
        QVERIFY(g.view.renamePopover()->isVisible());
    }

    void loadedImageCoversItsPlaceholder_data()
    {
        QTest::addColumn<bool>("alpha");
        QTest::newRow("opaque JPEG") << false;
        QTest::newRow("PNG with transparency") << true;
    }
    void loadedImageCoversItsPlaceholder()
    {
        // A loaded opaque picture covers the frame: repainting it does not
        // paint the placeholder under it again. One with transparency does.
        QFETCH(bool, alpha);
        QImage image(60, 100, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        image.fill(alpha ? QColor(10, 20, 30, 128) : QColor(10, 20, 30));
        TestServer server;
        server.setDefaultResponse(TestServer::Response::make(200, ImageSamples::encoded(image, alpha ? "PNG" : "JPEG"),
                                                             alpha ? "image/png" : "image/jpeg"));
        SceneThumb thumb(server.url(QStringLiteral("/a.img")).toString(), 3, false);
        providePictures(&thumb);
        thumb.resize(150, 156);
        thumb.show();
        QVERIFY(QTest::qWaitForWindowExposed(&thumb));
        QTRY_COMPARE(thumb.image()->state(), ThumbImage::State::Loaded);
        // Lets the paints caused by the loading itself pass, so the counter below starts from a
        // quiet widget.
        Settle::runPending();
        int paints = 0;
        EventCounter placeholderPaints(thumb.image()->placeholder(), QEvent::Paint, &paints);
        const QList<QWidget *> layers = thumb.image()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        // Every layer but the placeholder is updated. Qt paints the widgets underneath only where
        // those above are not opaque, so a paint reaching the placeholder shows that the picture
        // lets it through.
        for (QWidget *layer : layers) {
            if (layer != thumb.image()->placeholder())
                layer->update();
        }
        Settle::runPending();
        // Both directions are checked: no paint of the placeholder under the JPEG, and at least
        // one under the half-transparent PNG.
        QCOMPARE(paints > 0, alpha);
    }

    void destroyedWhileThumbnailsLoad()
    {
        TestServer pictures;
        // A length of 100000 is announced but only 1000 bytes are pushed, so no thumbnail can
        // finish before the view is deleted.
        pictures.setDefaultResponse(TestServer::Response::stream(200, "image/jpeg", 100000));
        Fixture f;
        QJsonArray list;
        for (int i = 0; i < 40; ++i) {
            QJsonObject scene = sceneJson(100 + i, std::optional<qint64>(2));
            scene.insert(QStringLiteral("url"), pictures.url(QStringLiteral("/s%1.jpg").arg(i)).toString());
            list.append(scene);
        }
        f.backend.userScenes = list;
        auto *view = new SceneGridView(f.store.get(), {}, false, nullptr, std::nullopt);
        providePictures(view);
        view->resize(800, 700);
        view->show();
        // Thumbnails on their way.
        QVERIFY(pictures.waitForStreams(3));
        pictures.pushChunk(QByteArray(1000, 'x'));
        delete view;
        // The streams end only when the client side lets go, so reaching 0 shows that the loads
        // were given up along with the view and its picture cache.
        QTRY_COMPARE(pictures.streamCount(), 0);
        Settle::runPending();
        QCOMPARE(f.store->scenes().size(), 40);
    }

    // The gallery goes with its default picker open: the picker goes with
    // it, and its dismissal tells nobody.
    void destroyedWithAPopoverOpen()
    {
        Fixture f;
        f.store->setAccounts(accounts({{1, QStringLiteral("小王")}}));
        f.backend.userScenes = scenes(2);
        // Held by a pointer so that the gallery can be destroyed in the middle of the test while
        // the fixture and its store live on.
        auto gallery = std::make_unique<Gallery>(f);
        gallery->view.pressDefault(100);
        // Turns null when the picker is deleted, which shows that it does not outlive the gallery.
        QPointer<ScenePopover> picker = gallery->view.pickerPopover();
        QVERIFY(picker->isVisible());
        gallery.reset();
        QVERIFY(!picker);
        Settle::runPending();
        QCOMPARE(f.store->scenes().size(), 2);
    }

    void destroyedWhileLoading()
    {
        Fixture f;
        f.backend.userScenes = scenes(2);
        // The delay keeps the load under way long enough to delete the view during it.
        f.backend.delayMs = 300;
        auto *view = new SceneGridView(f.store.get(), {}, true, nullptr, std::nullopt);
        view->show();
        QTRY_VERIFY(f.store->loading());
        delete view;
        // The load belongs to the store, so it must run to its end, and its two scenes must
        // arrive, after the view that was waiting for it is gone.
        QTRY_VERIFY(!f.store->loading());
        Settle::runPending();
        QCOMPARE(f.store->scenes().size(), 2);
    }
};

// The test class is declared in a source file and not in a header, so its generated meta-object
// code has to be included here, after the class.
TESSARAN_TEST_MAIN(TestSceneGallery)
#include "tst_scenegallery.moc"
