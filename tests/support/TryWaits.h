#pragma once

// Every test program takes this header right after Qt Test's own (the build
// adds it to each of them). A QTRY_ check waits on an event that comes: on a
// busy machine shared with other builds it may come many seconds late, so
// the checks that name no time of their own wait up to a minute instead of
// Qt's five seconds. A check that holds returns as soon as it holds; only a
// failing one waits longer. A check that must not wait long names its time.

#include <QtTest/qtestcase.h>

inline constexpr int tessaranTryTimeoutMs = 60000;

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, tessaranTryTimeoutMs)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression)                                                              \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, tessaranTryTimeoutMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, tessaranTryTimeoutMs)
#undef QTRY_COMPARE_EQ
#define QTRY_COMPARE_EQ(left, right) QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, tessaranTryTimeoutMs)
#undef QTRY_COMPARE_NE
#define QTRY_COMPARE_NE(left, right) QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, tessaranTryTimeoutMs)
#undef QTRY_COMPARE_LT
#define QTRY_COMPARE_LT(left, right) QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, tessaranTryTimeoutMs)
#undef QTRY_COMPARE_LE
#define QTRY_COMPARE_LE(left, right) QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, tessaranTryTimeoutMs)
#undef QTRY_COMPARE_GT
#define QTRY_COMPARE_GT(left, right) QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, tessaranTryTimeoutMs)
#undef QTRY_COMPARE_GE
#define QTRY_COMPARE_GE(left, right) QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, tessaranTryTimeoutMs)
