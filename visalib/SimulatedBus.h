// The simulated bus: the instruments of the bus file that SFP_SIM_BUS names
// (or the default one M7203), shared by every resource manager that has the
// same file open, so that an instrument keeps its state while it is in use.
#pragma once

#include "simulator/BusConfig.h"
#include "simulator/MessageEndpoint.h"
#include "visalib/FindExpression.h"
#include "visalib/ResourceName.h"
#include "visalib/Transport.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace visalib {

// One resource of the bus; safe to use from any thread. No lock is held
// while a caller waits: a read waits on a condition that releases it.
class SimulatedInstrument {
public:
    SimulatedInstrument(sim::ResourceConfig config, ResourceName name);

    const ResourceName& Name() const { return m_name; }
    const sim::ResourceConfig& Config() const { return m_config; }
    bool MessageBased() const { return m_endpoint != nullptr; }
    bool Openable() const { return m_config.device != sim::DeviceKind::None; }
    bool IsVxi() const;

    // The resource's own attributes (maker, model, slot, addresses), for a
    // session and for a search's attribute filter.
    ViStatus Attribute(ViAttr attribute, AttributeValue& value) const;

    // VI_ERROR_CONN_LOST when the instrument dropped the connection.
    ViStatus Write(const ViByte* data, std::size_t size, bool end);
    // `aborted` is the caller's: a read that waits gives up when it turns true.
    ViStatus Read(ViByte* buffer, std::size_t max, const IoSettings& io, std::size_t& got,
                  const std::atomic<bool>& aborted);
    void Clear();
    ViUInt16 StatusByte() const;
    void Trigger();
    ViStatus In(ViUInt16 space, ViBusAddress64 offset, unsigned width, ViUInt64& value) const;
    ViStatus Out(ViUInt16 space, ViBusAddress64 offset, unsigned width, ViUInt64 value);

    // Wakes the reads that wait, to look at their abort flags.
    void WakeReaders();
    int AddServiceListener(std::function<void()> listener);
    void RemoveServiceListener(int id);

private:
    // Calls the listeners when the request-service bit has just risen.
    void NotifyServiceRequest(std::unique_lock<std::mutex>& lock);

    sim::ResourceConfig m_config;
    ResourceName m_name;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::unique_ptr<sim::MessageDevice> m_device;
    std::unique_ptr<sim::MessageEndpoint> m_endpoint;
    bool m_requestingService = false;
    std::map<int, std::function<void()>> m_listeners;
    int m_nextListener = 1;
    std::array<ViUInt8, 64> m_registers{}; // the VXI configuration registers, in bus order
};

class Bus {
public:
    // The bus of SFP_SIM_BUS, shared while in use; null and why for a bad file.
    static std::shared_ptr<Bus> Open(std::string& error);

    const std::vector<std::shared_ptr<SimulatedInstrument>>& Instruments() const {
        return m_instruments;
    }
    // The instrument of that name, case ignored; null when the bus has none.
    std::shared_ptr<SimulatedInstrument> Find(const ResourceName& name) const;

private:
    std::vector<std::shared_ptr<SimulatedInstrument>> m_instruments;
};

// A session's way to an instrument of the bus.
std::unique_ptr<Transport> MakeSimulatedTransport(std::shared_ptr<SimulatedInstrument> instrument);

} // namespace visalib
