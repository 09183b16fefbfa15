/*
 * Reads a user's bill page by page through PayService, sums it by calendar month, words its rows
 * and exports it as CSV. load() starts doLoad(), which gathers the pages in a local list and
 * replaces m_items only after the reading succeeded and billMonthGroups() could total the result
 * without overflow. The free functions work on the items they are given; addToLedger() holds the
 * one rule that decides which sum a row enters. A failed load leaves the earlier items in place,
 * and an export writes what m_items holds at that moment.
 */
#include "credits/BillStore.h"

#include "client/APIError.h"
#include "client/DateFormat.h"
#include "client/DurableFile.h"
#include "client/LocalTime.h"
#include "client/PublishValue.h"
#include "client/Spawn.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <algorithm>

namespace {

// Adds one row to the sums of a ledger; throws APIError::decode() on overflow.
void addToLedger(LedgerTotals &totals, int type, qint64 orderType, qint64 tokenAmount, qint64 giftAmount)
{
    // Bought and gifted credits both count as recharge: 1,000 tokens with a gift of 200 add 1,200.
    // A row whose type is neither 1 nor 2 leaves the sums as they are.
    if (type == 1) {
        totals.recharge = checkedCreditSum(totals.recharge, checkedCreditSum(tokenAmount, giftAmount));
    } else if (type == 2) {
        // A type 7 deduction of 500 and a type 98 return of 120 leave consume at 380; a type 99
        // refund of 80 goes to refund and consume stays 380. An order type that is neither 1 nor
        // in one of the sets counts as consumption.
        if (orderType == 1)
            totals.subscription = checkedCreditSum(totals.subscription, tokenAmount);
        else if (failureRefundOrderTypes().contains(orderType))
            totals.refund = checkedCreditSum(totals.refund, tokenAmount);
        else if (consumeReturnOrderTypes().contains(orderType))
            totals.consume = checkedCreditDifference(totals.consume, tokenAmount);
        else
            totals.consume = checkedCreditSum(totals.consume, tokenAmount);
    }
}

// A text cell of the CSV: a leading "'" keeps a spreadsheet from running it
// as a formula; quoted when it holds a comma, a double quote or a line break.
QString csvTextCell(QString text)
{
    if (!text.isEmpty()) {
        const QChar first = text.at(0);
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r')
            text.prepend(u'\'');
    }
    if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r')) {
        // Inner quotes are doubled before the outer pair goes on, or the wrapping quotes would be
        // doubled too. The apostrophe is already in place and so ends up inside them: =A1,"x"
        // becomes "'=A1,""x""".
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return u'"' + text + u'"';
    }
    return text;
}

qint64 csvTokens(const BillItem &item)
{
    // Deductions come out negative and credit-backs positive, so a subscription of 300 gives -300
    // and a type 13 return of 120 gives 120.
    if (item.type == 2)
        return isCreditBackOrderType(item.orderType) ? item.tokenAmount : -item.tokenAmount;
    // Plain addition is enough for the store's own items: doLoad() kept them only after
    // addToLedger() had put the same pair through checkedCreditSum().
    if (item.type == 1)
        return item.tokenAmount + item.giftAmount;
    return item.tokenAmount;
}

QString csvRelation(const BillItem &item)
{
    if (!item.nickname.isEmpty())
        return item.nickname;
    if (item.tpaId != 0)
        return QString::number(item.tpaId);
    return QString();
}

} // namespace

// Columns

const QList<BillColumn> &allBillColumns()
{
    static const QList<BillColumn> columns{BillColumn::time, BillColumn::item, BillColumn::relation, BillColumn::tokens};
    return columns;
}

QString billColumnRawValue(BillColumn column)
{
    switch (column) {
    case BillColumn::time:
        return QStringLiteral("time");
    case BillColumn::item:
        return QStringLiteral("item");
    case BillColumn::relation:
        return QStringLiteral("relation");
    case BillColumn::tokens:
        return QStringLiteral("tokens");
    }
    return QString();
}

// Order types

const QSet<qint64> &failureRefundOrderTypes()
{
    static const QSet<qint64> set{99, 14};
    return set;
}

const QSet<qint64> &consumeReturnOrderTypes()
{
    static const QSet<qint64> set{13, 98};
    return set;
}

const QSet<qint64> &creditBackOrderTypes()
{
    // The union of the two sets above, written out by hand, so a type added to one of them belongs
    // here as well. Left out, it would get a minus sign in csvTokens().
    static const QSet<qint64> set{13, 98, 99, 14};
    return set;
}

const QSet<qint64> &nicknameOrderTypes()
{
    static const QSet<qint64> set{5, 6};
    return set;
}

bool isFailureRefundOrderType(qint64 orderType)
{
    return failureRefundOrderTypes().contains(orderType);
}

bool isCreditBackOrderType(qint64 orderType)
{
    return creditBackOrderTypes().contains(orderType);
}

// Months and totals

qint64 checkedCreditSum(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        throw APIError::decode();
    return sum;
}

qint64 checkedCreditDifference(qint64 a, qint64 b)
{
    qint64 difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        throw APIError::decode();
    return difference;
}

QString billMonthKey(const QDateTime &moment)
{
    // The local date decides the month: 2025-03-31 20:00 UTC gives "2025-04" in a zone eight hours
    // ahead. billMonthTotals() compares this text with the keys of billMonthGroups(), so both must
    // keep the same format.
    const QDate day = LocalTime::date(moment);
    return QString::asprintf("%04d-%02d", day.year(), day.month());
}

BillStore::LedgerRow BillStore::LedgerRow::from(const BillItem &item)
{
    return LedgerRow{item.type, item.orderType, item.tokenAmount, item.giftAmount};
}

LedgerTotals ledgerTotals(const QList<BillStore::LedgerRow> &rows)
{
    LedgerTotals totals;
    for (const BillStore::LedgerRow &row : rows)
        addToLedger(totals, row.type, row.orderType, row.tokenAmount, row.giftAmount);
    return totals;
}

std::optional<int> billSubscribedAccountCount(const QList<BillItem> &items)
{
    QSet<quint64> accounts;
    bool any = false;
    for (const BillItem &item : items) {
        if (item.type != 2 || item.orderType != 1)
            continue;
        // One subscription without an account makes the distinct count unknowable. Rows for
        // accounts 7, 7 and 9 give 2; rows for 7 and 0 give none.
        if (item.tpaId == 0)
            return std::nullopt;
        any = true;
        accounts.insert(item.tpaId);
    }
    if (!any)
        return std::nullopt;
    return int(accounts.size());
}

QList<MonthGroup> billMonthGroups(const QList<BillItem> &items)
{
    if (items.isEmpty())
        return {};

    struct Entry
    {
        qint64 ms;
        qsizetype index;
    };
    struct Bucket
    {
        QString key;
        QList<Entry> entries;
    };
    QHash<int, qsizetype> bucketOfMonth;
    QList<Bucket> buckets;
    qsizetype lastBucket = -1;
    int lastMonth = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QDateTime &createdAt = items.at(i).createdAt;
        const QDate day = LocalTime::date(createdAt);
        // Thirteen slots a year leave room for months 0 to 12 without two different months sharing
        // a number: 2025-12 gives 26337 and 2026-01 gives 26339.
        const int month = day.year() * 13 + day.month(); // month 0 marks an invalid date
        // A run of items from one month skips the hash lookup. The lastBucket test is needed for
        // the very first item: with an invalid date its month 0 would match the initial lastMonth
        // although no bucket exists.
        if (lastBucket < 0 || month != lastMonth) {
            const auto it = bucketOfMonth.constFind(month);
            if (it == bucketOfMonth.cend()) {
                lastBucket = buckets.size();
                bucketOfMonth.insert(month, lastBucket);
                buckets.append(Bucket{QString::asprintf("%04d-%02d", day.year(), day.month()), {}});
            } else {
                lastBucket = *it;
            }
            lastMonth = month;
        }
        buckets[lastBucket].entries.append(Entry{LocalTime::msSinceEpoch(createdAt), i});
    }

    QList<qsizetype> order(buckets.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&buckets](qsizetype a, qsizetype b) { return buckets.at(a).key > buckets.at(b).key; });

    const auto newerFirst = [](const Entry &x, const Entry &y) { return x.ms > y.ms; };
    QList<MonthGroup> groups;
    groups.reserve(order.size());
    for (const qsizetype b : std::as_const(order)) {
        Bucket &bucket = buckets[b];
        // Bills arrive newest first; sort only when they did not.
        if (!std::is_sorted(bucket.entries.cbegin(), bucket.entries.cend(), newerFirst))
            std::stable_sort(bucket.entries.begin(), bucket.entries.end(), newerFirst);
        MonthGroup group;
        group.monthKey = std::move(bucket.key);
        group.items.reserve(bucket.entries.size());
        LedgerTotals totals;
        for (const Entry &entry : std::as_const(bucket.entries)) {
            const BillItem &item = items.at(entry.index);
            group.items.append(item);
            addToLedger(totals, item.type, item.orderType, item.tokenAmount, item.giftAmount);
        }
        group.rechargeTotal = totals.recharge;
        group.consumeTotal = totals.consume;
        group.refundTotal = totals.refund;
        group.subTotal = totals.subscription;
        group.subAccountCount = billSubscribedAccountCount(group.items);
        groups.append(std::move(group));
    }
    return groups;
}

MonthTotals billMonthTotals(const QList<MonthGroup> &groups, const QDateTime &date)
{
    const QString key = billMonthKey(date);
    for (const MonthGroup &group : groups) {
        if (group.monthKey == key)
            return MonthTotals{group.rechargeTotal, group.consumeTotal, group.refundTotal, group.subTotal,
                               group.subAccountCount};
    }
    return MonthTotals{};
}

// Texts

QString billCategoryLabel(const BillItem &item)
{
    if (item.type == 1)
        return QStringLiteral("充值");
    if (item.type != 2)
        return QStringLiteral("其他");
    switch (item.orderType) {
    case 14:
        return QStringLiteral("对标失败退款");
    case 99:
        return QStringLiteral("失败退款");
    case 1:
        return QStringLiteral("订阅");
    case 13:
        return QStringLiteral("取消退回");
    case 98:
        return QStringLiteral("结算找零");
    default:
        return QStringLiteral("消耗");
    }
}

std::optional<QString> billBatchLabel(const BillItem &item)
{
    const QString name = item.batchName.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    // A planned count below 1 is left out. The name "A" with 12 planned gives "A · 12 篇" for the
    // kind "copy" and "A · 12 条" for any other kind.
    if (item.batchPlanned < 1)
        return name;
    const QString unit = item.batchKind == QLatin1String("copy") ? QStringLiteral("篇") : QStringLiteral("条");
    return name + QStringLiteral(" · ") + QString::number(item.batchPlanned) + u' ' + unit;
}

QString billItemTitle(const BillItem &item)
{
    if (item.type == 1)
        return QStringLiteral("充值");
    if (item.type != 2)
        return QStringLiteral("其他");
    switch (item.orderType) {
    case 1:
        return QStringLiteral("账号订阅");
    case 3:
        return QStringLiteral("商单选题生成");
    case 4:
        return QStringLiteral("电商选题生成");
    case 5:
        return QStringLiteral("口播视频生成");
    case 6:
        return QStringLiteral("添加对标账号");
    case 7:
        return QStringLiteral("日常对话消耗");
    case 8:
        return QStringLiteral("文案微调超额");
    case 10:
        // Order type 10 covers copy batches as well as videos; for a video the wording depends on
        // whether billBatchLabel() finds a name that is not blank.
        if (item.batchKind == QLatin1String("copy"))
            return QStringLiteral("文案批次");
        return billBatchLabel(item) ? QStringLiteral("视频批次预扣") : QStringLiteral("视频预扣");
    case 11:
        return QStringLiteral("段重抽");
    case 12:
        return QStringLiteral("合成补扣");
    case 13:
        return QStringLiteral("取消退回");
    case 14:
        return QStringLiteral("对标失败退款");
    case 98:
        return QStringLiteral("合成结算");
    case 99:
        return QStringLiteral("失败退款");
    default:
        return billCategoryLabel(item);
    }
}

QString billItemText(const BillItem &item)
{
    if (item.type == 1) {
        if (item.amountFen < 1)
            return QStringLiteral("充值");
        return QStringLiteral("充值 · ¥") + yuanText(item.amountFen);
    }
    // The detailed title needs a task, a batch, or a nickname on order type 5 or 6. A type 7 row
    // with neither task nor batch reads "消耗", not "日常对话消耗", even when it has a nickname.
    const bool refers = item.taskId != 0 || item.batchId != 0
                        || (nicknameOrderTypes().contains(item.orderType) && !item.nickname.isEmpty());
    if (!refers)
        return billCategoryLabel(item);
    const QString title = billItemTitle(item);
    if (const auto label = billBatchLabel(item))
        return title + QStringLiteral(" · ") + *label;
    if (!item.nickname.isEmpty())
        return title + QStringLiteral(" · ") + item.nickname;
    return title;
}

QString billSubscriptionTitle(std::optional<int> count)
{
    if (!count)
        return QStringLiteral("账号订阅");
    return QStringLiteral("账号订阅(") + QString::number(*count) + QStringLiteral(" 号)");
}

QString billCSV(const QList<BillItem> &items)
{
    const DateFormatter formatter = makeDateFormatter(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QString out = QStringLiteral("时间,类型,事项,词元数,其中赠送,关联账号,单号");
    for (const BillItem &item : items) {
        out += u'\n';
        out += formatter.format(item.createdAt);
        out += u',';
        out += billCategoryLabel(item);
        out += u',';
        out += csvTextCell(billItemText(item));
        out += u',';
        // Written raw: csvTextCell() would put an apostrophe before a negative figure such as -300
        // and turn the number into text.
        out += QString::number(csvTokens(item));
        out += u',';
        // The gift is also contained in the previous cell, so a recharge of 1,000 plus 200 reads
        // 1200 and 200; other types show 0.
        out += QString::number(item.type == 1 ? item.giftAmount : 0);
        out += u',';
        out += csvTextCell(csvRelation(item));
        out += u',';
        out += csvTextCell(item.orderNo);
    }
    return out;
}

QString billLoadErrorText(const std::exception_ptr &error)
{
    // Rethrowing gives access to the type inside the exception_ptr. A null pointer must not be
    // rethrown, so it falls through to the general text, as does a business error with an empty
    // message.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const APIError &e) {
        if (e.isBusiness() && !e.msg().isEmpty())
            return e.msg();
    } catch (...) {
    }
    return QStringLiteral("消费记录拉取失败,请重试");
}

QString billCutText(qsizetype shown)
{
    return QString::fromUtf8("记录太多,这里只列出最近的 ") + QLocale(QLocale::English).toString(shown)
        + QString::fromUtf8(" 条,月度合计和导出也只含这些");
}

QString billShortText(qsizetype shown, qint64 announced)
{
    const QLocale grouping(QLocale::English);
    return QString::fromUtf8("共 ") + grouping.toString(announced) + QString::fromUtf8(" 条记录,只拉到 ")
        + grouping.toString(shown) + QString::fromUtf8(" 条,这里只列出这些,月度合计和导出也只含这些");
}

// Store

BillStore::BillStore(std::shared_ptr<PayService> service, int pageSize, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_pageSize(pageSize)
{
}

BillStore::~BillStore()
{
    // Ends the lifetime while the members still exist. A doLoad() that resumes after that finds
    // its guard false and returns before it touches them.
    m_lifetime.end();
}

void BillStore::load()
{
    if (m_loading)
        return;
    // A QCoro task runs at once up to its first suspension, so doLoad() sets m_loading before it
    // waits, and a load() made meanwhile stops at the test above.
    spawn(doLoad(), "BillStore.load");
}

QCoro::Task<void> BillStore::doLoad()
{
    const auto alive = m_lifetime.guard();
    // Copies in the coroutine frame: the service stays alive across the awaits even when the store
    // does not.
    const std::shared_ptr<PayService> service = m_service;
    const int pageSize = m_pageSize;
    setLoading(true);
    setErrorMsg(std::nullopt);
    setProgressText(QString::fromUtf8("拉取中…"));

    QList<BillItem> collected;
    QSet<quint64> readIds;
    // readIds cannot recognise a repeated page whose records have no id, since those count as
    // fresh each time; comparing with the whole page before catches it.
    QList<BillItem> previousPage;
    std::exception_ptr failure;
    // The total the latest page announced.
    qint64 announced = 0;
    // Whether the bill's end or a page that brought nothing new, rather
    // than a bound, ended the reading.
    bool ended = false;
    for (int index = 1; index <= kMaxPages; ++index) {
        std::optional<BillListWire> page;
        try {
            page = co_await service->bills(index, pageSize, m_lifetime.token());
        } catch (...) {
            failure = std::current_exception();
        }
        // Must come before any use of a member, after success and failure alike, because the store
        // may have gone during the await.
        if (!alive)
            co_return;
        if (!page) {
            ended = true;
            break;
        }
        announced = page->count;
        // The whole page counts, whatever its length: a back-end that pages
        // by a size of its own still gives the next records at the next
        // index. Each record once (by id; one without an id is never taken
        // for one read before).
        QList<BillItem> fresh;
        for (const BillItem &item : std::as_const(page->list)) {
            // The bound also applies inside a page: with 49,990 records held, a page of 20 new
            // ones adds only 10.
            if (collected.size() + fresh.size() >= kMaxRecords)
                break;
            if (item.id != 0) {
                if (readIds.contains(item.id))
                    continue;
                readIds.insert(item.id);
            }
            fresh.append(item);
        }
        // A page that brings nothing new (empty, only records read before,
        // or the very page before it: a gateway answering page 1 for every
        // index) ends the reading: nothing after it would bring more.
        if (fresh.isEmpty() || page->list == previousPage) {
            ended = true;
            break;
        }
        // Moved only now, since the loop and the comparison above still read the list.
        previousPage = std::move(page->list);
        collected.append(fresh);
        const qint64 n = collected.size();
        // The larger figure serves as the total, so 40 records against an announced 30 read
        // "40/40" and not "40/30".
        setProgressText(QString(QString::fromUtf8("已拉 ") + QString::number(n) + u'/'
                                + QString::number(std::max(n, announced)) + QString::fromUtf8(" 条")));
        if (n >= announced) {
            ended = true;
            break;
        }
        // The flag ended stays false here and when the page bound runs out, which later selects
        // billCutText().
        if (n >= kMaxRecords)
            break;
    }
    // Runs before m_items changes, so that a bill which overflows leaves the earlier list in
    // place; the groups themselves are thrown away.
    if (!failure) {
        // A bill whose month totals cannot be represented is an unusable answer.
        try {
            (void)billMonthGroups(collected);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        // A cancelled load ends without an error text. Cancelled or failed, m_items and
        // m_cutNotice keep the values they had before.
        if (!isCancellation(failure))
            setErrorMsg(billLoadErrorText(failure));
        setLoading(false);
        setProgressText(std::nullopt);
        co_return;
    }
    // Whatever ended the reading before the announced total, the screen
    // says that only part of the bill is listed.
    std::optional<QString> cutNotice;
    // An empty page after 120 of 150 records gives billShortText(); stopping at 50,000 of 60,000
    // gives billCutText(). The size is read before collected is moved away.
    if (collected.size() < announced)
        cutNotice = ended ? billShortText(collected.size(), announced) : billCutText(collected.size());
    // Both fields are set before either signal goes out, so a slot on one of them reads a matching
    // list and notice.
    m_items = std::move(collected);
    if (m_cutNotice != cutNotice) {
        m_cutNotice = cutNotice;
        Q_EMIT cutNoticeChanged();
    }
    Q_EMIT itemsChanged();
    // Loading ends after the new items are announced, so a load() called from a directly connected
    // itemsChanged slot is ignored.
    setLoading(false);
    setProgressText(std::nullopt);
}

bool BillStore::exportCSV(const QUrl &url)
{
    // A null string means success, so each failing branch must assign a text.
    QString failure;
    DurableFile::Failure why = DurableFile::Failure::none;
    // The picked file's folder is there already: an export makes none.
    if (!url.isLocalFile() || url.toLocalFile().isEmpty() || !QFileInfo(url.toLocalFile()).absoluteDir().exists())
        failure = QStringLiteral("无法写入这个位置");
    else if (!DurableFile::writeWhole(url.toLocalFile(), billCSV(m_items).toUtf8(), DurableFile::Access::shared, &why))
        failure = why == DurableFile::Failure::diskFull ? QStringLiteral("磁盘空间不足")
                                                        : QStringLiteral("无法写入这个位置");
    if (!failure.isNull()) {
        setErrorMsg(QStringLiteral("导出失败:") + failure);
        return false;
    }
    setExportNotice(QStringLiteral("已导出到 ") + url.fileName());
    return true;
}

void BillStore::setLoading(bool value)
{
    publishValue(this, &BillStore::loadingChanged, m_loading, value);
}

void BillStore::setProgressText(std::optional<QString> value)
{
    publishValue(this, &BillStore::progressTextChanged, m_progressText, std::move(value));
}

void BillStore::setErrorMsg(std::optional<QString> value)
{
    publishValue(this, &BillStore::errorMsgChanged, m_errorMsg, std::move(value));
}

void BillStore::setExportNotice(std::optional<QString> value)
{
    publishValue(this, &BillStore::exportNoticeChanged, m_exportNotice, std::move(value));
}
