#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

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

// Runs fn on a worker thread of pool (workerPool() when none) and resumes the
// caller on its own thread with fn's result, or rethrows what fn threw. fn
// must not touch objects of the calling thread; give it copies. The caller
// checks its lifetime after the await.
template<class F>
QCoro::Task<std::invoke_result_t<F &>> runOnWorker(F fn, QThreadPool *pool = nullptr)
{
    using R = std::invoke_result_t<F &>;
    static_assert(!std::is_void_v<R>, "runOnWorker needs a result");
    struct Outcome
    {
        std::optional<R> value;
        std::exception_ptr error;
    };
    auto promise = std::make_shared<QPromise<std::shared_ptr<Outcome>>>();
    QFuture<std::shared_ptr<Outcome>> future = promise->future();
    promise->start();
    auto job = [promise, fn = std::move(fn)]() mutable {
        yieldToMainThreadIfAsked();
        auto outcome = std::make_shared<Outcome>();
        try {
            outcome->value.emplace(fn());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        promise->addResult(outcome);
        promise->finish();
    };
    (pool ? pool : &workerPool())->start(std::move(job));
    const std::shared_ptr<Outcome> outcome = co_await future;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    R result = std::move(*outcome->value);
    co_return result;
}
