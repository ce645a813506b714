// What a protocol peer sent, as a connection to read records from: the bytes
// wait in one end of a socket pair whose other end has stopped sending, so
// that the protocol's own record reader reads them and then the end.
#pragma once

#include "FuzzInput.h"
#include "vxi11/Net.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace fuzz {

// Beyond this the bytes might not fit in the socket pair's buffer.
inline constexpr std::size_t kMaxPeerBytes = 32 * 1024;

class PeerStream {
public:
    explicit PeerStream(std::span<const std::uint8_t> bytes) {
        Require(bytes.size() <= kMaxPeerBytes, "the bytes fit the socket pair");
        Require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) == 0, "a socket pair");
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fds[1], bytes.data() + sent, bytes.size() - sent, 0);
            Require(n > 0, "the bytes are sent");
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(m_fds[1], SHUT_WR);
    }
    ~PeerStream() {
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    PeerStream(const PeerStream&) = delete;
    PeerStream& operator=(const PeerStream&) = delete;

    int Fd() const { return m_fds[0]; }

private:
    int m_fds[2] = {-1, -1};
};

// The record marking read by hand: what ReadRecord must make of the bytes
// from `at` on, and where the next record starts.
struct Unmarked {
    vxi11::net::IoResult result = vxi11::net::IoResult::Closed;
    std::vector<std::uint8_t> record;
    std::size_t next = 0;
};

inline Unmarked Unmark(std::span<const std::uint8_t> bytes, std::size_t at,
                       const vxi11::net::RecordLimits& limits) {
    Unmarked out;
    for (std::size_t fragments = 1;; ++fragments) {
        if (bytes.size() - at < 4) {
            return out; // Closed: the stream ends within a header
        }
        const std::uint32_t word = std::uint32_t{bytes[at]} << 24 |
                                   std::uint32_t{bytes[at + 1]} << 16 |
                                   std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
        at += 4;
        const bool last = (word >> 31) != 0;
        const std::size_t length = word & 0x7FFFFFFFu;
        if (out.record.size() + length > limits.maxSize ||
            (!last && fragments == limits.maxFragments)) {
            out.result = vxi11::net::IoResult::TooLarge;
            return out;
        }
        if (bytes.size() - at < length) {
            return out; // Closed: the stream ends within a fragment
        }
        out.record.insert(out.record.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        if (last) {
            out.result = vxi11::net::IoResult::Ok;
            out.next = at;
            return out;
        }
    }
}

// The next record of the stream as the protocol reads it, checked against
// the record marking read by hand; none once the stream ends or breaks.
inline std::optional<std::vector<std::uint8_t>> NextRecord(const PeerStream& stream,
                                                           std::span<const std::uint8_t> bytes,
                                                           std::size_t& at,
                                                           const vxi11::net::RecordLimits& limits) {
    std::vector<std::uint8_t> record;
    const vxi11::net::IoResult result =
        vxi11::net::ReadRecord(stream.Fd(), record, limits,
                               vxi11::net::Deadline::After(std::chrono::seconds(5)), std::nullopt);
    const Unmarked expected = Unmark(bytes, at, limits);
    Require(result == expected.result, "the record marking is read as it is written");
    if (result != vxi11::net::IoResult::Ok) {
        return std::nullopt;
    }
    Require(record == expected.record, "a record is its fragments' bytes");
    Require(record.size() <= limits.maxSize, "a record keeps to its limit");
    at = expected.next;
    return record;
}

} // namespace fuzz
