/*
 * Turns server messages, failure reasons, counts and subscription data into the texts the
 * interface shows. A failure reason that already reads as a sentence passes unchanged; otherwise
 * an ordered keyword table picks a fixed text. Server messages lose their code prefixes, and
 * numbers are put together digit by digit, so the system locale has no say in them. The functions
 * share nothing but constant tables, so they can be called in any order.
 */
#include "client/Texts.h"

#include "accounts/SubscriptionStatus.h"
#include "client/APIError.h"
#include "client/Graphemes.h"
#include "client/LocalTime.h"

#include <QDate>
#include <QLocale>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

const QString kServerFallback = QStringLiteral("操作没成功,请重试");
const QString kNetworkFallback = QStringLiteral("网络异常,请重试");

bool isCJKScalar(char32_t scalar)
{
    // Only this one block counts: full-width punctuation, kana and the extension blocks lie
    // outside it, so a text made of those alone is treated as having no Chinese.
    return scalar >= 0x4E00 && scalar <= 0x9FFF;
}

// Compares plain code units because QChar::isLetterOrNumber also accepts Chinese characters, which
// would let friendlyServerMessage strip Chinese words before a colon as if they were a code.
bool isAsciiWordCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
}

struct FailReasonRule
{
    // One keyword found anywhere in the reason, in either case, is enough for the rule to apply.
    QStringList keywords;
    QString text;
};

// Ordered: the first rule with a hit wins.
const QList<FailReasonRule> &failReasonRules()
{
    // A reason holding both "余额不足" and "联系客服" gets the balance text because that rule stands
    // earlier; moving rules changes such results.
    static const QList<FailReasonRule> rules = {
        {{QStringLiteral("版权")}, QStringLiteral("参考视频涉及版权保护,请换一条参考视频")},
        {{QStringLiteral("真人检测")}, QStringLiteral("参考视频没通过平台真人检测,请换一条参考视频")},
        {{QStringLiteral("参考视频素材已失效")}, QStringLiteral("参考视频素材已失效,请重新选择参考视频")},
        {{QStringLiteral("余额不足")}, QStringLiteral("余额不足,充值后自动结算")},
        {{QStringLiteral("联系客服")}, QStringLiteral("平台服务异常,请联系客服")},
        {{QStringLiteral("分镜"), QStringLiteral("scene-split"), QStringLiteral("scene_split")},
         QStringLiteral("平台没能把这篇文案拆成分镜")},
        {{QStringLiteral("超时"), QStringLiteral("timeout"), QStringLiteral("deadline")}, QStringLiteral("平台生成超时")},
        {{QStringLiteral("重启"), QStringLiteral("遗弃"), QStringLiteral("恢复"), QStringLiteral("可重抽")},
         QStringLiteral("平台维护中断了这一条")},
    };
    return rules;
}

// Single ASCII characters that mark a reason as machine text.
bool isFailReasonMarker(QChar c)
{
    static constexpr char16_t markers[] = u"`={}<>[]|\\/_^~@#$&*+";
    const char16_t u = c.unicode();
    // The array ends with the literal's terminating NUL; the search stops before it, or U+0000
    // would count as a marker.
    return std::find(std::begin(markers), std::end(markers) - 1, u) != std::end(markers) - 1;
}

const QStringList &failReasonVendorWords()
{
    static const QStringList words = {
        QStringLiteral("火山"), QStringLiteral("豆包"), QStringLiteral("方舟"), QStringLiteral("字节"),
        QStringLiteral("阿里云"), QStringLiteral("通义"), QStringLiteral("千问"),
    };
    return words;
}

} // namespace

bool containsCJK(const QString &text)
{
    for (const char32_t scalar : text.toUcs4()) {
        if (isCJKScalar(scalar))
            return true;
    }
    return false;
}

QString friendlyServerMessage(const QString &message)
{
    const QString m = message.trimmed();
    if (m.isEmpty())
        return kServerFallback;

    QString t = m;
    // Each round removes one prefix, four at most: "ERR:1001:余额不足" becomes "1001:余额不足", then
    // "余额不足", where no colon is left.
    for (int round = 0; round < 4; ++round) {
        const qsizetype colon = t.indexOf(QLatin1Char(':'));
        if (colon < 0)
            break;
        const QStringView prefix = QStringView(t).left(colon);
        if (prefix.isEmpty() || !std::all_of(prefix.begin(), prefix.end(), isAsciiWordCharacter))
            break;
        const QString rest = t.mid(colon + 1).trimmed();
        // A prefix goes only when Chinese remains behind it, so t cannot lose its last Chinese
        // here, and the fallback below is reached only by messages that had none to begin with.
        if (!containsCJK(rest))
            break;
        t = rest;
    }
    if (containsCJK(t))
        return t;
    return kServerFallback + QStringLiteral("(错误码 ") + m + QLatin1Char(')');
}

bool isReadableFailReason(const QString &text)
{
    if (text.isEmpty())
        return false;

    // Walks user-visible characters rather than UTF-16 units, so an emoji built from several code
    // points takes one of the 40 places.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype characters = 0;
    bool hasChinese = false;
    for (qsizetype end = toNextGraphemeBoundary(finder); end != -1; start = end, end = toNextGraphemeBoundary(finder)) {
        if (++characters > 40)
            return false;
        const QStringView cluster = QStringView(text).mid(start, end - start);
        const QChar first = cluster.front();
        // A cluster of one ASCII unit is one ASCII scalar; the CR LF pair holds
        // no letter or marker.
        if (cluster.size() == 1 && first.unicode() < 0x80) {
            const char16_t u = first.unicode();
            // A single letter is enough to refuse: "API调用失败" is not readable and goes on to the
            // keyword rules.
            if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
                return false;
            if (isFailReasonMarker(first))
                return false;
        }
        const char32_t firstScalar = cluster.toUcs4().value(0);
        if (isCJKScalar(firstScalar))
            hasChinese = true;
    }
    if (!hasChinese)
        return false;
    // Searched in the whole text, since a name spans several clusters.
    for (const QString &word : failReasonVendorWords()) {
        if (text.contains(word))
            return false;
    }
    return true;
}

std::optional<QString> friendlyFailReason(const QString &raw)
{
    const QString t = raw.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Tested before the keywords, so a clear sentence such as "视频超时,请重试" keeps its own wording
    // instead of becoming "平台生成超时".
    if (isReadableFailReason(t))
        return t;
    for (const FailReasonRule &rule : failReasonRules()) {
        for (const QString &keyword : rule.keywords) {
            if (t.contains(keyword, Qt::CaseInsensitive))
                return rule.text;
        }
    }
    return std::nullopt;
}

QString groupedDigits(qint64 value)
{
    // Digits of the magnitude, computed unsigned so that the smallest qint64
    // has a magnitude too.
    quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    const QString digits = QString::number(magnitude);
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    if (value < 0)
        out += QLatin1Char('-');
    // The first group takes the one to three digits left over, so no comma can lead: "1234567"
    // starts with "1", then adds ",234" and ",567"; "123456" starts with "123".
    const qsizetype lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out += QStringView(digits).left(lead);
    for (qsizetype i = lead; i < digits.size(); i += 3) {
        out += QLatin1Char(',');
        out += QStringView(digits).mid(i, 3);
    }
    return out;
}

QString oneDecimalText(double value)
{
    double r = std::round(value * 10.0) / 10.0;
    if (r == 0.0)
        r = 0.0; // no "-0"
    if (std::isfinite(r) && std::floor(r) == r)
        return QString::asprintf("%.0f", r);
    return QString::asprintf("%.1f", r);
}

QString compactCountText(qint64 count)
{
    // Negative counts also end here, whatever their size, and are written in full.
    if (count < 10000)
        return groupedDigits(count);
    if (count < 100000000)
        return oneDecimalText(double(count) / 10000.0) + QStringLiteral("万");
    return oneDecimalText(double(count) / 100000000.0) + QStringLiteral("亿");
}

qint64 wholeDaysBetween(const QDateTime &start, const QDateTime &end)
{
    if (!start.isValid() || !end.isValid())
        return 0;
    // Counts dates, not spans of 24 hours: from 23:00 to 01:00 the next morning is one day.
    return LocalTime::date(start).daysTo(LocalTime::date(end));
}

SubscriptionDays SubscriptionDays::remaining(qint64 days)
{
    // Raises zero and negative values to 1, which keeps Remaining from ever carrying no days.
    return SubscriptionDays(Kind::Remaining, std::max<qint64>(1, days));
}

SubscriptionDays SubscriptionDays::notSubscribed()
{
    return SubscriptionDays(Kind::NotSubscribed, 0);
}

SubscriptionDays SubscriptionDays::expired()
{
    return SubscriptionDays(Kind::Expired, 0);
}

SubscriptionDays SubscriptionDays::undetermined()
{
    return SubscriptionDays(Kind::Undetermined, 0);
}

SubscriptionDays subscriptionDaysLeft(const std::optional<SubscriptionStatus> &status, const QDateTime &now)
{
    if (!status)
        return SubscriptionDays::undetermined();
    if (status->status == 0)
        return SubscriptionDays::notSubscribed();
    // Without an end day only status 1 stays open; other values reaching this point are taken as
    // ended.
    if (!status->expiresAt || status->expiresAt->isEmpty())
        return status->status == 1 ? SubscriptionDays::undetermined() : SubscriptionDays::expired();

    // The whole text must be a "yyyy-MM-dd" day: Qt's parser also takes
    // one-digit fields, so the day must write back to the same text.
    static const QString dayFormat = QStringLiteral("yyyy-MM-dd");
    const QString &text = *status->expiresAt;
    const QDate date = QLocale::c().toDate(text, dayFormat);
    if (!date.isValid() || QLocale::c().toString(date, dayFormat) != text)
        return SubscriptionDays::undetermined();

    const QDateTime day = LocalTime::startOfDay(date);
    // The subscription stops at the first moment of its end day. With an end day of tomorrow,
    // 23:59 today still gives one day left; a minute later it is expired. Status 2 is expired even
    // when the day lies ahead.
    if (status->status == 2 || day <= now)
        return SubscriptionDays::expired();
    return SubscriptionDays::remaining(wholeDaysBetween(now, day));
}

QString apiErrorText(const std::exception &error)
{
    // The pointer form of the cast gives null for other exception types instead of throwing, so
    // they fall through to the network text.
    if (const auto *apiError = dynamic_cast<const APIError *>(&error)) {
        if (apiError->isBusiness() && !apiError->msg().isEmpty())
            return apiError->msg();
    }
    return kNetworkFallback;
}

QString apiErrorText(const std::exception_ptr &error)
{
    // Rethrowing a null exception_ptr is undefined, so it is answered first.
    if (!error)
        return kNetworkFallback;
    // Rethrowing is the way to reach the stored exception. Catching by reference keeps its real
    // type, which the cast in the other overload depends on; anything not derived from
    // std::exception ends at the network text.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return apiErrorText(e);
    } catch (...) {
    }
    return kNetworkFallback;
}

QString mnemonicSafe(const QString &text)
{
    QString shown = text;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return shown;
}

QString plainToolTip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // WhiteSpaceNormal leaves the spaces breakable, so a long tip can wrap.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString selectionStateText(bool selected)
{
    return selected ? QStringLiteral("已选") : QStringLiteral("未选");
}
