#pragma once

#include <QUrl>

#include <atomic>
#include <thread>

// A loopback HTTP/1.1 server on a thread of its own, as a remote host is:
// it answers the first request with an endless body of spaces (chunked, or
// ended only by closing) and writes it as fast as the client takes it,
// whatever the test's event loop does. It stops when the client closes the
// connection, after maxBytes of body, or when destroyed.
class FloodServer final
{
public:
    enum class Framing { Chunked, CloseDelimited };

    FloodServer(Framing framing, qint64 maxBytes);
    ~FloodServer();
    FloodServer(const FloodServer &) = delete;
    FloodServer &operator=(const FloodServer &) = delete;

    bool isListening() const { return m_port > 0; }
    QUrl baseUrl() const; // "http://127.0.0.1:<port>"
    // Body bytes the client's side has taken (the kernel's buffers included).
    qint64 bytesSent() const { return m_sent.load(); }
    bool hasFinished() const { return m_finished.load(); }

private:
    void run();
    bool waitFor(short events);
    bool sendAll(const char *data, qint64 size);

    const Framing m_framing;
    const qint64 m_maxBytes;
    int m_listener = -1;
    int m_connection = -1;
    int m_port = 0;
    std::atomic<qint64> m_sent{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};
