#pragma once

#include "shell/AppSection.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// The badge counts of the sidebar's section rows; none means no badge.
struct SidebarCounts
{
    std::optional<qint64> accounts;     // managed accounts
    std::optional<qint64> copyPending;  // pending copies (copywriting)
    std::optional<qint64> videoRunning; // running video tasks (video)

    bool operator==(const SidebarCounts &) const = default;
};

// The badge of one section row.
struct SidebarBadge
{
    enum class Tone { muted, warning, brand };

    QString text;
    Tone tone = Tone::muted;

    bool operator==(const SidebarBadge &) const = default;
};

// accounts: the count whenever present (0 included), muted; copywriting:
// copyPending when at least 1, warning; video: videoRunning when at least 1,
// brand; dashboard and assets: none. Plain digits, never capped.
std::optional<SidebarBadge> sectionBadge(AppSection section, const SidebarCounts &counts);

// Whether a section row is drawn dimmed: every row but the dashboard's while
// the account count is known to be 0.
bool sidebarRowDimmed(AppSection section, const SidebarCounts &counts);

// "仪表台", "账号", "文案", "视频", "数字资产".
QString sidebarSectionTitle(AppSection section);

// The line under the balance: none without a spent figure; "今日已用 −<n>"
// for a negative one; else "今日已用 <n>", with " · 约够 <d> 天" when the
// balance lasts 1 to 30 days at that rate.
std::optional<QString> todayUsageLine(std::optional<qint64> todaySpentTokens, std::optional<qint64> balanceTokens);
