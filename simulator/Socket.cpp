/*
 * Wraps POSIX TCP sockets for a client and turns their errors into VISA status codes. ConnectTcp
 * yields a connected handle, which SendAll and ReceiveSome then use and the caller finally gives
 * to CloseSocket. Connecting and receiving are bounded by a time-out through PollFor, whereas
 * SendAll takes none and can block while the peer does not read.
 */
#include "simulator/Socket.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

namespace {

int PollTimeout(Milliseconds timeout) {
    // poll takes an int, so anything above 2147483647 ms, about 24.8 days, becomes -1, which waits
    // without limit.
    return timeout.count() > 0x7FFFFFFF ? -1 : static_cast<int>(timeout.count());
}

// Waits for one socket event, resuming after signals until the time is up.
int PollFor(SocketHandle socket, short events, Milliseconds timeout) {
    // Fixing the deadline once keeps signals from stretching the wait: with 500 ms and a signal
    // after 200, the next poll gets about 300.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        pollfd fd{socket, events, 0};
        const auto left =
            std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready = ::poll(&fd, 1, PollTimeout(left.count() < 0 ? Milliseconds(0) : left));
        if (ready >= 0 || errno != EINTR) {
            return ready;
        }
    }
}

} // namespace

ViStatus ConnectTcp(const std::string& host, unsigned port, Milliseconds timeout,
                    SocketHandle& result) {
    // Set first, so the caller holds kNoSocket after any failure; it also keeps the loop below
    // going until one address connects.
    result = kNoSocket;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0) {
        return VI_ERROR_RSRC_NFOUND;
    }
    ViStatus status = VI_ERROR_RSRC_NFOUND;
    for (addrinfo* a = addresses; a != nullptr && result == kNoSocket; a = a->ai_next) {
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) {
            continue;
        }
        // Connect without blocking, so that the time-out holds.
        const int flags = ::fcntl(s, F_GETFL, 0);
        ::fcntl(s, F_SETFL, flags | O_NONBLOCK);
        int rc = ::connect(s, a->ai_addr, a->ai_addrlen);
        if (rc < 0 && errno == EINPROGRESS) {
            // Writable means only that the attempt has ended, so SO_ERROR must be read to learn
            // whether it succeeded.
            if (PollFor(s, POLLOUT, timeout) == 1) {
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length);
                rc = error == 0 ? 0 : -1;
            } else {
                status = VI_ERROR_TMO;
            }
        }
        // The original flags are put back because SendAll has no handling for a full send buffer
        // and relies on a blocking send.
        if (rc == 0) {
            ::fcntl(s, F_SETFL, flags);
            // Without TCP_NODELAY, a small message could be held back until earlier data is
            // acknowledged.
            const int one = 1;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            result = s;
            status = VI_SUCCESS;
        } else {
            ::close(s);
        }
    }
    ::freeaddrinfo(addresses);
    return status;
}

ViStatus SendAll(SocketHandle socket, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL makes a closed connection show up as EPIPE instead of a SIGPIPE, which by
        // default ends the process. send may also take only part: if 4 of 10 bytes go, the loop
        // continues with the other 6.
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno == EPIPE || errno == ECONNRESET ? VI_ERROR_CONN_LOST : VI_ERROR_IO;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return VI_SUCCESS;
}

ViStatus ReceiveSome(SocketHandle socket, std::string& into, std::size_t max,
                     Milliseconds timeout) {
    const int ready = PollFor(socket, POLLIN, timeout);
    if (ready == 0) {
        return VI_ERROR_TMO;
    }
    if (ready < 0) {
        return VI_ERROR_IO;
    }
    char buffer[4096];
    // One call appends at most 4096 bytes, even for a larger max, so a caller that needs more must
    // call again.
    const std::size_t want = max < sizeof buffer ? max : sizeof buffer;
    ssize_t got;
    do {
        got = ::recv(socket, buffer, want, 0);
    } while (got < 0 && errno == EINTR);
    if (got == 0) {
        return VI_ERROR_CONN_LOST;
    }
    if (got < 0) {
        return errno == ECONNRESET ? VI_ERROR_CONN_LOST : VI_ERROR_IO;
    }
    into.append(buffer, static_cast<std::size_t>(got));
    return VI_SUCCESS;
}

void CloseSocket(SocketHandle socket) {
    // The handle is passed by value, so the caller's copy keeps its old number and must not be
    // used or closed again.
    if (socket != kNoSocket) {
        ::close(socket);
    }
}

} // namespace sim
