/*
 * Answers the picker requests of the loopback server and builds the JSON objects those answers
 * carry. A request reaches answer, which gets a response from route and marks it as held when its
 * path is in the back-end's holdPaths; route tries the picker paths first and hands the rest to
 * the launch back-end. Bodies are built from the public fields when a request arrives, so a test
 * may change a field between two reads. Call setUp first, then loadRows before target, which reads
 * row 1. The free functions at the end find widgets by name or text.
 */
#pragma once

#include "accounts/HTTPAccountsService.h"
#include "assets/AssetsStore.h"
#include "support/TestUtils.h"
#include "videolaunch/LaunchFixture.h"
#include "videolaunch/VideoRowRef.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QJsonArray>
#include <QLabel>
#include <QUrlQuery>
#include <QWidget>

#include <memory>

// A launch store with one row (copy 1 of account 7, "号七") over the loopback
// launch back-end, extended by the paths the material pickers read: the
// benchmark accounts and videos, the preview address, a rich avatar list and
// the scene upload. Answers of the extension can be replaced per test.
struct PickerFixture
{
    static inline const QString benchListPath = QStringLiteral("/api/v1/topic/getBenchmarkAccount");
    static inline const QString benchVideosPath = QStringLiteral("/api/v1/video/reference/bench");
    static inline const QString previewPath = QStringLiteral("/api/v1/video/reference/preview");
    static inline const QString sceneUploadPath = QStringLiteral("/api/v1/video/scene/upload");

    LaunchFixture f;
    std::shared_ptr<HTTPAccountsService> accounts;
    QJsonArray benchAccounts;
    // Keyed by the bench_tpa_id of the request; an account without an entry is answered with an
    // empty list.
    QHash<quint64, QJsonArray> benchVideos;
    QString playURL = QStringLiteral("https://cdn.example.com/v.mp4");
    std::optional<QJsonArray> avatarItems; // replaces the id-only list when set
    quint64 uploadedSceneId = 88;

    void setUp()
    {
        f.setUp();
        // Needs the client that f.setUp() has made ready, so it can't move above that call.
        accounts = std::make_shared<HTTPAccountsService>(f.api->client);
        benchAccounts = {};
        benchVideos.clear();
        avatarItems.reset();
        uploadedSceneId = 88;
        playURL = QStringLiteral("https://cdn.example.com/v.mp4");
        // The handler keeps a pointer to this fixture, so the fixture must not be moved or
        // destroyed while the server can still call it.
        f.api->server.setHandler([this](const TestServer::RecordedRequest &request) { return answer(request); });
        f.backend.copies = {LaunchBackend::copy(1, 7, LaunchFixture::spoken(40))};
        // Account 7 starts with avatar 11 and reference video 702 in "video" mode. A test that
        // wants other preferences overwrites this entry before it calls loadRows.
        f.backend.prefs.insert(7, LaunchBackend::genPrefs(11, 21, 32, QStringLiteral("video"), 702));
        f.backend.refStatus.insert(702, {1, QString()});
        f.backend.avatars = {11};
    }

    void tearDown()
    {
        // Dropped before f.tearDown(), since the service was built on the client reached through
        // f.
        accounts.reset();
        f.tearDown();
    }

    TestServer::Response answer(const TestServer::RecordedRequest &request)
    {
        // The body is fixed here and the hold comes after it: changing a field while an answer is
        // held does not change that answer, just the later ones.
        TestServer::Response response = route(request);
        if (f.backend.holdPaths.contains(request.path))
            response.asHeld();
        return response;
    }

    TestServer::Response route(const TestServer::RecordedRequest &request)
    {
        const QString &path = request.path;
        const QUrlQuery query(QString::fromUtf8(request.rawQuery));
        if (path == benchListPath)
            return TestServer::envelope(QJsonObject{{"list", benchAccounts}});
        // toULongLong gives 0 for a missing or non-numeric id, which finds no entry unless a test
        // has inserted one under 0.
        if (path == benchVideosPath)
            return TestServer::envelope(
                QJsonObject{{"list", benchVideos.value(query.queryItemValue("bench_tpa_id").toULongLong())}});
        if (path == previewPath)
            return TestServer::envelope(QJsonObject{{"play_url", playURL}});
        if (path == sceneUploadPath)
            return TestServer::envelope(QJsonObject{{"scene_id", qint64(uploadedSceneId)}});
        // Tests whether the optional is set, not whether the array has items: an empty array still
        // replaces the id-only list.
        if (path == LaunchBackend::avatarListPath && avatarItems)
            return TestServer::envelope(QJsonObject{{"avatars", *avatarItems}});
        return f.backend.route(request);
    }

    // Reads the launch rows: one row, copy 1 of account 7.
    void loadRows() { f.reload({LaunchFixture::account(7, QStringLiteral("号七"))}); }

    VideoRowRef target() const { return VideoRowRef::of(f.row(1)); }

    std::shared_ptr<AssetsStore> makeAssets()
    {
        return std::make_shared<AssetsStore>(f.video, nullptr, f.copywriting, &f.api->clock);
    }

    static QJsonObject benchAccount(quint64 id, const QString &nickname, std::optional<int> status)
    {
        QJsonObject o{{"id", qint64(id)}, {"nickname", nickname}};
        // Without a status the key is absent, which is a different case for the picker than any
        // number.
        if (status)
            o.insert("bench_status", *status);
        return o;
    }

    static QJsonObject benchVideo(const QString &awemeId, const QString &desc, std::optional<int> digg = std::nullopt,
                                  std::optional<int> comment = std::nullopt)
    {
        // Counts that are not given are left out instead of sent as 0, so a card can be tested
        // with one count or none.
        QJsonObject o{{"aweme_id", awemeId}, {"desc", desc}};
        if (digg)
            o.insert("digg", *digg);
        if (comment)
            o.insert("comment", *comment);
        return o;
    }

    static QJsonObject scene(quint64 id, const QString &name, int isDefault = 0)
    {
        return QJsonObject{{"id", qint64(id)}, {"name", name}, {"is_default", isDefault}, {"standardize_status", 2}};
    }

    int countTo(const QString &path) const { return f.countTo(path); }
};

// Test helpers on widgets.
inline QAbstractButton *buttonNamed(QWidget *root, const QString &name)
{
    return findByName<QAbstractButton>(root, name);
}

// A missing widget yields "<missing>", so a comparison fails with a readable text instead of a
// null access.
inline QString descriptionOf(QWidget *root, const QString &name)
{
    QWidget *w = findByName(root, name);
    return w ? w->accessibleDescription() : QStringLiteral("<missing>");
}

// Matches the whole text exactly and looks at hidden labels too; the first match wins.
inline QLabel *labelWithText(QWidget *root, const QString &text)
{
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

inline bool showsText(QWidget *root, const QString &text)
{
    // Judges the first label with this text. isVisibleTo ignores whether root itself is shown, so
    // a label counts as shown when nothing between it and root is hidden.
    QLabel *label = labelWithText(root, text);
    return label && label->isVisibleTo(root);
}
