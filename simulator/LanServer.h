// The M7203 model served as a LAN instrument: raw SCPI over TCP, each
// message ended by a line feed, one instrument state for every client.
#pragma once

#include "simulator/M7203Model.h"

#include <string>

namespace sim {

class LanServer {
public:
    explicit LanServer(M7203Model& model) : m_model(model) {}
    ~LanServer();
    LanServer(const LanServer&) = delete;
    LanServer& operator=(const LanServer&) = delete;

    // Binds and listens; port 0 takes a free one. On failure, false and why.
    bool Listen(const std::string& host, unsigned port, std::string& error);
    unsigned Port() const { return m_port; }

    // Serves clients until the stop descriptor becomes readable.
    void Run(int stopDescriptor);

private:
    M7203Model& m_model;
    int m_listener = -1;
    unsigned m_port = 0;
};

} // namespace sim
