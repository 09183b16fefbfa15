#include "client/Spawn.h"
#include "client/SpawnedTasks.h"

#include "client/APIError.h"
#include "client/LaunchArgs.h"

#include <QDebug>
#include <QHash>

namespace {

int g_live = 0;

// The live tasks by what they do, for a test that finds some left over.
QHash<QByteArray, int> &liveByName()
{
    static QHash<QByteArray, int> names;
    return names;
}

void escaped(const char *what, const char *detail)
{
    if (isQtTestHost())
        qFatal("[spawn] an error escaped %s: %s", what, detail);
    qWarning().noquote() << "[spawn] an error escaped" << what << ':' << detail;
}

QCoro::Task<void> runSpawned(QCoro::Task<void> task, const char *what)
{
    ++g_live;
    ++liveByName()[QByteArray(what)];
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
    if (--liveByName()[QByteArray(what)] == 0)
        liveByName().remove(QByteArray(what));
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

QStringList liveSpawnedTaskNames()
{
    QStringList names;
    for (auto it = liveByName().cbegin(); it != liveByName().cend(); ++it)
        names.append(QStringLiteral("%1 x%2").arg(QString::fromLatin1(it.key())).arg(it.value()));
    names.sort();
    return names;
}
