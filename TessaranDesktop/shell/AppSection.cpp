/*
 * Maps the sections to stable text and back. The list from all() drives the reverse lookup, so a
 * section left out of it can't be found by its text.
 */
#include "shell/AppSection.h"

namespace AppSections {

const QList<AppSection> &all()
{
    static const QList<AppSection> sections{AppSection::Dashboard, AppSection::Accounts, AppSection::Copywriting,
                                            AppSection::Video, AppSection::Assets};
    return sections;
}

QString rawValue(AppSection section)
{
    switch (section) {
    case AppSection::Dashboard:
        return QStringLiteral("dashboard");
    case AppSection::Accounts:
        return QStringLiteral("accounts");
    case AppSection::Copywriting:
        return QStringLiteral("copywriting");
    case AppSection::Video:
        return QStringLiteral("video");
    case AppSection::Assets:
        return QStringLiteral("assets");
    }
    return QString();
}

std::optional<AppSection> fromRawValue(const QString &text)
{
    // Comparing against rawValue() keeps both directions in step: "video" gives Video, while
    // "Video" or an empty text matches nothing and gives nullopt.
    for (AppSection section : all()) {
        if (rawValue(section) == text)
            return section;
    }
    return std::nullopt;
}

} // namespace AppSections
