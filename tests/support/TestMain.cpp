#include "support/TestMain.h"

#include <glib.h>

#include <dirent.h>
#include <time.h>

#include <cstdlib>

namespace TestMain {

void keepIdlePoolThreads()
{
    // The media backend's streaming threads come from GLib's shared thread
    // pool, whose idle threads end after 15 s on their own. One ending while
    // the leak checker looks at the process at exit may have its last objects
    // taken for lost: idle threads wait until the process ends instead.
    g_thread_pool_set_max_idle_time(0);
}

namespace {

int threadCount()
{
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return 1;
    int count = 0;
    while (const dirent *entry = readdir(tasks))
        count += entry->d_name[0] != '.';
    closedir(tasks);
    return count;
}

} // namespace

// Qt's threads are detached: waiting for a QThread (the thread pool's, the
// D-Bus connection's) returns once its run has finished, while the system
// thread may still be tearing itself down with its last objects. The leak
// checker runs right after the last exit handler: this one runs last among
// the program's own (it is registered first) and waits until the set of
// threads has held still for a moment, so no object of a thread halfway
// through its exit is taken for lost. Tests that end without exit handlers
// (TESSARAN_MEDIA_TEST_MAIN) call it themselves.
void settleThreads()
{
    constexpr int stepMs = 5;
    constexpr int stillSteps = 10;
    constexpr int maxSteps = 1000;
    int last = threadCount();
    int still = 0;
    for (int step = 0; last > 1 && still < stillSteps && step < maxSteps; ++step) {
        const timespec pause{0, stepMs * 1000 * 1000};
        nanosleep(&pause, nullptr);
        const int now = threadCount();
        still = now == last ? still + 1 : 0;
        last = now;
    }
}

void settleThreadsAtExit()
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(settleThreads);
    }
}

} // namespace TestMain
