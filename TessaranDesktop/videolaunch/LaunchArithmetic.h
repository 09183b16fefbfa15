#pragma once

#include <QList>
#include <QString>

// The spoken length of a copy and what it costs as a video. Pure functions.

// Characters a copy speaks: Unicode scalars outside brackets that are neither
// white space, punctuation nor one of the spoken-text marks. The ASCII,
// full-width and CJK brackets ( （ [ 【 { ｛ < 《 「 『 open a span whose
// content is not spoken (stage directions); any closing bracket ends one
// level, whatever its kind; a closing bracket at depth 0 is ignored.
int spokenCharCount(const QString &text);

// Estimated seconds of video: 7 characters a second, rounded up; 0 for none.
int spokenSeconds(int chars);
// Segments the back-end generates: one per 14 seconds, rounded up; 0 for none.
int segmentCount(int seconds);
// Credits pre-charged: 10 a second.
int preChargeCredits(int seconds);

// A copy's figures, as a launch row carries them.
struct SpokenEstimate
{
    int chars = 0;
    int seconds = 0;
    int segments = 0;
    int preCharge = 0;

    bool operator==(const SpokenEstimate &) const = default;
};

SpokenEstimate spokenEstimate(const QString &text);

// How many of the pre-charges, taken from the top, a balance covers: the walk
// stops at the first one that does not fit (a later, cheaper one does not
// count). A balance of 0 or less covers none; a negative pre-charge counts as 0.
int affordablePrefix(qint64 balance, const QList<int> &preCharges);
