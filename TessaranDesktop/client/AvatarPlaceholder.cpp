/*
 * Picks the letter and colours that stand in for a picture. A seed is reduced to a table row,
 * whose packed values become two colours and then the two stops of a gradient. The gradient
 * functions call the colour functions, so both agree for the same seed.
 */
#include "client/AvatarPlaceholder.h"

#include "client/Graphemes.h"

#include <array>

namespace {

constexpr std::array<std::pair<quint32, quint32>, 6> kAvatarPairs{{
    {0xFFD580, 0xFF9A30},
    {0xD0B0FF, 0x7B61FF},
    {0x9BE0C5, 0x10B267},
    {0xFFB9B9, 0xFF6A6A},
    {0xC5CFD8, 0x7D8A97},
    {0xE8DCC8, 0xA89078},
}};

constexpr std::array<std::pair<quint32, quint32>, 5> kCoverPairs{{
    {0x33283F, 0x191430},
    {0x3F2833, 0x301419},
    {0x283F33, 0x14301C},
    {0x3F3328, 0x301F14},
    {0x28333F, 0x141F30},
}};

// |seed| without overflow: the smallest seed's magnitude is 2^63.
quint64 magnitude(qint64 seed)
{
    // Unsigned subtraction wraps instead of overflowing: -7 converts to 2^64 - 7, and 0 minus that
    // is 7.
    return seed < 0 ? quint64(0) - quint64(seed) : quint64(seed);
}

QColor rgb(quint32 value)
{
    return QColor::fromRgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

template<std::size_t N>
std::pair<QColor, QColor> pick(const std::array<std::pair<quint32, quint32>, N> &table, qint64 seed)
{
    // The remainder stays below N, so at() finds a row: seed -7 gives index 1 of six pairs or 2 of
    // five. Resizing or reordering a table changes the colours of existing seeds.
    const auto &pair = table.at(std::size_t(magnitude(seed) % N));
    return {rgb(pair.first), rgb(pair.second)};
}

QLinearGradient gradient(const std::pair<QColor, QColor> &colors, QPointF end)
{
    QLinearGradient g(QPointF(0, 0), end);
    g.setCoordinateMode(QGradient::ObjectBoundingMode);
    g.setColorAt(0, colors.first);
    g.setColorAt(1, colors.second);
    return g;
}

} // namespace

QString avatarInitial(const QString &name, const QString &fallback)
{
    // Trimming comes first, so a name of blanks gives an empty string and the fallback is tried.
    const QString first = leftGraphemes(name.trimmed(), 1);
    if (!first.isEmpty())
        return first;
    const QString second = leftGraphemes(fallback.trimmed(), 1);
    if (!second.isEmpty())
        return second;
    return QStringLiteral("·");
}

std::pair<QColor, QColor> avatarPlaceholderColors(qint64 seed)
{
    return pick(kAvatarPairs, seed);
}

std::pair<QColor, QColor> coverPlaceholderColors(qint64 seed)
{
    return pick(kCoverPairs, seed);
}

QLinearGradient avatarPlaceholderGradient(qint64 seed)
{
    return gradient(avatarPlaceholderColors(seed), QPointF(1, 1));
}

QLinearGradient coverPlaceholderGradient(qint64 seed)
{
    return gradient(coverPlaceholderColors(seed), QPointF(0, 1));
}
