#pragma once

#include <QStringList>

// What the spawned tasks that have not finished yet do, each with its count
// ("SquareStore.reload x2"), for a test that finds some still running.
QStringList liveSpawnedTaskNames();
