#include "visalib/Vxi11Transport.h"

#include "simulator/Text.h"
#include "visalib/vxi11/Link.h"
#include "vxi11/Protocol.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

namespace visalib {

namespace {

// How long finding the core channel and creating the link may take; the
// session's own time-out is not known before the session is.
constexpr ViUInt32 kOpenTimeoutMs = 5000;

// A whole number from first to last digit, at most `most`.
std::optional<unsigned> Number(std::string_view text, unsigned most) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > most) {
        return std::nullopt;
    }
    return value;
}

// The GPIB addresses in a gateway's device name "gpibN,P" or "gpibN,P,S", in any case.
struct GpibAddress {
    ViUInt16 primary;
    ViUInt16 secondary; // VI_NO_SEC_ADDR for none
};

std::optional<GpibAddress> GpibAddressOf(std::string_view device) {
    if (!sim::EqualsIgnoringCase(device.substr(0, 4), "gpib")) {
        return std::nullopt;
    }
    device.remove_prefix(4);
    const std::size_t comma = device.find(',');
    if (comma == std::string_view::npos || !Number(device.substr(0, comma), 0xFFFF)) {
        return std::nullopt;
    }
    const std::string_view addresses = device.substr(comma + 1);
    const std::size_t second = addresses.find(',');
    const auto primary = Number(addresses.substr(0, second), 30);
    if (!primary) {
        return std::nullopt;
    }
    GpibAddress address{static_cast<ViUInt16>(*primary), VI_NO_SEC_ADDR};
    if (second != std::string_view::npos) {
        const auto secondary = Number(addresses.substr(second + 1), 30);
        if (!secondary) {
            return std::nullopt;
        }
        address.secondary = static_cast<ViUInt16>(*secondary);
    }
    return address;
}

// What is left of a deadline, as a time-out of the protocol's calls.
ViUInt32 TimeoutOf(const Deadline& deadline) {
    if (deadline.Infinite()) {
        return VI_TMO_INFINITE;
    }
    return static_cast<ViUInt32>(
        std::min<long long>(deadline.Left().count(), static_cast<long long>(VI_TMO_INFINITE) - 1));
}

class Vxi11Transport : public Transport {
public:
    explicit Vxi11Transport(const ResourceName& name)
        : m_name(name), m_gpib(GpibAddressOf(name.deviceName)) {}

    ViStatus Open(const std::string& host, std::uint16_t portmapperPort) {
        return m_link.Open(host, m_name.deviceName, portmapperPort, kOpenTimeoutMs);
    }

    bool MessageBased() const override { return true; }

    ViStatus Write(const ViByte* data, std::size_t size, const IoSettings& io,
                   std::size_t& written) override {
        return m_link.Write(std::span(data, size), io.sendEnd, TimeoutOf(io.deadline), written);
    }

    ViStatus Read(ViByte* buffer, std::size_t max, const IoSettings& io,
                  std::size_t& got) override {
        // The read gate lets one read through at a time, so the setting is this read's.
        m_link.SuppressEnd(io.suppressEnd);
        const std::optional<ViByte> termChar =
            io.termCharEnabled ? std::optional<ViByte>(static_cast<ViByte>(io.termChar))
                               : std::nullopt;
        return m_link.Read(std::span(buffer, max), termChar, TimeoutOf(io.deadline), got);
    }

    ViStatus Clear(const IoSettings& io) override { return m_link.Clear(TimeoutOf(io.deadline)); }

    ViStatus EndWaitingCall(const IoSettings& io) override {
        return m_link.EndCallInProgress(TimeoutOf(io.deadline));
    }

    ViStatus ReadStb(ViUInt16& stb, const IoSettings& io) override {
        return m_link.ReadStb(stb, TimeoutOf(io.deadline));
    }

    ViStatus AssertTrigger(ViUInt16 protocol, const IoSettings& io) override {
        if (protocol != VI_TRIG_PROT_DEFAULT) {
            return VI_ERROR_INV_PROT;
        }
        return m_link.Trigger(TimeoutOf(io.deadline));
    }

    // The protocol has the device's remote and local states, not the bus's
    // REN line: the modes that address the device, or leave remote
    // altogether, become device_remote and device_local.
    ViStatus ControlRen(ViUInt16 mode, const IoSettings& io) override {
        switch (mode) {
        case VI_GPIB_REN_ASSERT:
        case VI_GPIB_REN_ASSERT_ADDRESS:
        case VI_GPIB_REN_ASSERT_ADDRESS_LLO:
            return m_link.Remote(TimeoutOf(io.deadline));
        case VI_GPIB_REN_DEASSERT:
        case VI_GPIB_REN_DEASSERT_GTL:
        case VI_GPIB_REN_ADDRESS_GTL:
            return m_link.Local(TimeoutOf(io.deadline));
        case VI_GPIB_REN_ASSERT_LLO:
            return VI_ERROR_NSUP_MODE; // local lockout of every device on the bus
        default:
            return VI_ERROR_INV_MODE;
        }
    }

    // An exclusive lock is the device's own, against other links and other
    // controllers; a shared one stays among this process's sessions.
    ViStatus LockDevice(bool exclusive, Deadline deadline) override {
        if (!exclusive) {
            return VI_SUCCESS;
        }
        const ViStatus status = m_link.Lock(TimeoutOf(deadline));
        if (status == VI_SUCCESS) {
            m_deviceLocked = true;
        }
        // Another link kept it for the whole time-out, as viLock tells it.
        return status == VI_ERROR_RSRC_LOCKED ? VI_ERROR_TMO : status;
    }

    ViStatus UnlockDevice(const IoSettings& io) override {
        if (!m_deviceLocked.exchange(false)) {
            return VI_SUCCESS;
        }
        return m_link.Unlock(TimeoutOf(io.deadline));
    }

    ViStatus GetAttribute(ViAttr attribute, AttributeValue& value) const override {
        switch (attribute) {
        case VI_ATTR_TCPIP_ADDR: {
            const std::string address = m_link.Address();
            value = address.empty() ? m_name.host : address;
            return VI_SUCCESS;
        }
        case VI_ATTR_TCPIP_HOSTNAME:
            value = m_name.host;
            return VI_SUCCESS;
        case VI_ATTR_TCPIP_DEVICE_NAME:
            value = m_name.deviceName;
            return VI_SUCCESS;
        case VI_ATTR_INTF_INST_NAME:
            value = "TCPIP" + std::to_string(m_name.board) + " (VXI-11 to " + m_name.host + ")";
            return VI_SUCCESS;
        case VI_ATTR_GPIB_PRIMARY_ADDR:
            if (!m_gpib) {
                return VI_ERROR_NSUP_ATTR;
            }
            value = ViUInt64{m_gpib->primary};
            return VI_SUCCESS;
        case VI_ATTR_GPIB_SECONDARY_ADDR:
            if (!m_gpib) {
                return VI_ERROR_NSUP_ATTR;
            }
            value = ViUInt64{m_gpib->secondary};
            return VI_SUCCESS;
        default:
            return VI_ERROR_NSUP_ATTR;
        }
    }

    // Ends a call in progress and destroys the link. Its status has no one to
    // go to, and the server drops the link with the connection in any case.
    void Abort() override { static_cast<void>(m_link.Close()); }

private:
    ResourceName m_name;
    std::optional<GpibAddress> m_gpib;
    vxi11::Link m_link;
    std::atomic<bool> m_deviceLocked{false};
};

} // namespace

std::optional<std::uint16_t> PortmapperPortSetting() {
    const char* setting = std::getenv("SFP_VXI11_PORTMAPPER_PORT");
    if (setting == nullptr || *setting == '\0') {
        return vxi11::kPortmapperPort;
    }
    const auto port = Number(setting, 65535);
    if (!port || *port == 0) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*port);
}

ViStatus OpenVxi11Transport(const ResourceName& name, std::unique_ptr<Transport>& transport) {
    const auto portmapperPort = PortmapperPortSetting();
    if (!portmapperPort) {
        return VI_ERROR_INV_SETUP;
    }
    auto opened = std::make_unique<Vxi11Transport>(name);
    const ViStatus status = opened->Open(ConnectionHost(name), *portmapperPort);
    if (status != VI_SUCCESS) {
        return status;
    }
    transport = std::move(opened);
    return VI_SUCCESS;
}

} // namespace visalib
