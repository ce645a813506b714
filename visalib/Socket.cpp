/*
 * Implements TCP client connections with time limits over POSIX sockets or Winsock. Small platform
 * wrappers give both systems the same calls and errno-style codes, so the shared code exists once.
 * ConnectTcp switches each socket to non-blocking mode and leaves it so; SendWithin depends on
 * that, trying the call first and waiting in PollFor only when the system has no room. ReceiveSome
 * waits first and then reads once.
 */
#include "visalib/Socket.h"

#include <cerrno>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace visalib {

namespace {

#ifdef _WIN32
// Winsock in the names this file uses.
using ssize_t = int;
constexpr int MSG_NOSIGNAL = 0; // Winsock raises no signal on a closed peer
constexpr int SOCK_CLOEXEC = 0; // sockets are not inherited by default

int poll(pollfd* fds, unsigned long count, int timeout) {
    return ::WSAPoll(fds, count, timeout);
}

// The last socket error, as the POSIX code below looks at errno.
int SocketError() {
    switch (::WSAGetLastError()) {
    case WSAEINTR:
        return EINTR;
    case WSAEWOULDBLOCK:
    case WSAEINPROGRESS:
        // A non-blocking connect reports WSAEWOULDBLOCK where POSIX gives EINPROGRESS; mapping
        // both to one code lets ConnectTcp test for a single value.
        return EINPROGRESS; // also "would block" for send and recv
    case WSAECONNREFUSED:
        return ECONNREFUSED;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAESHUTDOWN:
        return ECONNRESET;
    default:
        return EIO;
    }
}

bool SetBlocking(SocketHandle s, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    return ::ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
}

void Close(SocketHandle s) {
    ::closesocket(s);
}

// Winsock is started once, before the first socket, and stays for the process.
bool StartSockets() {
    // The static initialiser runs once even if several threads connect at the same time. A failed
    // start is remembered as well and not tried again.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}
#else
int SocketError() {
    return errno;
}

bool SetBlocking(SocketHandle s, bool blocking) {
    // The current flags are read first so that only O_NONBLOCK changes and the others survive.
    const int flags = ::fcntl(s, F_GETFL, 0);
    return flags >= 0 &&
           ::fcntl(s, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

void Close(SocketHandle s) {
    ::close(s);
}

bool StartSockets() {
    return true;
}
#endif

int PollTimeout(Milliseconds timeout) {
    // poll takes an int, and -1 means no limit. Anything above 0x7FFFFFFF ms, about 24.8 days,
    // therefore waits without end rather than wrapping to a wrong value.
    return timeout.count() > 0x7FFFFFFF ? -1 : static_cast<int>(timeout.count());
}

// Waits for one socket event, resuming after signals until the time is up.
int PollFor(SocketHandle socket, short events, Milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        pollfd fd{socket, events, 0};
        // The remaining time is worked out anew each round, so signals do not stretch the wait.
        // With 1000 ms and a signal after 300 ms, the second poll gets about 700 ms.
        const auto left =
            std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready = poll(&fd, 1, PollTimeout(left.count() < 0 ? Milliseconds(0) : left));
        if (ready >= 0 || SocketError() != EINTR) {
            return ready;
        }
    }
}

} // namespace

ViStatus ConnectTcp(const std::string& host, unsigned port, Milliseconds timeout,
                    SocketHandle& result) {
    result = kNoSocket;
    if (!StartSockets()) {
        return VI_ERROR_SYSTEM_ERROR;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0) {
        return VI_ERROR_RSRC_NFOUND;
    }
    // The answer if no address connects. A time-out on one address replaces it, and a refusal by a
    // later address does not change it back.
    ViStatus status = VI_ERROR_RSRC_NFOUND;
    // Tries the addresses of the host in the order given and stops at the first that connects; the
    // sockets of failed attempts are closed on the way.
    for (addrinfo* a = addresses; a != nullptr && result == kNoSocket; a = a->ai_next) {
        const SocketHandle s =
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s == kNoSocket) {
            continue;
        }
        // Connect without blocking, so that the time-out holds.
        int rc = SetBlocking(s, false) ? ::connect(s, a->ai_addr, a->ai_addrlen) : -1;
        if (rc < 0 && SocketError() == EINPROGRESS) {
            if (PollFor(s, POLLOUT, timeout) == 1) {
                // Being writable only means that the attempt has finished. SO_ERROR tells how: 0
                // for connected, otherwise the reason for the failure.
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
                rc = error == 0 ? 0 : -1;
            } else {
                status = VI_ERROR_TMO;
            }
        }
        if (rc == 0) {
            SetNoDelay(s, true);
            result = s;
            status = VI_SUCCESS;
        } else {
            Close(s);
        }
    }
    ::freeaddrinfo(addresses);
    return status;
}

ViStatus SendWithin(SocketHandle socket, const char* data, std::size_t size, Milliseconds timeout,
                    std::size_t& sent) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    sent = 0;
    while (sent < size) {
        const std::size_t left = size - sent;
        // Winsock's send takes an int length, so larger data goes out in several calls.
        const int chunk = left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
        // MSG_NOSIGNAL makes a closed peer show up as EPIPE instead of a SIGPIPE that would end
        // the process by default.
        const ssize_t n = ::send(socket, data + sent, chunk, MSG_NOSIGNAL);
        if (n >= 0) {
            // A short send is normal. If 6 of 10 bytes are accepted, the loop goes on with the
            // other 4, and a time-out then leaves `sent` at 6.
            sent += static_cast<std::size_t>(n);
            continue;
        }
        const int error = SocketError();
        if (error == EINTR) {
            continue;
        }
        // EINPROGRESS belongs here because SocketError gives that code for a Winsock call that
        // would block.
        if (error != EAGAIN && error != EWOULDBLOCK && error != EINPROGRESS) {
            return error == EPIPE || error == ECONNRESET ? VI_ERROR_CONN_LOST : VI_ERROR_IO;
        }
        // The peer does not take more now: wait for room, within the time-out.
        const auto wait =
            std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
        // After the deadline the wait is cut to 0, which still lets poll find room that is there
        // already.
        const int ready = PollFor(socket, POLLOUT, wait.count() > 0 ? wait : Milliseconds(0));
        if (ready == 0) {
            return VI_ERROR_TMO;
        }
        if (ready < 0) {
            return VI_ERROR_IO;
        }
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
    // One call delivers at most 4096 bytes even if max is larger, so a caller that needs more must
    // call again. max must be at least 1, since a recv of 0 bytes returns 0, which counts below as
    // a closed peer.
    const std::size_t want = max < sizeof buffer ? max : sizeof buffer;
    ssize_t got;
    do {
        got = ::recv(socket, buffer, static_cast<int>(want), 0);
    } while (got < 0 && SocketError() == EINTR);
    if (got == 0) {
        return VI_ERROR_CONN_LOST;
    }
    if (got < 0) {
        const int error = SocketError();
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS) {
            return VI_SUCCESS; // woken with nothing to read after all
        }
        return error == ECONNRESET ? VI_ERROR_CONN_LOST : VI_ERROR_IO;
    }
    into.append(buffer, static_cast<std::size_t>(got));
    return VI_SUCCESS;
}

// The handle stays open and still needs CloseSocket afterwards.
void ShutdownSocket(SocketHandle socket) {
    if (socket != kNoSocket) {
#ifdef _WIN32
        ::shutdown(socket, SD_BOTH);
#else
        ::shutdown(socket, SHUT_RDWR);
#endif
    }
}

std::string PeerAddress(SocketHandle socket) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    char text[INET6_ADDRSTRLEN] = {};
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        ::getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, text, sizeof text, nullptr, 0,
                      NI_NUMERICHOST) != 0) {
        return {};
    }
    return text;
}

bool SetNoDelay(SocketHandle socket, bool on) {
    // Both option setters pass an int by address; the char pointer cast is what Winsock's
    // signature needs, and POSIX accepts it too.
    const int value = on ? 1 : 0;
    return ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&value),
                        sizeof value) == 0;
}

bool SetKeepAlive(SocketHandle socket, bool on) {
    const int value = on ? 1 : 0;
    return ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&value),
                        sizeof value) == 0;
}

void CloseSocket(SocketHandle socket) {
    // The result of a failed ConnectTcp may be passed here. The caller's copy of the handle is not
    // reset, so it must not be closed a second time.
    if (socket != kNoSocket) {
        Close(socket);
    }
}

} // namespace visalib
