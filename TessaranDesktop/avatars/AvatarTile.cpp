/*
 * Turns avatar records into the plain values a tile draws. avatarTiles maps a list one to one
 * through AvatarTile::fromCard, which sets state and chip text together from the numeric status,
 * so the two cannot disagree.
 */
#include "avatars/AvatarTile.h"

AvatarTile AvatarTile::fromCard(const AvatarCard &card)
{
    AvatarTile tile;
    tile.id = card.id;
    tile.name = card.name;
    switch (card.status) {
    case 2:
    case 3:
        tile.state = AvatarTileState::pending;
        tile.stateText = QStringLiteral("待完善");
        break;
    case 4:
        tile.state = AvatarTileState::ready;
        tile.stateText = QStringLiteral("就绪");
        break;
    case 5:
        tile.state = AvatarTileState::failed;
        tile.stateText = QStringLiteral("失败");
        break;
    default:
        tile.state = AvatarTileState::pending;
        tile.stateText = QStringLiteral("认证中");
        break;
    }
    tile.usingAccountCount = card.usedByTpaIds.size();
    tile.triviewComposite = card.triviewURL;
    tile.facePhoto = card.faceURL;
    // A card without a voice address leaves voices empty; a ready tile then offers to record one
    // instead of showing a chip.
    if (!card.voiceURL.isEmpty())
        tile.voices.append(AvatarVoiceTag{0, QStringLiteral("默认音色"), true, card.voiceURL});
    tile.missing = card.missing;
    return tile;
}

QList<AvatarTile> avatarTiles(const QList<AvatarCard> &cards)
{
    QList<AvatarTile> tiles;
    tiles.reserve(cards.size());
    for (const AvatarCard &card : cards)
        tiles.append(AvatarTile::fromCard(card));
    return tiles;
}
