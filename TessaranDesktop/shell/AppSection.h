#pragma once

#include <QList>
#include <QString>

#include <optional>

// The five sections of the main window, in sidebar order.
enum class AppSection { Dashboard, Accounts, Copywriting, Video, Assets };

namespace AppSections {
// Every section in sidebar order.
const QList<AppSection> &all();
// "dashboard", "accounts", "copywriting", "video", "assets"; also the id.
QString rawValue(AppSection section);
// The section of a raw value, compared exactly (case-sensitive, no trimming).
std::optional<AppSection> fromRawValue(const QString &text);
} // namespace AppSections
