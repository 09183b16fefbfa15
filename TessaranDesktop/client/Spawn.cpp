#include "client/Spawn.h"

#include "client/APIError.h"
#include "client/LaunchArgs.h"

#include <QDebug>

namespace {

int g_live = 0;

void escaped(const char *what, const char *detail)
{
    if (isQtTestHost())
        qFatal("[spawn] an error escaped %s: %s", what, detail);
    qWarning().noquote() << "[spawn] an error escaped" << what << ':' << detail;
}

QCoro::Task<void> runSpawned(QCoro::Task<void> task, const char *what)
{
    ++g_live;
    try {
        co_await task;
    } catch (const APIError &e) {
        if (!e.isCancelled())
            escaped(what, e.what());
    } catch (const std::exception &e) {
        escaped(what, e.what());
    } catch (...) {
        escaped(what, "unknown exception");
    }
    --g_live;
}

} // namespace

void spawn(QCoro::Task<void> task, const char *what)
{
    // The wrapper's Task is dropped here; QCoro lets the coroutine run on
    // and frees its frame when it ends.
    runSpawned(std::move(task), what);
}

int liveSpawnedTasks()
{
    return g_live;
}
