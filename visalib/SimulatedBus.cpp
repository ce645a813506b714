/*
 * Plays VISA instruments inside the process from a bus description, and gives each session a
 * Transport to reach one of them. Bus::Open hands out one shared Bus per file and checks each
 * resource before it builds the instrument. A transport tests its session's abort and connection
 * flags, then calls the instrument, whose mutex guards the endpoint, listeners and registers that
 * sessions share. A write wakes waiting reads, and a write or trigger that raises the service
 * request bit calls the registered listeners. Register access takes a separate path that needs no
 * message endpoint.
 */
#include "visalib/SimulatedBus.h"

#include "simulator/Devices.h"
#include "simulator/Text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace visalib {

namespace {

// Bit 6 (0x40) of the IEEE 488 status byte; NotifyServiceRequest watches it for a rise.
constexpr ViUInt8 kRequestService = 1u << 6;

bool IsVxiInterface(ViUInt16 type) {
    return type == VI_INTF_VXI || type == VI_INTF_GPIB_VXI;
}

// Gives the prefix for VI_ATTR_INTF_INST_NAME. A type without a case of its own comes out as PXI,
// so a new interface type needs its case here.
const char* InterfaceName(ViUInt16 type) {
    switch (type) {
    case VI_INTF_GPIB:
        return "GPIB";
    case VI_INTF_VXI:
        return "VXI";
    case VI_INTF_GPIB_VXI:
        return "GPIB-VXI";
    case VI_INTF_ASRL:
        return "ASRL";
    case VI_INTF_TCPIP:
        return "TCPIP";
    case VI_INTF_USB:
        return "USB";
    default:
        return "PXI";
    }
}

// The maker and model of a generic instrument, from its identification.
std::string IdnField(const std::string& idn, int index) {
    // Skips one comma per index, then cuts up to the next comma. For "A,B,C" and index 1, start
    // moves from 0 to 2, the next comma is at 3, and the result is "B". Too few fields give an
    // empty string.
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = idn.find(',', start);
        if (start == std::string::npos) {
            return {};
        }
        ++start;
    }
    // For the last field find returns npos; the huge count that follows is clamped by substr to
    // the end of the string.
    return idn.substr(start, idn.find(',', start) - start);
}

} // namespace

SimulatedInstrument::SimulatedInstrument(sim::ResourceConfig config, ResourceName name)
    : m_config(std::move(config)), m_name(std::move(name)) {
    // A null device means a resource without messages. The endpoint then stays null too, which is
    // what MessageBased() reports, and Write, Read, Clear, StatusByte and Trigger must not be
    // called, because they use the endpoint unchecked.
    m_device = sim::MakeMessageDevice(m_config);
    if (m_device) {
        m_endpoint = std::make_unique<sim::MessageEndpoint>(*m_device, m_name.canonical,
                                                            sim::ExchangeRule::Interrupt);
    }
    if (IsVxi()) {
        // The VXI configuration registers: ID (device class, A16 only, maker),
        // device type (model code), status (passed, ready).
        const unsigned deviceClass = MessageBased() ? VI_VXI_CLASS_MESSAGE : VI_VXI_CLASS_REGISTER;
        // The class sits in bits 14-15, the address space in bits 12-13 and the maker in the low
        // 12 bits. A message device (class 2) with maker 0xFFF gives 0x8000 | 0x3000 | 0x0FFF =
        // 0xBFFF.
        const unsigned id =
            (deviceClass << 14) | (0x3u << 12) | (m_config.manufacturerId.value_or(0) & 0xFFFu);
        const unsigned type = m_config.modelCode.value_or(0);
        const unsigned status = 0x400Cu;
        for (const auto& [offset, value] : {std::pair{0u, id}, {2u, type}, {4u, status}}) {
            // The high byte goes first, matching the order in which In and Out assemble values.
            // Model code 0x0142 is stored as 0x01 at offset 2 and 0x42 at offset 3.
            m_registers[offset] = static_cast<ViUInt8>(value >> 8);
            m_registers[offset + 1] = static_cast<ViUInt8>(value);
        }
    }
}

bool SimulatedInstrument::IsVxi() const {
    return IsVxiInterface(m_name.interfaceType);
}

ViStatus SimulatedInstrument::Attribute(ViAttr attribute, AttributeValue& value) const {
    const bool vxi = IsVxi();
    // These two helpers store the value and yield VI_SUCCESS in one expression, so a case can
    // choose between them and an error; on an error the caller's value is left untouched.
    const auto number = [&](ViUInt64 n) {
        value = n;
        return VI_SUCCESS;
    };
    const auto text = [&](std::string t) {
        value = std::move(t);
        return VI_SUCCESS;
    };
    switch (attribute) {
    case VI_ATTR_MANF_ID:
        // No interface test is needed here: Bus::Open refuses a maker or model code on anything
        // but VXI and GPIB-VXI resources.
        return m_config.manufacturerId ? number(*m_config.manufacturerId) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_MODEL_CODE:
        return m_config.modelCode ? number(*m_config.modelCode) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_SLOT:
        if (!vxi) {
            return VI_ERROR_NSUP_ATTR;
        }
        if (m_config.slotFails) {
            return VI_ERROR_IO;
        }
        // A slot that is not configured is reported as -1. The step through ViInt64 extends the
        // sign, so the value still reads as -1 after a caller narrows it to a smaller signed type.
        return number(static_cast<ViUInt64>(static_cast<ViInt64>(m_config.slot.value_or(-1))));
    case VI_ATTR_VXI_LA:
        return vxi ? number(m_name.address) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_VXI_DEV_CLASS:
        return vxi ? number(MessageBased() ? VI_VXI_CLASS_MESSAGE : VI_VXI_CLASS_REGISTER)
                   : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_MAINFRAME_LA:
    case VI_ATTR_CMDR_LA:
        return vxi ? number(0) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_IMMEDIATE_SERV:
        return vxi ? number(VI_FALSE) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_MEM_SPACE:
        return vxi ? number(VI_A16_SPACE) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_MANF_NAME:
    case VI_ATTR_MODEL_NAME: {
        if (!vxi || m_config.device == sim::DeviceKind::Register) {
            return VI_ERROR_NSUP_ATTR;
        }
        const bool maker = attribute == VI_ATTR_MANF_NAME;
        // The M7203 has fixed names; other message devices take theirs from the first two fields
        // of the identification string.
        if (m_config.device == sim::DeviceKind::M7203) {
            return text(maker ? "VELMORAN" : "M7203");
        }
        return text(IdnField(m_config.idn, maker ? 0 : 1));
    }
    case VI_ATTR_4882_COMPLIANT:
        return MessageBased()
                   ? number(m_config.device == sim::DeviceKind::M7203 ? VI_TRUE : VI_FALSE)
                   : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_GPIB_PRIMARY_ADDR:
        return m_name.interfaceType == VI_INTF_GPIB ? number(m_name.address) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_GPIB_SECONDARY_ADDR:
        return m_name.interfaceType == VI_INTF_GPIB
                   ? number(m_name.secondary.value_or(VI_NO_SEC_ADDR))
                   : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_TCPIP_ADDR:
    case VI_ATTR_TCPIP_HOSTNAME:
        return m_name.interfaceType == VI_INTF_TCPIP ? text(m_name.host) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_TCPIP_DEVICE_NAME:
        return m_name.interfaceType == VI_INTF_TCPIP ? text(m_name.deviceName) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_USB_SERIAL_NUM:
        return m_name.interfaceType == VI_INTF_USB ? text(m_name.serial) : VI_ERROR_NSUP_ATTR;
    default:
        return VI_ERROR_NSUP_ATTR;
    }
}

ViStatus SimulatedInstrument::Write(const ViByte* data, std::size_t size, bool end) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool connected =
        m_endpoint->Write(std::string_view(reinterpret_cast<const char*>(data), size), end);
    // The message may have produced output, so waiting reads must check the endpoint again.
    m_changed.notify_all();
    // This comes after the wake-up and the saved result because it may release the lock while
    // listeners run, and other sessions can then change the endpoint.
    NotifyServiceRequest(lock);
    return connected ? VI_SUCCESS : VI_ERROR_CONN_LOST;
}

// Loops over three checks: abort, available output, deadline. Between rounds it sleeps on
// m_changed, which releases the mutex so that writes can proceed. Since each round checks
// everything anew, a spurious wake-up does no harm.
ViStatus SimulatedInstrument::Read(ViByte* buffer, std::size_t max, const IoSettings& io,
                                   std::size_t& got, const std::atomic<bool>& aborted) {
    std::unique_lock<std::mutex> lock(m_mutex);
    got = 0;
    const std::optional<char> termChar =
        io.termCharEnabled ? std::optional<char>(io.termChar) : std::nullopt;
    while (true) {
        if (aborted) {
            return VI_ERROR_ABORT;
        }
        const auto now = Clock::now();
        // Output is looked for before the deadline, so a read whose time is already up still gets
        // a message that is ready.
        if (m_endpoint->MessageAvailable(now)) {
            // Only the room left is asked for, because a read that ignores END can gather several
            // messages. With max 10 and 4 bytes already in the buffer, at most 6 are taken and
            // placed from index 4.
            const auto taken = m_endpoint->Take(max - got, termChar);
            std::memcpy(buffer + got, taken.bytes.data(), taken.bytes.size());
            got += taken.bytes.size();
            using End = sim::MessageEndpoint::TakeEnd;
            if (taken.how == End::TermChar) {
                return VI_SUCCESS_TERM_CHAR;
            }
            if (taken.how == End::Count || got == max) {
                return VI_SUCCESS_MAX_CNT;
            }
            if (!io.suppressEnd) {
                return VI_SUCCESS;
            }
            continue; // END does not end this read: wait for more
        }
        if (io.deadline.Passed()) {
            // The endpoint is told of a fruitless read only if nothing was delivered and nothing
            // is pending. A reply that is merely not ready yet, or bytes already handed over, make
            // this an ordinary time-out.
            if (!m_endpoint->HasOutput() && got == 0) {
                m_endpoint->ReadFoundNothing();
            }
            return VI_ERROR_TMO;
        }
        auto wakeAt = std::min(io.deadline.At(), now + io.deadline.Left());
        // Output can become ready just by the passing of time, with no notification, so the sleep
        // must also end at that moment.
        if (const auto next = m_endpoint->NextReadyAt()) {
            wakeAt = std::min(wakeAt, *next);
        }
        m_changed.wait_until(lock, wakeAt);
    }
}

void SimulatedInstrument::Clear() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_endpoint->Clear();
    // Waiting reads must work out their wake-up time again, since the output they were waiting for
    // may be gone.
    m_changed.notify_all();
}

ViUInt16 SimulatedInstrument::StatusByte() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_endpoint->StatusByte(Clock::now());
}

void SimulatedInstrument::Trigger() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_endpoint->Trigger();
    NotifyServiceRequest(lock);
}

void SimulatedInstrument::WakeReaders() {
    // Taking the mutex closes a gap: a read holds it from its abort check until it sleeps, so the
    // notification cannot fall between the two and be missed.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_changed.notify_all();
}

int SimulatedInstrument::AddServiceListener(std::function<void()> listener) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Ids count up from 1, which leaves 0 free for SimulatedTransport to mean that no listener is
    // registered.
    m_listeners[m_nextListener] = std::move(listener);
    return m_nextListener++;
}

void SimulatedInstrument::RemoveServiceListener(int id) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_listeners.erase(id);
}

// The caller must hold the lock and gets it back held, but it may be released in between, so
// nothing read from the endpoint before the call can be relied on afterwards.
void SimulatedInstrument::NotifyServiceRequest(std::unique_lock<std::mutex>& lock) {
    const bool requesting = (m_endpoint->StatusByte(Clock::now()) & kRequestService) != 0;
    // Only the change from clear to set counts. If two writes in a row both find the bit set, the
    // listeners run after the first one only.
    const bool rose = requesting && !m_requestingService;
    m_requestingService = requesting;
    if (!rose || m_listeners.empty()) {
        return;
    }
    // The listeners are copied because the map may change once the lock is released, for instance
    // when a listener removes itself.
    std::vector<std::function<void()>> listeners;
    for (const auto& [id, listener] : m_listeners) {
        listeners.push_back(listener);
    }
    // A listener may call back into the library: no lock is held meanwhile.
    lock.unlock();
    for (const auto& listener : listeners) {
        listener();
    }
    lock.lock();
}

ViStatus SimulatedInstrument::In(ViUInt16 space, ViBusAddress64 offset, unsigned width,
                                 ViUInt64& value) const {
    if (space != VI_A16_SPACE) {
        return VI_ERROR_INV_SPACE;
    }
    if (width == 8) {
        return VI_ERROR_NSUP_WIDTH;
    }
    if (offset % width != 0) {
        return VI_ERROR_NSUP_ALIGN_OFFSET;
    }
    if (offset + width > m_registers.size()) {
        return VI_ERROR_NSUP_OFFSET;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    value = 0;
    for (unsigned i = 0; i < width; ++i) {
        // Each byte pushes the earlier ones up, so the lowest offset ends as the most significant.
        // Bytes 0x01 and 0x42 at offsets 2 and 3 read with width 2 as 0x0142.
        value = (value << 8) | m_registers[offset + i];
    }
    return VI_SUCCESS;
}

ViStatus SimulatedInstrument::Out(ViUInt16 space, ViBusAddress64 offset, unsigned width,
                                  ViUInt64 value) {
    ViUInt64 ignored = 0;
    // In serves as the check of space, width and offset, so both directions accept the same
    // accesses. It locks the mutex itself, so this method may lock only after it returns.
    const ViStatus status = In(space, offset, width, ignored);
    if (status != VI_SUCCESS) {
        return status;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Runs from the last byte to the first, taking the low byte of the value each time. Writing
    // 0x1234 with width 2 at offset 6 puts 0x34 at 7 and 0x12 at 6. A write to offsets below 4
    // changes nothing but still succeeds.
    for (unsigned i = width; i-- > 0;) {
        // The ID and device type registers are read-only, as on a module.
        if (offset + i >= 4) {
            m_registers[offset + i] = static_cast<ViUInt8>(value);
        }
        value >>= 8;
    }
    return VI_SUCCESS;
}

std::shared_ptr<Bus> Bus::Open(std::string& error) {
    static std::mutex mutex;
    // Weak references let a bus go once its last user does. The next Open then builds it afresh,
    // with instruments in their initial state.
    static std::map<std::string, std::weak_ptr<Bus>> buses;
    const char* setting = std::getenv("SFP_SIM_BUS");
    const std::string path = setting != nullptr ? setting : "";
    // Held through loading and building, so two threads that open the same path at once share one
    // bus instead of making two.
    const std::lock_guard<std::mutex> lock(mutex);
    if (auto bus = buses[path].lock()) {
        return bus;
    }
    sim::BusConfig config;
    if (path.empty()) {
        config = sim::DefaultBus();
    } else {
        auto loaded = sim::LoadBusFile(path, error);
        if (!loaded) {
            return nullptr;
        }
        config = std::move(*loaded);
    }
    auto bus = std::make_shared<Bus>();
    for (sim::ResourceConfig& resource : config.resources) {
        // Reports the problem with file and line. The half-built bus is dropped and never entered
        // in the map, so a later Open reads the file again.
        const auto fail = [&](int line, const std::string& what) {
            error = config.source + ":" + std::to_string(line) + ": " + what;
            return nullptr;
        };
        const auto name = ParseResourceName(resource.name);
        if (!name || !name->Is("INSTR")) {
            return fail(resource.line, "'" + resource.name + "' is not a VISA INSTR resource name");
        }
        if (resource.interfaceType && *resource.interfaceType != name->interfaceType) {
            return fail(resource.interfaceLine,
                        "the interface does not match the name '" + resource.name + "'");
        }
        const bool vxi = IsVxiInterface(name->interfaceType);
        if (!vxi && (resource.manufacturerId || resource.modelCode || resource.slot ||
                     resource.slotFails)) {
            return fail(resource.line,
                        "only vxi and gpib-vxi resources have a manufacturer, model code or slot");
        }
        if (bus->Find(*name)) {
            return fail(resource.line, "resource " + name->canonical + " is listed twice");
        }
        // Must precede construction, because the instrument copies this configuration and builds
        // its ID and device type registers from it. Values given in the file win over these
        // defaults.
        if (vxi && resource.device == sim::DeviceKind::M7203) {
            resource.manufacturerId = resource.manufacturerId.value_or(0x0FFF);
            resource.modelCode = resource.modelCode.value_or(0x0142);
        }
        resource.name = name->canonical;
        bus->m_instruments.push_back(std::make_shared<SimulatedInstrument>(resource, *name));
    }
    buses[path] = bus;
    return bus;
}

// Compares canonical names, so different spellings of one resource match. Open also uses it to
// refuse duplicates.
std::shared_ptr<SimulatedInstrument> Bus::Find(const ResourceName& name) const {
    for (const auto& instrument : m_instruments) {
        if (sim::EqualsIgnoringCase(instrument->Name().canonical, name.canonical)) {
            return instrument;
        }
    }
    return nullptr;
}

namespace {

// One session's view of a shared instrument. The abort and lost flags belong to the session, so
// ending one session leaves the others on the same instrument working.
class SimulatedTransport : public Transport {
public:
    explicit SimulatedTransport(std::shared_ptr<SimulatedInstrument> instrument)
        : m_instrument(std::move(instrument)) {}
    ~SimulatedTransport() override {
        if (m_listener != 0) {
            m_instrument->RemoveServiceListener(m_listener);
        }
    }

    bool MessageBased() const override { return m_instrument->MessageBased(); }

    ViStatus Write(const ViByte* data, std::size_t size, const IoSettings& io,
                   std::size_t& written) override {
        written = 0;
        const ViStatus usable = Usable();
        if (usable != VI_SUCCESS) {
            return usable;
        }
        const ViStatus status = m_instrument->Write(data, size, io.sendEnd);
        // Once set, Usable refuses further message operations on this session. The failed write
        // itself reports 0 bytes written.
        m_lost = status == VI_ERROR_CONN_LOST;
        if (status == VI_SUCCESS) {
            written = size;
        }
        return status;
    }

    ViStatus Read(ViByte* buffer, std::size_t max, const IoSettings& io,
                  std::size_t& got) override {
        got = 0;
        const ViStatus usable = Usable();
        return usable != VI_SUCCESS ? usable : m_instrument->Read(buffer, max, io, got, m_aborted);
    }

    ViStatus Clear(const IoSettings&) override {
        const ViStatus usable = Usable();
        if (usable == VI_SUCCESS) {
            m_instrument->Clear();
        }
        return usable;
    }

    ViStatus ReadStb(ViUInt16& stb, const IoSettings&) override {
        const ViStatus usable = Usable();
        if (usable == VI_SUCCESS) {
            stb = m_instrument->StatusByte();
        }
        return usable;
    }

    ViStatus AssertTrigger(ViUInt16 protocol, const IoSettings&) override {
        const ViStatus usable = Usable();
        if (usable != VI_SUCCESS) {
            return usable;
        }
        if (protocol != VI_TRIG_PROT_DEFAULT) {
            return VI_ERROR_INV_PROT;
        }
        m_instrument->Trigger();
        return VI_SUCCESS;
    }

    bool HasRegisters() const override { return m_instrument->IsVxi(); }

    ViStatus In(ViUInt16 space, ViBusAddress64 offset, unsigned width, ViUInt64& value) override {
        // Register access does not go through Usable, so it also works for register-based modules,
        // which have no endpoint.
        return HasRegisters() ? m_instrument->In(space, offset, width, value) : VI_ERROR_NSUP_OPER;
    }

    ViStatus Out(ViUInt16 space, ViBusAddress64 offset, unsigned width, ViUInt64 value) override {
        return HasRegisters() ? m_instrument->Out(space, offset, width, value) : VI_ERROR_NSUP_OPER;
    }

    ViStatus GetAttribute(ViAttr attribute, AttributeValue& value) const override {
        if (attribute == VI_ATTR_INTF_INST_NAME) {
            const ResourceName& name = m_instrument->Name();
            // Board 0 of a GPIB interface reads "GPIB0 (simulated)".
            value = std::string(InterfaceName(name.interfaceType)) + std::to_string(name.board) +
                    " (simulated)";
            return VI_SUCCESS;
        }
        return m_instrument->Attribute(attribute, value);
    }

    bool ServiceRequests() const override { return MessageBased(); }

    void SetServiceRequestHandler(std::function<void()> handler) override {
        m_listener = m_instrument->AddServiceListener(std::move(handler));
    }

    void Abort() override {
        // The flag must be set before the wake-up, or a woken read would find it false and go back
        // to sleep. It is not reset, so the session stays aborted.
        m_aborted = true;
        m_instrument->WakeReaders();
    }

private:
    ViStatus Usable() const {
        // This test comes first, so a resource without messages reports an unsupported operation
        // even after an abort.
        if (!MessageBased()) {
            return VI_ERROR_NSUP_OPER;
        }
        if (m_aborted) {
            return VI_ERROR_ABORT;
        }
        return m_lost ? VI_ERROR_CONN_LOST : VI_SUCCESS;
    }

    std::shared_ptr<SimulatedInstrument> m_instrument;
    std::atomic<bool> m_aborted{false};
    std::atomic<bool> m_lost{false}; // the instrument dropped this session's connection
    int m_listener = 0;
};

} // namespace

// The transport shares ownership, so the instrument outlives the Bus if a session still uses it.
std::unique_ptr<Transport> MakeSimulatedTransport(std::shared_ptr<SimulatedInstrument> instrument) {
    return std::make_unique<SimulatedTransport>(std::move(instrument));
}

} // namespace visalib
