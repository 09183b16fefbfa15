#pragma once

#include <QCoreApplication>
#include <QThreadPool>
#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// The program's own pools for work taken off the main thread. Never Qt's
// global pool: Qt 6.4's raster engine hands wide antialiased fills and
// strokes to that pool and waits for them, so work queued there stalls the
// painting main thread.
// General work (building request bodies, hashing).
QThreadPool &workerPool();
// Image decodes, two at a time, so that a screen full of large pictures
// leaves the other cores to the main thread.
QThreadPool &decodePool();
// The decodes that allocate the most (a picture of many pixels, or deep ones),
// one at a time beside the two of decodePool(): however many of them wait, an
// ordinary picture is decoded at once.
QThreadPool &largeDecodePool();

// Whether the jobs of the pools above give the main thread precedence: when
// set, each job first lowers its worker thread's scheduling priority (once
// per thread: a niceness of 10 on Linux, which a thread cannot raise again),
// so that a decode or a search on a machine with few free cores never holds
// the core the window's turn needs. Off unless set: the program's own start
// sets it (Program::run); test programs keep their workers at the main
// thread's priority, so a loaded test run does not starve the work its tests
// wait on.
void setWorkersYieldToMainThread(bool yield);
bool workersYieldToMainThread();
// Called first by every job of the pools above, on its worker thread: lowers
// the thread's priority when workersYieldToMainThread() is set.
void yieldToMainThreadIfAsked();

// Lets a container go on a worker thread of workerPool() when this is the
// last hold on it and it holds more than `freedAtOnce` entries: the entries of
// a long roster are tens of thousands of allocations to free, no turn of the
// window's. A container shared with another holder, or a small one, goes here.
template<class Container>
void letGoOnWorker(Container container, qsizetype freedAtOnce = 0)
{
    if (container.size() <= freedAtOnce || !container.isDetached())
        return;
    workerPool().start([container = std::move(container)]() mutable {
        yieldToMainThreadIfAsked();
        container = Container();
    });
}

// The jobs of runOnWorker whose caller has not been resumed yet: a test
// waits for them before it checks what their callers do next.
int workerJobsAwaited();

namespace on_worker_detail {

void countAwaitedJob(int delta);

// A job's outcome on its way from the worker back to the caller.
template<class R>
struct Outcome
{
    std::optional<R> value;
    std::exception_ptr error;
    std::coroutine_handle<> caller;
};

// Suspends the caller while fn runs on a worker of pool, then resumes it by a
// call posted to the main thread's event queue. The worker shares no lock
// with the caller's turns but the queue's own, held only while the call is
// put in it: a worker that yields to the main thread (a lower priority) and
// is held off a busy core in the middle of its hand-back keeps the window
// waiting on nothing. (A QFuture's watcher takes the future's lock on the
// main thread, which the worker holds across the events it posts while it
// reports its result: held off the core there, it stalled the window for as
// long as the core was busy.)
template<class R, class F>
class JobAwaiter
{
public:
    JobAwaiter(F fn, QThreadPool *pool)
        : m_fn(std::move(fn))
        , m_pool(pool)
        , m_outcome(std::make_shared<Outcome<R>>())
    {
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> caller)
    {
        m_outcome->caller = caller;
        countAwaitedJob(1);
        // Taken here, on the caller's thread: the application object outlives
        // the pools it owns, which wait for their jobs as they go.
        QObject *mainThread = QCoreApplication::instance();
        m_pool->start([outcome = m_outcome, mainThread, fn = std::move(m_fn)]() mutable {
            yieldToMainThreadIfAsked();
            try {
                outcome->value.emplace(fn());
            } catch (...) {
                outcome->error = std::current_exception();
            }
            // The worker keeps no hold on the outcome once it is handed back.
            QMetaObject::invokeMethod(
                mainThread,
                [outcome = std::move(outcome)] {
                    countAwaitedJob(-1);
                    outcome->caller.resume();
                },
                Qt::QueuedConnection);
        });
    }

    R await_resume()
    {
        if (m_outcome->error)
            std::rethrow_exception(m_outcome->error);
        return std::move(*m_outcome->value);
    }

private:
    F m_fn;
    QThreadPool *m_pool;
    std::shared_ptr<Outcome<R>> m_outcome;
};

} // namespace on_worker_detail

// Runs fn on a worker thread of pool (workerPool() when none) and resumes the
// caller, on the main thread, with fn's result, or rethrows what fn threw
// (see on_worker_detail::JobAwaiter for how it is handed back). Call it from
// the main thread, as every coroutine of the program runs. fn must not touch
// objects of the calling thread; give it copies. The caller checks its
// lifetime after the await.
template<class F>
QCoro::Task<std::invoke_result_t<F &>> runOnWorker(F fn, QThreadPool *pool = nullptr)
{
    using R = std::invoke_result_t<F &>;
    static_assert(!std::is_void_v<R>, "runOnWorker needs a result");
    on_worker_detail::JobAwaiter<R, F> job(std::move(fn), pool ? pool : &workerPool());
    R result = co_await job;
    co_return result;
}
