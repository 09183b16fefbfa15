#pragma once

#include <QCoro/QCoroTask>

// Starts fire-and-forget work. The task runs to its end on its own; an
// exception that escapes it is logged with `what` (and aborts a test run:
// a store's coroutine must catch its own errors). A cancellation that
// escapes is ignored.
void spawn(QCoro::Task<void> task, const char *what);

// How many spawned tasks have not finished yet (for tests).
int liveSpawnedTasks();
