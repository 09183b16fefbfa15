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
