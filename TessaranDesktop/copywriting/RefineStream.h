#pragma once

#include "client/CancelToken.h"
#include "copywriting/RefineFrame.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The producing side of a refine stream: frames are buffered until the
// consumer takes them. The buffer itself has no bound; a producer that reads
// from outside bounds it by pausing while bufferedCount() is high and going
// on when onTaken() tells it the consumer took frames. Copies share the
// stream.
class RefineContinuation
{
public:
    struct State;

    // Buffers the frame; discarded once the stream has ended.
    void yield(const RefineFrame &frame) const;
    // Frames buffered and not yet taken by the consumer.
    qsizetype bufferedCount() const;
    // Runs fn (replacing an earlier one) each time the consumer takes frames.
    void onTaken(std::function<void()> fn) const;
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
    // Every frame buffered when the awaiting coroutine resumes (at least
    // one), in order; an empty list when the stream has ended normally.
    // Throws like next() once the frames before the error are taken. A
    // consumer applies a burst of tiny frames in one go this way.
    QCoro::Task<QList<RefineFrame>> nextFrames();

    // Stops listening: the stream ends with the cancellation outcome.
    void cancel();
    // Frames that arrived and are not taken yet.
    qsizetype bufferedCount() const;

private:
    explicit RefineStream(std::shared_ptr<RefineContinuation::State> state)
        : d(std::move(state))
    {
    }
    std::shared_ptr<RefineContinuation::State> d;
};
