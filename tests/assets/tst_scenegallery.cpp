#include "AssetsBackend.h"

#include "assets/AssetsStore.h"
#include "assets/AssetTexts.h"
#include "assets/AssetUploadChecks.h"
#include "assets/SceneGridView.h"
#include "assets/ScenePicking.h"
#include "assets/SceneThumb.h"
#include "client/DSColor.h"
#include "client/Spawn.h"
#include "client/ThumbImage.h"
#include "scripted/MockCopywritingService.h"
#include "scripted/MockVideoService.h"
#include "support/FakeClock.h"
#include "support/ImageSamples.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

using namespace AssetsTest;

namespace {

QJsonArray scenes(int count, int standardizingIndex = -1)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(sceneJson(100 + i, i == standardizingIndex ? std::optional<qint64>(1) : std::optional<qint64>(2)));
    return list;
}

QString writePng(const QString &path)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(path, "PNG");
    return path;
}

// Waits until the gallery has made the cards of all the store's scenes.
void settleCards(const SceneGridView &view)
{
    QTRY_VERIFY(!view.makingCards());
    Fixture::settle();
}

struct Gallery
{
    explicit Gallery(Fixture &f, std::optional<QString> preset = std::nullopt,
                     PickSceneFile pick = [] { return std::optional<QString>(); })
        : view(f.store.get(), std::move(pick), nullptr, std::move(preset), true)
    {
        view.resize(800, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(f.store->loadedTabs().contains(AssetsTab::scene) || f.store->errorMsg());
        settleCards(view);
    }
    SceneGridView view;
};

QString footerPlain(SceneGridView &view)
{
    return view.findChild<QLabel *>(QStringLiteral("scene.footer"))->accessibleDescription();
}

// Counts into count the events of one type that any of widgets receives.
std::vector<std::unique_ptr<EventCounter>> countEvents(const QList<QWidget *> &widgets, QEvent::Type type, int *count)
{
    std::vector<std::unique_ptr<EventCounter>> counters;
    for (QWidget *widget : widgets)
        counters.push_back(std::make_unique<EventCounter>(widget, type, count));
    return counters;
}

// A widget and every widget under it.
QList<QWidget *> withDescendants(QWidget *widget)
{
    QList<QWidget *> all{widget};
    all += widget->findChildren<QWidget *>();
    return all;
}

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
        QCOMPARE(g.view.findChild<QLabel *>(QStringLiteral("scene.footer"))->property("countColor").value<QColor>(),
                 count > 49 ? DSColor::warningDeep() : DSColor::inkMuted());
        QVERIFY(g.view.card(count - 1));
        QCOMPARE(g.view.card(count - 1)->objectName(), QStringLiteral("scene.card.%1").arg(count - 1));
    }

    void beforeLoadAndStateWords()
    {
        QCOMPARE(SceneGridView::footerCountText(0, false), QStringLiteral("共 — 张"));
        UploadFlow flow;
        flow.kind = UploadKind::scene;
        const QList<std::pair<UploadPhase, QString>> words{
            {UploadPhase::idle(), QStringLiteral("可上传")},        {UploadPhase::picked(), QStringLiteral("已选文件")},
            {UploadPhase::uploading(), QStringLiteral("上传中")},   {UploadPhase::processing(), QStringLiteral("标准化中")},
            {UploadPhase::ready(), QStringLiteral("已完成")},       {UploadPhase::failed(QString()), QStringLiteral("上传失败")}};
        for (const auto &[phase, word] : words) {
            flow.phase = phase;
            QCOMPARE(SceneGridView::tileStateWord(flow, 3), word);
        }
        QCOMPARE(SceneGridView::tileStateWord(std::nullopt, 50), QStringLiteral("已达上限"));
        QCOMPARE(SceneGridView::uploadName(QStringLiteral("/x/.png")), QStringLiteral("场景图"));
        QCOMPARE(SceneGridView::uploadName(QStringLiteral("/x/海边.v2.jpg")), QStringLiteral("海边.v2"));
        QCOMPARE(SceneGridView::uploadName(QStringLiteral("/x/noext")), QStringLiteral("noext"));
    }

    void uploadFacesAndDrops()
    {
        QTemporaryDir dir;
        const QString first = writePng(dir.filePath(QStringLiteral(".png")));
        const QString second = writePng(dir.filePath(QStringLiteral("b.png")));
        QFile text(dir.filePath(QStringLiteral("fake.png")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not an image");
        text.close();
        Fixture f;
        f.backend.userScenes = scenes(2);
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
        QVERIFY(request.body.contains("\xe5\x9c\xba\xe6\x99\xaf\xe5\x9b\xbe")); // 场景图
        QVERIFY(!request.body.contains("b.png"));
        QTest::qWait(100);
        QCOMPARE(f.count(kSceneUpload), 1);
    }

    void failedFace()
    {
        QTemporaryDir dir;
        QFile big(dir.filePath(QStringLiteral("big.png")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(kPhotoLimitBytes + 1));
        big.close();
        Fixture f;
        f.backend.userScenes = scenes(1);
        Gallery g(f, std::nullopt, [&] { return std::optional<QString>(big.fileName()); });
        QTest::mouseClick(g.view.uploadTile(), Qt::LeftButton);
        SceneUploadTile *tile = g.view.uploadTile();
        QCOMPARE(tile->face(), SceneUploadTile::Face::Failed);
        QCOMPARE(tile->titleLabel()->text(), QStringLiteral("上传失败"));
        QCOMPARE(tile->captionLabel()->text(), f.store->upload().phase.message);
        QVERIFY(!tile->captionLabel()->text().isEmpty());
        QVERIFY(tile->isEnabled()); // a click starts a new pick
        QCOMPARE(f.count(kSceneUpload), 0);
    }

    void badgesAndSummaries()
    {
        Fixture f;
        f.store->setAccounts(accounts({{1, QStringLiteral("小王")}, {2, QString()}, {3, QStringLiteral("三")}}));
        f.backend.userScenes = QJsonArray{sceneJson(100, 1, QString()), sceneJson(101, 2), sceneJson(102)};
        f.backend.userScenes->replace(0, QJsonObject{{QStringLiteral("id"), 100},
                                                     {QStringLiteral("name"), QString()},
                                                     {QStringLiteral("url"), QStringLiteral("x")},
                                                     {QStringLiteral("standardize_status"), 1}});
        for (quint64 id : {1, 2, 3})
            f.backend.prefs.insert(id, prefsJson(id == 2 ? 101 : 100, QStringLiteral("scene"), QStringLiteral("user")));
        f.backend.defaults = {{1, 1}, {2, 1}, {3, 1}};
        awaitTask(f.store->refreshAll());
        Gallery g(f);
        SceneCardView *first = g.view.card(0);
        QCOMPARE(first->findChild<QLabel *>(QStringLiteral("scene.card.0.badge"))->text(), QStringLiteral("小王默认 +1"));
        QCOMPARE(first->outlineColor(), DSColor::brand());
        QCOMPARE(first->outlineWidth(), 2.0);
        // The outline is drawn over the parts that reach the card's edge (the
        // standardizing cover here), and they keep the card's corners.
        const QImage picture = first->grab().toImage();
        const int middle = picture.height() / 4;
        QCOMPARE(QColor(picture.pixel(0, middle)), DSColor::brand());
        QCOMPARE(QColor(picture.pixel(picture.width() - 1, middle)), DSColor::brand());
        QVERIFY(QColor(picture.pixel(4, middle)) != DSColor::brand());
        QVERIFY(QColor(picture.pixel(0, 0)) != QColor(0xF2, 0xF2, 0xF7));
        QCOMPARE(QColor(picture.pixel(picture.width() / 2, 10)), QColor(0xF2, 0xF2, 0xF7));
        QCOMPARE(first->findChild<QLabel *>(QStringLiteral("scene.card.0.state"))->accessibleDescription(),
                 QStringLiteral("2 个账号默认 · 标准化中"));
        QVERIFY(first->findChild<QWidget *>(QStringLiteral("scene.card.0.cover")));
        auto *name = first->findChild<QLabel *>(QStringLiteral("scene.card.0.name"));
        QCOMPARE(name->text(), QStringLiteral("未命名场景"));
        QCOMPARE(name->accessibleDescription(), QString());
        QCOMPARE(g.view.card(1)->findChild<QLabel *>(QStringLiteral("scene.card.1.badge"))->text(),
                 QStringLiteral("未命名账号默认"));
        QVERIFY(!g.view.card(2)->findChild<QLabel *>(QStringLiteral("scene.card.2.badge")));
        QCOMPARE(g.view.card(2)->outlineWidth(), 0.5);
        QCOMPARE(g.view.card(2)->findChild<QLabel *>(QStringLiteral("scene.card.2.state"))->accessibleDescription(),
                 QStringLiteral("已标准化"));

        SceneCard three;
        three.defaultForTpaIds = {1, 2, 3};
        QCOMPARE(SceneGridView::badgeText(three, f.store->accountOptions()), QStringLiteral("小王默认 +2"));
        QCOMPARE(SceneGridView::stateSummary(three), QStringLiteral("3 个账号默认 · 已标准化"));
        QCOMPARE(SceneGridView::accountLabel(f.store->accountOptions(), 42), QStringLiteral("账号42"));
    }

    void hoverHandOver()
    {
        Fixture f;
        f.backend.userScenes = scenes(3);
        Gallery g(f);
        SceneCardView *a = g.view.card(0);
        SceneCardView *b = g.view.card(1);
        // A card's action bar is made when it first shows.
        QVERIFY(!a->findChild<QWidget *>(QStringLiteral("scene.card.0.bar")));
        QEnterEvent enterA(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(a, &enterA);
        QCOMPARE(g.view.hoveredCard(), std::optional<quint64>(100));
        QVERIFY(a->findChild<QWidget *>(QStringLiteral("scene.card.0.bar")));
        QVERIFY(a->bar()->isVisible());
        QCOMPARE(a->bar()->width(), a->width());
        // B's enter arrives before A's leave.
        QEnterEvent enterB(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(b, &enterB);
        QEvent leaveA(QEvent::Leave);
        QCoreApplication::sendEvent(a, &leaveA);
        QCOMPARE(g.view.hoveredCard(), std::optional<quint64>(101));
        QVERIFY(!a->bar()->isVisible());
        QVERIFY(b->bar()->isVisible());
        QEvent leaveB(QEvent::Leave);
        QCoreApplication::sendEvent(b, &leaveB);
        QCOMPARE(g.view.hoveredCard(), std::nullopt);
    }

    void thumbRows()
    {
        QCOMPARE(SceneThumb::placeholderRow(12), 2);
        QCOMPARE(SceneThumb::placeholderColors(12),
                 std::make_pair(QColor(QStringLiteral("#C8D5E0")), QColor(QStringLiteral("#6A8098"))));
        QCOMPARE(SceneThumb::placeholderRow(-13), 3);
        QCOMPARE(SceneThumb::placeholderRow(std::numeric_limits<qint64>::min()), 8);
        QCOMPARE(SceneThumb::placeholderColors(9).second, QColor(QStringLiteral("#8A5F5F")));

        TestServer server;
        for (const QString &url : {QStringLiteral("/tmp/a.png"), QStringLiteral("ftp://127.0.0.1/a.png"),
                                   QStringLiteral("127.0.0.1:%1/a.png").arg(server.baseUrl().port())}) {
            SceneThumb thumb(url, 0, nullptr, false);
            QCOMPARE(thumb.image()->state(), ThumbImage::State::Empty);
        }
        SceneThumb scripted(server.url(QStringLiteral("/a.png")).toString(), 0, nullptr, true);
        QCOMPARE(scripted.image()->state(), ThumbImage::State::Empty);
        QTest::qWait(50);
        QCOMPARE(server.requestCount(), 0);
    }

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
        QAbstractButton *deleteA = v.card(0)->deleteButton();
        QCOMPARE(deleteA->text(), QStringLiteral("确认删除"));
        QCOMPARE(deleteA->accessibleDescription(), QStringLiteral("待确认"));
        QVERIFY(v.card(0)->bar()->isVisible()); // the pointer is elsewhere

        // Default of another card disarms.
        v.pressDefault(b);
        QCOMPARE(v.pendingDelete(), std::nullopt);
        QCOMPARE(deleteA->text(), QStringLiteral("删除"));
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
        v.setRenameDraft(QStringLiteral(" 海边日落 "));
        QCOMPARE(hint->text(), QStringLiteral("4/32 个字"));
        v.setRenameDraft(QStringLiteral("海边的日落"));
        QCOMPARE(hint->text(), QStringLiteral("5/32 个字"));
        v.setRenameDraft(QStringLiteral("   "));
        QCOMPARE(hint->text(), *validateSceneName(QStringLiteral("   ")));
        QVERIFY(!v.renamePopover()->findChild<QWidget *>(QStringLiteral("scene.rename.save"))->isEnabled());
        v.setRenameDraft(QString(32, QChar(0x4E2D)));
        QCOMPARE(hint->text(), QStringLiteral("32/32 个字"));
        QVERIFY(v.renamePopover()->findChild<QWidget *>(QStringLiteral("scene.rename.save"))->isEnabled());
        v.setRenameDraft(QString(33, QChar(0x4E2D)));
        QVERIFY(!v.renamePopover()->findChild<QWidget *>(QStringLiteral("scene.rename.save"))->isEnabled());
        v.cancelRename();
        QCOMPARE(v.renamingCard(), std::nullopt);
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
        v.pressDelete(b);
        QCOMPARE(v.pendingDelete(), std::nullopt);
        QTRY_COMPARE(f.count(QStringLiteral("/api/v1/video/scene/101")), 1);

        // A picker row saves and closes.
        v.pressDefault(a);
        QAbstractButton *row = v.pickerPopover()->findChild<QAbstractButton *>(QStringLiteral("scene.default.acct.1"));
        QVERIFY(row);
        QCOMPARE(row->accessibleDescription(), QStringLiteral("未选中"));
        row->click();
        QCOMPARE(v.pickingDefaultFor(), std::nullopt);
        QTRY_VERIFY(!f.api->server.requestsTo(kPrefs).isEmpty());
    }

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
        SceneCardView *card = g.view.card(0);
        QVERIFY(!card->deleteButton()->isEnabled());
        QCOMPARE(card->deleteButton()->accessibleDescription(), QStringLiteral("不可删除"));
        QCOMPARE(card->deleteButton()->toolTip(), QStringLiteral("只剩一张场景时删不动(后端 scene/:id 会拒)"));
        QVERIFY(!card->defaultButton()->isEnabled());
        QCOMPARE(card->defaultButton()->accessibleDescription(), QStringLiteral("未被任何账号选为默认"));
        QCOMPARE(card->renameButton()->accessibleDescription(), QStringLiteral("s100"));
    }

    void popoverAnchorPressLeavesItClosed()
    {
        Fixture f;
        f.store->setAccounts(accounts({{1, QStringLiteral("小王")}}));
        f.backend.userScenes = scenes(2);
        Gallery g(f);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(g.view.card(0), &enter);
        QAbstractButton *anchor = g.view.card(0)->defaultButton();
        QTest::mouseClick(anchor, Qt::LeftButton);
        ScenePopover *picker = g.view.pickerPopover();
        QVERIFY(picker->isVisible());
        QCOMPARE(g.view.pickingDefaultFor(), std::optional<quint64>(100));

        // The press on the anchor reaches the popup, which closes; the press
        // is not replayed onto the button.
        const QPoint onAnchor = picker->mapFromGlobal(anchor->mapToGlobal(anchor->rect().center()));
        QTest::mousePress(picker, Qt::LeftButton, {}, onAnchor);
        QTRY_VERIFY(!picker->isVisible());
        QTest::mouseRelease(anchor, Qt::LeftButton, {}, anchor->rect().center());
        Fixture::settle();
        QCOMPARE(g.view.pickingDefaultFor(), std::nullopt);
        QVERIFY(!picker->isVisible());
    }

    void scriptedUploadTurnsStandardized()
    {
        FakeClock clock;
        MockVideoService::Options options;
        options.clock = &clock;
        AssetsStore store(MockVideoService::create(options), nullptr, MockCopywritingService::create(),
                          [] { return QDateTime::currentDateTime(); }, &clock);
        QTemporaryDir dir;
        const QString sample = *makeSampleSceneFile(dir.filePath(QStringLiteral("samples")));
        SceneGridView view(&store, [sample] { return std::optional<QString>(sample); }, nullptr, std::nullopt, true);
        view.resize(900, 700);
        view.show();
        QTRY_VERIFY(store.loadedTabs().contains(AssetsTab::scene));
        const qsizetype before = store.scenes().size();
        QCOMPARE(before, 4);
        QCOMPARE(store.scenes().at(3).standardizeStatus, std::optional<qint64>(1)); // 6004

        QTest::mouseClick(view.uploadTile(), Qt::LeftButton);
        QTRY_VERIFY(store.upload().phase.kind == UploadPhase::Kind::processing);
        QCOMPARE(view.uploadTile()->face(), SceneUploadTile::Face::Busy);
        QCOMPARE(view.uploadTile()->captionLabel()->text(), store.upload().hint);
        QCOMPARE(store.scenes().size(), before + 1);
        QTRY_VERIFY(view.card(int(before)));
        QCOMPARE(view.card(int(before))->scene().name, QStringLiteral("sample-scene"));
        QVERIFY(clock.advanceUntil([&] { return store.upload().phase.kind == UploadPhase::Kind::ready; }, 500, 60000));
        QTRY_COMPARE(view.uploadTile()->accessibleDescription(), QStringLiteral("已完成"));
        QCOMPARE(view.uploadTile()->face(), SceneUploadTile::Face::Idle);
        QTRY_VERIFY(view.card(int(before)));
        QCOMPARE(view.card(int(before))->findChild<QLabel *>(QStringLiteral("scene.card.%1.state").arg(before))
                     ->accessibleDescription(),
                 QStringLiteral("已标准化"));
    }

    void pollLeavesUnchangedCardsAlone()
    {
        Fixture f;
        f.backend.userScenes = scenes(4, 2);
        Gallery g(f);
        QList<QPointer<SceneCardView>> before;
        for (int i = 0; i < 4; ++i)
            before.append(g.view.card(i));
        const QRect cell = before.at(2)->geometry();
        QList<QWidget *> unchanged;
        for (int i : {0, 1, 3})
            unchanged += withDescendants(before.at(i));
        int paints = 0;
        int hides = 0;
        const auto paintCounters = countEvents(unchanged, QEvent::Paint, &paints);
        const auto hideCounters = countEvents(unchanged, QEvent::Hide, &hides);
        // The poll finds the third scene standardized; the others as they were.
        f.backend.userScenes = scenes(4);
        awaitTask(f.store->loadScenes(0));
        settleCards(g.view);
        // The new card takes the old one's cell; the others are neither
        // hidden nor painted again.
        QCOMPARE(g.view.card(2)->geometry(), cell);
        QCOMPARE(hides, 0);
        QCOMPARE(paints, 0);
        for (int i : {0, 1, 3}) {
            QVERIFY(before.at(i));
            QCOMPARE(g.view.card(i), before.at(i).data());
        }
        QVERIFY(g.view.card(2));
        QVERIFY(g.view.card(2) != before.at(2).data());
        QCOMPARE(g.view.card(2)->findChild<QLabel *>(QStringLiteral("scene.card.2.state"))->accessibleDescription(),
                 QStringLiteral("已标准化"));
        QVERIFY(g.view.card(2)->isVisible());
    }

    void addedSceneLeavesTheCardsInPlace()
    {
        Fixture f;
        f.backend.userScenes = scenes(1);
        Gallery g(f);
        QPointer<SceneCardView> first = g.view.card(0);
        QVERIFY(first);
        QVERIFY(!first->deleteButton()->isEnabled());
        // A second scene: the first card stays and can be deleted now.
        f.backend.userScenes = scenes(2);
        awaitTask(f.store->loadScenes(0));
        settleCards(g.view);
        QVERIFY(first);
        QCOMPARE(g.view.card(0), first.data());
        QVERIFY(first->deleteButton()->isEnabled());
        QVERIFY(g.view.card(1));
        // Back to one: it cannot again.
        f.backend.userScenes = scenes(1);
        awaitTask(f.store->loadScenes(0));
        settleCards(g.view);
        QCOMPARE(g.view.card(0), first.data());
        QVERIFY(!first->deleteButton()->isEnabled());
    }

    void tileAsTallAsACardAndBarTextsWhole()
    {
        Fixture f;
        f.store->setAccounts(accounts({{1, QStringLiteral("小王")}}));
        f.backend.userScenes = scenes(3);
        awaitTask(f.store->refreshAll());
        Gallery g(f);
        g.view.resize(1100, 760);
        Fixture::settle();
        SceneUploadTile *tile = g.view.uploadTile();
        QVERIFY(tile->height() >= 196);
        QVERIFY(tile->height() >= g.view.card(0)->height());
        // The bar's default button shows its whole text.
        g.view.cardEntered(g.view.card(0)->scene().id);
        Fixture::settle();
        QAbstractButton *button = g.view.card(0)->defaultButton();
        QVERIFY(button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("设为账号默认"));
        QVERIFY(button->width() >= button->fontMetrics().horizontalAdvance(button->text()) + 4);
    }

    void gridKeepsItsHeightWhileCardsAreMade()
    {
        // A long list's cards are made a few per turn; the content has the
        // height of all of them from the first turn, so the footer under the
        // grid and the scroll bar do not move row by row as they come.
        Fixture f;
        f.backend.userScenes = scenes(50);
        SceneGridView view(f.store.get(), {}, nullptr, std::nullopt, true);
        view.resize(800, 700);
        QWidget *content = view.findChild<QScrollArea *>()->widget();
        std::optional<int> firstTurnHeight;
        bool partial = false;
        connect(f.store.get(), &AssetsStore::scenesChanged, &view, [&] {
            if (firstTurnHeight)
                return;
            partial = !view.card(49);
            firstTurnHeight = content->minimumSizeHint().height();
        });
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(view.card(49));
        settleCards(view);
        QVERIFY(partial);
        QCOMPARE(firstTurnHeight, std::optional<int>(content->minimumSizeHint().height()));
        // Just room for every row.
        auto *footer = view.findChild<QLabel *>(QStringLiteral("scene.footer"));
        const int lastBottom = view.card(49)->mapTo(content, QPoint(0, view.card(49)->height())).y();
        QVERIFY2(footer->y() >= lastBottom && footer->y() <= lastBottom + 12,
                 qPrintable(QStringLiteral("%1 %2").arg(footer->y()).arg(lastBottom)));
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
        SceneThumb thumb(server.url(QStringLiteral("/a.img")).toString(), 3, nullptr, false);
        thumb.resize(150, 156);
        thumb.show();
        QVERIFY(QTest::qWaitForWindowExposed(&thumb));
        QTRY_COMPARE(thumb.image()->state(), ThumbImage::State::Loaded);
        Fixture::settle();
        int paints = 0;
        EventCounter placeholderPaints(thumb.image()->placeholder(), QEvent::Paint, &paints);
        const QList<QWidget *> layers = thumb.image()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (QWidget *layer : layers) {
            if (layer != thumb.image()->placeholder())
                layer->update();
        }
        Fixture::settle();
        QCOMPARE(paints > 0, alpha);
    }

    void destroyedWhileThumbnailsLoad()
    {
        TestServer pictures;
        pictures.setDefaultResponse(TestServer::Response::stream(200, "image/jpeg", 100000));
        Fixture f;
        QJsonArray list;
        for (int i = 0; i < 40; ++i) {
            QJsonObject scene = sceneJson(100 + i, std::optional<qint64>(2));
            scene.insert(QStringLiteral("url"), pictures.url(QStringLiteral("/s%1.jpg").arg(i)).toString());
            list.append(scene);
        }
        f.backend.userScenes = list;
        auto *view = new SceneGridView(f.store.get(), {}, nullptr, std::nullopt, false);
        view->resize(800, 700);
        view->show();
        // Thumbnails on their way, and cards of the long list still to come.
        QVERIFY(pictures.waitForStreams(3));
        pictures.pushChunk(QByteArray(1000, 'x'));
        delete view;
        QTRY_COMPARE(pictures.streamCount(), 0);
        Fixture::settle();
        QCOMPARE(f.store->scenes().size(), 40);
    }

    void destroyedWhileLoading()
    {
        Fixture f;
        f.backend.userScenes = scenes(2);
        f.backend.delayMs = 300;
        auto *view = new SceneGridView(f.store.get(), {}, nullptr, std::nullopt, true);
        view->show();
        QTRY_VERIFY(f.store->loading());
        delete view;
        QTRY_VERIFY(!f.store->loading());
        Fixture::settle();
        QCOMPARE(f.store->scenes().size(), 2);
    }
};

TESSARAN_TEST_MAIN(TestSceneGallery)
#include "tst_scenegallery.moc"
