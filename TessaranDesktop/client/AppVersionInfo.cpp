/*
 * Turns the build's two version strings into display fields, passing both through the same
 * trimming.
 */
#include "client/AppVersionInfo.h"

#include "BuildConfig.h"

namespace {

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Spaces and tabs removed at both ends (line breaks stay); "—" when nothing is left.
QString versionField(const QString &value)
{
    qsizetype begin = 0;
    qsizetype end = value.size();
    // Both scans stop where begin and end meet, so a blank value leaves them equal. For a space,
    // "1.2" and a tab, begin is 1 and end is 4.
    while (begin < end && isSpaceOrTab(value.at(begin)))
        ++begin;
    while (end > begin && isSpaceOrTab(value.at(end - 1)))
        --end;
    if (begin == end)
        return QStringLiteral("—");
    return value.mid(begin, end - begin);
}

} // namespace

AppVersionInfo AppVersionInfo::current()
{
    return from(QString::fromUtf8(BuildConfig::marketingVersion), QString::fromUtf8(BuildConfig::buildNumber));
}

AppVersionInfo AppVersionInfo::from(const QString &marketing, const QString &build)
{
    return AppVersionInfo{versionField(marketing), versionField(build)};
}
