// The simulator's message-based instruments served over the instrument
// protocol. Every link to an instrument has a message exchange of its own,
// with its own framing and pending responses, in front of the one instrument
// model that the links share, as controllers on a bus share one instrument.
#pragma once

#include "simulator/MessageDevice.h"
#include "simulator/MessageEndpoint.h"
#include "simulator/vxi11/Device.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace sim {

class SharedInstrument : public std::enable_shared_from_this<SharedInstrument> {
public:
    // `name` names the instrument's links in the message trace.
    SharedInstrument(std::unique_ptr<MessageDevice> device, std::string name,
                     EndpointLimits limits = {});

    // A device for one link: its own message exchange with this instrument.
    std::shared_ptr<vxi11::Device> MakeLinkDevice();

private:
    friend class LinkDevice;

    // Held by a link while it exchanges messages with the model, never while it waits.
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::unique_ptr<MessageDevice> m_device;
    std::string m_name;
    EndpointLimits m_limits;
    int m_links = 0;
};

} // namespace sim
