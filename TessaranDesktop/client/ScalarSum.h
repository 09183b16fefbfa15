#pragma once

#include <QString>
#include <QtGlobal>

// The seed plus the Unicode scalar values of every scalar of the text, in
// order, with wrapping 64-bit addition: a stable per-text seed for
// placeholder colours. "abc" from 0 gives 294; the empty text gives the seed.
qint64 unicodeScalarSum(qint64 seed, const QString &text);
