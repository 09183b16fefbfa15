/*
 * Tests the generation preferences from the label functions up to the standalone sheet, with the
 * real HTTP service talking to a loopback server. Before each test the fixture builds server,
 * spend centre and service anew and installs a handler that answers the reads; the tests queue
 * replies for the writes themselves. Static label functions are checked by tables, while the rest
 * start a model or widget, wait for its row and the end of loading, and then act. Held replies
 * freeze a request halfway, so that a model or body can be destroyed during a load or save.
 */
#include "client/APIError.h"
#include "ui/LabelButton.h"
#include "credits/BalanceCenter.h"
#include "persona/PrefsBodyModel.h"
#include "persona/PrefsPlaceholderCopywriting.h"
#include "persona/PrefsSheet.h"
#include "support/LoopbackAPI.h"
#include "support/TaskWait.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "videoservice/HTTPVideoService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The handler, the queued replies and the request counts all match on these exact paths. The
// preferences path serves both the read (GET) and the save (POST).
const QString kPrefs = QStringLiteral("/api/v1/video/genPrefs");
const QString kDefault = QStringLiteral("/api/v1/video/avatar/account-default");
const QString kSetDefault = QStringLiteral("/api/v1/video/avatar/setDefault");
const QString kAvatars = QStringLiteral("/api/v1/video/avatar/list");
const QString kDetail = QStringLiteral("/api/v1/video/avatar/detail");

// Status 4 is the default because it is the one shown as "就绪"; tests of other states pass their
// own.
AvatarItem avatarItem(quint64 id, const QString &name, qint64 status = 4)
{
    AvatarItem a;
    a.id = id;
    a.name = name;
    a.status = status;
    return a;
}

AvatarVoiceAsset voiceAsset(quint64 id, bool isDefault = false)
{
    AvatarVoiceAsset v;
    v.id = id;
    v.isDefault = isDefault;
    return v;
}

// An avatar id of 0 stands for no avatar chosen, and the label functions then answer with their
// unset texts.
GenPrefs prefsWith(quint64 avatarId, quint64 voiceId = 0)
{
    GenPrefs p;
    p.avatarId = avatarId;
    p.voiceAssetId = voiceId;
    return p;
}

// The default id 21 comes back in the tests as the row's tpaId, as tpa_id in the save's body and
// as "号21" in the sheet title.
TPAccount account(quint64 id = 21)
{
    TPAccount a;
    a.id = id;
    a.nickname = QStringLiteral("号") + QString::number(id);
    return a;
}

// The ids are cast because QJsonValue takes signed 64-bit integers and has no unsigned
// constructor. Everything but avatar and voice is sent as zero or empty.
QJsonObject prefsJson(quint64 avatarId, quint64 voiceId)
{
    return QJsonObject{{QStringLiteral("avatar_id"), qint64(avatarId)}, {QStringLiteral("face_asset_id"), 0},
                       {QStringLiteral("voice_asset_id"), qint64(voiceId)}, {QStringLiteral("ref_mode"), QString()},
                       {QStringLiteral("ref_asset_id"), 0}, {QStringLiteral("scene_id"), 0},
                       {QStringLiteral("scene_type"), QString()}};
}

} // namespace

using Avatars = QList<AvatarItem>;
using Voices = QList<AvatarVoiceAsset>;
using OptionalRow = std::optional<VideoLaunchStore::Row>;

class TestPrefsBody : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackAPI> api;
    std::unique_ptr<BalanceCenter> balance;
    std::shared_ptr<HTTPVideoService> video;
    // The handler reads this and the flag below at the moment of a request, so a test may change
    // them after init() but must do so before it starts a model.
    quint64 avatarId = 7;
    bool prefsFail = false;

    // The model is returned unstarted: without start() it has no row, which saveWithoutRow depends
    // on. It keeps using the fixture's clock and balance, so it must be gone before cleanup()
    // runs.
    std::unique_ptr<PrefsBodyModel> makeModel(const TPAccount &a = account(), std::function<void()> onSaved = {})
    {
        return std::make_unique<PrefsBodyModel>(a, video, &api->clock, *balance, std::move(onSaved));
    }

    // Counts requests of every method, so for the preferences path reads and saves add up.
    int count(const QString &path) const { return int(api->server.requestsTo(path).size()); }

private Q_SLOTS:
    // Qt Test runs this before each test function and before each data row, so changed switches
    // and recorded requests never carry over.
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        avatarId = 7;
        prefsFail = false;
        api->server.setHandler([this](const TestServer::RecordedRequest &r) {
            // Only the GET is answered here. A save's POST to the same path would fall through to
            // the 404 below, so each test that saves successfully queues a reply for it.
            if (r.path == kPrefs && r.method == "GET")
                return prefsFail ? TestServer::Response::make(500) : TestServer::envelope(prefsJson(avatarId, 72));
            if (r.path == kDefault)
                return TestServer::envelope(QJsonObject{{QStringLiteral("avatar_id"), 0}});
            // Avatar 7 is the second entry, which is where the expected "形象2" comes from. Entry 4
            // carries no status, so the list must also parse without one.
            if (r.path == kAvatars)
                return TestServer::envelope(QJsonObject{
                    {QStringLiteral("avatars"),
                     QJsonArray{QJsonObject{{QStringLiteral("id"), 4}, {QStringLiteral("name"), QStringLiteral("甲")}},
                                QJsonObject{{QStringLiteral("id"), 7}, {QStringLiteral("name"), QStringLiteral("乙")},
                                            {QStringLiteral("status"), 4}}}}});
            // The voices are 71 and 72 and the preferences name 72, so the voice label becomes
            // "声音2".
            if (r.path == kDetail)
                return TestServer::envelope(QJsonObject{
                    {QStringLiteral("avatar"), QJsonObject{{QStringLiteral("id"), 7}}},
                    {QStringLiteral("voices"), QJsonArray{QJsonObject{{QStringLiteral("id"), 71}},
                                                          QJsonObject{{QStringLiteral("id"), 72}}}}});
            return TestServer::Response::make(404);
        });
        balance = std::make_unique<BalanceCenter>(&api->clock);
        video = std::make_shared<HTTPVideoService>(api->client);
    }

    void cleanup()
    {
        // The service works through the fixture's client and the balance centre points at its
        // clock, so both go before the fixture. Draining comes last, to let deferred work from the
        // teardown finish within this test.
        video.reset();
        balance.reset();
        api.reset();
        Settle::drain();
    }

    void placeholderSource()
    {
        // The id is 2^53 + 1, the first integer a double cannot hold. A detour through floating
        // point would give 9007199254740992 and fail the comparison below.
        PrefsPlaceholderCopywriting source(9007199254740993ULL, QStringLiteral("名"));
        // The source answers with the same single row whatever the page: the sheet edits an
        // account without a copywriting, and this row stands in for one. Its copy id is 1, which
        // loadsRowAvatarsAndVoices finds again in the model's row.
        for (const int page : {1, 2, 7}) {
            const auto rows = awaitTask(source.list(0, page, 100));
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows.first().id, quint64(1));
            QCOMPARE(rows.first().tpaId, quint64(9007199254740993ULL));
            QCOMPARE(rows.first().nickname, std::optional<QString>(QStringLiteral("名")));
            QCOMPARE(rows.first().confirmedAt, std::optional<QString>(QStringLiteral("1970-01-01 00:00:00")));
            QCOMPARE(rows.first().title, std::optional<QString>(QString()));
            QVERIFY(rows.first().text.isEmpty());
            QCOMPARE(rows.first().usedTaskId, quint64(0));
        }
        QCOMPARE(awaitTask(source.listFiltered(0, 3, 10, {}, 0, QString())).rows.size(), 1);
        // A lookup by hash fails with a Decode error, while start and addInspire succeed with
        // empty results.
        const auto failure = failureOf<APIError>(source.byHash(QStringLiteral("h")));
        QVERIFY(failure.has_value());
        QCOMPARE(failure->kind(), APIError::Kind::Decode);
        QCOMPARE(awaitTask(source.start(GenRequest())), QString());
        QCOMPARE(awaitTask(source.addInspire(QStringLiteral("x"))), quint64(0));
        auto stream = source.refine(1, QString(), 1);
        // An empty optional marks the end of the stream, so a refine ends at once without a frame.
        QCOMPARE(awaitTask(stream.next()), std::optional<RefineFrame>());
    }

    void avatarTexts_data()
    {
        QTest::addColumn<GenPrefs>("prefs");
        QTest::addColumn<Avatars>("avatars");
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<QString>>("status");
        QTest::addColumn<QString>("face");
        // Id 7 is listed twice: the expected "乙" and "形象2" come from its first entry, not from "丙"
        // with status 1. Positions are counted from 1.
        const Avatars list{avatarItem(4, QStringLiteral("甲"), 0), avatarItem(7, QStringLiteral("乙")), avatarItem(7, QStringLiteral("丙"), 1)};
        QTest::newRow("none") << prefsWith(0) << list << QStringLiteral("还没选数字人") << std::optional<QString>()
                              << QStringLiteral("未设默认");
        QTest::newRow("ready, second") << prefsWith(7) << list << QStringLiteral("乙") << std::optional<QString>(QStringLiteral("· 就绪"))
                                       << QStringLiteral("形象2");
        QTest::newRow("status 0") << prefsWith(4) << list << QStringLiteral("甲") << std::optional<QString>(QStringLiteral("· 准备中"))
                                  << QStringLiteral("形象1");
        // An avatar missing from the list is named by its id, printed in full even above 2^53. It
        // has no status, and the face label falls back to "形象1".
        QTest::newRow("not listed") << prefsWith(9007199254740993ULL) << list << QStringLiteral("数字人 9007199254740993")
                                    << std::optional<QString>() << QStringLiteral("形象1");
        // An empty list is what remains after a failed list call; the chosen id must still be
        // shown rather than the unset text.
        QTest::newRow("list failed") << prefsWith(7) << Avatars{} << QStringLiteral("数字人 7") << std::optional<QString>()
                                     << QStringLiteral("形象1");
    }

    void avatarTexts()
    {
        QFETCH(GenPrefs, prefs);
        QFETCH(Avatars, avatars);
        QFETCH(QString, title);
        QFETCH(std::optional<QString>, status);
        QFETCH(QString, face);
        QCOMPARE(PrefsBodyModel::avatarTitleFor(prefs, avatars), title);
        QCOMPARE(PrefsBodyModel::avatarStatusFor(prefs, avatars), status);
        QCOMPARE(PrefsBodyModel::faceLabelFor(prefs, avatars), face);
    }

    void voiceLabel_data()
    {
        QTest::addColumn<GenPrefs>("prefs");
        QTest::addColumn<Voices>("voices");
        QTest::addColumn<QString>("avatarLabel");
        QTest::addColumn<QString>("expected");
        // The label is searched in steps: without an avatar it is unset; then the position of the
        // chosen voice counts, then that of the default voice, then the voice part of the avatar
        // label, and at last a dash. With 72 as the default, the unknown id 99 gives "声音2", while
        // 73 gives "声音3".
        const Voices voices{voiceAsset(71), voiceAsset(72, true), voiceAsset(73)};
        QTest::newRow("no avatar") << prefsWith(0, 71) << voices << QString() << QStringLiteral("未设默认");
        QTest::newRow("listed") << prefsWith(7, 73) << voices << QString() << QStringLiteral("声音3");
        QTest::newRow("unknown id, default") << prefsWith(7, 99) << voices << QString() << QStringLiteral("声音2");
        // Voice 71 is neither chosen nor default, so the text after " · " in the label is used.
        QTest::newRow("no match, label") << prefsWith(7, 99) << Voices{voiceAsset(71)} << QStringLiteral("形象2 · 声音4")
                                         << QStringLiteral("声音4");
        QTest::newRow("no voices, label") << prefsWith(7, 1) << Voices{} << QStringLiteral("形象2 · 声音1") << QStringLiteral("声音1");
        QTest::newRow("label without voice") << prefsWith(7, 1) << Voices{} << QStringLiteral("形象2") << QStringLiteral("—");
        // The label is used only if it has exactly two parts and the second begins with "声音";
        // three parts or "音1" end in the dash.
        QTest::newRow("label three parts") << prefsWith(7, 1) << Voices{} << QStringLiteral("a · 声音1 · b") << QStringLiteral("—");
        QTest::newRow("label not voice") << prefsWith(7, 1) << Voices{} << QStringLiteral("形象2 · 音1") << QStringLiteral("—");
    }

    void voiceLabel()
    {
        QFETCH(GenPrefs, prefs);
        QFETCH(Voices, voices);
        QFETCH(QString, avatarLabel);
        QFETCH(QString, expected);
        QCOMPARE(PrefsBodyModel::voiceLabelFor(prefs, voices, avatarLabel), expected);
    }

    void refStatus_data()
    {
        QTest::addColumn<OptionalRow>("row");
        QTest::addColumn<QString>("expected");
        const QString unset = QStringLiteral("还没设 · 批量发起会被拦下");
        // One row is changed and reused; each newRow() stores its own copy, so later changes do
        // not reach earlier cases.
        VideoLaunchStore::Row row;
        QTest::newRow("no row") << OptionalRow() << unset;
        row.refState = RefState::ready(QStringLiteral("参考视频 · 爆款"));
        QTest::newRow("ready") << OptionalRow(row) << QStringLiteral("参考视频 · 爆款");
        row.refState = RefState::preparing();
        QTest::newRow("preparing") << OptionalRow(row) << QStringLiteral("素材预热中 · 通常 2 分钟内");
        row.refState = RefState::failed(QStringLiteral("链接失效"));
        // Failed and missing references read the same as no row at all, and the failure's own
        // reason is not shown in this text.
        QTest::newRow("failed") << OptionalRow(row) << unset;
        row.refState = RefState::missing();
        QTest::newRow("missing") << OptionalRow(row) << unset;
    }

    void refStatus()
    {
        QFETCH(OptionalRow, row);
        QFETCH(QString, expected);
        QCOMPARE(PrefsBodyModel::refStatusFor(row), expected);
    }

    void loadsRowAvatarsAndVoices()
    {
        auto model = makeModel();
        model->start();
        // The voices are requested for the avatar named in the preferences, so they arrive at the
        // end of the chain and are the right thing to wait for.
        QTRY_COMPARE(model->voices().size(), 2);
        QVERIFY(model->row().has_value());
        QCOMPARE(model->row()->copyId, quint64(1));
        QCOMPARE(model->row()->tpaId, quint64(21));
        QCOMPARE(model->avatarTitle(), QStringLiteral("乙"));
        QCOMPARE(model->faceLabel(), QStringLiteral("形象2"));
        QCOMPARE(model->voiceLabel(), QStringLiteral("声音2"));
        QCOMPARE(model->refKind(), PrefsBodyModel::RefKind::unset);
        QCOMPARE(api->server.requestsTo(kDetail).last().rawQuery, QByteArray("id=7"));
    }

    // Avatar 7: the default digital human first, then the preferences;
    // avatar 0: the preferences alone. A failure shows its line.
    void saveOrder_data()
    {
        // The fail column applies to the setDefault reply alone; the preferences reply is a
        // success in each case. Failing the first call must therefore stop the second.
        QTest::addColumn<quint64>("avatar");
        QTest::addColumn<bool>("fail");
        QTest::newRow("avatar set") << quint64(7) << false;
        QTest::newRow("no avatar") << quint64(0) << false;
        QTest::newRow("setDefault fails") << quint64(7) << true;
    }

    void saveOrder()
    {
        QFETCH(quint64, avatar);
        QFETCH(bool, fail);
        avatarId = avatar;
        int saved = 0;
        auto model = makeModel(account(), [&saved] { ++saved; });
        model->start();
        // Both conditions are needed: a save without a row is refused, and a load still running
        // would add its reads to the recorded requests.
        QTRY_VERIFY(model->row().has_value() && !model->store()->loading());
        // Drops the requests of the load, so that what is recorded from here on belongs to the
        // save.
        api->server.clear();
        api->server.enqueue(kSetDefault, fail ? TestServer::Response::make(500) : TestServer::envelope(QJsonValue::Null));
        api->server.enqueue(kPrefs, TestServer::envelope(QJsonValue::Null));
        model->save();
        // The flag rises within save() itself; otherwise the wait for it to fall could succeed
        // before anything was sent.
        QVERIFY(model->saving());
        QTRY_VERIFY(!model->saving());
        QCOMPARE(saved, fail ? 0 : 1);
        QCOMPARE(model->errorLine(), fail ? std::optional<QString>(QStringLiteral("偏好保存失败,请稍后重试")) : std::optional<QString>());
        QStringList paths;
        // Keeps the POSTs in the order the server received them and ignores reads.
        for (const auto &request : api->server.requests()) {
            if (request.method == "POST")
                paths.append(request.path);
        }
        QStringList expected;
        // Avatar 7 expects setDefault followed by genPrefs, or setDefault alone if that fails.
        // Avatar 0 expects genPrefs alone, as there is no digital human to make the default.
        if (avatar != 0)
            expected.append(kSetDefault);
        if (!fail)
            expected.append(kPrefs);
        QCOMPARE(paths, expected);
        if (avatar != 0) {
            const auto body = api->only(kSetDefault).jsonBody().toObject();
            // Checks that the two ids are not swapped: the candidate is the avatar, tpa_id is the
            // account.
            QCOMPARE(body.value(QStringLiteral("candidate_id")).toInteger(), qint64(avatar));
            QCOMPARE(body.value(QStringLiteral("tpa_id")).toInteger(), 21);
        }
    }

    void saveWithoutRow()
    {
        // Before the store's first reload there is no row.
        auto model = makeModel();
        QVERIFY(!model->row().has_value());
        QCOMPARE(model->refStatus(), QStringLiteral("还没设 · 批量发起会被拦下"));
        // The pickers need the row as well, so opening them now must not announce a target.
        QSignalSpy targets(model.get(), &PrefsBodyModel::targetsChanged);
        model->openAvatarPicker();
        model->openVoicePicker();
        QCOMPARE(targets.count(), 0);
        api->server.clear();
        model->save();
        // The save is refused on the spot with an error line and never enters the saving state.
        QCOMPARE(model->errorLine(), std::optional<QString>(QStringLiteral("这个号的素材没读到,先关掉重开一次再保存")));
        QVERIFY(!model->saving());
        // Gives a wrongly sent request time to arrive; checking the count straight away could miss
        // it.
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestCount(), 0);
    }

    // The body goes during the save: the calls end and onSaved still runs.
    void bodyDestroyedMidSave()
    {
        int saved = 0;
        auto body = std::make_unique<PrefsBody>(account(), MaterialPickerContext{video, {}, {}, {}, false}, *balance,
                                                &api->clock, [&saved] { ++saved; });
        QTRY_VERIFY(body->model()->row().has_value() && !body->model()->store()->loading());
        QTRY_COMPARE(body->findChild<QLabel *>(QStringLiteral("prefs.sheet.avatartitle"))->text(), QStringLiteral("乙"));
        QSignalSpy targets(body->model(), &PrefsBodyModel::targetsChanged);
        QTest::mouseClick(body->findChild<LabelButton *>(QStringLiteral("prefs.sheet.avatar")), Qt::LeftButton);
        QCOMPARE(targets.count(), 1);
        // The first of the two calls is held, so the body can be destroyed while the second has
        // not yet been sent.
        api->server.enqueue(kSetDefault, TestServer::envelope(QJsonValue::Null).asHeld());
        api->server.enqueue(kPrefs, TestServer::envelope(QJsonValue::Null));
        auto *save = body->findChild<LabelButton *>(QStringLiteral("prefs.sheet.save"));
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(save->text(), QStringLiteral("保存中…"));
        QVERIFY(!save->isEnabled());
        // Waits until the request has reached the server. Resetting the body sooner would test a
        // save that had not got that far.
        QVERIFY(api->server.waitForHeld(1));
        body.reset();
        api->server.releaseHeld();
        QTRY_COMPARE(saved, 1);
        QCOMPARE(count(kPrefs), 2); // the read and the save
    }

    // The account's record could not be read: the sheet says so, rather than
    // showing its defaults as the account's choices.
    void sheetSaysItsReadFailed()
    {
        // Has to be set before the body is built, since the body starts its own load.
        prefsFail = true;
        auto body = std::make_unique<PrefsBody>(account(), MaterialPickerContext{video, {}, {}, {}, false}, *balance,
                                                &api->clock, [] {});
        // A failed read still produces a row, filled with defaults, so waiting for the row does
        // not hide the failure.
        QTRY_VERIFY(body->model()->row().has_value() && !body->model()->store()->loading());
        auto *line = body->findChild<QLabel *>(QStringLiteral("prefs.sheet.error"));
        QTRY_COMPARE(line->text(), QStringLiteral("偏好读取失败,稍后重试"));
        // The body is never shown on screen, so isVisible() would be false; isVisibleTo() asks
        // whether the line would appear if the body did.
        QVERIFY(line->isVisibleTo(body.get()));
    }

    // The store's reload is in flight when the body goes.
    void bodyDestroyedMidLoad()
    {
        // Queued before start(), so that the model's first read is the one held.
        api->server.enqueue(kPrefs, TestServer::envelope(prefsJson(7, 72)).asHeld());
        auto model = makeModel();
        model->start();
        QVERIFY(api->server.waitForHeld(1));
        model.reset();
        // The read went with the model: the server sees it dropped.
        TestMain::drainEvents();
        // Checked on both sides: the client has no reply in flight, and the server sees the
        // connection closed, which it can notice only a little later.
        QCOMPARE(Settle::repliesInFlight(*api), 0);
        QTRY_COMPARE(api->server.openCount(), 0);
        QCOMPARE(api->server.heldCount(), 0);
        const int requests = api->server.requestCount();
        // Releasing the dropped reply must have no effect: the total stays the same, so nothing
        // continues the load after the model is gone.
        api->server.releaseHeld();
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestCount(), requests);
    }

    void sheetHeader()
    {
        auto *sheet = new PrefsSheet(account(), QStringLiteral("批量发起视频时自动用这里的默认"), {},
                                     MaterialPickerContext{video, {}, {}, {}, false}, *balance, &api->clock);
        // The sheet is made with plain new and no parent, and deletes itself on closing. The guard
        // only observes this; deleting the sheet here as well would free it twice.
        QPointer<PrefsSheet> guard(sheet);
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("prefs.sheet.title"))->text(), QStringLiteral("号21 · 生成偏好"));
        sheet->show();
        QTest::mouseClick(sheet->findChild<QAbstractButton *>(QStringLiteral("prefs.sheet.close")), Qt::LeftButton);
        QTRY_VERIFY(guard.isNull());
    }

    // The body's "取消" closes the standalone sheet without a save or its
    // report.
    void sheetClosesOnCancel()
    {
        int saved = 0;
        auto *sheet = new PrefsSheet(account(), std::nullopt, [&saved] { ++saved; },
                                     MaterialPickerContext{video, {}, {}, {}, false}, *balance, &api->clock);
        QPointer<PrefsSheet> guard(sheet);
        // The spy distinguishes the body's own signal from the sheet's reaction: the signal comes
        // once, within the click, and the sheet goes afterwards.
        QSignalSpy cancelled(sheet->body(), &PrefsBody::cancelled);
        sheet->show();
        QTRY_VERIFY(sheet->body()->model()->row().has_value() && !sheet->body()->model()->store()->loading());
        // Taken after the load has finished. Saves use the same path as reads, so an unchanged
        // count proves that no save was sent.
        const int reads = count(kPrefs);
        QTest::mouseClick(sheet->findChild<QAbstractButton *>(QStringLiteral("prefs.sheet.cancel")), Qt::LeftButton);
        QCOMPARE(cancelled.count(), 1);
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(saved, 0);
        // Nothing was saved.
        QCOMPARE(count(kPrefs), reads);
        // The setDefault path is used by saves alone here, so its count can be compared with zero
        // directly.
        QCOMPARE(count(kSetDefault), 0);
    }
};

TESSARAN_TEST_MAIN(TestPrefsBody)
#include "tst_prefsbody.moc"
