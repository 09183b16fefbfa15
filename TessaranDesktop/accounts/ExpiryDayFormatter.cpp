/*
 * Creates the shared day formatter on first use; the static's initialisation is thread-safe.
 */
#include "accounts/ExpiryDayFormatter.h"

const DateFormatter &expiryDayFormatter()
{
    static const DateFormatter formatter(QStringLiteral("yyyy-MM-dd"));
    return formatter;
}
