#pragma once

#include "client/CancelToken.h"
#include "client/Limiter.h"

#include <QCoro/QCoroTask>

#include <functional>

// Begins begin(i, permit) for i = 0, 1, ... count - 1 in that order, each as
// soon as one of `limit` permits is free (so later tasks begin in position
// order as earlier ones end, whichever ended), and returns when every begun
// task has ended. Once token is cancelled nothing more begins. A task should
// keep its permit in a local, so that it goes back when its body ends.
using OrderedTaskStart = std::function<QCoro::Task<void>(qsizetype index, Limiter::Permit permit)>;
QCoro::Task<void> runInOrder(qsizetype count, int limit, CancelToken token, OrderedTaskStart begin);
