/*
 * Loads one page of saved copies from the copywriting service and holds it together with the
 * filters, the notice and the open rows. The rows are stored unfiltered and visibleRows filters
 * them on request, so a filter change needs no new call to the service. The filter setters signal
 * when a value really changed, and listeners then read the state back through the getters. The
 * static methods turn a row into labels, times and states without touching the store.
 */
#include "review/HistoryStore.h"

#include "accounts/SubscriptionStatus.h"
#include "client/APIError.h"
#include "client/DSColor.h"
#include "client/DateFormat.h"
#include "client/FetchAllPages.h"
#include "client/Graphemes.h"
#include "client/SessionPeriodToken.h"
#include "client/TextClipboard.h"
#include "client/Texts.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopywritingService.h"
#include "review/ReviewCardRef.h"
#include "review/ReviewStore.h"

#include <QRegularExpression>
#include <QUuid>

namespace {

const QString kAllAccounts = QStringLiteral("全部账号");
const QString kHistoryLabel = QStringLiteral("历史文案");
const QString kUsedLabel = QStringLiteral("已出片");

// Source labels in the order the type menu lists them.
const QStringList &labelOrder()
{
    // typeOptions walks this list, so a label that sourceLabel can return must stand here to be
    // offered as a filter.
    static const QStringList order{QStringLiteral("复刻"), QStringLiteral("对标"), QStringLiteral("想法"),
                                   QStringLiteral("带货"), QStringLiteral("随机写")};
    return order;
}

// Sets the field and tells whether that changed it. Callers signal on true, so setting an equal
// value again causes no refresh.
template<class T>
bool assign(T &field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace

// A null clipboard is replaced by the system one. The ledger is kept by address, so it must
// outlive the calls to makeReviewSeed.
HistoryStore::HistoryStore(std::shared_ptr<CopywritingService> service, ChargeLedger &ledger,
                           std::shared_ptr<TextClipboard> clipboard, int pageSize, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_ledger(&ledger)
    , m_clipboard(clipboard ? std::move(clipboard) : std::make_shared<SystemClipboard>())
    , m_pageSize(pageSize)
{
}

HistoryStore::~HistoryStore()
{
    // A load that is waiting for its answer finds its guard false afterwards and returns before it
    // touches a member.
    m_lifetime.end();
}

void HistoryStore::setAccounts(const QList<TPAccount> &accounts)
{
    if (assign(m_accounts, accounts))
        Q_EMIT accountsChanged();
}

void HistoryStore::setAccountFilter(std::optional<quint64> id)
{
    if (assign(m_accountFilter, id))
        Q_EMIT filtersChanged();
}

void HistoryStore::setTypeFilter(std::optional<QString> label)
{
    if (assign(m_typeFilter, std::move(label)))
        Q_EMIT filtersChanged();
}

void HistoryStore::setUnusedOnly(bool on)
{
    if (assign(m_unusedOnly, on))
        Q_EMIT filtersChanged();
}

void HistoryStore::clearNotice()
{
    if (assign(m_notice, std::optional<QString>()))
        Q_EMIT noticeChanged();
}

// Open rows are remembered by copy id, so they stay open through a reload or a filter change.
void HistoryStore::toggleExpanded(quint64 id)
{
    if (m_expandedIds.contains(id))
        m_expandedIds.remove(id);
    else
        m_expandedIds.insert(id);
    Q_EMIT expandedIdsChanged();
}

void HistoryStore::setLoading(bool on)
{
    if (assign(m_loading, on))
        Q_EMIT loadingChanged();
}

QCoro::Task<void> HistoryStore::load(CancelToken cancel)
{
    // The store can be destroyed during the wait below, so the guard is taken while it surely
    // exists.
    const auto alive = m_lifetime.guard();
    if (m_loading)
        co_return;
    setLoading(true);
    // Stopped by the caller's token and by the store's end.
    const CancelToken token;
    const CancelToken::CallbackId fromCaller = cancel.onCancel([token]() { token.cancel(); });
    const CancelToken::CallbackId fromStore = m_lifetime.token().onCancel([token]() { token.cancel(); });
    // This local share keeps the service alive for the call even when the store goes away
    // meanwhile.
    const std::shared_ptr<CopywritingService> service = m_service;
    std::exception_ptr error;
    FilteredHistory answer;
    try {
        answer = co_await service->listFiltered(0, 1, m_pageSize, QList<qint64>(), 0, QString(), token);
    } catch (...) {
        // Keeping the error for later lets success and failure run through the same removal of the
        // cancel callbacks.
        error = std::current_exception();
    }
    // The caller's token is a parameter of this coroutine and can be used whether or not the store
    // lives. The store's token is a member, so its callback is removed only after the alive check.
    cancel.removeOnCancel(fromCaller);
    if (!alive)
        co_return;
    m_lifetime.token().removeOnCancel(fromStore);
    if (error) {
        // A cancelled load leaves the rows and the error text as they were. The token is checked
        // too, because a stopped call may end in some other error than a cancellation.
        if (!isCancellation(error) && !token.isCancelled() && assign(m_errorMsg, std::optional(apiErrorText(error))))
            Q_EMIT errorMsgChanged();
        setLoading(false);
        co_return;
    }
    // The first page alone, never more than asked for: at most pageSize rows.
    m_rows = boundPage(std::move(answer.rows), m_pageSize).items;
    // The total is set before rowsChanged, since listeners read rows and total together for the
    // footer.
    m_total = answer.total;
    Q_EMIT rowsChanged();
    if (assign(m_errorMsg, std::optional<QString>()))
        Q_EMIT errorMsgChanged();
    // Loading ends last: a listener may start the next load from loadingChanged, and by then the
    // rows and the error text are settled.
    setLoading(false);
}

QList<HistoryRow> HistoryStore::visibleRows() const
{
    return filterRows(m_rows, m_accountFilter, m_typeFilter, m_unusedOnly);
}

// A row must pass every filter that is set, and the order of the rows is kept. With account 5 and
// unusedOnly, a row of account 5 whose usedTaskId is 31 is dropped, while one whose usedTaskId is
// 0 stays.
QList<HistoryRow> HistoryStore::filterRows(const QList<HistoryRow> &rows, std::optional<quint64> account,
                                           const std::optional<QString> &type, bool unusedOnly)
{
    QList<HistoryRow> kept;
    kept.reserve(rows.size());
    for (const HistoryRow &row : rows) {
        if (account && row.tpaId != *account)
            continue;
        if (unusedOnly && row.usedTaskId != 0)
            continue;
        if (type && sourceLabel(row.dedupKey) != *type)
            continue;
        kept.append(row);
    }
    return kept;
}

QString HistoryStore::sourceLabel(const HistoryRow &row)
{
    return sourceLabel(row.dedupKey);
}

// The prefix decides and its case counts: "bench:42" gives 对标, while "Bench:42", an empty key and
// a key with no listed prefix give 随机写.
QString HistoryStore::sourceLabel(const QString &dedupKey)
{
    static const QList<std::pair<QString, QString>> prefixes{
        {QStringLiteral("item:"), QStringLiteral("复刻")},   {QStringLiteral("link:"), QStringLiteral("复刻")},
        {QStringLiteral("bench:"), QStringLiteral("对标")},  {QStringLiteral("inspire:"), QStringLiteral("想法")},
        {QStringLiteral("goods:"), QStringLiteral("带货")},
    };
    for (const auto &[prefix, label] : prefixes) {
        if (dedupKey.startsWith(prefix, Qt::CaseSensitive))
            return label;
    }
    return QStringLiteral("随机写");
}

QString HistoryStore::accountName(const TPAccount &account)
{
    return account.nickname.isEmpty() ? QStringLiteral("账号") + QString::number(account.id) : account.nickname;
}

QString HistoryStore::accountFilterLabel() const
{
    if (!m_accountFilter)
        return kAllAccounts;
    for (const TPAccount &account : m_accounts) {
        if (account.id != *m_accountFilter)
            continue;
        const QString name = accountName(account);
        // Length is counted in graphemes, so a cut does not split a character made of several code
        // units. A name of 8 is shown whole; a name of 9 becomes its first 8 and "…".
        if (graphemeCount(name) > kNameCut)
            return leftGraphemes(name, kNameCut) + QStringLiteral("…");
        return name;
    }
    return kAllAccounts;
}

// Built from the loaded rows before filtering, so choosing one type does not take the others out
// of the menu.
QStringList HistoryStore::typeOptions() const
{
    QSet<QString> present;
    for (const HistoryRow &row : m_rows)
        present.insert(sourceLabel(row.dedupKey));
    QStringList options;
    for (const QString &label : labelOrder()) {
        if (present.contains(label))
            options.append(label);
    }
    return options;
}

// An empty text leaves the clipboard alone and gets its own notice. Copying with the same
// resulting notice still fills the clipboard but sends no second noticeChanged.
void HistoryStore::copyText(const HistoryRow &row)
{
    std::optional<QString> notice;
    if (row.text.isEmpty()) {
        notice = QStringLiteral("这条文案是空的,没有可复制的内容");
    } else {
        m_clipboard->copy(row.text);
        notice = QStringLiteral("文案已复制(") + QString::number(graphemeCount(row.text)) + QStringLiteral(" 字)");
    }
    if (assign(m_notice, notice))
        Q_EMIT noticeChanged();
}

std::unique_ptr<ReviewStore> HistoryStore::makeReviewSeed(const HistoryRow &row) const
{
    auto store = std::make_unique<ReviewStore>(m_service, *m_ledger);
    // The store goes with its sheet; a refine round started there runs to
    // its end unless the sign-in period ends.
    store->setRoundToken(SessionPeriod::token());
    store->ingest({seedJob(row)}, m_accounts);
    return store;
}

GenJob HistoryStore::seedJob(const HistoryRow &row)
{
    GenJob job;
    // Each call makes a new job id, while the copy inside keeps the row's own id.
    job.id = QUuid::createUuid();
    job.tpaId = row.tpaId;
    job.accountName = row.nickname.value_or(QString());
    job.label = row.title.value_or(kHistoryLabel);
    job.request.tpaId = row.tpaId;
    job.request.genType = int(row.type.value_or(1));
    job.status = GenJob::Status::done;
    job.texts = {OralCopy{row.id, row.title, row.text, row.type, row.confirmedAt}};
    return job;
}

int HistoryStore::videoActionState(const HistoryRow &row, const QHash<quint64, SubscriptionStatus> &subs,
                                   const QDateTime &now)
{
    const auto found = subs.constFind(row.tpaId);
    const std::optional<SubscriptionStatus> status =
        found != subs.constEnd() ? std::optional<SubscriptionStatus>(*found) : std::nullopt;
    // An ended subscription is tested first, so a used row of such an account gives 2 and not 1.
    if (subscriptionDaysLeft(status, now).isExpired())
        return 2;
    return row.usedTaskId != 0 ? 1 : 0;
}

// The text colour comes first and the fill second. 带货 and unknown labels share the last pair.
std::pair<QColor, QColor> HistoryStore::chipColors(const QString &label)
{
    if (label == kUsedLabel)
        return {DSColor::successDeep(), DSColor::successTint()};
    if (label == QStringLiteral("复刻") || label == QStringLiteral("对标"))
        return {DSColor::brandDeep(), DSColor::brandSoft()};
    if (label == QStringLiteral("想法"))
        return {DSColor::warningDeep(), DSColor::warningTint()};
    if (label == QStringLiteral("随机写"))
        return {DSColor::randomSourceInk(), DSColor::infoTint()};
    return {DSColor::inkTertiary(), DSColor::control()};
}

std::optional<QString> HistoryStore::timeText(const std::optional<QString> &iso)
{
    if (!iso || iso->isEmpty())
        return std::nullopt;
    // An internet date-time: a zone is required (Qt's reader would take a
    // text without one as local time).
    static const QRegularExpression form(
        QStringLiteral("\\A\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|z|[+-]\\d{2}:\\d{2})\\z"));
    if (!form.match(*iso).hasMatch())
        return std::nullopt;
    const QDateTime moment = QDateTime::fromString(*iso, Qt::ISODateWithMs);
    // The pattern checks digits and not ranges, so month 13 passes it and is turned away here.
    if (!moment.isValid())
        return std::nullopt;
    const QString text = makeDateFormatter(QStringLiteral("MM-dd HH:mm")).format(moment);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString HistoryStore::metaLine(const HistoryRow &row)
{
    QStringList parts;
    if (row.nickname && !row.nickname->isEmpty())
        parts.append(*row.nickname);
    // The creation time is preferred; the confirmation time stands in when the first is missing or
    // unreadable.
    if (auto time = timeText(row.createdAt))
        parts.append(*time);
    else if (auto confirmed = timeText(row.confirmedAt))
        parts.append(*confirmed);
    const qsizetype length = graphemeCount(row.text);
    parts.append(QString::number(length) + QStringLiteral(" 字"));
    parts.append(QStringLiteral("约 ") + QString::number(spokenSeconds(length)) + QStringLiteral(" 秒"));
    if (row.usedTaskId == 0 && (!row.confirmedAt || row.confirmedAt->isEmpty()))
        parts.append(QStringLiteral("审核时未选中"));
    return parts.join(QStringLiteral(" · "));
}

// With 100 loaded of 250 the counts read "已加载 100 条 · 共 250 条", and a filter that keeps 7 puts "筛出
// 7 条 / " in front. Once loaded reaches the total, a single count is shown.
QString HistoryStore::footerText(int filtered, int loaded, std::optional<qint64> total, bool filtering)
{
    QString counts;
    if (!total)
        counts = QStringLiteral("已加载 ") + QString::number(loaded) + QStringLiteral(" 条");
    else if (loaded < *total)
        counts = QStringLiteral("已加载 ") + QString::number(loaded) + QStringLiteral(" 条 · 共 ")
            + QString::number(*total) + QStringLiteral(" 条");
    else
        counts = QStringLiteral("共 ") + QString::number(loaded) + QStringLiteral(" 条");
    if (filtering)
        counts.prepend(QStringLiteral("筛出 ") + QString::number(filtered) + QStringLiteral(" 条 / "));
    return counts + QStringLiteral(" · 点行内标题可展开全文 · 与数字资产「文案」是同一份数据,这里是文案板块的入口");
}
