/*
 * Gives the protocol's tests both ends of a connection at byte level. Outgoing bytes are framed by
 * Fragment or Record and pushed out by SendAll; incoming ones are gathered into a record and then
 * picked apart by AcceptState or a call decoder. FakeServer turns a script into a listening peer:
 * one thread accepts, and each connection runs the script in a further thread. The waits for a
 * peer's bytes carry a deadline, while the acceptor waits without one until the stop pipe is
 * signalled.
 */
#include "RawRpc.h"

#include <algorithm>
#include <cerrno>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace vxi11_test {

namespace net = vxi11::net;
using std::chrono::milliseconds;

Bytes Fragment(std::uint32_t header, std::span<const std::uint8_t> payload) {
    Bytes bytes(4 + payload.size());
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(header >> (24 - 8 * i));
    }
    std::copy(payload.begin(), payload.end(), bytes.begin() + 4);
    return bytes;
}

Bytes Record(std::span<const std::uint8_t> payload) {
    // The top bit marks the last fragment and the other 31 hold the length: 12 bytes of payload
    // give 0x8000000C, sent as 80 00 00 0C.
    return Fragment(0x80000000u | static_cast<std::uint32_t>(payload.size()), payload);
}

net::Socket ConnectLoopback(std::uint16_t port) {
    net::Socket socket;
    if (net::ConnectTcp("127.0.0.1", port, net::Deadline::After(milliseconds(2000)), socket) !=
        net::IoResult::Ok) {
        socket.Close();
    }
    return socket;
}

bool SendAll(int fd, std::span<const std::uint8_t> bytes) {
    const net::Deadline deadline = net::Deadline::After(milliseconds(2000));
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE and end the
        // whole test program; with it the call fails and the result is false.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        // Reached when the send buffer is full or the call was interrupted. The wait uses what is
        // left of the one deadline above, so partial sends do not renew it.
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, deadline.PollTimeout()) <= 0) {
            return false;
        }
    }
    return true;
}

std::optional<Bytes> ReceiveRecord(int fd, milliseconds within) {
    Bytes record;
    if (net::ReadRecord(fd, record, {vxi11::kMaxData + vxi11::kRecordOverhead},
                        net::Deadline::After(within), std::nullopt) != net::IoResult::Ok) {
        return std::nullopt;
    }
    return record;
}

bool ClosesWithin(int fd, milliseconds within) {
    const net::Deadline deadline = net::Deadline::After(within);
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, deadline.PollTimeout()) <= 0) {
            return false;
        }
        std::uint8_t scratch[4096];
        const ssize_t n = ::recv(fd, scratch, sizeof scratch, 0);
        // End of stream and a hard error such as a reset both count as closed.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            return true;
        }
    }
}

int AcceptState(std::span<const std::uint8_t> reply) {
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(const_cast<std::uint8_t*>(reply.data())),
                  static_cast<u_int>(reply.size()), XDR_DECODE);
    std::uint32_t words[6] = {};
    bool decoded = true;
    for (std::uint32_t& word : words) {
        // Once a word is missing, && skips the remaining reads, so a reply under 24 bytes gives
        // -1.
        decoded = decoded && xdr_u_int32_t(&xdrs, &word);
    }
    xdr_destroy(&xdrs);
    // xid, REPLY, MSG_ACCEPTED, null verifier (flavour, length), state
    if (!decoded || words[1] != REPLY || words[2] != MSG_ACCEPTED || words[4] != 0) {
        // A verifier with a body would push the state further along, so a non-zero length is
        // refused and not misread. No real state is negative.
        return -1;
    }
    return static_cast<int>(words[5]);
}

vxi11::ServerOptions LoopbackOptions() {
    vxi11::ServerOptions options;
    options.address = "127.0.0.1";
    options.portmapperPort = 0;
    options.maxReceiveSize = 1024;
    options.recordTimeout = milliseconds(300);
    return options;
}

std::uint16_t UnusedPort() {
    net::Socket socket;
    std::uint16_t port = 0;
    std::string error;
    // Bound and closed again: nothing listens there until another test binds it.
    net::ListenTcp("127.0.0.1", 0, socket, port, error);
    return port;
}

FakeServer::FakeServer(Script script) : m_script(std::move(script)) {
    std::string error;
    net::ListenTcp("127.0.0.1", 0, m_listener, m_port, error);
    // While it runs, only this thread touches m_connections, so the list needs no lock; the
    // destructor reads it after the join.
    m_acceptor = std::thread([this] {
        while (net::WaitReadable(m_listener.Fd(), net::Deadline::Never(), m_stop.ReadFd()) ==
               net::IoResult::Ok) {
            net::Socket connection;
            if (net::Accept(m_listener.Fd(), connection)) {
                m_connections.emplace_back(
                    [this, socket = std::move(connection)] { m_script(socket.Fd()); });
            }
        }
    });
}

FakeServer::~FakeServer() {
    // The acceptor goes first, so that no thread is added while the list is walked. The joins wait
    // for the scripts, so each script must return by itself.
    m_stop.Signal();
    m_acceptor.join();
    for (std::thread& connection : m_connections) {
        connection.join();
    }
}

// A time-out, a closed connection and a bad header all give nothing, which ends a script that
// loops on this.
std::optional<vxi11::rpc::Call> ReadCall(int fd) {
    Bytes record;
    if (net::ReadRecord(fd, record, {vxi11::kMaxData + vxi11::kRecordOverhead},
                        net::Deadline::After(milliseconds(5000)),
                        std::nullopt) != net::IoResult::Ok) {
        return std::nullopt;
    }
    vxi11::rpc::CallDecoder decoder(record);
    if (decoder.ReadHeader() != vxi11::rpc::CallDecoder::Header::Ok) {
        return std::nullopt;
    }
    return decoder.GetCall();
}

FakeServer::Script PortmapperAnswering(std::uint16_t port) {
    return [port](int fd) {
        while (const std::optional<vxi11::rpc::Call> call = ReadCall(fd)) {
            // The argument's type picks the encoding, and GETPORT's result is an unsigned long,
            // not 16 bits.
            const u_long answer = port;
            if (!SendAll(fd, Record(SuccessOf(call->xid, answer)))) {
                return;
            }
        }
    };
}

} // namespace vxi11_test
