// Plain TCP client sockets with time-outs, for TCPIP SOCKET resources: POSIX
// sockets, or Winsock behind the same functions on Windows. The sockets do
// not block; every wait has its time limit.
#pragma once

#include "visa/visadefs.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace visalib {

using Milliseconds = std::chrono::milliseconds;

// The socket of a connection, or kNoSocket.
#ifdef _WIN32
using SocketHandle = std::uintptr_t; // Winsock's SOCKET
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
#endif

// Connects to host:port within the time-out. VI_SUCCESS, VI_ERROR_RSRC_NFOUND
// for an unknown host or a refused connection, VI_ERROR_TMO.
ViStatus ConnectTcp(const std::string& host, unsigned port, Milliseconds timeout,
                    SocketHandle& socket);

// Sends the bytes within the time-out: VI_SUCCESS, VI_ERROR_TMO with what was
// sent in `sent`, VI_ERROR_CONN_LOST or VI_ERROR_IO.
ViStatus SendWithin(SocketHandle socket, const char* data, std::size_t size, Milliseconds timeout,
                    std::size_t& sent);

// Waits up to the time-out for bytes and appends what arrives (at most `max`).
// VI_SUCCESS with bytes, VI_ERROR_TMO, or VI_ERROR_CONN_LOST when the peer closed.
ViStatus ReceiveSome(SocketHandle socket, std::string& into, std::size_t max, Milliseconds timeout);

// Ends both directions, so that a wait on the socket in another thread returns.
void ShutdownSocket(SocketHandle socket);
void CloseSocket(SocketHandle socket);

// The numeric address of the peer ("127.0.0.1"), empty when unknown.
std::string PeerAddress(SocketHandle socket);
// TCP_NODELAY or SO_KEEPALIVE on or off; false when the system refuses.
bool SetNoDelay(SocketHandle socket, bool on);
bool SetKeepAlive(SocketHandle socket, bool on);

} // namespace visalib
