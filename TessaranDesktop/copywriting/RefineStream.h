#pragma once

#include "client/CancelToken.h"
#include "copywriting/RefineFrame.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The producing side of a refine stream: frames are buffered without bound
// until the consumer takes them. Copies share the stream.
class RefineContinuation
{
public:
    struct State;

    // Buffers the frame; discarded once the stream has ended.
    void yield(const RefineFrame &frame) const;
    // Ends the stream (the first end counts): normally without an error.
    void finish(std::exception_ptr error = nullptr) const;
    // True once the stream has ended, by its producer or by its consumer.
    bool isFinished() const;
    // Runs once when the stream ends, however it ends (at once when it has).
    void onTermination(std::function<void()> fn) const;

private:
    friend class RefineStream;
    explicit RefineContinuation(std::shared_ptr<State> state)
        : d(std::move(state))
    {
    }
    std::shared_ptr<State> d;
};

// The consuming side of a refine stream. Dropping it (or cancel(), or the
// token given to make()) ends the stream with the cancellation outcome and
// runs the producer's termination handler, which stops the work behind it.
class RefineStream
{
public:
    // A new stream and its producer; cancelling token ends the stream.
    static std::pair<RefineStream, RefineContinuation> make(CancelToken token = CancelToken());

    RefineStream(RefineStream &&other) noexcept = default;
    RefineStream &operator=(RefineStream &&other) noexcept;
    RefineStream(const RefineStream &) = delete;
    RefineStream &operator=(const RefineStream &) = delete;
    ~RefineStream();

    // The next frame; none when the stream has ended normally. Throws the
    // error the stream ended with (once; afterwards none). Only one next()
    // may wait at a time. The awaiting coroutine resumes on a later turn of
    // the event loop, never inside the producer's call.
    QCoro::Task<std::optional<RefineFrame>> next();

    // Stops listening: the stream ends with the cancellation outcome.
    void cancel();

private:
    explicit RefineStream(std::shared_ptr<RefineContinuation::State> state)
        : d(std::move(state))
    {
    }
    std::shared_ptr<RefineContinuation::State> d;
};
