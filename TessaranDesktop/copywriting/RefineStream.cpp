/*
 * A queue of frames between a producer and one awaiting consumer. Both ends share one State: yield
 * appends and wakes the waiter, next and nextFrames take from the buffer, and end records the
 * outcome once, wakes the consumer and runs the termination handlers. Buffered frames come out
 * before the outcome, except on cancellation, which clears them first. Nothing is locked, so both
 * ends belong on one thread.
 */
#include "copywriting/RefineStream.h"

#include "client/APIError.h"

#include <QDebug>

#include <coroutine>
#include <deque>
#include <vector>

struct RefineContinuation::State
{
    std::deque<RefineFrame> buffer;
    bool finished = false;
    std::exception_ptr error;
    // There is one slot: a second waiting call would overwrite the first handle, and that
    // coroutine would never be resumed.
    std::coroutine_handle<> waiter;
    std::vector<std::function<void()>> terminationHandlers;
    std::function<void()> takenHandler;
    CancelToken token;
    CancelToken::CallbackId cancelId = 0;

    void wake()
    {
        // Emptied before the resumption is queued, so two yields in one turn resume the coroutine
        // once; resuming it twice for one wait would be undefined behaviour.
        if (auto handle = std::exchange(waiter, nullptr))
            resumeLater(handle);
    }

    void end(std::exception_ptr endError)
    {
        if (finished)
            return;
        // Set before anything else runs, so a handler that calls finish() or cancel() again
        // returns at once.
        finished = true;
        error = std::move(endError);
        token.removeOnCancel(cancelId);
        wake();
        const auto handlers = std::exchange(terminationHandlers, {});
        for (const auto &fn : handlers) {
            // A throwing handler must not keep the later ones from running, nor let an exception
            // out of ~RefineStream, which also gets here.
            try {
                fn();
            } catch (...) {
                qWarning().noquote() << "[RefineStream] a termination handler threw";
            }
        }
    }

    // Frames not yet taken are dropped: the consumer sees the cancellation next.
    void endCancelled()
    {
        if (finished)
            return;
        // Not reached after an earlier end, so frames left by a normal finish can still be taken
        // after a late cancel().
        buffer.clear();
        end(std::make_exception_ptr(APIError::cancelled()));
    }

    void tellTaken() const
    {
        if (takenHandler && !finished)
            takenHandler();
    }
};

void RefineContinuation::yield(const RefineFrame &frame) const
{
    if (d->finished)
        return;
    d->buffer.push_back(frame);
    d->wake();
}

qsizetype RefineContinuation::bufferedCount() const
{
    return qsizetype(d->buffer.size());
}

void RefineContinuation::onTaken(std::function<void()> fn) const
{
    d->takenHandler = std::move(fn);
}

void RefineContinuation::finish(std::exception_ptr error) const
{
    d->end(std::move(error));
}

bool RefineContinuation::isFinished() const
{
    return d->finished;
}

void RefineContinuation::onTermination(std::function<void()> fn) const
{
    if (d->finished) {
        fn();
        return;
    }
    d->terminationHandlers.push_back(std::move(fn));
}

std::pair<RefineStream, RefineContinuation> RefineStream::make(CancelToken token)
{
    auto state = std::make_shared<RefineContinuation::State>();
    state->token = token;
    // Weak because the state holds the token: a strong pointer in the token's callback could keep
    // the two alive through each other.
    std::weak_ptr<RefineContinuation::State> weak = state;
    state->cancelId = token.onCancel([weak]() {
        if (const auto st = weak.lock())
            st->endCancelled();
    });
    return {RefineStream(state), RefineContinuation(state)};
}

RefineStream &RefineStream::operator=(RefineStream &&other) noexcept
{
    if (this != &other) {
        // Ends the stream being replaced, so its producer stops instead of filling a buffer nobody
        // reads.
        cancel();
        d = std::move(other.d);
    }
    return *this;
}

RefineStream::~RefineStream()
{
    cancel();
}

qsizetype RefineStream::bufferedCount() const
{
    return d ? qsizetype(d->buffer.size()) : 0;
}

void RefineStream::cancel()
{
    if (d)
        d->endCancelled();
}

namespace {

struct FrameAwaiter
{
    std::shared_ptr<RefineContinuation::State> state;

    // Also ready once finished, since after the end nothing would wake a new waiter.
    bool await_ready() const noexcept { return !state->buffer.empty() || state->finished; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<std::optional<RefineFrame>> RefineStream::next()
{
    // Only the shared state is touched: the stream object may be dropped
    // while this waits.
    const std::shared_ptr<RefineContinuation::State> state = d;
    if (!state)
        co_return std::nullopt;
    // A named awaiter: GCC 12 mishandles awaiter temporaries.
    FrameAwaiter awaiter{state};
    co_await awaiter;
    // Looked at before the error, so frames yielded ahead of finish(error) are delivered first.
    if (!state->buffer.empty()) {
        RefineFrame frame = state->buffer.front();
        state->buffer.pop_front();
        // Called after the pop, so a producer that checks bufferedCount() from its handler sees
        // the freed place.
        state->tellTaken();
        co_return frame;
    }
    // Taking the error out makes it throw once; the next call finds none and returns nullopt.
    if (auto error = std::exchange(state->error, nullptr))
        std::rethrow_exception(error);
    co_return std::nullopt;
}

QCoro::Task<QList<RefineFrame>> RefineStream::nextFrames()
{
    const std::shared_ptr<RefineContinuation::State> state = d;
    if (!state)
        co_return QList<RefineFrame>();
    FrameAwaiter awaiter{state};
    co_await awaiter;
    // Frames that arrive between the wake and this point are included: three yields in one turn
    // come out as one list of three.
    if (!state->buffer.empty()) {
        QList<RefineFrame> frames;
        frames.reserve(qsizetype(state->buffer.size()));
        for (RefineFrame &frame : state->buffer)
            frames.append(std::move(frame));
        state->buffer.clear();
        state->tellTaken();
        co_return frames;
    }
    if (auto error = std::exchange(state->error, nullptr))
        std::rethrow_exception(error);
    co_return QList<RefineFrame>();
}
