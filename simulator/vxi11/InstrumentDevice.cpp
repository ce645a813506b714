#include "simulator/vxi11/InstrumentDevice.h"

#include <string_view>

namespace sim {

using vxi11::ErrorCode;

// One link's view of a shared instrument. The endpoint follows the bus rule:
// a new message drops the responses that were not read (-410), as the
// protocol's END-framed messages are a bus's and not a stream's.
class LinkDevice : public vxi11::Device {
public:
    LinkDevice(std::shared_ptr<SharedInstrument> instrument, std::string traceName)
        : m_instrument(std::move(instrument)),
          m_endpoint(*m_instrument->m_device, std::move(traceName), ExchangeRule::Interrupt,
                     m_instrument->m_limits) {}

    // Never waits: the model takes every message at once, and a late answer
    // waits in the endpoint instead.
    vxi11::DeviceWrite Write(std::span<const std::uint8_t> data, bool end,
                             std::chrono::milliseconds, std::stop_token) override {
        const std::lock_guard lock(m_instrument->m_mutex);
        const bool connected = m_endpoint.Write(
            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), end);
        m_instrument->m_changed.notify_all();
        // A drop fault: a link cannot be dropped by its device, so the message
        // that the instrument dropped it for fails instead.
        return {connected ? ErrorCode::None : ErrorCode::Io, data.size()};
    }

    vxi11::DeviceRead Read(std::size_t most, std::optional<std::uint8_t> termChar,
                           std::chrono::milliseconds timeout, std::stop_token abort) override {
        std::unique_lock lock(m_instrument->m_mutex);
        const Clock::time_point deadline = Clock::now() + timeout;
        const std::optional<char> term =
            termChar ? std::optional<char>(static_cast<char>(*termChar)) : std::nullopt;
        while (true) {
            if (abort.stop_requested()) {
                return {ErrorCode::Abort, {}, false};
            }
            const Clock::time_point now = Clock::now();
            if (m_endpoint.MessageAvailable(now)) {
                const MessageEndpoint::Taken taken = m_endpoint.Take(most, term);
                return {ErrorCode::None,
                        std::vector<std::uint8_t>(taken.bytes.begin(), taken.bytes.end()),
                        taken.how == MessageEndpoint::TakeEnd::End};
            }
            if (now >= deadline) {
                if (!m_endpoint.HasOutput()) {
                    m_endpoint.ReadFoundNothing();
                }
                return {ErrorCode::IoTimeout, {}, false};
            }
            Clock::time_point wakeAt = deadline;
            if (const auto ready = m_endpoint.NextReadyAt()) {
                wakeAt = std::min(wakeAt, *ready);
            }
            m_instrument->m_changed.wait_until(
                lock, abort, wakeAt, [&] { return m_endpoint.MessageAvailable(Clock::now()); });
        }
    }

    ErrorCode ReadStb(std::uint8_t& stb) override {
        const std::lock_guard lock(m_instrument->m_mutex);
        stb = m_endpoint.StatusByte(Clock::now());
        return ErrorCode::None;
    }

    ErrorCode Trigger() override {
        const std::lock_guard lock(m_instrument->m_mutex);
        m_endpoint.Trigger();
        return ErrorCode::None;
    }

    ErrorCode Clear() override {
        const std::lock_guard lock(m_instrument->m_mutex);
        m_endpoint.Clear();
        m_instrument->m_changed.notify_all();
        return ErrorCode::None;
    }

    // The model has no front panel to lock out: remote and local change nothing.
    ErrorCode Remote() override { return ErrorCode::None; }
    ErrorCode Local() override { return ErrorCode::None; }

private:
    std::shared_ptr<SharedInstrument> m_instrument;
    MessageEndpoint m_endpoint; // guarded by the instrument's mutex
};

SharedInstrument::SharedInstrument(std::unique_ptr<MessageDevice> device, std::string name,
                                   EndpointLimits limits)
    : m_device(std::move(device)), m_name(std::move(name)), m_limits(limits) {}

std::shared_ptr<vxi11::Device> SharedInstrument::MakeLinkDevice() {
    int number = 0;
    {
        const std::lock_guard lock(m_mutex);
        number = ++m_links;
    }
    return std::make_shared<LinkDevice>(shared_from_this(),
                                        "VXI-11:" + m_name + "#" + std::to_string(number));
}

} // namespace sim
