#pragma once

#include "client/CancelToken.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

class APIClient;

// Records of the payment and bill endpoints. The endpoints send every credit
// amount in hundredths of a credit; the records divide by 100 (truncating
// toward zero) while decoding, so everything above them works in whole
// credits. Money stays in fen.

// A recharge package on sale. Lenient: each key on its own takes its default
// when missing, null or of another kind; only a non-object fails.
struct TokenPackage
{
    quint64 id = 0;                 // "id", sent as "value" when ordering
    QString name;                   // "name"
    qint64 amountFen = 0;           // "amount", price in fen
    qint64 token = 0;               // "token" / 100
    qint64 giftToken = 0;           // "gift_token" / 100
    qint64 usePercentStatement = 0; // "use_percent_statement"

    static TokenPackage fromJson(const QJsonValue &value);
    bool operator==(const TokenPackage &) const = default;
};

// A placed WeChat Pay native order.
struct NativeOrder
{
    QString orderNo; // the back-end's order id in decimal
    QString codeURL; // content of the payment QR code; never empty

    bool operator==(const NativeOrder &) const = default;
};

enum class OrderState { pending, paid, cancelled };

// One bill record. Lenient like TokenPackage; an unreadable "created_at"
// dates it at the Unix epoch.
struct BillItem
{
    quint64 id = 0;         // "id"
    QString orderNo;        // "order_no"
    int type = 0;           // "type": 1 recharge, 2 deduction
    qint64 amountFen = 0;   // "order_amount", fen
    qint64 tokenAmount = 0; // "amount" / 100
    qint64 giftAmount = 0;  // "gift_amount" / 100
    quint64 tpaId = 0;      // "tpa_id"
    QDateTime createdAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC); // "created_at"
    qint64 orderType = 0;   // "order_type"
    QString nickname;       // "nickname"
    quint64 taskId = 0;     // "task_id"
    quint64 batchId = 0;    // "batch_id"
    QString batchName;      // "batch_name"
    QString batchKind;      // "batch_kind"
    int batchPlanned = 0;   // "batch_planned_count"

    static BillItem fromJson(const QJsonValue &value);
    // createdAt compares as an instant.
    bool operator==(const BillItem &) const = default;
};

// "created_at": an internet date-time with a zone designator, with or without
// a fraction of a second; anything else gives none.
std::optional<QDateTime> parseBillTimestamp(const QString &text);

// Signed division by 100 truncating toward zero (250 -> 2, -99 -> 0).
qint64 hundredthsToWhole(qint64 hundredths);

// The data of each endpoint's answer; strict: a missing key or a value of the
// wrong kind fails the answer.
struct ProductListWire
{
    QList<TokenPackage> list;
    qint64 count = 0;
    static ProductListWire fromJson(const QJsonValue &value);
};

struct PayGoldTokenWire
{
    quint64 amount = 0; // hundredths of a credit
    static PayGoldTokenWire fromJson(const QJsonValue &value);
};

struct CreateOrderWire
{
    quint64 id = 0;
    static CreateOrderWire fromJson(const QJsonValue &value);
};

struct WechatPCWire
{
    QString codeURL; // "code_url", may be empty
    static WechatPCWire fromJson(const QJsonValue &value);
};

struct PayOrderWire
{
    std::optional<WechatPCWire> wechatPC; // "wechat_pc": absent or null gives none
    static PayOrderWire fromJson(const QJsonValue &value);
};

struct OrderStatusWire
{
    qint64 status = 0;
    static OrderStatusWire fromJson(const QJsonValue &value);
};

struct BillListWire
{
    QList<BillItem> list;
    qint64 count = 0; // total number of records on the server
    static BillListWire fromJson(const QJsonValue &value);
};

// 2 paid, 3 cancelled, anything else pending.
OrderState orderStateFromStatus(qint64 status);

// The number an order number names, as the status call reads it: ASCII
// digits after an optional leading "+" or "-", within 64 bits and not below
// zero: "42", "+42" and "0042" -> 42, "-0" -> 0; "", "-42", " 42", "42 ",
// "+", "++42" and "4a" -> none.
std::optional<quint64> orderNumberValue(QStringView orderNo);

// The yuan value of a fen amount, without currency sign or grouping:
// 398000 -> "3980", 12350 -> "123.5", 1 -> "0.01", -150 -> "-1.5".
QString yuanText(qint64 amountFen);

// Packages on sale, the balance, WeChat Pay native orders and the bill.
// Every operation throws APIError (APIError::cancelled() once its token is
// cancelled). Owners create their own instance: MockPayService under
// "-uiTestMockLogin", HTTPPayService otherwise.
class PayService
{
public:
    virtual ~PayService();

    virtual QCoro::Task<QList<TokenPackage>> packages(CancelToken cancel = CancelToken()) = 0;
    // Whole credits.
    virtual QCoro::Task<qint64> balance(CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<NativeOrder> createNativeOrder(quint64 productId, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<OrderState> orderStatus(QString orderNo, CancelToken cancel = CancelToken()) = 0;
    // index is 1-based.
    virtual QCoro::Task<BillListWire> bills(int index, int size, CancelToken cancel = CancelToken()) = 0;
};

class HTTPPayService final : public PayService
{
public:
    explicit HTTPPayService(APIClient &client);

    QCoro::Task<QList<TokenPackage>> packages(CancelToken cancel = CancelToken()) override;
    QCoro::Task<qint64> balance(CancelToken cancel = CancelToken()) override;
    QCoro::Task<NativeOrder> createNativeOrder(quint64 productId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<OrderState> orderStatus(QString orderNo, CancelToken cancel = CancelToken()) override;
    QCoro::Task<BillListWire> bills(int index, int size, CancelToken cancel = CancelToken()) override;

private:
    APIClient &m_client;
};
