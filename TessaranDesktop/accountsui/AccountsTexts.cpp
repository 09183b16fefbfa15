/*
 * Turns account, subscription, preference and add-account records into the texts, chip colours and
 * column widths of the accounts screens. The functions keep no state between calls, and those that
 * count days take now as an argument, so related calls for one screen should get the same now.
 * Subscription texts pass through expiryDay() and daysUntil(). The preference and avatar rows are
 * first reduced to a phase by the of() functions, and the summary, chip and detail functions then
 * choose their wording from that phase.
 */
#include "accountsui/AccountsTexts.h"

#include "accounts/BenchAccount.h"
#include "accounts/SearchedUser.h"
#include "accounts/SubscriptionStatus.h"
#include "accounts/TPAccount.h"
#include "client/DSColor.h"
#include "client/LocalTime.h"
#include "client/Texts.h"
#include "credits/BalanceCenter.h"
#include "videolaunch/MaterialLabels.h"

#include <QDate>
#include <QTimeZone>

#include <algorithm>

namespace {

// A column's full width and the part of it that can be given up: kAccount runs from 190 down to
// 190 − 62 = 128.
struct ColumnRange
{
    qreal preferred;
    qreal shrink;
};

constexpr ColumnRange kAccount{190, 62};
constexpr ColumnRange kFans{70, 12};
constexpr ColumnRange kPersona{185, 61};
constexpr ColumnRange kPrefs{200, 10};
constexpr ColumnRange kSub{72, 28};
constexpr ColumnRange kRecent{104, 32};
// These must stay the sums of the six ranges above: 190+70+185+200+72+104 = 821 and
// 62+12+61+10+28+32 = 205. A changed column needs them changed too, or fit() shares out the wrong
// amount.
constexpr qreal kPreferredSum = 821;
constexpr qreal kShrinkSum = 205;

// The tab is named on its own because Unicode classes it as a control character; the category test
// also catches the full-width space. Line breaks are not blanks here.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Spaces and tabs removed from both ends.
QString trimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    // For a text of blanks only, start has reached end and the result is empty.
    return text.mid(start, end - start);
}

// The expiry day, in now's zone; none when the text is not "yyyy-MM-dd".
std::optional<QDate> expiryDay(const std::optional<QString> &expiresAt)
{
    const QString text = expiresAt.value_or(QString());
    // Checked before parsing, so a day followed by a time of day counts as no date instead of
    // being cut.
    if (text.size() != 10)
        return std::nullopt;
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return std::nullopt;
    return day;
}

// Positive before the day, 0 on the day itself, negative after it.
qint64 daysUntil(const QDate &day, const QDateTime &now)
{
    return LocalTime::date(now).daysTo(day);
}

QString monthDay(const QDate &day)
{
    return QStringLiteral("%1月%2日").arg(day.month()).arg(day.day());
}

QString price()
{
    return formatTokenAmount(kAccountMonthPrice);
}

} // namespace

AccountsColW AccountsColW::fit(qreal width)
{
    const qreal need = kPreferredSum + kFixed;
    // s is the share of the shrinkable part to take away. At width 864.5 it is (967 − 864.5) / 205
    // = 0.5, which makes the account column 190 − 31 = 159. The cap at 1 keeps columns at their
    // minimum below 762, where the row no longer fits.
    const qreal s = width >= need ? 0.0 : std::min((need - width) / kShrinkSum, 1.0);
    auto one = [s](const ColumnRange &range) { return range.preferred - range.shrink * s; };
    AccountsColW w;
    w.account = one(kAccount);
    w.fans = one(kFans);
    w.persona = one(kPersona);
    w.prefs = one(kPrefs);
    w.sub = one(kSub);
    w.recent = one(kRecent);
    return w;
}

AccountsColW fitColumns(qreal width)
{
    return AccountsColW::fit(width);
}

// The text carries no year, so the year of now is put in front and corrected afterwards. Text that
// cannot be read as a time is shown as it came, trimmed.
std::optional<QString> recentOutputText(const std::optional<QString> &lastOutputAt,
                                        std::optional<qint64> todayOutputCount, const QDateTime &now)
{
    const QString trimmed = trimBlanks(lastOutputAt.value_or(QString()));
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString full = QString::number(now.date().year()) + QLatin1Char('-') + trimmed;
    // "MM-dd HH:mm" exactly: digits in place, nothing around.
    static const QString kShape = QStringLiteral("0000-00-00 00:00");
    // Compares position by position with kShape, where a 0 stands for a digit and other characters
    // must match as they are. The loop stops at the first mismatch.
    bool shaped = full.size() == kShape.size();
    for (qsizetype i = 0; shaped && i < full.size(); ++i) {
        // isDigit() also accepts digits of other scripts, so the code point is limited to ASCII.
        const bool digit = full.at(i).isDigit() && full.at(i).unicode() < 128;
        shaped = kShape.at(i) == QLatin1Char('0') ? digit : full.at(i) == kShape.at(i);
    }
    QDateTime parsed = shaped ? QDateTime::fromString(full, QStringLiteral("yyyy-MM-dd HH:mm")) : QDateTime();
    // The right shape can still be an impossible time, such as month 13, or February 29 when the
    // year of now is not a leap year.
    if (!parsed.isValid())
        return trimmed;
    // fromString() gives a time in the system's zone. The same clock reading is set in now's zone,
    // or the comparison and the day count below could be off.
    parsed = QDateTime(parsed.date(), parsed.time(), now.timeZone());
    // In early January, "12-30 09:00" first lands almost a year ahead and is moved back a year; on
    // January 2 it then reads as 3 days ago.
    if (parsed > now.addDays(30))
        parsed = parsed.addYears(-1);
    const qint64 days = parsed.date().daysTo(now.date());
    // Calendar days, not spans of 24 hours: 23:50 seen at 00:10 is yesterday. Times up to 30 days
    // ahead give a negative count and also read as today.
    if (days < 1) {
        if (todayOutputCount && *todayOutputCount >= 1)
            return QStringLiteral("今天 %1 条").arg(*todayOutputCount);
        return QStringLiteral("今天");
    }
    if (days == 1)
        return QStringLiteral("昨天");
    return QStringLiteral("%1 天前").arg(days);
}

QString recentOutputHelp(const std::optional<QString> &lastOutputAt, const std::optional<QString> &lastOutputTitle)
{
    const QString time = trimBlanks(lastOutputAt.value_or(QString()));
    const QString title = trimBlanks(lastOutputTitle.value_or(QString()));
    if (time.isEmpty())
        return title;
    if (!title.isEmpty())
        return time + QStringLiteral(" · ") + title;
    return time;
}

QList<quint64> selectedIdsInListOrder(const QList<TPAccount> &accounts, const QSet<quint64> &selection)
{
    QList<quint64> ids;
    // Walks the list, not the set, because a QSet has no order. Selected ids that are no longer in
    // accounts drop out.
    for (const TPAccount &account : accounts) {
        if (selection.contains(account.id))
            ids.append(account.id);
    }
    return ids;
}

QString readinessSummaryText(qint64 total, qint64 ready)
{
    return QStringLiteral("%1 个 · 齐活 %2 · 待处理 %3").arg(total).arg(ready).arg(total - ready);
}

// The persona mode is tested before the status, so an account with mode 2 and status 3 is a
// benchmark, not its own persona. A missing mode equals neither 1 nor 2 and leaves the choice to
// the status.
RowPersonaState rowPersonaState(const TPAccount &account)
{
    if (account.personaMode == 1)
        return RowPersonaState::borrowed;
    if (account.personaMode == 2)
        return RowPersonaState::benchmark;
    if (account.status == 3)
        return RowPersonaState::own;
    if (account.status == 2)
        return RowPersonaState::analysing;
    return RowPersonaState::unset;
}

ChipLook rowPersonaChip(const TPAccount &account)
{
    const QString source = account.personaSourceNickname.value_or(QString());
    switch (rowPersonaState(account)) {
    case RowPersonaState::borrowed:
        return {QStringLiteral("借自 @") + source, DSColor::inkSecondary(), DSColor::hairline()};
    case RowPersonaState::benchmark:
        return {QStringLiteral("对标 @") + source, DSColor::brandDeep(), DSColor::brandSoft()};
    case RowPersonaState::own:
        return {QStringLiteral("自己的人设"), DSColor::successDeep(), DSColor::successTint()};
    case RowPersonaState::analysing:
        return {QStringLiteral("分析中"), DSColor::inkSecondary(), DSColor::hairline()};
    // The unset case leaves the switch for the return below, which also gives the function a
    // result after the last case.
    case RowPersonaState::unset:
        break;
    }
    return {QStringLiteral("人设未定 · 去设置"), DSColor::warning(), DSColor::warningTint()};
}

// Only the expired case sets both flags, bold and expired. A status that cannot be determined
// becomes a dash, kept apart from "not subscribed".
RowSubscription rowSubscription(const std::optional<SubscriptionStatus> &status, const QDateTime &now)
{
    const SubscriptionDays days = subscriptionDaysLeft(status, now);
    switch (days.kind()) {
    case SubscriptionDays::Kind::Remaining:
        return {QStringLiteral("剩 %1 天").arg(days.days()), DSColor::inkTertiary(), false, false};
    case SubscriptionDays::Kind::NotSubscribed:
        return {QStringLiteral("未订阅"), DSColor::inkMuted(), false, false};
    case SubscriptionDays::Kind::Expired:
        return {QStringLiteral("已到期"), DSColor::danger(), true, true};
    case SubscriptionDays::Kind::Undetermined:
        break;
    }
    return {QStringLiteral("—"), DSColor::inkFaint(), false, false};
}

QString prefsCellAccessibleText(const AccountPrefsStore::Summary &summary)
{
    // Without an avatar the reference is not mentioned at all, even if one is set.
    if (!summary.avatarSet)
        return QStringLiteral("数字人待创建 · 等出镜人扫码");
    switch (summary.refKind) {
    case AccountPrefsStore::RefKind::video:
        return summary.avatarLabel + QStringLiteral(" · 参考视频");
    case AccountPrefsStore::RefKind::scene:
        return summary.avatarLabel + QStringLiteral(" · 参考场景");
    case AccountPrefsStore::RefKind::unset:
        break;
    }
    return summary.avatarLabel + QStringLiteral(" · 参考未设");
}

// ---- the account sheet ----

QString subscriptionStatusText(qint64 status, const std::optional<QString> &expiresAt, const QDateTime &now)
{
    // Decided before the date is looked at, so an expiry left on an unsubscribed entry has no
    // effect.
    if (status == 0)
        return QStringLiteral("未订阅");
    const std::optional<QDate> day = expiryDay(expiresAt);
    // With no usable day only the status is left to show; values other than 0 and 1 read as
    // dormant.
    if (!day)
        return status == 1 ? QStringLiteral("订阅中") : QStringLiteral("已休眠");
    const qint64 d = daysUntil(*day, now);
    // A day in the past wins over the status: an entry with status 1 that ended yesterday has d =
    // −1 and reads as expired for 1 day.
    if (d < 0)
        return QStringLiteral("已到期 %1 天").arg(-d);
    if (status == 1) {
        // d is 0 here, as negative values have returned above.
        if (d < 1)
            return QStringLiteral("今天到期");
        return QStringLiteral("剩 %1 天 · %2到期").arg(d).arg(monthDay(*day));
    }
    return QStringLiteral("已休眠 · %1到期").arg(monthDay(*day));
}

QString subscriptionLine(const QHash<quint64, SubscriptionStatus> &subscriptions,
                         const QHash<quint64, QString> &subErrors, quint64 id, const QDateTime &now)
{
    // An entry that was read wins over an error for the same id, so a failed later read does not
    // hide a known status.
    const auto it = subscriptions.constFind(id);
    if (it != subscriptions.constEnd())
        return subscriptionStatusText(it->status, it->expiresAt, now);
    if (subErrors.contains(id))
        return QStringLiteral("读取失败");
    return QStringLiteral("读取中…");
}

QString subscriptionDetailText(const QHash<quint64, SubscriptionStatus> &subscriptions,
                               const QHash<quint64, QString> &subErrors, quint64 id)
{
    const auto it = subscriptions.constFind(id);
    if (it != subscriptions.constEnd()) {
        if (it->status == 0)
            return QStringLiteral("这个号还没有订阅记录,请在手机小程序端先召唤搭子。");
        if (it->status == 2)
            return QStringLiteral("到期只是暂停生成(不能进批次),人设、数字人、历史全保留,续上立即恢复。");
        return QStringLiteral("续费按到期日顺延一个月,剩余天数不会作废。");
    }
    const auto error = subErrors.constFind(id);
    if (error != subErrors.constEnd())
        return *error;
    return QStringLiteral("正在读这个号的订阅状态…");
}

// Status 2 qualifies whatever its date. Status 1 qualifies only from the day after its expiry, so
// on the last day itself this is still false, and it stays false when the date is unreadable.
bool subscriptionRenewNow(const SubscriptionStatus &status, const QDateTime &now)
{
    if (status.status == 2)
        return true;
    if (status.status != 1)
        return false;
    const std::optional<QDate> day = expiryDay(status.expiresAt);
    return day && daysUntil(*day, now) < 0;
}

bool subscriptionAlarm(const SubscriptionStatus &status, const QDateTime &now)
{
    return status.status == 0 || subscriptionRenewNow(status, now);
}

QString renewButtonTitle(const QHash<quint64, SubscriptionStatus> &subscriptions, const QSet<quint64> &renewing,
                         quint64 id, const QDateTime &now)
{
    // Tested first, so a renewal under way replaces both price titles. An id without an entry ends
    // in the early-renewal title. renewButtonValue() follows the same order and has to be changed
    // along with this.
    if (renewing.contains(id))
        return QStringLiteral("续费中…");
    const auto it = subscriptions.constFind(id);
    if (it != subscriptions.constEnd() && subscriptionRenewNow(*it, now))
        return QStringLiteral("立即续费 · %1 词元").arg(price());
    return QStringLiteral("提前续费 · %1 词元/月").arg(price());
}

QString renewButtonValue(const QHash<quint64, SubscriptionStatus> &subscriptions, const QSet<quint64> &renewing,
                         quint64 id, const QDateTime &now)
{
    if (renewing.contains(id))
        return QStringLiteral("续费中");
    const auto it = subscriptions.constFind(id);
    if (it != subscriptions.constEnd() && subscriptionRenewNow(*it, now))
        return QStringLiteral("可续费");
    return QStringLiteral("可提前续费");
}

QString renewedNotice()
{
    return QStringLiteral("已续费 · 扣 %1 词元").arg(price());
}

// Until prefsLoaded is set, a value in prefs is ignored. Loaded without a value means the read
// gave nothing, which is kept apart from loading.
PrefsRowPhase PrefsRowPhase::of(bool prefsLoaded, const std::optional<GenPrefs> &prefs)
{
    if (!prefsLoaded)
        return {Kind::loading, {}};
    if (prefs)
        return {Kind::ready, *prefs};
    return {Kind::unread, {}};
}

// The order of the tests is the rule: loading, then a missing input, then no choice, then the
// search in the list. Only picked carries a real avatar; the other kinds hold a default one that
// must not be shown.
AvatarRowPhase AvatarRowPhase::of(bool prefsLoaded, const std::optional<GenPrefs> &prefs,
                                  const std::optional<QList<AvatarItem>> &avatars)
{
    if (!prefsLoaded)
        return {Kind::loading, {}};
    // Comes before the avatarId test, so a missing avatar list gives failed even when no avatar is
    // chosen. It also guards the two dereferences below.
    if (!prefs || !avatars)
        return {Kind::failed, {}};
    if (prefs->avatarId == 0)
        return {Kind::unset, {}};
    for (const AvatarItem &avatar : *avatars) {
        if (avatar.id == prefs->avatarId)
            return {Kind::picked, avatar};
    }
    return {Kind::unlisted, {}};
}

// Counts from 1, for display: the third avatar in the list gives 3. No choice, a missing input or
// an id that is not in the list gives none.
std::optional<int> avatarOrdinalIn(const std::optional<GenPrefs> &prefs, const std::optional<QList<AvatarItem>> &avatars)
{
    if (!prefs || prefs->avatarId == 0 || !avatars)
        return std::nullopt;
    for (qsizetype i = 0; i < avatars->size(); ++i) {
        if (avatars->at(i).id == prefs->avatarId)
            return int(i + 1);
    }
    return std::nullopt;
}

QString prefsSummaryText(const PrefsRowPhase &phase, std::optional<int> avatarOrdinal, std::optional<int> voiceOrdinal)
{
    // Loading and unread return early because their phase holds default preferences, which would
    // otherwise be described as real settings.
    switch (phase.kind) {
    case PrefsRowPhase::Kind::loading:
        return QStringLiteral("读取中");
    case PrefsRowPhase::Kind::unread:
        return QStringLiteral("—");
    case PrefsRowPhase::Kind::ready:
        break;
    }
    QString suffix;
    switch (AccountPrefsStore::refKind(phase.prefs)) {
    case AccountPrefsStore::RefKind::video:
        suffix = QStringLiteral(" · 参考视频");
        break;
    case AccountPrefsStore::RefKind::scene:
        suffix = QStringLiteral(" · 参考场景");
        break;
    case AccountPrefsStore::RefKind::unset:
        suffix = QStringLiteral(" · 参考未设");
        break;
    }
    return avatarLabelText(phase.prefs.avatarId, avatarOrdinal, voiceOrdinal) + suffix;
}

ChipLook avatarStateChip(const AvatarRowPhase &phase)
{
    // Used for its two colours only; each case supplies its own text.
    const ChipLook warn{QString(), DSColor::warning(), DSColor::warningTint()};
    switch (phase.kind) {
    case AvatarRowPhase::Kind::loading:
        return {QStringLiteral("读取中"), DSColor::inkMuted(), DSColor::hairline()};
    case AvatarRowPhase::Kind::picked:
        if (phase.avatar.status == 4)
            return {QStringLiteral("就绪"), DSColor::successDeep(), DSColor::successTint()};
        return {QStringLiteral("准备中"), warn.fg, warn.bg};
    case AvatarRowPhase::Kind::failed:
        return {QStringLiteral("读取失败"), warn.fg, warn.bg};
    case AvatarRowPhase::Kind::unset:
        return {QStringLiteral("未选"), warn.fg, warn.bg};
    case AvatarRowPhase::Kind::unlisted:
        break;
    }
    // An avatar missing from the list gets the same chip as a picked one whose status is not 4;
    // avatarRowDetailText() tells the two apart.
    return {QStringLiteral("准备中"), warn.fg, warn.bg};
}

std::optional<QString> avatarRowDetailText(const AvatarRowPhase &phase)
{
    switch (phase.kind) {
    case AvatarRowPhase::Kind::picked: {
        const AvatarItem &a = phase.avatar;
        // A triview asset replaces the face count with a fixed wording, so faceCount is shown only
        // when there is no such asset.
        const QString faces = a.triviewAssetId.isEmpty()
                                  ? QStringLiteral("形象 %1 张").arg(formatTokenAmount(a.faceCount))
                                  : QStringLiteral("人脸三张");
        return a.name + QStringLiteral(" · ") + faces + QStringLiteral(" + %1 段声音").arg(formatTokenAmount(a.voiceCount));
    }
    case AvatarRowPhase::Kind::loading:
        return std::nullopt;
    case AvatarRowPhase::Kind::failed:
        return QStringLiteral("没读到这个号的默认数字人");
    case AvatarRowPhase::Kind::unset:
        return QStringLiteral("这个号还没有默认数字人");
    case AvatarRowPhase::Kind::unlisted:
        break;
    }
    return QStringLiteral("选好的数字人还没进可用清单");
}

QString consumeDetailText(qint64 regenTokens, qint64 refundTokens)
{
    // The unit always leads and the parts are joined afterwards, so no stray separator appears: 0
    // and 30 give the unit and the refund alone. Negative amounts are left out like zero.
    QStringList parts{QStringLiteral("词元")};
    if (regenTokens >= 1)
        parts.append(QStringLiteral("含重抽 ") + formatTokenAmount(regenTokens));
    if (refundTokens >= 1)
        parts.append(QStringLiteral("失败退回 ") + formatTokenAmount(refundTokens));
    return parts.join(QStringLiteral(" · "));
}

// Decides in the same order as rowPersonaState(), mode before status, and the two must stay in
// step or the list and the overview will disagree. Only an account's own persona has a leading
// text, its video count.
OverviewPersona overviewPersona(const TPAccount &account)
{
    const QString source = account.personaSourceNickname.value_or(QString());
    const qint64 mode = account.personaMode.value_or(0);
    if (mode == 2)
        return {std::nullopt, {QStringLiteral("对标 @") + source, DSColor::brandDeep(), DSColor::brandSoft()}};
    if (mode == 1)
        return {std::nullopt, {QStringLiteral("借自 @") + source, DSColor::inkSecondary(), DSColor::hairline()}};
    if (account.status == 3)
        return {formatTokenAmount(account.videoCount) + QStringLiteral(" 条视频"),
                {QStringLiteral("自己的人设"), DSColor::successDeep(), DSColor::successTint()}};
    if (account.status == 2)
        return {std::nullopt, {QStringLiteral("分析中"), DSColor::inkSecondary(), DSColor::hairline()}};
    return {std::nullopt, {QStringLiteral("人设未定"), DSColor::warning(), DSColor::warningTint()}};
}

QString overviewNote(const TPAccount &account)
{
    const QString tag = account.childTagName.value_or(QString());
    // An empty tag is treated like a missing one.
    return (tag.isEmpty() ? QStringLiteral("未定赛道") : tag) + QStringLiteral(" · 粉丝 ")
           + compactCountText(account.fansCount);
}

// ---- adding accounts ----

QStringList parsePastedHandles(const QString &text)
{
    QStringList handles;
    QString normalized = text;
    // trimBlanks() does not remove a carriage return, so without this step a line pasted from
    // Windows would keep one at the end of its handle.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = normalized.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        QString handle = trimBlanks(line);
        // Runs after the blanks are gone, so the signs are at the very ends: "  @@abc@ " becomes
        // "@@abc@" and then "abc". Signs inside the handle stay.
        qsizetype start = 0;
        qsizetype end = handle.size();
        while (start < end && handle.at(start) == QLatin1Char('@'))
            ++start;
        while (end > start && handle.at(end - 1) == QLatin1Char('@'))
            --end;
        handle = handle.mid(start, end - start);
        // A line of nothing but "@" signs or blanks ends up empty here; SkipEmptyParts does not
        // catch it.
        if (!handle.isEmpty())
            handles.append(handle);
    }
    return handles;
}

QString batchStatusText(qsizetype handles, qsizetype resolved, bool resolving, qsizetype merged)
{
    // No handles wins over resolving, so clearing the input brings back the plain hint at once.
    if (handles == 0)
        return QStringLiteral("一行一个抖音号");
    if (resolving)
        return QStringLiteral("一行一个抖音号 · 识别中…");
    QString text = QStringLiteral("一行一个抖音号 · 已识别 %1 个").arg(resolved);
    if (merged > 0)
        text += QStringLiteral(" · 重复 %1 个已合并").arg(merged);
    return text;
}

qsizetype mergeRepeatedUsers(QList<SearchedUser> &users)
{
    QSet<QString> ids;
    QSet<QString> handles;
    const qsizetype before = users.size();
    // The first user met is kept and later ones are removed. The sets are captured by reference,
    // so what one call records is seen by the next.
    users.removeIf([&ids, &handles](const SearchedUser &user) {
        // User ids and handles are kept in separate sets, so an id that happens to equal someone's
        // handle is no repeat. Users with ids 7, 7 and an empty id with handle "abc" leave two and
        // return 1. A user with an id is not matched by handle.
        QSet<QString> &seen = user.userId.isEmpty() ? handles : ids;
        const QString &key = user.userId.isEmpty() ? user.uniqueId : user.userId;
        if (seen.contains(key))
            return true;
        seen.insert(key);
        return false;
    });
    return before - users.size();
}

QString confirmTitle(bool submitting, qsizetype count)
{
    if (submitting)
        return QStringLiteral("添加中…");
    // Shows the total for the month: 3 accounts give 3 × 580 = 1740. A count of 0 takes the
    // single-account title below.
    if (count > 1)
        return QStringLiteral("添加 %1 个 · %2 词元 / 月").arg(count).arg(qint64(count) * kAccountMonthPrice);
    return QStringLiteral("添加并开始分析 · 580 词元");
}

bool isAlreadyAdded(const SearchedUser &user, const QList<TPAccount> &roster)
{
    return rosterHoldsUser(roster, user.userId);
}

QString addAccountNaming(const SearchedUser &user)
{
    // A nickname of white space only counts as none. The parts are joined with + because in
    // chained arg() calls a nickname containing "%1" would itself be filled in.
    const QString name = user.nickName.trimmed().isEmpty() ? QStringLiteral("未命名账号") : user.nickName.trimmed();
    return QStringLiteral("「") + name + QStringLiteral("」(@") + user.uniqueId + QStringLiteral(")");
}

QString lostAddStopText(const SearchedUser &user, qsizetype rest)
{
    return QStringLiteral("添加停在") + addAccountNaming(user) + QStringLiteral(":回执丢失,后面 ") + QString::number(rest)
        + QStringLiteral(" 个还没发");
}

QString unknownAddText(const SearchedUser &user, bool checking)
{
    // The outcome is unknown, so the wording claims neither success nor failure; checking changes
    // only the closing part.
    return addAccountNaming(user) + QStringLiteral("回执丢失,查不清是否已添加并扣了 ") + QString::number(kAccountMonthPrice)
        + QStringLiteral(" 词元 · 请先到「账号列表」查看")
        + (checking ? QStringLiteral(",这里也会继续核对") : QStringLiteral("(这里的自动核对已停)"));
}

QString unknownAddAgainText()
{
    return QStringLiteral("再加一次");
}

QString unknownAddPickText()
{
    return QStringLiteral("待核对");
}

QString addAgainTitle()
{
    return QStringLiteral("放开这个号,允许再加一次?");
}

QString addAgainBody(const SearchedUser &user)
{
    // The price appears twice: once for the charge that may already have happened, once for a
    // possible second one. The text promises that confirming sends nothing by itself, so a caller
    // must only release the account.
    return addAccountNaming(user) + QStringLiteral("添加时回执丢失,查不清是否已加进账号列表并扣了 ")
        + QString::number(kAccountMonthPrice) + QStringLiteral(" 词元。若其实已添加,再加一次可能会再扣一次 ")
        + QString::number(kAccountMonthPrice)
        + QStringLiteral(" 词元。先到「账号列表」看看有没有它。放开后这个号回到未选中,选它并点确认添加才会再次发送。");
}

QString addAgainOkText()
{
    return QStringLiteral("确认放开");
}

// ---- the batch benchmark ----

QList<BenchAccount> commonAnalysedBenchmarks(const QList<quint64> &ids,
                                             const QHash<quint64, QList<BenchAccount>> &benches)
{
    QList<BenchAccount> kept;
    // Needed before ids.first() below, which requires a list that is not empty.
    if (ids.isEmpty())
        return kept;
    // An owner without an entry yields an empty list and so fails the test; one such id empties
    // the whole result.
    auto analysedIn = [&benches](quint64 owner, quint64 benchId) {
        const QList<BenchAccount> list = benches.value(owner);
        return std::any_of(list.cbegin(), list.cend(),
                           [benchId](const BenchAccount &b) { return b.id == benchId && b.benchStatus == 2; });
    };
    // Candidates come from the first id alone, which fixes the order, and the records returned are
    // that id's copies. If id 1 has A and B analysed and id 2 has only B analysed, the result is
    // B.
    for (const BenchAccount &bench : benches.value(ids.first())) {
        if (bench.benchStatus != 2)
            continue;
        if (std::all_of(ids.cbegin(), ids.cend(), [&](quint64 id) { return analysedIn(id, bench.id); }))
            kept.append(bench);
    }
    return kept;
}

std::optional<QString> overwriteChipText(const TPAccount &account)
{
    const QString source = account.personaSourceNickname.value_or(QString());
    // Without a source name there is nothing to put after the "@", so no chip appears even for
    // mode 1 or 2.
    if (source.isEmpty())
        return std::nullopt;
    if (account.personaMode == 1)
        return QStringLiteral("已借过 @") + source + QStringLiteral(" · 会被覆盖");
    if (account.personaMode == 2)
        return QStringLiteral("已对标 @") + source + QStringLiteral(" · 会被覆盖");
    return std::nullopt;
}
