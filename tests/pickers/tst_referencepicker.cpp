/*
 * Drives the reference picker sheet, with its video side (history, benchmark and link tabs) and
 * its scene side, against the loopback server. A test fills the back-end's lists, reads the rows
 * with prepared, opens the sheet on the wanted side and waits for the opening load, which runs as
 * a fixed chain of reads. After that it presses named buttons, or calls the model directly to show
 * that the model refuses what a disabled button would block. Held answers freeze a step midway,
 * and the request log shows what was sent and what was not. Several tests destroy the sheet early
 * to tell the work that ends with it from the work that the stores carry on.
 */
#include "PickerFixture.h"

#include "ui/Chip.h"
#include "ui/ElidedLabel.h"
#include "client/SessionPeriod.h"
#include "pickers/PickerTexts.h"
#include "pickers/ReferenceSheet.h"
#include "support/TestMain.h"

#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Side = ReferencePickerModel::Side;
using Tab = ReferencePickerModel::Tab;
using QueryItems = QList<std::pair<QString, QString>>;

// Checks for a null string and not for an empty one: the default argument leaves the key out,
// while an empty text would be sent.
QJsonObject refItem(quint64 id, int status, const QString &title, const QString &orientation = QString())
{
    QJsonObject o{{"id", qint64(id)}, {"status", status}, {"title", title}};
    if (!orientation.isNull())
        o.insert("orientation", orientation);
    return o;
}

} // namespace

class TestReferencePicker : public QObject
{
    Q_OBJECT

    PickerFixture x;
    // Holds the pictures for the upload tests and is removed with the test object.
    QTemporaryDir m_dir;
    // The targets that the sheet has passed to its player factory, in order; an empty list means
    // that nothing was played.
    QList<VideoPlayTarget> m_played;

    // Opens the sheet on the side given by focus. The link is the text the link field starts with,
    // and pick takes the place of the file dialog. The sheet comes back shown and still loading.
    std::unique_ptr<ReferenceSheet> open(ReferenceFocus focus = ReferenceFocus::video,
                                         std::optional<QString> link = std::nullopt,
                                         ReferencePickerModel::PickSceneFile pick = {})
    {
        auto *model = new ReferencePickerModel(x.f.store.get(), x.target(), focus, x.f.video, x.accounts,
                                               std::move(pick), std::move(link), [this] { return x.makeAssets(); });
        // The factory records the target and returns an empty dialog, so the tests need no media
        // playback.
        auto sheet = std::make_unique<ReferenceSheet>(model, x.f.api->clock, false, nullptr,
                                                      [this](const VideoPlayTarget &target, QWidget *parent) {
                                                          m_played.append(target);
                                                          auto *player = new QDialog(parent);
                                                          player->setObjectName(QStringLiteral("test.player"));
                                                          return player;
                                                      });
        sheet->show();
        return sheet;
    }

    void waitLoaded(ReferenceSheet *sheet)
    {
        // The end of the opening load is awaited first, and then the remaining traffic, so that
        // request counts taken afterwards are stable.
        QTRY_VERIFY(sheet->model()->loadFinished());
        x.f.quiet();
    }

    // The rows read and settled; the requests made so far.
    int prepared()
    {
        x.loadRows();
        x.f.quiet();
        // Serves as an index too: requests().mid(before) leaves just the requests that the sheet
        // has made.
        return x.f.api->server.requestCount();
    }

    // Writes a small real PNG. The name is kept as given, because the upload test looks for it in
    // the request body.
    QString pngFile(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(path, "PNG");
        return path;
    }

private Q_SLOTS:
    void init()
    {
        x.setUp();
        // The list outlives a single test, so a player opened by an earlier one has to be
        // forgotten here.
        m_played.clear();
    }

    void cleanup() { x.tearDown(); }

    void loadsInOrderAndSwitchesLoadNothing()
    {
        x.f.backend.refHistory.insert(7, QJsonArray{refItem(701, 1, QStringLiteral("开箱"))});
        // Account 900 has status 1 and is passed over; 901 with status 2 is the first usable one,
        // so its videos are what the fourth read asks for.
        x.benchAccounts = {PickerFixture::benchAccount(900, QStringLiteral("未完"), 1),
                           PickerFixture::benchAccount(901, QStringLiteral("甲"), 2)};
        const int before = prepared();
        auto sheet = open();
        QVERIFY(findByName(sheet.get(), QStringLiteral("ref.sheet.loading"))->isVisible());
        waitLoaded(sheet.get());
        const QList<TestServer::RecordedRequest> all = x.f.api->server.requests().mid(before);
        // The load is four reads one after another: history, scenes, benchmark accounts, and the
        // videos of the first usable account. A change of their order or number fails here.
        QCOMPARE(all.size(), 4);
        QCOMPARE(all.at(0).path, LaunchBackend::refHistoryPath);
        QCOMPARE(sortedQueryItems(all.at(0).rawQuery), (QueryItems{{"tpa_id", "7"}}));
        QCOMPARE(all.at(1).path, LaunchBackend::scenesPath);
        QVERIFY(all.at(1).rawQuery.isEmpty());
        QCOMPARE(all.at(2).path, PickerFixture::benchListPath);
        QCOMPARE(sortedQueryItems(all.at(2).rawQuery), (QueryItems{{"personal_tpa_id", "7"}}));
        QCOMPARE(all.at(3).path, PickerFixture::benchVideosPath);
        QCOMPARE(sortedQueryItems(all.at(3).rawQuery), (QueryItems{{"bench_tpa_id", "901"}, {"cursor", "0"}}));

        // Sides and tabs switch without reading anything.
        QCOMPARE(descriptionOf(sheet.get(), "ref.sheet.side.video"), QStringLiteral("已选"));
        QCOMPARE(descriptionOf(sheet.get(), "ref.sheet.tab.history"), QStringLiteral("已选"));
        buttonNamed(sheet.get(), "ref.sheet.side.scene")->click();
        QVERIFY(!findByName(sheet.get(), QStringLiteral("ref.sheet.tabs"))->isVisible());
        QVERIFY(findByName(sheet.get(), QStringLiteral("ref.sheet.scenetitle"))->isVisible());
        buttonNamed(sheet.get(), "ref.sheet.side.video")->click();
        buttonNamed(sheet.get(), "ref.sheet.tab.bench")->click();
        QCOMPARE(descriptionOf(sheet.get(), "ref.sheet.tab.bench"), QStringLiteral("已选"));
        // A second press on the tab that is already chosen must not load anything either.
        buttonNamed(sheet.get(), "ref.sheet.tab.bench")->click();
        buttonNamed(sheet.get(), "ref.sheet.tab.link")->click();
        QVERIFY(findByName(sheet.get(), QStringLiteral("ref.sheet.link.input"))->isVisible());
        x.f.quiet();
        // Still the four reads of the load, after all the switching.
        QCOMPARE(x.f.api->server.requestCount(), before + 4);
    }

    void headerAndSceneFocus()
    {
        prepared();
        // A link handed in at opening fills the field but does not choose the link tab: the sheet
        // starts on the scene side, with history as the tab behind it.
        auto sheet = open(ReferenceFocus::scene, QStringLiteral("https://v.douyin.com/preset/"));
        QCOMPARE(findByName<Chip>(sheet.get(), QStringLiteral("ref.sheet.account"))->text(), QStringLiteral("号七"));
        QCOMPARE(sheet->model()->side(), Side::scene);
        QCOMPARE(sheet->model()->tab(), Tab::history);
        QCOMPARE(findByName<QLineEdit>(sheet.get(), QStringLiteral("ref.sheet.link.input"))->text(),
                 QStringLiteral("https://v.douyin.com/preset/"));
        waitLoaded(sheet.get());
        QVERIFY(!findByName(sheet.get(), QStringLiteral("ref.sheet.tabs"))->isVisible());
        // The tabs belong to the video side; going there brings them back with history still
        // chosen.
        buttonNamed(sheet.get(), "ref.sheet.side.video")->click();
        QVERIFY(findByName(sheet.get(), QStringLiteral("ref.sheet.tabs"))->isVisible());
        QCOMPARE(descriptionOf(sheet.get(), "ref.sheet.tab.history"), QStringLiteral("已选"));
    }

    // One failed list leaves the other half of the sheet usable, so the error line is kept for the
    // case in which both fail.
    void errorLineOnlyWhenBothFail_data()
    {
        QTest::addColumn<bool>("historyFails");
        QTest::addColumn<bool>("scenesFail");
        QTest::addColumn<bool>("shown");
        QTest::newRow("history") << true << false << false;
        QTest::newRow("scenes") << false << true << false;
        QTest::newRow("both") << true << true << true;
    }

    void errorLineOnlyWhenBothFail()
    {
        QFETCH(bool, historyFails);
        QFETCH(bool, scenesFail);
        QFETCH(bool, shown);
        prepared();
        // The failures are queued before open(), because opening starts the reads that are to meet
        // them.
        if (historyFails)
            x.f.api->server.enqueue(LaunchBackend::refHistoryPath, LaunchBackend::fail());
        if (scenesFail)
            x.f.api->server.enqueue(LaunchBackend::scenesPath, LaunchBackend::fail());
        auto sheet = open();
        waitLoaded(sheet.get());
        QCOMPARE(showsText(sheet.get(), QStringLiteral("参考素材加载失败,请稍后重试")), shown);
        // The benchmark accounts are read in every case.
        QCOMPARE(x.countTo(PickerFixture::benchListPath), 1);
    }

    // "video" and "reference" both mark the row's reference video as chosen. In "scene" mode the
    // same id must not mark a video.
    void historyCells_data()
    {
        QTest::addColumn<QString>("refMode");
        QTest::addColumn<QString>("secondValue");
        QTest::newRow("video") << QStringLiteral("video") << QStringLiteral("已选");
        QTest::newRow("reference") << QStringLiteral("reference") << QStringLiteral("已选");
        QTest::newRow("scene") << QStringLiteral("scene") << QStringLiteral("未选");
    }

    void historyCells()
    {
        QFETCH(QString, refMode);
        QFETCH(QString, secondValue);
        // 702 is set as the reference id and as the scene id alike, so the mode alone decides
        // whether video 702 reads "已选".
        x.f.backend.prefs.insert(7, LaunchBackend::genPrefs(11, 21, 32, refMode, 702, 702));
        // The title " 开箱 " is shown trimmed, and the blank one falls back to "参考视频 702".
        // "portrait" gives the badge "竖版" and "square" gives "横版". The third video has status 0
        // and no orientation, so its cell is disabled and has no badge.
        x.f.backend.refHistory.insert(7, QJsonArray{refItem(701, 1, QStringLiteral(" 开箱 "), QStringLiteral("portrait")),
                                                    refItem(702, 1, QStringLiteral("  "), QStringLiteral("square")),
                                                    refItem(703, 0, QStringLiteral("慢"))});
        prepared();
        auto sheet = open();
        waitLoaded(sheet.get());
        QWidget *first = findByName(sheet.get(), QStringLiteral("ref.sheet.video.0"));
        QCOMPARE(first->accessibleName(), QStringLiteral("开箱"));
        QCOMPARE(first->accessibleDescription(), QStringLiteral("未选"));
        QCOMPARE(findByName<QLabel>(first, QStringLiteral("ref.sheet.video.badge"))->text(), QStringLiteral("竖版"));
        QWidget *second = findByName(sheet.get(), QStringLiteral("ref.sheet.video.1"));
        QCOMPARE(second->accessibleName(), QStringLiteral("参考视频 702"));
        QCOMPARE(second->accessibleDescription(), secondValue);
        QCOMPARE(findByName<QLabel>(second, QStringLiteral("ref.sheet.video.badge"))->text(), QStringLiteral("横版"));
        auto *third = findByName<QAbstractButton>(sheet.get(), QStringLiteral("ref.sheet.video.2"));
        QCOMPARE(third->accessibleDescription(), QStringLiteral("素材准备中"));
        QVERIFY(!third->isEnabled());
        QVERIFY(!third->findChild<QLabel *>(QStringLiteral("ref.sheet.video.badge")));
        // This hint is for an empty history and must stay away while there are cells, even if one
        // of them is not ready.
        QVERIFY(!showsText(sheet.get(), QStringLiteral("还没有用过的参考视频 —— 点右边那一格贴条抖音链接,或在左边改用参考场景(图)")));
        // The link cell switches to the link tab.
        buttonNamed(sheet.get(), "ref.sheet.link.cell")->click();
        QCOMPARE(sheet->model()->tab(), Tab::link);
    }

    void historyPickAppliesOnceAndCloses()
    {
        x.f.backend.refHistory.insert(7, QJsonArray{refItem(701, 1, QStringLiteral("甲")), refItem(702, 1, QStringLiteral("乙"))});
        prepared();
        auto sheet = open();
        waitLoaded(sheet.get());
        // Holding the write of the preferences keeps the first pick in flight, which makes the
        // busy state observable.
        x.f.backend.holdPaths.insert(LaunchBackend::prefsPath);
        const int saves = x.countTo(LaunchBackend::prefsPath);
        buttonNamed(sheet.get(), "ref.sheet.video.0")->click();
        QVERIFY(sheet->model()->busy());
        QVERIFY(!buttonNamed(sheet.get(), "ref.sheet.video.1")->isEnabled());
        // Tries a second pick past the disabled button, straight on the model. It must be ignored:
        // one write is counted below, and it carries 701.
        RefItem other;
        other.id = 702;
        other.status = 1;
        sheet->model()->applyHistoryVideo(other);
        QVERIFY(x.f.api->server.waitForHeld(1));
        // The sheet waits for the answer to the write and closes after it, not on the click.
        QVERIFY(sheet->isVisible());
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        QTRY_VERIFY(!sheet->isVisible());
        QVERIFY(!sheet->model()->busy());
        x.f.quiet();
        const QList<QJsonObject> bodies = x.f.bodiesTo(LaunchBackend::prefsPath);
        QCOMPARE(x.countTo(LaunchBackend::prefsPath), saves + 1);
        QCOMPARE(bodies.last().value("ref_asset_id").toInt(), 701);
        QCOMPARE(x.f.row(1).prefs.refAssetId, quint64(701));
    }

    void benchAccountsAndVideos()
    {
        // The chips take the accounts with status 2 only: 900 with status 1 and 903 without a
        // status are dropped. Chip 0 is therefore 901, chip 1 is 902, and there is no chip 2.
        x.benchAccounts = {PickerFixture::benchAccount(900, QStringLiteral("未完"), 1),
                           PickerFixture::benchAccount(901, QStringLiteral("甲"), 2),
                           PickerFixture::benchAccount(902, QStringLiteral("乙"), 2),
                           PickerFixture::benchAccount(903, QStringLiteral("无"), std::nullopt)};
        // The counts cover the forms of the line under a card: 12345 is shown as "1.2万赞" and 10000
        // as "1万赞", without a decimal. A missing count leaves out its part together with the
        // separator, and a blank description falls back to "视频 a1".
        x.benchVideos.insert(901, QJsonArray{PickerFixture::benchVideo("a1", "  ", 12345, 678),
                                             PickerFixture::benchVideo("a2", "猫", std::nullopt, 678),
                                             PickerFixture::benchVideo("a3", "狗", 10000)});
        x.benchVideos.insert(902, QJsonArray{PickerFixture::benchVideo("b1", "乙的")});
        prepared();
        auto sheet = open();
        waitLoaded(sheet.get());
        buttonNamed(sheet.get(), "ref.sheet.tab.bench")->click();
        QCOMPARE(findByName(sheet.get(), "ref.sheet.bench.acct.0")->accessibleName(), QStringLiteral("甲"));
        QCOMPARE(descriptionOf(sheet.get(), "ref.sheet.bench.acct.0"), QStringLiteral("已选"));
        QCOMPARE(descriptionOf(sheet.get(), "ref.sheet.bench.acct.1"), QStringLiteral("未选"));
        QVERIFY(!sheet->findChild<QWidget *>(QStringLiteral("ref.sheet.bench.acct.2")));
        QCOMPARE(sheet->model()->benchError().value_or(QString()), QString());
        QCOMPARE(sheet->model()->benchVideos().size(), 3);
        QCOMPARE(findByName(sheet.get(), "ref.sheet.bench.video.0")->accessibleName(), QStringLiteral("视频 a1"));
        QCOMPARE(descriptionOf(sheet.get(), "ref.sheet.bench.video.0"), QStringLiteral("1.2万赞 · 678评"));
        QCOMPARE(descriptionOf(sheet.get(), "ref.sheet.bench.video.1"), QStringLiteral("678评"));
        QCOMPARE(descriptionOf(sheet.get(), "ref.sheet.bench.video.2"), QStringLiteral("1万赞"));

        // Tapping the picked chip reads nothing.
        const int reads = x.countTo(PickerFixture::benchVideosPath);
        buttonNamed(sheet.get(), "ref.sheet.bench.acct.0")->click();
        x.f.quiet();
        QCOMPARE(x.countTo(PickerFixture::benchVideosPath), reads);

        // 乙 then 甲 again, answered in reverse: 乙's late list is dropped.
        x.f.backend.holdPaths.insert(PickerFixture::benchVideosPath);
        buttonNamed(sheet.get(), "ref.sheet.bench.acct.1")->click();
        QVERIFY(x.f.api->server.waitForHeld(1));
        QVERIFY(findByName(sheet.get(), QStringLiteral("ref.sheet.bench.loading")));
        buttonNamed(sheet.get(), "ref.sheet.bench.acct.0")->click();
        QVERIFY(x.f.api->server.waitForHeld(2));
        // Index 1 is the later request, for 甲, and it is answered first; the loading state has to
        // end with it. Index 0, the request for 乙, follows when nobody waits for it any more.
        QVERIFY(x.f.api->server.releaseHeld(1));
        QTRY_VERIFY(!sheet->model()->benchLoading());
        QCOMPARE(sheet->model()->benchVideos().size(), 3);
        QVERIFY(x.f.api->server.releaseHeld(0));
        x.f.quiet();
        // 乙 has one video and 甲 has three, so the size and the first id show whose list is on
        // display after the late answer.
        QCOMPARE(sheet->model()->benchPicked(), std::optional<quint64>(901));
        QCOMPARE(sheet->model()->benchVideos().size(), 3);
        QCOMPARE(sheet->model()->benchVideos().first().awemeId, QStringLiteral("a1"));
    }

    void gridsHaveFourEqualColumns_data()
    {
        QTest::addColumn<bool>("bench");
        QTest::newRow("history") << false;
        QTest::newRow("benchmark videos") << true;
    }
    void gridsHaveFourEqualColumns()
    {
        // Cells of one width, a quarter of the grid's (less the spacing),
        // however long their titles; a long title is cut with "…".
        QFETCH(bool, bench);
        const QString longTitle = QStringLiteral("一条标题特别特别长的对标爆款视频,长到一个格子根本放不下它的全部文字");
        // The same three titles go into both lists, so one body can check either grid, depending
        // on the data row.
        x.benchAccounts = {PickerFixture::benchAccount(901, QStringLiteral("甲"), 2)};
        x.benchVideos.insert(901, QJsonArray{PickerFixture::benchVideo("a1", longTitle, 12345, 678),
                                             PickerFixture::benchVideo("a2", "猫狗双全的一天", std::nullopt, 678),
                                             PickerFixture::benchVideo("a3", "狗", 10000)});
        x.f.backend.refHistory.insert(7, QJsonArray{refItem(701, 1, longTitle), refItem(702, 1, QStringLiteral("猫狗双全的一天")),
                                                    refItem(703, 1, QStringLiteral("狗"))});
        prepared();
        auto sheet = open();
        waitLoaded(sheet.get());
        if (bench)
            buttonNamed(sheet.get(), "ref.sheet.tab.bench")->click();
        x.f.quiet();
        const QString stem = bench ? QStringLiteral("ref.sheet.bench.video.") : QStringLiteral("ref.sheet.video.");
        // The grid is reached from its first cell, because the cell's name is what the test knows.
        QWidget *grid = findByName(sheet.get(), stem + QStringLiteral("0"))->parentWidget();
        if (bench)
            grid = grid->parentWidget(); // a bench cell holds the card and its preview button
        // Four columns with three gaps of 10 between them: a grid 830 wide gives (830 - 30) / 4 =
        // 200 a column.
        const int column = (grid->width() - 3 * 10) / 4;
        QVERIFY(column > 100);
        for (int i = 0; i < 3; ++i) {
            QWidget *card = findByName(sheet.get(), stem + QString::number(i));
            // The division drops up to 3 pixels, which the layout may hand to some of the columns,
            // so a cell may be off by one.
            QVERIFY2(std::abs(card->width() - column) <= 1,
                     qPrintable(QStringLiteral("cell %1 is %2 wide, not %3").arg(i).arg(card->width()).arg(column)));
            const QPoint at = card->mapTo(grid, QPoint(0, 0));
            // Column i starts after i columns and i gaps: at 0, 210 and 420 for columns of 200.
            // The tolerance is wider than for the width because the rounding of several columns
            // adds up.
            QVERIFY(std::abs(at.x() - i * (column + 10)) <= 2);
            QVERIFY(at.x() + card->width() <= grid->width());
        }
        if (!bench) {
            // The link cell takes the fourth column, its three lines whole.
            QWidget *link = findByName(sheet.get(), QStringLiteral("ref.sheet.link.cell"));
            QVERIFY(std::abs(link->width() - column) <= 1);
            // A label at least as wide as its size hint has room for its whole text.
            for (QLabel *line : link->findChildren<QLabel *>())
                QVERIFY2(line->width() >= line->sizeHint().width(), qPrintable(line->text()));
        }
        auto *title = findByName<ElidedLabel>(findByName(sheet.get(), stem + QStringLiteral("0")),
                                              bench ? QStringLiteral("ref.sheet.bench.title")
                                                    : QStringLiteral("ref.sheet.video.title"));
        // The label keeps the full title while text() is the cut form that is on display, so both
        // are checked.
        QCOMPARE(title->fullText(), longTitle);
        QVERIFY(title->text().endsWith(QStringLiteral("…")));
        QVERIFY(title->width() <= column);
    }

    void sceneSideIsInset()
    {
        // The scene side keeps 20 on both sides: its heading and its tiles.
        x.f.backend.userScenes = {PickerFixture::scene(51, QStringLiteral("海边")), PickerFixture::scene(52, QString())};
        // Scene 52 has no name, but the positions do not depend on that; tile 0 stands for the
        // left edge of the grid.
        prepared();
        auto sheet = open(ReferenceFocus::scene);
        waitLoaded(sheet.get());
        auto *scroll = findByName<QScrollArea>(sheet.get(), QStringLiteral("ref.sheet.scenes"));
        QWidget *title = findByName(sheet.get(), QStringLiteral("ref.sheet.scenetitle"));
        // Measured in the coordinates of the viewport, so a frame or a scroll bar of the area does
        // not enter into it.
        QCOMPARE(title->mapTo(scroll->viewport(), QPoint(0, 0)).x(), 20);
        QWidget *tile = findByName(sheet.get(), QStringLiteral("ref.sheet.scene.0"));
        QCOMPARE(tile->mapTo(scroll->viewport(), QPoint(0, 0)).x(), 20);
        QWidget *grid = tile->parentWidget();
        // The point at x = width() is the right edge of the grid: in a viewport 800 wide it has to
        // lie at 780.
        QCOMPARE(grid->mapTo(scroll->viewport(), QPoint(grid->width(), 0)).x(), scroll->viewport()->width() - 20);
    }

    void benchOnlyAnalysedAndEmptyTexts()
    {
        // Status 3 does not make an account usable either. With no account to choose, the tab
        // shows its empty text and no videos are requested.
        x.benchAccounts = {PickerFixture::benchAccount(900, QStringLiteral("未完"), 3)};
        prepared();
        auto sheet = open();
        waitLoaded(sheet.get());
        buttonNamed(sheet.get(), "ref.sheet.tab.bench")->click();
        QVERIFY(findByName(sheet.get(), QStringLiteral("ref.sheet.bench.empty"))->isVisible());
        QCOMPARE(x.countTo(PickerFixture::benchVideosPath), 0);
    }

    // An address has to be complete and of a web scheme to be played. An empty one, another
    // scheme, and a host without a scheme all end in the same error text.
    void preview_data()
    {
        QTest::addColumn<QString>("playURL");
        QTest::addColumn<bool>("plays");
        QTest::newRow("https") << QStringLiteral("https://cdn.example.com/v.mp4") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("ftp") << QStringLiteral("ftp://cdn.example.com/v.mp4") << false;
        QTest::newRow("no scheme") << QStringLiteral("cdn.example.com/v.mp4") << false;
    }

    void preview()
    {
        QFETCH(QString, playURL);
        QFETCH(bool, plays);
        x.playURL = playURL;
        x.benchAccounts = {PickerFixture::benchAccount(901, QStringLiteral("甲"), 2)};
        x.benchVideos.insert(901, QJsonArray{PickerFixture::benchVideo("a1", "猫", 12345, 678),
                                             PickerFixture::benchVideo("a2", "狗")});
        prepared();
        auto sheet = open();
        waitLoaded(sheet.get());
        buttonNamed(sheet.get(), "ref.sheet.tab.bench")->click();
        // Held so that the state between the press and the answer can be checked: the pressed
        // button says that it is fetching the address, and the other preview button is disabled.
        x.f.backend.holdPaths.insert(PickerFixture::previewPath);
        buttonNamed(sheet.get(), "ref.sheet.bench.preview.0")->click();
        QCOMPARE(descriptionOf(sheet.get(), "ref.sheet.bench.preview.0"), QStringLiteral("取地址中"));
        QVERIFY(!buttonNamed(sheet.get(), "ref.sheet.bench.preview.1")->isEnabled());
        // Asks for the second video directly on the model. One address is fetched at a time, so
        // the count below stays at 1.
        sheet->model()->previewBench(sheet->model()->benchVideos().at(1));
        QVERIFY(x.f.api->server.waitForHeld(1));
        x.f.quiet();
        QCOMPARE(x.countTo(PickerFixture::previewPath), 1);
        const auto request = x.f.api->server.requestsTo(PickerFixture::previewPath).first();
        // The tpa_id here is the benchmark account 901 that owns the video, not account 7 of the
        // row.
        QCOMPARE(sortedQueryItems(request.rawQuery),
                 (QueryItems{{"aweme_id", "a1"}, {"source", "bench"}, {"tpa_id", "901"}}));
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        QTRY_VERIFY(!sheet->model()->previewingAwemeId());
        if (plays) {
            QCOMPARE(m_played.size(), 1);
            // The player gets an id made of "bench-" and the video's own id, and as subtitle the
            // same line of counts that the card shows.
            QCOMPARE(m_played.first().id, QStringLiteral("bench-a1"));
            QCOMPARE(m_played.first().subtitle, QStringLiteral("1.2万赞 · 678评"));
            QCOMPARE(m_played.first().url, QUrl(playURL));
            QVERIFY(sheet->player());
            // Closing the player dialog has to end the playing state of the model as well.
            sheet->player()->reject();
            QTRY_VERIFY(!sheet->model()->playing());
        } else {
            // With an address that can't be played the player factory is not called, and the
            // benchmark tab shows the reason.
            QVERIFY(m_played.isEmpty());
            QCOMPARE(findByName<QLabel>(sheet.get(), QStringLiteral("ref.sheet.bench.error"))->text(),
                     QStringLiteral("视频源暂不可用"));
        }
    }

    void benchPickStartsPreparationAndCloses()
    {
        x.benchAccounts = {PickerFixture::benchAccount(901, QStringLiteral("甲"), 2)};
        x.benchVideos.insert(901, QJsonArray{PickerFixture::benchVideo("a1", " 猫 ")});
        prepared();
        auto sheet = open();
        waitLoaded(sheet.get());
        buttonNamed(sheet.get(), "ref.sheet.tab.bench")->click();
        // The store counts the preparations of each copy. The count is taken beforehand, so one
        // step more means exactly one new preparation.
        const int generation = x.f.store->prepareGeneration().value(1);
        x.f.backend.holdPaths.insert(LaunchBackend::preparePath);
        buttonNamed(sheet.get(), "ref.sheet.bench.video.0")->click();
        // Unlike a pick from the history, this one closes the sheet at once and does not wait for
        // the server.
        QVERIFY(!sheet->isVisible());
        // A repeated pick on the hidden sheet must not start a second preparation; the generation
        // and the single body below show it.
        sheet->model()->pickBenchVideo(sheet->model()->benchVideos().first());
        QCOMPARE(x.f.store->prepareGeneration().value(1), generation + 1);
        QVERIFY(x.f.api->server.waitForHeld(1));
        QVERIFY(x.f.row(1).refState.isPreparing());
        const QList<QJsonObject> bodies = x.f.bodiesTo(LaunchBackend::preparePath);
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(bodies.first().value("source_type").toString(), QStringLiteral("bench"));
        QCOMPARE(bodies.first().value("aweme_id").toString(), QStringLiteral("a1"));
        // The description " 猫 " is sent trimmed.
        QCOMPARE(bodies.first().value("title").toString(), QStringLiteral("猫"));
        // The preparation belongs to the store: it goes on with the sheet gone.
        sheet.reset();
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        // A read of the status path shows that the store has taken the answer and follows the
        // preparation up without the sheet.
        QTRY_VERIFY(x.countTo(LaunchBackend::statusPath) >= 1);
    }

    void blankLinkDoesNothing()
    {
        prepared();
        // A link of blanks and line breaks counts as no link, so the button stays disabled.
        auto sheet = open(ReferenceFocus::video, QStringLiteral(" \r\n "));
        waitLoaded(sheet.get());
        buttonNamed(sheet.get(), "ref.sheet.tab.link")->click();
        QVERIFY(!buttonNamed(sheet.get(), "ref.sheet.link.go")->isEnabled());
        auto *input = findByName<QLineEdit>(sheet.get(), QStringLiteral("ref.sheet.link.input"));
        // The Return key is a second way to submit and must obey the same rule as the button.
        input->setFocus();
        QTest::keyClick(input, Qt::Key_Return);
        x.f.quiet();
        QVERIFY(sheet->isVisible());
        QCOMPARE(x.countTo(LaunchBackend::preparePath), 0);
        // One visible character is enough to enable the button; whether it is a real link is not
        // judged here.
        QTest::keyClicks(input, QStringLiteral("x"));
        QVERIFY(buttonNamed(sheet.get(), "ref.sheet.link.go")->isEnabled());
    }

    void linkHandedOverTrimmed()
    {
        prepared();
        // The white space around the link is what copying often adds; the request below must carry
        // the bare address.
        auto sheet = open(ReferenceFocus::video, QStringLiteral("  https://v.douyin.com/abc/ \r\n"));
        waitLoaded(sheet.get());
        buttonNamed(sheet.get(), "ref.sheet.tab.link")->click();
        QVERIFY(buttonNamed(sheet.get(), "ref.sheet.link.go")->isEnabled());
        buttonNamed(sheet.get(), "ref.sheet.link.go")->click();
        QVERIFY(!sheet->isVisible());
        // The model stays busy after the sheet has closed, which is what makes the second
        // useLink() below a no-op.
        QVERIFY(sheet->model()->busy());
        sheet->model()->useLink();
        // The first count waits for the request to arrive. The second, after the traffic has
        // settled, shows that no other one followed.
        QTRY_COMPARE(x.countTo(LaunchBackend::preparePath), 1);
        x.f.quiet();
        QCOMPARE(x.countTo(LaunchBackend::preparePath), 1);
        QCOMPARE(x.f.bodiesTo(LaunchBackend::preparePath).first().value("share_link").toString(),
                 QStringLiteral("https://v.douyin.com/abc/"));
    }

    void sceneSide()
    {
        // The row uses scene 52 of the kind "user", so tile 1 has to be the selected one.
        x.f.backend.prefs.insert(7, LaunchBackend::genPrefs(11, 21, 32, QStringLiteral("scene"), 0, 52, QStringLiteral("user")));
        x.f.backend.userScenes = {PickerFixture::scene(51, QStringLiteral("海边"), 1), PickerFixture::scene(52, QString())};
        // The preset scene is offered by the back-end but must not appear: there is no tile 2 next
        // to the two user scenes.
        x.f.backend.presetScenes = {PickerFixture::scene(1, QStringLiteral("官方"))};
        prepared();
        const QString file = pngFile(QStringLiteral("新图.png"));
        auto sheet = open(ReferenceFocus::scene, std::nullopt, [file] { return std::optional<QString>(file); });
        waitLoaded(sheet.get());
        QWidget *first = findByName(sheet.get(), QStringLiteral("ref.sheet.scene.0"));
        QCOMPARE(first->accessibleName(), QStringLiteral("海边"));
        QCOMPARE(first->accessibleDescription(), QStringLiteral("未选"));
        QCOMPARE(findByName<Chip>(first, QStringLiteral("ref.sheet.scene.badge"))->text(), QStringLiteral("默认"));
        // A scene without a name is called by its id.
        QCOMPARE(findByName(sheet.get(), "ref.sheet.scene.1")->accessibleName(), QStringLiteral("场景 52"));
        QCOMPARE(descriptionOf(sheet.get(), "ref.sheet.scene.1"), QStringLiteral("已选"));
        QVERIFY(!sheet->findChild<QWidget *>(QStringLiteral("ref.sheet.scene.2")));
        QCOMPARE(descriptionOf(sheet.get(), "ref.sheet.sceneadd"), QStringLiteral("可用"));
        QCOMPARE(findByName<QLabel>(sheet.get(), "ref.sheet.sceneaddnote")->text(),
                 QStringLiteral("PNG / JPG,单张不超过 50MB;传完就在上面,点一下就用它"));

        // Upload: the flow shows in the tile and note, then the list is read
        // again and the new scene carries "刚加的" (over "默认").
        x.uploadedSceneId = 53;
        // The upload is held so that the tile can be seen disabled with "上传中" and the note with
        // its progress text.
        x.f.backend.holdPaths.insert(PickerFixture::sceneUploadPath);
        buttonNamed(sheet.get(), "ref.sheet.sceneadd")->click();
        QVERIFY(x.f.api->server.waitForHeld(1));
        x.f.quiet();
        QCOMPARE(descriptionOf(sheet.get(), "ref.sheet.sceneadd"), QStringLiteral("上传中"));
        QVERIFY(!buttonNamed(sheet.get(), "ref.sheet.sceneadd")->isEnabled());
        QCOMPARE(findByName<QLabel>(sheet.get(), "ref.sheet.sceneaddnote")->text(), QStringLiteral("正在上传场景图"));
        // Added while the upload is still held, so the read that follows it already finds scene
        // 53. It is marked as a default too, which lets the test see which of the two badges wins.
        x.f.backend.userScenes.append(PickerFixture::scene(53, QStringLiteral("新图"), 1));
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        QTRY_COMPARE(sheet->model()->justAdded(), std::optional<quint64>(53));
        QCOMPARE(sheet->model()->scenes().size(), 3);
        QWidget *added = findByName(sheet.get(), QStringLiteral("ref.sheet.scene.2"));
        QCOMPARE(findByName<Chip>(added, QStringLiteral("ref.sheet.scene.badge"))->text(), QStringLiteral("刚加的"));
        // A ready flow shows the format note again.
        QCOMPARE(findByName<QLabel>(sheet.get(), "ref.sheet.sceneaddnote")->text(),
                 QStringLiteral("PNG / JPG,单张不超过 50MB;传完就在上面,点一下就用它"));
        const auto upload = x.f.api->server.requestsTo(PickerFixture::sceneUploadPath).first();
        // The file name goes into the multipart body unescaped, as UTF-8.
        QVERIFY(upload.body.contains("新图"));
        QVERIFY(sheet->isVisible());
        // Uploading a scene does not choose it: the sheet stays open and the row keeps scene 52
        // until the new tile is tapped.
        QCOMPARE(x.f.row(1).prefs.sceneId, quint64(52));

        // A tap applies the scene and closes.
        buttonNamed(sheet.get(), "ref.sheet.scene.2")->click();
        QTRY_VERIFY(!sheet->isVisible());
        QTRY_COMPARE(x.f.row(1).prefs.sceneId, quint64(53));
    }

    // The limit is 50 scenes: with 49 one more may be added, with 50 none.
    void sceneLimit_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("49") << 49 << true;
        QTest::newRow("50") << 50 << false;
    }

    void sceneLimit()
    {
        QFETCH(int, count);
        QFETCH(bool, enabled);
        QJsonArray scenes;
        for (int i = 0; i < count; ++i)
            scenes.append(PickerFixture::scene(100 + i, QStringLiteral("s%1").arg(i)));
        x.f.backend.userScenes = scenes;
        prepared();
        int picks = 0;
        // Counts how often a file is asked for and returns no file, as a cancelled dialog would,
        // so no upload starts.
        auto sheet = open(ReferenceFocus::scene, std::nullopt, [&picks] {
            ++picks;
            return std::optional<QString>();
        });
        waitLoaded(sheet.get());
        QCOMPARE(buttonNamed(sheet.get(), "ref.sheet.sceneadd")->isEnabled(), enabled);
        QCOMPARE(descriptionOf(sheet.get(), "ref.sheet.sceneadd"), enabled ? QStringLiteral("可用") : QStringLiteral("已达上限"));
        QCOMPARE(findByName<QLabel>(sheet.get(), "ref.sheet.sceneaddnote")->text(),
                 enabled ? QStringLiteral("PNG / JPG,单张不超过 50MB;传完就在上面,点一下就用它")
                         : QStringLiteral("场景已达 50 张上限,先去数字资产删一张"));
        // Called on the model, past the button: at the limit it must not even ask for a file,
        // below it asks once.
        sheet->model()->addScene();
        x.f.quiet();
        QCOMPARE(picks, enabled ? 1 : 0);
    }

    // The order of the cases: a failed flow shows its message and a running one its hint, both
    // even at the limit. A running flow without a hint gets the general text "正在上传…". With no
    // flow, or with one that is picked or ready, the note goes by the limit, so the hint "场景已就绪"
    // is not shown.
    void addNoteTexts_data()
    {
        QTest::addColumn<int>("phase"); // -1: no flow
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("atLimit");
        QTest::addColumn<QString>("note");
        const QString format = QStringLiteral("PNG / JPG,单张不超过 50MB;传完就在上面,点一下就用它");
        const QString limit = QStringLiteral("场景已达 50 张上限,先去数字资产删一张");
        QTest::newRow("none") << -1 << QString() << false << format;
        QTest::newRow("failed") << int(UploadPhase::Kind::failed) << QString() << true << QStringLiteral("坏了");
        QTest::newRow("uploading") << int(UploadPhase::Kind::uploading) << QStringLiteral("正在上传场景图") << true
                                   << QStringLiteral("正在上传场景图");
        QTest::newRow("processing, no hint") << int(UploadPhase::Kind::processing) << QString() << false
                                             << QStringLiteral("正在上传…");
        QTest::newRow("ready at limit") << int(UploadPhase::Kind::ready) << QStringLiteral("场景已就绪") << true << limit;
        QTest::newRow("picked") << int(UploadPhase::Kind::picked) << QString() << false << format;
    }

    void addNoteTexts()
    {
        QFETCH(int, phase);
        QFETCH(QString, hint);
        QFETCH(bool, atLimit);
        QFETCH(QString, note);
        std::optional<UploadFlow> flow;
        // The phase travels as an int so that -1 can stand for no flow at all.
        if (phase >= 0) {
            UploadFlow f;
            f.kind = UploadKind::scene;
            // The failure text is set for every phase, so a note that showed it outside the failed
            // phase would be caught.
            f.phase = UploadPhase{UploadPhase::Kind(phase), QStringLiteral("坏了")};
            f.hint = hint;
            flow = f;
        }
        QCOMPARE(sceneAddNote(flow, atLimit), note);
    }

    void closingDuringOpeningLoadAbortsIt()
    {
        prepared();
        // The history is the first read of the chain. Held there, the load can't go on to the
        // scenes or the accounts.
        x.f.backend.holdPaths.insert(LaunchBackend::refHistoryPath);
        auto sheet = open();
        QVERIFY(x.f.api->server.waitForHeld(1));
        sheet.reset();
        // The closed sheet's read is dropped: the server sees it go.
        QTRY_COMPARE(x.f.api->server.openCount(), 0);
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        x.f.quiet();
        // The chain must end with the sheet: the steps after the dropped read are not taken.
        QCOMPARE(x.countTo(LaunchBackend::scenesPath), 0);
        QCOMPARE(x.countTo(PickerFixture::benchListPath), 0);
    }

    void closingDuringUploadLetsItFinish()
    {
        prepared();
        const QString file = pngFile(QStringLiteral("a.png"));
        auto sheet = open(ReferenceFocus::scene, std::nullopt, [file] { return std::optional<QString>(file); });
        waitLoaded(sheet.get());
        x.f.backend.holdPaths.insert(PickerFixture::sceneUploadPath);
        buttonNamed(sheet.get(), "ref.sheet.sceneadd")->click();
        QVERIFY(x.f.api->server.waitForHeld(1));
        // Counted before the sheet goes, so the one read expected below can only be the follow-up
        // of the upload.
        const int reads = x.countTo(LaunchBackend::scenesPath);
        sheet.reset();
        Settle::runPending();
        // Scene 88 is the id that the fixture answers an upload with. It is listed with status 2,
        // so the follow-up finds it ready on its first read and stops.
        x.f.backend.userScenes = {PickerFixture::scene(88, QStringLiteral("a"))};
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        // The store's follow-up still reads the list; the gone sheet reads nothing.
        QTRY_COMPARE(x.countTo(LaunchBackend::scenesPath), reads + 1);
        x.f.quiet();
        QCOMPARE(x.countTo(LaunchBackend::scenesPath), reads + 1);
    }

    // Sign-out while the upload's follow-up waits for the scene to be ready:
    // the follow-up stops and the store goes; nothing is read with the next
    // user's token.
    void signOutDuringTheUploadFollowUpEndsIt()
    {
        prepared();
        const QString file = pngFile(QStringLiteral("a.png"));
        // A weak pointer watches the store without keeping it alive, so its end can be seen from
        // the test.
        std::weak_ptr<AssetsStore> made;
        auto *model = new ReferencePickerModel(x.f.store.get(), x.target(), ReferenceFocus::scene, x.f.video, x.accounts,
                                               [file] { return std::optional<QString>(file); }, std::nullopt,
                                               [this, &made] {
                                                   std::shared_ptr<AssetsStore> store = x.makeAssets();
                                                   made = store;
                                                   return store;
                                               });
        // Built here and not through open(), because the assets factory has to note the store it
        // makes.
        auto sheet = std::make_unique<ReferenceSheet>(model, x.f.api->clock, false);
        sheet->show();
        waitLoaded(sheet.get());
        // Not ready yet: the follow-up reads the list again after a pause.
        QJsonObject processing = PickerFixture::scene(88, QStringLiteral("a"));
        // Replaces the 2 set by scene(): with status 1 the new scene is not ready, and the
        // follow-up has to wait and read again.
        processing.insert("standardize_status", 1);
        x.f.backend.userScenes = {processing};
        const int before = x.countTo(LaunchBackend::scenesPath);
        buttonNamed(sheet.get(), "ref.sheet.sceneadd")->click();
        QTRY_COMPARE(x.countTo(LaunchBackend::scenesPath), before + 1);
        // A pending timer on the test clock means that the follow-up is now in its pause, which is
        // the moment this test needs.
        QTRY_VERIFY(x.f.api->clock.pendingCount() > 0);
        sheet.reset();
        Settle::runPending();
        // The sheet is gone, yet the store lives on: the waiting follow-up still holds it.
        QVERIFY(!made.expired());

        // The period ends first and the token changes after it, as when one user signs out and
        // another signs in.
        SessionPeriod::advance();
        x.f.api->token = QStringLiteral("next-user");
        QTRY_VERIFY(made.expired());
        // Moves the clock on in five steps, so that a timer left over from the follow-up would get
        // its chance to fire and read again.
        for (int i = 0; i < 5; ++i)
            x.f.api->clock.advance(10000);
        x.f.quiet();
        const auto reads = x.f.api->server.requestsTo(LaunchBackend::scenesPath);
        // Just the one read made before the sign-out; the loop below also checks that no read
        // carried the new token.
        QCOMPARE(int(reads.size()), before + 1);
        for (const auto &read : reads)
            QVERIFY(!read.header("Authorization").contains("next-user"));
    }
};

TESSARAN_TEST_MAIN(TestReferencePicker)
#include "tst_referencepicker.moc"
