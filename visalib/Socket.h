// Plain TCP sockets with time-outs, for TCPIP SOCKET resources and the LAN
// simulator: POSIX sockets, or Winsock behind the same functions on Windows.
#pragma once

#include "visa/visadefs.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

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

// Sends every byte, or gives VI_ERROR_CONN_LOST / VI_ERROR_IO.
ViStatus SendAll(SocketHandle socket, const char* data, std::size_t size);

// Waits up to the time-out for bytes and appends what arrives (at most `max`).
// VI_SUCCESS with bytes, VI_ERROR_TMO, or VI_ERROR_CONN_LOST when the peer closed.
ViStatus ReceiveSome(SocketHandle socket, std::string& into, std::size_t max, Milliseconds timeout);

void CloseSocket(SocketHandle socket);

} // namespace sim
