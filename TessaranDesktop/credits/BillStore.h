#pragma once

#include "client/Lifetime.h"
#include "credits/PayService.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <exception>
#include <memory>
#include <optional>

// Columns of the bill sheet's table, in display order.
enum class BillColumn { time, item, relation, tokens };
const QList<BillColumn> &allBillColumns();
QString billColumnRawValue(BillColumn column); // "time", "item", "relation", "tokens"

// One calendar month of the bill (local time zone), items newest first.
struct MonthGroup
{
    QString monthKey; // "yyyy-MM"
    qint64 rechargeTotal = 0;
    qint64 consumeTotal = 0;
    qint64 refundTotal = 0;
    qint64 subTotal = 0;
    std::optional<int> subAccountCount;
    QList<BillItem> items;

    bool operator==(const MonthGroup &) const = default;
};

// The four sums of a ledger; each row adds to at most one.
struct LedgerTotals
{
    qint64 recharge = 0;
    qint64 consume = 0;
    qint64 refund = 0;
    qint64 subscription = 0;

    bool operator==(const LedgerTotals &) const = default;
};

// The totals of one month and its count of subscribed accounts.
struct MonthTotals
{
    qint64 recharge = 0;
    qint64 consume = 0;
    qint64 refund = 0;
    qint64 subscription = 0;
    std::optional<int> subAccountCount;

    bool operator==(const MonthTotals &) const = default;
};

// The signed-in user's whole bill, loaded page after page, with the progress,
// error and export texts of the bill sheet. Main thread only.
//
// A load reads on until it holds the total the back-end announced, taking
// each page whole (a back-end that pages by a size of its own still gives
// the next records at the next index) and each record once (by id). It reads
// at most kMaxPages pages and keeps at most kMaxRecords records (the newest
// ones: the list comes newest first), far above a real ledger and what the
// sheet's table still shows smoothly. A page that brings nothing new (empty,
// only records read before, or the very page before it again) ends the
// load. A load that ended before the announced total, for whatever reason,
// says so (cutNotice()).
class BillStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BillStore)

public:
    // The part of a bill row that the totals read.
    struct LedgerRow
    {
        int type = 0;
        qint64 orderType = 0;
        qint64 tokenAmount = 0;
        qint64 giftAmount = 0;

        static LedgerRow from(const BillItem &item);
        bool operator==(const LedgerRow &) const = default;
    };

    static constexpr int kMaxPages = 1000;
    static constexpr int kMaxRecords = 50000;

    BillStore(std::shared_ptr<PayService> service, int pageSize, QObject *parent = nullptr);
    ~BillStore() override;

    // The rows of the last complete load, in the order delivered.
    const QList<BillItem> &items() const { return m_items; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &progressText() const { return m_progressText; }
    const std::optional<QString> &errorMsg() const { return m_errorMsg; }
    const std::optional<QString> &exportNotice() const { return m_exportNotice; }
    // Set by a load that ended before the total the back-end announced: at
    // kMaxPages or kMaxRecords (billCutText), or at a page that brought
    // nothing new (billShortText). The list, its totals and its export hold
    // only what was read.
    const std::optional<QString> &cutNotice() const { return m_cutNotice; }
    int pageSize() const { return m_pageSize; }

    // Loads the whole bill from page 1 (within the bounds above); does
    // nothing while a load runs. The items are replaced only when every page
    // has arrived.
    void load();
    // Writes billCSV(items) to the file: all of it on disk in the file's
    // place, or the file as it was ("导出失败:磁盘空间不足" on a full disk,
    // "导出失败:无法写入这个位置" otherwise). True on success.
    bool exportCSV(const QUrl &url);

Q_SIGNALS:
    void itemsChanged();
    void loadingChanged();
    void progressTextChanged();
    void errorMsgChanged();
    void exportNoticeChanged();
    void cutNoticeChanged();

private:
    QCoro::Task<void> doLoad();
    void setLoading(bool value);
    void setProgressText(std::optional<QString> value);
    void setErrorMsg(std::optional<QString> value);
    void setExportNotice(std::optional<QString> value);

    Lifetime m_lifetime;
    QList<BillItem> m_items;
    bool m_loading = false;
    std::optional<QString> m_progressText;
    std::optional<QString> m_errorMsg;
    std::optional<QString> m_exportNotice;
    std::optional<QString> m_cutNotice;
    const std::shared_ptr<PayService> m_service;
    const int m_pageSize;
};

// Order types of deductions with a meaning of their own.
const QSet<qint64> &failureRefundOrderTypes(); // 99, 14: summed as refunds
const QSet<qint64> &consumeReturnOrderTypes(); // 13, 98: subtracted from consumption
const QSet<qint64> &creditBackOrderTypes();    // 13, 98, 99, 14: give credits back
const QSet<qint64> &nicknameOrderTypes();      // 5, 6: may name the account alone
bool isFailureRefundOrderType(qint64 orderType);
bool isCreditBackOrderType(qint64 orderType);

// Sums of credit figures: an answer whose sums leave the signed 64-bit range
// cannot be shown, so these throw APIError::decode() instead of overflowing.
qint64 checkedCreditSum(qint64 a, qint64 b);
qint64 checkedCreditDifference(qint64 a, qint64 b);

// "yyyy-MM" of the moment in the local time zone.
QString billMonthKey(const QDateTime &moment);

// Items by month (local time zone), newest month first, each month's items
// newest first (equal times keep their order). Throws APIError::decode()
// when a month's totals overflow (the store never keeps such a bill).
QList<MonthGroup> billMonthGroups(const QList<BillItem> &items);
// The totals of the month of date; zeros and no count when no group has it.
MonthTotals billMonthTotals(const QList<MonthGroup> &groups, const QDateTime &date);
// Throws APIError::decode() when a total overflows.
LedgerTotals ledgerTotals(const QList<BillStore::LedgerRow> &rows);
// Distinct accounts of the subscription rows; none without such rows or when
// one of them names no account.
std::optional<int> billSubscribedAccountCount(const QList<BillItem> &items);

QString billCategoryLabel(const BillItem &item);
QString billItemTitle(const BillItem &item);
std::optional<QString> billBatchLabel(const BillItem &item);
QString billItemText(const BillItem &item);
QString billSubscriptionTitle(std::optional<int> count);

// The CSV text of the items: header, one line per item, "\n" between lines,
// none after the last. Text cells that a spreadsheet would run as a formula
// get a leading apostrophe.
QString billCSV(const QList<BillItem> &items);

// The business message of an APIError when not empty, else
// "消费记录拉取失败,请重试".
QString billLoadErrorText(const std::exception_ptr &error);

// What a load cut at a bound tells: only the newest `shown` records are
// listed, and the totals and the export hold only those.
QString billCutText(qsizetype shown);
// What a load that the back-end's pages ended before its announced total
// tells: `shown` of `announced` records are listed, and the totals and the
// export hold only those.
QString billShortText(qsizetype shown, qint64 announced);
