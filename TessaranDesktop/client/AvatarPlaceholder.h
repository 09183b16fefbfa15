#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QString>

#include <utility>

// The letter and colours drawn where an avatar or a video cover has no
// picture. Pure functions, no state.

// The first character of the trimmed name; else the first character of the
// trimmed fallback; else "·". Characters are user-perceived characters.
QString avatarInitial(const QString &name, const QString &fallback);

// The colour pair (start, end) of an avatar placeholder: one of six pairs,
// picked by |seed| mod 6 (the smallest seed uses the magnitude 2^63).
std::pair<QColor, QColor> avatarPlaceholderColors(qint64 seed);
// The colour pair (start, end) of a cover placeholder: one of five dark
// pairs, picked by |seed| mod 5.
std::pair<QColor, QColor> coverPlaceholderColors(qint64 seed);

// The avatar pair as a gradient from the top-left to the bottom-right corner
// of whatever it fills (object bounding mode).
QLinearGradient avatarPlaceholderGradient(qint64 seed);
// The cover pair as a gradient from the top to the bottom of whatever it
// fills (object bounding mode).
QLinearGradient coverPlaceholderGradient(qint64 seed);
