// Raw sockets on loopback for the protocol's tests: records built byte by
// byte, calls and replies encoded by hand, and a fake server whose every
// connection runs a script, so that a test can send what no good peer sends.
#pragma once

#include "simulator/vxi11/Server.h"
#include "vxi11/Net.h"
#include "vxi11/Protocol.h"
#include "vxi11/Types.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace vxi11_test {

using Bytes = std::vector<std::uint8_t>;

// A fragment header word followed by `payload`.
Bytes Fragment(std::uint32_t header, std::span<const std::uint8_t> payload);
// `payload` as one whole record.
Bytes Record(std::span<const std::uint8_t> payload);

template <class T>
Bytes CallOf(std::uint32_t xid, std::uint32_t program, std::uint32_t version,
             std::uint32_t procedure, const T& arguments) {
    return vxi11::rpc::EncodeCall({xid, program, version, procedure}, vxi11::Xdr<T>::kProc,
                                  &arguments);
}

template <class T>
Bytes SuccessOf(std::uint32_t xid, const T& results) {
    return vxi11::rpc::EncodeSuccess(xid, vxi11::Xdr<T>::kProc, &results);
}

// A loopback connection to `port`, or a closed socket.
vxi11::net::Socket ConnectLoopback(std::uint16_t port);
bool SendAll(int fd, std::span<const std::uint8_t> bytes);
// One record within the time, or nothing.
std::optional<Bytes>
ReceiveRecord(int fd, std::chrono::milliseconds within = std::chrono::milliseconds(2000));
// Whether the peer closes the connection within the time (bytes before the
// close are read and dropped).
bool ClosesWithin(int fd, std::chrono::milliseconds within);

// The accept state of a reply, or -1 for a reply denied or not a reply.
int AcceptState(std::span<const std::uint8_t> reply);

// Decodes the results of a successful reply.
template <class T>
bool ResultsOf(std::span<const std::uint8_t> reply, std::uint32_t xid, vxi11::Decoded<T>& out) {
    return vxi11::rpc::DecodeReply(reply, xid, vxi11::Xdr<T>::kProc, &out.value) ==
           vxi11::rpc::ReplyResult::Ok;
}

// A server's options for tests: every channel on loopback, the port mapper on
// a free port, the least maximum receive size the protocol allows, and a
// record time-out short enough for a test to wait out.
vxi11::ServerOptions LoopbackOptions();

// A port on loopback with nothing listening on it.
std::uint16_t UnusedPort();

// Serves each connection on a loopback port with `script`, in a thread of its
// own, until destroyed.
class FakeServer {
public:
    using Script = std::function<void(int fd)>;
    explicit FakeServer(Script script);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;
    std::uint16_t Port() const { return m_port; }

private:
    Script m_script;
    vxi11::net::Socket m_listener;
    std::uint16_t m_port = 0;
    vxi11::net::StopPipe m_stop;
    std::thread m_acceptor;
    std::list<std::thread> m_connections;
};

// For scripts: reads one call; its header, or nothing once the client is gone.
std::optional<vxi11::rpc::Call> ReadCall(int fd);

// A fake port mapper that answers every GETPORT with `port`.
FakeServer::Script PortmapperAnswering(std::uint16_t port);

} // namespace vxi11_test
