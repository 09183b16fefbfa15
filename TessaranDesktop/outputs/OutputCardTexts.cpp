/*
 * Turns an output item's raw values into the strings and the play target a card shows, keeping
 * nothing between calls. The state text takes its percentage from downloadPercent() and the
 * preview's detail line its length from durationText(). Values that are absent or out of range end
 * in a fallback text or an empty result.
 */
#include "outputs/OutputCardTexts.h"

#include "client/Graphemes.h"
#include "client/MediaNetwork.h"
#include "credits/BalanceCenter.h"

#include <cmath>

namespace OutputCardTexts {

int downloadPercent(double fraction)
{
    // The finite test comes before the conversion because turning NaN into an int is undefined.
    // Infinity gives 0 here, not 100.
    if (!std::isfinite(fraction) || fraction <= 0)
        return 0;
    // Rounding can show 100 before the end: 0.996 becomes 99.6 and then 100.
    return int(std::round(std::min(fraction, 1.0) * 100.0));
}

QString downloadStateText(const DownloadState &state)
{
    // There is no default case, so a compiler's switch warnings can point out a kind added later.
    switch (state.kind()) {
    case DownloadState::Kind::Downloading:
        return QStringLiteral("下载中 ") + QString::number(downloadPercent(state.fraction())) + QLatin1Char('%');
    case DownloadState::Kind::Paused:
        return QStringLiteral("已暂停 ") + QString::number(downloadPercent(state.fraction())) + QLatin1Char('%');
    case DownloadState::Kind::Done:
        return QStringLiteral("已下载");
    case DownloadState::Kind::Failed:
        return QStringLiteral("下载失败");
    case DownloadState::Kind::Queued:
        return QStringLiteral("排队等下载");
    case DownloadState::Kind::Idle:
        break;
    }
    return QStringLiteral("未下载");
}

QString durationText(qint64 seconds)
{
    // For example 3725 seconds gives 62 and 5, shown as "62:05".
    const qint64 s = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2")
        .arg(s / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString metaText(const OutputItem &item)
{
    const QString base = item.finishedAtText.isEmpty() ? QStringLiteral("已合成") : item.finishedAtText;
    if (item.costSettled < 1)
        return base + QStringLiteral(" · 实扣待结算");
    QString amount = formatTokenAmount(item.costSettled);
    // An empty result from the formatter falls back to the plain digits, so the amount does not
    // vanish from the line.
    if (amount.isEmpty())
        amount = QString::number(item.costSettled);
    return base + QStringLiteral(" · 实扣 ") + amount + QStringLiteral(" 词元");
}

std::optional<VideoPlayTarget> playTarget(const OutputItem &item, const std::optional<QUrl> &blackHole)
{
    // The item's own address is checked first, so an item without a web address has no target even
    // when blackHole is set.
    const std::optional<QUrl> url = webURL(item.compositeURL);
    if (!url)
        return std::nullopt;
    return VideoPlayTarget{QStringLiteral("composite-") + item.taskId, QStringLiteral("成片预览"),
                           durationText(item.seconds) + QStringLiteral(" · 只在 APP 里看,要留档请用「下载」"),
                           blackHole ? *blackHole : *url};
}

std::optional<VideoPlayTarget> playTarget(const OutputItem &item)
{
    return playTarget(item, blackHoleVideoURL());
}

QString countText(int count, bool loading, bool loadedOnce)
{
    // Once a load has succeeded, later reloads keep showing the number.
    if (loading && !loadedOnce)
        return QStringLiteral("—");
    return QString::number(count);
}

QString accountNameText(const std::optional<QString> &name)
{
    return name ? *name : QStringLiteral("未知账号");
}

QString avatarLetter(const std::optional<QString> &name)
{
    return leftGraphemes(name ? *name : QStringLiteral("号"), 1);
}

QString titleText(const QString &title)
{
    return title.isEmpty() ? QStringLiteral("未命名成片") : title;
}

} // namespace OutputCardTexts
