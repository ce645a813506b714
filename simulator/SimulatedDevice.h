// One instrument on the simulated bus, with the message exchange of a
// message-based device: its input is executed at each message end, its
// responses wait in an output queue until they are read or cleared.
#pragma once

#include "simulator/BusConfig.h"
#include "simulator/M7203Model.h"

#include <deque>
#include <memory>
#include <string>

namespace sim {

class SimulatedDevice {
public:
    explicit SimulatedDevice(ResourceConfig config);

    const ResourceConfig& Config() const { return m_config; }
    bool MessageBased() const {
        return m_config.device == DeviceKind::M7203 || m_config.device == DeviceKind::Generic;
    }

    // Executes one program message. False when the device drops the connection.
    bool Receive(const std::string& message);

    struct ReadResult {
        ViStatus status = VI_SUCCESS;
        std::string bytes;
    };
    // Takes up to `max` bytes of the next response, waiting up to the time-out
    // for it. A read ends at the termination character when enabled, else at
    // the end of the response; VI_SUCCESS_MAX_CNT when `max` came first.
    ReadResult Read(std::size_t max, bool termCharEnabled, char termChar, ViUInt32 timeoutMs);

    // A device clear: input and output are emptied, a hung query is given up.
    void Clear();
    std::uint8_t StatusByte() const;

    // The model of an M7203 device; null for the others.
    const M7203Model* Model() const { return m_model.get(); }

private:
    struct Pending {
        std::string text;
        Clock::time_point readyAt;
        bool traced = false; // traced whole when its first byte is read
    };

    Reply Execute(const std::string& message);

    ResourceConfig m_config;
    std::unique_ptr<M7203Model> m_model;
    std::deque<Pending> m_output;
    bool m_hung = false; // a query that will never answer is under way
};

} // namespace sim
