#pragma once

#include "persona/AccountPrefsStore.h"
#include "videoservice/VideoRecords.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

struct BenchAccount;
struct SearchedUser;
struct SubscriptionStatus;
struct TPAccount;

// The widths in points of the six content columns of the accounts list.
// The check column (20), the action column (56) and seven gaps of 10 come on
// top: 146 points.
struct AccountsColW
{
    qreal account = 190;
    qreal fans = 70;
    qreal persona = 185;
    qreal prefs = 200;
    qreal sub = 72;
    qreal recent = 104;

    static constexpr qreal kFixed = 146;
    static constexpr qreal kCheck = 20;
    static constexpr qreal kAction = 56;
    static constexpr qreal kGap = 10;

    // Every column at its preferred width when width fits them all (967),
    // else each shrunk by the same fraction of its shrinkable part, down to
    // its minimum from 762 on.
    static AccountsColW fit(qreal width);

    bool operator==(const AccountsColW &) const = default;
};

// AccountsColW::fit.
AccountsColW fitColumns(qreal width);

// A coloured label: text, text colour, fill.
struct ChipLook
{
    QString text;
    QColor fg;
    QColor bg;

    bool operator==(const ChipLook &) const = default;
};

// The last output of a row: "今天" (with " N 条" when today counts some),
// "昨天", "N 天前", or the trimmed text when it is not "MM-dd HH:mm"; none
// for a blank text. A month-day more than 30 days ahead of now is last
// year's. Days are counted in now's time zone.
std::optional<QString> recentOutputText(const std::optional<QString> &lastOutputAt,
                                        std::optional<qint64> todayOutputCount, const QDateTime &now);
// The hover help of the recent-output cell: time " · " title, or either alone.
QString recentOutputHelp(const std::optional<QString> &lastOutputAt, const std::optional<QString> &lastOutputTitle);
// The ids of accounts that are selected, in list order.
QList<quint64> selectedIdsInListOrder(const QList<TPAccount> &accounts, const QSet<quint64> &selection);
// "N 个 · 齐活 R · 待处理 N−R".
QString readinessSummaryText(qint64 total, qint64 ready);

// The persona chip of a row: borrowed, benchmark, own persona, analysing or unset.
enum class RowPersonaState { borrowed, benchmark, own, analysing, unset };
RowPersonaState rowPersonaState(const TPAccount &account);
ChipLook rowPersonaChip(const TPAccount &account);

// The subscription cell of a row and whether its action is renewing.
struct RowSubscription
{
    QString text;
    QColor color;
    bool bold = false;
    bool expired = false;
};
RowSubscription rowSubscription(const std::optional<SubscriptionStatus> &status, const QDateTime &now);

// The digital-human part of the preferences cell.
QString prefsCellAccessibleText(const AccountPrefsStore::Summary &summary);

// ---- the account sheet ----

// The one-line status of a subscription: "未订阅", "今天到期",
// "剩 D 天 · M月d日到期", "已到期 D 天", "已休眠 · M月d日到期", or for an
// expiry that is not a date "订阅中" (running) / "已休眠".
QString subscriptionStatusText(qint64 status, const std::optional<QString> &expiresAt, const QDateTime &now);
// The status text of the account's entry, else "读取失败" with an error,
// else "读取中…".
QString subscriptionLine(const QHash<quint64, SubscriptionStatus> &subscriptions,
                         const QHash<quint64, QString> &subErrors, quint64 id, const QDateTime &now);
QString subscriptionDetailText(const QHash<quint64, SubscriptionStatus> &subscriptions,
                               const QHash<quint64, QString> &subErrors, quint64 id);
// The ended or past-due subscription takes the renew-now title.
bool subscriptionRenewNow(const SubscriptionStatus &status, const QDateTime &now);
// An entry that calls for renewal: not subscribed, ended, or running past its day.
bool subscriptionAlarm(const SubscriptionStatus &status, const QDateTime &now);
QString renewButtonTitle(const QHash<quint64, SubscriptionStatus> &subscriptions, const QSet<quint64> &renewing,
                         quint64 id, const QDateTime &now);
// "续费中", "可续费" or "可提前续费".
QString renewButtonValue(const QHash<quint64, SubscriptionStatus> &subscriptions, const QSet<quint64> &renewing,
                         quint64 id, const QDateTime &now);
// "已续费 · 扣 580 词元".
QString renewedNotice();

// Whether the preferences were read.
struct PrefsRowPhase
{
    enum class Kind { ready, loading, unread };
    Kind kind = Kind::loading;
    GenPrefs prefs;

    static PrefsRowPhase of(bool prefsLoaded, const std::optional<GenPrefs> &prefs);
    bool operator==(const PrefsRowPhase &) const = default;
};

// The digital human of the overview's row.
struct AvatarRowPhase
{
    enum class Kind { picked, loading, failed, unset, unlisted };
    Kind kind = Kind::loading;
    AvatarItem avatar;

    static AvatarRowPhase of(bool prefsLoaded, const std::optional<GenPrefs> &prefs,
                             const std::optional<QList<AvatarItem>> &avatars);
    bool operator==(const AvatarRowPhase &) const = default;
};

std::optional<int> avatarOrdinalIn(const std::optional<GenPrefs> &prefs, const std::optional<QList<AvatarItem>> &avatars);
QString prefsSummaryText(const PrefsRowPhase &phase, std::optional<int> avatarOrdinal, std::optional<int> voiceOrdinal);
ChipLook avatarStateChip(const AvatarRowPhase &phase);
std::optional<QString> avatarRowDetailText(const AvatarRowPhase &phase);
// "词元", then " · 含重抽 N" and " · 失败退回 N" when they are at least 1.
QString consumeDetailText(qint64 regenTokens, qint64 refundTokens);
// The persona row of the overview: an optional leading text and a chip.
struct OverviewPersona
{
    std::optional<QString> lead;
    ChipLook chip;
};
OverviewPersona overviewPersona(const TPAccount &account);
// The overview note: the tag (else "未定赛道") and " · 粉丝 " + the fan count.
QString overviewNote(const TPAccount &account);

// ---- adding accounts ----

// The pasted handles: one a line ("\n" or "\r\n"), blanks and "@" signs
// around each removed, empty lines dropped; duplicates kept.
QStringList parsePastedHandles(const QString &text);
// "一行一个抖音号", "… · 识别中…" or "… · 已识别 N 个", with " · 重复 M 个已合并"
// when M pasted lines named a user listed already.
QString batchStatusText(qsizetype handles, qsizetype resolved, bool resolving, qsizetype merged = 0);
// The users found for the pasted lines, each once, in the order first met
// (by userId, else by handle); returns how many repeats were dropped.
qsizetype mergeRepeatedUsers(QList<SearchedUser> &users);
// "添加中…", "添加 N 个 · N×580 词元 / 月", or "添加并开始分析 · 580 词元".
QString confirmTitle(bool submitting, qsizetype count);
// Whether the user is on the roster (by secUserId); never for an empty userId.
bool isAlreadyAdded(const SearchedUser &user, const QList<TPAccount> &roster);

// An add whose answer was lost. The account named: "「nickname」(@handle)".
QString addAccountNaming(const SearchedUser &user);
// The error line when a run stops at an add whose answer was lost before
// rest (at least 1) users of the run were sent.
QString lostAddStopText(const SearchedUser &user, qsizetype rest);
// The notice of an add of unknown outcome, while the roster is still read
// for it (checking) or after.
QString unknownAddText(const SearchedUser &user, bool checking);
// Its button, and the pick button of its result row.
QString unknownAddAgainText();
QString unknownAddPickText();
// The confirmation before adding it again.
QString addAgainTitle();
QString addAgainBody(const SearchedUser &user);
QString addAgainOkText();

// ---- the batch benchmark ----

// The benchmark accounts analysed for every one of ids, in the first id's order.
QList<BenchAccount> commonAnalysedBenchmarks(const QList<quint64> &ids,
                                             const QHash<quint64, QList<BenchAccount>> &benches);
// "已借过 @X · 会被覆盖" / "已对标 @X · 会被覆盖", none otherwise.
std::optional<QString> overwriteChipText(const TPAccount &account);

inline constexpr qint64 kAccountMonthPrice = 580;
