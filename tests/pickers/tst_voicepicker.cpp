/*
 * Drives a VoicePickSheet and its model against a scripted backend and checks the texts, button
 * states and requests that follow. A test stages the voice list and the row's preferences, opens
 * the sheet, waits for the opening load, then clicks and compares. Staging comes before opening
 * because the opening load reads whatever the backend holds at that moment. Tests that need a
 * request still in flight hold its path and release it later. Playback is replaced by two
 * callbacks that write to a shared log, so no audio is involved.
 */
#include "PickerFixture.h"

#include "pickers/VoicePickSheet.h"
#include "support/TestMain.h"

#include <QTest>

namespace {

// Builds one entry of the backend's voice list. The id is cast because QJsonValue has a qint64
// constructor but none for quint64. Leaving seconds at 0 gives a voice for which the sheet shows
// no duration label.
QJsonObject voice(quint64 id, bool isDefault, int seconds = 0, const QString &url = QStringLiteral("https://cdn.example.com/a.m4a"))
{
    return QJsonObject{{"id", qint64(id)}, {"is_default", isDefault}, {"duration_sec", seconds}, {"oss_url", url}};
}

} // namespace

// Qt Test runs the private slots as tests, with init and cleanup around each one and around each
// data row. A slot ending in _data supplies the rows for its namesake.
class TestVoicePicker : public QObject
{
    Q_OBJECT

    PickerFixture x;
    // Both callbacks share one list so that the order of stops and plays can be compared, not just
    // their number.
    QList<QString> m_plays; // "play <url>" / "stop"

    // Shows a sheet for the target row and hands its ownership to the test. The playback callbacks
    // and the assets factory capture this object, so the sheet must be gone before it is.
    std::unique_ptr<VoicePickSheet> open(VideoRowRef target, MaterialsSheetOpener openMaterials = {})
    {
        auto *model = new VoicePickerModel(x.f.store.get(), target, x.f.video);
        VoicePickSheet::SamplePlayback playback;
        playback.play = [this](const QUrl &url) { m_plays.append(QStringLiteral("play ") + url.toString()); };
        playback.stop = [this]() { m_plays.append(QStringLiteral("stop")); };
        auto sheet = std::make_unique<VoicePickSheet>(model, [this] { return x.makeAssets(); }, std::move(openMaterials),
                                                      nullptr, playback);
        sheet->show();
        return sheet;
    }

    // On a timeout the macro records the failure and returns from this helper only, so the
    // caller's next lines still run.
    void waitLoaded(VoicePickSheet *sheet)
    {
        QTRY_VERIFY(!sheet->model()->loading());
        x.f.quiet();
    }

    // Stages the row's avatar and voice, where 0 means none chosen, then reloads so the store
    // picks them up. The 21 is the face id that a later preferences request is expected to carry
    // unchanged.
    void rowWith(quint64 avatarId, quint64 voiceId)
    {
        x.f.backend.prefs.insert(7, LaunchBackend::genPrefs(avatarId, 21, voiceId, QStringLiteral("video"), 702));
        x.loadRows();
        x.f.quiet();
    }

private Q_SLOTS:
    // One test object serves the whole run, so the playback log has to be emptied before each
    // test.
    void init()
    {
        x.setUp();
        m_plays.clear();
    }

    void cleanup() { x.tearDown(); }

    void noDigitalHumanSendsNothing()
    {
        rowWith(0, 0);
        // Counted after the rows are loaded, so the later comparison covers only what opening the
        // sheet sends.
        const int details = x.countTo(LaunchBackend::avatarDetailPath);
        auto sheet = open(x.target());
        waitLoaded(sheet.get());
        QCOMPARE(x.countTo(LaunchBackend::avatarDetailPath), details);
        QCOMPARE(findByName<QLabel>(sheet.get(), "voice.sheet.empty")->text(),
                 QStringLiteral("先选一个数字人,才有音色可选"));
        QVERIFY(!buttonNamed(sheet.get(), "voice.sheet.addvoice")->isEnabled());
        QCOMPARE(findByName<QLabel>(sheet.get(), "voice.sheet.addnote")->text(),
                 QStringLiteral("先选一个数字人,再给它录音色"));
    }

    void noVoices()
    {
        x.f.backend.voices.insert(11, QJsonArray{});
        rowWith(11, 0);
        auto sheet = open(x.target());
        waitLoaded(sheet.get());
        QCOMPARE(findByName<QLabel>(sheet.get(), "voice.sheet.empty")->text(),
                 QStringLiteral("这个数字人还没有音色,点下面「+ 现场录音色」录一段"));
        QCOMPARE(findByName<QLabel>(sheet.get(), "voice.sheet.addnote")->text(),
                 QStringLiteral("录 5 到 15 秒平时说话的声音就行"));
    }

    void currentMarkAndNumbering_data()
    {
        QTest::addColumn<quint64>("rowVoice");
        QTest::addColumn<quint64>("current");
        QTest::newRow("the row's voice") << quint64(40) << quint64(40);
        // 99 is not among the listed voices 40, 30 and 50, so the mark falls back to 30, the one
        // flagged as default.
        QTest::newRow("not listed: the flagged one") << quint64(99) << quint64(30);
        QTest::newRow("none: the flagged one") << quint64(0) << quint64(30);
    }

    void currentMarkAndNumbering()
    {
        QFETCH(quint64, rowVoice);
        QFETCH(quint64, current);
        // Titles are numbered by list position, not by id: 40, 30, 50 become 1, 2, 3. The flagged
        // voice sits second so that simply marking the first entry would fail. Its title suffix
        // follows the backend's flag and stays on 30 even when the row's own voice, 40, is
        // current.
        x.f.backend.voices.insert(11, QJsonArray{voice(40, false, 12), voice(30, true), voice(50, false, 1)});
        rowWith(11, rowVoice);
        auto sheet = open(x.target());
        waitLoaded(sheet.get());
        QCOMPARE(findByName<QLabel>(sheet.get(), "voice.sheet.title.40")->text(), QStringLiteral("声音 1"));
        QCOMPARE(findByName<QLabel>(sheet.get(), "voice.sheet.title.30")->text(), QStringLiteral("声音 2 · 默认"));
        QCOMPARE(findByName<QLabel>(sheet.get(), "voice.sheet.title.50")->text(), QStringLiteral("声音 3"));
        QCOMPARE(findByName<QLabel>(sheet.get(), "voice.sheet.seconds.40")->text(), QStringLiteral("12 秒"));
        // Voice 30 has a duration of 0, so its label must not exist at all.
        QVERIFY(!sheet->findChild<QLabel *>(QStringLiteral("voice.sheet.seconds.30")));
        for (quint64 id : {40, 30, 50}) {
            const QString name = QStringLiteral("voice.sheet.item.%1").arg(id);
            QCOMPARE(descriptionOf(sheet.get(), name), id == current ? QStringLiteral("当前默认") : QStringLiteral("可选"));
            QCOMPARE(findByName<QLabel>(sheet.get(), QStringLiteral("voice.sheet.state.%1").arg(id))->text(),
                     id == current ? QStringLiteral("当前默认") : QStringLiteral("设为默认"));
        }
    }

    void oneSetDefaultAtATime()
    {
        x.f.backend.voices.insert(11, QJsonArray{voice(31, true), voice(32, false)});
        rowWith(11, 31);
        auto sheet = open(x.target());
        waitLoaded(sheet.get());
        // Holding the reply keeps the change in flight long enough to check the busy texts and the
        // disabled neighbour.
        x.f.backend.holdPaths.insert(LaunchBackend::setDefaultPath);
        buttonNamed(sheet.get(), "voice.sheet.item.32")->click();
        QCOMPARE(descriptionOf(sheet.get(), "voice.sheet.item.32"), QStringLiteral("设置中"));
        QCOMPARE(findByName<QLabel>(sheet.get(), "voice.sheet.state.32")->text(), QStringLiteral("设置中…"));
        QVERIFY(!buttonNamed(sheet.get(), "voice.sheet.item.31")->isEnabled());
        // The other button is disabled, so a click would prove nothing about the model. Calling
        // setDefault directly shows that the model itself ignores a second change while one is
        // pending; the request count of 1 below confirms it.
        AvatarVoiceAsset other;
        other.id = 31;
        sheet->model()->setDefault(other);
        QVERIFY(x.f.api->server.waitForHeld(1));
        // The hold is lifted before the release so that further requests to this path are answered
        // normally.
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        QTRY_COMPARE(sheet->model()->settingId(), quint64(0));
        x.f.quiet();
        QCOMPARE(x.f.bodiesTo(LaunchBackend::setDefaultPath).size(), 1);
        QCOMPARE(x.f.bodiesTo(LaunchBackend::prefsPath).last().value("voice_asset_id").toInt(), 32);
        // The preferences request carries the row's face along with the new voice.
        QCOMPARE(x.f.bodiesTo(LaunchBackend::prefsPath).last().value("face_asset_id").toInt(), 21);
        QVERIFY(sheet->isVisible());
        QCOMPARE(descriptionOf(sheet.get(), "voice.sheet.item.32"), QStringLiteral("当前默认"));
        QCOMPARE(descriptionOf(sheet.get(), "voice.sheet.item.31"), QStringLiteral("可选"));
    }

    void setDefaultTexts_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        QTest::newRow("business") << QStringLiteral("X") << QStringLiteral("没设上:X");
        // A message of nothing but whitespace counts as absent, so the general text replaces the
        // prefix with an empty tail.
        QTest::newRow("blank") << QStringLiteral(" \n ") << QStringLiteral("没设上,请稍后重试");
    }

    void setDefaultTexts()
    {
        QFETCH(QString, message);
        QFETCH(QString, line);
        x.f.backend.voices.insert(11, QJsonArray{voice(31, true), voice(32, false)});
        rowWith(11, 31);
        auto sheet = open(x.target());
        waitLoaded(sheet.get());
        x.f.api->server.enqueue(LaunchBackend::setDefaultPath, LaunchBackend::fail(7001, message));
        buttonNamed(sheet.get(), "voice.sheet.item.32")->click();
        // A failed change must also bring settingId back to 0, or the sheet would stay busy.
        QTRY_COMPARE(sheet->model()->settingId(), quint64(0));
        QCOMPARE(findByName<QLabel>(sheet.get(), "voice.sheet.error")->text(), line);
    }

    void missingRowCannotSetDefault()
    {
        x.f.backend.voices.insert(11, QJsonArray{voice(31, false), voice(32, true)});
        rowWith(11, 31);
        // No row has id 404, so the row's voice 31 cannot be looked up and the flagged voice 32 is
        // marked instead.
        VideoRowRef gone = x.target();
        gone.id = 404;
        auto sheet = open(gone);
        waitLoaded(sheet.get());
        QCOMPARE(descriptionOf(sheet.get(), "voice.sheet.item.32"), QStringLiteral("当前默认"));
        // The refusal has to come without any request, so the total is taken just before the
        // click.
        const int before = x.f.api->server.requestCount();
        buttonNamed(sheet.get(), "voice.sheet.item.31")->click();
        QCOMPARE(findByName<QLabel>(sheet.get(), "voice.sheet.error")->text(),
                 QStringLiteral("先给这个号选一个数字人,才能设默认声音"));
        x.f.quiet();
        QCOMPARE(x.f.api->server.requestCount(), before);
    }

    void previewToggles()
    {
        x.f.backend.voices.insert(11, QJsonArray{voice(31, true, 3, QStringLiteral("https://cdn.example.com/a.m4a")),
                                                 voice(32, false, 3, QStringLiteral("https://cdn.example.com/b.m4a")),
                                                 voice(33, false, 3, QStringLiteral("file:///etc/passwd"))});
        rowWith(11, 31);
        auto sheet = open(x.target());
        waitLoaded(sheet.get());
        // A voice with a file URL is still listed, but its play button stays disabled.
        QVERIFY(!buttonNamed(sheet.get(), "voice.sheet.play.33")->isEnabled());
        buttonNamed(sheet.get(), "voice.sheet.play.31")->click();
        QCOMPARE(sheet->playingId(), quint64(31));
        buttonNamed(sheet.get(), "voice.sheet.play.32")->click();
        QCOMPARE(sheet->playingId(), quint64(32));
        buttonNamed(sheet.get(), "voice.sheet.play.32")->click();
        QCOMPARE(sheet->playingId(), quint64(0));
        // Playback is started again and the log emptied, so the single stop compared below can
        // only come from hiding the sheet.
        buttonNamed(sheet.get(), "voice.sheet.play.31")->click();
        m_plays.clear();
        sheet->hide();
        QCOMPARE(sheet->playingId(), quint64(0));
        QCOMPARE(m_plays, QList<QString>{QStringLiteral("stop")});
    }

    void previewOrder()
    {
        x.f.backend.voices.insert(11, QJsonArray{voice(31, true, 3, QStringLiteral("https://cdn.example.com/a.m4a")),
                                                 voice(32, false, 3, QStringLiteral("https://cdn.example.com/b.m4a"))});
        rowWith(11, 31);
        auto sheet = open(x.target());
        waitLoaded(sheet.get());
        buttonNamed(sheet.get(), "voice.sheet.play.31")->click();
        buttonNamed(sheet.get(), "voice.sheet.play.32")->click();
        buttonNamed(sheet.get(), "voice.sheet.play.32")->click();
        // Three clicks give five entries. Each start is preceded by a stop, even the first with
        // nothing playing: stop, play a, then stop, play b. The second click on 32 adds only a
        // stop.
        QCOMPARE(m_plays, (QList<QString>{QStringLiteral("stop"), QStringLiteral("play https://cdn.example.com/a.m4a"),
                                          QStringLiteral("stop"), QStringLiteral("play https://cdn.example.com/b.m4a"),
                                          QStringLiteral("stop")}));
    }

    void reloadAfterMaterialsSheet()
    {
        x.f.backend.voices.insert(11, QJsonArray{voice(31, true)});
        rowWith(11, 31);
        quint64 handedId = 0;
        auto sheet = open(x.target(), [&](QWidget *parent, std::shared_ptr<AssetsStore> assets, quint64 avatarId) {
            // Records 0 if no assets store was passed, so one comparison checks both the store and
            // the avatar id.
            handedId = assets ? avatarId : 0;
            auto *dialog = new QDialog(parent);
            dialog->open();
            return dialog;
        });
        waitLoaded(sheet.get());
        const int details = x.countTo(LaunchBackend::avatarDetailPath);
        buttonNamed(sheet.get(), "voice.sheet.addvoice")->click();
        QCOMPARE(handedId, quint64(11));
        // The list grows before the dialog closes, since closing it triggers the reload that must
        // find voice 35. Rejecting the dialog is enough; the reload does not depend on it being
        // accepted.
        x.f.backend.voices.insert(11, QJsonArray{voice(31, true), voice(35, false)});
        sheet->materialsSheet()->reject();
        QTRY_COMPARE(x.countTo(LaunchBackend::avatarDetailPath), details + 1);
        QTRY_COMPARE(sheet->model()->voices().size(), 2);
    }

    void loadFailureKeepsList()
    {
        x.f.backend.voices.insert(11, QJsonArray{voice(31, true)});
        rowWith(11, 31);
        auto sheet = open(x.target());
        waitLoaded(sheet.get());
        // Queued after the opening load, so the failure meets the explicit reload. The voice
        // already listed must survive it, with the error shown beside it.
        x.f.api->server.enqueue(LaunchBackend::avatarDetailPath, LaunchBackend::fail());
        await(sheet->model()->load());
        QCOMPARE(sheet->model()->voices().size(), 1);
        QCOMPARE(findByName<QLabel>(sheet.get(), "voice.sheet.error")->text(),
                 QStringLiteral("音色清单加载失败,请稍后重试"));
    }

    void closingDuringOpeningLoadAbortsIt()
    {
        rowWith(11, 31);
        // The hold must be in place before opening, or the load could finish before the sheet is
        // destroyed.
        x.f.backend.holdPaths.insert(LaunchBackend::avatarDetailPath);
        auto sheet = open(x.target());
        QVERIFY(x.f.api->server.waitForHeld(1));
        sheet.reset();
        // The closed sheet's read is dropped: the server sees it go.
        QTRY_COMPARE(x.f.api->server.openCount(), 0);
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        x.f.quiet();
    }

    void closingDuringSetDefaultLetsTheStoreFinish()
    {
        x.f.backend.voices.insert(11, QJsonArray{voice(31, true), voice(32, false)});
        rowWith(11, 31);
        auto sheet = open(x.target());
        waitLoaded(sheet.get());
        x.f.backend.holdPaths.insert(LaunchBackend::setDefaultPath);
        buttonNamed(sheet.get(), "voice.sheet.item.32")->click();
        // The request must have reached the server before the sheet goes. Unlike the opening load,
        // this change outlives the sheet, so the result is read from the store's row.
        QVERIFY(x.f.api->server.waitForHeld(1));
        sheet.reset();
        x.f.backend.holdPaths.clear();
        x.f.api->server.releaseHeld();
        QTRY_COMPARE(x.f.row(1).prefs.voiceAssetId, quint64(32));
    }
};

// The moc include below is needed because a class with Q_OBJECT is defined in a source file rather
// than a header.
TESSARAN_TEST_MAIN(TestVoicePicker)
#include "tst_voicepicker.moc"
