/*
 * Computes what the launch table shows without painting anything: how wide its columns are for a
 * given width, and what a row says about itself. Both text functions switch on the submit state
 * first; only an idle row goes on to be judged by its reference or its length. LaunchTable applies
 * the widths and paints the estimate lines, while LaunchRowsModel serves the status text and the
 * include rule through its roles.
 */
#include "video/LaunchRowRules.h"

#include "credits/BalanceCenter.h"
#include "videolaunch/LaunchTexts.h"

#include <algorithm>
#include <array>

namespace {
// Account, digital human, reference, estimate.
constexpr std::array<qreal, 4> kFullWidths{190, 175, 235, 112};
constexpr std::array<qreal, 4> kNarrowWidths{140, 135, 180, 92};
constexpr qreal kCheckWidth = 22;
constexpr qreal kCellGaps = 5 * 10;
constexpr qreal kCopyMinFull = 200;
constexpr qreal kCopyMinNarrow = 120;
// The rate shown beside the seconds, as the store pre-charges it.
constexpr int kCreditsPerSecond = 10;
} // namespace

// The full layout needs 712 for the four fixed columns, 22 for the check, 50 for the gaps and 200
// for the copy: 984. The give is 165 + 80 = 245, so at 861.5 t is 0.5, account becomes 165 and
// copyMin 160.
LaunchColumnWidths fitColumnWidths(qreal available)
{
    qreal fullSum = 0;
    qreal giveSum = 0;
    for (std::size_t i = 0; i < kFullWidths.size(); ++i) {
        fullSum += kFullWidths[i];
        giveSum += kFullWidths[i] - kNarrowWidths[i];
    }
    const qreal full = fullSum + kCheckWidth + kCellGaps + kCopyMinFull;
    // The struct's default members repeat kFullWidths and kCopyMinFull. Change both together, or
    // the widths jump at 984.
    if (available >= full)
        return LaunchColumnWidths();
    const qreal slack = giveSum + (kCopyMinFull - kCopyMinNarrow);
    // Capped at 1: with 0 available the quotient is about 4, which would push the columns below
    // their narrowest widths.
    const qreal t = std::min((full - available) / slack, qreal(1));
    auto shrink = [t](std::size_t i) { return kFullWidths[i] - (kFullWidths[i] - kNarrowWidths[i]) * t; };
    LaunchColumnWidths widths;
    widths.account = shrink(0);
    widths.avatar = shrink(1);
    widths.ref = shrink(2);
    widths.est = shrink(3);
    widths.copyMin = kCopyMinFull - (kCopyMinFull - kCopyMinNarrow) * t;
    return widths;
}

QString rowStatusText(const VideoLaunchStore::Row &row)
{
    using Kind = VideoLaunchStore::SubmitState::Kind;
    switch (row.submit.kind()) {
    case Kind::done:
        return QStringLiteral("已提交");
    case Kind::insufficient:
        return QStringLiteral("词元不足,还差 ") + QString::number(row.submit.shortTokens());
    case Kind::failed: {
        const QString message = row.submit.message().trimmed();
        return message.isEmpty() ? QStringLiteral("提交失败") : QString(QStringLiteral("提交失败 · ") + message);
    }
    case Kind::submitting:
        return QStringLiteral("提交中");
    case Kind::checking:
        return checkingStatusText();
    case Kind::unverified:
        return unverifiedStatusText();
    case Kind::idle:
        break;
    }
    switch (row.refState.kind()) {
    case RefState::Kind::ready:
        // A row without a digital human says so even when its reference is ready, because it
        // cannot be ticked until one is set.
        if (row.prefs.avatarId == 0)
            return QStringLiteral("未设默认数字人");
        return row.included ? QStringLiteral("已勾选") : QStringLiteral("可勾选");
    case RefState::Kind::failed:
        return QStringLiteral("参考素材处理失败");
    case RefState::Kind::preparing:
        return QStringLiteral("素材准备中");
    case RefState::Kind::missing:
        break;
    }
    return QStringLiteral("缺参考");
}

bool rowIncludeEnabled(const VideoLaunchStore::Row &row, bool submitting)
{
    return !submitting && row.submit.isIdle() && row.isEligible();
}

LaunchEstimateLines rowEstimateLines(const VideoLaunchStore::Row &row)
{
    using Kind = VideoLaunchStore::SubmitState::Kind;
    LaunchEstimateLines lines;
    switch (row.submit.kind()) {
    case Kind::idle:
        // The 5 in the tooShort text below is a literal, so it has to follow any change of
        // minimumSeconds. The same goes for the printed rate, since preCharge is taken from the
        // row and not computed here.
        if (row.seconds >= VideoLaunchStore::minimumSeconds) {
            lines.kind = LaunchEstimateLines::Kind::estimate;
            lines.first = QStringLiteral("≈ ") + formatTokenAmount(row.preCharge);
            lines.second = QString::number(row.seconds) + QStringLiteral("秒 × ") + QString::number(kCreditsPerSecond)
                + QStringLiteral(" 词元");
        } else {
            lines.kind = LaunchEstimateLines::Kind::tooShort;
            lines.first = QStringLiteral("文案不足 5 秒");
            lines.second = QStringLiteral("回审核台编辑加长后可用");
        }
        break;
    case Kind::submitting:
        lines.kind = LaunchEstimateLines::Kind::submitting;
        lines.second = QStringLiteral("提交中");
        break;
    case Kind::done:
        lines.kind = LaunchEstimateLines::Kind::done;
        lines.first = QStringLiteral("已提交");
        lines.second = QStringLiteral("预扣 ") + formatTokenAmount(row.preCharge) + QStringLiteral(" 词元");
        break;
    case Kind::insufficient:
        lines.kind = LaunchEstimateLines::Kind::insufficient;
        lines.first = QStringLiteral("词元不足");
        lines.second = QStringLiteral("还差 ") + formatTokenAmount(row.submit.shortTokens());
        break;
    case Kind::failed:
        lines.kind = LaunchEstimateLines::Kind::failed;
        lines.first = QStringLiteral("提交失败");
        // LaunchTable measures the row's height from this same message. Altering the text here
        // alone would make the painted lines and the reserved height disagree.
        lines.second = row.submit.message();
        break;
    case Kind::checking:
        lines.kind = LaunchEstimateLines::Kind::checking;
        lines.first = checkingEstimateHead();
        lines.second = checkingEstimateDetail();
        break;
    case Kind::unverified:
        lines.kind = LaunchEstimateLines::Kind::unverified;
        lines.first = unverifiedEstimateHead();
        lines.second = unverifiedEstimateDetail();
        break;
    }
    return lines;
}
