/*
 * Drives the assets store through its public calls and checks both the state it publishes and the
 * requests it sends. Each test builds its own Fixture, shapes the answers in f.backend or queues
 * them on f.api->server, starts store coroutines, and reads the results once awaitTask has
 * finished them. Overlap tests keep the unfinished task in a variable, wait until its request has
 * reached the server, and only then make the competing call, because that order decides what is
 * being tested. Many tests clear the server's recorded requests halfway, so later counts cover
 * only the step that follows. Qt Test runs the private slots one by one and feeds those with a
 * matching _data slot one row at a time.
 */
#include "AssetsBackend.h"

#include "assets/AssetsStore.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QTest>

using namespace AssetsTest;

namespace {

// The line the store is expected to show for a failed read, both for the avatar list and for a
// page of the video history.
const QString kNetwork = QStringLiteral("网络异常,请重试");

// Builds one page of a history of total tasks, with index counted from 1 and ids starting at 1000.
// For total 60 and size 50, page 2 runs i from 50 to 59 and gives ids 1050 to 1059. A page past
// the end is an empty array, because the start is then not below std::min(total, index * size).
QJsonArray taskPage(int index, int size, int total, const QString &status = QStringLiteral("generating"))
{
    QJsonArray page;
    for (int i = (index - 1) * size; i < std::min(total, index * size); ++i)
        page.append(taskJson(QString::number(1000 + i), status));
    return page;
}

// Both keys are present in the answer: an until that is left out goes out as an empty string, not
// as a missing key.
QJsonObject statusJson(qint64 costSettled, const QString &until = QString())
{
    return QJsonObject{{QStringLiteral("cost_settled"), costSettled},
                       {QStringLiteral("settle_pending_until"), until}};
}

// Keeps the order of the cards, so comparing the result checks the order of the scenes as well as
// which ones are there.
QList<quint64> sceneIds(const QList<SceneCard> &cards)
{
    QList<quint64> ids;
    for (const SceneCard &card : cards)
        ids.append(card.id);
    return ids;
}

} // namespace

// Tab loading, the video history and scene management of the assets store
// against a loopback back-end.
class TestAssetsStore final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Loading.

    void leaveDuringRefreshThenReturn()
    {
        // Leaving in the middle of a refresh must drop what was asked for without an error, and
        // must not spoil the next refresh. The delays keep three reads open long enough for the
        // cancel to arrive before any of them answers.
        Fixture f;
        f.backend.avatars = QJsonArray{QJsonObject{{QStringLiteral("id"), 1}}};
        f.backend.pathDelayMs.insert(kAvatars, 400);
        f.backend.pathDelayMs.insert(kTasks, 400);
        f.backend.pathDelayMs.insert(kCopy, 400);
        QCoro::Task<void> first = f.store->refreshAll();
        QVERIFY(f.store->loading());
        QVERIFY(f.store->bulkRound());
        QVERIFY(f.api->server.waitForRequests(3));
        QVERIFY(f.store->avatarsLoading());
        f.store->cancelLoading();
        // The flags drop at once, before the cancelled task has been awaited, so the page does not
        // look busy while the old coroutine unwinds.
        QVERIFY(!f.store->loading());
        QVERIFY(!f.store->bulkRound());
        awaitTask(std::move(first));
        // Lets work queued by the cancelled reads run first. Otherwise the checks below could pass
        // merely because a late result had not been delivered yet.
        Settle::runPending();
        QVERIFY(!f.store->avatarsLoading());
        QCOMPARE(f.store->errorMsg(), std::nullopt);
        QVERIFY(f.store->loadedTabs().isEmpty());
        QVERIFY(f.store->avatars().isEmpty());

        f.backend.pathDelayMs.clear();
        awaitTask(f.store->refreshAll());
        QCOMPARE(f.store->errorMsg(), std::nullopt);
        // A tab counts as loaded once its read has succeeded, even with nothing in it: only the
        // avatar list was given content here.
        QCOMPARE(f.store->loadedTabs(), (QSet<AssetsTab>{AssetsTab::avatar, AssetsTab::copy, AssetsTab::video,
                                                         AssetsTab::scene}));
        QCOMPARE(f.store->avatars().size(), 1);
        QVERIFY(!f.store->loading());
    }

    void loadDroppedWhileLoading()
    {
        // While one load runs, a second load or a full refresh is dropped, not queued. The copy
        // and avatar counts are checked after the running load has ended, so a request that was
        // merely postponed would show up.
        Fixture f;
        f.backend.pathDelayMs.insert(kTasks, 200);
        QCoro::Task<void> running = f.store->load(AssetsTab::video);
        QVERIFY(f.store->loading());
        awaitTask(f.store->load(AssetsTab::copy), 100);
        awaitTask(f.store->refreshAll(), 100);
        awaitTask(std::move(running));
        QCOMPARE(f.count(kCopy), 0);
        QCOMPARE(f.count(kAvatars), 0);
        QCOMPARE(f.store->loadedTabs(), QSet<AssetsTab>{AssetsTab::video});
        QVERIFY(!f.store->loading());
    }

    void refreshKeepsAvatarError()
    {
        Fixture f;
        // With no value set, the back-end fails the avatar read. An empty array is different:
        // further down it counts as a successful read of no avatars.
        f.backend.avatars.reset();
        awaitTask(f.store->refreshAll());
        // The other tabs load successfully in the same refresh, yet the shared error line must
        // still show the avatar failure when the refresh ends.
        QCOMPARE(f.store->errorMsg(), std::optional<QString>(kNetwork));
        QCOMPARE(f.store->avatarsError(), std::optional<QString>(kNetwork));
        QVERIFY(f.store->loadedTabs().contains(AssetsTab::scene));
        QVERIFY(!f.store->loadedTabs().contains(AssetsTab::avatar));
        // Outside a full refresh a loader's success clears the line.
        awaitTask(f.store->loadScenes(0));
        QCOMPARE(f.store->errorMsg(), std::nullopt);
        // The avatar error is kept apart from the shared line. A scene load clears only the shared
        // one; this one goes when the avatar list itself loads.
        QCOMPARE(f.store->avatarsError(), std::optional<QString>(kNetwork));
        f.backend.avatars = QJsonArray();
        awaitTask(f.store->loadAvatars());
        QCOMPARE(f.store->avatarsError(), std::nullopt);
    }

    void accountMaterials()
    {
        // Joins three reads: the avatar list, and for each account its default avatar and its
        // preferences. The accounts are listed out of order on purpose, to show that the ids on a
        // card come out sorted.
        Fixture f;
        f.store->setAccounts(accounts({{9, "a"}, {3, "b"}, {5, "c"}, {7, "d"}}));
        f.backend.defaults = {{9, 100}, {3, 100}, {5, 0}, {7, 101}};
        f.backend.prefs = {{9, prefsJson()}, {3, prefsJson()}, {5, prefsJson()}, {7, prefsJson()}};
        f.backend.avatars = QJsonArray{QJsonObject{{QStringLiteral("id"), 100}},
                                       QJsonObject{{QStringLiteral("id"), 101}}};
        awaitTask(f.store->load(AssetsTab::avatar));
        // Account 5 answered 0, which means no default avatar, so it has no entry here. Its
        // preferences were still read, hence four entries in the other map.
        QCOMPARE(f.store->accountDefaultAvatar(), (QHash<quint64, quint64>{{9, 100}, {3, 100}, {7, 101}}));
        QCOMPARE(f.store->accountPrefs().size(), 4);
        // Accounts 9 and 3 both default to avatar 100. The card lists them as 3, 9, not in the
        // order in which the accounts were set.
        QCOMPARE(f.store->avatarCard(100)->usedByTpaIds, (QList<quint64>{3, 9}));
        QCOMPARE(f.store->avatarCard(101)->usedByTpaIds, (QList<quint64>{7}));

        // A failed read loses the account's entries.
        f.backend.defaults.remove(7);
        f.backend.prefs.remove(7);
        awaitTask(f.store->load(AssetsTab::avatar));
        // Only account 7 is affected. Accounts 9 and 3 answered again and keep their entries,
        // while avatar 101 loses its only user.
        QCOMPARE(f.store->accountDefaultAvatar(), (QHash<quint64, quint64>{{9, 100}, {3, 100}}));
        QVERIFY(!f.store->accountPrefs().contains(7));
        QVERIFY(f.store->avatarCard(101)->usedByTpaIds.isEmpty());

        // Without accounts the maps stay.
        f.store->setAccounts({});
        // Forgets the requests of the two loads above, so that the zero expected below speaks only
        // of the load without accounts.
        f.api->server.clear();
        awaitTask(f.store->load(AssetsTab::avatar));
        QCOMPARE(f.count(kDefault), 0);
        QCOMPARE(f.store->avatarCard(100)->usedByTpaIds, (QList<quint64>{3, 9}));
    }

    void avatarCards()
    {
        // One avatar for each way of working out what is still missing. Avatar 1 is complete by
        // its status 4 alone; avatar 2 has neither face nor voice; avatar 3 has a triview picture
        // and lacks only the voice; avatar 4 has a face picture and one voice, so it lacks
        // nothing.
        Fixture f;
        f.backend.avatars = QJsonArray{
            QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("status"), 4}},
            QJsonObject{{QStringLiteral("id"), 2}, {QStringLiteral("status"), 1}},
            QJsonObject{{QStringLiteral("id"), 3}, {QStringLiteral("triview_url"), QStringLiteral("https://x.invalid/t.jpg")}},
            QJsonObject{{QStringLiteral("id"), 4},
                        {QStringLiteral("default_face_url"), QStringLiteral("https://x.invalid/f.jpg")},
                        {QStringLiteral("voice_count"), 1},
                        {QStringLiteral("is_default"), 1}}};
        awaitTask(f.store->loadAvatars());
        QCOMPARE(f.store->avatars().size(), 4);
        QVERIFY(f.store->avatars().at(0).missing.isEmpty());
        QCOMPARE(f.store->avatars().at(1).missing, (QStringList{QStringLiteral("人脸三张"), QStringLiteral("15 秒声音")}));
        QCOMPARE(f.store->avatars().at(2).missing, QStringList{QStringLiteral("15 秒声音")});
        QVERIFY(f.store->avatars().at(3).missing.isEmpty());
        // The card's face picture comes from default_face_url.
        QCOMPARE(f.store->avatars().at(3).faceURL, QStringLiteral("https://x.invalid/f.jpg"));
        QVERIFY(f.store->avatars().at(3).isDefault);
        QVERIFY(!f.store->avatars().at(0).isDefault);
    }

    void presetScenesNeverShown()
    {
        // The back-end sends preset and user scenes in one answer. Only the user scene may reach
        // the list and the tab's count, so 1 is expected although three scenes were sent.
        Fixture f;
        f.backend.presetScenes = QJsonArray{sceneJson(1), sceneJson(2)};
        f.backend.userScenes = QJsonArray{sceneJson(10, 2)};
        awaitTask(f.store->load(AssetsTab::scene));
        QCOMPARE(sceneIds(f.store->scenes()), QList<quint64>{10});
        QCOMPARE(f.store->scenes().at(0).standardizeStatus, std::optional<qint64>(2));
        QVERIFY(f.api->server.requestsTo(kScenes).at(0).rawQuery.isEmpty()); // all accounts
        QCOMPARE(f.store->tabCount(AssetsTab::scene), 1);
    }

    void sameFilterFetchesOnce()
    {
        // Setting a filter fetches the copy list, and setting the same filter again must not. The
        // back-end answers with a row of account 5 as well, although account 4 was asked for, so
        // the store has to narrow the rows itself.
        Fixture f;
        f.backend.copyRows = QJsonArray{QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("tpa_id"), 4}},
                                        QJsonObject{{QStringLiteral("id"), 2}, {QStringLiteral("tpa_id"), 5}}};
        f.backend.copyCount = 120;
        awaitTask(f.store->setAccountFilter(4));
        awaitTask(f.store->setAccountFilter(4));
        QCOMPARE(f.count(kCopy), 1);
        QCOMPARE(f.api->only(kCopy).jsonBody()[QStringLiteral("tpa_id")].toInteger(), 4);
        QCOMPARE(f.api->only(kCopy).jsonBody()[QStringLiteral("size")].toInteger(), 50);
        QCOMPARE(f.store->copyTotal(), std::optional<qint64>(120));
        QCOMPARE(f.store->tabCount(AssetsTab::copy), 120); // the total, not the rows held
        QCOMPARE(f.store->filteredCopyRows().size(), 1);
    }

    void copyPageLongerThanAskedIsCut()
    {
        // The back-end sends 200 rows whatever size was asked for, and the store keeps only the
        // first page of them.
        Fixture f;
        QJsonArray rows;
        for (int id = 1; id <= 200; ++id)
            rows.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("tpa_id"), 4}});
        f.backend.copyRows = rows;
        f.backend.copyCount = 200;
        awaitTask(f.store->load(AssetsTab::copy));
        QCOMPARE(f.store->copyRows().size(), f.store->pageSize());
        // The ids count up from 1, so the last id equals the page size only if the rows were cut
        // at the end and not at the front.
        QCOMPARE(f.store->copyRows().last().id, quint64(f.store->pageSize()));
    }

    // A filter change whose reload a running load dropped is fetched once,
    // with the new filter, when that load ends.
    void filterChangeDuringLoad()
    {
        Fixture f;
        f.backend.pathDelayMs.insert(kCopy, 300);
        QCoro::Task<void> refresh = f.store->refreshAll();
        // The copy request has to leave before the filter changes. Otherwise the first request
        // could already carry the new account and there would be nothing to fetch again.
        QVERIFY(QTest::qWaitFor([&] { return f.count(kCopy) == 1; }, tessaranTryTimeoutMs));
        awaitTask(f.store->setAccountFilter(8), 100);
        // The filter itself is stored at once; only the reload that belongs to it is put off.
        QCOMPARE(f.store->accountFilter(), std::optional<quint64>(8));
        awaitTask(f.store->setAccountFilter(9), 100);
        QCOMPARE(f.count(kCopy), 1);
        awaitTask(std::move(refresh));
        const auto copies = f.api->server.requestsTo(kCopy);
        QCOMPARE(copies.size(), 2);
        // toInteger gives 0 for a missing key too, so this holds whether "no account" is sent as 0
        // or left out. Account 8 was replaced by 9 before the refresh ended and so is never asked
        // for.
        QCOMPARE(copies.at(0).jsonBody()[QStringLiteral("tpa_id")].toInteger(), 0);
        QCOMPARE(copies.at(1).jsonBody()[QStringLiteral("tpa_id")].toInteger(), 9);
        QVERIFY(!f.store->loading());
    }

    // Overlapping runs of one loader: the newest started publishes.
    void newestSceneLoadWins()
    {
        // Two answers are queued for the same path: scene 1 after 300 ms, scene 2 at once. The
        // later call therefore finishes first, and the older answer arrives when the list is
        // already newer.
        Fixture f;
        f.api->server.enqueue(kScenes,
                              TestServer::envelope(QJsonObject{{QStringLiteral("preset"), QJsonArray()},
                                                               {QStringLiteral("user"), QJsonArray{sceneJson(1)}}})
                                  .withDelay(300));
        f.api->server.enqueue(kScenes, TestServer::envelope(QJsonObject{{QStringLiteral("preset"), QJsonArray()},
                                                                        {QStringLiteral("user"),
                                                                         QJsonArray{sceneJson(2)}}}));
        QCoro::Task<void> older = f.store->loadScenes(0);
        // Makes sure the older call takes the first, delayed answer. If both requests went out
        // together, the answers could be swapped.
        QVERIFY(f.api->server.waitForRequests(1));
        awaitTask(f.store->loadScenes(0));
        QCOMPARE(sceneIds(f.store->scenes()), QList<quint64>{2});
        awaitTask(std::move(older));
        QCOMPARE(sceneIds(f.store->scenes()), QList<quint64>{2});
    }

    void destroyedWhileRefreshing()
    {
        // The store may be destroyed while its own coroutine is suspended. The task held by the
        // caller must still finish, and nothing in it may touch the store afterwards.
        Fixture f;
        f.store->setAccounts(accounts({{1, "a"}, {2, "b"}}));
        // Every answer held: the reads are under way when the store goes.
        f.api->server.setHandler([&f](const TestServer::RecordedRequest &r) { return f.backend.answer(r).asHeld(); });
        QCoro::Task<void> refresh = f.store->refreshAll();
        QVERIFY(f.api->server.waitForRequests(3));
        // Destroys the store while three reads are open. The task is awaited only after this, so
        // it has to end without any answer having come.
        f.store.reset();
        awaitTask(std::move(refresh));
        Settle::runPending();
        // The reads went with the store: the server sees them dropped, and
        // none follows.
        TestMain::drainEvents();
        QCOMPARE(Settle::repliesInFlight(*f.api), 0);
        QTRY_COMPARE(f.api->server.openCount(), 0);
        QCOMPARE(f.api->server.heldCount(), 0);
        // Taken once the dropped connections are gone. Releasing the held answers afterwards must
        // not set off a further read, which the same count at the end shows.
        const int requests = f.api->server.requestCount();
        f.api->server.releaseHeld();
        QVERIFY(Settle::untilIdle(*f.api));
        QCOMPARE(f.api->server.requestCount(), requests);
    }

    // History.

    void paging_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("served"); // tasks a page holds; 0: as many as asked
        QTest::addColumn<int>("maxPages");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("rows");
        // 49 is less than a full page of 50, so the first page is known to be the last and one
        // request is enough.
        QTest::newRow("49 items") << 49 << 0 << 20 << 1 << 49;
        // A full page may have a successor, so a second request is needed. It comes back empty and
        // ends the history.
        QTest::newRow("exactly 50") << 50 << 0 << 20 << 2 << 50;
        // The page limit ends the reading here: 20 pages of 50 make 1000 rows, though 5000 exist.
        QTest::newRow("20 full pages") << 5000 << 0 << 20 << 20 << 1000;
        QTest::newRow("maxPages 0") << 100 << 0 << 0 << 0 << 0;
        // A page never yields more than asked, and a longer one is the last.
        QTest::newRow("200 tasks to a page of 50") << 100000 << 200 << 20 << 1 << 50;
    }
    // Reads the history page by page until a page is not exactly full or maxPages is reached, and
    // compares the requests sent and the rows kept with the row of the table.
    void paging()
    {
        QFETCH(int, total);
        QFETCH(int, served);
        QFETCH(int, maxPages);
        QFETCH(int, requests);
        QFETCH(int, rows);
        Fixture f;
        // A served value other than 0 replaces the size asked for. With 200, page 1 holds tasks 0
        // to 199 and the store keeps 50 of them.
        f.backend.tasks = [total, served](int index, int size) { return taskPage(index, served ? served : size, total); };
        f.store->setMaxPages(maxPages);
        awaitTask(f.store->load(AssetsTab::video));
        QCOMPARE(f.count(kTasks), requests);
        QCOMPARE(f.store->videos().size(), rows);
        // Holds for maxPages 0 too: a load that sends no request and finds no rows still counts as
        // a load that succeeded.
        QVERIFY(f.store->loadedTabs().contains(AssetsTab::video));
        const auto sent = f.api->server.requestsTo(kTasks);
        // Pages are asked for in order from 1, and the size stays 50 even when the back-end sent
        // more than that.
        for (int i = 0; i < sent.size(); ++i) {
            QCOMPARE(queryValue(sent.at(i), QStringLiteral("index")), QString::number(i + 1));
            QCOMPARE(queryValue(sent.at(i), QStringLiteral("size")), QStringLiteral("50"));
        }
    }

    void failedPageKeepsHistory()
    {
        // A history read replaces the rows as a whole or not at all. Page 1 of the second load
        // succeeds with new statuses, but page 2 fails, so none of it may show.
        Fixture f;
        f.backend.tasks = [](int index, int size) { return taskPage(index, size, 60); };
        awaitTask(f.store->loadVideos());
        QCOMPARE(f.store->videos().size(), 60);
        f.backend.tasks = [](int index, int size) { return taskPage(index, size, 80, QStringLiteral("failed")); };
        f.backend.failingTaskPages = {2};
        awaitTask(f.store->loadVideos());
        QCOMPARE(f.store->errorMsg(), std::optional<QString>(kNetwork));
        QCOMPARE(f.store->videos().size(), 60);
        // The old status on the first row proves that the good first page was not published on its
        // own.
        QCOMPARE(f.store->videos().at(0).status, QStringLiteral("generating"));
    }

    void statusReads()
    {
        // Only tasks that are settled or awaiting settlement have their status read. The ten s
        // tasks alternate, even ones pending and odd ones settled; the others check that a
        // repeated id is read once and that other statuses and empty ids are not read.
        Fixture f;
        QJsonArray list;
        for (int i = 0; i < 10; ++i)
            list.append(taskJson(QStringLiteral("s%1").arg(i), i % 2 ? "settled" : "settle_pending"));
        list.append(taskJson(QStringLiteral("s0"), QStringLiteral("settle_pending"))); // listed twice
        list.append(taskJson(QStringLiteral("g"), QStringLiteral("generating")));
        list.append(taskJson(QStringLiteral("x"), QStringLiteral("succeeded")));
        list.append(taskJson(QString(), QStringLiteral("settled")));
        f.backend.tasks = [list](int index, int) { return index == 1 ? list : QJsonArray(); };
        for (int i = 0; i < 10; ++i)
            f.backend.statuses.insert(QStringLiteral("s%1").arg(i), statusJson(5));
        // The delay makes the status reads overlap, so the checks on how many are open at once
        // have something to measure: at least two, never more than four.
        f.backend.pathDelayMs.insert(kStatus, 60);
        awaitTask(f.store->loadVideos());
        QCOMPARE(f.count(kStatus), 10);
        QVERIFY(f.api->server.maxConcurrentOpen() <= 4);
        QVERIFY(f.api->server.maxConcurrentOpen() >= 2);
        // Of 14 tasks listed, 13 remain. The repeated s0 keeps both its rows although it was read
        // once.
        QCOMPARE(f.store->videos().size(), 13); // the empty task id is left out
        // Settled records stay; records read while settlement was pending are
        // read again on the next load.
        f.api->server.clear();
        awaitTask(f.store->loadVideos());
        QStringList again;
        for (const auto &request : f.api->server.requestsTo(kStatus))
            again.append(queryValue(request, QStringLiteral("task_id")));
        again.sort();
        QCOMPARE(again, (QStringList{"s0", "s2", "s4", "s6", "s8"}));
    }

    void settlementFacts()
    {
        // The third argument of taskJson is the amount the settled cost is compared with, 100 for
        // each task. The back-end has no status for task e, so that read fails.
        Fixture f;
        QJsonArray list{taskJson("a", "settle_pending", 100), taskJson("b", "settle_pending", 100),
                        taskJson("c", "settled", 100), taskJson("d", "settled", 100), taskJson("e", "settle_pending", 100)};
        f.backend.tasks = [list](int index, int) { return index == 1 ? list : QJsonArray(); };
        f.backend.statuses = {{"a", statusJson(130, "2024-01-07 09:00:00")},
                              {"b", statusJson(100)},
                              {"c", statusJson(0)},
                              {"d", statusJson(90)}};
        awaitTask(f.store->loadVideos());
        const auto rows = f.store->videos();
        QCOMPARE(rows.size(), 5);
        // 130 settled against 100 leaves 30 short, and the same number appears in the status text.
        QCOMPARE(rows.at(0).shortageTokens, std::optional<qint64>(30));
        QCOMPARE(rows.at(0).costSettled, std::optional<qint64>(130));
        QCOMPARE(rows.at(0).settlePendingUntil, std::optional<QDateTime>(QDateTime(QDate(2024, 1, 7), QTime(9, 0))));
        QCOMPARE(rows.at(0).statusText(), QStringLiteral("待充值 · 差 30 词元"));
        // 100 against 100 leaves nothing short, and that is shown as no value, not as 0.
        QCOMPARE(rows.at(1).shortageTokens, std::nullopt);
        // A settled cost of 0 also becomes no value, the same as when nothing was read.
        QCOMPARE(rows.at(2).costSettled, std::nullopt);
        QCOMPARE(rows.at(3).costSettled, std::optional<qint64>(90));
        // 90 is less than 100. No shortage is reported, and no negative one either.
        QCOMPARE(rows.at(3).shortageTokens, std::nullopt);
        QCOMPARE(rows.at(4).costSettled, std::nullopt); // its read failed
        QCOMPARE(rows.at(4).statusText(), QStringLiteral("待充值 · 差额核对中"));
    }

    // A record read while the task was settled stays, also once the task
    // shows settlement pending.
    void settledRecordKept()
    {
        // The lambda reads status by reference, so assigning to it later changes what the next
        // load is told about the same task.
        Fixture f;
        QString status = QStringLiteral("settled");
        f.backend.tasks = [&status](int index, int) {
            return index == 1 ? QJsonArray{taskJson("a", status, 100)} : QJsonArray();
        };
        f.backend.statuses = {{"a", statusJson(150)}};
        awaitTask(f.store->loadVideos());
        QCOMPARE(f.count(kStatus), 1);
        status = QStringLiteral("settle_pending");
        f.backend.statuses = {{"a", statusJson(400)}};
        awaitTask(f.store->loadVideos());
        QCOMPARE(f.count(kStatus), 1);
        // 150 less 100 gives 50, from the first record. Had the task been read again, 400 less 100
        // would give 300.
        QCOMPARE(f.store->videos().at(0).shortageTokens, std::optional<qint64>(50));
    }

    // A record goes once its task leaves the history, and is read again if
    // the task comes back.
    void recordsOfTasksNoLongerListedGo()
    {
        // The cache of status records follows the listed tasks, so it does not grow with each task
        // ever seen. Changing listed between loads swaps a for b and back again.
        Fixture f;
        QStringList listed{QStringLiteral("a")};
        f.backend.tasks = [&listed](int index, int) {
            QJsonArray page;
            for (const QString &id : listed)
                page.append(taskJson(id, QStringLiteral("settled"), 100));
            return index == 1 ? page : QJsonArray();
        };
        f.backend.statuses = {{"a", statusJson(150)}, {"b", statusJson(160)}};
        awaitTask(f.store->loadVideos());
        QCOMPARE(f.store->statusCache().keys(), QList<QString>{QStringLiteral("a")});
        listed = {QStringLiteral("b")};
        awaitTask(f.store->loadVideos());
        QCOMPARE(f.store->statusCache().keys(), QList<QString>{QStringLiteral("b")});
        listed = {QStringLiteral("a")};
        // Clears the earlier reads, so the single request counted below must be the new read of a
        // after its return.
        f.api->server.clear();
        awaitTask(f.store->loadVideos());
        QCOMPARE(f.count(kStatus), 1);
        QCOMPARE(f.store->videos().at(0).costSettled, std::optional<qint64>(150));
    }

    void createdAtTexts_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("text");
        QTest::newRow("today") << QDate(2024, 1, 5) << "2024-01-05 08:07:09" << "今天 08:07";
        QTest::newRow("yesterday") << QDate(2024, 1, 6) << "2024-01-05 08:07:09" << "昨天 08:07";
        QTest::newRow("later") << QDate(2024, 1, 8) << "2024-01-05 08:07:09" << "01-05 08:07";
        // Yesterday is decided by calendar day across the turn of the year, not by comparing day
        // numbers within a month.
        QTest::newRow("new year") << QDate(2024, 1, 1) << "2023-12-31 23:59:00" << "昨天 23:59";
        QTest::newRow("unparsable") << QDate(2024, 1, 5) << "2024/01/05 08:07" << "2024/01/05 08:07";
        QTest::newRow("empty") << QDate(2024, 1, 5) << "" << "";
    }
    // Fixes the clock at 23:30 on the given day and checks how a creation time is worded. At that
    // hour 08:07 of the day before is more than 39 hours ago and still yesterday, so the wording
    // cannot depend on elapsed hours.
    void createdAtTexts()
    {
        QFETCH(QDate, today);
        QFETCH(QString, raw);
        QFETCH(QString, text);
        // The expected times are local ones, so the zone is checked first; a run in another zone
        // then fails here with a clear cause.
        QCOMPARE(qgetenv("TZ"), QByteArray("Asia/Shanghai"));
        Fixture f;
        f.clock.setNow(QDateTime(today, QTime(23, 30)));
        f.backend.tasks = [raw](int index, int) { return index == 1 ? QJsonArray{taskJson("a", "pending", 0, raw)} : QJsonArray(); };
        awaitTask(f.store->loadVideos());
        QCOMPARE(f.store->videos().at(0).createdAtText, text);
        // A text that cannot be parsed is shown as it came and leaves no date. In these rows the
        // shown text equals the raw one exactly when parsing failed.
        QCOMPARE(f.store->videos().at(0).createdAt.has_value(), text != raw);
    }

    void videoFilters()
    {
        // The filters work on the rows already held. The done filter lets a and b through, settled
        // and succeeded; c still awaits settlement and d is still being made.
        Fixture f;
        QJsonArray list{taskJson("a", "settled", 0, "", 1), taskJson("b", "succeeded", 0, "", 2),
                        taskJson("c", "settle_pending", 0, "", 1), taskJson("d", "generating", 0, "", 1)};
        f.backend.tasks = [list](int index, int) { return index == 1 ? list : QJsonArray(); };
        awaitTask(f.store->loadVideos());
        f.store->setStatusFilter(VideoStatusFilter::done);
        QCOMPARE(f.store->filteredVideos().size(), 2);
        QCOMPARE(f.store->tabCount(AssetsTab::video), 2);
        // Both filters apply together: of a and b only a belongs to account 1.
        awaitTask(f.store->setAccountFilter(1));
        QCOMPARE(f.store->filteredVideos().size(), 1);
        QCOMPARE(f.store->filteredVideos().at(0).taskId, QStringLiteral("a"));
        QCOMPARE(f.count(kTasks), 1); // narrowing never refetches
    }

    // Scenes.

    void deleteScene()
    {
        // The last scene cannot be deleted. With scene 1 alone the store sets an error and keeps
        // the list; with two scenes it deletes and then reads the list again.
        Fixture f;
        f.backend.userScenes = QJsonArray{sceneJson(1)};
        awaitTask(f.store->loadScenes(0));
        awaitTask(f.store->deleteScene(1));
        QCOMPARE(f.store->errorMsg(), std::optional<QString>(QStringLiteral("至少留一张场景,不能全删光")));
        QCOMPARE(sceneIds(f.store->scenes()), QList<quint64>{1});
        awaitTask(f.store->deleteScene(77)); // not listed: nothing changes
        QCOMPARE(f.store->errorMsg(), std::optional<QString>(QStringLiteral("至少留一张场景,不能全删光")));

        f.backend.userScenes = QJsonArray{sceneJson(1), sceneJson(2)};
        awaitTask(f.store->loadScenes(0));
        f.api->server.clear();
        // Set before the delete, because this is the list the store gets when it reloads
        // afterwards.
        f.backend.userScenes = QJsonArray{sceneJson(1)};
        awaitTask(f.store->deleteScene(2));
        const auto requests = f.api->server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).method, QByteArray("DELETE"));
        QCOMPARE(requests.at(0).path, QStringLiteral("/api/v1/video/scene/2"));
        QCOMPARE(requests.at(1).path, kScenes);
        QCOMPARE(sceneIds(f.store->scenes()), QList<quint64>{1});
        QCOMPARE(f.store->errorMsg(), std::nullopt);
    }

    void renameScene_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::newRow("32 scalars") << QString(32, u'景') << true << std::optional<QString>();
        QTest::newRow("33 scalars") << QString(33, u'景') << false
                                    << std::optional<QString>(QStringLiteral("场景名不能超过 32 个字"));
        QTest::newRow("spaces") << QStringLiteral("   ") << false << std::optional<QString>(QStringLiteral("场景名不能为空"));
        QTest::newRow("untrimmed") << QStringLiteral("  海边  ") << true << std::optional<QString>();
        // Once trimmed this equals the name the scene already has, so there is nothing to send and
        // nothing to complain about.
        QTest::newRow("same name padded") << QStringLiteral("  s1 \n") << false << std::optional<QString>();
    }
    // Checks the name rules and what a rename changes. A name that is too long or blank gives an
    // error and no request, an unchanged name gives neither, and the rest go to the back-end.
    void renameScene()
    {
        QFETCH(QString, name);
        QFETCH(bool, sent);
        QFETCH(std::optional<QString>, error);
        Fixture f;
        f.backend.userScenes = QJsonArray{sceneJson(1, 2), sceneJson(2)};
        awaitTask(f.store->loadScenes(0));
        f.api->server.clear();
        const SceneCard before = f.store->scenes().at(0);
        awaitTask(f.store->renameScene(1, name));
        QCOMPARE(f.store->errorMsg(), error);
        const auto requests = f.api->server.requests();
        QCOMPARE(requests.size(), sent ? 1 : 0);
        // Without a request there is nothing to inspect below, and requests.at(0) would be out of
        // range.
        if (!sent)
            return;
        QCOMPARE(requests.at(0).path, QStringLiteral("/api/v1/video/scene/1/rename"));
        // The name goes out as typed, spaces included. Trimming serves only the checks for a blank
        // and for an unchanged name.
        QCOMPARE(requests.at(0).jsonBody()[QStringLiteral("name")].toString(), name);
        SceneCard expected = before;
        // The prefix was not in the name sent, so the card must show the name the back-end
        // answered with. Comparing the whole card shows that everything else, such as the
        // standardize status, stayed as it was.
        expected.name = QStringLiteral("存:") + name;
        QCOMPARE(f.store->scenes().at(0), expected);
    }

    // A list read sent before a rename was stored answers with the old name
    // after the rename: the renamed card keeps its new name.
    void renameOutlivesAnEarlierRead_data()
    {
        QTest::addColumn<bool>("readFails");
        QTest::newRow("old list answers") << false;
        QTest::newRow("old list fails") << true;
    }
    // Holds back a list read, renames scene 1 meanwhile, then lets the old answer or failure
    // through. In both cases the new name has to stay and no error may appear.
    void renameOutlivesAnEarlierRead()
    {
        QFETCH(bool, readFails);
        Fixture f;
        f.backend.userScenes = QJsonArray{sceneJson(1), sceneJson(2)};
        awaitTask(f.store->loadScenes(0));
        const QJsonObject before{{QStringLiteral("preset"), QJsonArray()},
                                 {QStringLiteral("user"), f.backend.userScenes.value()}};
        TestServer::Response old =
            readFails ? TestServer::envelope(QJsonValue(), 500, QStringLiteral("忙")) : TestServer::envelope(before);
        f.api->server.enqueue(kScenes, old.asHeld());
        f.api->server.clear();
        QCoro::Task<void> earlier = f.store->loadScenes(0);
        // The old read must be with the server before the rename starts, or it would not be the
        // earlier one.
        QVERIFY(f.api->server.waitForHeld(1));

        QCoro::Task<void> rename = f.store->renameScene(1, QStringLiteral("海边"));
        // The new name shows while the old read is still held, so the rename does not wait for
        // that read.
        QTRY_COMPARE(f.store->scenes().at(0).name, QStringLiteral("存:海边"));
        f.api->server.releaseHeld();
        awaitTask(std::move(earlier));
        awaitTask(std::move(rename));
        Settle::runPending();
        QCOMPARE(f.store->scenes().at(0).name, QStringLiteral("存:海边"));
        QCOMPARE(sceneIds(f.store->scenes()), (QList<quint64>{1, 2}));
        QCOMPARE(f.store->errorMsg(), std::nullopt);
        // The rename's own read came after the rename.
        const auto requests = f.api->server.requests();
        // The old read, the rename and a fresh read. A rename with no list read under way sends a
        // single request, as renameScene checks.
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests.at(1).path, QStringLiteral("/api/v1/video/scene/1/rename"));
        QCOMPARE(requests.at(2).path, kScenes);
    }

    // A preferences read sent before a default scene was saved answers after
    // the save: the account keeps the saved scene.
    void defaultSceneOutlivesAnEarlierRead()
    {
        Fixture f;
        f.store->setAccounts(accounts({{6, "a"}}));
        f.backend.userScenes = QJsonArray{sceneJson(1), sceneJson(2)};
        // The old preferences of account 6: scene 1 as default and avatar 41. The same object
        // answers the held read, so that answer contradicts the save made in between.
        const QJsonObject before = prefsJson(1, QStringLiteral("scene"), QStringLiteral("user"), 41);
        f.backend.prefs = {{6, before}};
        awaitTask(f.store->load(AssetsTab::scene));
        QCOMPARE(f.store->scenes().at(0).defaultForTpaIds, QList<quint64>{6});

        f.api->server.enqueue(kPrefs, TestServer::envelope(before).asHeld());
        QCoro::Task<void> refresh = f.store->load(AssetsTab::scene);
        // The preferences read has to be open before the save. The save below then completes while
        // the old answer is still waiting.
        QVERIFY(f.api->server.waitForHeld(1));
        awaitTask(f.store->setAccountDefaultScene(2, 6));
        QCOMPARE(f.store->scenes().at(1).defaultForTpaIds, QList<quint64>{6});
        f.api->server.releaseHeld();
        awaitTask(std::move(refresh));
        QCOMPARE(f.store->accountPrefs().value(6).sceneId, quint64(2));
        // Only the scene changed; the avatar chosen for the account comes through both the save
        // and the late answer.
        QCOMPARE(f.store->accountPrefs().value(6).avatarId, 41);
        QCOMPARE(f.store->scenes().at(1).defaultForTpaIds, QList<quint64>{6});
        QVERIFY(f.store->scenes().at(0).defaultForTpaIds.isEmpty());
    }

    void makeDefaultScene()
    {
        // No accounts are set here, so loading the scenes does not bring in the preferences of
        // account 6. The first save has to read them before it can change the scene in them.
        Fixture f;
        f.backend.userScenes = QJsonArray{sceneJson(1), sceneJson(2)};
        f.backend.prefs = {{6, prefsJson(1, QStringLiteral("scene"), QStringLiteral("user"), 41)}};
        awaitTask(f.store->loadScenes(0));
        f.api->server.clear();
        // The saved preferences are read back by the scene reload.
        f.api->server.setHandler([&f](const TestServer::RecordedRequest &r) {
            if (r.path == kPrefs && r.method == "POST")
                f.backend.prefs.insert(6, r.jsonBody().toObject());
            return f.backend.answer(r);
        });
        awaitTask(f.store->setAccountDefaultScene(2, 6));
        const auto requests = f.api->server.requests();
        // The order matters: read the preferences, save them with the new scene, then reload the
        // scene list.
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests.at(0).method, QByteArray("GET"));
        QCOMPARE(requests.at(0).path, kPrefs);
        QCOMPARE(queryValue(requests.at(0), QStringLiteral("tpa_id")), QStringLiteral("6"));
        QCOMPARE(requests.at(1).method, QByteArray("POST"));
        const QJsonObject body = requests.at(1).jsonBody().toObject();
        QCOMPARE(body.value(QStringLiteral("tpa_id")).toInteger(), 6);
        QCOMPARE(body.value(QStringLiteral("ref_mode")).toString(), QStringLiteral("scene"));
        QCOMPARE(body.value(QStringLiteral("scene_type")).toString(), QStringLiteral("user"));
        QCOMPARE(body.value(QStringLiteral("scene_id")).toInteger(), 2);
        // The call names only a scene and an account. The three asset ids come from the
        // preferences just read; a save without them would not carry the account's other choices
        // along.
        QCOMPARE(body.value(QStringLiteral("face_asset_id")).toInteger(), 11);
        QCOMPARE(body.value(QStringLiteral("voice_asset_id")).toInteger(), 12);
        QCOMPARE(body.value(QStringLiteral("ref_asset_id")).toInteger(), 13);
        QCOMPARE(requests.at(2).path, kScenes);
        QCOMPARE(f.store->accountPrefs().value(6).avatarId, 41); // kept from the read
        QCOMPARE(f.store->scenes().at(1).defaultForTpaIds, QList<quint64>{6});
        QVERIFY(f.store->scenes().at(0).defaultForTpaIds.isEmpty());

        // Cached now: no read before the save.
        f.api->server.clear();
        awaitTask(f.store->setAccountDefaultScene(1, 6));
        QCOMPARE(f.api->server.requests().at(0).method, QByteArray("POST"));
        QCOMPARE(f.store->scenes().at(0).defaultForTpaIds, QList<quint64>{6});
        QVERIFY(f.store->scenes().at(1).defaultForTpaIds.isEmpty());

        // A failed save leaves the cache.
        f.api->server.setHandler([](const TestServer::RecordedRequest &) {
            return TestServer::envelope(QJsonValue(), 9, QStringLiteral("保存失败"));
        });
        awaitTask(f.store->setAccountDefaultScene(2, 6));
        // Scene 1 is the result of the save before. The cache takes a new scene only once the
        // back-end has accepted it, so a refused save shows an error and changes nothing.
        QCOMPARE(f.store->accountPrefs().value(6).sceneId, 1);
        QVERIFY(f.store->errorMsg().has_value());
    }
};

// The test class is declared in a source file, so its moc output is included right after this
// line; without it the class's meta-object code would be missing when linking.
TESSARAN_TEST_MAIN(TestAssetsStore)
#include "tst_assetsstore.moc"
