/*
 * Drives a ReviewStore through a real HTTPCopywritingService against a loopback HTTP server and
 * checks the review desk it builds: groups, cards, picks, counts, history paging and error text.
 * Most tests follow one path: file jobs with ingest(), queue the server's answers, await a store
 * operation, then compare both the recorded requests and the store's state. Answers must be queued
 * before the operation that uses them, in the order its calls are expected. Answers marked as held
 * freeze a request halfway, so a test can act on the store or destroy it while the call is
 * running.
 */
#include "accounts/TPAccount.h"
#include "client/CancelToken.h"
#include "client/ChargeLedger.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/HTTPCopywritingService.h"
#include "review/ReviewStore.h"
#include "support/LoopbackAPI.h"
#include "support/TaskWait.h"
#include "support/Settle.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <memory>

namespace {

// One path carries both directions: the "confirmed" flag in the body tells a pick from an unpick.
// Answers queued for it are therefore used up by either kind of call, in order.
const QString kConfirm = QStringLiteral("/api/v1/oral/confirmOralText");
const QString kSaveEdit = QStringLiteral("/api/v1/oral/createOralText");
const QString kList = QStringLiteral("/api/v1/oral/getOralTextList");

// Title and text are derived from the id, so two calls with the same id and time compare equal;
// tests use this to check that a card still holds, or again holds, its job's copy. A copy given a
// confirmedAt turns into a card that is already picked when its job is filed.
OralCopy copy(quint64 id, std::optional<QString> confirmedAt = std::nullopt)
{
    return OralCopy{id, QStringLiteral("标题%1").arg(id), QStringLiteral("正文%1").arg(id), 3, confirmedAt};
}

// Every call without an id draws a new random one, so two jobs for the same account are still two
// separate jobs. To file the same job twice, keep the GenJob or pass the same id again.
GenJob job(quint64 tpaId, GenJob::Status status, QList<OralCopy> texts, QUuid id = QUuid::createUuid())
{
    GenJob j;
    j.id = id;
    j.tpaId = tpaId;
    j.accountName = QStringLiteral("号%1").arg(tpaId);
    j.label = QStringLiteral("来源");
    j.status = status;
    j.texts = std::move(texts);
    return j;
}

// Without a mode the persona falls back to the account's own one, so tests that don't look at
// personas can pass the id alone.
TPAccount account(quint64 id, QString nickname = QString(), std::optional<qint64> mode = std::nullopt,
                  std::optional<QString> source = std::nullopt)
{
    TPAccount a;
    a.id = id;
    a.nickname = std::move(nickname);
    a.personaMode = mode;
    a.personaSourceNickname = std::move(source);
    return a;
}

TestServer::Response ok()
{
    return TestServer::envelope(QJsonValue::Null);
}

// The request itself goes through and the envelope reports the failure, with code 1 and a message.
// That message is what the tests expect in errorMsg(), unlike a bare HTTP 500, which carries none.
TestServer::Response businessError(const QString &msg)
{
    return TestServer::envelope(QJsonValue::Null, 1, msg);
}

// (id, confirmed) of every confirm request, in order.
using ConfirmCalls = QList<std::pair<quint64, bool>>;

// Reads back what was really sent, in the order it arrived, so a test can check that unpicks go
// before the pick. Clearing the server between the steps of a test limits the result to the later
// calls.
QList<std::pair<quint64, bool>> confirmCalls(const TestServer &server)
{
    QList<std::pair<quint64, bool>> calls;
    for (const auto &request : server.requestsTo(kConfirm)) {
        const QJsonObject body = request.jsonBody().toObject();
        calls.append({quint64(body.value(u"oral_text_id").toInteger()), body.value(u"confirmed").toBool()});
    }
    return calls;
}

// The nickname and confirmed_at keys are left out of the row when not given, instead of being sent
// as null. The ids are cast to qint64 because a QJsonValue has no unsigned 64-bit form.
QJsonObject historyRow(quint64 id, quint64 tpaId, std::optional<QString> nickname = std::nullopt,
                       std::optional<QString> confirmedAt = std::nullopt)
{
    QJsonObject row{{QStringLiteral("id"), qint64(id)},
                    {QStringLiteral("title"), QStringLiteral("历史%1").arg(id)},
                    {QStringLiteral("text"), QStringLiteral("历史正文%1").arg(id)},
                    {QStringLiteral("type"), 2},
                    {QStringLiteral("tpa_id"), qint64(tpaId)}};
    if (nickname)
        row.insert(QStringLiteral("nickname"), *nickname);
    if (confirmedAt)
        row.insert(QStringLiteral("confirmed_at"), *confirmedAt);
    return row;
}

// The count is the total the back-end claims and is independent of the rows passed in, so a test
// can announce 500 copies and send 40. The size field stays 100 even when more rows are sent.
TestServer::Response historyPage(const QJsonArray &rows, qint64 count, qint64 index = 1)
{
    return TestServer::envelope(QJsonObject{{QStringLiteral("list"), rows},
                                            {QStringLiteral("count"), count},
                                            {QStringLiteral("index"), index},
                                            {QStringLiteral("size"), 100}});
}

// Ids run on from firstId without gaps: rowsFrom(100, 98, 5) gives the ids 100 to 197, all for
// account 5.
QJsonArray rowsFrom(quint64 firstId, int n, quint64 tpaId)
{
    QJsonArray rows;
    for (int i = 0; i < n; ++i)
        rows.append(historyRow(firstId + quint64(i), tpaId));
    return rows;
}

// A back-end whose history pages carry no total.
class NoTotalService final : public CopywritingService
{
public:
    QCoro::Task<QString> start(GenRequest, CancelToken = CancelToken()) override { co_return QString(); }
    QCoro::Task<quint64> addInspire(QString, CancelToken = CancelToken()) override { co_return quint64(0); }
    QCoro::Task<OralHashPage> byHash(QString, CancelToken = CancelToken()) override { co_return OralHashPage(); }
    QCoro::Task<void> confirm(quint64, bool, CancelToken = CancelToken()) override { co_return; }
    QCoro::Task<void> saveEdit(quint64, QString, QString, CancelToken = CancelToken()) override { co_return; }
    QCoro::Task<QList<HistoryRow>> list(quint64, int, int, CancelToken = CancelToken()) override { co_return {}; }
    // Fills whatever page size is asked for and leaves the page's total unset, so the length of
    // the page is the one hint that more may follow.
    QCoro::Task<FilteredHistory> listFiltered(quint64, int, int size, QList<qint64>, int, QString,
                                              CancelToken = CancelToken()) override
    {
        co_await yieldToEventLoop();
        FilteredHistory page;
        for (int i = 0; i < size; ++i) {
            HistoryRow row;
            // The counter is a member, so ids go on across pages (1 to 100, then 101 to 200) and
            // no row is taken for a repeat of an earlier page.
            row.id = ++lastId;
            row.text = QStringLiteral("x");
            row.tpaId = 3;
            page.rows.append(row);
        }
        co_return page;
    }
    RefineStream refine(quint64, QString, int, CancelToken cancel = CancelToken()) override
    {
        auto [stream, continuation] = RefineStream::make(cancel);
        // The stream is finished before it is handed out, so a reader reaches its end at once
        // without receiving anything.
        continuation.finish();
        return std::move(stream);
    }

    quint64 lastId = 0;
};

} // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after it, once per
// row where a matching _data slot exists. No desk, queued answer or recorded request passes from
// one test to the next.
class TestReviewStore : public QObject
{
    Q_OBJECT

private:
    // Shared by all the tests, as init() does not remake it. It is declared before the store that
    // is given it, so it is destroyed after the store.
    ChargeLedger ledger{QString()};
    std::unique_ptr<LoopbackAPI> api;
    std::shared_ptr<HTTPCopywritingService> service;
    std::unique_ptr<ReviewStore> store;

    // The picks of one group in card order, so one comparison covers both the number of cards and
    // which of them are picked. The index must be that of an existing group, as at() does not
    // accept one out of range.
    QList<bool> flags(int group) const
    {
        QList<bool> result;
        for (const auto &card : store->groups().at(group).cards)
            result.append(card.confirmed);
        return result;
    }

private Q_SLOTS:
    // Built from the bottom up: the service needs the client of the loopback API, and the store
    // needs the service.
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        service = std::make_shared<HTTPCopywritingService>(api->client, &Clock::system());
        store = std::make_unique<ReviewStore>(service, ledger);
    }

    // Taken down in the reverse order of init(), so nothing outlives what it works on: the store
    // goes before its service, and the service before the API whose client it uses.
    void cleanup()
    {
        store.reset();
        service.reset();
        api.reset();
        // Lets what the requests left behind posted run and end.
        Settle::drain();
    }

    // Generating groups carry the user's picks into their settled form.
    void ingestCarriesPicksWhileGenerating()
    {
        // The id is fixed because the same job is filed twice here, first generating and then
        // done; a new id would make it another job.
        const QUuid id = QUuid::createUuid();
        store->ingest({job(1, GenJob::Status::generating, {copy(11), copy(12)}, id)}, {account(1)});
        QCOMPARE(store->groups().size(), 1);
        const auto &group = store->groups().first();
        // A group made from a job is keyed by the job's id as uppercase text without braces. QUuid
        // writes lowercase by default, so the case has to be changed before comparing.
        QCOMPARE(group.id, id.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(group.state, ReviewStore::GroupState::generating());
        QCOMPARE(group.sourceLabel, QStringLiteral("来源"));
        QCOMPARE(group.accountName, QStringLiteral("号1"));

        api->server.enqueue(kConfirm, ok());
        awaitTask(store->confirm(12));
        QCOMPARE(flags(0), (QList<bool>{false, true}));

        // Copy 12 is filed again without a confirmedAt, so its pick can only have come from the
        // group as it was. Copy 13 is new and picked because of its own confirmedAt.
        store->ingest({job(1, GenJob::Status::done, {copy(11), copy(12), copy(13, QStringLiteral("2026-01-01"))}, id)},
                      {account(1)});
        QCOMPARE(store->groups().first().state, ReviewStore::GroupState::ready());
        QCOMPARE(flags(0), (QList<bool>{false, true, true}));
    }

    // Once a group is ready or failed, filing its job again changes nothing in it, even if the job
    // then has other texts, another status or a changed account.
    void settledGroupsStayAsTheUserLeftThem()
    {
        const QUuid id = QUuid::createUuid();
        store->ingest({job(1, GenJob::Status::done, {copy(11), copy(12)}, id)}, {});
        const ReviewStore::Group before = store->groups().first();
        // The same job id comes with a different text and an account that would give another
        // persona label; the whole group must still equal the one from before.
        store->ingest({job(1, GenJob::Status::done, {copy(21)}, id)}, {account(1, {}, 2, QStringLiteral("X"))});
        QCOMPARE(store->groups().first(), before);

        const QUuid failedId = QUuid::createUuid();
        store->ingest({job(2, GenJob::Status::failed, {copy(31)}, failedId)}, {});
        const ReviewStore::Group failed = store->groups().first();
        // The job has no failReason, so the store shows its own default text.
        QCOMPARE(failed.state, ReviewStore::GroupState::failed(QStringLiteral("生成失败(词元已自动退回)")));
        QCOMPARE(failed.cards.size(), 1); // texts received before failing stay
        // Failed is final for a group: the same job coming back as done neither revives it nor
        // adds copy 32.
        store->ingest({job(2, GenJob::Status::done, {copy(31), copy(32)}, failedId)}, {});
        QCOMPARE(store->groups().first(), failed);
    }

    // Three jobs make two groups. The done job without texts has nothing to review and is left
    // out, while failed and pending jobs are kept without cards so that their state can be seen. A
    // pending job is shown as generating.
    void ingestDropsDoneJobsWithoutTexts()
    {
        GenJob failing = job(2, GenJob::Status::failed, {});
        failing.failReason = QStringLiteral("余额不足");
        store->ingest({job(1, GenJob::Status::done, {}), failing, job(3, GenJob::Status::pending, {})}, {});
        QCOMPARE(store->groups().size(), 2);
        QCOMPARE(store->groups().at(0).state, ReviewStore::GroupState::failed(QStringLiteral("余额不足")));
        QCOMPARE(store->groups().at(1).state, ReviewStore::GroupState::generating());
        QCOMPARE(store->groups().at(1).tpaId, quint64(3));
    }

    void personaLabel_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<std::optional<qint64>>("mode");
        QTest::addColumn<std::optional<QString>>("source");
        QTest::addColumn<QString>("text");
        // The enum travels as an int, so the table needs no meta type for PersonaStyle.
        QTest::addColumn<int>("style");
        // The job belongs to account 9, which is not in the list. The mode and source of this row
        // sit on account 1 and must not leak into the label.
        QTest::newRow("missing account") << false << std::optional<qint64>(2) << std::optional<QString>("X")
                                         << "自己的人设" << int(ReviewStore::PersonaStyle::selfOwn);
        QTest::newRow("no mode") << true << std::optional<qint64>() << std::optional<QString>("X") << "自己的人设"
                                 << int(ReviewStore::PersonaStyle::selfOwn);
        QTest::newRow("benchmark") << true << std::optional<qint64>(2) << std::optional<QString>("小美")
                                   << "用 @小美 的人设" << int(ReviewStore::PersonaStyle::benchmark);
        QTest::newRow("borrowed") << true << std::optional<qint64>(1) << std::optional<QString>("老王")
                                  << "借的人设(借自 @老王)" << int(ReviewStore::PersonaStyle::borrowed);
        // Without a source name the label keeps its form and has nothing after the @.
        QTest::newRow("borrowed, no name") << true << std::optional<qint64>(1) << std::optional<QString>()
                                           << "借的人设(借自 @)" << int(ReviewStore::PersonaStyle::borrowed);
        QTest::newRow("own") << true << std::optional<qint64>(0) << std::optional<QString>("X") << "自己的人设"
                             << int(ReviewStore::PersonaStyle::selfOwn);
        // A mode without a label of its own, such as 7, falls back to the account's own persona,
        // and the source name is then not shown.
        QTest::newRow("other") << true << std::optional<qint64>(7) << std::optional<QString>("X") << "自己的人设"
                               << int(ReviewStore::PersonaStyle::selfOwn);
    }

    void personaLabel()
    {
        QFETCH(bool, known);
        QFETCH(std::optional<qint64>, mode);
        QFETCH(std::optional<QString>, source);
        QFETCH(QString, text);
        QFETCH(int, style);
        // Account 1 is listed twice on purpose. The first entry must win: if the later one did,
        // the label would read "用 @后来的 的人设" in the rows where the account is known.
        const QList<TPAccount> accounts{account(1, {}, mode, source), account(1, {}, 2, QStringLiteral("后来的"))};
        store->ingest({job(known ? 1 : 9, GenJob::Status::generating, {})}, accounts);
        QCOMPARE(store->groups().first().personaText, text);
        QCOMPARE(int(store->groups().first().personaStyle), style);
    }

    void pendingViewIgnoresTheSameBatch()
    {
        // Kept in a variable because the same job, with the same id, is filed again below while
        // the pending view is open.
        const GenJob a = job(1, GenJob::Status::done, {copy(11)});
        store->ingest({a}, {});
        store->setViewingAllPending(true);
        api->server.enqueue(kList, historyPage(QJsonArray{historyRow(501, 4)}, 1));
        awaitTask(store->loadPendingHistory({}, true));
        QCOMPARE(store->groups().size(), 1);
        // Groups made from history are keyed by account, as "tpa-" and the account id, since
        // history rows belong to no job.
        QCOMPARE(store->groups().first().id, QStringLiteral("tpa-4"));

        // Job a no longer has a group on the desk, which shows history only. The store must
        // therefore compare with the jobs it filed last, not with the groups on show, and one
        // shared job is enough to ignore the whole filing.
        store->ingest({a, job(2, GenJob::Status::done, {copy(21)})}, {}); // shares a job: ignored
        QCOMPARE(store->groups().first().id, QStringLiteral("tpa-4"));
        store->ingest({}, {}); // no jobs: ignored
        QCOMPARE(store->groups().size(), 1);
        QVERIFY(store->viewingAllPending());
        QCOMPARE(store->historyLoaded(), 1);

        store->ingest({job(3, GenJob::Status::done, {copy(31)})}, {}); // a new batch
        QVERIFY(!store->viewingAllPending());
        QCOMPARE(store->groups().size(), 1);
        QCOMPARE(store->groups().first().tpaId, quint64(3));
        // Leaving the pending view also resets the paging, so the numbers of the old view do not
        // carry over to the new batch.
        QCOMPARE(store->historyLoaded(), 0);
        QVERIFY(!store->canLoadMoreHistory());

        store->ingest({}, {}); // outside the pending view: empties the desk
        QVERIFY(store->groups().isEmpty());
    }

    // An error outlives a filing onto a desk that still has groups, so it does not vanish while
    // the user is reading it. It is gone once the desk was emptied and new jobs are filed.
    void firstIngestIntoEmptyDeskClearsError()
    {
        store->ingest({job(1, GenJob::Status::done, {copy(11)})}, {});
        api->server.enqueue(kConfirm, businessError(QStringLiteral("确认失败")));
        awaitTask(store->confirm(11));
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("确认失败")));
        store->ingest({job(2, GenJob::Status::done, {copy(21)})}, {}); // desk not empty before
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("确认失败")));
        store->ingest({}, {});
        store->ingest({job(3, GenJob::Status::done, {copy(31)})}, {});
        QCOMPARE(store->errorMsg(), std::nullopt);
    }

    // Two groups of one account are judged together: confirming in one
    // unconfirms the other first, on the back-end, then locally.
    void confirmUnconfirmsTheAccountsOtherPickFirst()
    {
        // Groups 0 and 1 both belong to account 1, where copy 21 is picked; group 2 belongs to
        // account 2 and has a pick of its own that must not be touched.
        store->ingest({job(1, GenJob::Status::done, {copy(11), copy(12)}),
                       job(1, GenJob::Status::done, {copy(21, QStringLiteral("t"))}),
                       job(2, GenJob::Status::done, {copy(31, QStringLiteral("t"))})},
                      {});
        // One answer is for unpicking 21 and one for picking 12.
        for (int i = 0; i < 2; ++i)
            api->server.enqueue(kConfirm, ok());
        awaitTask(store->confirm(12));
        QCOMPARE(confirmCalls(api->server), (QList<std::pair<quint64, bool>>{{21, false}, {12, true}}));
        QCOMPARE(flags(0), (QList<bool>{false, true}));
        QCOMPARE(flags(1), (QList<bool>{false}));
        QCOMPARE(flags(2), (QList<bool>{true})); // another account
        QCOMPARE(store->busyCardId(), std::nullopt);

        // With multi-pick unlocked only the one confirm is sent.
        api->server.clear();
        // With multi-pick on, the account's existing pick of 12 is left alone, so a single call
        // goes out and both cards of group 0 end up picked.
        store->setUnlockMulti(true);
        api->server.enqueue(kConfirm, ok());
        awaitTask(store->confirm(11));
        QCOMPARE(confirmCalls(api->server), (QList<std::pair<quint64, bool>>{{11, true}}));
        QCOMPARE(flags(0), (QList<bool>{true, true}));
    }

    // Unconfirm calls that went through before a later call failed are
    // applied here too; the failing call and the pick are not.
    void confirmPartialFailure()
    {
        // Two picked copies and one unpicked: picking 13 has to unpick 11 and then 12 first. The
        // answers let the first call through and fail the second, so the call for 13 is never
        // sent.
        store->ingest({job(1, GenJob::Status::done,
                           {copy(11, QStringLiteral("t")), copy(12, QStringLiteral("t")), copy(13)})},
                      {});
        api->server.enqueue(kConfirm, ok());
        api->server.enqueue(kConfirm, businessError(QStringLiteral("服务忙")));
        awaitTask(store->confirm(13));
        QCOMPARE(confirmCalls(api->server), (QList<std::pair<quint64, bool>>{{11, false}, {12, false}}));
        // The flags mirror the back-end exactly: 11 was unpicked, 12 still is picked because its
        // call failed, and 13 was not reached.
        QCOMPARE(flags(0), (QList<bool>{false, true, false}));
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("服务忙")));
        QCOMPARE(store->busyCardId(), std::nullopt);
    }

    // A bare 500 has no envelope and so no message from the back-end. The store shows its general
    // network text instead, and the card stays unpicked.
    void confirmFailureTextFallsBack()
    {
        store->ingest({job(1, GenJob::Status::done, {copy(11)})}, {});
        api->server.enqueue(kConfirm, TestServer::Response::make(500));
        awaitTask(store->confirm(11));
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("网络异常,请重试")));
        QCOMPARE(flags(0), (QList<bool>{false}));
    }

    // One card operation at a time: others are refused, not queued.
    void busyCardRefusesOthers()
    {
        store->ingest({job(1, GenJob::Status::done, {copy(11), copy(12)})}, {});
        // A held answer keeps the first confirm running until releaseHeld(), which gives the test
        // time to try other operations on a busy store.
        api->server.enqueue(kConfirm, ok().asHeld());
        // Set up before the first confirm so that it sees both changes: busy with card 11, then
        // free again. The refused calls must not add a signal, hence the count of 2 at the end.
        QSignalSpy busy(store.get(), &ReviewStore::busyCardIdChanged);
        auto running = store->confirm(11);
        // The request has to be at the server before the others are tried; from then on the store
        // is certainly busy.
        QVERIFY(api->server.waitForHeld(1));
        QCOMPARE(store->busyCardId(), std::optional<quint64>(11));
        awaitTask(store->confirm(12));
        awaitTask(store->unconfirm(12));
        // A refused edit reports false, so the caller can tell that its text was not saved.
        QCOMPARE(awaitTask(store->saveEdit(12, QStringLiteral("t"), QStringLiteral("x"))), false);
        // Just the held confirm has reached the server. Checking before the release proves that
        // the others were turned away without a request.
        QCOMPARE(api->server.requestCount(), 1);
        api->server.releaseHeld();
        awaitTask(std::move(running));
        QCOMPARE(flags(0), (QList<bool>{true, false}));
        QCOMPARE(store->busyCardId(), std::nullopt);
        QCOMPARE(busy.count(), 2);
    }

    // The pick is removed locally after the back-end agreed, not before: the failed call leaves
    // card 11 picked and sets the error, and the successful one unpicks it and clears the error.
    void unconfirm()
    {
        store->ingest({job(1, GenJob::Status::done, {copy(11, QStringLiteral("t"))})}, {});
        api->server.enqueue(kConfirm, businessError(QStringLiteral("不行")));
        awaitTask(store->unconfirm(11));
        QVERIFY(store->isConfirmed(11));
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("不行")));
        api->server.enqueue(kConfirm, ok());
        awaitTask(store->unconfirm(11));
        QVERIFY(!store->isConfirmed(11));
        QCOMPARE(store->errorMsg(), std::nullopt);
        QCOMPARE(confirmCalls(api->server).last(), (std::pair<quint64, bool>{11, false}));
        awaitTask(store->unconfirm(99)); // no card: nothing sent
        // Two calls for card 11 and none for 99, which is not on the desk.
        QCOMPARE(api->server.requestCount(), 2);
    }

    void saveEdit()
    {
        store->ingest({job(1, GenJob::Status::done, {copy(11, QStringLiteral("t"))})}, {});
        api->server.enqueue(kSaveEdit, ok());
        QVERIFY(awaitTask(store->saveEdit(11, QStringLiteral("新标题"), QStringLiteral("新正文"))));
        const QJsonObject body = api->only(kSaveEdit).jsonBody().toObject();
        QCOMPARE(body.value(u"id").toInteger(), 11);
        QCOMPARE(body.value(u"title").toString(), QStringLiteral("新标题"));
        QCOMPARE(body.value(u"text").toString(), QStringLiteral("新正文"));
        const auto &card = store->groups().first().cards.first();
        // An edit replaces title and text and nothing else: the type 3 and the confirmation time
        // "t" stay, and so does the pick.
        QCOMPARE(card.copy, (OralCopy{11, QStringLiteral("新标题"), QStringLiteral("新正文"), 3, QStringLiteral("t")}));
        QVERIFY(card.confirmed);

        // A refused edit must leave the card as the last successful one made it, so the title is
        // still the first new one.
        api->server.enqueue(kSaveEdit, businessError(QStringLiteral("含敏感词")));
        QVERIFY(!awaitTask(store->saveEdit(11, QStringLiteral("a"), QStringLiteral("b"))));
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("含敏感词")));
        QCOMPARE(store->groups().first().cards.first().copy.title, std::optional<QString>(QStringLiteral("新标题")));
        QVERIFY(!awaitTask(store->saveEdit(99, QStringLiteral("a"), QStringLiteral("b"))));
    }

    // The result tells whether the back-end saved the text, not whether there was still a card to
    // update. The desk moves on to another job while the call is held, and the edit still counts
    // as saved.
    void saveEditSucceedsWhenTheCardWentMeanwhile()
    {
        store->ingest({job(1, GenJob::Status::done, {copy(11)})}, {});
        api->server.enqueue(kSaveEdit, ok().asHeld());
        auto running = store->saveEdit(11, QStringLiteral("a"), QStringLiteral("b"));
        QVERIFY(api->server.waitForHeld(1));
        store->ingest({job(2, GenJob::Status::done, {copy(21)})}, {});
        api->server.releaseHeld();
        QVERIFY(awaitTask(std::move(running)));
        QCOMPARE(store->busyCardId(), std::nullopt);
        // The late answer must not write its text into whatever card now sits in the old place.
        QCOMPARE(store->groups().first().cards.first().copy, copy(21));
    }

    // The refined copy takes the place of card 12 at the same position. As 12 was picked, its pick
    // is withdrawn on the back-end, and without the pick argument the new card starts unpicked.
    void adoptWithoutPick()
    {
        store->ingest({job(1, GenJob::Status::done, {copy(11), copy(12, QStringLiteral("t"))})}, {});
        api->server.enqueue(kConfirm, ok());
        const OralCopy refined{90, QStringLiteral("改后"), QStringLiteral("改后正文"), 3, std::nullopt};
        QVERIFY(awaitTask(store->adoptRefined(12, refined, false)));
        // The old card's pick does not pass to the refined copy, which has another id and was
        // never confirmed itself.
        QCOMPARE(store->groups().first().cards.at(1), (ReviewStore::Card{refined, false}));
        QCOMPARE(confirmCalls(api->server), (QList<std::pair<quint64, bool>>{{12, false}}));
    }

    // Copy 21 was not picked, so it needs no unpick. The account's pick of 11, in another group,
    // must go before 90 is picked, which makes two calls in that order.
    void adoptWithPick()
    {
        store->ingest({job(1, GenJob::Status::done, {copy(11, QStringLiteral("t")), copy(12)}),
                       job(1, GenJob::Status::done, {copy(21)})},
                      {});
        for (int i = 0; i < 2; ++i)
            api->server.enqueue(kConfirm, ok());
        const OralCopy refined{90, QStringLiteral("改后"), QStringLiteral("改后正文"), 3, std::nullopt};
        QVERIFY(awaitTask(store->adoptRefined(21, refined, true)));
        QCOMPARE(confirmCalls(api->server), (QList<std::pair<quint64, bool>>{{11, false}, {90, true}}));
        QCOMPARE(flags(0), (QList<bool>{false, false}));
        QVERIFY(store->isConfirmed(90));
        QCOMPARE(store->errorMsg(), std::nullopt);
    }

    // A failed back-end call keeps the adoption; adopting again repeats only
    // the calls that did not go through.
    void adoptRetryRepeatsOnlyTheFailedCalls()
    {
        // Card 11 is picked, so adopting 90 with a pick needs two calls: unpick 11, then pick 90.
        // The first is made to fail and the second to succeed.
        store->ingest({job(1, GenJob::Status::done, {copy(11, QStringLiteral("t"))})}, {});
        api->server.enqueue(kConfirm, businessError(QStringLiteral("撤销失败")));
        api->server.enqueue(kConfirm, ok()); // the pick of the refined copy
        const OralCopy refined{90, QStringLiteral("改后"), QStringLiteral("改后正文"), 3, std::nullopt};
        // The card has already been replaced, yet the result is false because one call is still
        // owed to the back-end. Unlike in confirm(), a failed unpick does not stop the pick that
        // follows it.
        QVERIFY(!awaitTask(store->adoptRefined(11, refined, true)));
        // The unconfirm failure stays visible although the pick went through.
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("撤销失败")));
        QVERIFY(store->isConfirmed(90));
        QCOMPARE(confirmCalls(api->server), (QList<std::pair<quint64, bool>>{{11, false}, {90, true}}));

        api->server.clear();
        api->server.enqueue(kConfirm, ok());
        // The caller repeats the old id, 11, although that card now holds 90. The store has to
        // remember the unfinished adoption to find the card again.
        QVERIFY(awaitTask(store->adoptRefined(11, refined, true)));
        // The refined copy is picked already: only the unconfirm is repeated.
        QCOMPARE(confirmCalls(api->server), (QList<std::pair<quint64, bool>>{{11, false}}));
        QVERIFY(store->isConfirmed(90));
        QCOMPARE(store->errorMsg(), std::nullopt);
        // The retry works on the card already adopted and does not add a second one.
        QCOMPARE(store->groups().first().cards.size(), 1);

        // Done: a third adoption with the old id finds nothing.
        api->server.clear();
        QVERIFY(!awaitTask(store->adoptRefined(11, refined, true)));
        QCOMPARE(store->errorMsg(),
                 std::optional<QString>(QStringLiteral("这条文案在列表里找不到了,回审核台刷新一下再试")));
        QCOMPARE(api->server.requestCount(), 0);
    }

    // Copy 11 was not picked, so the pick of 90 is the sole call. When it fails the adopted card
    // stays unpicked, and the retry sends that one call again.
    void adoptPickFailureIsRetried()
    {
        store->ingest({job(1, GenJob::Status::done, {copy(11)})}, {});
        api->server.enqueue(kConfirm, businessError(QStringLiteral("选不上")));
        const OralCopy refined{90, QStringLiteral("改后"), QStringLiteral("改后正文"), 3, std::nullopt};
        QVERIFY(!awaitTask(store->adoptRefined(11, refined, true)));
        QVERIFY(!store->isConfirmed(90));
        api->server.clear();
        api->server.enqueue(kConfirm, ok());
        QVERIFY(awaitTask(store->adoptRefined(11, refined, true)));
        QCOMPARE(confirmCalls(api->server), (QList<std::pair<quint64, bool>>{{90, true}}));
    }

    void adoptAgainCarriesTheNewCall_data()
    {
        QTest::addColumn<bool>("firstPick");
        QTest::addColumn<quint64>("secondId");
        QTest::addColumn<bool>("secondPick");
        QTest::addColumn<ConfirmCalls>("calls");
        using Calls = ConfirmCalls;
        // The first try adopts 90 without a pick and fails to unpick 11. Adopting 91 next still
        // owes that unpick, and 90 needs no call because it was never picked.
        QTest::newRow("newer version") << false << quint64(91) << false << Calls{{11, false}};
        // The same copy is adopted again, this time with a pick: the owed unpick of 11 comes
        // first, then the pick that the first try did not ask for.
        QTest::newRow("same version, now picked") << false << quint64(90) << true << Calls{{11, false}, {90, true}};
        // The first try picked 90 although unpicking 11 failed, so two old picks are left on the
        // back-end. Both are withdrawn, 11 then 90, before 91 is picked.
        QTest::newRow("newer version picked over a picked one")
            << true << quint64(91) << true << Calls{{11, false}, {90, false}, {91, true}};
    }

    // After a failed adoption, adopting again (a newer refined version, or
    // "采用并选这条") carries that call's version and pick.
    void adoptAgainCarriesTheNewCall()
    {
        QFETCH(bool, firstPick);
        QFETCH(quint64, secondId);
        QFETCH(bool, secondPick);
        QFETCH(ConfirmCalls, calls);
        store->ingest({job(1, GenJob::Status::done, {copy(11, QStringLiteral("t"))})}, {});
        // This fails the unpick of 11 in every row, which is what leaves the adoption unfinished.
        api->server.enqueue(kConfirm, businessError(QStringLiteral("撤销失败")));
        // The first adoption sends a second call only when it also picks the copy, so its answer
        // is queued for that case alone.
        if (firstPick)
            api->server.enqueue(kConfirm, ok());
        const OralCopy first{90, QStringLiteral("改后"), QStringLiteral("第一版"), 3, std::nullopt};
        QVERIFY(!awaitTask(store->adoptRefined(11, first, firstPick)));
        QCOMPARE(store->isConfirmed(90), firstPick);

        api->server.clear();
        // One good answer for each call expected, so that the second adoption can complete.
        for (int i = 0; i < calls.size(); ++i)
            api->server.enqueue(kConfirm, ok());
        // With the same id the very same copy is adopted again; another id stands for a newer
        // version with other text, so the card comparison below shows which version was kept.
        const OralCopy second = secondId == first.id ? first : OralCopy{secondId, QStringLiteral("改后"), QStringLiteral("第二版"), 3, std::nullopt};
        QVERIFY(awaitTask(store->adoptRefined(11, second, secondPick)));
        QCOMPARE(confirmCalls(api->server), calls);
        QCOMPARE(store->groups().first().cards.size(), 1);
        QCOMPARE(store->groups().first().cards.first(), (ReviewStore::Card{second, secondPick}));
        QCOMPARE(store->errorMsg(), std::nullopt);
    }

    // The id 55 is on no card and belongs to no unfinished adoption. The store must refuse before
    // it sends anything, so that no copy is changed on the back-end for a card it cannot show.
    void adoptUnknownCopy()
    {
        store->ingest({job(1, GenJob::Status::done, {copy(11)})}, {});
        QVERIFY(!awaitTask(store->adoptRefined(55, copy(90), false)));
        QCOMPARE(store->errorMsg(),
                 std::optional<QString>(QStringLiteral("这条文案在列表里找不到了,回审核台刷新一下再试")));
        QCOMPARE(api->server.requestCount(), 0);
    }

    void confirmFirstPerAccount()
    {
        // Account 1 has two groups but gets one pick, its first copy, 11. Account 2's first group
        // has no cards, so its pick comes from the second group, 21. Account 3 is skipped because
        // 32 is picked already, and account 4 would get 41.
        store->ingest({job(1, GenJob::Status::done, {copy(11), copy(12)}),
                       job(1, GenJob::Status::done, {copy(13)}),
                       job(2, GenJob::Status::generating, {}),
                       job(2, GenJob::Status::done, {copy(21), copy(22)}),
                       job(3, GenJob::Status::done, {copy(31), copy(32, QStringLiteral("t"))}),
                       job(4, GenJob::Status::done, {copy(41)})},
                      {});
        api->server.enqueue(kConfirm, ok());
        api->server.enqueue(kConfirm, businessError(QStringLiteral("第二个失败")));
        awaitTask(store->confirmFirstPerAccount());
        // Stops at the first failure: account 4 is not tried.
        QCOMPARE(confirmCalls(api->server), (QList<std::pair<quint64, bool>>{{11, true}, {21, true}}));
        QVERIFY(store->isConfirmed(11));
        QVERIFY(!store->isConfirmed(21));
        QVERIFY(!store->isConfirmed(41));

        api->server.clear();
        api->server.enqueue(kConfirm, ok());
        api->server.enqueue(kConfirm, ok());
        // Running it again goes on where it stopped: account 1 now has a pick and is skipped, so
        // 21 is tried again and 41 follows.
        awaitTask(store->confirmFirstPerAccount());
        QCOMPARE(confirmCalls(api->server), (QList<std::pair<quint64, bool>>{{21, true}, {41, true}}));
    }

    void counts()
    {
        store->ingest({job(1, GenJob::Status::done, {copy(11), copy(12)}),
                       job(1, GenJob::Status::done, {copy(13, QStringLiteral("t"))}),
                       job(2, GenJob::Status::done, {copy(21), copy(22), copy(23)}),
                       job(3, GenJob::Status::done, {copy(31, QStringLiteral("t")), copy(32, QStringLiteral("t"))})},
                      {});
        // Cards are judged per account. Account 2 has no pick, so its three cards are all pending;
        // the unpicked 11 and 12 don't count, because account 1 has a pick in its other group.
        QCOMPARE(store->pendingCount(), 3);
        // The unpicked cards of accounts that have a pick: 11 and 12 of account 1, and none of
        // account 3, where both are picked.
        QCOMPARE(store->storedToHistoryCount(), 2);
        // The picked cards are 13, 31 and 32, which belong to two accounts.
        QCOMPARE(store->confirmedCount(), 3);
        QCOMPARE(store->confirmedAccountCount(), 2);
        // Both groups of account 1 are joined here: two cards from the first and one from the
        // second.
        QCOMPARE(store->cardsByAccount().value(1).size(), 3);
        QCOMPARE(store->confirmedCopyIds(3), (QList<quint64>{31, 32}));
    }

    // The counts are kept with each change of a group: after every kind of
    // change they are what counting all the groups over gives.
    void countsFollowEveryChange()
    {
        // Counts everything again from the public groups and compares it with the store's own
        // numbers. It returns a bool so that each caller can wrap it in QVERIFY, which then
        // reports the line of the step that broke the counts.
        const auto countsHold = [this]() {
            // Tallied by account and not by group, because a pick in one group settles the cards
            // of the account's other groups too.
            QHash<quint64, std::pair<int, int>> byAccount; // cards, confirmed
            for (const auto &group : store->groups()) {
                auto &tally = byAccount[group.tpaId];
                for (const auto &card : group.cards) {
                    ++tally.first;
                    tally.second += card.confirmed ? 1 : 0;
                }
            }
            int pending = 0;
            int stored = 0;
            int confirmed = 0;
            int accounts = 0;
            for (auto it = byAccount.cbegin(); it != byAccount.cend(); ++it) {
                const auto [cards, picked] = *it;
                // An account's cards are either all pending or not pending at all. With 3 cards
                // and 1 pick it adds 0 to pending, 2 to stored and 1 to confirmed; with 3 cards
                // and no pick it adds 3 to pending.
                pending += picked == 0 ? cards : 0;
                stored += picked > 0 ? cards - picked : 0;
                confirmed += picked;
                accounts += picked > 0 ? 1 : 0;
                if (store->accountHasConfirmed(it.key()) != (picked > 0))
                    return false;
            }
            return store->pendingCount() == pending && store->storedToHistoryCount() == stored
                && store->confirmedCount() == confirmed && store->confirmedAccountCount() == accounts;
        };
        QList<GenJob> jobs{job(1, GenJob::Status::generating, {}), job(1, GenJob::Status::generating, {}),
                           job(2, GenJob::Status::done, {copy(21), copy(22)}),
                           job(3, GenJob::Status::done, {copy(31, QStringLiteral("t"))})};
        store->ingest(jobs, {});
        QVERIFY(countsHold());
        // Copies 21 and 22 of account 2. Account 1 has no cards yet, and account 3 has its pick.
        QCOMPARE(store->pendingCount(), 2);

        // One job's copies arrive; one is picked while it still generates.
        jobs[0].texts = {copy(11), copy(12)};
        store->ingest(jobs, {});
        QVERIFY(countsHold());
        // Copies 11 and 12 join 21 and 22.
        QCOMPARE(store->pendingCount(), 4);
        api->server.enqueue(kConfirm, ok());
        awaitTask(store->confirm(12));
        QVERIFY(countsHold());
        // The pick of 12 takes both of account 1's cards out of pending and leaves 11 as the one
        // stored card.
        QCOMPARE(store->pendingCount(), 2);
        QCOMPARE(store->storedToHistoryCount(), 1);

        // The job ends with the pick carried; another ends without copies:
        // its group goes and the ones after it move up.
        jobs[0].status = GenJob::Status::done;
        jobs[0].texts.append(copy(13));
        jobs[1].status = GenJob::Status::done;
        store->ingest(jobs, {});
        // The second job of account 1 ended without copies, so four jobs leave three groups.
        QCOMPARE(store->groups().size(), 3);
        QVERIFY(store->isConfirmed(12));
        QVERIFY(countsHold());
        // Copies 11 and 13, next to the carried pick of 12.
        QCOMPARE(store->storedToHistoryCount(), 2);

        // A refined copy takes a picked card's place.
        api->server.enqueue(kConfirm, ok());
        // Copy 12 was account 1's one pick and 14 comes in unpicked, so the account has none left
        // and its cards are pending again. Account 3 is then the one account with a pick.
        QVERIFY(awaitTask(store->adoptRefined(12, copy(14), false)));
        QVERIFY(countsHold());
        QCOMPARE(store->confirmedAccountCount(), 1);

        // Reordered, one job gone and a new one.
        jobs = {jobs[3], jobs[2], job(4, GenJob::Status::generating, {copy(41)})};
        store->ingest(jobs, {});
        QCOMPARE(store->groups().size(), 3);
        QVERIFY(countsHold());

        // A history page joins an account's group and makes another.
        HistoryRow joins;
        joins.id = 201;
        joins.tpaId = 2;
        joins.confirmedAt = QStringLiteral("t");
        HistoryRow another;
        another.id = 901;
        another.tpaId = 9;
        // Row 201 is confirmed and joins the group of account 2, which turns that account's
        // pending copies 21 and 22 into stored ones. Row 901 belongs to an account without a group
        // and makes a new one.
        store->mergeHistoryRows({joins, another}, {});
        QVERIFY(countsHold());
        QVERIFY(store->accountHasConfirmed(2));

        // A fresh all-pending view empties the desk before its page.
        store->setViewingAllPending(true);
        api->server.enqueue(kList, historyPage(QJsonArray{historyRow(501, 4)}, 1));
        awaitTask(store->loadPendingHistory({}, true));
        QCOMPARE(store->groups().size(), 1);
        QVERIFY(countsHold());
        // Row 501 is all that is left. Had the counts of the old groups not been cleared with the
        // desk, they would show up here.
        QCOMPARE(store->pendingCount(), 1);
        QVERIFY(!store->accountHasConfirmed(2));
    }

    // Filing again makes only the groups whose job changed; a job filed
    // before keeps its key however the list moves.
    void refilingMakesOnlyTheChangedJobsGroups()
    {
        // The same list is passed each time on purpose, since a change in the accounts alone makes
        // the generating groups anew.
        const QList<TPAccount> accounts{account(1), account(2), account(3), account(4)};
        QList<GenJob> jobs{job(1, GenJob::Status::generating, {copy(11)}),
                           job(2, GenJob::Status::generating, {copy(21)}), job(3, GenJob::Status::generating, {})};
        store->ingest(jobs, accounts);
        // A copy of a generating group edited: kept while its job does not
        // change.
        api->server.enqueue(kSaveEdit, ok());
        // The new title exists in the store's group but not in jobs[0], so it works as a marker:
        // as long as it is there, the group was kept, and once copy(11) is back, the group was
        // made again from its job.
        QVERIFY(awaitTask(store->saveEdit(11, QStringLiteral("新标题"), QStringLiteral("新正文"))));
        // Set up after the edit, so that it counts the signals of the filings alone.
        QSignalSpy published(store.get(), &ReviewStore::groupsChanged);
        jobs[1].texts.append(copy(22));
        store->ingest(jobs, accounts);
        // One filing publishes once, however many groups it goes through.
        QCOMPARE(published.size(), 1);
        QCOMPARE(store->groups().at(1).cards.size(), 2);
        QCOMPARE(store->groups().at(0).cards.first().copy.title, std::optional<QString>(QStringLiteral("新标题")));
        store->ingest(jobs, accounts); // the same again: nobody is told
        QCOMPARE(published.size(), 1);

        // Reordered, with a new job: every group follows its own job.
        QList<GenJob> moved{jobs[2], job(4, GenJob::Status::generating, {}), jobs[0], jobs[1]};
        store->ingest(moved, accounts);
        QCOMPARE(store->groups().size(), 4);
        // Groups stand in the order of the jobs as filed, each with the id and account of its own
        // job.
        for (int g = 0; g < 4; ++g) {
            QCOMPARE(store->groups().at(g).id, moved.at(g).id.toString(QUuid::WithoutBraces).toUpper());
            QCOMPARE(store->groups().at(g).tpaId, moved.at(g).tpaId);
        }
        // The marker moved with its job from place 0 to place 2, so groups are matched by job and
        // not by position.
        QCOMPARE(store->groups().at(2).cards.first().copy.title, std::optional<QString>(QStringLiteral("新标题")));
        QCOMPARE(store->groups().at(3).cards.size(), 2);

        // The edited group's job changes: its group is made from the job.
        moved[2].texts.append(copy(12));
        store->ingest(moved, accounts);
        QCOMPARE(store->groups().at(2).cards.size(), 2);
        // The edited title is gone because the group was made again from the job's own texts. An
        // edit to a generating group thus lasts only until its job changes.
        QCOMPARE(store->groups().at(2).cards.first().copy, copy(11));
        QCOMPARE(store->groups().at(2).id, moved.at(2).id.toString(QUuid::WithoutBraces).toUpper());

        // The accounts change: the generating groups are made again.
        store->ingest(moved, {account(3, {}, 2, QStringLiteral("大V"))});
        // Account 3 now has a source persona, and its job did not change, so the new label comes
        // from the accounts alone. Account 4 is no longer in the list and gets the default label.
        QCOMPARE(store->groups().at(0).personaText, QStringLiteral("用 @大V 的人设"));
        QCOMPARE(store->groups().at(1).personaText, QStringLiteral("自己的人设"));
    }

    // A history page that joins the groups of the filed jobs leaves them
    // other than the filing made them: the next filing makes the generating
    // ones from their jobs again.
    void aHistoryPageEndsWhatTheLastFilingMade()
    {
        const QList<GenJob> jobs{job(7, GenJob::Status::generating, {copy(71)})};
        store->ingest(jobs, {});
        HistoryRow row;
        row.id = 700;
        row.tpaId = 7;
        store->mergeHistoryRows({row}, {});
        // The job's copy 71 and the history row 700, in the one group of account 7.
        QCOMPARE(store->groups().first().cards.size(), 2);
        QCOMPARE(store->pendingCount(), 2);
        // The very same jobs as before, which would normally change nothing. After the merge the
        // group no longer matches its job, so the filing must not be skipped; it brings back copy
        // 71 alone.
        store->ingest(jobs, {});
        QCOMPARE(store->groups().size(), 1);
        QCOMPARE(store->groups().first().cards.size(), 1);
        QCOMPARE(store->pendingCount(), 1);
    }

    void pendingHistoryRequestAndPaging_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("hasMore");
        // A page with fewer than 100 rows ends the paging, even though 40 of 500 is far from the
        // announced total.
        QTest::newRow("short page") << 40 << qint64(500) << false;
        // A full page alone would suggest more, but 100 loaded of 100 announced means that there
        // is none.
        QTest::newRow("full page, total reached") << 100 << qint64(100) << false;
        QTest::newRow("full page, more to come") << 100 << qint64(250) << true;
    }

    void pendingHistoryRequestAndPaging()
    {
        QFETCH(int, rows);
        QFETCH(qint64, total);
        QFETCH(bool, hasMore);
        store->ingest({job(1, GenJob::Status::done, {copy(11)})}, {});
        store->setViewingAllPending(true);
        api->server.enqueue(kList, historyPage(rowsFrom(1000, rows, 7), total));
        awaitTask(store->loadPendingHistory({}, true));
        const QJsonObject body = api->only(kList).jsonBody().toObject();
        // The whole body is compared, so a key added, dropped or renamed fails the test as well as
        // a wrong value. Pages are counted from 1.
        QCOMPARE(body,
                 (QJsonObject{{QStringLiteral("tpa_id"), 0},
                              {QStringLiteral("index"), 1},
                              {QStringLiteral("size"), 100},
                              {QStringLiteral("types"), QJsonArray()},
                              {QStringLiteral("has_video"), 0},
                              {QStringLiteral("title"), QString()}}));
        QCOMPARE(store->historyLoaded(), rows);
        QCOMPARE(store->historyTotal(), std::optional<int>(int(total)));
        QCOMPARE(store->historyHasMore(), hasMore);
        QCOMPARE(store->canLoadMoreHistory(), hasMore);
        QCOMPARE(store->historyIndex(), 1);
        QVERIFY(!store->recovering());
        QCOMPARE(store->groups().size(), 1); // the batch group is gone
        QCOMPARE(store->groups().first().id, QStringLiteral("tpa-7"));
    }

    // Needs a store of its own, because the loopback pages carry a count. Without a total, a full
    // page of 100 rows has to be taken as a sign that more may follow.
    void fullPageWithoutTotalHasMore()
    {
        ReviewStore noTotal(std::make_shared<NoTotalService>(), ledger);
        awaitTask(noTotal.loadPendingHistory({}, true));
        QCOMPARE(noTotal.historyLoaded(), 100);
        QCOMPARE(noTotal.historyTotal(), std::nullopt);
        QVERIFY(noTotal.historyHasMore());
        QVERIFY(noTotal.canLoadMoreHistory());
    }

    // Pages of a back-end announcing 10^12 copies (the test's server runs
    // out after 300 pages): the paging ends at the page cap, at a page that
    // repeats what was shown, or at a page longer than asked (cut to 100).
    void pendingHistoryPagingIsBounded_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("loaded");
        QTest::newRow("new copies on every page") << u"fresh"_qs << ReviewStore::kHistoryPageCap
                                                  << ReviewStore::kHistoryPageCap * ReviewStore::kHistoryPageSize;
        // The second page brings the same 100 ids again. Nothing new means the end, after 2
        // requests and with 100 copies kept.
        QTest::newRow("page 1 for every index") << u"same"_qs << 2 << 100;
        // The page has four times the rows asked for. The first 100 are kept and no second page is
        // requested.
        QTest::newRow("400 copies to a page of 100") << u"long"_qs << 1 << 100;
    }

    void pendingHistoryPagingIsBounded()
    {
        QFETCH(QString, shape);
        QFETCH(int, pages);
        QFETCH(int, loaded);
        // A handler answers by the index asked for, since the number of requests is not known
        // beforehand as it is with queued answers.
        api->server.setHandler([shape](const TestServer::RecordedRequest &r) {
            const int index = r.jsonBody().toObject().value(u"index").toInt();
            const int size = shape == u"long"_qs ? 400 : 100;
            // For new copies the first id follows from the index: page 2 of 100 starts at (2 - 1)
            // * 100 + 1 = 101. In the "same" shape each page starts at 1 again.
            const quint64 first = shape == u"same"_qs ? 1 : quint64(index - 1) * quint64(size) + 1;
            return historyPage(index <= 300 ? rowsFrom(first, size, 7) : QJsonArray(), 1000000000000, index);
        });
        awaitTask(store->loadPendingHistory({}, true));
        // The second condition ends the loop after at most 301 requests. A store that no longer
        // stops by itself then fails the comparison below instead of running on.
        while (store->historyHasMore() && api->server.requestCount() <= 300)
            awaitTask(store->loadPendingHistory({}, false));
        qInfo("%s: %d pages read, %d copies kept", qPrintable(shape), api->server.requestCount(),
              store->historyLoaded());
        QCOMPARE(api->server.requestCount(), pages);
        QCOMPARE(store->historyLoaded(), loaded);
        QVERIFY(!store->canLoadMoreHistory());
    }

    void pendingHistoryMergesPages()
    {
        const QList<TPAccount> accounts{account(5, QStringLiteral("老街面馆"), 2, QStringLiteral("小美")),
                                        account(6, QString())};
        // Ids 100 to 197 for account 5; with the two rows added below it is a full page of 100, so
        // the next one may be loaded.
        QJsonArray first = rowsFrom(100, 98, 5);
        first.append(historyRow(900, 6, QStringLiteral("行号昵称")));
        first.append(historyRow(901, 8, std::nullopt, QStringLiteral("2026-02-02")));
        api->server.enqueue(kList, historyPage(first, 300));
        awaitTask(store->loadPendingHistory(accounts, true));
        QCOMPARE(store->groups().size(), 3);
        // The name from the account list comes first, then the nickname in the row, and last a
        // text made from the account id. Accounts 5, 6 and 8 cover the three cases in that order.
        QCOMPARE(store->groups().at(0).accountName, QStringLiteral("老街面馆"));
        QCOMPARE(store->groups().at(0).personaText, QStringLiteral("用 @小美 的人设"));
        QCOMPARE(store->groups().at(0).sourceLabel, QStringLiteral("往期待选"));
        QCOMPARE(store->groups().at(0).state, ReviewStore::GroupState::ready());
        QCOMPARE(store->groups().at(1).accountName, QStringLiteral("行号昵称")); // empty nickname in the list
        QCOMPARE(store->groups().at(2).accountName, QStringLiteral("账号 8"));
        QCOMPARE(store->groups().at(2).personaText, QStringLiteral("自己的人设"));
        // A confirmed_at in the row makes the card picked, the same way as a confirmedAt in a
        // job's copy.
        QVERIFY(store->groups().at(2).cards.first().confirmed);
        QCOMPARE(store->groups().at(2).cards.first().copy,
                 (OralCopy{901, QStringLiteral("历史901"), QStringLiteral("历史正文901"), 2, QStringLiteral("2026-02-02")}));
        QVERIFY(store->historyHasMore());

        // The next page: a row shifted over from page 1 is skipped; a new row
        // of account 5 joins its group at the end.
        QJsonArray second;
        second.append(historyRow(197, 5));
        second.append(historyRow(300, 5));
        api->server.enqueue(kList, historyPage(second, 300, 2));
        awaitTask(store->loadPendingHistory(accounts, false));
        QCOMPARE(api->server.requestsTo(kList).last().jsonBody().toObject().value(u"index").toInt(), 2);
        // Loaded counts distinct copies: 100 from the first page and one from the second, as 197
        // was there already.
        QCOMPARE(store->historyLoaded(), 101);
        QCOMPARE(store->historyIndex(), 2);
        QCOMPARE(store->groups().size(), 3);
        // The 98 copies of the first page and the new 300, which goes to the end.
        QCOMPARE(store->groups().at(0).cards.size(), 99);
        QCOMPARE(store->groups().at(0).cards.last().copy.id, quint64(300));
        // Two rows are a short page, so the paging ends although 101 is below the announced 300.
        QVERIFY(!store->historyHasMore());
    }

    // A fresh load clears the desk when its page arrives, not when it is asked for. If the read
    // fails, the batch is still there, and the pending view stays open so that the user can try
    // again.
    void pendingHistoryFailureKeepsTheDesk()
    {
        store->ingest({job(1, GenJob::Status::done, {copy(11)})}, {});
        store->setViewingAllPending(true);
        api->server.enqueue(kList, businessError(QStringLiteral("历史读不到")));
        awaitTask(store->loadPendingHistory({}, true));
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("历史读不到")));
        QCOMPARE(store->groups().size(), 1);
        QCOMPARE(store->groups().first().tpaId, quint64(1));
        QVERIFY(store->viewingAllPending());
        QVERIFY(!store->recovering());
    }

    // A second load during a running one returns without sending anything; otherwise the same page
    // would be read twice. The running load then ends normally with its 3 rows.
    void pendingHistoryOneAtATime()
    {
        api->server.enqueue(kList, historyPage(rowsFrom(1, 3, 2), 3).asHeld());
        auto first = store->loadPendingHistory({}, true);
        QVERIFY(api->server.waitForHeld(1));
        QVERIFY(store->recovering());
        awaitTask(store->loadPendingHistory({}, true));
        QCOMPARE(api->server.requestCount(), 1);
        api->server.releaseHeld();
        awaitTask(std::move(first));
        QCOMPARE(store->historyLoaded(), 3);
    }

    // A page that answers after an ingest reset the paging never lands in
    // the new batch's groups.
    void latePageIsDropped()
    {
        store->ingest({job(1, GenJob::Status::done, {copy(11)})}, {});
        store->setViewingAllPending(true);
        api->server.enqueue(kList, historyPage(rowsFrom(1, 2, 1), 2).asHeld());
        auto loading = store->loadPendingHistory({}, true);
        QVERIFY(api->server.waitForHeld(1));
        // The new batch closes the pending view and resets the paging while the page is still
        // held. When the page arrives, the load has to notice that it belongs to the old view and
        // drop its rows.
        store->ingest({job(3, GenJob::Status::done, {copy(31)})}, {});
        api->server.releaseHeld();
        awaitTask(std::move(loading));
        QCOMPARE(store->groups().size(), 1);
        QCOMPARE(store->groups().first().cards.size(), 1);
        QCOMPARE(store->groups().first().cards.first().copy.id, quint64(31));
        QCOMPARE(store->historyLoaded(), 0);
        // Dropping the page must still end the loading state, or later loads would be refused as
        // if one were running.
        QVERIFY(!store->recovering());
    }

    void destroyedWhileConfirming()
    {
        store->ingest({job(1, GenJob::Status::done, {copy(11)})}, {});
        api->server.enqueue(kConfirm, ok().asHeld());
        // The task is kept in the test, so it lives on after the store and can be awaited once the
        // store is gone.
        auto running = store->confirm(11);
        QVERIFY(api->server.waitForHeld(1));
        store.reset();
        // The confirmation went with the store: the server sees it dropped.
        TestMain::drainEvents();
        QCOMPARE(Settle::repliesInFlight(*api), 0);
        // The server learns of the dropped connection through the event loop, so this is retried
        // for a while instead of being checked once.
        QTRY_COMPARE(api->server.openCount(), 0);
        QCOMPARE(api->server.heldCount(), 0);
        api->server.releaseHeld();
        // The task must come to its end without the store and must not touch its members any more.
        awaitTask(std::move(running));
        QVERIFY(Settle::untilIdle(*api));
        // The dropped confirm was not sent a second time.
        QCOMPARE(api->server.requestsTo(kConfirm).size(), 1);
    }

    void destroyedWhilePaging()
    {
        api->server.enqueue(kList, historyPage(rowsFrom(1, 2, 1), 2).asHeld());
        auto loading = store->loadPendingHistory({}, true);
        QVERIFY(api->server.waitForHeld(1));
        store.reset();
        // Awaited before anything is released, so the load must end because the store went and not
        // because an answer came.
        awaitTask(std::move(loading));
        // The page read went with the store, and no further page was asked for.
        TestMain::drainEvents();
        QCOMPARE(Settle::repliesInFlight(*api), 0);
        QTRY_COMPARE(api->server.openCount(), 0);
        QCOMPARE(api->server.heldCount(), 0);
        api->server.releaseHeld();
        QVERIFY(Settle::untilIdle(*api));
        // The page that was running when the store went is the one request; the paging did not go
        // on to another.
        QCOMPARE(api->server.requestCount(), 1);
    }
};

// Supplies the program's entry point for this class. The moc output is included below because a
// Q_OBJECT class defined in a source file needs its generated code in the same translation unit.
TESSARAN_TEST_MAIN(TestReviewStore)
#include "tst_reviewstore.moc"
