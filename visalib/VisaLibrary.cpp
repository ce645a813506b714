// The project's VISA library: the standard VISA C functions over a bus of
// simulated instruments described by SFP_SIM_BUS, and over TCP for
// TCPIP::host::port::SOCKET resources.
#include "simulator/BusConfig.h"
#include "simulator/ResourceName.h"
#include "simulator/SimulatedDevice.h"
#include "simulator/Socket.h"
#include "visa/statusdesc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#if defined(_WIN32)
// sfpvisa.def exports the functions by their plain names, as VISA libraries
// do; dllexport would add the decorated ones.
#define SFPVISA_EXPORT extern "C"
#else
#define SFPVISA_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using sim::DeviceKind;
using sim::SimulatedDevice;

constexpr ViUInt32 kDefaultTimeoutMs = 2000;
constexpr sim::Milliseconds kConnectTimeout{5000};
constexpr ViAccessMode kKnownAccessModes = 0x7; // exclusive lock, shared lock, load config

// The instruments of one bus file; shared by every resource manager that
// has it open, so that instrument state lives as long as the bus is in use.
struct Bus {
    sim::BusConfig config;
    std::vector<std::unique_ptr<SimulatedDevice>> devices;
};

struct Object {
    virtual ~Object() = default;
    ViSession rm = VI_NULL; // the resource manager that opened it
};

struct ResourceManager : Object {
    std::shared_ptr<Bus> bus;
};

struct FindList : Object {
    std::vector<std::string> names;
    std::size_t next = 0;
};

struct Instrument : Object {
    sim::ResourceName name;
    ViUInt32 timeoutMs = kDefaultTimeoutMs;
    ViUInt16 termChar = '\n';
    bool termCharEnabled = false;
    bool sendEnd = true;
    bool connectionLost = false;

    virtual bool MessageBased() const = 0;
    virtual ViStatus Write(const char* data, std::size_t size) = 0;
    virtual ViStatus Read(unsigned char* buffer, ViUInt32 count, ViUInt32& got) = 0;
    virtual ViStatus Clear() = 0;
    virtual ViStatus ReadStb(unsigned short& stb) = 0;
    // VXI and interface attributes that only some resources have.
    virtual ViStatus GetDeviceAttribute(ViAttr attribute, void* value) const = 0;
};

void CopyText(char* destination, const std::string& text) {
    const std::size_t n = std::min<std::size_t>(text.size(), VI_FIND_BUFLEN - 1);
    std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
}

template <class T>
ViStatus Put(void* value, T data) {
    std::memcpy(value, &data, sizeof data);
    return VI_SUCCESS;
}

struct SimulatedInstrument : Instrument {
    std::shared_ptr<Bus> bus;
    SimulatedDevice* device = nullptr;
    std::string input;

    bool MessageBased() const override { return device->MessageBased(); }

    ViStatus Write(const char* data, std::size_t size) override {
        input.append(data, size);
        std::size_t end;
        while ((end = input.find('\n')) != std::string::npos) {
            const std::string message = input.substr(0, end);
            input.erase(0, end + 1);
            if (!device->Receive(message)) {
                connectionLost = true;
                return VI_ERROR_CONN_LOST;
            }
        }
        // With END on the last byte, what was written is a whole message.
        if (sendEnd && !input.empty()) {
            const std::string message = std::move(input);
            input.clear();
            if (!device->Receive(message)) {
                connectionLost = true;
                return VI_ERROR_CONN_LOST;
            }
        }
        return VI_SUCCESS;
    }

    ViStatus Read(unsigned char* buffer, ViUInt32 count, ViUInt32& got) override {
        const auto result =
            device->Read(count, termCharEnabled, static_cast<char>(termChar), timeoutMs);
        std::memcpy(buffer, result.bytes.data(), result.bytes.size());
        got = static_cast<ViUInt32>(result.bytes.size());
        return result.status;
    }

    ViStatus Clear() override {
        input.clear();
        device->Clear();
        return VI_SUCCESS;
    }

    ViStatus ReadStb(unsigned short& stb) override {
        stb = device->StatusByte();
        return VI_SUCCESS;
    }

    ViStatus GetDeviceAttribute(ViAttr attribute, void* value) const override {
        const sim::ResourceConfig& config = device->Config();
        switch (attribute) {
        case VI_ATTR_MANF_ID:
            return config.manufacturerId ? Put<ViUInt16>(value, *config.manufacturerId)
                                         : VI_ERROR_NSUP_ATTR;
        case VI_ATTR_MODEL_CODE:
            return config.modelCode ? Put<ViUInt16>(value, *config.modelCode) : VI_ERROR_NSUP_ATTR;
        case VI_ATTR_SLOT:
            if (name.interfaceType != VI_INTF_VXI && name.interfaceType != VI_INTF_GPIB_VXI) {
                return VI_ERROR_NSUP_ATTR;
            }
            if (config.slotFails) {
                return VI_ERROR_IO;
            }
            return Put<ViInt16>(value, config.slot.value_or(-1)); // -1: slot unknown
        case VI_ATTR_GPIB_PRIMARY_ADDR:
            return name.interfaceType == VI_INTF_GPIB ? Put<ViUInt16>(value, name.address)
                                                      : VI_ERROR_NSUP_ATTR;
        case VI_ATTR_TCPIP_ADDR:
            if (name.interfaceType != VI_INTF_TCPIP) {
                return VI_ERROR_NSUP_ATTR;
            }
            CopyText(static_cast<char*>(value), name.host);
            return VI_SUCCESS;
        default:
            return VI_ERROR_NSUP_ATTR;
        }
    }
};

struct SocketInstrument : Instrument {
    sim::SocketHandle socket = sim::kNoSocket;
    std::string received;

    ~SocketInstrument() override { sim::CloseSocket(socket); }

    bool MessageBased() const override { return true; }

    ViStatus Write(const char* data, std::size_t size) override {
        const ViStatus status = sim::SendAll(socket, data, size);
        connectionLost = status == VI_ERROR_CONN_LOST;
        return status;
    }

    ViStatus Read(unsigned char* buffer, ViUInt32 count, ViUInt32& got) override {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            std::size_t take = 0;
            ViStatus status = VI_SUCCESS;
            const std::size_t term =
                termCharEnabled ? received.find(static_cast<char>(termChar)) : std::string::npos;
            if (term != std::string::npos && term < count) {
                take = term + 1;
                status = VI_SUCCESS_TERM_CHAR;
            } else if (received.size() >= count) {
                take = count;
                status = VI_SUCCESS_MAX_CNT;
            } else if (!termCharEnabled && !received.empty()) {
                take =
                    received.size(); // without a termination character, a read ends with what came
            }
            if (take > 0) {
                std::memcpy(buffer, received.data(), take);
                received.erase(0, take);
                got = static_cast<ViUInt32>(take);
                return status;
            }
            const auto left = std::chrono::duration_cast<sim::Milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (timeoutMs != VI_TMO_INFINITE && left.count() <= 0) {
                got = 0;
                return VI_ERROR_TMO;
            }
            const auto wait = timeoutMs == VI_TMO_INFINITE ? sim::Milliseconds(60000) : left;
            status = sim::ReceiveSome(socket, received, 65536, wait);
            if (status == VI_ERROR_CONN_LOST || status == VI_ERROR_IO) {
                connectionLost = status == VI_ERROR_CONN_LOST;
                got = 0;
                return status;
            }
        }
    }

    ViStatus Clear() override {
        received.clear();
        return VI_SUCCESS;
    }

    ViStatus ReadStb(unsigned short&) override { return VI_ERROR_NSUP_OPER; }

    ViStatus GetDeviceAttribute(ViAttr attribute, void* value) const override {
        switch (attribute) {
        case VI_ATTR_TCPIP_ADDR:
            CopyText(static_cast<char*>(value), name.host);
            return VI_SUCCESS;
        case VI_ATTR_TCPIP_PORT:
            return Put<ViUInt16>(value, name.port);
        default:
            return VI_ERROR_NSUP_ATTR;
        }
    }
};

// Every call runs under this lock; one session's waits hold up the others,
// as on a single bus.
std::mutex g_mutex;
std::map<std::string, std::weak_ptr<Bus>> g_buses;
std::map<ViSession, std::unique_ptr<Object>> g_objects;
ViSession g_nextSession = 1;

template <class T>
T* Find(ViObject object) {
    const auto it = g_objects.find(object);
    return it == g_objects.end() ? nullptr : dynamic_cast<T*>(it->second.get());
}

ViSession Register(std::unique_ptr<Object> object) {
    while (g_nextSession == VI_NULL || g_objects.count(g_nextSession) != 0) {
        ++g_nextSession;
    }
    const ViSession session = g_nextSession++;
    g_objects[session] = std::move(object);
    return session;
}

std::shared_ptr<Bus> OpenBus() {
    const char* setting = std::getenv("SFP_SIM_BUS");
    const std::string path = setting != nullptr ? setting : "";
    if (auto bus = g_buses[path].lock()) {
        return bus;
    }
    auto bus = std::make_shared<Bus>();
    if (path.empty()) {
        bus->config = sim::DefaultBus();
    } else {
        std::string error;
        auto config = sim::LoadBusFile(path, error);
        if (!config) {
            std::fprintf(stderr, "sfpvisa: bad bus file (SFP_SIM_BUS): %s\n", error.c_str());
            return nullptr;
        }
        bus->config = std::move(*config);
    }
    for (const auto& resource : bus->config.resources) {
        bus->devices.push_back(std::make_unique<SimulatedDevice>(resource));
    }
    g_buses[path] = bus;
    return bus;
}

Instrument* FindInstrument(ViSession vi) {
    return Find<Instrument>(vi);
}

ViStatus GetInstrumentAttribute(const Instrument* instrument, ViAttr attribute, void* value) {
    switch (attribute) {
    case VI_ATTR_RSRC_NAME:
        CopyText(static_cast<char*>(value), instrument->name.canonical);
        return VI_SUCCESS;
    case VI_ATTR_INTF_TYPE:
        return Put<ViUInt16>(value, instrument->name.interfaceType);
    case VI_ATTR_INTF_NUM:
        return Put<ViUInt16>(value, instrument->name.board);
    case VI_ATTR_TMO_VALUE:
        return Put<ViUInt32>(value, instrument->timeoutMs);
    case VI_ATTR_TERMCHAR:
    case VI_ATTR_TERMCHAR_EN:
    case VI_ATTR_SEND_END_EN:
        if (!instrument->MessageBased()) {
            return VI_ERROR_NSUP_ATTR;
        }
        if (attribute == VI_ATTR_TERMCHAR) {
            return Put<ViByte>(value, static_cast<ViByte>(instrument->termChar));
        }
        return Put<ViBoolean>(value, attribute == VI_ATTR_TERMCHAR_EN ? instrument->termCharEnabled
                                                                      : instrument->sendEnd);
    default:
        return instrument->GetDeviceAttribute(attribute, value);
    }
}

} // namespace

SFPVISA_EXPORT ViStatus SFP_VI_CALL viOpenDefaultRM(ViSession* rm) {
    if (rm == nullptr) {
        return VI_ERROR_INV_PARAMETER;
    }
    const std::lock_guard<std::mutex> lock(g_mutex);
    auto bus = OpenBus();
    if (!bus) {
        return VI_ERROR_SYSTEM_ERROR;
    }
    auto manager = std::make_unique<ResourceManager>();
    manager->bus = std::move(bus);
    *rm = Register(std::move(manager));
    return VI_SUCCESS;
}

SFPVISA_EXPORT ViStatus SFP_VI_CALL viFindRsrc(ViSession rm, const char* expr, ViFindList* list,
                                               ViUInt32* count, char desc[VI_FIND_BUFLEN]) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    auto* manager = Find<ResourceManager>(rm);
    if (manager == nullptr) {
        return VI_ERROR_INV_OBJECT;
    }
    if (expr == nullptr) {
        return VI_ERROR_INV_EXPR;
    }
    std::vector<std::string> names;
    for (const auto& device : manager->bus->devices) {
        const auto match = sim::MatchResourceExpression(expr, device->Config().name);
        if (!match) {
            return VI_ERROR_INV_EXPR;
        }
        if (*match) {
            names.push_back(device->Config().name);
        }
    }
    if (count != nullptr) {
        *count = static_cast<ViUInt32>(names.size());
    }
    if (list != nullptr) {
        *list = VI_NULL;
    }
    if (names.empty()) {
        return VI_ERROR_RSRC_NFOUND;
    }
    if (desc != nullptr) {
        CopyText(desc, names.front());
    }
    if (list != nullptr) {
        auto found = std::make_unique<FindList>();
        found->rm = rm;
        found->names = std::move(names);
        found->next = 1;
        *list = Register(std::move(found));
    }
    return VI_SUCCESS;
}

SFPVISA_EXPORT ViStatus SFP_VI_CALL viFindNext(ViFindList list, char desc[VI_FIND_BUFLEN]) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    auto* found = Find<FindList>(list);
    if (found == nullptr) {
        return VI_ERROR_INV_OBJECT;
    }
    if (found->next >= found->names.size()) {
        return VI_ERROR_RSRC_NFOUND;
    }
    if (desc != nullptr) {
        CopyText(desc, found->names[found->next]);
    }
    ++found->next;
    return VI_SUCCESS;
}

SFPVISA_EXPORT ViStatus SFP_VI_CALL viOpen(ViSession rm, const char* name, ViAccessMode mode,
                                           ViUInt32 timeout, ViSession* vi) {
    (void)timeout;
    const std::lock_guard<std::mutex> lock(g_mutex);
    auto* manager = Find<ResourceManager>(rm);
    if (manager == nullptr) {
        return VI_ERROR_INV_OBJECT;
    }
    if (vi == nullptr) {
        return VI_ERROR_INV_PARAMETER;
    }
    if ((mode & ~kKnownAccessModes) != 0) {
        return VI_ERROR_INV_ACC_MODE;
    }
    const auto parsed = name != nullptr ? sim::ParseResourceName(name) : std::nullopt;
    if (!parsed) {
        return VI_ERROR_INV_RSRC_NAME;
    }
    if (parsed->socket) {
        auto instrument = std::make_unique<SocketInstrument>();
        const ViStatus status =
            sim::ConnectTcp(parsed->host, parsed->port, kConnectTimeout, instrument->socket);
        if (status != VI_SUCCESS) {
            return status;
        }
        instrument->rm = rm;
        instrument->name = *parsed;
        *vi = Register(std::move(instrument));
        return VI_SUCCESS;
    }
    for (const auto& device : manager->bus->devices) {
        if (device->Config().name != parsed->canonical) {
            continue;
        }
        if (device->Config().device == DeviceKind::None) {
            return VI_ERROR_RSRC_NFOUND;
        }
        auto instrument = std::make_unique<SimulatedInstrument>();
        instrument->rm = rm;
        instrument->name = *parsed;
        instrument->bus = manager->bus;
        instrument->device = device.get();
        *vi = Register(std::move(instrument));
        return VI_SUCCESS;
    }
    return VI_ERROR_RSRC_NFOUND;
}

SFPVISA_EXPORT ViStatus SFP_VI_CALL viClose(ViObject object) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_objects.find(object);
    if (it == g_objects.end()) {
        return VI_ERROR_INV_OBJECT;
    }
    if (dynamic_cast<ResourceManager*>(it->second.get()) != nullptr) {
        // Closing a resource manager closes everything opened through it.
        for (auto child = g_objects.begin(); child != g_objects.end();) {
            child = child->second->rm == object ? g_objects.erase(child) : std::next(child);
        }
    }
    g_objects.erase(object);
    return VI_SUCCESS;
}

SFPVISA_EXPORT ViStatus SFP_VI_CALL viGetAttribute(ViObject object, ViAttr attribute, void* value) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (g_objects.count(object) == 0) {
        return VI_ERROR_INV_OBJECT;
    }
    if (value == nullptr) {
        return VI_ERROR_INV_PARAMETER;
    }
    const Instrument* instrument = FindInstrument(object);
    if (instrument == nullptr) {
        return VI_ERROR_NSUP_ATTR;
    }
    return GetInstrumentAttribute(instrument, attribute, value);
}

SFPVISA_EXPORT ViStatus SFP_VI_CALL viSetAttribute(ViObject object, ViAttr attribute,
                                                   ViAttrState value) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (g_objects.count(object) == 0) {
        return VI_ERROR_INV_OBJECT;
    }
    Instrument* instrument = FindInstrument(object);
    if (instrument == nullptr) {
        return VI_ERROR_NSUP_ATTR;
    }
    const bool messageAttribute = attribute == VI_ATTR_TERMCHAR ||
                                  attribute == VI_ATTR_TERMCHAR_EN ||
                                  attribute == VI_ATTR_SEND_END_EN;
    if (messageAttribute && !instrument->MessageBased()) {
        return VI_ERROR_NSUP_ATTR;
    }
    switch (attribute) {
    case VI_ATTR_TMO_VALUE:
        if (value > VI_TMO_INFINITE) {
            return VI_ERROR_NSUP_ATTR_STATE;
        }
        instrument->timeoutMs = static_cast<ViUInt32>(value);
        return VI_SUCCESS;
    case VI_ATTR_TERMCHAR:
        if (value > 0xFF) {
            return VI_ERROR_NSUP_ATTR_STATE;
        }
        instrument->termChar = static_cast<ViUInt16>(value);
        return VI_SUCCESS;
    case VI_ATTR_TERMCHAR_EN:
    case VI_ATTR_SEND_END_EN:
        if (value > 1) {
            return VI_ERROR_NSUP_ATTR_STATE;
        }
        (attribute == VI_ATTR_TERMCHAR_EN ? instrument->termCharEnabled : instrument->sendEnd) =
            value != 0;
        return VI_SUCCESS;
    default: {
        // The others can be read, not written.
        alignas(8) char probe[VI_FIND_BUFLEN];
        const ViStatus readable = GetInstrumentAttribute(instrument, attribute, probe);
        return readable == VI_ERROR_NSUP_ATTR ? VI_ERROR_NSUP_ATTR : VI_ERROR_NSUP_ATTR_STATE;
    }
    }
}

SFPVISA_EXPORT ViStatus SFP_VI_CALL viWrite(ViSession vi, const unsigned char* buffer,
                                            ViUInt32 count, ViUInt32* written) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    Instrument* instrument = FindInstrument(vi);
    if (written != nullptr) {
        *written = 0;
    }
    if (instrument == nullptr) {
        return VI_ERROR_INV_OBJECT;
    }
    if (buffer == nullptr && count > 0) {
        return VI_ERROR_INV_PARAMETER;
    }
    if (!instrument->MessageBased()) {
        return VI_ERROR_NSUP_OPER;
    }
    if (instrument->connectionLost) {
        return VI_ERROR_CONN_LOST;
    }
    const ViStatus status = instrument->Write(reinterpret_cast<const char*>(buffer), count);
    if (status == VI_SUCCESS && written != nullptr) {
        *written = count;
    }
    return status;
}

SFPVISA_EXPORT ViStatus SFP_VI_CALL viRead(ViSession vi, unsigned char* buffer, ViUInt32 count,
                                           ViUInt32* read) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    Instrument* instrument = FindInstrument(vi);
    if (read != nullptr) {
        *read = 0;
    }
    if (instrument == nullptr) {
        return VI_ERROR_INV_OBJECT;
    }
    if (buffer == nullptr || count == 0) {
        return VI_ERROR_INV_PARAMETER;
    }
    if (!instrument->MessageBased()) {
        return VI_ERROR_NSUP_OPER;
    }
    if (instrument->connectionLost) {
        return VI_ERROR_CONN_LOST;
    }
    ViUInt32 got = 0;
    const ViStatus status = instrument->Read(buffer, count, got);
    if (read != nullptr) {
        *read = got;
    }
    return status;
}

SFPVISA_EXPORT ViStatus SFP_VI_CALL viClear(ViSession vi) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    Instrument* instrument = FindInstrument(vi);
    if (instrument == nullptr) {
        return VI_ERROR_INV_OBJECT;
    }
    if (!instrument->MessageBased()) {
        return VI_ERROR_NSUP_OPER;
    }
    if (instrument->connectionLost) {
        return VI_ERROR_CONN_LOST;
    }
    return instrument->Clear();
}

SFPVISA_EXPORT ViStatus SFP_VI_CALL viReadSTB(ViSession vi, unsigned short* stb) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    Instrument* instrument = FindInstrument(vi);
    if (instrument == nullptr) {
        return VI_ERROR_INV_OBJECT;
    }
    if (stb == nullptr) {
        return VI_ERROR_INV_PARAMETER;
    }
    if (!instrument->MessageBased()) {
        return VI_ERROR_NSUP_OPER;
    }
    if (instrument->connectionLost) {
        return VI_ERROR_CONN_LOST;
    }
    return instrument->ReadStb(*stb);
}

SFPVISA_EXPORT ViStatus SFP_VI_CALL viStatusDesc(ViObject, ViStatus status,
                                                 char desc[VI_FIND_BUFLEN]) {
    if (desc == nullptr) {
        return VI_ERROR_INV_PARAMETER;
    }
    if (const SfpStatusDescription* known = SfpFindStatusDescription(status)) {
        CopyText(desc, std::string(known->name) + ": " + known->text);
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "Unknown status code 0x%08X",
                      static_cast<unsigned>(status));
        CopyText(desc, text);
    }
    return VI_SUCCESS;
}
