#pragma once

#include "client/CancelToken.h"

#include <QtGlobal>

#include <memory>

// The lifetime of an object that runs coroutines: an alive flag and a
// CancelToken. It is the first member of such an object, and end() is the
// first statement of the object's destructor, so that every coroutine the
// object started sees the end before anything is torn down:
//
//   QCoro::Task<void> Store::doLoad()
//   {
//       const auto alive = m_lifetime.guard();
//       auto answer = co_await m_service->load(m_lifetime.token());
//       if (!alive)
//           co_return;            // `this` may be gone: touch nothing
//       ...
//   }
//
// A guard outlives its Lifetime; a QPointer does not help here, because it
// still passes while the destructor runs.
class Lifetime
{
public:
    class Guard
    {
    public:
        Guard() = default;
        bool alive() const { return m_alive && *m_alive; }
        explicit operator bool() const { return alive(); }

    private:
        friend class Lifetime;
        explicit Guard(std::shared_ptr<const bool> alive)
            : m_alive(std::move(alive))
        {
        }
        std::shared_ptr<const bool> m_alive;
    };

    Lifetime();
    ~Lifetime();
    Q_DISABLE_COPY_MOVE(Lifetime)

    // Ends the lifetime (idempotent): guards turn false, then the token is
    // cancelled, which aborts requests and wakes sleepers and limiter
    // waiters on a later turn.
    void end();

    bool alive() const { return *m_alive; }
    Guard guard() const { return Guard(m_alive); }
    const CancelToken &token() const { return m_token; }

private:
    std::shared_ptr<bool> m_alive;
    CancelToken m_token;
};
