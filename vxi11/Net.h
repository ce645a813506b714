// TCP for the protocol's channels: connections and listeners with deadlines,
// and the record marking of RPC over TCP with size and fragment limits, so
// that no peer makes a reader wait past its deadline or allocate past a limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vxi11::net {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// The time by which an operation must be done, or none.
class Deadline {
public:
    static Deadline Never() { return Deadline(); }
    static Deadline After(Milliseconds wait);
    bool IsNever() const { return !m_at.has_value(); }
    bool Passed() const;
    // What is left, at least zero; Milliseconds::max() for none.
    Milliseconds Left() const;
    // A poll() time-out: -1 for none.
    int PollTimeout() const;
    Deadline Earlier(const Deadline& other) const;

private:
    std::optional<Clock::time_point> m_at;
};

enum class IoResult {
    Ok,
    Timeout,
    Closed,   // the peer closed or reset the connection
    Refused,  // nothing listens there
    NotFound, // the host name does not resolve
    TooLarge, // a record over the limit, or too many fragments
    Stopped,  // the stop descriptor became readable
    Error,
};

const char* Describe(IoResult result);

// Owns one socket descriptor. Sockets are non-blocking: every wait is a poll()
// with a deadline.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept : m_fd(other.Release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int Fd() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    int Release();
    void Close();
    // Ends both directions while keeping the descriptor, so that a wait on it
    // in another thread ends without the descriptor being reused under it.
    void Shutdown();

private:
    int m_fd = -1;
};

// Connects to host:port by the deadline.
IoResult ConnectTcp(const std::string& host, std::uint16_t port, const Deadline& deadline,
                    Socket& out);

// A listening TCP socket, or a bound UDP one, on address:port (port 0: a free
// one, told in boundPort). False with the reason in `error`.
bool ListenTcp(const std::string& address, std::uint16_t port, Socket& out,
               std::uint16_t& boundPort, std::string& error);
bool BindUdp(const std::string& address, std::uint16_t port, Socket& out, std::uint16_t& boundPort,
             std::string& error);

// The numeric address of a connected socket's peer ("192.0.2.7", "::1");
// empty when it has none.
std::string PeerAddress(int fd);

// Has the system probe an idle connection, so that a peer gone without a word
// (its machine off, its cable out) is found within minutes.
void EnableKeepAlive(int fd);

// Accepts a connection as a non-blocking socket. False when none was had; the
// reason is in errno.
bool Accept(int listener, Socket& out);

// Waits for `fd` to become readable: Ok, Timeout, Stopped or Error.
IoResult WaitReadable(int fd, const Deadline& deadline, int stopFd = -1);

struct RecordLimits {
    std::size_t maxSize;
    std::size_t maxFragments = 64;
};

// Reads one whole record into `record`. Waits until `start` for its first
// byte; once it has begun, the rest must come within `finishWithin` (or by
// `start` when not given). A fragment that would take the record past the
// limit is refused before anything of it is read or allocated.
IoResult ReadRecord(int fd, std::vector<std::uint8_t>& record, const RecordLimits& limits,
                    const Deadline& start, std::optional<Milliseconds> finishWithin,
                    int stopFd = -1);

// Sends `record` as one last fragment, all of it by the deadline.
IoResult WriteRecord(int fd, std::span<const std::uint8_t> record, const Deadline& deadline,
                     int stopFd = -1);

// A pipe whose read end, made readable by Signal(), wakes waits given it as stopFd.
class StopPipe {
public:
    StopPipe();
    bool IsOpen() const { return m_read.IsOpen(); }
    int ReadFd() const { return m_read.Fd(); }
    void Signal();
    // Makes the read end unreadable again, for a pipe that wakes more than once.
    void Clear();

private:
    Socket m_read;
    Socket m_write;
};

} // namespace vxi11::net
