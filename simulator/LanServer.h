// A message-based instrument served over the LAN: raw SCPI over TCP, each
// message ended by a line feed, one instrument for every client. Each client
// has its own message exchange and send buffer, so that one that never reads
// or stops half-way holds up only itself.
#pragma once

#include "simulator/MessageDevice.h"
#include "simulator/MessageEndpoint.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace sim {

struct LanLimits {
    std::size_t maxClients = 32;
    std::size_t maxSendBuffer = 64 * 1024; // bytes of responses ready but not yet sent
    EndpointLimits endpoint;               // per client
    // How long the listener rests when accepting fails for want of descriptors.
    std::chrono::milliseconds acceptPause{200};
};

class LanServer {
public:
    explicit LanServer(MessageDevice& device, LanLimits limits = {})
        : m_device(device), m_limits(limits) {}
    ~LanServer();
    LanServer(const LanServer&) = delete;
    LanServer& operator=(const LanServer&) = delete;

    // Binds and listens; port 0 takes a free one. On failure, false and why.
    bool Listen(const std::string& host, unsigned port, std::string& error);
    unsigned Port() const { return m_port; }

    // Serves clients until the stop descriptor becomes readable: true. False,
    // with why, when the server cannot wait for its sockets any more.
    bool Run(int stopDescriptor, std::string& error);

private:
    MessageDevice& m_device;
    LanLimits m_limits;
    int m_listener = -1;
    unsigned m_port = 0;
};

} // namespace sim
