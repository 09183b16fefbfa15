#pragma once

#include "review/ReviewStore.h"

#include <QString>
#include <QtGlobal>

// What a copy hands to the refine dialog and the edit sheet; `id` is also
// the sheet's identity.
struct ReviewCardRef
{
    quint64 id = 0;
    QString title;
    QString text;
    QString accountName;
    // "已确定" for a picked copy, else "备选 " + its position from 1; the
    // copy history uses "历史文案".
    QString altLabel;

    bool operator==(const ReviewCardRef &) const = default;
};

// The reference of the card at index (from 0) of its group.
ReviewCardRef cardRef(const ReviewStore::Card &card, const ReviewStore::Group &group, int index);

// Lines a text takes at width points with 12 points a character: each line
// (cut at line feeds, empty lines kept) counts its characters over the
// characters per line, rounded up, at least 1.
int estimatedLineCount(const QString &text, qreal width);

// Seconds a text of that many characters takes to speak at 7 characters a
// second, rounded up; 0 for none.
int spokenSeconds(qsizetype characters);

// The edit sheet's count line: "<characters> 字 · 口播约 <seconds> 秒".
QString editCountText(const QString &text);
// A card's length line: "<characters> 字 · 读完约 <seconds> 秒".
QString cardLengthText(const QString &text);
// Whether an edit may be saved: not saving, title and text not blank.
bool canSaveEdit(bool saving, const QString &title, const QString &text);
