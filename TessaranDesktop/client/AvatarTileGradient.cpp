/*
 * Maps a seed to one of four fixed colour pairs and spreads the pair over a diagonal gradient that
 * scales with the filled shape.
 */
#include "client/AvatarTileGradient.h"

namespace {

struct ColorPair
{
    quint32 start;
    quint32 end;
};

constexpr ColorPair kPairs[4] = {
    {0xE8D5B5, 0xB08D57},
    {0xF0D5E5, 0xB57A9E},
    {0xC8E0D5, 0x5A9B7E},
    {0xF0C8C8, 0xB57A7A},
};

QColor opaque(quint32 rgb)
{
    return QColor::fromRgb(QRgb(0xFF000000u | rgb));
}

} // namespace

std::pair<QColor, QColor> avatarTileColors(quint64 seed)
{
    // The mask keeps the index within 0 to 3, which relies on the table having four rows; seed 6
    // gives index 2.
    const ColorPair &pair = kPairs[seed & 3u];
    return {opaque(pair.start), opaque(pair.end)};
}

QLinearGradient avatarTileGradient(quint64 seed)
{
    const auto [start, end] = avatarTileColors(seed);
    QLinearGradient gradient(0, 0, 1, 1);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    return gradient;
}
