/*
 * Turns the compiled-in, comma-separated size list into QSize values, and narrows it to one size
 * when the environment names one. Texts from both sources go through the same strict parse, so a
 * malformed entry ends the test program instead of being skipped.
 */
#include "support/ScreenSizes.h"

#include <QRegularExpression>
#include <QtGlobal>

namespace ScreenSizes {

namespace {

QSize parse(const QString &text)
{
    // Neither number may start with a zero, so "0x720" is refused; \z, unlike $, also refuses a
    // trailing newline.
    static const QRegularExpression pattern(QStringLiteral("\\A([1-9][0-9]*)x([1-9][0-9]*)\\z"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        qFatal("not a screen size: \"%s\" (width x height, as 1100x720)", qPrintable(text));
    return QSize(match.captured(1).toInt(), match.captured(2).toInt());
}

} // namespace

QList<QSize> all()
{
    QList<QSize> sizes;
    for (const QString &text : QStringLiteral(TESSARAN_SCREEN_SIZES).split(u','))
        sizes.append(parse(text));
    return sizes;
}

QList<QSize> toRun()
{
    const QString chosen = qEnvironmentVariable("TESSARAN_SCREEN_SIZE");
    if (chosen.isEmpty())
        return all();
    const QSize size = parse(chosen);
    if (!all().contains(size))
        qFatal("TESSARAN_SCREEN_SIZE %s is none of the sizes in TESSARAN_SCREEN_SIZES", qPrintable(chosen));
    return {size};
}

QString name(QSize size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

} // namespace ScreenSizes
