#pragma once

#include "client/APIError.h"
#include "scripted/MockVideoService.h"
#include "support/FakeClock.h"
#include "support/TestUtils.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>

// Shared helpers of the scripted video back-end tests.
namespace MockVideoTest {

inline std::shared_ptr<MockVideoService> make(FakeClock &clock, MockVideoService::Options options = {})
{
    options.clock = &clock;
    return MockVideoService::create(options);
}

// A business refusal as (code, message); none when the task did not throw one.
template<class T>
std::optional<std::pair<qint64, QString>> refusalOf(QCoro::Task<T> task)
{
    const auto error = expectThrowsAPIError(std::move(task));
    if (!error || !error->isBusiness())
        return std::nullopt;
    return std::make_pair(error->code(), error->msg());
}

inline std::pair<qint64, QString> refusal(qint64 code, const QString &msg)
{
    return {code, msg};
}

// A task that keeps running while the test drives the fake clock.
template<class T>
class Running
{
public:
    explicit Running(QCoro::Task<T> task)
        : m_state(std::make_shared<State>())
        , m_runner(run(std::move(task), m_state))
    {
    }

    bool done() const { return m_state->done; }
    const std::optional<T> &value() const { return m_state->value; }
    // The APIError it ended with, if any.
    std::optional<APIError> error() const
    {
        if (!m_state->error)
            return std::nullopt;
        try {
            std::rethrow_exception(m_state->error);
        } catch (const APIError &e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }

private:
    struct State
    {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
    };

    static QCoro::Task<void> run(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            state->value.emplace(co_await task);
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }

    std::shared_ptr<State> m_state;
    QCoro::Task<void> m_runner;
};

} // namespace MockVideoTest
