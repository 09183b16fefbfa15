#pragma once

#include "accounts/BenchAccount.h"
#include "accounts/SearchedUser.h"
#include "accounts/TPAccount.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// What the persona editor shows of an account's persona choice and of its
// benchmark accounts. Pure functions of their inputs.

// The client's price of attaching a benchmark (and of a refunded re-analysis).
inline constexpr qint64 benchPrice = 200;

// Persona modes: the account's own, a benchmark's borrowed, own strengthened
// by a benchmark. The same integers as TPAccount::personaMode.
enum PersonaMode : int { personaOwn = 0, personaBorrowed = 1, personaBenchmark = 2 };

// One of the three persona options.
struct PersonaOption
{
    int code = 0;
    QString title;
    bool selectable = true;
    std::optional<QString> chip; // drawn in chipTone
    enum class ChipTone { success, brand } chipTone = ChipTone::success;
    QString description;

    bool operator==(const PersonaOption &) const = default;
};

// The three options, in display order, for the account.
QList<PersonaOption> personaOptions(const TPAccount &account);

enum class BenchSubtitleTone { muted, warning, danger };

struct BenchSubtitleSegment
{
    QString text;
    BenchSubtitleTone tone = BenchSubtitleTone::muted;

    bool operator==(const BenchSubtitleSegment &) const = default;
};

// What a failed benchmark shows and what its re-run costs.
struct BenchFailureRender
{
    std::optional<QString> refundNote;
    std::optional<QString> pill;
    QString buttonTitle;
    QString priceNote;
    bool paid = false;

    bool operator==(const BenchFailureRender &) const = default;
};

// The line under the benchmark search field.
struct BenchSearchNotice
{
    QString text;
    bool isError = false;

    bool operator==(const BenchSearchNotice &) const = default;
};

bool isBenchAnalysed(const BenchAccount &bench);
bool isBenchFailed(const BenchAccount &bench);
// "200 词元".
QString benchPriceText();
QString benchFansText(std::optional<qint64> fans, bool analysed);
std::optional<BenchFailureRender> benchFailureRender(const BenchAccount &bench, bool free);
QList<BenchSubtitleSegment> benchSubtitleSegments(const BenchAccount &bench);
QString benchStatusText(const BenchAccount &bench);
bool isBenchBlocked(int mode, const BenchAccount &bench);
std::optional<QString> benchBlockedCaption(int mode, const BenchAccount &bench);
bool isBenchSelectable(int mode, const BenchAccount &bench);
// The benchmarks not analysed yet (failed ones included), in list order.
QList<BenchAccount> pendingBenches(const QList<BenchAccount> &benches);
// The benchmark a source picker of pickerMode (1 or 2) shows as chosen.
std::optional<BenchAccount> currentSourceBench(int pickerMode, std::optional<quint64> sourceTpaId,
                                               const QList<BenchAccount> &benches);
// Whether attaching the user costs nothing: it is an attached benchmark whose
// unrefunded analysis failed, else whatever benchFree says.
bool benchAddIsFree(const SearchedUser &user, const QList<BenchAccount> &benches, bool benchFree);
QString benchAddTitle(bool free, bool adding);
// The text of a source picker: "借自 @name" (1) or the name (2) when a
// benchmark is chosen, else the hint of the picker mode.
QString sourcePickerText(int pickerMode, const std::optional<BenchAccount> &chosen);
// "换一个借 ▾" (1) or "选择 ▾" (2).
QString sourceMenuTitle(int pickerMode);
// Whether a menu item of the picker can be chosen.
bool isSourceMenuItemEnabled(int pickerMode, const BenchAccount &bench);
// The account borrows this benchmark's persona (stored mode 1 and source).
bool isBorrowedFrom(const TPAccount &account, const BenchAccount &bench);

// Batch persona borrowing.

// The accounts of the list whose id is selected, in list order.
QList<TPAccount> selectedAccounts(const QList<TPAccount> &accounts, const QSet<quint64> &selection);
// Appends the benchmarks not yet merged (by id; the first occurrence wins).
void mergeBenchSources(QList<BenchAccount> &merged, const QList<BenchAccount> &answer);
// The analysed benchmarks, in order.
QList<BenchAccount> readyBenchSources(const QList<BenchAccount> &sources);
// "12万粉 · 美食 · 已分析": fans, the child tag when not empty, the state.
QString benchAccountSummary(std::optional<qint64> fans, const std::optional<QString> &childTag, bool analysed);

// The persona note of a borrowing target: a warning chip (an earlier
// borrowed persona is replaced) or a muted text (no persona yet).
struct TargetPersonaLabel
{
    QString text;
    bool isChip = false;

    bool operator==(const TargetPersonaLabel &) const = default;
};
std::optional<TargetPersonaLabel> targetPersonaLabel(const TPAccount &account);
