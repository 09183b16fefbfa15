#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QtGlobal>

#include <utility>

// The soft two-colour gradient drawn where an account or a digital human has
// no picture of its own. The colours depend on the seed's two lowest bits
// alone, so one account keeps the same colours on every screen.

// The start and end colours for a seed.
std::pair<QColor, QColor> avatarTileColors(quint64 seed);

// A linear gradient from the top-left to the bottom-right corner of the
// shape it fills (object bounding mode: fill any rectangle or ellipse).
QLinearGradient avatarTileGradient(quint64 seed);
