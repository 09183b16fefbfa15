#pragma once

#include <QtGlobal>

// What one account did in one calendar month, summed from paged lists.
// truncated: the paging stopped at its page limit, so the numbers are lower
// bounds.

struct AccountMonthlyCopy
{
    qint64 total = 0;     // copies created this month
    qint64 confirmed = 0; // of them, confirmed ones
    bool truncated = false;

    bool operator==(const AccountMonthlyCopy &) const = default;
};

struct AccountMonthlyVideo
{
    qint64 settled = 0; // finished videos
    qint64 started = 0; // tasks started
    bool truncated = false;

    bool operator==(const AccountMonthlyVideo &) const = default;
};

struct AccountMonthlyConsume
{
    qint64 netTokens = 0;           // credits consumed, subscription fees included
    qint64 regenTokens = 0;         // credits spent on regenerations
    qint64 failureRefundTokens = 0; // credits refunded for failures
    bool truncated = false;

    bool operator==(const AccountMonthlyConsume &) const = default;
};
