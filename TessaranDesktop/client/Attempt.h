#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <utility>

// What an awaited call ended in: its value, else what it threw.
template<class T>
struct Attempted
{
    T value{};
    std::exception_ptr failure;
};

// Awaits task; what it throws (a cancellation too) comes back as failure
// instead of being thrown, for a caller that settles its state the same way
// whichever way the call ended.
template<class T>
QCoro::Task<Attempted<T>> attempt(QCoro::Task<T> task)
{
    Attempted<T> outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

// What an awaited call without a value ended in: what it threw, else none.
template<>
struct Attempted<void>
{
    std::exception_ptr failure;
};

inline QCoro::Task<Attempted<void>> attempt(QCoro::Task<void> task)
{
    Attempted<void> outcome;
    try {
        co_await std::move(task);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}
