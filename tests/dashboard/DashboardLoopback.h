/*
 * Turns a recorded HTTP request into a canned JSON response without keeping state between
 * requests. A request enters through answer(), which lets route() pick the body by path and then
 * adds the delay. The three paged lists share items() for their paging rules and differ in where
 * they read the page from and in how they announce a total. The fields of Backend are read anew
 * for each request, so what a test sets there applies from the next answer on.
 */
#pragma once

#include "support/TestServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

#include <functional>
#include <optional>

// A loopback back-end of the dashboard's reads: `pages` full pages of tasks,
// bills and copies (then empty pages), two references, avatars 9 (ready) and
// 5 (not ready), and generation settings naming avatar 9 for even account
// ids and avatar 0 (so the account default, avatar 5) for odd ones. Every
// answer waits delayMs; failBillPage fails that bill page with HTTP 500.
// With itemsPerPage, each of the `pages` pages holds that many items,
// whatever page size was asked for. With repeatsFirst every index is
// answered with page 1 (a gateway that drops the index); announced is the
// total the three lists announce (by default the task list announces none
// and the others 0).
namespace DashboardLoopback {

// route() compares these with the request's path for equality; the query string is held apart in
// rawQuery.
inline const QString kTasks = QStringLiteral("/api/v1/video/task/list");
inline const QString kBills = QStringLiteral("/api/v1/billrecord/list");
inline const QString kCopies = QStringLiteral("/api/v1/oral/getOralTextList");
inline const QString kRefs = QStringLiteral("/api/v1/video/reference/history");
inline const QString kAvatars = QStringLiteral("/api/v1/video/avatar/list");
inline const QString kPrefs = QStringLiteral("/api/v1/video/genPrefs");
inline const QString kDefault = QStringLiteral("/api/v1/video/avatar/account-default");

struct Backend
{
    int pages = 1;
    // 0 means that the size in the request is used.
    int itemsPerPage = 0;
    qint64 delayMs = 0;
    // Page numbers start at 1, so 0 fails none of them.
    int failBillPage = 0;
    bool failAvatars = false;
    bool repeatsFirst = false;
    // Unset differs from 0: the task list leaves its total out when unset, but sends a total of 0
    // when told to.
    std::optional<qint64> announced;

    // A missing or non-numeric value reads as 0.
    static int queryInt(const TestServer::RecordedRequest &r, const QString &key)
    {
        return QUrlQuery(QString::fromLatin1(r.rawQuery)).queryItemValue(key).toInt();
    }

    // Numbers items from 1 without gaps across pages: page 3 of size 20 gives 41 to 60. A page
    // outside 1 to pages gives an empty list, which is how a reader finds the end.
    QJsonArray items(int page, int size, const std::function<QJsonObject(int)> &make) const
    {
        QJsonArray list;
        // Done before the range check, so an index past the last page also gets page 1.
        if (repeatsFirst)
            page = 1;
        if (page >= 1 && page <= pages) {
            // Replaces the size before the numbering: with itemsPerPage 5, page 3 gives 11 to 15
            // whatever was asked for.
            if (itemsPerPage > 0)
                size = itemsPerPage;
            for (int i = 0; i < size; ++i)
                list.append(make((page - 1) * size + i + 1));
        }
        return list;
    }

    TestServer::Response answer(const TestServer::RecordedRequest &r) const
    {
        // The delay is added outside route(), so the 500 and 404 answers wait as well.
        TestServer::Response response = route(r);
        if (delayMs > 0)
            response.withDelay(delayMs);
        return response;
    }

    TestServer::Response route(const TestServer::RecordedRequest &r) const
    {
        if (r.path == kTasks) {
            const QJsonArray list = items(queryInt(r, QStringLiteral("index")), queryInt(r, QStringLiteral("size")),
                                          [](int n) {
                                              // Tasks differ in their id only; each is half done,
                                              // 1 of 2.
                                              return QJsonObject{{QStringLiteral("task_id"), QString::number(n)},
                                                                 {QStringLiteral("status"), QStringLiteral("generating")},
                                                                 {QStringLiteral("done_count"), 1},
                                                                 {QStringLiteral("total_count"), 2}};
                                          });
            QJsonObject data{{QStringLiteral("list"), list}};
            // Without an announced total the key is absent, so a reader has to cope with a list of
            // unknown length.
            if (announced)
                data.insert(QStringLiteral("total"), *announced);
            return TestServer::envelope(data);
        }
        if (r.path == kBills) {
            const int page = queryInt(r, QStringLiteral("index"));
            // Tests the index asked for, so with repeatsFirst the chosen page still fails instead
            // of repeating page 1.
            if (page == failBillPage)
                return TestServer::Response::make(500);
            const QJsonArray list = items(page, queryInt(r, QStringLiteral("size")), [](int n) {
                return QJsonObject{{QStringLiteral("id"), n},
                                   {QStringLiteral("type"), 2},
                                   {QStringLiteral("amount"), 100},
                                   {QStringLiteral("order_type"), 1},
                                   {QStringLiteral("created_at"), QStringLiteral("2001-01-01T00:00:00Z")}};
            });
            // The total is named count here, not total as in the task list, and is 0 when none is
            // announced.
            return TestServer::envelope(
                QJsonObject{{QStringLiteral("list"), list}, {QStringLiteral("count"), announced.value_or(0)}});
        }
        if (r.path == kCopies) {
            // This list takes its paging from the JSON body, not from the query. A value that is
            // absent or not a number reads as 0.
            const QJsonObject body = r.jsonBody().toObject();
            const int page = body.value(QStringLiteral("index")).toInt();
            const int size = body.value(QStringLiteral("size")).toInt();
            const QJsonArray list = items(page, size, [](int n) {
                // The ids run through 1 to 7 in turn: item 1 gets 2, item 6 gets 7 and item 7 gets
                // 1.
                return QJsonObject{{QStringLiteral("id"), n}, {QStringLiteral("tpa_id"), n % 7 + 1}};
            });
            // Index and size repeat the request, even where repeatsFirst or itemsPerPage made the
            // list differ from it.
            return TestServer::envelope(QJsonObject{{QStringLiteral("list"), list},
                                                    {QStringLiteral("count"), announced.value_or(0)},
                                                    {QStringLiteral("index"), page},
                                                    {QStringLiteral("size"), size}});
        }
        // Not paged: both references come back whatever index or size is sent.
        if (r.path == kRefs) {
            const QJsonArray list{QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("status"), 0}},
                                  QJsonObject{{QStringLiteral("id"), 2}, {QStringLiteral("status"), 1}}};
            return TestServer::envelope(QJsonObject{{QStringLiteral("list"), list}});
        }
        if (r.path == kAvatars) {
            if (failAvatars)
                return TestServer::Response::make(500);
            const QJsonArray list{QJsonObject{{QStringLiteral("id"), 9}, {QStringLiteral("status"), 4}},
                                  QJsonObject{{QStringLiteral("id"), 5}, {QStringLiteral("status"), 2}}};
            // The list is under avatars here, not under list.
            return TestServer::envelope(QJsonObject{{QStringLiteral("avatars"), list}});
        }
        if (r.path == kPrefs) {
            // A missing tpa_id reads as 0, which is even and so names avatar 9.
            const int id = queryInt(r, QStringLiteral("tpa_id"));
            return TestServer::envelope(QJsonObject{{QStringLiteral("avatar_id"), id % 2 == 0 ? 9 : 0},
                                                    {QStringLiteral("face_asset_id"), 0},
                                                    {QStringLiteral("voice_asset_id"), 0},
                                                    {QStringLiteral("ref_mode"), QStringLiteral("video")},
                                                    {QStringLiteral("ref_asset_id"), 0},
                                                    {QStringLiteral("scene_id"), 0},
                                                    {QStringLiteral("scene_type"), QString()}});
        }
        if (r.path == kDefault)
            return TestServer::envelope(QJsonObject{{QStringLiteral("avatar_id"), 5}});
        // A path that matches none of the above, even by a trailing slash, ends here.
        return TestServer::Response::make(404);
    }
};

} // namespace DashboardLoopback
