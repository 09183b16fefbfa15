#pragma once

#include "client/APIError.h"
#include "client/CancelToken.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QMetaObject>

#include <functional>
#include <memory>
#include <optional>

// The waiting half of a fake service whose calls wait until the test answers
// them. A call record (Call) carries at least:
//     CancelToken cancel; std::function<void()> done;
//     bool finished = false; bool cancelled = false; std::optional<APIError> error;
// finish() resolves a call on a later turn of the event loop; a cancelled
// token ends it with APIError::cancelled() on a later turn, like a network call.
namespace HeldCalls {

template<class Call>
void finish(const std::shared_ptr<Call> &call)
{
    if (call->finished)
        return;
    call->finished = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [call]() {
            if (call->done)
                call->done();
        },
        Qt::QueuedConnection);
}

// Suspends until the call is finished; throws its error or the cancellation.
template<class Call>
QCoro::Task<void> waitFor(std::shared_ptr<Call> call)
{
    std::function<void(std::function<void()>)> start = [call](std::function<void()> done) {
        call->done = std::move(done);
        std::weak_ptr<Call> weak = call;
        call->cancel.onCancel([weak]() {
            if (auto c = weak.lock()) {
                if (!c->finished) {
                    c->cancelled = true;
                    finish(c);
                }
            }
        });
    };
    co_await awaitCallback(std::move(start));
    if (call->cancelled)
        throw APIError::cancelled();
    if (call->error)
        throw *call->error;
}

} // namespace HeldCalls
