#include "../assets/AssetsBackend.h"
#include "FakeAvatarServices.h"

#include "assets/AssetsStore.h"
#include "avatars/AvatarGridView.h"
#include "avatars/AvatarSetsStore.h"
#include "avatars/AvatarSquareCover.h"
#include "avatars/AvatarTileView.h"
#include "avatars/NewAvatarNote.h"
#include "avatars/VoicePreviewPlayer.h"
#include "client/DSColor.h"
#include "client/Spawn.h"
#include "ui/PictureCache.h"
#include "ui/WidgetPaint.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestServer.h"
#include "support/TestUtils.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QTest>
#include <QVBoxLayout>

using namespace AssetsTest;

// Lets the enum travel through a QTest data column, as tilesKeepNoPicture needs. It has to stand
// at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(AvatarTileState)

namespace {

// The period's picture cache, provided to a lone widget as the root view
// provides its own (the widget's pictures look for it again on the next turn).
void providePictures(QWidget *top)
{
    (new PictureCache(Clock::system(), false, PictureCache::kCapacity, top))->provideTo(top);
}

// Status 4 by default, the one tiles_data expects to read "就绪". The object has no account field,
// which filterMatchingNoneIsEmpty depends on.
QJsonObject avatarJson(quint64 id, qint64 status = 4, const QString &voice = QString(), const QString &triview = QString())
{
    QJsonObject o{{QStringLiteral("id"), qint64(id)},
                  {QStringLiteral("status"), status},
                  {QStringLiteral("name"), QStringLiteral("a%1").arg(id)}};
    // An empty voice or picture leaves its key out altogether, so the store sees a missing field
    // rather than an empty string.
    if (!voice.isEmpty())
        o.insert(QStringLiteral("voice_url"), voice);
    if (!triview.isEmpty())
        o.insert(QStringLiteral("triview_url"), triview);
    return o;
}

// Ids run from 1 while tiles are indexed from 0, so the tile at index i shows avatar i + 1. A
// count of 0 gives an empty list.
QJsonArray avatarsJson(int count)
{
    QJsonArray list;
    for (int i = 1; i <= count; ++i)
        list.append(avatarJson(i));
    return list;
}

// Opens no audio device and reports no events, because the factory in Grid drops the callbacks it
// is given. A started voice therefore does not finish by itself and stays playing until the grid
// stops it.
class SilentPlayback final : public VoicePlayback
{
public:
    void play() override {}
};

// Owns the view and everything it talks to. The view's callbacks capture this object's address, so
// a Grid must stay where it was built; tests that need to end one early hold it in a unique_ptr.
struct Grid
{
    // Tests pass show = false in order to fill f.backend first; otherwise the first load would run
    // against the backend's initial data.
    explicit Grid(bool show = true, AvatarGridView::SidePanelFactory sidePanel = {})
    {
        setsService = std::make_shared<AvatarsTest::FakeSets>();
        sets = std::make_shared<AvatarSetsStore>(setsService);
        auto player = std::make_unique<VoicePreviewPlayer>(
            [](const QUrl &, VoicePlayback::Events) { return std::make_unique<SilentPlayback>(); });
        view = std::make_unique<AvatarGridView>(
            f.store.get(), false, nullptr, std::move(player), sets,
            [this](QWidget *parent, AssetsStore *, std::shared_ptr<AvatarSetsStore>, quint64 id,
                   AvatarAssetsSheet::Focus focus) -> QDialog * {
                // Takes the place of the real sheet: it notes which avatar was asked for and with
                // what focus, then returns a plain dialog the grid can track and close.
                opened.append({id, focus});
                auto *dialog = new QDialog(parent);
                // Closing or rejecting the dialog schedules its deletion for a later turn of the
                // event loop instead of deleting it at once. destroyedAfterItsSheetWasDismissed
                // works inside that gap.
                dialog->setAttribute(Qt::WA_DeleteOnClose);
                dialog->show();
                lastSheet = dialog;
                return dialog;
            },
            std::move(sidePanel));
        QObject::connect(view.get(), &AvatarGridView::useForVideoRequested, view.get(),
                         [this](quint64 id) { used.append(id); });
        providePictures(view.get());
        // At this width the grid has 4 columns, a number several layout cases count on.
        view->resize(1000, 800);
        if (show)
            this->show();
    }
    // The view goes first, while the store, the sets and the lists its callbacks append to still
    // exist. Left to member order, used and opened would be destroyed before it. Pending work then
    // runs before the rest goes. A test may already have reset the view; a second reset does
    // nothing.
    ~Grid()
    {
        view.reset();
        Settle::runPending();
    }
    // A failed QVERIFY in a helper records the failure but returns from the helper alone, so the
    // calling test carries on to its next statement.
    void show()
    {
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        Settle::runPending();
    }
    // Shown over count avatars, on the tiles' page.
    void showWith(int count)
    {
        // Set before show(), so that the load started by showing already returns these avatars.
        f.backend.avatars = avatarsJson(count);
        show();
        QTRY_COMPARE(pageName(), QStringLiteral("avatar.grid.scroll"));
    }
    QAbstractButton *button(const QString &name) const { return findByName<QAbstractButton>(view.get(), name); }
    // The one shown among buttons of that name ("avatar.new" stands in the
    // empty state and after the tiles).
    QAbstractButton *visibleButton(const QString &name) const
    {
        QAbstractButton *shown = nullptr;
        for (QAbstractButton *b : view->findChildren<QAbstractButton *>(name)) {
            if (b->isVisible()) {
                // A second visible match gives null, just as no match does, so a caller's QVERIFY
                // also catches duplicates.
                if (shown)
                    return nullptr;
                shown = b;
            }
        }
        return shown;
    }
    // Gives the name of the page now visible, or an empty string if there is none, for example
    // while the view is hidden. Page changes follow asynchronous loads, so callers mostly poll it
    // with QTRY_COMPARE.
    QString pageName() const
    {
        for (const char *name : {"avatar.grid.loading", "avatar.grid.error", "avatar.grid.empty", "avatar.grid.scroll"}) {
            QWidget *page = view->findChild<QWidget *>(QLatin1String(name));
            if (page && page->isVisible())
                return QLatin1String(name);
        }
        return {};
    }

    // Declared first, hence destroyed last: the view holds a plain pointer to the store inside it.
    Fixture f;
    // The same object the sets store calls, kept so that tests can fill its lists and read the
    // calls it recorded.
    std::shared_ptr<AvatarsTest::FakeSets> setsService;
    std::shared_ptr<AvatarSetsStore> sets;
    std::unique_ptr<AvatarGridView> view;
    QList<quint64> used;
    // One entry for each sheet opened, in order, so its size also shows that a click opened
    // exactly one.
    QList<std::pair<quint64, AvatarAssetsSheet::Focus>> opened;
    // Becomes null by itself once the dialog is deleted.
    QPointer<QDialog> lastSheet;
};

// Every tile made lies in its cell of the grid (index % columns across,
// index / columns down, a tile's size plus the spacing apart), and the
// "+ 新建数字人" card in the cell after the last avatar, overlapping nothing.
void verifyCells(const Grid &g)
{
    // Positions are compared in the coordinates of the scroll area's content widget, so the scroll
    // offset does not matter.
    QWidget *canvas = g.view->scrollArea()->widget();
    const int columns = g.view->columnCount();
    const int count = int(g.view->tiles().size());
    AvatarTileView *any = nullptr;
    // Tiles outside the view may not have been made, and tile(i) is then null. The first one that
    // exists supplies the size for all cells, so at least one is required.
    for (int i = 0; i < count && !any; ++i)
        any = g.view->tile(i);
    QVERIFY(any);
    const QSize size = any->size();
    const int stepX = size.width() + AvatarGridView::kSpacing;
    const int stepY = size.height() + AvatarGridView::kSpacing;
    for (int i = 0; i < count; ++i) {
        if (AvatarTileView *tile = g.view->tile(i)) {
            QVERIFY(tile->isVisible());
            // Index 5 in 4 columns belongs in column 1 (5 % 4), row 1 (5 / 4), with its top left
            // corner at (stepX, stepY). Comparing whole rectangles checks the size as well.
            QCOMPARE(QRect(tile->mapTo(canvas, QPoint(0, 0)), tile->size()),
                     QRect(QPoint((i % columns) * stepX, (i / columns) * stepY), size));
        }
    }
    QAbstractButton *newCard = g.visibleButton(QStringLiteral("avatar.new"));
    QVERIFY(newCard);
    // The card must be a direct child of the canvas for its geometry() to be in the same
    // coordinates as the tiles.
    QCOMPARE(newCard->parentWidget(), canvas);
    // The card takes the index after the last avatar: with 9 avatars in 4 columns that is index 9,
    // so column 1 of row 2.
    QCOMPARE(newCard->geometry(), QRect(QPoint((count % columns) * stepX, (count / columns) * stepY), size));
    // Direct children only, since widgets inside a tile have geometry relative to that tile.
    // Invisible ones are skipped because they cover nothing on screen.
    for (QWidget *cell : canvas->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (cell != newCard && cell->isVisible())
            QVERIFY2(!cell->geometry().intersects(newCard->geometry()), qPrintable(cell->objectName()));
    }
}

} // namespace

// The avatar grid and its tiles: when it loads, its four states, ready
// counts, the sheet it opens, the note, and what each tile shows.
class TestAvatarGrid final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsOnlyWhenEmptyAndIdle()
    {
        Grid g(false);
        g.f.backend.avatars = QJsonArray{avatarJson(1), avatarJson(2)};
        g.show();
        QTRY_COMPARE(g.f.count(kAvatars), 1);
        QTRY_COMPARE(g.pageName(), QStringLiteral("avatar.grid.scroll"));
        // Ready counts for the shown avatars.
        QTRY_VERIFY(g.setsService->calls.contains(QStringLiteral("list 1"))
                    && g.setsService->calls.contains(QStringLiteral("list 2")));
        // Showing again must not load again, since the store already has avatars. Pending work
        // runs before the count is read, so a second request that was merely queued would still be
        // caught.
        g.view->hide();
        g.show();
        Settle::runPending();
        QCOMPARE(g.f.count(kAvatars), 1);
    }

    void loadingStartsNoSecondLoad()
    {
        Grid g(false);
        g.f.backend.avatars = QJsonArray{avatarJson(1)};
        // Slows the answer down enough for the load to be still running when the grid is shown.
        g.f.backend.delayMs = 300;
        // The test starts this load itself, and running pending work gets it under way. The
        // loading() check makes sure the situation under test really exists before the grid
        // appears.
        spawn(g.f.store->load(AssetsTab::avatar), "test.load");
        Settle::runPending();
        QVERIFY(g.f.store->loading());
        g.show();
        QCOMPARE(g.pageName(), QStringLiteral("avatar.grid.loading"));
        QTRY_COMPARE(g.pageName(), QStringLiteral("avatar.grid.scroll"));
        // A single request in total: the grid waited for the running load and did not start its
        // own.
        QCOMPARE(g.f.count(kAvatars), 1);
        // The tile ids changed: their counts are asked for.
        QTRY_COMPARE(g.setsService->calls, QStringList{QStringLiteral("list 1")});
    }

    void errorThenRetry()
    {
        Grid g(false);
        // With no list to give, the backend's answer puts the grid on its error page.
        g.f.backend.avatars.reset();
        g.show();
        QTRY_COMPARE(g.pageName(), QStringLiteral("avatar.grid.error"));
        QVERIFY(!findByName<QLabel>(g.view.get(), QStringLiteral("avatar.grid.error.msg"))->text().isEmpty());
        // Filled in before the click, so that the retry finds a list and moves on to the tiles.
        g.f.backend.avatars = QJsonArray{avatarJson(3)};
        g.button(QStringLiteral("avatar.grid.retry"))->click();
        QTRY_COMPARE(g.pageName(), QStringLiteral("avatar.grid.scroll"));
        QVERIFY(g.view->tile(0));
    }

    void filterMatchingNoneIsEmpty()
    {
        Grid g(false);
        g.f.backend.avatars = QJsonArray{avatarJson(1)};
        // Loaded before the grid is shown, so the filter applies to a store that already holds an
        // avatar.
        await(g.f.store->load(AssetsTab::avatar));
        g.f.store->setAccounts(accounts({{9, QStringLiteral("号")}}));
        // Avatar 1 names no account, so filtering by account 9 leaves nothing to show.
        await(g.f.store->setAccountFilter(9));
        g.show();
        QTRY_COMPARE(g.pageName(), QStringLiteral("avatar.grid.empty"));
        // Gives a mistaken reload time to start: the filtered list is empty, but the store is not,
        // and the page has to stay as it is.
        Settle::runPending();
        QCOMPARE(g.pageName(), QStringLiteral("avatar.grid.empty"));
        // The store keeps its avatar while the view's tiles follow the filter, so the empty page
        // comes from the filtered list.
        QVERIFY(!g.f.store->avatars().isEmpty());
        QVERIFY(g.view->tiles().isEmpty());
    }

    // A set made default in the sheet reloads the avatar list through the
    // callback the grid set on its sets store.
    void setChangeReloadsAvatars()
    {
        Grid g(false);
        g.f.backend.avatars = QJsonArray{avatarJson(1)};
        g.setsService->lists[1] = {AvatarsTest::triview(10, true), AvatarsTest::triview(11)};
        g.show();
        QTRY_COMPARE(g.pageName(), QStringLiteral("avatar.grid.scroll"));
        await(g.sets->load(1));
        // Taken after the first load, so the comparisons below count just the reloads caused by
        // changes to the sets.
        const int before = g.f.count(kAvatars);
        await(g.sets->setDefault(g.sets->sets().at(1)));
        QTRY_COMPARE(g.f.count(kAvatars), before + 1);
        // Deleting takes two steps, a request and a confirmation. Its reload brings the count to
        // before + 2, the first having come from the new default.
        g.sets->requestDelete(g.sets->sets().at(0));
        await(g.sets->confirmDelete());
        QTRY_COMPARE(g.f.count(kAvatars), before + 2);
    }

    void readyBadgeFollowsCounts()
    {
        Grid g(false);
        g.f.backend.avatars = QJsonArray{avatarJson(1), avatarJson(2, 4, QString(), QStringLiteral("https://x.invalid/t.jpg"))};
        // Avatar 1 has two sets and no picture of its own; avatar 2 has a picture and no sets
        // listed here. Each thus tests a different source for the badge.
        g.setsService->lists[1] = {AvatarsTest::triview(10), AvatarsTest::triview(11)};
        g.show();
        QTRY_VERIFY(g.view->tile(0) && g.view->tile(1));
        // The badge may come later than the tile, because the counts are fetched separately once
        // the avatars are known.
        QTRY_VERIFY(findByName(g.view->tile(0), QStringLiteral("avatar.triview.badge")));
        QCOMPARE(findByName(g.view->tile(0), QStringLiteral("avatar.triview.badge"))->accessibleDescription(),
                 QStringLiteral("2 套"));
        // No count known, but a picture: "1 套".
        QCOMPARE(findByName(g.view->tile(1), QStringLiteral("avatar.triview.badge"))->accessibleDescription(),
                 QStringLiteral("1 套"));
    }

    // The tile table: state chip, hint, account count, voice chip or the
    // record button, the use button.
    void tiles_data()
    {
        QTest::addColumn<qint64>("status");
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QString>("stateText");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("voiceChip");
        QTest::addColumn<bool>("addVoice");
        QTest::addColumn<bool>("useEnabled");
        QTest::newRow("ready voice") << qint64(4) << "https://x.invalid/v.m4a" << "就绪" << QString() << true << false << true;
        QTest::newRow("ready no voice") << qint64(4) << "" << "就绪" << QString() << false << true << true;
        // The hint lists what is still missing: with no voice this names the face shots and the 15
        // seconds of voice, while the next row has a voice and lacks just the face shots. That row
        // also shows that a voice gets no chip until the avatar is ready.
        QTest::newRow("pending") << qint64(2) << "" << "待完善" << "还缺:人脸三张 · 15 秒声音" << false << false << false;
        QTest::newRow("checking") << qint64(1) << "https://x.invalid/v.m4a" << "认证中" << "还缺:人脸三张" << false << false
                                  << false;
        QTest::newRow("failed") << qint64(5) << "" << "失败" << "这个数字人认证失败了,要在手机上重做" << false << false
                                << false;
    }
    void tiles()
    {
        QFETCH(qint64, status);
        QFETCH(QString, voice);
        QFETCH(QString, stateText);
        QFETCH(QString, hint);
        QFETCH(bool, voiceChip);
        QFETCH(bool, addVoice);
        QFETCH(bool, useEnabled);
        Grid g(false);
        g.f.backend.avatars = QJsonArray{avatarJson(7, status, voice)};
        g.show();
        QTRY_VERIFY(g.view->tile(0));
        AvatarTileView *tile = g.view->tile(0);
        QCOMPARE(findByName(tile, QStringLiteral("avatar.card.0.state"))->accessibleDescription(), stateText);
        // Looked up with findChild because the hint may be absent. No label counts as an empty
        // text, which is what the ready rows expect.
        QWidget *missing = tile->findChild<QWidget *>(QStringLiteral("avatar.card.0.missing"));
        QCOMPARE(missing ? static_cast<QLabel *>(missing)->text() : QString(), hint);
        QCOMPARE(tile->findChild<QWidget *>(QStringLiteral("avatar.card.0.voice.play.0")) != nullptr, voiceChip);
        QCOMPARE(tile->findChild<QWidget *>(QStringLiteral("avatar.card.0.voice.add")) != nullptr, addVoice);
        QAbstractButton *use = findByName<QAbstractButton>(tile, QStringLiteral("avatar.card.0.use"));
        QCOMPARE(use->isEnabled(), useEnabled);
        if (useEnabled) {
            use->click();
            // The signal carries the avatar's id, 7, and not the tile's index, 0.
            QCOMPARE(g.used, QList<quint64>{7});
        }
        if (addVoice) {
            g.button(QStringLiteral("avatar.card.0.voice.add"))->click();
            QCOMPARE(g.opened.size(), 1);
            // The record button opens the same sheet as the manage button but asks for the voice
            // part to have the focus.
            QCOMPARE(g.opened.first().second, AvatarAssetsSheet::Focus::voice);
        }
        // A pending tile without pictures offers the first upload on its cover.
        if (status != 4 && status != 5) {
            QAbstractButton *first = findByName<QAbstractButton>(tile, QStringLiteral("avatar.card.0.cover.upload"));
            QVERIFY(first);
        }
    }

    void tilesKeepNoPicture_data()
    {
        QTest::addColumn<qint64>("status");
        QTest::addColumn<AvatarTileState>("state");
        QTest::newRow("ready") << qint64(4) << AvatarTileState::ready;
        QTest::newRow("pending") << qint64(2) << AvatarTileState::pending;
        QTest::newRow("failed") << qint64(5) << AvatarTileState::failed;
    }

    // A tile's card and its cover's backdrop are drawn straight: the first
    // paint of a tile of a new size keeps no picture of it (making one would
    // cost the turn the tiles first show several milliseconds); the card is
    // white inside, outlined in its state's colour, with rounded corners.
    void tilesKeepNoPicture()
    {
        QFETCH(qint64, status);
        QFETCH(AvatarTileState, state);
        Grid g(false);
        g.f.backend.avatars = QJsonArray{avatarJson(7, status)};
        g.show();
        QTRY_VERIFY(g.view->tile(0));
        AvatarTileView *tile = g.view->tile(0);
        // A size no other test paints at, so that no earlier paint left its
        // picture behind.
        tile->resize(QSize(317, 463) + QSize(int(status), int(status)));
        // Adding the status keeps the rows apart as well: 321 by 467 for status 4, 319 by 465 for
        // 2 and 322 by 468 for 5. The total is read before the first render, so any picture kept
        // by that paint would raise it.
        const qsizetype before = WidgetPaint::keptChromeBytes();
        QImage card(tile->size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels; the corner check below needs them to start out
        // transparent.
        card.fill(Qt::transparent);
        // Empty render flags leave out the window background and the child widgets, so the image
        // holds just what the tile paints itself. The centre would otherwise show whichever child
        // lies there.
        tile->render(&card, QPoint(), QRegion(), QWidget::RenderFlags());
        QCOMPARE(WidgetPaint::keptChromeBytes(), before);
        QCOMPARE(card.pixelColor(card.width() / 2, card.height() / 2), DSColor::white());
        // The outline (translucent for a failed avatar) over the card's white.
        QImage edge(1, 1, QImage::Format_ARGB32_Premultiplied);
        // The expected outline is painted in the same pixel format over the same white, so a
        // translucent colour is blended and rounded as on the card. The temporary painter ends
        // with its statement, before the pixel is read.
        edge.fill(DSColor::white());
        QPainter(&edge).fillRect(edge.rect(), tileBorderColor(state));
        QCOMPARE(card.pixelColor(0, card.height() / 2), edge.pixelColor(0, 0));
        // Full transparency in the corner pixel shows that the rounded card leaves it unpainted.
        QCOMPARE(qAlpha(card.pixel(0, 0)), 0);

        AvatarSquareCover *cover = tile->cover();
        cover->resize(QSize(271, 271) + QSize(int(status), int(status)));
        QImage backdrop(cover->size(), QImage::Format_ARGB32_Premultiplied);
        backdrop.fill(Qt::transparent);
        // Calls QWidget's render explicitly, again without children, so only the backdrop is in
        // the image.
        cover->QWidget::render(&backdrop, QPoint(), QRegion(), QWidget::RenderFlags());
        QCOMPARE(WidgetPaint::keptChromeBytes(), before);
        QCOMPARE(backdrop.pixelColor(backdrop.width() / 2, backdrop.height() / 2), DSColor::control());
    }

    // The chip plays in the grid's player; opening a sheet stops it; the
    // veil covers only the sheet's avatar while an upload runs.
    void playerAndVeil()
    {
        Grid g(false);
        g.f.backend.avatars = QJsonArray{avatarJson(1, 4, QStringLiteral("https://x.invalid/1.m4a")),
                                         avatarJson(2, 4, QStringLiteral("https://x.invalid/2.m4a"))};
        g.show();
        QTRY_VERIFY(g.view->tile(1));
        // The buttons are named by tile index, so card 0 is avatar 1 here, and card 1 further down
        // is avatar 2.
        g.button(QStringLiteral("avatar.card.0.voice.play.0"))->click();
        QVERIFY(g.view->voicePreview()->isPlaying(QStringLiteral("https://x.invalid/1.m4a")));
        // The chip's text is read after pending work has run, whereas the player's own state was
        // already checked right after the click.
        Settle::runPending();
        QCOMPARE(findByName(g.view.get(), QStringLiteral("avatar.card.0.voice.play.0"))->accessibleDescription(),
                 QStringLiteral("播放中"));
        g.button(QStringLiteral("avatar.card.1.manage"))->click();
        QVERIFY(!g.view->voicePreview()->playingURL());
        QCOMPARE(g.opened.size(), 1);
        QCOMPARE(g.opened.first().first, quint64(2));
        QCOMPARE(g.view->sheetTarget()->id, quint64(2));

        // A voice upload runs (held by the server).
        g.f.api->server.setHandler([&g](const TestServer::RecordedRequest &r) {
            // Only the upload is held back; other requests still go to the normal backend. The
            // upload therefore stays busy until releaseHeld().
            if (r.path == QStringLiteral("/api/v1/video/avatar/uploadVoice"))
                return TestServer::envelope(QJsonObject()).asHeld();
            return g.f.backend.answer(r);
        });
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(QByteArray(100, 'a'));
        // The store is given the file's name, so the bytes must have left QTemporaryFile's buffer
        // before it looks.
        file.flush();
        QVERIFY(g.f.store->pickVoice(file.fileName(), 8));
        // The upload is for avatar 2, the one whose sheet is open, so the veil belongs on tile 1
        // and not on tile 0.
        spawn(g.f.store->uploadVoice(2, 8, QStringLiteral("upload")), "test.upload");
        Settle::runPending();
        QVERIFY(g.f.store->upload().phase.isBusy());
        QVERIFY(g.view->tile(1)->cover()->uploading());
        QVERIFY(!g.view->tile(0)->cover()->uploading());
        // The sheet closes: no veil.
        g.lastSheet->close();
        // The upload is still held at this point, so the veil goes because the sheet has no target
        // any more and not because the upload ended.
        Settle::runPending();
        QVERIFY(!g.view->sheetTarget());
        QVERIFY(!g.view->tile(1)->cover()->uploading());
        // Lets the upload finish while the grid and its store still exist.
        g.f.api->server.releaseHeld();
        Settle::runPending();
    }

    void newAvatarNote()
    {
        Grid g(false);
        g.show();
        QTRY_COMPARE(g.pageName(), QStringLiteral("avatar.grid.empty"));
        QVERIFY(g.visibleButton(QStringLiteral("avatar.new")));
        g.visibleButton(QStringLiteral("avatar.new"))->click();
        QTRY_VERIFY(g.view->note());
        QVERIFY(findByName(g.view->note(), QStringLiteral("avatar.new.note")));
        findByName<QAbstractButton>(g.view->note(), QStringLiteral("avatar.new.note.close"))->click();
        QTRY_VERIFY(!g.view->note());
        // Opened a second time to show that closing the note leaves the button working and the
        // grid able to make another.
        QVERIFY(g.visibleButton(QStringLiteral("avatar.new")));
        g.visibleButton(QStringLiteral("avatar.new"))->click();
        QTRY_VERIFY(g.view->note());
        // The one request is the list load from showing the grid; opening and closing the note
        // asks the server for nothing.
        QCOMPARE(g.f.api->server.requestCount(), 1);
    }

    void sideSlot()
    {
        int made = 0;
        Grid g(false, [&made](QWidget *parent) {
            ++made;
            auto *panel = new QWidget(parent);
            panel->setObjectName(QStringLiteral("test.panel"));
            return panel;
        });
        g.show();
        g.view->hide();
        g.show();
        // Hiding and showing the view again must reuse the panel, so the factory has run once.
        QCOMPARE(made, 1);
        QWidget *side = findByName(g.view.get(), QStringLiteral("avatars.grid.side"));
        QVERIFY(side);
        QCOMPARE(g.view->sideLayout()->contentsMargins(), QMargins());
        QWidget *panel = findByName(side, QStringLiteral("test.panel"));
        QVERIFY(panel);
        // The panel takes the grid's whole height, not its own preferred one.
        const QMargins margins = g.view->layout()->contentsMargins();
        // The grid's height less its own top and bottom margins is all the room there is; the side
        // slot and the panel in it must both fill it.
        QCOMPARE(side->height(), g.view->height() - margins.top() - margins.bottom());
        QCOMPARE(panel->height(), side->height());
    }

    // Only the rows in view get tiles.
    void lazyTiles()
    {
        Grid g(false);
        QJsonArray many;
        for (int i = 1; i <= 500; ++i)
            many.append(avatarJson(i));
        g.f.backend.avatars = many;
        g.show();
        QTRY_COMPARE(g.pageName(), QStringLiteral("avatar.grid.scroll"));
        QVERIFY(g.view->madeTileCount() > 0);
        // A bound rather than an exact number, because the rows made depend on the tile height. It
        // is far below the 500 avatars, and the last one has no tile at all.
        QVERIFY(g.view->madeTileCount() < 40);
        QVERIFY(!g.view->tile(499));
        QCOMPARE(g.view->columnCount(), 4);
    }

    void tilesStayClearOfTheScrollBar_data()
    {
        QTest::addColumn<int>("width");
        // The grid beside the invite column in windows 1100 and 1200 wide.
        QTest::newRow("1100") << 890;
        QTest::newRow("1200") << 990;
    }

    void tilesStayClearOfTheScrollBar()
    {
        QFETCH(int, width);
        Grid g(false, [](QWidget *parent) {
            auto *panel = new QWidget(parent);
            // The panel's fixed width comes out of the grid's, leaving the tiles a narrow space in
            // which a wrong width would put them under the bar.
            panel->setFixedWidth(330);
            return panel;
        });
        QJsonArray some;
        for (int i = 1; i <= 9; ++i)
            some.append(avatarJson(i));
        g.f.backend.avatars = some;
        g.view->resize(width, 720);
        g.show();
        QTRY_COMPARE(g.pageName(), QStringLiteral("avatar.grid.scroll"));
        Settle::runPending();
        QScrollArea *scroll = g.view->scrollArea();
        // Without a visible bar the checks below would prove nothing; nine avatars have to
        // overflow the height of 720.
        QVERIFY(scroll->verticalScrollBar()->isVisible());
        // The viewport is what the bar leaves free. QRect::right() is the last pixel inside, so in
        // a viewport 500 wide a cell may end at 499 at most.
        const int right = scroll->viewport()->width();
        for (QWidget *cell : scroll->widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (cell->isVisible())
                QVERIFY2(cell->geometry().right() < right,
                         qPrintable(cell->objectName() + QStringLiteral(" ends at %1 of %2").arg(cell->geometry().right()).arg(right)));
        }
    }

    void tilesMadeForTheWidthTheScrollBarLeaves()
    {
        // The avatars are there before the grid shows: its first tiles are
        // made as it shows, before the scroll area has placed its bar.
        Grid g(false);
        QJsonArray many;
        for (int i = 1; i <= 20; ++i)
            many.append(avatarJson(i));
        g.f.backend.avatars = many;
        await(g.f.store->load(AssetsTab::avatar));
        QCOMPARE(g.f.store->avatars().size(), 20);
        // Shows the view directly instead of through g.show(), which would run pending events and
        // hide how the first tiles were placed.
        g.view->show();
        QPointer<AvatarTileView> first = g.view->tile(0);
        QVERIFY(first);
        const QRect made = first->geometry();
        QVERIFY(QTest::qWaitForWindowExposed(g.view.get()));
        Settle::runPending();
        // Laid out once: the tile keeps the geometry it was made with.
        QVERIFY(g.view->scrollArea()->verticalScrollBar()->isVisible());
        // The same tile with the same geometry after the bar has appeared: the width was right
        // from the start, with no second layout.
        QCOMPARE(g.view->tile(0), first.data());
        QCOMPARE(first->geometry(), made);
        const int right = g.view->scrollArea()->viewport()->width();
        for (int i = 0; i < g.view->columnCount(); ++i)
            QVERIFY(g.view->tile(i)->geometry().right() < right);
    }

    void tilesLieInTheirCells_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one") << 1;
        // With 8 avatars in 4 columns both rows are full, so the new card, at index 8, starts row
        // 2 alone in column 0.
        QTest::newRow("last row full") << 8;
        QTest::newRow("last row short") << 9;
    }

    void tilesLieInTheirCells()
    {
        QFETCH(int, count);
        Grid g(false);
        g.showWith(count);
        Settle::runPending();
        QCOMPARE(g.view->columnCount(), 4);
        // At this size even nine avatars fit closely enough to the view for every tile to be made,
        // so verifyCells checks them all.
        QCOMPARE(g.view->madeTileCount(), count);
        verifyCells(g);
    }

    // Fewer or more columns move the tiles made to their new cells; they are
    // not made again. Those the narrower grid leaves far below the view go.
    void tilesKeptWhenTheColumnsChange()
    {
        Grid g(false);
        g.showWith(12);
        Settle::runPending();
        QCOMPARE(g.view->columnCount(), 4);
        QCOMPARE(g.view->madeTileCount(), 12);
        // A QPointer turns null if the tile is deleted, so a new tile cannot pass for the old one
        // even at the same address.
        const QPointer<AvatarTileView> fifth = g.view->tile(5);
        g.view->resize(700, 800);
        // Twelve avatars go from 3 rows to 6. Tile 5 moves from row 1 to row 2 and stays in column
        // 1, while tile 11 ends up in row 5, far enough down to be dropped.
        QTRY_COMPARE(g.view->columnCount(), 2);
        Settle::runPending();
        QCOMPARE(g.view->tile(5), fifth.data());
        QVERIFY(!g.view->tile(11));
        QVERIFY(g.view->madeTileCount() < 12);
        verifyCells(g);
        g.view->resize(1000, 800);
        QTRY_COMPARE(g.view->columnCount(), 4);
        Settle::runPending();
        QCOMPARE(g.view->tile(5), fifth.data());
        // Back at the old width the dropped tiles are made again, while tile 5 is still the same
        // object.
        QCOMPARE(g.view->madeTileCount(), 12);
        verifyCells(g);
    }

    // Tiles scrolled far from the view go and are made again when they come back.
    void tilesFarFromTheViewGo()
    {
        Grid g(false);
        g.showWith(200);
        const QPointer<AvatarTileView> first = g.view->tile(0);
        QVERIFY(first);
        QScrollBar *bar = g.view->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        // Polled, because tiles out of range may be removed on a later turn.
        QTRY_VERIFY(!first);
        QVERIFY(g.view->tile(199));
        QVERIFY(g.view->madeTileCount() < 40);
        verifyCells(g);
        bar->setValue(0);
        // Checked with no wait: scrolling back has to make the tiles in view at once, even though
        // the distant ones may go later.
        QVERIFY(g.view->tile(0));
        QTRY_VERIFY(!g.view->tile(199));
        verifyCells(g);
    }

    void destroyedWhileCoversLoad()
    {
        TestServer pictures;
        // The picture answers stay open and receive just the 1000 bytes pushed below, so all four
        // covers are still loading when the view goes.
        pictures.setDefaultResponse(TestServer::Response::stream(200, "image/jpeg", 100000));
        auto grid = std::make_unique<Grid>(false);
        QJsonArray some;
        for (int i = 1; i <= 4; ++i) {
            QJsonObject avatar = avatarJson(i);
            avatar.insert(QStringLiteral("triview_url"), pictures.url(QStringLiteral("/t%1.jpg").arg(i)).toString());
            some.append(avatar);
        }
        grid->f.backend.avatars = some;
        grid->show();
        QTRY_COMPARE(grid->view->madeTileCount(), 4);
        // Four open streams mean that each cover's request has really reached the server.
        QVERIFY(pictures.waitForStreams(4));
        pictures.pushChunk(QByteArray(1000, 'x'));
        grid->view.reset();
        // The streams close because the destroyed covers gave up their requests; the server did
        // not end them.
        QTRY_COMPARE(pictures.streamCount(), 0);
        grid.reset();
    }

    // The sheet is dismissed and the grid goes before the sheet's deferred
    // deletion has run (the period ended under it): the sheet is deleted as
    // the grid's child, and nothing runs on the half-destroyed grid.
    void destroyedAfterItsSheetWasDismissed()
    {
        auto grid = std::make_unique<Grid>(false);
        grid->f.backend.avatars = QJsonArray{avatarJson(1)};
        grid->show();
        QTRY_VERIFY(grid->view->tile(0));
        grid->button(QStringLiteral("avatar.card.0.manage"))->click();
        const QPointer<QDialog> sheet = grid->lastSheet;
        QVERIFY(sheet);
        // Escape rejects the dialog, which hides it at once and leaves its deletion for later. The
        // grid must drop its sheet and target on the dismissal itself, without waiting for the
        // deletion.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(!grid->view->sheet());
        QVERIFY(!grid->view->sheetTarget());
        QVERIFY(sheet); // its deletion waits for a turn of the event loop
        // The dialog is a child of the view and goes with it here, before its deferred deletion
        // has had a turn.
        grid->view.reset();
        QVERIFY(!sheet);
        grid.reset();
    }

    void destroyedWhileLoading()
    {
        auto grid = std::make_unique<Grid>(false);
        grid->f.backend.avatars = QJsonArray{avatarJson(1)};
        // Delays the list so that the view can be destroyed while the load is still under way.
        grid->f.backend.delayMs = 200;
        grid->show();
        grid->view.reset();
        // Counts the spawned tasks still alive: the load must end even though the view that
        // started it is gone.
        QTRY_COMPARE(liveSpawnedTasks(), 0);
        Settle::runPending();
        // Nothing is left under way, and the store, which outlives the
        // view, is not left loading.
        QTRY_COMPARE(grid->f.api->server.openCount(), 0);
        // A flag left set would keep a later grid on this store waiting on its loading page.
        QVERIFY(!grid->f.store->avatarsLoading());
    }
};

TESSARAN_TEST_MAIN(TestAvatarGrid)
#include "tst_avatargrid.moc"
