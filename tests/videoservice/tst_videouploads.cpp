/*
 * Drives HTTPVideoService against a local test server and checks what goes over the wire: paths,
 * methods, headers, multipart bodies, timeouts and the errors that come back. A test writes its
 * files into a temporary directory, queues the answers it needs, awaits a service call and then
 * reads the recorded requests. Multipart bodies are rebuilt with buildMultipartBody from the
 * expected parts and the boundary taken from the request, so that function's own layout is pinned
 * separately against literal bytes. Some tests skip the server and call the static request
 * builders directly.
 */
#include "client/APIClient.h"
#include "support/ImageSamples.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "videoservice/HTTPVideoService.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Decodes as UTF-8, so the Chinese literals below compare correctly with messages and field
// values.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// The paths are spelled out here instead of being taken from the service, so a path changed there
// fails these tests.
const QString kStage = s("/api/v1/video/avatar/triview/stage");
const QString kCommit = s("/api/v1/video/avatar/triview/commit");
const QString kVoice = s("/api/v1/video/avatar/uploadVoice");
const QString kScene = s("/api/v1/video/scene/upload");
const QString kOutfit = s("/api/v1/video/avatar/outfit");

// The boundary of a multipart request, from its Content-Type.
QString boundaryOf(const TestServer::RecordedRequest &request)
{
    const QByteArray type = request.header("Content-Type");
    const QByteArray prefix("multipart/form-data; boundary=");
    // Another content type yields an empty boundary, which then fails the pattern check in
    // verifyMultipart.
    if (!type.startsWith(prefix))
        return {};
    return QString::fromLatin1(type.mid(prefix.size()));
}

// A real, decodable PNG of 8 by 6 pixels, for tests where the photo has to pass through the
// service but its content does not matter.
QByteArray smallPng()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each test and
// each data row, so no server, token or file carries over. A slot ending in _data supplies the
// rows for the slot of the same name.
class TestVideoUploads : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<LoopbackAPI> api;
    std::unique_ptr<HTTPVideoService> service;
    // Set by the onUnauthorized hook from init(); failuresKeepTheToken() relies on it staying
    // false.
    bool signedOut = false;

    // Creates a file in the test's directory and returns its full path. The QFile closes on
    // return, so the bytes are flushed before the service opens the path. A failed or short write
    // aborts the run, because later checks would be comparing against the wrong content.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("could not write the test file");
        return path;
    }

    // The body the request must carry for these parts, with its own boundary.
    static void verifyMultipart(const TestServer::RecordedRequest &request, const QList<MultipartPart> &parts)
    {
        const QString boundary = boundaryOf(request);
        QVERIFY(QRegularExpression(s("^TessaranDesktopBoundary[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(boundary)
                    .hasMatch());
        // 23 characters of prefix plus 36 for the upper-case UUID with its four hyphens.
        QCOMPARE(boundary.size(), 59);
        QCOMPARE(request.method, QByteArray("POST"));
        // Compares the whole body, so the order of the parts matters as much as their content: a
        // caller must list them as the service sends them, with the file first.
        QCOMPARE(request.body, buildMultipartBody(parts, boundary));
    }

    // Raw requests: Authorization only, never the price epoch.
    static void verifyRawHeaders(const TestServer::RecordedRequest &request)
    {
        // The header holds the bare token, with no scheme word in front of it.
        QCOMPARE(request.header("Authorization"), QByteArray("tok"));
        QVERIFY(!request.hasHeader("X-Price-Epoch"));
    }

private Q_SLOTS:
    // Builds the fixture in dependency order: the service is constructed from api->client, so api
    // must exist first.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        signedOut = false;
        // Both hooks leave a visible trace, a cleared token or a set flag, so a test can prove
        // that a failure did not trigger them.
        api->client.tokenInvalidator = [this] { api->token.reset(); };
        api->client.onUnauthorized = [this](const QString &) { signedOut = true; };
        service = std::make_unique<HTTPVideoService>(api->client);
        // Answers requests that have no queued response. The triview tests lean on this: they can
        // queue just the commit and still have their stage uploads succeed.
        api->server.setDefaultResponse(TestServer::envelope(QJsonObject{{s("staged"), s("k")}}));
    }

    // Tears down in reverse order, the service before the client it was given, and drains what is
    // left once the objects are gone. Resetting an already empty service is harmless, which
    // serviceDestroyedDuringUpload() needs.
    void cleanup()
    {
        service.reset();
        api.reset();
        dir.reset();
        Settle::drain();
    }

    // The layout byte by byte; names and file names cannot add a header.
    void bodyFixture()
    {
        // The two parts show where escaping applies. In a name or file name a quote becomes %22,
        // CR becomes %0D and LF becomes %0A, while a field's value keeps its quotes and line
        // breaks and is only encoded as UTF-8. The file bytes hold a NUL, so their length of 5 is
        // passed explicitly; without it the array would end after two bytes.
        const QList<MultipartPart> parts{
            MultipartPart::field(s("a\"b"), s("line1\r\nline2 \"q\" 面")),
            MultipartPart::file(s("file"), s("x\"\r\nX-Evil: 1.jpg"), s("image/jpeg"), QByteArray("\xff\xd8\x00\r\n", 5)),
        };
        const QByteArray expected = QByteArray("--B\r\n"
                                               "Content-Disposition: form-data; name=\"a%22b\"\r\n"
                                               "\r\n"
                                               "line1\r\nline2 \"q\" \xe9\x9d\xa2\r\n"
                                               "--B\r\n"
                                               "Content-Disposition: form-data; name=\"file\"; filename=\"x%22%0D%0AX-Evil: 1.jpg\"\r\n"
                                               "Content-Type: image/jpeg\r\n"
                                               "\r\n")
                                    + QByteArray("\xff\xd8\x00\r\n", 5)
                                    + QByteArray("\r\n--B--\r\n");
        QCOMPARE(buildMultipartBody(parts, s("B")), expected);
        // With no parts, only the closing delimiter remains.
        QCOMPARE(buildMultipartBody({}, s("B")), QByteArray("--B--\r\n"));
    }

    void voiceOnTheWire()
    {
        const QByteArray audio("ID3\x03\x00audio", 10);
        const QString path = write(s("take.M4A"), audio);
        api->server.enqueue(kVoice, TestServer::envelope(QJsonObject{{s("voice_asset_id"), 5}}));
        await(service->uploadVoice(12, path, 15, s("upload")));
        const auto request = api->only(kVoice);
        verifyRawHeaders(request);
        // The extension is matched without regard to case, so .M4A gives audio/mp4, while the file
        // name keeps its spelling. The 15 seconds passed in go out as 14.
        verifyMultipart(request, {MultipartPart::file(s("file"), s("take.M4A"), s("audio/mp4"), audio),
                                  MultipartPart::field(s("avatar_id"), s("12")), MultipartPart::field(s("duration_sec"), s("14")),
                                  MultipartPart::field(s("source_type"), s("upload"))});
    }

    void hostileFileName()
    {
        // Takes the escaping through a real path and uploadVoice(). The file system must accept
        // quotes and line breaks in names. The .mp3 ending is still recognised after them, hence
        // audio/mpeg below.
        const QString name = s("evil\"\r\nX-Injected: 1\r\n.mp3");
        const QString path = write(name, QByteArray("abc"));
        api->server.enqueue(kVoice, TestServer::envelope(QJsonObject()));
        await(service->uploadVoice(1, path, 5, s("record")));
        const auto request = api->only(kVoice);
        QVERIFY(request.body.contains("filename=\"evil%22%0D%0AX-Injected: 1%0D%0A.mp3\"\r\nContent-Type: audio/mpeg\r\n"));
        QVERIFY(!request.hasHeader("X-Injected"));
    }

    // Durations from 5 to 15 are accepted, and 15 is lowered to 14 before sending; 4 and 16 lie
    // just outside. The source goes through only when it is exactly "upload"; the empty and the
    // capitalised value both turn into "record".
    void voiceDurationAndSource_data()
    {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("sentDuration"); // empty: refused
        QTest::addColumn<QString>("sentSource");
        QTest::newRow("4 s") << qint64(4) << s("upload") << QString() << QString();
        QTest::newRow("16 s") << qint64(16) << s("upload") << QString() << QString();
        QTest::newRow("5 s") << qint64(5) << s("upload") << s("5") << s("upload");
        QTest::newRow("14 s") << qint64(14) << s("record") << s("14") << s("record");
        QTest::newRow("15 s") << qint64(15) << s("record") << s("14") << s("record");
        QTest::newRow("empty source") << qint64(9) << QString() << s("9") << s("record");
        QTest::newRow("capital Upload") << qint64(9) << s("Upload") << s("9") << s("record");
    }

    void voiceDurationAndSource()
    {
        QFETCH(qint64, duration);
        QFETCH(QString, source);
        QFETCH(QString, sentDuration);
        QFETCH(QString, sentSource);
        const QString path = write(s("v.wav"), QByteArray("RIFF"));
        // A refused duration must surface as a business error with code 1000 before anything
        // reaches the server.
        if (sentDuration.isEmpty()) {
            const auto error = expectThrowsAPIError(service->uploadVoice(3, path, duration, source));
            QVERIFY(error && error->isBusiness());
            QCOMPARE(error->code(), qint64(1000));
            QCOMPARE(error->msg(), s("录音时长必须 5-15 秒(火山生视频要求音色 ≤15 秒)"));
            QCOMPARE(api->server.requestCount(), 0);
            return;
        }
        await(service->uploadVoice(3, path, duration, source));
        verifyMultipart(api->only(kVoice), {MultipartPart::file(s("file"), s("v.wav"), s("audio/wav"), QByteArray("RIFF")),
                                            MultipartPart::field(s("avatar_id"), s("3")),
                                            MultipartPart::field(s("duration_sec"), sentDuration),
                                            MultipartPart::field(s("source_type"), sentSource)});
    }

    // The file is read before the duration is checked.
    void voiceReadBeforeDuration()
    {
        // 20 seconds is itself out of range, so getting the file message instead of the duration
        // message proves the order. The same holds for the empty file below, which is refused
        // although it can be read.
        auto error = expectThrowsAPIError(service->uploadVoice(3, dir->filePath(s("gone.mp3")), 20, s("upload")));
        QVERIFY(error && error->isBusiness());
        QCOMPARE(error->msg(), s("文件读取失败:gone.mp3"));
        error = expectThrowsAPIError(service->uploadVoice(3, write(s("empty.mp3"), QByteArray()), 20, s("upload")));
        QCOMPARE(error->msg(), s("文件是空的:empty.mp3"));
        QCOMPARE(api->server.requestCount(), 0);
    }

    // Limits are inclusive and count the file as read; nothing is sent
    // for a file over the limit.
    void limits()
    {
        const QString exact = write(s("exact.mp3"), QByteArray(HTTPVideoService::voiceLimitBytes, 'a'));
        const QString over = write(s("over.mp3"), QByteArray(HTTPVideoService::voiceLimitBytes + 1, 'a'));
        api->server.enqueue(kVoice, TestServer::envelope(QJsonObject()));
        await(service->uploadVoice(1, exact, 10, s("upload")));
        QCOMPARE(api->server.requestCount(), 1);
        // The count stays at 1 after this call, the one request being the upload of the exact-size
        // file.
        const auto error = expectThrowsAPIError(service->uploadVoice(1, over, 10, s("upload")));
        QVERIFY(error && error->isBusiness());
        QCOMPARE(error->code(), qint64(1000));
        QCOMPARE(error->msg(), s("音色文件超过 5MB"));
        QCOMPARE(api->server.requestCount(), 1);

        // A photo padded to the limit exactly (bytes after a PNG's end are not read).
        QImage picture(QSize(8, 8), QImage::Format_RGB32);
        picture.fill(Qt::gray);
        QByteArray exactPhoto = ImageSamples::encoded(picture, "PNG");
        // The photo has to be a real picture because the builder processes it, so the padding
        // fills the gap between the encoded size and the limit.
        exactPhoto += QByteArray(HTTPVideoService::photoLimitBytes - exactPhoto.size(), 'p');
        const QString photoExact = write(s("exact.png"), exactPhoto);
        // Not a picture at all, yet the refusals below expect the size message, so the size must
        // be judged before the content.
        const QString photoOver = write(s("over.bin"), QByteArray(HTTPVideoService::photoLimitBytes + 1, 'p'));
        QCOMPARE(HTTPVideoService::sceneRequest(1, s("n"), photoExact).path, s("api/v1/video/scene/upload"));
        // The limit is the same for these photos, but the message names the kind of picture, and
        // for triview the slot. The builders throw synchronously, so no server or await is
        // involved.
        const QList<std::pair<std::function<void()>, QString>> refusals{
            {[&] { HTTPVideoService::sceneRequest(1, s("n"), photoOver); }, s("场景图过大(>50MB)")},
            {[&] { HTTPVideoService::outfitRequest(1, photoOver, s("n")); }, s("全身正面照超过 50MB")},
            {[&] { HTTPVideoService::stageRequest(1, TriviewSlot::Front, photoOver); }, s("上半身正面照超过 50MB")},
            {[&] { HTTPVideoService::stageRequest(1, TriviewSlot::Left, photoOver); }, s("上半身左斜照超过 50MB")},
            {[&] { HTTPVideoService::stageRequest(1, TriviewSlot::Right, photoOver); }, s("上半身右斜照超过 50MB")},
        };
        for (const auto &[build, message] : refusals) {
            try {
                build();
                QFAIL("built");
            } catch (const APIError &e) {
                QCOMPARE(e.msg(), message);
            }
        }
    }

    // A device never ends: it fails with the size message after limit + 1 bytes.
    void deviceFailsWithSizeMessage()
    {
        // /dev/zero reports a size of 0, so a check of the reported size alone would let it
        // through. The limit has to hold on the bytes actually read, or the read would not end.
        try {
            readUploadFile(s("/dev/zero"), 1024, s("too big"), std::nullopt);
            QFAIL("read");
        } catch (const APIError &e) {
            QCOMPARE(e.msg(), s("too big"));
        }
    }

    // Only the commit gets a queued answer; the three stage uploads take the default from init().
    // Checking by index pins the sequence front, left, right, commit.
    void triviewOrder()
    {
        const QByteArray png = smallPng();
        const QString front = write(s("f.png"), png);
        const QString left = write(s("l.png"), png);
        const QString right = write(s("r.png"), png);
        api->server.enqueue(kCommit, TestServer::envelope(QJsonObject{{s("id"), 4}}));
        await(service->uploadTriview(77, front, left, right));
        const auto requests = api->server.requests();
        QCOMPARE(requests.size(), 4);
        // A variable called slots compiles only with Qt's lower-case keyword macros switched off,
        // which is also why the class uses Q_SLOTS.
        const QStringList slots{s("front"), s("left"), s("right")};
        const QStringList names{s("f.png"), s("l.png"), s("r.png")};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(requests.at(i).path, kStage);
            verifyRawHeaders(requests.at(i));
            verifyMultipart(requests.at(i), {MultipartPart::file(s("file"), names.at(i), s("image/png"), png),
                                             MultipartPart::field(s("avatar_id"), s("77")),
                                             MultipartPart::field(s("slot"), slots.at(i))});
        }
        const auto commit = requests.at(3);
        QCOMPARE(commit.path, kCommit);
        QCOMPARE(commit.method, QByteArray("POST"));
        QCOMPARE(commit.header("Content-Type"), QByteArray("application/json"));
        // Here the id is a JSON number, whereas the multipart fields carry it as text.
        QCOMPARE(commit.jsonBody().toObject(), (QJsonObject{{s("avatar_id"), 77}}));
        verifyRawHeaders(commit);
    }

    // Covers a local failure and a server failure, both at the second of the three photos. In
    // either case the right photo and the commit must not be sent.
    void triviewStopsAtFirstFailure()
    {
        const QByteArray png = smallPng();
        const QString front = write(s("f.png"), png);
        const QString right = write(s("r.png"), png);
        // left.png was not written. One recorded request shows that front was uploaded before left
        // was read, so files are opened one by one as their turn comes, not all up front.
        auto error = expectThrowsAPIError(service->uploadTriview(77, front, dir->filePath(s("left.png")), right));
        QVERIFY(error && error->isBusiness());
        QCOMPARE(error->msg(), s("文件读取失败:left.png"));
        QCOMPARE(api->server.requestCount(), 1);
        QCOMPARE(api->server.requests().first().path, kStage);

        // Forgets the first half's request, so the count of 2 below covers just the accepted front
        // and the left answered with 500.
        api->server.clear();
        api->server.enqueue(kStage, TestServer::envelope(QJsonObject{{s("staged"), s("k")}}));
        api->server.enqueue(kStage, TestServer::Response::make(500, "no"));
        error = expectThrowsAPIError(service->uploadTriview(77, front, front, right));
        QVERIFY(error && error->isHttp());
        QCOMPARE(error->status(), 500);
        QCOMPARE(api->server.requestCount(), 2);
        QVERIFY(api->server.requestsTo(kCommit).isEmpty());
        QVERIFY(api->reporter.pending().isEmpty());
    }

    void sceneAndOutfitParts()
    {
        // A flat picture: smaller as PNG than as JPEG, so it goes as it is.
        QImage flat(QSize(500, 400), QImage::Format_RGB32);
        flat.fill(Qt::darkCyan);
        const QByteArray bytes = ImageSamples::encoded(flat, "PNG");
        const QString path = write(s("s.png"), bytes);
        api->server.enqueue(kScene, TestServer::envelope(QJsonObject{{s("scene_id"), 41}}));
        // The name's leading space and trailing line break must arrive unchanged; the service does
        // not trim it.
        QCOMPARE(await(service->uploadScene(9, s(" 名\n"), path)), quint64(41));
        verifyMultipart(api->only(kScene), {MultipartPart::file(s("file"), s("s.png"), s("image/png"), bytes),
                                            MultipartPart::field(s("name"), s(" 名\n")), MultipartPart::field(s("tpa_id"), s("9"))});

        api->server.enqueue(kOutfit, TestServer::envelope(QJsonObject{{s("id"), 3}, {s("is_default"), 1}}));
        const auto added = await(service->addOutfit(5, path, QString()));
        // The numeric is_default of 1 becomes true, and the strings absent from the answer come
        // back empty.
        QCOMPARE(added, (AvatarOutfitUploadResult{3, QString(), true, QString()}));
        api->server.enqueue(kOutfit, TestServer::envelope(QJsonObject()));
        // Only a truly empty name drops the name part. A single space counts as a name and is
        // sent, and an empty answer object is accepted too.
        await(service->addOutfit(5, path, s(" ")));
        const auto outfits = api->server.requestsTo(kOutfit);
        QCOMPARE(outfits.size(), 2);
        verifyMultipart(outfits.at(0), {MultipartPart::file(s("file"), s("s.png"), s("image/png"), bytes),
                                        MultipartPart::field(s("avatar_id"), s("5"))});
        verifyMultipart(outfits.at(1), {MultipartPart::file(s("file"), s("s.png"), s("image/png"), bytes),
                                        MultipartPart::field(s("avatar_id"), s("5")), MultipartPart::field(s("name"), s(" "))});
        // Same file and avatar, but a fresh boundary for each request.
        QVERIFY(boundaryOf(outfits.at(0)) != boundaryOf(outfits.at(1)));
        verifyRawHeaders(outfits.at(0));
    }

    // The two deletes address their target differently: a scene's id is part of the path, a set's
    // id goes in the query. deleteSet() hands back new_default_id from the answer.
    void deletesHaveNoBody()
    {
        api->server.enqueue(s("/api/v1/video/scene/88"), TestServer::envelope(QJsonObject{{s("new_default_id"), 2}}));
        await(service->deleteScene(88));
        const auto scene = api->only(s("/api/v1/video/scene/88"));
        QCOMPARE(scene.method, QByteArray("DELETE"));
        QVERIFY(scene.body.isEmpty());
        QVERIFY(scene.rawQuery.isEmpty());
        QVERIFY(!scene.hasHeader("Content-Type"));
        verifyRawHeaders(scene);

        api->server.enqueue(s("/api/v1/video/avatar/triview"), TestServer::envelope(QJsonObject{{s("new_default_id"), 7}}));
        QCOMPARE(await(service->deleteSet(42)), quint64(7));
        const auto set = api->only(s("/api/v1/video/avatar/triview"));
        QCOMPARE(set.method, QByteArray("DELETE"));
        QCOMPARE(set.rawQuery, QByteArray("id=42"));
        QVERIFY(set.body.isEmpty());
        QVERIFY(!set.hasHeader("Content-Type"));
        verifyRawHeaders(set);
    }

    void deleteWithoutToken()
    {
        api->token.reset();
        api->server.enqueue(s("/api/v1/video/avatar/triview"), TestServer::envelope(QJsonObject()));
        await(service->deleteSet(1));
        const auto request = api->only(s("/api/v1/video/avatar/triview"));
        // Without a token the header is still sent, with an empty value; presence is checked apart
        // from the value so that a missing header cannot pass as an empty one.
        QVERIFY(request.hasHeader("Authorization"));
        QCOMPARE(request.header("Authorization"), QByteArray(""));
    }

    // Raw requests neither report nor sign out; a redirect is not followed.
    void failuresKeepTheToken_data()
    {
        // Rows with status 200 test the code inside the envelope; for the other statuses the code
        // is unused. The "token text" row pairs an ordinary code with a message about an expired
        // token, so the wording alone must not sign the user out either.
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("code");
        QTest::newRow("401") << 401 << qint64(0);
        QTest::newRow("4001") << 200 << qint64(4001);
        QTest::newRow("token text") << 200 << qint64(1);
        QTest::newRow("302") << 302 << qint64(0);
    }

    void failuresKeepTheToken()
    {
        QFETCH(int, status);
        QFETCH(qint64, code);
        TestServer::Response answer = status == 200 ? TestServer::envelope(QJsonValue(), code, s("令牌已失效"))
                                                    : TestServer::Response::make(status, "x");
        if (status == 302)
            answer.withHeader("Location", api->server.url(s("/elsewhere")).toEncoded());
        api->server.setDefaultResponse(answer);
        const QString path = write(s("s.png"), smallPng());
        // The wrappers give calls with different result types one common type. They are coroutine
        // lambdas, which reach their captures through the closure object, so this list must
        // outlive the tasks made from it.
        const QList<std::function<QCoro::Task<void>()>> calls{
            [&]() -> QCoro::Task<void> { co_await service->uploadScene(1, s("n"), path); },
            [&]() -> QCoro::Task<void> { co_await service->deleteScene(2); },
            [&]() -> QCoro::Task<void> { co_await service->commitTriview(3); },
        };
        for (const auto &call : calls) {
            const auto error = expectThrowsAPIError(call());
            QVERIFY(error);
            if (status == 200) {
                QVERIFY(error->isBusiness());
                QCOMPARE(error->code(), code);
            } else {
                QVERIFY(error->isHttp());
                QCOMPARE(error->status(), status);
            }
        }
        QCOMPARE(api->server.requestCount(), 3);
        // The hooks from init() would have cleared the token or set signedOut had one of these
        // failures been treated as a lost session.
        QCOMPARE(api->token, std::optional<QString>(s("tok")));
        QVERIFY(!signedOut);
        QVERIFY(api->reporter.pending().isEmpty());
    }

    // Inspects built requests without sending them. The photo must exist because the builders read
    // it, and voiceRequest() takes the PNG as well.
    void timeoutsAsBuilt()
    {
        const QString photo = write(s("p.png"), smallPng());
        QCOMPARE(HTTPVideoService::stageRequest(1, TriviewSlot::Front, photo).timeoutSeconds, 120);
        QCOMPARE(HTTPVideoService::voiceRequest(1, photo, 10, s("upload")).timeoutSeconds, 90);
        QCOMPARE(HTTPVideoService::sceneRequest(1, s("n"), photo).timeoutSeconds, 60);
        QCOMPARE(HTTPVideoService::outfitRequest(1, photo, s("n")).timeoutSeconds, 500);
        QCOMPARE(HTTPVideoService::commitRequest(1).timeoutSeconds, 500);
        QCOMPARE(HTTPVideoService::deleteSceneRequest(1).timeoutSeconds, 60);
        QCOMPARE(HTTPVideoService::deleteSetRequest(1).timeoutSeconds, 60);
    }

    // A large photo is fitted into the bounds before it goes up.
    void largePhotoDownscaled()
    {
        // Noise hardly compresses as PNG, the opposite of the flat picture in
        // sceneAndOutfitParts(), so this one is sent as JPEG. The fixed seed gives the same pixels
        // on every run.
        QImage image(3000, 1000, QImage::Format_RGB32);
        QRandomGenerator random(3);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = 0xff000000u | (random.generate() & 0xffffffu);
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(image);
        const QString path = write(s("wide.PNG"), png);
        api->server.enqueue(kScene, TestServer::envelope(QJsonObject{{s("scene_id"), 1}}));
        await(service->uploadScene(2, s("n"), path));
        const QByteArray body = api->only(kScene).body;
        // Re-encoding changes the file name along with the type: wide.PNG goes up as wide.jpg.
        QVERIFY(body.contains("filename=\"wide.jpg\"\r\nContent-Type: image/jpeg\r\n"));
        // The file is the first part, so the first blank line ends its headers; adding 4 skips
        // that CRLF pair, and the picture runs up to the next delimiter.
        const qsizetype start = body.indexOf("\r\n\r\n") + 4;
        QImage sent;
        QVERIFY(sent.loadFromData(body.mid(start, body.indexOf("\r\n--", start) - start)));
        // The width is cut to 1280 and the height follows in proportion: 1000 * 1280 / 3000 =
        // 426.67, which becomes 426.
        QCOMPARE(sent.size(), QSize(1280, 426));
    }

    // An upload whose token is cancelled sends nothing.
    void cancelledUploadSendsNothing()
    {
        const QString path = write(s("v.mp3"), QByteArray("abc"));
        CancelToken token;
        token.cancel();
        const auto error = expectThrowsAPIError(service->uploadVoice(1, path, 10, s("upload"), token));
        QVERIFY(error && error->isCancelled());
        QCOMPARE(api->server.requestCount(), 0);
    }

    // The service may go while an upload is in flight: the operation ends
    // on its own.
    void serviceDestroyedDuringUpload()
    {
        const QString path = write(s("v.mp3"), QByteArray("abc"));
        api->server.enqueue(kVoice, TestServer::envelope(QJsonObject()).withDelay(50));
        // A QCoro task starts running when it is called, so the upload is under way before the
        // service is reset, and the delayed answer arrives after the service has gone. The
        // operation therefore must not touch the service once it has started waiting.
        auto task = service->uploadVoice(1, path, 10, s("upload"));
        service.reset();
        await(std::move(task));
        QCOMPARE(api->server.requestCount(), 1);
    }
};

// The moc output included below has to come after the class, since it defines the meta-object code
// for a Q_OBJECT class declared in a source file.
TESSARAN_TEST_MAIN(TestVideoUploads)
#include "tst_videouploads.moc"
