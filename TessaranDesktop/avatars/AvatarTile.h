#pragma once

#include "assets/AssetsRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

// The readiness of an avatar as its tile shows it.
enum class AvatarTileState { ready, pending, failed };

// One voice chip of a tile.
struct AvatarVoiceTag
{
    qint64 id = 0;
    QString text;
    bool isDefault = false;
    QString url; // handed to the voice player unchanged

    bool operator==(const AvatarVoiceTag &) const = default;
};

// An avatar card as a tile: state and chip text, accounts using it, its two
// pictures, its voice chip and the materials it still lacks.
struct AvatarTile
{
    quint64 id = 0;
    QString name;
    AvatarTileState state = AvatarTileState::pending;
    QString stateText;
    qint64 usingAccountCount = 0;
    QString triviewComposite;
    QString facePhoto;
    QList<AvatarVoiceTag> voices;
    QStringList missing;

    // Status 2 or 3 "待完善", 4 "就绪" (ready), 5 "失败" (failed), anything
    // else "认证中"; every state but ready and failed is pending. A voice
    // address gives the one default chip "默认音色".
    static AvatarTile fromCard(const AvatarCard &card);

    bool operator==(const AvatarTile &) const = default;
};

// The tiles of cards, in their order (the grid passes the filtered avatars).
QList<AvatarTile> avatarTiles(const QList<AvatarCard> &cards);
