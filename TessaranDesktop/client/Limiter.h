#pragma once

#include "client/CancelToken.h"

#include <QCoro/QCoroTask>

#include <memory>

// Lets at most `limit` holders of a permit run at once; further acquirers wait
// in arrival order. Permits may outlive the limiter.
//
// acquire() never hands out an empty permit: when its token is cancelled
// while it waits, or the limiter is destroyed, it withdraws and throws
// APIError::cancelled(). Such waiters are resumed on a later turn of the
// event loop, never inline inside cancel() or the destructor.
class Limiter
{
public:
    struct State;

    class Permit
    {
    public:
        Permit() = default;
        explicit Permit(std::shared_ptr<State> state);
        Permit(Permit &&other) noexcept;
        Permit &operator=(Permit &&other) noexcept;
        Permit(const Permit &) = delete;
        Permit &operator=(const Permit &) = delete;
        ~Permit();

        explicit operator bool() const { return bool(m_state); }
        void release();

    private:
        std::shared_ptr<State> m_state;
    };

    explicit Limiter(int limit);
    ~Limiter();
    Q_DISABLE_COPY_MOVE(Limiter)

    QCoro::Task<Permit> acquire(CancelToken token = CancelToken());

    int limit() const;
    int inUse() const;
    int waiting() const;
    // Highest number of permits held at once since construction.
    int peak() const;

private:
    std::shared_ptr<State> d;
};
