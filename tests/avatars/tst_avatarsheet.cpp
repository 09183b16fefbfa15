#include "../assets/AssetsBackend.h"
#include "FakeAvatarServices.h"

#include "assets/AssetUploadChecks.h"
#include "assets/AssetsStore.h"
#include "avatars/AudioRecorder.h"
#include "avatars/AvatarAssetsSheet.h"
#include "avatars/AvatarMaterialParts.h"
#include "avatars/AvatarOutfitsSection.h"
#include "avatars/AvatarOutfitsStore.h"
#include "avatars/AvatarSetsSection.h"
#include "avatars/AvatarSetsStore.h"
#include "avatars/AvatarTriviewSection.h"
#include "avatars/AvatarVoiceSection.h"
#include "avatars/PanelTriviewFilePicker.h"
#include "avatars/UploadStatusLine.h"
#include "avatars/VoicePreviewPlayer.h"
#include "client/CancelToken.h"
#include "client/OnWorker.h"
#include "client/Spawn.h"
#include "support/FakeClock.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "ui/LabelButton.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMutex>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace AssetsTest;

namespace {

// The harness's handler compares these with the request path for equality, and the tests count
// requests by the same strings. The avatar id of a set list travels as a query value, so one path
// serves all avatars.
const QString kStage = QStringLiteral("/api/v1/video/avatar/triview/stage");
const QString kCommit = QStringLiteral("/api/v1/video/avatar/triview/commit");
const QString kVoice = QStringLiteral("/api/v1/video/avatar/uploadVoice");
const QString kSetList = QStringLiteral("/api/v1/video/avatar/triview/list");

// Builds one avatar entry of the server's list. An empty argument leaves its key out altogether:
// avatarJson(6) holds just id and status. Tests later swap in an entry with a photo or voice URL,
// and that is what lets a follow-up read end the upload.
QJsonObject avatarJson(quint64 id, const QString &name = QString(), const QString &triview = QString(),
                       const QString &voice = QString(), qint64 status = 1)
{
    // QJsonValue has no constructor for quint64, so the id has to be cast to qint64.
    QJsonObject o{{QStringLiteral("id"), qint64(id)}, {QStringLiteral("status"), status}};
    if (!name.isEmpty())
        o.insert(QStringLiteral("name"), name);
    if (!triview.isEmpty())
        o.insert(QStringLiteral("triview_url"), triview);
    if (!voice.isEmpty())
        o.insert(QStringLiteral("voice_url"), voice);
    return o;
}

// The id goes into the picture's name as well, so sets differ in both fields: 40 gives t40.jpg, 41
// gives t41.jpg.
QJsonObject setJson(quint64 id)
{
    return QJsonObject{{QStringLiteral("id"), qint64(id)},
                       {QStringLiteral("triview_url"), QStringLiteral("https://127.0.0.1:9/t%1.jpg").arg(id)}};
}

// Answers at once with the value the test stored, and gives the same answer again until the test
// changes it. An unset value stands for a pick without a result: the sheet reports an incomplete
// set of photos for the triview, but stays silent for a voice file.
class FakePicker final : public TriviewFilePicker
{
public:
    std::optional<PickedTriview> triview;
    std::optional<QUrl> outfit;
    std::optional<QUrl> voice;
    std::optional<PickedTriview> pickTriview() override { return triview; }
    std::optional<QUrl> pickOutfit() override { return outfit; }
    std::optional<QUrl> pickVoice() override { return voice; }
};

// A recorder that writes a file on start and hands back a take of the
// given seconds.
class FakeRecorder final : public AudioRecorder
{
public:
    explicit FakeRecorder(QString folder)
        : folder(std::move(folder))
    {
    }
    // The permission tests turn this on so that the microphone's status decides the outcome; the
    // other tests leave it off and record straight away.
    bool needsAuth = false;
    bool failStart = false;
    bool emptyTake = false;
    // The default lies inside the 5 to 15 seconds the store accepts, so a take is uploaded unless
    // a test sets another length, such as 20.
    qint64 seconds = 12;
    QString folder;
    // Stays empty until a start has succeeded; stop() takes an empty value as having nothing to
    // hand back.
    QString lastFile;
    int starts = 0;
    int stops = 0;
    bool holdStop = false;          // stop() waits for finishStop()
    // Filled once a held stop() has reached its wait, so a test can poll it to know the recorder
    // is there. Calling it lets stop() go on.
    std::function<void()> finishStop;

    bool needsSystemMicAuthorization() const override { return needsAuth; }
    // Counts the attempt first, then gives way to the event loop, so the sheet never sees
    // recording begin within the press itself. Tests therefore poll isRecording() after the click.
    QCoro::Task<void> start() override
    {
        ++starts;
        co_await yieldToEventLoop();
        // Fails before any file is made, so a refused start leaves the folder empty, as the
        // microphone test checks at its end.
        if (failStart)
            throw AudioRecorderError::cannotStart();
        // Numbered by attempt: the first start writes take1.m4a, and a second one on the same
        // recorder would not overwrite it.
        lastFile = folder + QStringLiteral("/take%1.m4a").arg(starts);
        QFile file(lastFile);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(2000, 'a'));
    }
    // Reads emptyTake, lastFile and seconds after the wait, so a value changed while stop() is
    // held still takes effect.
    QCoro::Task<std::optional<RecordedTake>> stop() override
    {
        ++stops;
        co_await yieldToEventLoop();
        if (holdStop) {
            // Stores the resume callback where awaitCallback would expect it to be called, which
            // leaves the coroutine suspended until the test calls finishStop.
            std::function<void(std::function<void()>)> keep = [this](std::function<void()> done) {
                finishStop = std::move(done);
            };
            co_await awaitCallback(std::move(keep));
        }
        if (emptyTake || lastFile.isEmpty()) {
            // The take could not be finished: the recorder leaves no file.
            QFile::remove(lastFile);
            co_return std::nullopt;
        }
        co_return RecordedTake{QUrl::fromLocalFile(lastFile), seconds};
    }
};

class FakeMicrophone final : public MicrophoneAccess
{
public:
    MicrophoneAuthorization current = MicrophoneAuthorization::authorized;
    // Unset counts as a refusal.
    std::optional<bool> answer;
    int requests = 0;
    MicrophoneAuthorization status() const override { return current; }
    void request(std::function<void(bool)> done) override
    {
        ++requests;
        const bool granted = answer.value_or(false);
        // Queued, so the answer comes in a later turn of the event loop and never from inside
        // request(). The sheet has to start recording from that answer, without a second press.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [done, granted] { done(granted); }, Qt::QueuedConnection);
    }
};

// Lets a preview player be built without any sound device being touched; no playback event is ever
// reported.
class SilentPlayback final : public VoicePlayback
{
public:
    void play() override {}
};

// The lengths the sheet's reads find. A read runs where the section hands
// it (a worker) and may outlive the harness: the state is shared and
// locked. Held, a read waits for proceed once it has begun.
struct FakeLengths
{
    // Guards the lengths, the read counter and the thread flag, which a worker and the test's
    // thread both touch.
    QMutex lock;
    QHash<QString, qint64> seconds;
    int reads = 0;
    bool readOnMainThread = false;
    // Set before the press that starts the read, since each read looks at it once, at its
    // beginning.
    bool hold = false;
    // Gains one permit per held read, so acquiring it tells the test that a read has really begun.
    QSemaphore begun;
    // One release lets one held read go on.
    QSemaphore proceed;

    void set(const QString &path, qint64 value)
    {
        const QMutexLocker locker(&lock);
        seconds.insert(path, value);
    }
    int readCount()
    {
        const QMutexLocker locker(&lock);
        return reads;
    }
    bool anyOnMainThread()
    {
        const QMutexLocker locker(&lock);
        return readOnMainThread;
    }
    // Records the call, waits if told to, then looks the path up. A path without a stored length
    // gives nullopt, which the sheet reports as an unreadable file.
    std::optional<qint64> read(const QUrl &url)
    {
        // The flag is copied out so that the lock is free during the wait. If the read slept with
        // the lock held, readCount() and anyOnMainThread() would block the test that is about to
        // release it.
        bool held = false;
        {
            const QMutexLocker locker(&lock);
            ++reads;
            // Once true it stays true, so a single read on the main thread is caught even if later
            // ones run on a worker.
            readOnMainThread = readOnMainThread || QThread::currentThread() == QCoreApplication::instance()->thread();
            held = hold;
        }
        if (held) {
            begun.release();
            // A read kept on the main thread must not hang the test for good.
            (void)proceed.tryAcquire(1, 30000);
        }
        // The lookup comes after the wait, so a length set while the read is held is still found.
        const QMutexLocker locker(&lock);
        const auto found = seconds.constFind(url.toLocalFile());
        return found == seconds.cend() ? std::nullopt : std::optional<qint64>(*found);
    }
};

// Makes a file of an exact size without writing content, for tests where size counts and sound
// does not. A failure ends the whole test program through qFatal; the path is returned so that it
// can be stored in one step.
QString writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Holds all that a sheet needs and outlives it. Members are destroyed in reverse order of
// declaration, so the fixture with its server and store goes last, after the stores built on it.
struct Harness
{
    explicit Harness(QString dir)
        : folder(std::move(dir))
    {
        // Avatar 5 has a name and 6 has none; neither has photos or a voice yet, so a follow-up
        // read after an upload finds nothing new until a test replaces this list.
        f.backend.avatars = QJsonArray{avatarJson(5, QStringLiteral("小雅")), avatarJson(6)};
        // Answers the upload and set-list paths here and passes the rest to the shared backend. It
        // captures this harness, so the destructor has to replace it.
        f.api->server.setHandler([this](const TestServer::RecordedRequest &r) {
            if (r.path == kStage) {
                // The same reply serves all three photos. The order of the slots is therefore
                // checked from the request bodies, not from the answers.
                auto response = TestServer::envelope(QJsonObject{{QStringLiteral("staged"), QStringLiteral("front")}});
                // Looked at per request. A test must clear the flag before releasing held answers,
                // or the next photo's request would be held in its turn.
                if (holdStage)
                    response.asHeld();
                return response;
            }
            if (r.path == kCommit || r.path == kVoice)
                return TestServer::envelope(QJsonObject());
            if (r.path == kSetList) {
                // An avatar without an entry in setLists gets an empty list, not an error.
                const quint64 id = queryValue(r, QStringLiteral("avatar_id")).toULongLong();
                auto response = TestServer::envelope(QJsonObject{{QStringLiteral("list"), setLists.value(id)}});
                if (holdSets)
                    response.asHeld();
                return response;
            }
            return f.backend.answer(r);
        });
        // Waits for the avatars before any sheet opens, because the title takes the avatar's name
        // from this store.
        await(f.store->load(AssetsTab::avatar));
        sets = std::make_shared<AvatarSetsStore>(f.video);
        outfitService = std::make_shared<AvatarsTest::FakeOutfits>();
        outfitService->lists[5] = {};
        outfitService->lists[6] = {};
    }

    // The order matters: the sheet goes while its store and clocks still live, the drain lets its
    // leftover work run, and only then is the handler swapped. If a test has already closed the
    // sheet, the pointer is null and the delete does nothing.
    ~Harness()
    {
        delete sheet.data();
        Settle::runPending();
        // The server lives on until the fixture is destroyed; a late request now gets a 404 and no
        // longer reaches a handler that uses a dying harness.
        f.api->server.setHandler([](const TestServer::RecordedRequest &) { return TestServer::Response::make(404); });
    }

    AvatarAssetsSheet *open(quint64 avatarId = 5, AvatarAssetsSheet::Focus focus = AvatarAssetsSheet::Focus::triview,
                            std::unique_ptr<TriviewFilePicker> withPicker = nullptr)
    {
        AvatarAssetsSheet::Parts parts;
        // A picker passed in is not tracked, so the harness's picker pointer must not be used
        // after such a call.
        if (withPicker) {
            parts.picker = std::move(withPicker);
        } else {
            auto fake = std::make_unique<FakePicker>();
            picker = fake.get();
            parts.picker = std::move(fake);
        }
        auto rec = std::make_shared<FakeRecorder>(folder);
        // Plain pointer into an object whose ownership goes to the sheet; read what is needed from
        // it before the sheet is gone.
        recorder = rec.get();
        parts.recorder = rec;
        microphone = std::make_shared<FakeMicrophone>();
        parts.microphone = microphone;
        parts.player = std::make_unique<VoicePreviewPlayer>(
            [](const QUrl &, VoicePlayback::Events) { return std::make_unique<SilentPlayback>(); });
        parts.outfits = std::make_shared<AvatarOutfitsStore>(outfitService);
        // The harness's clock, not the fixture's: advancing it moves the recording's seconds and
        // leaves the store's follow-up waits alone.
        parts.clock = &clock;
        parts.scriptedMode = false;
        // Captures a copy of the shared pointer and not the harness, so a read still running on a
        // worker keeps the lengths alive by itself.
        parts.duration = [lengths = lengths](const QUrl &url) { return lengths->read(url); };
        sheet = new AvatarAssetsSheet(f.store.get(), sets, avatarId, focus, std::move(parts));
        // An accepted close thus ends in deletion and turns the tracked pointer null. Tests use
        // this to tell a close that went through from one that was refused.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->show();
        Settle::runPending();
        return sheet;
    }

    // Reads the accessible description, where an upload's state carries a prefix: "running:",
    // "ok:" or "bad:". Neutral lines and device errors come without one, so comparing the whole
    // string also checks the tone.
    QString status() const { return findByName(sheet, QStringLiteral("asheet.status"))->accessibleDescription(); }
    QAbstractButton *button(const QString &name) const { return findByName<QAbstractButton>(sheet, name); }
    // Fails if the button is missing or off, because QAbstractButton::click() silently does
    // nothing on a disabled button. The checks return from this helper only; the calling test goes
    // on, already marked as failed.
    void click(const QString &name)
    {
        QAbstractButton *b = button(name);
        QVERIFY2(b, qPrintable(name));
        QVERIFY2(b->isEnabled(), qPrintable(name));
        b->click();
        Settle::runPending();
    }
    int count(const QString &path) const { return f.count(path); }

    // Declared first, so it is built before and destroyed after all other members; the
    // constructor's other steps rely on its store and server.
    Fixture f;
    FakeClock clock;
    QString folder;
    QHash<quint64, QJsonArray> setLists;
    bool holdStage = false;
    bool holdSets = false;
    std::shared_ptr<AvatarSetsStore> sets;
    std::shared_ptr<AvatarsTest::FakeOutfits> outfitService;
    // Does not own the sheet. It turns null when the sheet is deleted, by closing or directly.
    QPointer<AvatarAssetsSheet> sheet;
    FakePicker *picker = nullptr;
    FakeRecorder *recorder = nullptr;
    std::shared_ptr<FakeMicrophone> microphone;
    std::shared_ptr<FakeLengths> lengths = std::make_shared<FakeLengths>();
};

// Writes a real JPEG, 24 wide and 40 high, for the places where a photo is picked. writeFile()
// would give a file of the right size but no picture.
QString writeImage(const QString &path)
{
    QImage image(24, 40, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    image.save(path, "JPG");
    return path;
}

} // namespace

// The materials sheet: its status line, what closes it, the three-photo
// upload, the voice recording and file upload, the delete confirmations.
class TestAvatarSheet final : public QObject
{
    Q_OBJECT

private:
    // The folders belong to the test object and not to a harness, so they outlast the harness made
    // inside a test and are removed in cleanup().
    QString newDir()
    {
        m_dirs.push_back(std::make_unique<QTemporaryDir>());
        return m_dirs.back()->path();
    }
    std::vector<std::unique_ptr<QTemporaryDir>> m_dirs;

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row. Pending work runs first, so
    // that nothing still queued finds its folder gone.
    void cleanup()
    {
        Settle::runPending();
        m_dirs.clear();
    }

    void statusLineTable_data()
    {
        QTest::addColumn<UploadFlow>("flow");
        QTest::addColumn<UploadStatusLine>("line");
        // One flow is changed from row to row. Each row stores a copy, so later changes do not
        // reach earlier rows, but a field not reset carries over into the next one.
        UploadFlow flow;
        QTest::newRow("idle") << flow << UploadStatusLine{QString(), UploadStatusTone::neutral};
        flow.phase = UploadPhase::picked();
        flow.hint = QStringLiteral("已选");
        QTest::newRow("picked") << flow << UploadStatusLine{QStringLiteral("已选"), UploadStatusTone::neutral};
        // Without a hint a running upload falls back to its built-in text; the processing row
        // below shows that a hint replaces it.
        flow.phase = UploadPhase::uploading();
        flow.hint.clear();
        QTest::newRow("uploading bare") << flow << UploadStatusLine{QStringLiteral("处理中…"), UploadStatusTone::running};
        flow.phase = UploadPhase::processing();
        flow.hint = QStringLiteral("正在校验");
        QTest::newRow("processing") << flow << UploadStatusLine{QStringLiteral("正在校验"), UploadStatusTone::running};
        flow.phase = UploadPhase::ready();
        flow.hint.clear();
        QTest::newRow("ready bare") << flow
                                    << UploadStatusLine{QStringLiteral("传好了,这个数字人已经更新"), UploadStatusTone::done};
        // Sets both a reason and a hint: the reason is what must be shown, and "x" must not
        // appear.
        flow.phase = UploadPhase::failed(QStringLiteral("坏了"));
        flow.hint = QStringLiteral("x");
        QTest::newRow("failed") << flow << UploadStatusLine{QStringLiteral("坏了"), UploadStatusTone::failed};
    }
    void statusLineTable()
    {
        QFETCH(UploadFlow, flow);
        QFETCH(UploadStatusLine, line);
        QCOMPARE(uploadStatusLine(flow), line);
    }

    // Reading a focus from text is case-sensitive, and an unknown text gives no value instead of a
    // default.
    void focusTexts()
    {
        QCOMPARE(AvatarAssetsSheet::focusFromText(QStringLiteral("voice")), AvatarAssetsSheet::Focus::voice);
        QCOMPARE(AvatarAssetsSheet::focusFromText(QStringLiteral("Voice")), std::nullopt);
        QCOMPARE(AvatarAssetsSheet::focusText(AvatarAssetsSheet::Focus::outfit), QStringLiteral("outfit"));
    }

    // Title, the neutral line after an earlier flow, and the device error
    // shown before the upload state until the next action.
    void statusOnSheet()
    {
        Harness h(newDir());
        const QString photo = writeImage(h.folder + QStringLiteral("/a.jpg"));
        // Leaves a pick in the store before the sheet exists, so the idle check below has an
        // earlier flow to find cleared.
        QVERIFY(h.f.store->pickTriview({photo, photo, photo}));
        h.open();
        QCOMPARE(findByName<QLabel>(h.sheet, QStringLiteral("asheet.title"))->accessibleName(),
                 QStringLiteral("小雅 · 素材套管理"));
        // Coming on screen reset the flow.
        QCOMPARE(h.f.store->upload(), UploadFlow::idle());
        QCOMPARE(h.status(), QStringLiteral("传上去以后这个数字人自动更新,不用再管"));
        h.picker->triview = std::nullopt;
        h.click(QStringLiteral("asheet.triview.pick"));
        QCOMPARE(h.status(), AvatarTriviewSection::incompletePickText());
        // One photo can fill all three slots, as nothing here compares them.
        h.picker->triview = PickedTriview{QUrl::fromLocalFile(photo), QUrl::fromLocalFile(photo), QUrl::fromLocalFile(photo)};
        h.click(QStringLiteral("asheet.triview.pick"));
        QCOMPARE(h.status(), QStringLiteral("已选 3 张:上半身正面 / 上半身左斜 / 上半身右斜"));
        // Index 2 is the third thumbnail, so finding it shows that the whole pick arrived.
        QVERIFY(findByName(h.sheet, QStringLiteral("asheet.triview.picked.2")));
        QVERIFY(h.button(QStringLiteral("asheet.triview.upload"))->isEnabled());
        // A device error hides the flow's line.
        h.click(QStringLiteral("asheet.voice.record"));
        h.recorder->failStart = true;
        h.click(QStringLiteral("asheet.voice.record")); // stops: submits the 12 s take
        // Either prefix proves that the take was submitted; which one is seen depends on how
        // quickly the server's answers arrive.
        QTRY_VERIFY(h.status().startsWith(QStringLiteral("running:")) || h.status().startsWith(QStringLiteral("ok:")));
        h.sheet->close();
    }

    // Id 99 is not in the backend's list. The sheet still opens, with a general word in place of
    // the name, and closes normally.
    void unknownAvatarTitle()
    {
        Harness h(newDir());
        h.open(99);
        QCOMPARE(findByName<QLabel>(h.sheet, QStringLiteral("asheet.title"))->accessibleName(),
                 QStringLiteral("数字人 · 素材套管理"));
        h.sheet->close();
        Settle::runPending();
        QVERIFY(!h.sheet);
    }

    // Three photos picked by the test folder's auto pick: staged front,
    // left, right, committed, followed every 2 s, then the sets reload.
    // While it runs, nothing closes the sheet.
    void triviewUploadAndBusyClose()
    {
        Harness h(newDir());
        const QString dir = h.folder + QStringLiteral("/pick");
        QDir().mkpath(dir);
        // Each file is named after its slot, since the picker is given only the folder and has to
        // find the three photos in it.
        for (const char *slot : {"front", "left", "right"})
            writeImage(dir + QLatin1Char('/') + QLatin1String(slot) + QStringLiteral(".jpg"));
        auto picker = std::make_unique<PanelTriviewFilePicker>(
            PanelTriviewFilePicker::PanelRunner(),
            QStringList{QStringLiteral("app"), QStringLiteral("-uiTestTriviewDir"), dir,
                        QStringLiteral("-uiTestTriviewAutoPick")});
        // One set to begin with; a second is added before the upload ends, so its row can only
        // come from a reload.
        h.setLists[5] = QJsonArray{setJson(40)};
        h.open(5, AvatarAssetsSheet::Focus::triview, std::move(picker));
        QTRY_VERIFY(findByName(h.sheet, QStringLiteral("asheet.set.0")));
        const int setReads = h.count(kSetList);
        // Holds the answer to the first photo, which keeps the upload running for as long as the
        // checks below need.
        h.holdStage = true;
        h.click(QStringLiteral("asheet.triview.pick"));
        h.click(QStringLiteral("asheet.triview.upload"));
        QTRY_COMPARE(h.count(kStage), 1);
        QVERIFY(h.sheet->isBusy());
        QTRY_VERIFY(h.status().startsWith(QStringLiteral("running:")));
        QVERIFY(!h.button(QStringLiteral("asheet.close"))->isEnabled());
        QVERIFY(!h.button(QStringLiteral("asheet.done"))->isEnabled());
        QVERIFY(!h.button(QStringLiteral("asheet.triview.pick"))->isEnabled());
        // Tries the sheet's own close, Escape, the window's close and reject() in turn, because
        // each reaches the sheet by another way and all must be refused. The pointer would be null
        // afterwards if one had gone through.
        h.sheet->closeSheet();
        QTest::keyClick(h.sheet, Qt::Key_Escape);
        QVERIFY(!h.sheet->close());
        h.sheet->reject();
        Settle::runPending();
        QVERIFY(h.sheet && h.sheet->isVisible());

        // The flag is cleared before the release, so the left and right photos are answered
        // straight away.
        h.holdStage = false;
        h.f.api->server.releaseHeld();
        QTRY_COMPARE(h.count(kCommit), 1);
        const auto stages = h.f.api->server.requestsTo(kStage);
        QCOMPARE(stages.size(), 3);
        QStringList slots;
        for (const auto &request : stages) {
            for (const char *slot : {"front", "left", "right"}) {
                // In a multipart body a field's value stands between a blank line and a line
                // break. Matching those too keeps the same word elsewhere in the body from
                // counting as a slot.
                if (request.body.contains(QByteArray(QByteArray("\r\n\r\n") + slot + "\r\n")))
                    slots.append(QLatin1String(slot));
            }
        }
        QCOMPARE(slots, (QStringList{QStringLiteral("front"), QStringLiteral("left"), QStringLiteral("right")}));
        QCOMPARE(h.f.api->server.requestsTo(kCommit).first().jsonBody().toObject().value(QStringLiteral("avatar_id")).toInteger(),
                 5);
        // One entry on the fixture's clock means the follow-up is waiting for its next read.
        QTRY_COMPARE(h.f.clock.pendingCount(), 1);
        const int lists = h.count(kAvatars);
        h.f.clock.advance(2000);
        QTRY_COMPARE(h.count(kAvatars), lists + 1);
        // The first timed read has gone out without photos to find. From here on the server knows
        // the new set and the avatar's photo URL, so the next read can end the upload.
        h.setLists[5] = QJsonArray{setJson(40), setJson(41)};
        h.f.backend.avatars = QJsonArray{avatarJson(5, QStringLiteral("小雅"), QStringLiteral("https://127.0.0.1:9/t.jpg"))};
        // Waits for the next timer to be set before advancing; moving the clock too early would
        // leave that timer pending and the upload would not finish.
        QTRY_COMPARE(h.f.clock.pendingCount(), 1);
        h.f.clock.advance(2000);
        QTRY_COMPARE(h.status(), QStringLiteral("ok:这套照片已就绪"));
        // More set reads than before the upload prove that the list was fetched again after the
        // success.
        QTRY_VERIFY(h.count(kSetList) > setReads);
        QTRY_VERIFY(findByName(h.sheet, QStringLiteral("asheet.set.1")));
        QVERIFY(!h.sheet->isBusy());
        // After the upload: a new pick is possible, the upload is off.
        QVERIFY(h.button(QStringLiteral("asheet.triview.pick"))->isEnabled());
        QVERIFY(!h.button(QStringLiteral("asheet.triview.upload"))->isEnabled());
        h.click(QStringLiteral("asheet.done"));
        // Once the upload is over closing works again: the same press that was impossible while
        // busy now deletes the sheet.
        QVERIFY(!h.sheet);
    }

    // Closing while recording stops the recorder, drops the take and
    // uploads nothing.
    void closeWhileRecording_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("close button") << 0;
        QTest::newRow("escape") << 1;
        QTest::newRow("window") << 2;
    }
    void closeWhileRecording()
    {
        QFETCH(int, way);
        Harness h(newDir());
        h.open();
        h.click(QStringLiteral("asheet.voice.record"));
        QTRY_VERIFY(h.sheet->isRecording());
        // The take must exist now, or its absence after closing would prove nothing.
        QVERIFY(QFile::exists(h.recorder->lastFile));
        // Copied out because the recorder may be gone together with the sheet by the time the path
        // is checked.
        const QString file = h.recorder->lastFile;
        if (way == 0)
            h.click(QStringLiteral("asheet.close"));
        else if (way == 1)
            QTest::keyClick(h.sheet, Qt::Key_Escape);
        else
            h.sheet->close();
        QTRY_VERIFY(!h.sheet);
        QTRY_VERIFY(!QFile::exists(file));
        QCOMPARE(h.count(kVoice), 0);
        // The folder holds nothing but takes in this test, so an empty listing shows that no file
        // of any name was left.
        QCOMPARE(QDir(h.folder).entryList(QDir::Files), QStringList());
    }

    void voiceFocusScrolls()
    {
        Harness h(newDir());
        h.open(5, AvatarAssetsSheet::Focus::voice);
        QTRY_VERIFY(h.sheet->scrollArea()->verticalScrollBar()->value() > 0);
        QWidget *voice = h.sheet->voiceBlock();
        // Maps the block's top left corner into the viewport, so that top plus height is its lower
        // edge as seen on screen. That edge must lie within the visible height, give or take one
        // pixel.
        const QPoint top = voice->mapTo(h.sheet->scrollArea()->viewport(), QPoint(0, 0));
        QVERIFY(top.y() + voice->height() <= h.sheet->scrollArea()->viewport()->height() + 1);
        h.sheet->close();
        Harness other(newDir());
        other.open(5, AvatarAssetsSheet::Focus::outfit);
        // Opening at the outfits leaves the area at the top, so the scroll above is due to the
        // voice focus.
        QCOMPARE(other.sheet->scrollArea()->verticalScrollBar()->value(), 0);
        other.sheet->close();
    }

    // Closing resets the sets store: a sheet for another avatar never
    // shows the first one's sets.
    void reopenForAnotherAvatar()
    {
        Harness h(newDir());
        h.setLists[5] = QJsonArray{setJson(40), setJson(41)};
        h.open(5);
        QTRY_VERIFY(findByName(h.sheet, QStringLiteral("asheet.set.1")));
        h.click(QStringLiteral("asheet.done"));
        // The sets store is shared by both sheets of this harness; it has to be emptied at close,
        // or avatar 6 would open with the two sets of avatar 5.
        QVERIFY(h.sets->sets().isEmpty());
        // Set before opening, so that the second avatar's list stays unanswered and the sheet can
        // be seen while loading.
        h.holdSets = true;
        h.open(6);
        QVERIFY(findByName(h.sheet, QStringLiteral("asheet.loading")));
        QVERIFY(h.sheet->findChildren<QWidget *>(QStringLiteral("asheet.set.0")).isEmpty());
        h.holdSets = false;
        h.f.api->server.releaseHeld();
        Settle::runPending();
        h.sheet->close();
    }

    // The permission layer: refused, denied on request, granted (starts
    // without a second press); a failed start.
    void microphone_data()
    {
        // The status travels as an int and is cast back in the test. The grant matters only in
        // rows that expect one request; in the denied and restricted rows the sheet must refuse
        // without asking, and with another text than after a refusal on request.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("grant");
        QTest::addColumn<bool>("failStart");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("requests");
        QTest::newRow("denied") << int(MicrophoneAuthorization::denied) << false << false << false
                                << AvatarVoiceSection::refusedText() << 0;
        QTest::newRow("restricted") << int(MicrophoneAuthorization::restricted) << false << false << false
                                    << AvatarVoiceSection::refusedText() << 0;
        QTest::newRow("asked, granted") << int(MicrophoneAuthorization::notDetermined) << true << false << true
                                        << QString() << 1;
        QTest::newRow("asked, refused") << int(MicrophoneAuthorization::notDetermined) << false << false << false
                                        << AvatarVoiceSection::deniedText() << 1;
        // Permission is in place here, so the message has to come from the recorder's exception.
        QTest::newRow("start fails") << int(MicrophoneAuthorization::authorized) << false << true << false
                                     << AvatarVoiceSection::startFailedText() << 0;
    }
    void microphone()
    {
        QFETCH(int, status);
        QFETCH(bool, grant);
        QFETCH(bool, failStart);
        QFETCH(bool, recording);
        QFETCH(QString, error);
        QFETCH(int, requests);
        Harness h(newDir());
        h.open();
        // Set after opening, since open() creates the recorder and microphone anew.
        h.recorder->needsAuth = true;
        h.recorder->failStart = failStart;
        h.microphone->current = MicrophoneAuthorization(status);
        h.microphone->answer = grant;
        h.click(QStringLiteral("asheet.voice.record"));
        // A granted request takes several turns: the queued answer, then the recorder's own yield
        // before it starts.
        Settle::runPending();
        QCOMPARE(h.sheet->isRecording(), recording);
        QCOMPARE(h.sheet->deviceError().value_or(QString()), error);
        QCOMPARE(h.microphone->requests, requests);
        if (!error.isEmpty())
            QCOMPARE(h.status(), error);
        h.sheet->close();
        QTRY_VERIFY(!h.sheet);
        // Holds for all rows: the granted one is still recording when the sheet closes and its
        // take is dropped, while in the others no file was ever written.
        QCOMPARE(QDir(h.folder).entryList(QDir::Files), QStringList());
    }

    // Without a sound input the message leads to this desktop's sound
    // settings, not to another system's privacy pane.
    void noMicrophoneNamesSoundSettings()
    {
        Harness h(newDir());
        h.open();
        h.recorder->needsAuth = true;
        h.microphone->current = MicrophoneAuthorization::denied;
        h.click(QStringLiteral("asheet.voice.record"));
        Settle::runPending();
        const QString shown = h.status();
        QVERIFY2(shown.contains(QStringLiteral("「声音 → 输入」")), qPrintable(shown));
        QVERIFY2(!shown.contains(QStringLiteral("隐私与安全性")), qPrintable(shown));
        // The message must also end by offering the file upload, which works without a microphone.
        QVERIFY(shown.endsWith(QStringLiteral("也可以改用「选文件上传」")));
        h.sheet->close();
        QTRY_VERIFY(!h.sheet);
    }

    // The recording's seconds follow the sheet's clock, not the time the
    // machine takes; a sheet gone leaves nothing on the clock.
    void recordingCountsByTheClock()
    {
        Harness h(newDir());
        h.open();
        // Five ticks pass before recording starts and must not be counted.
        h.clock.advance(5 * AvatarAssetsSheet::kTickMs);
        QCOMPARE(h.sheet->recordingElapsed(), 0);
        h.click(QStringLiteral("asheet.voice.record"));
        QTRY_VERIFY(h.sheet->isRecording());
        QCOMPARE(h.sheet->recordingElapsed(), 0);
        // Two full ticks and 10 ms more: the count is 2, as the remainder does not make a third
        // tick.
        h.clock.advance(2 * AvatarAssetsSheet::kTickMs + 10);
        QCOMPARE(h.sheet->recordingElapsed(), 2);
        QCOMPARE(h.button(QStringLiteral("asheet.voice.record"))->text(), QStringLiteral("停止并上传 · 已录 2 秒"));
        // One entry at a time: the next tick is waiting on the clock, and it is this entry that
        // must vanish with the sheet.
        QCOMPARE(h.clock.pendingCount(), 1);
        delete h.sheet.data();
        QCOMPARE(h.clock.pendingCount(), 0);
        // Runs the clock on after the deletion; a tick left behind would now be called on a sheet
        // that no longer exists.
        h.clock.advance(3 * AvatarAssetsSheet::kTickMs);
    }

    // Stopping: no take, a 20 s take refused by the store (nothing sent,
    // the file removed), a 12 s take uploaded as "record".
    void takes_data()
    {
        // The first row fails in the recorder, the second in the store, and the last goes through.
        // The "bad:" prefix of the 20 s row shows that the refusal comes from the upload flow and
        // not from a device error.
        QTest::addColumn<bool>("empty");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("uploads");
        QTest::newRow("empty") << true << 12 << AvatarVoiceSection::emptyTakeText() << 0;
        QTest::newRow("20 s") << false << 20 << "bad:录音要 5 到 15 秒" << 0;
        QTest::newRow("12 s") << false << 12 << "ok:音色已就绪" << 1;
    }
    void takes()
    {
        QFETCH(bool, empty);
        QFETCH(int, seconds);
        QFETCH(QString, status);
        QFETCH(int, uploads);
        Harness h(newDir());
        h.open();
        // Both values are read when the recorder stops, so setting them before the first press is
        // early enough.
        h.recorder->emptyTake = empty;
        h.recorder->seconds = seconds;
        h.click(QStringLiteral("asheet.voice.record"));
        QTRY_VERIFY(h.sheet->isRecording());
        // The ticker counts; the file button is off while recording.
        h.sheet->tick();
        h.sheet->tick();
        // Both seconds come from calling tick() directly; the harness's clock has not moved, so
        // nothing else can add to the count.
        QCOMPARE(h.sheet->recordingElapsed(), 2);
        QCOMPARE(h.button(QStringLiteral("asheet.voice.record"))->text(), QStringLiteral("停止并上传 · 已录 2 秒"));
        QVERIFY(!h.button(QStringLiteral("asheet.voice.upload"))->isEnabled());
        QVERIFY(!h.button(QStringLiteral("asheet.triview.upload"))->isEnabled());
        // The second press on the same button stops the recording and hands the take over.
        h.click(QStringLiteral("asheet.voice.record"));
        if (uploads) {
            QTRY_COMPARE(h.count(kVoice), 1);
            const QByteArray body = h.f.api->server.requestsTo(kVoice).first().body;
            QVERIFY(body.contains("record"));
            // While the voice flow runs both voice buttons are off.
            QTRY_VERIFY(h.status().startsWith(QStringLiteral("running:")));
            QVERIFY(!h.button(QStringLiteral("asheet.voice.record"))->isEnabled());
            QVERIFY(!h.button(QStringLiteral("asheet.voice.upload"))->isEnabled());
            // A voice upload: the pick button keeps its first label but is off.
            auto *pick = findByName<LabelButton>(h.sheet, QStringLiteral("asheet.triview.pick"));
            QCOMPARE(pick->text(), QStringLiteral("选三张上半身照"));
            QVERIFY(!pick->isEnabled());
            // A device error stands before the running upload until the next action.
            h.picker->triview = std::nullopt;
            // Called on the sheet directly because the button is off during the upload and a click
            // would do nothing.
            h.sheet->pickTriview();
            QCOMPARE(h.status(), AvatarTriviewSection::incompletePickText());
            // The picker has no voice set, so this counts as a cancelled pick. It is enough of a
            // next action to drop the device error, and the running upload shows again.
            h.sheet->pickVoiceFile();
            QTRY_VERIFY(h.status().startsWith(QStringLiteral("running:")));
            // Gives the avatar a voice, which the store's follow-up looks for before it reports
            // success.
            h.f.backend.avatars = QJsonArray{avatarJson(5, QStringLiteral("小雅"), QString(), QStringLiteral("https://127.0.0.1:9/v.m4a"))};
            // The upload's answer comes from the loopback server: on a busy
            // machine it can take longer than the default wait.
            // When the upload's answer comes after the list above changed,
            // the first follow-up read already finds the voice and nothing
            // waits on the clock.
            QTRY_VERIFY_WITH_TIMEOUT(h.f.clock.pendingCount() == 1 || h.status() == status, 30000);
            // Advances only if a read is really waiting; in the other case the first read has
            // already found the voice and the status is final.
            if (h.f.clock.pendingCount() == 1)
                h.f.clock.advance(2000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(h.status(), status, 30000);
        QCOMPARE(h.count(kVoice), uploads);
        // The take's file must go in all three rows, whether it was empty, refused or uploaded.
        QTRY_COMPARE(QDir(h.folder).entryList(QDir::Files), QStringList());
        if (uploads) {
            QTRY_VERIFY(findByName(h.sheet, QStringLiteral("asheet.voice.item.0")));
            // The hint for an empty voice list stays in the sheet and is merely hidden once there
            // is an item, so it is still found by name.
            QVERIFY(findByName(h.sheet, QStringLiteral("asheet.voice.empty"))->isHidden());
        }
        h.sheet->close();
    }

    void finishingTakeKeepsTheButtonsBusy_data()
    {
        QTest::addColumn<bool>("otherUpload");
        QTest::newRow("submitted") << false;
        QTest::newRow("refused with a message") << true;
    }

    // After "停止并上传" the record and file buttons stay off while the take
    // is being finished, until it is submitted or refused with a message.
    void finishingTakeKeepsTheButtonsBusy()
    {
        QFETCH(bool, otherUpload);
        Harness h(newDir());
        h.open();
        h.click(QStringLiteral("asheet.voice.record"));
        QTRY_VERIFY(h.sheet->isRecording());
        // Set after recording has begun and before the press that stops it, so this stop() is the
        // one held.
        h.recorder->holdStop = true;
        h.click(QStringLiteral("asheet.voice.record"));
        // From here the recorder is inside stop() and waits. The sheet is neither recording nor
        // uploading, which is the gap the checks below cover.
        QTRY_VERIFY(h.recorder->finishStop);
        QVERIFY(!h.sheet->isRecording());
        QVERIFY(h.sheet->isFinishingTake());
        QVERIFY(!h.button(QStringLiteral("asheet.voice.record"))->isEnabled());
        QVERIFY(!h.button(QStringLiteral("asheet.voice.upload"))->isEnabled());
        QVERIFY(!h.button(QStringLiteral("asheet.triview.upload"))->isEnabled());
        // A file handed in meanwhile is refused by the sheet itself.
        const QString chosen = h.folder + QStringLiteral("/chosen.m4a");
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100, 'b'));
        file.close();
        // A valid length, so that a refusal can only be due to the take being finished.
        h.lengths->set(chosen, 8);
        h.picker->voice = QUrl::fromLocalFile(chosen);
        h.sheet->pickVoiceFile();
        // Called directly, past the disabled button. The count of starts staying at 1 shows that
        // no second recording began.
        h.sheet->toggleRecording();
        QCOMPARE(h.recorder->starts, 1);
        Settle::runPending();
        QVERIFY(!h.f.store->upload().phase.isBusy());
        QCOMPARE(h.count(kVoice), 0);
        if (otherUpload) {
            // Another screen's upload holds the store's flow.
            h.holdStage = true;
            // The same photo fills all three slots; the first photo's request is held, which keeps
            // the flow busy until the release further down.
            const QString shot = h.folder + QStringLiteral("/s.jpg");
            writeImage(shot);
            QVERIFY(h.f.store->pickTriview({shot, shot, shot}));
            // Spawned and not awaited: with its answer held, waiting for it here would never end.
            // It uploads for avatar 6, while the sheet belongs to avatar 5.
            spawn(h.f.store->uploadTriview(6), "test.otherUpload");
            QTRY_VERIFY(h.f.store->upload().phase.isBusy());
        }
        // The path is kept before the take is handed over, so it can be checked afterwards.
        const QString take = h.recorder->lastFile;
        h.recorder->finishStop();
        QTRY_VERIFY(!h.sheet->isFinishingTake());
        if (otherUpload) {
            // The store can run just one upload at a time, so the finished take is refused with a
            // message, its file is removed and nothing is sent.
            QCOMPARE(h.sheet->deviceError(), std::optional<QString>(AvatarVoiceSection::takeRefusedText()));
            QVERIFY(!QFile::exists(take));
            QCOMPARE(h.count(kVoice), 0);
            h.holdStage = false;
            h.f.api->server.releaseHeld();
        } else {
            QTRY_COMPARE(h.count(kVoice), 1);
            QVERIFY(h.f.api->server.requestsTo(kVoice).first().body.contains("record"));
        }
        // In both rows the user's own file is left alone; only the recorder's take may be deleted.
        QVERIFY(QFile::exists(chosen));
        Settle::runPending();
    }

    // A chosen file: cancelled (no message), unreadable, and a file that is
    // never deleted by the sheet.
    void voiceFile()
    {
        Harness h(newDir());
        h.open();
        h.picker->voice = std::nullopt;
        h.click(QStringLiteral("asheet.voice.upload"));
        // A cancelled pick is no error and must leave no message.
        QCOMPARE(h.sheet->deviceError(), std::nullopt);
        const QString text = h.folder + QStringLiteral("/notes.mp3");
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not audio");
        file.close();
        // No length is stored for this path yet, so the read finds none and the file counts as
        // unreadable.
        h.picker->voice = QUrl::fromLocalFile(text);
        h.click(QStringLiteral("asheet.voice.upload"));
        QTRY_COMPARE(h.status(), AvatarVoiceSection::unreadableFileText());
        // The same file now has a length of 8 seconds. The picker still returns it, so a second
        // press is all that is needed to go through.
        h.lengths->set(text, 8);
        h.click(QStringLiteral("asheet.voice.upload"));
        QTRY_COMPARE(h.count(kVoice), 1);
        // The body tells a chosen file from a recorded take, which is sent as "record".
        QVERIFY(h.f.api->server.requestsTo(kVoice).first().body.contains("upload"));
        QTRY_VERIFY(h.f.clock.pendingCount() == 1);
        h.f.backend.avatars = QJsonArray{avatarJson(5, QString(), QString(), QStringLiteral("https://127.0.0.1:9/v.m4a"))};
        h.f.clock.advance(2000);
        QTRY_COMPARE(h.status(), QStringLiteral("ok:音色已就绪"));
        // Unlike a take, the chosen file must outlast a successful upload.
        QVERIFY(QFile::exists(text));
        h.sheet->close();
    }

    // A chosen file's length is read on a worker: the window goes on (both
    // voice buttons off) until the answer comes back through the event loop;
    // a sheet closed meanwhile takes nothing of it, and nothing is sent.
    void voiceFileIsReadOffTheMainThread_data()
    {
        QTest::addColumn<bool>("closeWhileReading");
        QTest::newRow("answered") << false;
        QTest::newRow("sheet closed while reading") << true;
    }
    void voiceFileIsReadOffTheMainThread()
    {
        QFETCH(bool, closeWhileReading);
        Harness h(newDir());
        h.open(5, AvatarAssetsSheet::Focus::voice);
        const QString chosen = writeFile(h.folder + QStringLiteral("/chosen.wav"), 1000);
        h.lengths->set(chosen, 8);
        // Must be in place before the press, or the read could finish before the test gets to
        // look.
        h.lengths->hold = true;
        h.picker->voice = QUrl::fromLocalFile(chosen);
        h.click(QStringLiteral("asheet.voice.upload"));
        // Blocks the main thread until a read has begun, for at most 30 seconds. It can do so
        // because the read needs a worker and not the event loop to get this far.
        QVERIFY(h.lengths->begun.tryAcquire(1, 30000));
        QVERIFY(!h.lengths->anyOnMainThread());
        // The window's turns go on while the file is read.
        Settle::runPending();
        QCOMPARE(h.sheet->deviceError(), std::nullopt);
        QVERIFY(!h.button(QStringLiteral("asheet.voice.upload"))->isEnabled());
        QVERIFY(!h.button(QStringLiteral("asheet.voice.record"))->isEnabled());
        // The store hears nothing of the file until its length is known.
        QVERIFY(!h.f.store->upload().phase.isBusy());
        // Deletes the sheet while the worker is still held, so that the answer has to arrive when
        // there is no receiver.
        if (closeWhileReading)
            delete h.sheet.data();
        h.lengths->proceed.release();
        // First the worker has to finish, then the event loop has to deliver its answer. Without
        // both steps the zero counts below could be checked before a wrong upload had a chance to
        // start.
        workerPool().waitForDone();
        Settle::runPending();
        if (closeWhileReading) {
            QVERIFY(!h.sheet);
            QCOMPARE(h.f.store->upload(), UploadFlow::idle());
            QCOMPARE(h.count(kVoice), 0);
            return;
        }
        QTRY_COMPARE(h.count(kVoice), 1);
        QVERIFY(h.f.api->server.requestsTo(kVoice).first().body.contains("upload"));
        // One press means one read: the length is not looked up again for the upload.
        QCOMPARE(h.lengths->readCount(), 1);
        h.sheet->close();
    }

    // A file over the upload limit is refused by its size before anything
    // reads it; one at the limit is read.
    void voiceFileOverTheLimitIsNotRead_data()
    {
        // The limit itself is allowed and one byte more is not, so the first two rows pin the
        // comparison exactly. The values must be of type qint64 to match the column, hence the
        // cast in the last row.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("read");
        QTest::newRow("at the limit") << kVoiceLimitBytes << true;
        QTest::newRow("a byte over") << kVoiceLimitBytes + 1 << false;
        QTest::newRow("far over") << qint64(50) * 1024 * 1024 << false;
    }
    void voiceFileOverTheLimitIsNotRead()
    {
        QFETCH(qint64, size);
        QFETCH(bool, read);
        Harness h(newDir());
        h.open(5, AvatarAssetsSheet::Focus::voice);
        const QString chosen = writeFile(h.folder + QStringLiteral("/big.wav"), size);
        // A valid length is stored in all rows, so only the size can lead to a refusal.
        h.lengths->set(chosen, 8);
        h.picker->voice = QUrl::fromLocalFile(chosen);
        h.click(QStringLiteral("asheet.voice.upload"));
        if (read) {
            QTRY_COMPARE(h.count(kVoice), 1);
            QCOMPARE(h.lengths->readCount(), 1);
        } else {
            // Compared without polling: the refusal has to be there by the end of the click. The
            // text has no prefix, so it is a device error and not a state of the upload.
            QCOMPARE(h.status(), QStringLiteral("音频超过 5MB,重录一段短的"));
            // Lets any read that was started after all finish and be counted before the zeros are
            // checked.
            workerPool().waitForDone();
            Settle::runPending();
            QCOMPARE(h.lengths->readCount(), 0);
            QCOMPARE(h.count(kVoice), 0);
            QVERIFY(h.button(QStringLiteral("asheet.voice.upload"))->isEnabled());
        }
        h.sheet->close();
    }

    // Delete confirmations: nothing is sent before "确认删除"; Escape cancels
    // only the confirmation on top.
    void deleteConfirmations()
    {
        Harness h(newDir());
        h.setLists[5] = QJsonArray{setJson(40), setJson(41)};
        // The row index follows the list, so row 1 is outfit 71, the one deleted later on.
        h.outfitService->lists[5] = {AvatarsTest::outfit(70, true), AvatarsTest::outfit(71)};
        h.open();
        QTRY_VERIFY(findByName(h.sheet, QStringLiteral("asheet.set.1")));
        QTRY_VERIFY(findByName(h.sheet, QStringLiteral("asheet.outfit.row.1")));
        h.click(QStringLiteral("asheet.set.1.delete"));
        auto *setConfirm = findByName(h.sheet, QStringLiteral("asheet.deleteConfirm"));
        QVERIFY(setConfirm && setConfirm->isVisible());
        // Names count from one: index 1 is shown as set 2.
        QCOMPARE(setConfirm->accessibleName(), QStringLiteral("删除「套 2」？"));
        // click() does not go through the mouse position, so it reaches this button although a
        // confirmation is already open. That is how two layers come to be stacked.
        h.click(QStringLiteral("asheet.outfit.row.1.delete"));
        auto *outfitConfirm = findByName(h.sheet, QStringLiteral("asheet.outfit.deleteConfirm"));
        QVERIFY(outfitConfirm && outfitConfirm->isVisible());
        // The outfit confirmation was opened last and is the one to close; the set's confirmation
        // and the sheet stay.
        QTest::keyClick(h.sheet, Qt::Key_Escape);
        Settle::runPending();
        QVERIFY(!outfitConfirm->isVisible());
        QVERIFY(setConfirm->isVisible());
        QVERIFY(h.sheet->isVisible());
        // The second Escape takes the remaining confirmation. The sheet itself is still there,
        // since a key press is used up by a single layer.
        QTest::keyClick(h.sheet, Qt::Key_Escape);
        Settle::runPending();
        QVERIFY(!setConfirm->isVisible());
        QVERIFY(h.sheet->isVisible());
        QCOMPARE(h.f.api->server.requestsTo(QStringLiteral("/api/v1/video/avatar/triview/delete")).size(), 0);
        // The calls are joined into one text, so a delete of any avatar or outfit would be found,
        // whatever its numbers.
        QVERIFY(!h.outfitService->calls.join(QLatin1Char(',')).contains(QStringLiteral("delete")));

        h.click(QStringLiteral("asheet.outfit.row.1.delete"));
        h.click(QStringLiteral("asheet.outfit.deleteConfirm.confirm"));
        // Recorded as the action, the avatar and the outfit: 71 of avatar 5.
        QTRY_VERIFY(h.outfitService->calls.contains(QStringLiteral("delete 5 71")));
        h.click(QStringLiteral("asheet.set.0.delete"));
        h.click(QStringLiteral("asheet.deleteConfirm.confirm"));
        QTRY_VERIFY(h.f.api->server.requestCount() > 0);
        // Once confirmed, the store lets go of the set it was about to delete.
        QTRY_VERIFY(!h.sets->pendingDelete());
        h.sheet->close();
    }

    // "再想想" on either confirmation: the store lets the pending delete go,
    // the layer hides and nothing is deleted; the sheet stays.
    void deleteConfirmCancel()
    {
        Harness h(newDir());
        h.setLists[5] = QJsonArray{setJson(40), setJson(41)};
        h.outfitService->lists[5] = {AvatarsTest::outfit(70, true), AvatarsTest::outfit(71)};
        h.open();
        QTRY_VERIFY(findByName(h.sheet, QStringLiteral("asheet.set.1")));
        QTRY_VERIFY(findByName(h.sheet, QStringLiteral("asheet.outfit.row.1")));
        h.click(QStringLiteral("asheet.set.1.delete"));
        // The stores hold what is about to be deleted and not the confirmation widget, so both
        // have to be checked: the pending entry and the layer's visibility.
        QVERIFY(h.sets->pendingDelete());
        h.click(QStringLiteral("asheet.deleteConfirm.cancel"));
        Settle::runPending();
        QVERIFY(!h.sets->pendingDelete());
        QVERIFY(!findByName(h.sheet, QStringLiteral("asheet.deleteConfirm"))->isVisible());
        h.click(QStringLiteral("asheet.outfit.row.1.delete"));
        // Each sheet gets its own outfits store from open(), so it is reached through the sheet,
        // while the sets store belongs to the harness.
        QVERIFY(h.sheet->outfits()->pendingDelete());
        h.click(QStringLiteral("asheet.outfit.deleteConfirm.cancel"));
        Settle::runPending();
        QVERIFY(!h.sheet->outfits()->pendingDelete());
        QVERIFY(!findByName(h.sheet, QStringLiteral("asheet.outfit.deleteConfirm"))->isVisible());
        QVERIFY(h.sheet->isVisible());
        QCOMPARE(h.f.api->server.requestsTo(QStringLiteral("/api/v1/video/avatar/triview/delete")).size(), 0);
        QVERIFY(!h.outfitService->calls.join(QLatin1Char(',')).contains(QStringLiteral("delete")));
        h.sheet->close();
    }

    // An outfit picked is added; the outfits store reloads the avatars.
    void outfitAdd()
    {
        Harness h(newDir());
        h.open();
        QTRY_VERIFY(findByName(h.sheet, QStringLiteral("asheet.outfit.empty")));
        const QString photo = writeImage(h.folder + QStringLiteral("/body.jpg"));
        h.picker->outfit = QUrl::fromLocalFile(photo);
        // Put in place after the first load came back empty, so the row can only appear through a
        // reload after the upload.
        h.outfitService->lists[5] = {AvatarsTest::outfit(80)};
        const int lists = h.count(kAvatars);
        h.click(QStringLiteral("asheet.outfit.empty.upload"));
        // The recorded call must match as a whole, the space at its end included.
        QTRY_VERIFY(h.outfitService->calls.contains(QStringLiteral("add 5 %1 ").arg(photo)));
        QTRY_VERIFY(findByName(h.sheet, QStringLiteral("asheet.outfit.row.0")));
        QTRY_COMPARE(h.count(kAvatars), lists + 1);
        h.sheet->close();
    }

    // The sheet goes while its upload runs: the upload finishes against the
    // store alone.
    // An opener whose period's store is already gone opens no sheet, rather
    // than a sheet with nothing to read its materials or time from.
    void noSheetWithoutAStore()
    {
        // Both stores are null here. The opener has to return null and also leave no half-made
        // sheet among the parent's children.
        QWidget parent;
        QCOMPARE(presentAvatarAssetsSheet(&parent, nullptr, nullptr, 7, AvatarAssetsSheet::Focus::voice, true),
                 nullptr);
        QVERIFY(parent.findChildren<AvatarAssetsSheet *>().isEmpty());
    }

    void destroyedWhileUploading()
    {
        Harness h(newDir());
        h.open();
        h.click(QStringLiteral("asheet.voice.record"));
        QTRY_VERIFY(h.sheet->isRecording());
        h.click(QStringLiteral("asheet.voice.record"));
        QTRY_COMPARE(h.count(kVoice), 1);
        // The voice request has reached the server by now, so the upload has to finish without the
        // sheet that started it.
        delete h.sheet.data();
        Settle::runPending();
        // The first look at the avatars finds no voice yet and waits for the next.
        QTRY_COMPARE(h.f.clock.pendingCount(), 1);
        // With a voice on the avatar, the read released by the next advance ends the flow.
        h.f.backend.avatars = QJsonArray{avatarJson(5, QString(), QString(), QStringLiteral("https://127.0.0.1:9/v.m4a"))};
        h.f.clock.advance(2000);
        // The phase is read from the store, as there is no status line left to ask.
        QTRY_COMPARE(h.f.store->upload().phase, UploadPhase::ready());
        // Removing the recorded file cannot depend on the sheet either: the folder ends up empty
        // without it.
        QTRY_COMPARE(QDir(h.folder).entryList(QDir::Files), QStringList());
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated meta-object code has to
// be included here, after the class.
TESSARAN_TEST_MAIN(TestAvatarSheet)
#include "tst_avatarsheet.moc"
