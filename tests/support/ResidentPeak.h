#pragma once

#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <chrono>
#include <cstdio>
#include <thread>

#include <unistd.h>

// The process's resident memory, from /proc/self/statm, and the most of it
// seen while a ResidentPeak lives: a thread of its own reads it every
// millisecond, so that a picture held for a moment on another thread is seen.
namespace ResidentMemory {

inline qint64 bytes()
{
    std::FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    long long total = 0;
    long long resident = 0;
    const int read = std::fscanf(statm, "%lld %lld", &total, &resident);
    std::fclose(statm);
    return read == 2 ? qint64(resident) * sysconf(_SC_PAGESIZE) : 0;
}

} // namespace ResidentMemory

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

// The bytes the program's allocations hold now: in a sanitized build the
// allocator's count of live blocks (the freed blocks it holds back from reuse
// for a while, resident as they are, do not count), else the resident
// memory.
namespace HeapMemory {

inline qint64 bytes()
{
    if (__sanitizer_get_current_allocated_bytes)
        return qint64(__sanitizer_get_current_allocated_bytes());
    return ResidentMemory::bytes();
}

} // namespace HeapMemory

class ResidentPeak final
{
public:
    // measure: what is watched (the resident memory unless told).
    explicit ResidentPeak(qint64 (*measure)() = &ResidentMemory::bytes)
        : m_measure(measure)
        , m_base(measure())
        , m_peak(m_base)
        , m_reader([this] {
            while (!m_stop.load()) {
                note();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        })
    {
    }
    ~ResidentPeak()
    {
        m_stop.store(true);
        m_reader.join();
    }
    ResidentPeak(const ResidentPeak &) = delete;
    ResidentPeak &operator=(const ResidentPeak &) = delete;

    // The most resident memory gained over the start, up to now.
    qint64 growth()
    {
        note();
        return m_peak.load() - m_base;
    }

private:
    void note()
    {
        const qint64 now = m_measure();
        qint64 seen = m_peak.load();
        while (now > seen && !m_peak.compare_exchange_weak(seen, now)) {
        }
    }

    qint64 (*const m_measure)();
    const qint64 m_base;
    std::atomic<qint64> m_peak;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};
