/*
 * Requests packages, balance, orders and bill pages from the pay API and turns the JSON answers
 * into typed values. A service method prepares a path and a query or body, awaits the client with
 * a wire type and converts what it gets. The values an answer cannot do without, such as a new
 * order's id or a status, are read through require helpers, while the fields of packages and bill
 * records fall back to defaults. Token amounts arrive in hundredths and are cut to whole tokens;
 * prices stay in fen. An order number from createNativeOrder is what orderStatus later takes.
 */
#include "credits/PayService.h"

#include "client/APIClient.h"
#include "client/APIError.h"
#include "client/Json.h"

#include <QJsonObject>
#include <QTimeZone>

#include <cmath>
#include <limits>



namespace {

qint64 intField(const QJsonObject &o, QStringView key)
{
    return Json::intOr(o, key, 0);
}

// A value outside the range of int becomes 0 instead of being narrowed to an unrelated number:
// with a 32-bit int, 3000000000 gives 0.
int smallIntField(const QJsonObject &o, QStringView key)
{
    const qint64 v = Json::intOr(o, key, 0);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return 0;
    return int(v);
}

// Accepts ASCII digits only, because numberAt subtracts '0' and other scripts' digits would give
// wrong values.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// False when the range runs past the end, so callers may use it as the bounds check for that
// range.
bool digitsAt(QStringView text, qsizetype from, qsizetype count)
{
    if (from + count > text.size())
        return false;
    for (qsizetype i = from; i < from + count; ++i) {
        if (!isDigit(text.at(i)))
            return false;
    }
    return true;
}

// Checks nothing itself: the range must have passed digitsAt. The counts used here, 2 and 4,
// cannot overflow an int.
int numberAt(QStringView text, qsizetype from, qsizetype count)
{
    int v = 0;
    for (qsizetype i = from; i < from + count; ++i)
        v = v * 10 + (text.at(i).unicode() - u'0');
    return v;
}

// Request parts are built outside the coroutines: GCC 12 cannot keep an
// initializer list inside a coroutine frame.
QueryItems productListQuery()
{
    return QueryItems{{QStringLiteral("type"), QStringLiteral("2")}};
}

QueryItems orderStatusQuery(quint64 orderId)
{
    return QueryItems{{QStringLiteral("order_id"), QString::number(orderId)}};
}

// Index and size are raised to at least 1, so 0 or a negative number asks for the first page or
// for a single record.
QueryItems billsQuery(int index, int size)
{
    return QueryItems{{QStringLiteral("index"), QString::number(std::max(index, 1))},
                      {QStringLiteral("size"), QString::number(std::max(size, 1))}};
}

QJsonObject createOrderBody(quint64 productId)
{
    return QJsonObject{{QStringLiteral("order_type"), 2}, {QStringLiteral("value"), QJsonValue(qint64(productId))}};
}

QJsonObject payOrderBody(quint64 orderId)
{
    return QJsonObject{{QStringLiteral("order_id"), QJsonValue(qint64(orderId))}, {QStringLiteral("platform"), 1}};
}

// A counted page: every element of "list" decodes strictly and "count" is
// required.
template<class Page>
Page countedPage(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    Page page;
    page.list = Json::strictList<typename decltype(Page::list)::value_type>(Json::requireArray(o, u"list"));
    page.count = Json::requireInt(o, u"count");
    return page;
}

} // namespace

// Fractions are dropped toward zero on both sides: 199 gives 1 and -199 gives -1.
qint64 hundredthsToWhole(qint64 hundredths)
{
    return hundredths / 100; // C++ division truncates toward zero
}

// Gives the moment in UTC, or none for text that deviates from the pattern or names an impossible
// date or time. A time of 08:30:15.25+08:00 has 250 milliseconds and an offset of 28800 seconds,
// and becomes 00:30:15.250 UTC.
std::optional<QDateTime> parseBillTimestamp(const QString &text)
{
    // yyyy-MM-ddTHH:mm:ss[.f+](Z|±HH:mm), checked by hand: Qt's ISO reader
    // also takes a space for "T" and times without a zone (as local time).
    const QStringView t(text);
    // 19 characters of date and time plus at least one for the zone make 20. Testing the size
    // first keeps the at() calls in this condition, and the one at position 19, within the text.
    if (t.size() < 20 || !digitsAt(t, 0, 4) || t.at(4) != u'-' || !digitsAt(t, 5, 2) || t.at(7) != u'-'
        || !digitsAt(t, 8, 2) || t.at(10) != u'T' || !digitsAt(t, 11, 2) || t.at(13) != u':' || !digitsAt(t, 14, 2)
        || t.at(16) != u':' || !digitsAt(t, 17, 2))
        return std::nullopt;
    qsizetype pos = 19;
    int msec = 0;
    if (t.at(pos) == u'.') {
        ++pos;
        const qsizetype fracStart = pos;
        while (pos < t.size() && isDigit(t.at(pos)))
            ++pos;
        // A point without digits is refused. Shorter fractions are padded with zeros below, so
        // ".5" means 500 milliseconds and not 5.
        const qsizetype fracLength = pos - fracStart;
        if (fracLength == 0)
            return std::nullopt;
        // Milliseconds from the first three digits; further digits are dropped.
        for (qsizetype i = 0; i < 3; ++i)
            msec = msec * 10 + (i < fracLength ? t.at(fracStart + i).unicode() - u'0' : 0);
    }
    if (pos >= t.size())
        return std::nullopt;
    int offsetSeconds = 0;
    if (t.at(pos) == u'Z') {
        if (pos + 1 != t.size())
            return std::nullopt;
    } else if (t.at(pos) == u'+' || t.at(pos) == u'-') {
        // The sign and HH:mm are exactly six characters and must end the text; this also keeps the
        // reads that follow in bounds.
        if (pos + 6 != t.size() || !digitsAt(t, pos + 1, 2) || t.at(pos + 3) != u':' || !digitsAt(t, pos + 4, 2))
            return std::nullopt;
        const int hours = numberAt(t, pos + 1, 2);
        const int minutes = numberAt(t, pos + 4, 2);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // The offset is local time minus UTC, so a zone behind UTC is negative: -05:30 gives
        // -19800, and 08:30 there is 14:00 UTC.
        offsetSeconds = (hours * 60 + minutes) * 60 * (t.at(pos) == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const QDate date(numberAt(t, 0, 4), numberAt(t, 5, 2), numberAt(t, 8, 2));
    const int hour = numberAt(t, 11, 2);
    const int minute = numberAt(t, 14, 2);
    const int second = numberAt(t, 17, 2);
    // Digits alone prove little: this refuses 30 February, hour 24 and also a leap second written
    // as 60.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QDateTime moment(date, QTime(hour, minute, second, msec), Qt::OffsetFromUTC, offsetSeconds);
    if (!moment.isValid())
        return std::nullopt;
    return moment.toUTC();
}

TokenPackage TokenPackage::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    TokenPackage p;
    p.id = Json::uintOr(o, u"id");
    p.name = Json::stringOr(o, u"name");
    p.amountFen = intField(o, u"amount");
    p.token = hundredthsToWhole(intField(o, u"token"));
    p.giftToken = hundredthsToWhole(intField(o, u"gift_token"));
    p.usePercentStatement = intField(o, u"use_percent_statement");
    return p;
}

// Two scales meet here: order_amount is kept in fen, whereas amount and gift_amount are hundredths
// of a token and are reduced to whole ones.
BillItem BillItem::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    BillItem b;
    b.id = Json::uintOr(o, u"id");
    b.orderNo = Json::stringOr(o, u"order_no");
    b.type = smallIntField(o, u"type");
    b.amountFen = intField(o, u"order_amount");
    b.tokenAmount = hundredthsToWhole(intField(o, u"amount"));
    b.giftAmount = hundredthsToWhole(intField(o, u"gift_amount"));
    b.tpaId = Json::uintOr(o, u"tpa_id");
    // A missing or unreadable time leaves createdAt as it was initialised and does not reject the
    // record.
    if (const auto created = Json::lenientString(o, u"created_at")) {
        if (const auto moment = parseBillTimestamp(*created))
            b.createdAt = *moment;
    }
    b.orderType = Json::intOr(o, u"order_type", 0);
    b.nickname = Json::stringOr(o, u"nickname");
    b.taskId = Json::uintOr(o, u"task_id");
    b.batchId = Json::uintOr(o, u"batch_id");
    b.batchName = Json::stringOr(o, u"batch_name");
    b.batchKind = Json::stringOr(o, u"batch_kind");
    b.batchPlanned = smallIntField(o, u"batch_planned_count");
    return b;
}

ProductListWire ProductListWire::fromJson(const QJsonValue &value)
{
    return countedPage<ProductListWire>(value);
}

PayGoldTokenWire PayGoldTokenWire::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    return PayGoldTokenWire{Json::requireUInt(o, u"amount")};
}

CreateOrderWire CreateOrderWire::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    return CreateOrderWire{Json::requireUInt(o, u"id")};
}

WechatPCWire WechatPCWire::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    return WechatPCWire{Json::requireString(o, u"code_url")};
}

// The wechat_pc object may be absent without failing the decoding; createNativeOrder decides
// whether that is acceptable.
PayOrderWire PayOrderWire::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    PayOrderWire w;
    if (const auto pc = Json::optionalObject(o, u"wechat_pc"))
        w.wechatPC = WechatPCWire::fromJson(*pc);
    return w;
}

OrderStatusWire OrderStatusWire::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    return OrderStatusWire{Json::requireInt(o, u"status")};
}

BillListWire BillListWire::fromJson(const QJsonValue &value)
{
    return countedPage<BillListWire>(value);
}

// Every status other than 2 and 3, including unknown ones, counts as pending, so an unfamiliar
// number is never taken for a payment.
OrderState orderStateFromStatus(qint64 status)
{
    if (status == 2)
        return OrderState::paid;
    if (status == 3)
        return OrderState::cancelled;
    return OrderState::pending;
}

// Takes one optional sign before the digits: "+42" gives 42, "-0" gives 0 and "-5" gives none. An
// empty text yields a null QChar as its sign, so front() is not called on it.
std::optional<quint64> orderNumberValue(QStringView orderNo)
{
    const QChar sign = orderNo.isEmpty() ? QChar() : orderNo.front();
    const bool hasSign = sign == u'+' || sign == u'-';
    const auto value = parseUnsignedDigits(hasSign ? orderNo.mid(1) : orderNo);
    // Below zero is out of range: after a minus sign only zero is one.
    if (!value || (sign == u'-' && *value != 0))
        return std::nullopt;
    return value;
}

// Writes no needless decimals: 1000 fen gives "10", 1250 gives "12.5" and 1205 gives "12.05".
// Whole amounts return early, so the zeros stripped below are always decimals.
QString yuanText(qint64 amountFen)
{
    const double v = double(amountFen) / 100.0;
    if (std::trunc(v) == v)
        return QString::asprintf("%.0f", v);
    QString text = QString::asprintf("%.2f", v);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

PayService::~PayService() = default;

HTTPPayService::HTTPPayService(APIClient &client)
    : m_client(client)
{
}

QCoro::Task<QList<TokenPackage>> HTTPPayService::packages(CancelToken cancel)
{
    const QString path = QString::fromUtf8("api/v1/pay/productList");
    const auto query = productListQuery();
    const ProductListWire wire = co_await m_client.get<ProductListWire>(path, query, cancel);
    co_return wire.list;
}

QCoro::Task<qint64> HTTPPayService::balance(CancelToken cancel)
{
    const QString path = QString::fromUtf8("api/v1/pay/getUserGoldToken");
    const QueryItems noQuery;
    const PayGoldTokenWire wire = co_await m_client.get<PayGoldTokenWire>(path, noQuery, cancel);
    // Hundredths above the signed range cannot be a balance: an unusable answer.
    if (wire.amount > quint64(std::numeric_limits<qint64>::max()))
        throw APIError::decode();
    // Divided while still unsigned; after the check above the result fits the signed type. 12345
    // hundredths give 123.
    co_return qint64(wire.amount / 100);
}

// Two requests in sequence, the second needing the id from the first. An exception from either
// ends the coroutine, so the caller gets an order number only together with a code URL to pay it
// by.
QCoro::Task<NativeOrder> HTTPPayService::createNativeOrder(quint64 productId, CancelToken cancel)
{
    const QString createPath = QString::fromUtf8("api/v1/pay/createOrder");
    const auto createBody = createOrderBody(productId);
    const CreateOrderWire created = co_await m_client.post<CreateOrderWire>(createPath, createBody, cancel);
    const QString payPath = QString::fromUtf8("api/v1/pay/payOrder");
    const auto payBody = payOrderBody(created.id);
    const PayOrderWire paid = co_await m_client.post<PayOrderWire>(payPath, payBody, cancel);
    // An answer that decodes but carries no code URL cannot be paid and is treated like an
    // undecodable one.
    if (!paid.wechatPC || paid.wechatPC->codeURL.isEmpty())
        throw APIError::decode();
    co_return NativeOrder{QString::number(created.id), paid.wechatPC->codeURL};
}

// Turns the decimal text made by createNativeOrder back into the numeric id. Text that is no such
// number throws before a request is sent.
QCoro::Task<OrderState> HTTPPayService::orderStatus(QString orderNo, CancelToken cancel)
{
    const auto id = orderNumberValue(orderNo);
    if (!id)
        throw APIError::decode();
    const QString path = QString::fromUtf8("api/v1/pay/getOrderStatus");
    const auto query = orderStatusQuery(*id);
    const OrderStatusWire wire = co_await m_client.get<OrderStatusWire>(path, query, cancel);
    co_return orderStateFromStatus(wire.status);
}

QCoro::Task<BillListWire> HTTPPayService::bills(int index, int size, CancelToken cancel)
{
    const QString path = QString::fromUtf8("api/v1/billrecord/list");
    const auto query = billsQuery(index, size);
    co_return co_await m_client.get<BillListWire>(path, query, cancel);
}
