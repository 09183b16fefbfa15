/*
 * Serves one connection from a background thread using non-blocking sockets. The constructor binds
 * and listens before it starts the thread, so the port is known once it returns. run() then
 * accepts a client, reads up to the end of the request head and sends body pieces until the limit,
 * a failure or a stop. Each wait goes through waitFor(), which is how the destructor's stop flag
 * reaches the thread. The counters and flags shared between the threads are atomic.
 */
#include "FloodServer.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bounds how long a blocked wait can go before it sees m_stop.
constexpr int kPollMs = 50;
constexpr qsizetype kPieceBytes = 1024 * 1024;

void makeNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

FloodServer::FloodServer(Framing framing, qint64 maxBytes)
    : m_framing(framing)
    , m_maxBytes(maxBytes)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left at 0, so the system picks a free one and getsockname() writes it back into
    // address.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 1) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        qWarning("FloodServer: cannot listen");
        m_finished = true;
        return;
    }
    makeNonBlocking(m_listener);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

FloodServer::~FloodServer()
{
    m_stop = true;
    // Joining comes before the closes, since the thread uses both descriptors until run() returns.
    if (m_thread.joinable())
        m_thread.join();
    if (m_connection >= 0)
        ::close(m_connection);
    if (m_listener >= 0)
        ::close(m_listener);
}

QUrl FloodServer::baseUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    return url;
}

// Waits in short steps until fd is ready, the server stops or it fails.
bool FloodServer::waitFor(short events)
{
    // Until a client is accepted, waiting means waiting on the listener.
    const int fd = m_connection >= 0 ? m_connection : m_listener;
    while (!m_stop) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, kPollMs);
        if (ready < 0 && errno != EINTR)
            return false;
        // A hang-up or error reported without the requested event counts as failure.
        if (ready > 0)
            return (entry.revents & events) != 0;
    }
    return false;
}

bool FloodServer::sendAll(const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        if (!waitFor(POLLOUT))
            return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of
        // SIGPIPE, which would end the process.
        const ssize_t n = ::send(m_connection, data + done, size_t(size - done), MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false; // the client closed the connection
        done += n;
    }
    return true;
}

void FloodServer::run()
{
    if (waitFor(POLLIN))
        m_connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // The request's head; its body, if any, is left unread.
    QByteArray request;
    while (m_connection >= 0 && !request.contains("\r\n\r\n") && waitFor(POLLIN)) {
        char buffer[4096];
        const ssize_t n = ::recv(m_connection, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            break;
        request.append(buffer, n);
    }
    if (request.contains("\r\n\r\n")) {
        const bool chunked = m_framing == Framing::Chunked;
        const QByteArray head = QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n")
                                + (chunked ? "Transfer-Encoding: chunked\r\n" : "Connection: close\r\n") + "\r\n";
        const QByteArray piece(kPieceBytes, ' ');
        // The chunk size is written in hexadecimal: 1048576 becomes "100000".
        const QByteArray framed = chunked ? QByteArray::number(kPieceBytes, 16) + "\r\n" + piece + "\r\n" : piece;
        if (sendAll(head.constData(), head.size())) {
            // The limit is checked between whole pieces, so a maxBytes of 1.5 MiB lets 2 MiB
            // through. Only complete pieces are counted, without their chunk framing.
            while (m_sent < m_maxBytes && sendAll(framed.constData(), framed.size()))
                m_sent += kPieceBytes;
        }
    }
    ::shutdown(m_connection, SHUT_RDWR);
    m_finished = true;
}
