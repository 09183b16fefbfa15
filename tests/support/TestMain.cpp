#include "support/TestMain.h"

#include <glib.h>

namespace TestMain {

void keepIdlePoolThreads()
{
    // The media backend's streaming threads come from GLib's shared thread
    // pool, whose idle threads end after 15 s on their own. One ending while
    // the leak checker stops the process at exit crashes the checker: idle
    // threads wait until the process ends instead.
    g_thread_pool_set_max_idle_time(0);
}

} // namespace TestMain
