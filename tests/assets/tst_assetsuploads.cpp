/*
 * Drives the store's picks and uploads against a local test server, with polling delays taken from
 * a fake clock. A follow-up test starts the upload as a coroutine wrapped in Running or
 * RunningVoid, waits until the flow sleeps on the clock, changes what the backend will answer,
 * then advances the clock to release the next poll. That order matters: an advance made before the
 * flow sleeps has nothing to wake, and an answer changed after the advance may come too late for
 * the poll. Request counts show when the store reads, and the flow's phase, hint and files show
 * what it made of the answer.
 */
#include "AssetsBackend.h"

#include "assets/AssetTexts.h"
#include "assets/AssetsStore.h"
#include "client/Texts.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace AssetsTest;

namespace {

const QString kStage = QStringLiteral("/api/v1/video/avatar/triview/stage");
const QString kCommit = QStringLiteral("/api/v1/video/avatar/triview/commit");
const QString kVoice = QStringLiteral("/api/v1/video/avatar/uploadVoice");

// A running store operation the test drives with the fake clock.
template<class T>
struct Running
{
    // Held through a shared_ptr by both the wrapper and the runner coroutine, so the runner has
    // somewhere valid to write whichever of the two ends first.
    struct State
    {
        bool done = false;
        // The optional means "the task has returned". For a scene upload T is itself an optional
        // id, so *state->value strips the outer layer and leaves the id or nullopt.
        std::optional<T> value;
    };

    explicit Running(QCoro::Task<T> task)
        : state(std::make_shared<State>())
    {
        // The lambda captures nothing and takes the task and state as parameters. Parameters are
        // moved into the coroutine frame, whereas captures would stay in the closure, which is
        // gone once the constructor returns and the task is still suspended.
        auto runner = [](QCoro::Task<T> task, std::shared_ptr<State> state) -> QCoro::Task<void> {
            // The value is stored before done is set, so a test that has seen done() can
            // dereference value.
            state->value = co_await std::move(task);
            state->done = true;
        };
        // QCoro tasks start eagerly: the operation has already run to its first suspension here.
        // This is why tests can check the uploading phase on the line after construction, before
        // any event loop turn.
        keep = runner(std::move(task), state);
    }

    bool done() const { return state->done; }

    std::shared_ptr<State> state;
    QCoro::Task<void> keep;
};

// The counterpart for tasks without a result. Completion is all there is to observe, so the shared
// flag is exposed directly and read as *upload.done.
struct RunningVoid
{
    explicit RunningVoid(QCoro::Task<void> task)
        : done(std::make_shared<bool>(false))
    {
        auto runner = [](QCoro::Task<void> task, std::shared_ptr<bool> done) -> QCoro::Task<void> {
            co_await std::move(task);
            *done = true;
        };
        keep = runner(std::move(task), done);
    }

    std::shared_ptr<bool> done;
    QCoro::Task<void> keep;
};

// Builds one avatar row. With the id alone, as in avatarJson(5), the row has status 1 and no urls,
// which the upload flows treat as still processing.
QJsonObject avatarJson(quint64 id, const QString &triview = QString(), const QString &voice = QString(),
                       qint64 status = 1)
{
    // The cast picks a single QJsonValue constructor; there is none for quint64, so passing the id
    // as it is would be ambiguous.
    QJsonObject o{{QStringLiteral("id"), qint64(id)}, {QStringLiteral("status"), status}};
    // An empty argument leaves the key out instead of sending an empty string, so the row looks
    // like one whose url does not exist yet.
    if (!triview.isEmpty())
        o.insert(QStringLiteral("triview_url"), triview);
    if (!voice.isEmpty())
        o.insert(QStringLiteral("voice_url"), voice);
    return o;
}

// Spins the event loop until the predicate holds, so the server and the coroutines can make
// progress meanwhile. The timeout is real time and does not move the fake clock.
bool waitFor(const std::function<bool()> &predicate, int timeoutMs = 5000)
{
    return QTest::qWaitFor(predicate, timeoutMs);
}

} // namespace

// The upload flows of the assets store: picks and their limits, uploads and
// their follow-up polling on a fake clock.
class TestAssetsUploads final : public QObject
{
    Q_OBJECT

private:
    // Writes a real PNG under the given name. The name matters to the scene tests, because the
    // store derives a default scene name from it: beach.png becomes "beach". A failed write only
    // warns, as QVERIFY expands to a plain return and cannot be used in a function with a result.
    QString image(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QImage picture(24, 40, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        if (!picture.save(path, "PNG"))
            qWarning("cannot write %s", qPrintable(path));
        return path;
    }

    // Makes a file of an exact length without writing content, which lets the limits be tested to
    // the byte. The counter gives each file its own name, so a later size does not overwrite an
    // earlier one in the same test.
    QString sized(qint64 size)
    {
        const QString path = m_dir.filePath(QStringLiteral("sized%1.bin").arg(++m_count));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            qWarning("cannot write %s", qPrintable(path));
        return path;
    }

    // Uploads answered; the rest by the backend.
    static void answerUploads(Fixture &f)
    {
        // The handler refers to the fixture by reference, so it must not run after f is gone.
        // Scene uploads are not matched here and fall through to the backend, which hands out the
        // new scene id.
        f.api->server.setHandler([&f](const TestServer::RecordedRequest &r) {
            if (r.path == kStage)
                return TestServer::envelope(QJsonObject{{QStringLiteral("staged"), QStringLiteral("front")}});
            if (r.path == kCommit || r.path == kVoice)
                return TestServer::envelope(QJsonObject());
            return f.backend.answer(r);
        });
    }

    QTemporaryDir m_dir;
    int m_count = 0;

private Q_SLOTS:
    void picks()
    {
        Fixture f;
        AssetsStore &store = *f.store;
        // Ten bytes that are no image at all: a pick looks at the number and size of the files,
        // not at their content.
        const QString small = sized(10);
        QVERIFY(store.pickTriview({small, small, small}));
        QCOMPARE(store.upload().kind, std::optional<UploadKind>(UploadKind::triview));
        QCOMPARE(store.upload().phase, UploadPhase::picked());
        QCOMPARE(store.upload().hint, QStringLiteral("已选 3 张:上半身正面 / 上半身左斜 / 上半身右斜"));
        QCOMPARE(store.upload().files.size(), 3);

        // A refused pick replaces the earlier good one. Its files and hint are dropped, so nothing
        // stale could be uploaded.
        QVERIFY(!store.pickTriview({small, small}));
        QCOMPARE(store.upload().phase, UploadPhase::failed(QStringLiteral("要一次选齐上半身正面 / 左斜 / 右斜三张")));
        QVERIFY(store.upload().files.isEmpty());
        QCOMPARE(store.upload().hint, QString());

        // The limit is 50 * 1024 * 1024 = 52428800 bytes and is inclusive: one byte more fails,
        // the exact size passes two lines on. The message names the slot of the oversized photo,
        // here the second.
        QVERIFY(!store.pickTriview({small, sized(52428801), small}));
        QCOMPARE(store.upload().phase, UploadPhase::failed(QStringLiteral("上半身左斜照超过 50MB,换一张再传")));
        QVERIFY(store.pickTriview({small, sized(52428800), small}));

        QVERIFY(store.pickVoice(small, 12));
        QCOMPARE(store.upload().kind, std::optional<UploadKind>(UploadKind::voice));
        QCOMPARE(store.upload().hint, QStringLiteral("已录 12 秒"));
        QCOMPARE(store.upload().files, QStringList{small});
        // This recording breaks both rules, too long at 16 s and one byte over 5 * 1024 * 1024.
        // The duration message wins; with 15 s the size message appears instead.
        QVERIFY(!store.pickVoice(sized(5242881), 16));
        QCOMPARE(store.upload().phase, UploadPhase::failed(QStringLiteral("录音要 5 到 15 秒")));
        QVERIFY(!store.pickVoice(sized(5242881), 15));
        QCOMPARE(store.upload().phase, UploadPhase::failed(QStringLiteral("音频超过 5MB,重录一段短的")));
        QVERIFY(store.pickVoice(sized(5242880), 5));

        const QString beach = image(QStringLiteral("beach.png"));
        QVERIFY(store.pickScene(beach));
        QCOMPARE(store.upload().hint, QStringLiteral("已选 beach.png"));
        QCOMPARE(store.upload().avatarId, 0);

        // The scene limit is checked against the list the store has loaded, so each change needs
        // an awaited loadScenes before the pick. With 49 scenes there is room for one more; with
        // 50 the same file is refused.
        QJsonArray scenes;
        for (int i = 1; i <= 49; ++i)
            scenes.append(sceneJson(i));
        f.backend.userScenes = scenes;
        awaitTask(store.loadScenes(0));
        QVERIFY(store.pickScene(beach));
        scenes.append(sceneJson(50));
        // The backend holds its own copy of the array, so appending to scenes alone would not
        // change what it answers.
        f.backend.userScenes = scenes;
        awaitTask(store.loadScenes(0));
        QVERIFY(!store.pickScene(beach));
        QCOMPARE(store.upload().phase, UploadPhase::failed(QStringLiteral("场景已达 50 个上限,请先删除")));
        QVERIFY(store.upload().files.isEmpty());

        // An upload of another kind than the picked flow does nothing.
        QVERIFY(store.pickTriview({small, small, small}));
        awaitTask(store.uploadVoice(3, 8, QStringLiteral("record")));
        QCOMPARE(store.upload().phase, UploadPhase::picked());
        QCOMPARE(f.count(kVoice), 0);
    }

    // A scene upload: the multipart request, a placeholder card, then the
    // list every 2 s on the clock until the scene is standardized.
    void sceneFollowUp()
    {
        Fixture f;
        f.backend.userScenes = QJsonArray{sceneJson(1, 2)};
        awaitTask(f.store->loadScenes(0));
        // Forgets the request of the initial load, so that the counts below start with the
        // follow-up's first poll.
        f.api->server.clear();
        f.backend.nextSceneId = 900;
        QVERIFY(f.store->pickScene(image(QStringLiteral("beach.png"))));
        Running<std::optional<quint64>> upload(f.store->uploadScene(0, QString()));
        QCOMPARE(f.store->upload().phase, UploadPhase::uploading());
        QCOMPARE(f.store->upload().hint, QStringLiteral("正在上传场景图"));
        // The first poll follows the upload at once, without any advance; only then does the flow
        // sleep. Waiting for both the request and the sleeper ensures that the answer has been
        // handled before the checks.
        QVERIFY(waitFor([&] { return f.count(kScenes) == 1; }));
        QVERIFY(waitFor([&] { return f.clock.pendingCount() == 1; }));
        const auto sent = f.api->only(kSceneUpload);
        QVERIFY(sent.header("Content-Type").startsWith("multipart/form-data"));
        QVERIFY(sent.body.contains("name=\"file\"; filename="));
        // A multipart value sits between a blank line and the line break before the next boundary.
        // Matching both ends pins the whole value, so "beach.png" would not pass for "beach". The
        // name was passed as empty and comes from the file.
        QVERIFY(sent.body.contains("name=\"name\"\r\n\r\nbeach\r\n"));
        QVERIFY(sent.body.contains("name=\"tpa_id\"\r\n\r\n0\r\n"));
        QVERIFY(f.api->server.requestsTo(kScenes).at(0).rawQuery.isEmpty());
        QCOMPARE(f.store->upload().phase, UploadPhase::processing());
        QCOMPARE(f.store->upload().hint, QStringLiteral("正在标准化(通常 1 分钟内)"));
        // The list lacks the new scene: its placeholder stays at the end.
        QCOMPARE(f.store->scenes().size(), 2);
        QCOMPARE(f.store->scenes().at(1).id, 900);
        QCOMPARE(f.store->scenes().at(1).name, QStringLiteral("beach"));
        QCOMPARE(f.store->scenes().at(1).standardizeStatus, std::optional<qint64>(1));
        QVERIFY(f.store->scenes().at(1).url.isEmpty());
        QVERIFY(f.store->pendingSceneIds().contains(900));

        // One millisecond short of the interval. The flow still sleeps, which leaves time to
        // change the answer before the last millisecond releases the poll.
        f.clock.advance(1999);
        QCOMPARE(f.count(kScenes), 1);
        // The scene is now listed but still has status 1: the placeholder's id leaves
        // pendingSceneIds while the polling goes on.
        f.backend.userScenes = QJsonArray{sceneJson(1, 2), sceneJson(900, 1)};
        f.clock.advance(1);
        QVERIFY(waitFor([&] { return f.count(kScenes) == 2 && f.clock.pendingCount() == 1; }));
        QVERIFY(f.store->pendingSceneIds().isEmpty());
        QCOMPARE(f.store->upload().phase, UploadPhase::processing());
        // Status 3, a failed standardization, also ends the follow-up as ready, since the scene
        // stays usable with its original picture.
        f.backend.userScenes = QJsonArray{sceneJson(1, 2), sceneJson(900, 3)};
        f.clock.advance(2000);
        QVERIFY(waitFor([&] { return upload.done(); }));
        QCOMPARE(f.count(kScenes), 3);
        QCOMPARE(*upload.state->value, std::optional<quint64>(900));
        QCOMPARE(f.store->upload().phase, UploadPhase::ready());
        QCOMPARE(f.store->upload().hint, QStringLiteral("场景已就绪"));
        QCOMPARE(f.store->upload().files.size(), 1);
    }

    // Kind 0 is a triview upload and 1 a voice upload. A triview is finished by its url or by
    // status 4 alone, a voice by its url. Picked photos are cleared on success, while the
    // recording is kept.
    void readyByKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QJsonObject>("avatar");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("filesKept");
        QTest::newRow("triview url") << 0 << avatarJson(5, QStringLiteral("https://x.invalid/t.jpg")) << "这套照片已就绪" << false;
        QTest::newRow("status 4") << 0 << avatarJson(5, QString(), QString(), 4) << "这套照片已就绪" << false;
        QTest::newRow("voice") << 1 << avatarJson(5, QString(), QStringLiteral("https://x.invalid/v.m4a")) << "音色已就绪" << true;
    }
    void readyByKind()
    {
        QFETCH(int, kind);
        QFETCH(QJsonObject, avatar);
        QFETCH(QString, hint);
        QFETCH(bool, filesKept);
        Fixture f;
        answerUploads(f);
        // The first poll finds the avatar without a url, so the flow has to sleep once and the
        // finished row can be put in place before the second poll.
        f.backend.avatars = QJsonArray{avatarJson(5)};
        const QString photo = image(QStringLiteral("front.png"));
        if (kind == 0) {
            QVERIFY(f.store->pickTriview({photo, photo, photo}));
        } else {
            QVERIFY(f.store->pickVoice(sized(100), 8));
        }
        RunningVoid upload(kind == 0 ? f.store->uploadTriview(5) : f.store->uploadVoice(5, 8, QStringLiteral("upload")));
        QCOMPARE(f.store->upload().avatarId, 5);
        QCOMPARE(f.store->upload().hint, kind == 0 ? QStringLiteral("正在上传三张照片") : QStringLiteral("正在上传音色"));
        QVERIFY(waitFor([&] { return f.count(kAvatars) == 1 && f.clock.pendingCount() == 1; }));
        QCOMPARE(f.store->upload().phase, UploadPhase::processing());
        QCOMPARE(f.store->upload().hint, kind == 0 ? QStringLiteral("正在校验三张照片") : QStringLiteral("正在转码并克隆音色"));
        if (kind == 0)
            QCOMPARE(f.count(kCommit), 1);
        f.backend.avatars = QJsonArray{avatar};
        f.clock.advance(2000);
        QVERIFY(waitFor([&] { return *upload.done; }));
        QCOMPARE(f.store->upload().phase, UploadPhase::ready());
        QCOMPARE(f.store->upload().hint, hint);
        QCOMPARE(f.store->upload().files.isEmpty(), !filesKept);
    }

    void timeouts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("triview") << 0 << "这套照片还在处理,稍后回来看看";
        QTest::newRow("voice") << 1 << "音色还在处理,稍后回来看看";
        QTest::newRow("scene") << 2 << "场景还在标准化,稍后回来看看";
    }
    void timeouts()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        Fixture f;
        answerUploads(f);
        // With no time allowed the deadline has passed before the first poll. The flow therefore
        // ends without reading a list or sleeping, and awaitTask can finish without an advance of
        // the clock.
        f.store->setPollTimeout(0);
        const QString photo = image(QStringLiteral("p.png"));
        if (kind == 0) {
            QVERIFY(f.store->pickTriview({photo, photo, photo}));
            awaitTask(f.store->uploadTriview(5));
        } else if (kind == 1) {
            QVERIFY(f.store->pickVoice(sized(100), 8));
            awaitTask(f.store->uploadVoice(5, 8, QStringLiteral("record")));
        } else {
            QVERIFY(f.store->pickScene(photo));
            // The id is returned although the flow ends as failed: the upload itself succeeded,
            // and just the wait for standardization was given up.
            QCOMPARE(awaitTask(f.store->uploadScene(0, QStringLiteral("x"))), std::optional<quint64>(900));
        }
        QCOMPARE(f.store->upload().phase, UploadPhase::failed(text));
        QCOMPARE(f.store->upload().hint, QString());
        QCOMPARE(f.count(kAvatars) + f.count(kScenes), 0);
        QCOMPARE(f.store->upload().files.isEmpty(), false);
    }

    void uploadFailure()
    {
        Fixture f;
        // Answers each request with business code 7 and null data. The upload then yields no id,
        // and no placeholder card is left in the scene list.
        f.api->server.setHandler([](const TestServer::RecordedRequest &) {
            return TestServer::envelope(QJsonValue(), 7, QStringLiteral("场景图格式不支持"));
        });
        QVERIFY(f.store->pickScene(image(QStringLiteral("a.png"))));
        QCOMPARE(awaitTask(f.store->uploadScene(0, QString())), std::nullopt);
        QCOMPARE(f.store->upload().phase,
                 UploadPhase::failed(friendlyServerMessage(QStringLiteral("场景图格式不支持"))));
        QCOMPARE(f.store->upload().hint, QString());
        QVERIFY(f.store->scenes().isEmpty());
    }

    // While a flow is uploading or processing every pick and the reset are
    // refused, whatever the kind; afterwards they work again.
    void busyRefusesPicksAndReset()
    {
        Fixture f;
        f.backend.userScenes = QJsonArray();
        QVERIFY(f.store->pickScene(image(QStringLiteral("a.png"))));
        const QString small = sized(10);
        Running<std::optional<quint64>> upload(f.store->uploadScene(0, QStringLiteral("场景")));
        // A copy of the whole flow, compared after the refused calls, so a change to any compared
        // field would show and not just one to the phase.
        const UploadFlow uploading = f.store->upload();
        QVERIFY(!f.store->pickTriview({small, small, small}));
        QVERIFY(!f.store->pickVoice(small, 8));
        QVERIFY(!f.store->pickScene(small));
        QVERIFY(!f.store->resetUpload());
        QCOMPARE(f.store->upload(), uploading);
        QVERIFY(waitFor([&] { return f.clock.pendingCount() == 1; }));
        QCOMPARE(f.store->upload().phase, UploadPhase::processing());
        const UploadFlow processing = f.store->upload();
        QVERIFY(!f.store->pickVoice(small, 8));
        QVERIFY(!f.store->resetUpload());
        QCOMPARE(f.store->upload(), processing);
        // A second upload call while busy does nothing.
        QCOMPARE(awaitTask(f.store->uploadScene(0, QStringLiteral("again"))), std::nullopt);
        QCOMPARE(f.count(kSceneUpload), 1);

        f.backend.userScenes = QJsonArray{sceneJson(900)}; // no status counts as ready
        f.clock.advance(2000);
        QVERIFY(waitFor([&] { return upload.done(); }));
        QCOMPARE(f.store->upload().phase, UploadPhase::ready());
        QVERIFY(f.store->resetUpload());
        QCOMPARE(f.store->upload(), UploadFlow::idle());
        QVERIFY(f.store->pickVoice(small, 8));
    }

    // Destroyed while a follow-up sleeps and while its reload is in flight.
    void destroyedDuringFollowUp_data()
    {
        QTest::addColumn<bool>("duringReload");
        QTest::newRow("sleeping") << false;
        QTest::newRow("reloading") << true;
    }
    void destroyedDuringFollowUp()
    {
        QFETCH(bool, duringReload);
        Fixture f;
        QVERIFY(f.store->pickScene(image(QStringLiteral("a.png"))));
        Running<std::optional<quint64>> upload(f.store->uploadScene(0, QString()));
        QVERIFY(waitFor([&] { return f.clock.pendingCount() == 1; }));
        if (duringReload) {
            // Slows the scene list so that the reload is still unanswered when the store goes. The
            // third request to wait for is that reload, after the upload and the first poll.
            f.backend.pathDelayMs.insert(kScenes, 300);
            f.clock.advance(2000);
            QVERIFY(f.api->server.waitForRequests(3));
        }
        f.store.reset();
        Settle::runPending();
        // The upload still completes and reports its id, because the server had accepted the scene
        // before the store was destroyed.
        QVERIFY(waitFor([&] { return upload.done(); }));
        QCOMPARE(*upload.state->value, std::optional<quint64>(900));
        // The follow-up went with the store: nothing waits on the clock, and
        // no read follows.
        QCOMPARE(f.clock.pendingCount(), 0);
        QTRY_COMPARE(f.api->server.openCount(), 0);
        const int requests = f.api->server.requestCount();
        // Five poll intervals of 2000 ms: a follow-up that had outlived the store would send
        // another request here.
        f.clock.advance(10000);
        QVERIFY(Settle::untilIdle(*f.api));
        QCOMPARE(f.api->server.requestCount(), requests);
    }
};

// The class is declared in a .cpp, so the code moc generates for Q_OBJECT has to be included into
// this same unit.
TESSARAN_TEST_MAIN(TestAssetsUploads)
#include "tst_assetsuploads.moc"
