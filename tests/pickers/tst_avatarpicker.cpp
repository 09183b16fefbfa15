/*
 * Drives the avatar picker sheet against the loopback server and checks what it preselects, how
 * its tiles react, and what saving, cancelling, the materials sheet and an early close do. A test
 * sets the avatar list and the row's own avatar, opens the sheet, waits for the load and then
 * works the named buttons or calls the model. rowWithAvatar has to run before open, because the
 * model's target is taken from row 1. What was read or written is judged from the requests the
 * server received, so tests let the traffic settle before they count.
 */
#include "PickerFixture.h"

#include "ui/PictureCache.h"
#include "pickers/AvatarVoiceSheet.h"
#include "support/TestMain.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// The tests treat status 4 as ready and the other values they use (1 and 2) as not ready.
// is_default and triview_url are left out unless given, so a missing key is covered as well as a
// false one.
QJsonObject avatar(quint64 id, const QString &name, int status, std::optional<bool> isDefault = std::nullopt,
                   const QString &triview = QString())
{
    QJsonObject o{{"id", qint64(id)}, {"name", name}, {"status", status}};
    if (isDefault)
        o.insert("is_default", *isDefault);
    if (!triview.isEmpty())
        o.insert("triview_url", triview);
    return o;
}

} // namespace

class TestAvatarPicker : public QObject
{
    Q_OBJECT

    PickerFixture x;
    // Counts the calls of the assets factory that open() passes in, which shows when the sheet
    // asks for a store of its own.
    int m_assetsMade = 0;

    // Returns the sheet shown but still loading, so a test can look at the loading state before it
    // calls waitLoaded. The picture cache is a child of the sheet and goes with it.
    std::unique_ptr<AvatarVoiceSheet> open(MaterialsSheetOpener openMaterials = {})
    {
        auto *model = new AvatarPickerModel(x.f.store.get(), x.target(), x.f.video);
        auto sheet = std::make_unique<AvatarVoiceSheet>(model, [this] {
            ++m_assetsMade;
            return x.makeAssets();
        }, std::move(openMaterials), false);
        // The period's picture cache, provided as the root view provides its own.
        (new PictureCache(Clock::system(), false, PictureCache::kCapacity, sheet.get()))->provideTo(sheet.get());
        sheet->show();
        return sheet;
    }

    void waitLoaded(AvatarVoiceSheet *sheet)
    {
        // On a timeout the macro leaves this helper only: the test is marked as failed, but its
        // caller runs on.
        QTRY_VERIFY(!sheet->model()->loading());
        x.f.quiet();
    }

    // Replaces the preferences first and reads the rows after, since the row takes its avatar from
    // that read. An avatarId of 0 stands for a row without an avatar.
    void rowWithAvatar(quint64 avatarId)
    {
        x.f.backend.prefs.insert(7, LaunchBackend::genPrefs(avatarId, 21, 32, QStringLiteral("video"), 702));
        x.loadRows();
        x.f.quiet();
    }

private Q_SLOTS:
    void init()
    {
        x.setUp();
        // One test object serves all test functions, so the counter has to be set back by hand.
        m_assetsMade = 0;
    }

    void cleanup() { x.tearDown(); }

    // First row: 5 is ready but no default, 6 is a default with status 1, 12 is the first that is
    // both, and 13 comes too late, so 12 is picked. Without a ready default nothing is picked (0).
    // An avatar the row already has wins over the defaults, even when the list lacks it (99) or it
    // is not ready (6).
    void preselection_data()
    {
        QTest::addColumn<quint64>("rowAvatar");
        QTest::addColumn<QJsonArray>("items");
        QTest::addColumn<quint64>("picked");
        QTest::newRow("first ready default") << quint64(0)
                                             << QJsonArray{avatar(5, "甲", 4, false), avatar(6, "乙", 1, true),
                                                           avatar(12, "丙", 4, true), avatar(13, "丁", 4, true)}
                                             << quint64(12);
        QTest::newRow("none ready default") << quint64(0) << QJsonArray{avatar(5, "甲", 4), avatar(6, "乙", 2, true)}
                                            << quint64(0);
        QTest::newRow("the row's own, not listed") << quint64(99) << QJsonArray{avatar(12, "丙", 4, true)} << quint64(99);
        QTest::newRow("the row's own, not ready") << quint64(6) << QJsonArray{avatar(6, "乙", 2), avatar(12, "丙", 4, true)}
                                                  << quint64(6);
    }

    void preselection()
    {
        QFETCH(quint64, rowAvatar);
        QFETCH(QJsonArray, items);
        QFETCH(quint64, picked);
        x.avatarItems = items;
        rowWithAvatar(rowAvatar);
        auto sheet = open();
        // Has to come before waitLoaded, while the answer to the list is still outstanding.
        QVERIFY(findByName(sheet.get(), QStringLiteral("avatar.sheet.loading"))->isVisible());
        waitLoaded(sheet.get());
        QCOMPARE(sheet->model()->picked(), picked);
        // A voice is added to an avatar, so the button follows the pick: 99 enables it although no
        // tile stands for 99.
        QCOMPARE(buttonNamed(sheet.get(), "avatar.sheet.addvoice")->isEnabled(), picked != 0);
        QCOMPARE(findByName<QLabel>(sheet.get(), "avatar.sheet.addnote")->text(),
                 picked != 0 ? QStringLiteral("要建新的数字人得在手机小程序上做(真人活体认证,电脑上做不了)")
                             : QStringLiteral("先选一个数字人,再给它录音色"));
        for (int i = 0; i < items.size(); ++i) {
            const QJsonObject item = items.at(i).toObject();
            const bool ready = item.value("status").toInt() == 4;
            const bool selected = quint64(item.value("id").toInteger()) == picked;
            auto *tile = buttonNamed(sheet.get(), QStringLiteral("avatar.sheet.item.%1").arg(i));
            QCOMPARE(tile->accessibleName(), item.value("name").toString());
            // Not ready goes before selected: in the last data row avatar 6 is the pick, yet its
            // tile reads "准备中" and is disabled.
            QCOMPARE(tile->accessibleDescription(),
                     !ready ? QStringLiteral("准备中") : (selected ? QStringLiteral("已选") : QStringLiteral("未选")));
            QCOMPARE(tile->isEnabled(), ready);
        }
    }

    void tapsAndEmptyState()
    {
        x.avatarItems = QJsonArray{avatar(5, "甲", 4), avatar(6, "乙", 1)};
        rowWithAvatar(0);
        auto sheet = open();
        waitLoaded(sheet.get());
        // The tile of avatar 6 is disabled, so this click does nothing. The direct pick(6) below
        // then shows that the model refuses an avatar that is not ready by itself, without the
        // button's help.
        buttonNamed(sheet.get(), "avatar.sheet.item.1")->click();
        QCOMPARE(sheet->model()->picked(), quint64(0));
        sheet->model()->pick(6);
        QCOMPARE(sheet->model()->picked(), quint64(0));
        buttonNamed(sheet.get(), "avatar.sheet.item.0")->click();
        QCOMPARE(sheet->model()->picked(), quint64(5));
        QCOMPARE(descriptionOf(sheet.get(), "avatar.sheet.item.0"), QStringLiteral("已选"));
        QCOMPARE(descriptionOf(sheet.get(), "avatar.sheet.addvoice"), QStringLiteral("可用"));

        // An empty list on a failed first load: the empty texts and the error.
        x.avatarItems = QJsonArray{};
        // Queued before open(), because opening the sheet starts the read that has to fail.
        x.f.api->server.enqueue(LaunchBackend::avatarListPath, LaunchBackend::fail());
        auto second = open();
        waitLoaded(second.get());
        QVERIFY(findByName(second.get(), QStringLiteral("avatar.sheet.empty"))->isVisible());
        QCOMPARE(findByName<QLabel>(second.get(), "avatar.sheet.error")->text(),
                 QStringLiteral("数字人清单加载失败,请稍后重试"));
    }

    void nothingPickedSaveOnlyCloses()
    {
        x.avatarItems = QJsonArray{avatar(5, "甲", 4)};
        rowWithAvatar(0);
        auto sheet = open();
        waitLoaded(sheet.get());
        // Taken after waitLoaded has let the traffic settle, so the reads of the load are not
        // mistaken for requests of the save.
        const int before = x.f.api->server.requestCount();
        buttonNamed(sheet.get(), "avatar.sheet.save")->click();
        QVERIFY(!sheet->isVisible());
        x.f.quiet();
        QCOMPARE(x.f.api->server.requestCount(), before);
    }

    // A save makes two writes in order: the avatar becomes the account's default, then the row's
    // preferences are stored. The sheet stays open until both are through.
    void saveSetsDefaultThenPreferences()
    {
        x.avatarItems = QJsonArray{avatar(5, "甲", 4), avatar(12, "丙", 4)};
        rowWithAvatar(5);
        auto sheet = open();
        waitLoaded(sheet.get());
        buttonNamed(sheet.get(), "avatar.sheet.item.1")->click();
        const int prefsBefore = x.f.bodiesTo(LaunchBackend::prefsPath).size();
        // Holding the first write keeps the save in flight, so the button's "保存中" state can be
        // seen.
        x.f.backend.holdPaths.insert(LaunchBackend::setDefaultPath);
        buttonNamed(sheet.get(), "avatar.sheet.save")->click();
        QCOMPARE(descriptionOf(sheet.get(), "avatar.sheet.save"), QStringLiteral("保存中"));
        QVERIFY(!buttonNamed(sheet.get(), "avatar.sheet.save")->isEnabled());
        // A second save during the first must send nothing; the single set-default body checked
        // below proves it.
        sheet->model()->save();
        QVERIFY(x.f.api->server.waitForHeld(1));
        // The hold is lifted before the release, so requests that follow from the released answer
        // are not held in turn.
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        QTRY_VERIFY(!sheet->isVisible());
        x.f.quiet();
        const QList<QJsonObject> defaults = x.f.bodiesTo(LaunchBackend::setDefaultPath);
        QCOMPARE(defaults.size(), 1);
        // The whole object is compared, so an extra key would fail too. Candidate 12 is the avatar
        // of the tapped tile and 7 the row's account.
        QCOMPARE(defaults.first(), (QJsonObject{{"asset_type", "avatar"}, {"candidate_id", 12}, {"tpa_id", 7}}));
        const QList<QJsonObject> prefs = x.f.bodiesTo(LaunchBackend::prefsPath);
        QCOMPARE(prefs.size(), prefsBefore + 1);
        // After the change of avatar no face or voice id of the old one goes along; toInt reads an
        // absent key as 0 as well.
        QCOMPARE(prefs.last().value("face_asset_id").toInt(), 0);
        QCOMPARE(prefs.last().value("voice_asset_id").toInt(), 0);
        QCOMPARE(x.f.row(1).prefs.avatarId, quint64(12));
    }

    // The server's message is trimmed before it is shown: " 满了 \n" becomes "没存上:满了". A message of
    // blanks leaves nothing to show, so the general text takes its place.
    void saveFailure_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        QTest::newRow("business") << QStringLiteral("X") << QStringLiteral("没存上:X");
        QTest::newRow("padded") << QStringLiteral(" 满了 \n") << QStringLiteral("没存上:满了");
        QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("没存上,请稍后重试");
    }

    void saveFailure()
    {
        QFETCH(QString, message);
        QFETCH(QString, line);
        x.avatarItems = QJsonArray{avatar(12, "丙", 4, true)};
        // The row has no avatar, so the ready default 12 is preselected and the save needs no tap.
        rowWithAvatar(0);
        auto sheet = open();
        waitLoaded(sheet.get());
        const int prefsBefore = x.f.bodiesTo(LaunchBackend::prefsPath).size();
        x.f.api->server.enqueue(LaunchBackend::setDefaultPath, LaunchBackend::fail(7001, message));
        buttonNamed(sheet.get(), "avatar.sheet.save")->click();
        QTRY_VERIFY(!sheet->model()->saving());
        QVERIFY(sheet->isVisible());
        QCOMPARE(findByName<QLabel>(sheet.get(), "avatar.sheet.error")->text(), line);
        // The preferences are written after the default is set, so a failed first write must leave
        // them untouched. The pick and the enabled save stay as they were, ready for another try.
        QCOMPARE(x.f.bodiesTo(LaunchBackend::prefsPath).size(), prefsBefore);
        QCOMPARE(sheet->model()->picked(), quint64(12));
        QCOMPARE(descriptionOf(sheet.get(), "avatar.sheet.save"), QStringLiteral("可保存"));
    }

    void cancelDuringSaveLetsTheStoreFinish()
    {
        x.avatarItems = QJsonArray{avatar(12, "丙", 4, true)};
        rowWithAvatar(0);
        auto sheet = open();
        waitLoaded(sheet.get());
        x.f.backend.holdPaths.insert(LaunchBackend::setDefaultPath);
        buttonNamed(sheet.get(), "avatar.sheet.save")->click();
        QVERIFY(x.f.api->server.waitForHeld(1));
        buttonNamed(sheet.get(), "avatar.sheet.cancel")->click();
        QVERIFY(!sheet->isVisible());
        // Destroys sheet and model while the first write is still held. The second write and the
        // row's new avatar can then come from the store alone.
        sheet.reset();
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        QTRY_COMPARE(x.f.bodiesTo(LaunchBackend::prefsPath).size() > 0, true);
        QTRY_COMPARE(x.f.row(1).prefs.avatarId, quint64(12));
    }

    void materialsSheetThenReload()
    {
        x.avatarItems = QJsonArray{avatar(12, "丙", 4, true)};
        rowWithAvatar(0);
        std::shared_ptr<AssetsStore> handed;
        quint64 handedId = 0;
        // Stands in for the materials sheet: it records what the picker hands over and returns a
        // plain dialog that the test can close.
        auto sheet = open([&](QWidget *parent, std::shared_ptr<AssetsStore> assets, quint64 avatarId) {
            handed = assets;
            handedId = avatarId;
            auto *dialog = new QDialog(parent);
            dialog->setObjectName(QStringLiteral("test.materials"));
            dialog->open();
            return dialog;
        });
        waitLoaded(sheet.get());
        const int lists = x.countTo(LaunchBackend::avatarListPath);
        buttonNamed(sheet.get(), "avatar.sheet.addvoice")->click();
        QCOMPARE(handedId, quint64(12));
        QVERIFY(handed);
        QCOMPARE(m_assetsMade, 1);
        QVERIFY(sheet->materialsSheet());
        // The sheet's assets store reads the digital humans for it.
        QTRY_COMPARE(x.countTo(LaunchBackend::avatarListPath), lists + 1);
        // Changed before the dialog closes, so the reload can be told from the first load by its
        // two items.
        x.avatarItems = QJsonArray{avatar(12, "丙", 4, true), avatar(14, "新", 4)};
        sheet->materialsSheet()->reject();
        QTRY_COMPARE(x.countTo(LaunchBackend::avatarListPath), lists + 2);
        QTRY_COMPARE(sheet->model()->items().size(), 2);
        // Destroying the closed dialog must not count as a second close: the number of list reads
        // stays at lists + 2.
        delete sheet->materialsSheet();
        x.f.quiet();
        QCOMPARE(x.countTo(LaunchBackend::avatarListPath), lists + 2);
        // Gives up the test's share of the store while the sheet still lives. Left to the end of
        // the scope, the sheet would be destroyed first, as the later local.
        handed.reset();
    }

    void closingDuringOpeningLoadAbortsIt()
    {
        rowWithAvatar(0);
        // Set once the rows are read and settled, so the request held below is the sheet's own
        // list read.
        x.f.backend.holdPaths.insert(LaunchBackend::avatarListPath);
        auto sheet = open();
        QVERIFY(x.f.api->server.waitForHeld(1));
        sheet.reset();
        // The closed sheet's read is dropped: the server sees it go.
        QTRY_COMPARE(x.f.api->server.openCount(), 0);
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        x.f.quiet();
    }

    // (How fast the first paint is: bench/bench_avatar_picker.)
    void manyAvatarsAskForVisibleCovers()
    {
        QJsonArray items;
        for (int i = 0; i < 300; ++i)
            items.append(avatar(1000 + i, QStringLiteral("数字人%1").arg(i), 4, i == 0,
                                x.f.api->server.url(QStringLiteral("/covers/%1.png").arg(i)).toString()));
        x.avatarItems = items;
        rowWithAvatar(0);
        auto *model = new AvatarPickerModel(x.f.store.get(), x.target(), x.f.video);
        auto sheet = std::make_unique<AvatarVoiceSheet>(model, [this] { return x.makeAssets(); }, MaterialsSheetOpener(), false);
        (new PictureCache(Clock::system(), false, PictureCache::kCapacity, sheet.get()))->provideTo(sheet.get());
        sheet->show();
        QTRY_VERIFY(!model->loading());
        QCOMPARE(model->items().size(), 300);
        // Rendering the sheet into a pixmap makes the tiles in view paint, and then the pending
        // work is run before the covers are counted.
        sheet->grab();
        Settle::runPending();
        const int covers = sheet->coversRequested();
        QVERIFY(covers > 0);
        // Three rows are in view: those tiles, nothing below.
        QVERIFY2(covers <= 9, qPrintable(QStringLiteral("%1 covers asked for").arg(covers)));
        QTRY_VERIFY(x.countTo(QStringLiteral("/covers/0.png")) == 1);
        QCOMPARE(x.countTo(QStringLiteral("/covers/299.png")), 0);
        // Scrolling to the end asks for the last tiles' covers.
        auto *scroll = findByName<QScrollArea>(sheet.get(), QStringLiteral("avatar.sheet.grid"));
        // The scroll bar's maximum reaches the last avatar only when its tile exists, so the test
        // waits for the buttons before it scrolls.
        QTRY_COMPARE(sheet->findChildren<QAbstractButton *>().size() >= 300, true);
        Settle::runPending();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QTRY_COMPARE(x.countTo(QStringLiteral("/covers/299.png")), 1);
        // Two screens of tiles and one spare row: with 9 covers at first the total may reach 21,
        // far from the 300 that asking for everything would give.
        QVERIFY(sheet->coversRequested() <= 2 * covers + 3);
    }
};

// The moc output is included below because the Q_OBJECT class is declared in this source and not
// in a header.
TESSARAN_TEST_MAIN(TestAvatarPicker)
#include "tst_avatarpicker.moc"
