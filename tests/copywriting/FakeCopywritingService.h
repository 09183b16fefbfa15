/*
 * Answers for the copywriting back-end from scripts, without a network. start, addInspire and
 * byHash share one path: enter counts the call and suspends it, then the call records its
 * argument, asks the matching script and unwraps the variant into a result or a thrown APIError.
 * Tests steer it by replacing the scripts and read the public records afterwards. The records have
 * no lock, so calls and checks belong on one thread.
 */
#pragma once

#include "client/APIError.h"
#include "client/CancelToken.h"
#include "copywriting/CopywritingService.h"

#include <QHash>

#include <functional>
#include <variant>

// A scripted copywriting back-end for store tests: each call suspends for one
// turn of the event loop (or, with holdStarts, until its token is cancelled),
// records itself and answers from the scripts.
class FakeCopywritingService final : public CopywritingService
{
public:
    // Account 7 gets the hash "h7", so a test can name the hash of a job from its account alone.
    std::function<std::variant<QString, APIError>(const GenRequest &)> onStart = [](const GenRequest &r) {
        return std::variant<QString, APIError>(QStringLiteral("h") + QString::number(r.tpaId));
    };
    std::function<std::variant<quint64, APIError>(const QString &)> onInspire = [](const QString &) {
        return std::variant<quint64, APIError>(quint64(777));
    };
    // pollNumber counts from 1 per hash.
    std::function<std::variant<OralHashPage, APIError>(const QString &, int)> onPoll = [](const QString &, int) {
        // Status 2 with no texts: a job without a script of its own ends at its first poll.
        return std::variant<OralHashPage, APIError>(OralHashPage{{}, 2});
    };

    bool holdStarts = false;
    QList<GenRequest> starts;
    QStringList inspires;
    QHash<QString, int> polls;
    // Calls now suspended in enter. It is lowered before a cancellation is thrown, so a cancelled
    // call does not stay counted.
    int inFlight = 0;
    int peakInFlight = 0;

    QCoro::Task<QString> start(GenRequest request, CancelToken cancel = CancelToken()) override
    {
        co_await enter(cancel, holdStarts);
        // Recorded after the wait, so a start cancelled inside enter leaves no entry.
        starts.append(request);
        co_return unwrap(onStart(request));
    }
    QCoro::Task<quint64> addInspire(QString lines, CancelToken cancel = CancelToken()) override
    {
        co_await enter(cancel, false);
        inspires.append(lines);
        co_return unwrap(onInspire(lines));
    }
    QCoro::Task<OralHashPage> byHash(QString hash, CancelToken cancel = CancelToken()) override
    {
        co_await enter(cancel, false);
        // operator[] creates a missing count as 0, so the first poll of a hash passes 1.
        const int n = ++polls[hash];
        co_return unwrap(onPoll(hash, n));
    }
    QCoro::Task<void> confirm(quint64, bool, CancelToken = CancelToken()) override { co_return; }
    QCoro::Task<void> saveEdit(quint64, QString, QString, CancelToken = CancelToken()) override { co_return; }
    QCoro::Task<QList<HistoryRow>> list(quint64, int, int, CancelToken = CancelToken()) override { co_return {}; }
    // The history page every filtered read answers.
    FilteredHistory history;
    int filteredReads = 0;
    QCoro::Task<FilteredHistory> listFiltered(quint64, int, int, QList<qint64>, int, QString,
                                              CancelToken = CancelToken()) override
    {
        ++filteredReads;
        co_return history;
    }
    RefineStream refine(quint64, QString, int, CancelToken cancel = CancelToken()) override
    {
        auto [stream, continuation] = RefineStream::make(cancel);
        // Finished before it is handed out: the reader gets a stream without elements.
        continuation.finish();
        return std::move(stream);
    }

private:
    template<class T>
    static T unwrap(std::variant<T, APIError> answer)
    {
        if (auto *error = std::get_if<APIError>(&answer))
            throw *error;
        return std::get<T>(std::move(answer));
    }

    QCoro::Task<void> enter(CancelToken cancel, bool hold)
    {
        ++inFlight;
        peakInFlight = std::max(peakInFlight, inFlight);
        if (hold) {
            FakeWait wait;
            // The clock lives in this coroutine's frame, so it outlasts the sleep that points to
            // it.
            co_await sleepFor(1LL << 40, cancel, &wait.clock);
        } else {
            co_await yieldToEventLoop();
        }
        --inFlight;
        if (cancel.isCancelled())
            throw APIError::cancelled();
    }

    // A clock that never fires: a wait ends only by its token.
    struct FakeWait
    {
        struct NeverClock final : Clock
        {
            QDateTime now() const override { return {}; }
            qint64 elapsedMs() const override { return 0; }
            // Drops the callback and hands out a new id each time, so no scheduled wake-up can
            // run.
            TimerId schedule(qint64, std::function<void()>) override { return ++next; }
            void cancel(TimerId) override {}
            TimerId next = 0;
        } clock;
    };
};
