/*
 * Carries out the account, subscription, benchmark and persona operations as HTTP requests through
 * a shared APIClient. For most operations a helper of the unnamed namespace builds the query or
 * body, the coroutine keeps it in a local while it awaits the client, and the typed answer goes
 * back whole or as its list. The monthly figures are passed on to the functions of
 * MonthlyOverview, which page through longer lists. The client is held by plain pointer, so it has
 * to outlive the service and the requests still running.
 */
#include "accounts/HTTPAccountsService.h"

#include "accounts/MonthlyOverview.h"
#include "client/APIClient.h"
#include "client/FetchAllPages.h"

#include <QJsonObject>

// Request shapes are built outside the coroutines. Ids, counts and modes go
// into bodies as JSON numbers, into queries as decimal texts.
namespace {

const QString kListPath = QStringLiteral("api/v1/platform/getPlatformAccountList");
const QString kSearchPath = QStringLiteral("api/v1/platform/searchUser");
const QString kAddAccountPath = QStringLiteral("api/v1/platform/addPlatformAccount");
const QString kRenewPath = QStringLiteral("api/v1/platform/renewSubscription");
const QString kStatusPath = QStringLiteral("api/v1/platform/subscriptionStatus");
const QString kPersonaModePath = QStringLiteral("api/v1/platform/setPersonaMode");
const QString kBorrowPath = QStringLiteral("api/v1/platform/borrowPersona");
const QString kBenchListPath = QStringLiteral("api/v1/topic/getBenchmarkAccount");
const QString kBenchAddPath = QStringLiteral("api/v1/topic/addBenchmarkAccount");
const QString kBenchDeletePath = QStringLiteral("api/v1/topic/deleteBenchmarkAccount");

// QJsonValue takes qint64 but has no constructor for quint64, hence the cast; ids up to 2^63 - 1
// keep their value.
QJsonValue idValue(quint64 id)
{
    return QJsonValue(qint64(id));
}

// One constant for both the size asked for and the cut in listAccounts, so that the two cannot
// drift apart.
constexpr int kListPageSize = HTTPAccountsService::listPageSize;

QueryItems listQuery(const std::optional<QString> &keyword)
{
    QueryItems query{{QStringLiteral("page"), QStringLiteral("1")},
                     {QStringLiteral("page_size"), QString::number(kListPageSize)}};
    // An empty keyword counts as none here and the key is left out, unlike in searchQuery.
    if (keyword && !keyword->isEmpty())
        query.append({QStringLiteral("keyword"), *keyword});
    return query;
}

// The keyword is sent also when empty.
QueryItems searchQuery(const QString &keyword)
{
    return {{QStringLiteral("keyword"), keyword}};
}

QueryItems benchListQuery(quint64 tpaId)
{
    return {{QStringLiteral("personal_tpa_id"), QString::number(tpaId)}};
}

QueryItems statusQuery(quint64 tpaId)
{
    return {{QStringLiteral("tpa_id"), QString::number(tpaId)}};
}

// The platform account fields of addPlatformAccount, for both kinds of add.
QJsonObject platformAccountBody(const SearchedUser &user)
{
    // A user without an avatar is sent with an empty text, so the key is present in each body.
    return QJsonObject{{QStringLiteral("platform_code"), QStringLiteral("douyin")},
                       {QStringLiteral("platform_user_id"), user.userId},
                       {QStringLiteral("nickname"), user.nickName},
                       {QStringLiteral("avatar"), user.avatarUrl.value_or(QString())},
                       {QStringLiteral("fans_count"), user.fansCnt}};
}

// Goes to the same path as addBenchmarkUserBody with the same account fields; only the flag,
// need_relation here and light_mode there, tells the two adds apart.
QJsonObject addAccountBody(const SearchedUser &user)
{
    QJsonObject body = platformAccountBody(user);
    body.insert(QStringLiteral("need_relation"), true);
    return body;
}

QJsonObject addBenchmarkUserBody(const SearchedUser &user)
{
    QJsonObject body = platformAccountBody(user);
    body.insert(QStringLiteral("light_mode"), true);
    return body;
}

QJsonObject renewBody(quint64 tpaId, const std::optional<QString> &requestId)
{
    QJsonObject body{{QStringLiteral("tpa_id"), idValue(tpaId)}};
    // An empty request id is treated like a missing one, so the back-end gets either a real id or
    // no key at all.
    if (requestId && !requestId->isEmpty())
        body.insert(QStringLiteral("request_id"), *requestId);
    return body;
}

// Attach and delete share this body; the path alone decides which of them happens.
QJsonObject benchBody(quint64 tpaId, quint64 benchTpaId)
{
    return QJsonObject{{QStringLiteral("personal_tpa_id"), idValue(tpaId)},
                       {QStringLiteral("bench_tpa_id"), idValue(benchTpaId)}};
}

// source_tpa_id is sent in every case, as 0 when the caller gives no source.
QJsonObject personaModeBody(quint64 tpaId, qint64 mode, std::optional<quint64> sourceTpaId)
{
    return QJsonObject{{QStringLiteral("tpa_id"), idValue(tpaId)},
                       {QStringLiteral("mode"), mode},
                       {QStringLiteral("source_tpa_id"), idValue(sourceTpaId.value_or(0))}};
}

// The managed account is "my_tpa_id" here, "tpa_id" in personaModeBody and "personal_tpa_id" in
// benchBody: the same id under three keys, which cannot be swapped between the bodies.
QJsonObject borrowBody(quint64 tpaId, quint64 benchTpaId)
{
    return QJsonObject{{QStringLiteral("my_tpa_id"), idValue(tpaId)}, {QStringLiteral("bench_tpa_id"), idValue(benchTpaId)}};
}

} // namespace

// Stores the address without taking ownership.
HTTPAccountsService::HTTPAccountsService(APIClient &client)
    : m_client(&client)
{
}

QCoro::Task<QList<TPAccount>> HTTPAccountsService::listAccounts(std::optional<QString> keyword, CancelToken cancel)
{
    // As a named local the query lives in the coroutine frame and so stays valid until the request
    // has ended.
    const auto query = listQuery(keyword);
    TPAccountPage page = co_await m_client->get<TPAccountPage>(kListPath, query, cancel);
    // The cut holds even if the back-end ignores page_size: of 250 rows, 200 are returned.
    co_return boundPage(std::move(page.list), kListPageSize).items;
}

QCoro::Task<QList<SearchedUser>> HTTPAccountsService::searchUsers(QString keyword, CancelToken cancel)
{
    const auto query = searchQuery(keyword);
    const SearchPage page = co_await m_client->get<SearchPage>(kSearchPath, query, cancel);
    co_return page.list;
}

QCoro::Task<void> HTTPAccountsService::addAccount(SearchedUser user, CancelToken cancel)
{
    const auto body = addAccountBody(user);
    co_await m_client->postVoid(kAddAccountPath, body, cancel);
}

QCoro::Task<RenewResult> HTTPAccountsService::renewSubscription(quint64 tpaId, std::optional<QString> requestId, CancelToken cancel)
{
    const auto body = renewBody(tpaId, requestId);
    co_return co_await m_client->post<RenewResult>(kRenewPath, body, cancel);
}

QCoro::Task<QList<BenchAccount>> HTTPAccountsService::listBenchmarks(quint64 tpaId, CancelToken cancel)
{
    const auto query = benchListQuery(tpaId);
    const BenchPage page = co_await m_client->get<BenchPage>(kBenchListPath, query, cancel);
    co_return page.list;
}

// Sends the same request as listBenchmarks but returns the whole page, so the caller also gets
// benchFree.
QCoro::Task<BenchPage> HTTPAccountsService::listPersonaBenchmarks(quint64 tpaId, CancelToken cancel)
{
    const auto query = benchListQuery(tpaId);
    co_return co_await m_client->get<BenchPage>(kBenchListPath, query, cancel);
}

// Works in two steps: the user is first added as a platform account, then the id from that answer
// is attached to the managed account. If the first request throws, the second is not sent. If the
// second throws, the account added by the first remains, and the caller sees just the exception.
QCoro::Task<void> HTTPAccountsService::addBenchmarkUser(quint64 tpaId, SearchedUser user, CancelToken cancel)
{
    // The client is long-lived; the service itself is not touched after the
    // first suspension.
    APIClient *client = m_client;
    const auto addBody = addBenchmarkUserBody(user);
    const AddedAccount added = co_await client->post<AddedAccount>(kAddAccountPath, addBody, cancel);
    const auto attachBody = benchBody(tpaId, added.platformAccountId);
    co_await client->postVoid(kBenchAddPath, attachBody, cancel);
}

// The second step of addBenchmarkUser alone, for a benchmark whose id is already known.
QCoro::Task<void> HTTPAccountsService::addBenchmark(quint64 tpaId, quint64 benchTpaId, CancelToken cancel)
{
    const auto body = benchBody(tpaId, benchTpaId);
    co_await m_client->postVoid(kBenchAddPath, body, cancel);
}

QCoro::Task<void> HTTPAccountsService::deleteBenchmark(quint64 tpaId, quint64 benchTpaId, CancelToken cancel)
{
    const auto body = benchBody(tpaId, benchTpaId);
    co_await m_client->postVoid(kBenchDeletePath, body, cancel);
}

QCoro::Task<void> HTTPAccountsService::setPersonaMode(quint64 tpaId, qint64 mode, std::optional<quint64> sourceTpaId, CancelToken cancel)
{
    const auto body = personaModeBody(tpaId, mode, sourceTpaId);
    co_await m_client->postVoid(kPersonaModePath, body, cancel);
}

QCoro::Task<void> HTTPAccountsService::borrowPersona(quint64 tpaId, quint64 benchTpaId, CancelToken cancel)
{
    const auto body = borrowBody(tpaId, benchTpaId);
    co_await m_client->postVoid(kBorrowPath, body, cancel);
}

QCoro::Task<SubscriptionStatus> HTTPAccountsService::fetchSubscriptionStatus(quint64 tpaId, CancelToken cancel)
{
    const auto query = statusQuery(tpaId);
    co_return co_await m_client->get<SubscriptionStatus>(kStatusPath, query, cancel);
}

// A plain function, not a coroutine: it returns the task of the function it calls, whose frame
// owns the month and the token moved into it. The running task uses the client but not this
// service. The two methods below work the same way.
QCoro::Task<AccountMonthlyCopy> HTTPAccountsService::fetchMonthlyCopy(quint64 tpaId, DateInterval month, CancelToken cancel)
{
    return fetchMonthlyCopyOverHTTP(m_client, tpaId, std::move(month), std::move(cancel));
}

QCoro::Task<AccountMonthlyVideo> HTTPAccountsService::fetchMonthlyVideo(quint64 tpaId, DateInterval month, CancelToken cancel)
{
    return fetchMonthlyVideoOverHTTP(m_client, tpaId, std::move(month), std::move(cancel));
}

QCoro::Task<AccountMonthlyConsume> HTTPAccountsService::fetchMonthlyConsume(quint64 tpaId, DateInterval month, CancelToken cancel)
{
    return fetchMonthlyConsumeOverHTTP(m_client, tpaId, std::move(month), std::move(cancel));
}
