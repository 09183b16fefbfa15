/*
 * Turns the sidebar's raw numbers into what its rows and usage line show: badge text with a tone,
 * dimming, titles and a spending estimate. The functions are pure and keep no state, so the caller
 * has to ask again after a change. A missing number means "not known" and is kept apart from 0
 * throughout.
 */
#include "shell/SidebarCounts.h"

#include "credits/BalanceCenter.h"

std::optional<SidebarBadge> sectionBadge(AppSection section, const SidebarCounts &counts)
{
    switch (section) {
    case AppSection::Accounts:
        if (counts.accounts)
            return SidebarBadge{QString::number(*counts.accounts), SidebarBadge::Tone::muted};
        return std::nullopt;
    case AppSection::Copywriting:
        // An unknown count and a count of 0 both give no badge, unlike for accounts above, where a
        // known 0 is shown.
        if (counts.copyPending && *counts.copyPending >= 1)
            return SidebarBadge{QString::number(*counts.copyPending), SidebarBadge::Tone::warning};
        return std::nullopt;
    case AppSection::Video:
        if (counts.videoRunning && *counts.videoRunning >= 1)
            return SidebarBadge{QString::number(*counts.videoRunning), SidebarBadge::Tone::brand};
        return std::nullopt;
    case AppSection::Dashboard:
    case AppSection::Assets:
        return std::nullopt;
    }
    return std::nullopt;
}

// An unknown account count leaves the rows undimmed, so they do not fade before the number
// arrives.
bool sidebarRowDimmed(AppSection section, const SidebarCounts &counts)
{
    return section != AppSection::Dashboard && counts.accounts && *counts.accounts == 0;
}

QString sidebarSectionTitle(AppSection section)
{
    switch (section) {
    case AppSection::Dashboard:
        return QStringLiteral("仪表台");
    case AppSection::Accounts:
        return QStringLiteral("账号");
    case AppSection::Copywriting:
        return QStringLiteral("文案");
    case AppSection::Video:
        return QStringLiteral("视频");
    case AppSection::Assets:
        return QStringLiteral("数字资产");
    }
    return QString();
}

std::optional<QString> todayUsageLine(std::optional<qint64> todaySpentTokens, std::optional<qint64> balanceTokens)
{
    if (!todaySpentTokens)
        return std::nullopt;
    const qint64 spent = *todaySpentTokens;
    if (spent < 0) {
        // The grouped digits without their "-" (also right for the lowest value).
        const QString magnitude = formatTokenAmount(spent).mid(1);
        return QString(QStringLiteral("今日已用 \u2212") + magnitude);
    }
    QString line = QStringLiteral("今日已用 ") + formatTokenAmount(spent);
    if (spent != 0 && balanceTokens && *balanceTokens >= 1) {
        // Spent is positive here, and the division rounds down: a balance of 1000 with 300 spent
        // gives 3 days. A balance below one day's spending gives 0 and adds nothing.
        const qint64 days = *balanceTokens / spent;
        if (days >= 1 && days <= 30)
            line += QStringLiteral(" · 约够 ") + QString::number(days) + QStringLiteral(" 天");
    }
    return line;
}
