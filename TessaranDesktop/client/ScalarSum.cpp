#include "client/ScalarSum.h"

#include <QList>
#include <QStringView>

qint64 unicodeScalarSum(qint64 seed, const QString &text)
{
    // Unsigned arithmetic wraps by definition; signed overflow would not.
    quint64 sum = static_cast<quint64>(seed);
    for (const char32_t scalar : QStringView(text).toUcs4())
        sum += scalar;
    return static_cast<qint64>(sum);
}
