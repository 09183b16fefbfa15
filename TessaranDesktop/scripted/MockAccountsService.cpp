/*
 * Plays the accounts server from memory for scripted runs. Launch flags become Options, the
 * constructor fills m_accounts from the samples, and each call waits its turn in m_queue before it
 * reads or changes m_accounts, the benchmark lists or the retried ids. With lostAnswers on, some
 * adding and retrying calls throw a network error either before or after their change, so a caller
 * meets both outcomes behind the same error. Changes last as long as the service object does.
 */
#include "scripted/MockAccountsService.h"

#include "accounts/ExpiryDayFormatter.h"
#include "accounts/MonthlyOverview.h"
#include "client/APIError.h"
#include "client/LaunchArgs.h"
#include "scripted/MockAccountsSamples.h"

namespace {

// A flag takes effect only in a mock login run; the option getters below all pass through this
// check.
bool scriptedFlag(const QString &flag)
{
    return isMockLoginRun() && hasLaunchFlag(flag);
}

// Thrown inside a coroutine, the error reaches whoever awaits the task. It is the same whether or
// not the change was made, so the caller cannot tell the two apart.
[[noreturn]] void loseAnswer()
{
    throw APIError::network(QStringLiteral("Connection closed"), QNetworkReply::RemoteHostClosedError);
}

} // namespace

bool MockAccountsService::longSearchEnabled()
{
    // Evaluated on the first call and then kept, as in the other getters here, so later services
    // in the process see the same answer.
    static const bool value = scriptedFlag(QStringLiteral("-uiTestLongSearch"));
    return value;
}

std::optional<qint64> MockAccountsService::slowRenewDelay()
{
    // Without the flag there is no value at all, which lets renewSubscription skip the wait
    // completely.
    static const std::optional<qint64> value =
        scriptedFlag(QStringLiteral("-uiTestSlowRenew")) ? std::optional<qint64>(slowRenewMs) : std::nullopt;
    return value;
}

bool MockAccountsService::benchFreeEnabled()
{
    static const bool value = scriptedFlag(QStringLiteral("-uiTestBenchFree"));
    return value;
}

bool MockAccountsService::benchRetryEnabled()
{
    static const bool value = scriptedFlag(QStringLiteral("-uiTestBenchRetry"));
    return value;
}

bool MockAccountsService::benchRefundedEnabled()
{
    static const bool value = scriptedFlag(QStringLiteral("-uiTestBenchRefunded"));
    return value;
}

bool MockAccountsService::lostAnswersEnabled()
{
    static const bool value = scriptedFlag(QStringLiteral("-uiTestLostAnswers"));
    return value;
}

// Sets everything except the clock, which the constructor passes through Clock::required.
MockAccountsService::Options MockAccountsService::Options::fromProcess(bool empty)
{
    Options options;
    options.empty = empty;
    options.longSearch = longSearchEnabled();
    options.slowRenewDelayMs = slowRenewDelay();
    options.benchFree = benchFreeEnabled();
    options.benchRetry = benchRetryEnabled();
    options.benchRefunded = benchRefundedEnabled();
    options.lostAnswers = lostAnswersEnabled();
    return options;
}

std::shared_ptr<MockAccountsService> MockAccountsService::create(Options options)
{
    // The methods call shared_from_this, which needs an object already owned by a shared_ptr;
    // creating the service here provides that.
    return std::shared_ptr<MockAccountsService>(new MockAccountsService(std::move(options)));
}

// The comma operator checks the clock before the options are moved from. m_queue then takes its
// clock from m_options, not from the emptied parameter, so m_options has to stay declared before
// m_queue.
MockAccountsService::MockAccountsService(Options options)
    : m_options((Clock::required(options.clock, "MockAccountsService"), std::move(options)))
    , m_queue(0, m_options.clock)
{
    // The sample expiry times are fixed at construction and do not move when the clock advances
    // later.
    if (!m_options.empty)
        m_accounts = MockAccountsSamples::sampleAccounts(m_options.clock->now());
}

// Counts 30 days from now, not from the old end: an account with 23 days left ends up with 30, not
// 53.
TPAccount MockAccountsService::renewed(TPAccount account, const QDateTime &now)
{
    account.vipExpiryTime = MockAccountsSamples::expiryAfterDays(now, 30);
    account.isVip = true;
    return account;
}

TPAccount MockAccountsService::withPersona(TPAccount account, qint64 mode, std::optional<quint64> sourceTpaId,
                                           std::optional<QString> sourceNickname)
{
    account.personaMode = mode;
    // A missing source is stored as id 0.
    account.personaSourceTpaId = sourceTpaId.value_or(0);
    // Mode 0 drops the source nickname even when a source id was passed.
    account.personaSourceNickname = mode == 0 ? std::nullopt : sourceNickname;
    // Mode 1 also moves the account to status 3; other modes leave the status as it was.
    if (mode == 1)
        account.status = 3;
    return account;
}

QCoro::Task<QList<TPAccount>> MockAccountsService::listAccounts(std::optional<QString> keyword, CancelToken /*cancel*/)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    // A copy: QCoro moves from a non-const lvalue that is co_returned.
    if (!keyword || keyword->isEmpty())
        co_return QList<TPAccount>(m_accounts);
    QList<TPAccount> matched;
    // as_const keeps the loop from detaching the implicitly shared list.
    for (const TPAccount &account : std::as_const(m_accounts)) {
        if (account.nickname.contains(*keyword, Qt::CaseSensitive))
            matched.append(account);
    }
    co_return matched;
}

QCoro::Task<QList<SearchedUser>> MockAccountsService::searchUsers(QString keyword, CancelToken /*cancel*/)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    // With this option even an empty keyword gets the generated results.
    if (m_options.longSearch)
        co_return longSearchResults(keyword);
    QList<SearchedUser> kept;
    for (const SearchedUser &user : sampleSearchUsers()) {
        // An empty keyword keeps all the samples. Matching is case-sensitive: "noodle" finds
        // "noodlefan", while "Noodle" finds nothing and goes on to the generated results below.
        if (keyword.isEmpty() || user.nickName.contains(keyword, Qt::CaseSensitive)
            || user.uniqueId.contains(keyword, Qt::CaseSensitive))
            kept.append(user);
    }
    // The trim keeps a keyword made only of spaces from producing generated users; it gets an
    // empty list.
    if (kept.isEmpty() && !keyword.trimmed().isEmpty())
        co_return longSearchResults(keyword);
    co_return kept;
}

QCoro::Task<void> MockAccountsService::addAccount(SearchedUser user, CancelToken /*cancel*/)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    // Counts every call, lost or not. With lostAnswers on, n = 0 fails before the account is
    // added, n = 3 fails after it, n = 6 before it again, and the calls between succeed.
    const qint64 n = m_adds++;
    const bool lost = m_options.lostAnswers && n % 3 == 0;
    if (lost && (n / 3) % 2 == 0)
        loseAnswer();
    // Raised only once the early loss is ruled out, so a call that adds nothing uses up no id.
    ++m_nextId;
    TPAccount account;
    account.id = m_nextId;
    account.nickname = user.nickName;
    account.avatar = user.avatarUrl;
    account.fansCount = user.fansCnt;
    account.status = 2;
    account.videoCount = user.publishCnt;
    account.vipExpiryTime = MockAccountsSamples::expiryAfterDays(m_options.clock->now(), 30);
    account.isVip = true;
    account.secUserId = user.userId;
    account.personaMode = 0;
    account.personaSourceTpaId = 0;
    m_accounts.append(account);
    // The account is already in m_accounts here. No check for duplicates is made, so a caller that
    // repeats the call gets a second account with a new id.
    if (lost)
        loseAnswer();
}

QCoro::Task<RenewResult> MockAccountsService::renewSubscription(quint64 tpaId, std::optional<QString> requestId, CancelToken /*cancel*/)
{
    Q_UNUSED(requestId) // a repeated request id renews again
    const auto self = shared_from_this();
    // The slow-renewal wait comes before the queue, so that it holds up only
    // this renewal and never the calls behind it.
    if (m_options.slowRenewDelayMs)
        co_await sleepFor(*m_options.slowRenewDelayMs, CancelToken(), m_options.clock);
    const auto turn = co_await m_queue.enter();
    // Read after the wait and the queue, so the 30 days start when the renewal takes effect. The
    // stored end and the returned day both use this one reading.
    const QDateTime now = m_options.clock->now();
    // An id that matches no account changes nothing, and the call still returns a date.
    for (TPAccount &account : m_accounts) {
        if (account.id == tpaId) {
            account = renewed(account, now);
            break;
        }
    }
    RenewResult result;
    result.expiresAt = sampleDayText(now, 30);
    result.replayed = false;
    co_return result;
}

QCoro::Task<SubscriptionStatus> MockAccountsService::fetchSubscriptionStatus(quint64 tpaId, CancelToken /*cancel*/)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    SubscriptionStatus status;
    for (const TPAccount &account : std::as_const(m_accounts)) {
        if (account.id != tpaId)
            continue;
        // An end below 1 counts as no subscription and returns the default status, the same answer
        // as for an unknown account.
        if (account.vipExpiryTime < 1)
            break;
        const QDateTime end = QDateTime::fromMSecsSinceEpoch(account.vipExpiryTime);
        // Decided by the end time alone, not by isVip. An end exactly equal to now already gives
        // 2.
        status.status = end > m_options.clock->now() ? 1 : 2;
        status.expiresAt = expiryDayFormatter().format(end);
        break;
    }
    co_return status;
}

std::optional<QString> MockAccountsService::benchNickname(quint64 benchTpaId) const
{
    // The samples come first, then the stored lists of all accounts, not just one. The fixture
    // rows are in neither, so their ids give nullopt.
    for (const BenchAccount &row : sampleBenchAccounts()) {
        if (row.id == benchTpaId)
            return row.nickname;
    }
    for (const QList<BenchAccount> &list : m_benchLists) {
        for (const BenchAccount &row : list) {
            if (row.id == benchTpaId)
                return row.nickname;
        }
    }
    return std::nullopt;
}

void MockAccountsService::applyPersona(quint64 tpaId, qint64 mode, std::optional<quint64> sourceTpaId)
{
    // Looked up once before the loop; an unknown source leaves the nickname unset while its id is
    // still stored.
    const std::optional<QString> nickname = sourceTpaId ? benchNickname(*sourceTpaId) : std::nullopt;
    for (TPAccount &account : m_accounts) {
        if (account.id == tpaId) {
            account = withPersona(account, mode, sourceTpaId, nickname);
            return;
        }
    }
}

QCoro::Task<void> MockAccountsService::setPersonaMode(quint64 tpaId, qint64 mode, std::optional<quint64> sourceTpaId, CancelToken /*cancel*/)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    applyPersona(tpaId, mode, sourceTpaId);
}

QCoro::Task<void> MockAccountsService::borrowPersona(quint64 tpaId, quint64 benchTpaId, CancelToken /*cancel*/)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    // Borrowing is mode 1 with a source, so withPersona also sets the account's status to 3.
    applyPersona(tpaId, 1, benchTpaId);
}

// Sample data

const QList<BenchAccount> &MockAccountsService::sampleBenchAccounts()
{
    // The namespace has to be written out: an unqualified call would find this member itself and
    // recurse without end. The same holds for the forwarders below.
    return MockAccountsSamples::sampleBenchAccounts();
}

const QList<SearchedUser> &MockAccountsService::sampleSearchUsers()
{
    return MockAccountsSamples::sampleSearchUsers();
}

QList<SearchedUser> MockAccountsService::longSearchResults(const QString &keyword)
{
    return MockAccountsSamples::longSearchResults(keyword);
}

const QStringList &MockAccountsService::longSearchSuffixes()
{
    return MockAccountsSamples::longSearchSuffixes();
}

QString MockAccountsService::sampleLastOutputText(const QDateTime &now, int daysAgo, const QString &time)
{
    return MockAccountsSamples::sampleLastOutputText(now, daysAgo, time);
}

QString MockAccountsService::sampleDayText(const QDateTime &now, int days)
{
    return MockAccountsSamples::sampleDayText(now, days);
}

// Benchmark lists and monthly overviews

QList<BenchAccount> MockAccountsService::currentBenchList(quint64 tpaId) const
{
    const auto stored = m_benchLists.constFind(tpaId);
    // An empty stored list still counts as stored, so an account whose rows were all deleted does
    // not get the samples back.
    return stored != m_benchLists.constEnd() ? *stored : sampleBenchAccounts();
}

// Takes and returns the row by value, so the fixture is rebuilt on each read and the retry is laid
// over the copy.
BenchAccount MockAccountsService::applyRetriedFixture(BenchAccount row) const
{
    if (m_retriedFixtureIds.contains(row.id)) {
        row.benchStatus = 1;
        row.benchRefunded = false;
    }
    return row;
}

QList<BenchAccount> MockAccountsService::listedBenchmarks(quint64 tpaId) const
{
    QList<BenchAccount> list = currentBenchList(tpaId);
    const auto has = [&list](quint64 id) {
        return std::any_of(list.cbegin(), list.cend(), [id](const BenchAccount &row) { return row.id == id; });
    };
    // The id check prevents a double row if the list ever holds the fixture's id itself.
    if (m_options.benchRetry && !has(MockAccountsSamples::retryFixtureId))
        list.append(applyRetriedFixture(MockAccountsSamples::retryFixture()));
    if (m_options.benchRefunded && !has(MockAccountsSamples::refundedFixtureId))
        list.append(applyRetriedFixture(MockAccountsSamples::refundedFixture()));
    return list;
}

quint64 nextMockBenchId(const QList<BenchAccount> &list)
{
    QSet<quint64> taken{MockAccountsSamples::retryFixtureId, MockAccountsSamples::refundedFixtureId};
    for (const BenchAccount &row : list)
        taken.insert(row.id);
    // The size is only a starting point. After 902 is deleted from the samples, two rows remain
    // and 903 comes up first; it is taken, so the result is 904.
    quint64 candidate = quint64(list.size()) + 901;
    while (taken.contains(candidate))
        ++candidate;
    return candidate;
}

QCoro::Task<QList<BenchAccount>> MockAccountsService::listBenchmarks(quint64 tpaId, CancelToken /*cancel*/)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    co_return listedBenchmarks(tpaId);
}

QCoro::Task<BenchPage> MockAccountsService::listPersonaBenchmarks(quint64 tpaId, CancelToken /*cancel*/)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    BenchPage page;
    page.list = listedBenchmarks(tpaId);
    // Set only when the option is on; otherwise the field keeps the default of BenchPage.
    if (m_options.benchFree)
        page.benchFree = true;
    co_return page;
}

MockAccountsService::Fate MockAccountsService::nextFate(BenchCall kind)
{
    // Returns before the counter moves, so calls made with the option off do not shift the
    // pattern.
    if (!m_options.lostAnswers)
        return Fate::Answered;
    // Each kind of call has its own counter, so attaching does not disturb the pattern of retries.
    // The array needs a slot for every BenchCall value used here.
    const qint64 n = m_benchCalls[int(kind)]++;
    if (n % 3 != 0)
        return Fate::Answered;
    // Reached for every third call: n = 0 gives LostUnmade, n = 3 LostMade, n = 6 LostUnmade
    // again.
    return (n / 3) % 2 == 0 ? Fate::LostUnmade : Fate::LostMade;
}

QCoro::Task<void> MockAccountsService::addBenchmarkUser(quint64 tpaId, SearchedUser user, CancelToken /*cancel*/)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    // Drawn once, since nextFate advances the counter; the same value decides both the loss before
    // the change and the one after it.
    const Fate fate = nextFate(BenchCall::Attach);
    if (fate == Fate::LostUnmade)
        loseAnswer();
    QList<BenchAccount> list = currentBenchList(tpaId);
    BenchAccount added;
    added.id = nextMockBenchId(list);
    added.nickname = user.nickName;
    added.fansCount = user.fansCnt;
    added.benchStatus = 1;
    added.secUserId = user.userId;
    list.append(added);
    m_benchLists.insert(tpaId, list);
    // Comes after the insert, so the new row shows up in the next listing although the caller got
    // an error.
    if (fate == Fate::LostMade)
        loseAnswer();
}

QCoro::Task<void> MockAccountsService::addBenchmark(quint64 tpaId, quint64 benchTpaId, CancelToken /*cancel*/)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    // Uses the list as shown, not the stored one, because the refunded fixture appears only there.
    const QList<BenchAccount> listed = listedBenchmarks(tpaId);
    // Only a refunded failure outside the benchFree option counts as charged. The retry fixture
    // has status 3 but no refund, so its retry is always answered.
    const bool charged = !m_options.benchFree && std::any_of(listed.cbegin(), listed.cend(), [benchTpaId](const BenchAccount &row) {
        return row.id == benchTpaId && row.benchStatus == 3 && row.benchRefunded == true;
    });
    // Uncharged calls leave the counter alone. For the refunded fixture with lostAnswers on, the
    // first retry is lost and changes nothing; the second is answered and sets status 1, so a
    // third is no longer charged.
    const Fate fate = charged ? nextFate(BenchCall::Reanalyse) : Fate::Answered;
    if (fate == Fate::LostUnmade)
        loseAnswer();
    // Must follow the early loss, or a retry reported as never made would still show as running.
    // It covers the fixtures, while the loop below covers rows in a stored list.
    m_retriedFixtureIds.insert(benchTpaId);
    const auto stored = m_benchLists.find(tpaId);
    if (stored != m_benchLists.end()) {
        for (BenchAccount &row : *stored) {
            if (row.id == benchTpaId) {
                row.benchStatus = 1;
                row.benchRefunded = false;
                break;
            }
        }
    }
    if (fate == Fate::LostMade)
        loseAnswer();
}

QCoro::Task<void> MockAccountsService::deleteBenchmark(quint64 tpaId, quint64 benchTpaId, CancelToken /*cancel*/)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    QList<BenchAccount> list = currentBenchList(tpaId);
    // An id that is not in the list removes nothing, yet the account still gets its own stored
    // copy.
    list.removeIf([benchTpaId](const BenchAccount &row) { return row.id == benchTpaId; });
    m_benchLists.insert(tpaId, list);
}

QCoro::Task<AccountMonthlyCopy> MockAccountsService::fetchMonthlyCopy(quint64 tpaId, DateInterval month, CancelToken)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    // The rows are regenerated from the clock on each call, so the same month can give different
    // row times later on.
    co_return summarizeMonthlyCopy(sampleOverviewCopyRows(tpaId, month, *m_options.clock), month,
                                   false);
}

QCoro::Task<AccountMonthlyVideo> MockAccountsService::fetchMonthlyVideo(quint64 tpaId, DateInterval month, CancelToken)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    co_return summarizeMonthlyVideo(sampleOverviewTaskRows(month, *m_options.clock), tpaId, month,
                                    false);
}

QCoro::Task<AccountMonthlyConsume> MockAccountsService::fetchMonthlyConsume(quint64 tpaId, DateInterval month, CancelToken)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    co_return summarizeMonthlyConsume(sampleOverviewBillRows(tpaId, month, *m_options.clock),
                                      month, false);
}
