/*
 * Provides the sockets, deadlines and record framing under the RPC calls. Its sockets are
 * non-blocking: reads and writes try the system call first and, when it would block, poll until
 * the descriptor is ready, the deadline passes or a stop descriptor becomes readable. Deadlines
 * are absolute points in time, so the many small waits of one operation share a single budget.
 * Records follow the RPC convention for TCP, in which each fragment is preceded by a four-byte
 * header with its length and a last-fragment bit.
 */
#include "vxi11/Net.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vxi11::net {

// A deadline without a time point never passes, which is what a very long wait returns.
Deadline Deadline::After(Milliseconds wait) {
    Deadline d;
    // Beyond a year is as good as never, and cannot overflow the clock.
    if (wait < std::chrono::hours(24 * 365)) {
        d.m_at = Clock::now() + wait;
    }
    return d;
}

bool Deadline::Passed() const {
    return m_at.has_value() && Clock::now() >= *m_at;
}

Milliseconds Deadline::Left() const {
    if (!m_at) {
        return Milliseconds::max();
    }
    // Rounded up, so that 0.4 ms left counts as 1 and a poll does not report a time-out before the
    // deadline has come.
    const auto left = std::chrono::ceil<Milliseconds>(*m_at - Clock::now());
    return std::max(left, Milliseconds(0));
}

// poll() takes any negative value as an endless wait. The cap keeps a long finite wait from
// becoming negative in the conversion to int.
int Deadline::PollTimeout() const {
    if (!m_at) {
        return -1;
    }
    return static_cast<int>(std::min<Milliseconds::rep>(Left().count(), 0x7FFFFFFF));
}

// A missing time point means never, so the other deadline wins; when both are missing the result
// is never as well.
Deadline Deadline::Earlier(const Deadline& other) const {
    if (!m_at) {
        return other;
    }
    if (!other.m_at) {
        return *this;
    }
    return *m_at <= *other.m_at ? *this : other;
}

const char* Describe(IoResult result) {
    switch (result) {
    case IoResult::Ok:
        return "ok";
    case IoResult::Timeout:
        return "timed out";
    case IoResult::Closed:
        return "connection closed";
    case IoResult::Refused:
        return "connection refused";
    case IoResult::NotFound:
        return "host not found";
    case IoResult::TooLarge:
        return "record over the size limit";
    case IoResult::Stopped:
        return "stopped";
    case IoResult::Error:
        break;
    }
    return "I/O error";
}

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without this test, a self-assignment would close the descriptor and lose it.
    if (this != &other) {
        Close();
        m_fd = other.Release();
    }
    return *this;
}

// The caller takes over the descriptor and has to close it; this object no longer will.
int Socket::Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// Setting -1 makes a second call do nothing, rather than close a number the system may have given
// to another file by then.
void Socket::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// Ends the traffic in both directions and wakes a thread that is polling or receiving on the
// socket, while the descriptor stays valid for that thread. Close() is still needed afterwards.
void Socket::Shutdown() {
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
    }
}

namespace {

bool MakeNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Sorts out the failures that callers tell apart; a reset, a broken pipe and an aborted connection
// all mean that the peer is gone.
IoResult FromErrno(int error) {
    switch (error) {
    case ECONNRESET:
    case EPIPE:
    case ECONNABORTED:
        return IoResult::Closed;
    case ECONNREFUSED:
        return IoResult::Refused;
    case ETIMEDOUT:
        return IoResult::Timeout;
    default:
        return IoResult::Error;
    }
}

// Waits for `events` on fd, or for the stop descriptor, resuming after signals.
IoResult WaitFor(int fd, short events, const Deadline& deadline, int stopFd) {
    while (true) {
        pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        // The time-out is worked out anew in each round, so signals do not lengthen the wait.
        // After the deadline it is 0, and poll() still reports a descriptor that is ready already.
        const int ready = ::poll(fds, stopFd >= 0 ? 2 : 1, deadline.PollTimeout());
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return IoResult::Error;
        }
        if (ready == 0) {
            return IoResult::Timeout;
        }
        // Tested first, so a stop wins even when data is waiting as well.
        if (stopFd >= 0 && fds[1].revents != 0) {
            return IoResult::Stopped;
        }
        // A hang-up or error is seen by the recv() or send() that follows.
        return IoResult::Ok;
    }
}

// Needs a non-blocking descriptor, as recv() could otherwise block past the deadline. The deadline
// matters just when no data is there; bytes that have already arrived are still taken after it. A
// size of 0 succeeds without touching the socket.
IoResult ReadExact(int fd, std::uint8_t* into, std::size_t size, const Deadline& deadline,
                   int stopFd) {
    while (size > 0) {
        const ssize_t got = ::recv(fd, into, size, 0);
        if (got > 0) {
            into += got;
            size -= static_cast<std::size_t>(got);
            continue;
        }
        // The peer closed its side before all bytes came, which is a failure even if some were
        // read.
        if (got == 0) {
            return IoResult::Closed;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return FromErrno(errno);
        }
        if (const IoResult waited = WaitFor(fd, POLLIN, deadline, stopFd); waited != IoResult::Ok) {
            return waited;
        }
    }
    return IoResult::Ok;
}

// Serves TCP and UDP alike and takes the first address that can be bound. `error` has a meaning
// only when the result is false, since an attempt that failed before a successful one leaves its
// text there.
bool Listen(const std::string& address, std::uint16_t port, int type, Socket& out,
            std::uint16_t& boundPort, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = type;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    const std::string service = std::to_string(port);
    // A null host together with AI_PASSIVE stands for all local interfaces.
    const int rc = ::getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(),
                                 &hints, &addresses);
    if (rc != 0) {
        error = address + ": " + ::gai_strerror(rc);
        return false;
    }
    error = address + ": no address";
    for (addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
        Socket s(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
        if (!s.IsOpen()) {
            error = std::string("socket: ") + std::strerror(errno);
            continue;
        }
        // Lets a restarted server bind its port while old connections on it are still in
        // TIME_WAIT.
        const int one = 1;
        ::setsockopt(s.Fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Datagram sockets have no listen step. The conditions run in order, so errno belongs to
        // the first one that failed.
        if (::bind(s.Fd(), a->ai_addr, a->ai_addrlen) != 0 ||
            (type == SOCK_STREAM && ::listen(s.Fd(), 16) != 0) || !MakeNonBlocking(s.Fd())) {
            error = "port " + service + ": " + std::strerror(errno);
            continue;
        }
        // When port 0 was asked for, the system has chosen one, and this is where the caller
        // learns which.
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        if (::getsockname(s.Fd(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
            error = std::string("getsockname: ") + std::strerror(errno);
            continue;
        }
        boundPort = bound.ss_family == AF_INET6
                        ? ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port)
                        : ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
        out = std::move(s);
        ::freeaddrinfo(addresses);
        return true;
    }
    ::freeaddrinfo(addresses);
    return false;
}

} // namespace

// Tries the host's addresses in turn until one connects, all under the same deadline. When none
// does, the result is that of the last attempt, and `out` is left alone.
IoResult ConnectTcp(const std::string& host, std::uint16_t port, const Deadline& deadline,
                    Socket& out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0) {
        return IoResult::NotFound;
    }
    IoResult result = IoResult::Refused;
    for (addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
        Socket s(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
        if (!s.IsOpen() || !MakeNonBlocking(s.Fd())) {
            result = IoResult::Error;
            continue;
        }
        if (::connect(s.Fd(), a->ai_addr, a->ai_addrlen) != 0) {
            // A non-blocking connect normally reports EINPROGRESS and completes in the background;
            // other errors are final for this address.
            if (errno != EINPROGRESS) {
                result = FromErrno(errno);
                continue;
            }
            result = WaitFor(s.Fd(), POLLOUT, deadline, -1);
            if (result != IoResult::Ok) {
                continue;
            }
            // A socket becomes writable when the connection fails too, so SO_ERROR has to tell
            // which it was.
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(s.Fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
                result = FromErrno(error);
                continue;
            }
        }
        // Calls are small and each waits for its reply, so holding packets back to merge them
        // would just add delay.
        const int one = 1;
        ::setsockopt(s.Fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        out = std::move(s);
        result = IoResult::Ok;
        break;
    }
    ::freeaddrinfo(addresses);
    return result;
}

bool ListenTcp(const std::string& address, std::uint16_t port, Socket& out,
               std::uint16_t& boundPort, std::string& error) {
    return Listen(address, port, SOCK_STREAM, out, boundPort, error);
}

bool BindUdp(const std::string& address, std::uint16_t port, Socket& out, std::uint16_t& boundPort,
             std::string& error) {
    return Listen(address, port, SOCK_DGRAM, out, boundPort, error);
}

// Gives the address as digits without a name lookup, for IPv4 and IPv6 alike, and an empty string
// when the socket is not connected.
std::string PeerAddress(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    char host[NI_MAXHOST] = {};
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        ::getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, host, sizeof host, nullptr, 0,
                      NI_NUMERICHOST) != 0) {
        return {};
    }
    return host;
}

// Finds a peer that vanished without closing: the first probe goes out after 60 idle seconds, and
// three unanswered ones 10 seconds apart drop the connection after about 90.
void EnableKeepAlive(int fd) {
    const int on = 1;
    const int idleSeconds = 60;
    const int intervalSeconds = 10;
    const int probes = 3;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The flags apply from the moment the descriptor exists, so no other thread can fork and exec in
// between and leak it. False may simply mean that no connection is waiting.
bool Accept(int listener, Socket& out) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    out = Socket(fd);
    return true;
}

IoResult WaitReadable(int fd, const Deadline& deadline, int stopFd) {
    return WaitFor(fd, POLLIN, deadline, stopFd);
}

// Joins the fragments of one record without their headers. `start` limits the wait for the first
// byte and `finishWithin`, if given, the time from then to the end. After a failure `record` may
// hold a part, and the stream may stand in the middle of a record.
IoResult ReadRecord(int fd, std::vector<std::uint8_t>& record, const RecordLimits& limits,
                    const Deadline& start, std::optional<Milliseconds> finishWithin, int stopFd) {
    record.clear();
    if (const IoResult waited = WaitFor(fd, POLLIN, start, stopFd); waited != IoResult::Ok) {
        return waited;
    }
    // The earlier limit holds: with 30 s left until `start` and 5 s to finish, the record has 5 s;
    // with 2 s left it has 2.
    const Deadline finish = finishWithin ? start.Earlier(Deadline::After(*finishWithin)) : start;
    for (std::size_t fragments = 1;; ++fragments) {
        std::uint8_t header[4];
        if (const IoResult got = ReadExact(fd, header, sizeof header, finish, stopFd);
            got != IoResult::Ok) {
            return got;
        }
        // The header is big-endian. The bytes 80 00 00 1C mean a last fragment of 28 bytes.
        const std::uint32_t word = (std::uint32_t{header[0]} << 24) |
                                   (std::uint32_t{header[1]} << 16) |
                                   (std::uint32_t{header[2]} << 8) | header[3];
        const bool last = (word & 0x80000000u) != 0;
        const std::size_t length = word & 0x7FFFFFFFu;
        // Checked before the buffer grows, so that a false length cannot claim up to 2 GiB of
        // memory. The subtraction cannot wrap, as the record never exceeds maxSize. The fragment
        // limit also stops an endless run of empty fragments.
        if (length > limits.maxSize - record.size() ||
            (!last && fragments >= limits.maxFragments)) {
            return IoResult::TooLarge;
        }
        const std::size_t at = record.size();
        record.resize(at + length);
        if (const IoResult got = ReadExact(fd, record.data() + at, length, finish, stopFd);
            got != IoResult::Ok) {
            return got;
        }
        if (last) {
            return IoResult::Ok;
        }
    }
}

// Sends the record as a single fragment, so its size has to fit the 31 length bits. After a
// failure a part may have been sent, and the peer can no longer tell where another record would
// begin.
IoResult WriteRecord(int fd, std::span<const std::uint8_t> record, const Deadline& deadline,
                     int stopFd) {
    if (record.size() > 0x7FFFFFFFu) {
        return IoResult::TooLarge;
    }
    // The top bit marks the last fragment: 40 bytes give the header 80 00 00 28.
    const auto word = static_cast<std::uint32_t>(record.size()) | 0x80000000u;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(record.size() + 4);
    bytes.push_back(static_cast<std::uint8_t>(word >> 24));
    bytes.push_back(static_cast<std::uint8_t>(word >> 16));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    bytes.push_back(static_cast<std::uint8_t>(word));
    // Header and data share one buffer, since with TCP_NODELAY a separate header could go out as a
    // packet of its own.
    bytes.insert(bytes.end(), record.begin(), record.end());
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, reported as Closed, where
        // SIGPIPE would end the process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return FromErrno(errno);
        }
        if (const IoResult waited = WaitFor(fd, POLLOUT, deadline, stopFd);
            waited != IoResult::Ok) {
            return waited;
        }
    }
    return IoResult::Ok;
}

// Both ends are non-blocking: Signal() must not hang on a full pipe, and Clear() relies on an
// empty one to end its loop.
StopPipe::StopPipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_read = Socket(fds[0]);
        m_write = Socket(fds[1]);
    }
}

// The byte stays in the pipe until Clear(), so every wait on the read end is stopped, including
// those that begin later.
void StopPipe::Signal() {
    const std::uint8_t byte = 1;
    // A full pipe is already readable, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t n = ::write(m_write.Fd(), &byte, 1);
}

void StopPipe::Clear() {
    std::uint8_t bytes[64];
    // Reads until the pipe is empty, so that several signals are cleared at once.
    while (::read(m_read.Fd(), bytes, sizeof bytes) > 0) {
    }
}

} // namespace vxi11::net
