// A device for the protocol's tests: what is written is recorded and, when a
// message ends, echoed back to be read; reads wait on a queue.
#pragma once

#include "simulator/vxi11/Device.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vxi11_test {

class TestDevice : public vxi11::Device {
public:
    struct Transfer {
        std::size_t size;
        bool end;
        bool operator==(const Transfer&) const = default;
    };

    // Bytes for reads; `end` marks the last as the end of a message.
    void Queue(std::string_view bytes, bool end = true);
    void SetStatusByte(std::uint8_t stb);
    // Takes at most this many bytes a write.
    void SetAcceptLimit(std::size_t limit);
    // Gives at most this many bytes a read.
    void SetReadLimit(std::size_t limit);
    // Trigger, clear, remote and local answer this.
    void SetFailure(vxi11::ErrorCode error);

    std::vector<std::string> Messages() const;
    std::vector<Transfer> Transfers() const;
    std::size_t Pending() const;
    int Triggers() const;
    int Clears() const;
    int Remotes() const;
    int Locals() const;

    vxi11::DeviceWrite Write(std::span<const std::uint8_t> data, bool end,
                             std::chrono::milliseconds timeout, std::stop_token abort) override;
    vxi11::DeviceRead Read(std::size_t most, std::optional<std::uint8_t> termChar,
                           std::chrono::milliseconds timeout, std::stop_token abort) override;
    vxi11::ErrorCode ReadStb(std::uint8_t& stb) override;
    vxi11::ErrorCode Trigger() override;
    vxi11::ErrorCode Clear() override;
    vxi11::ErrorCode Remote() override;
    vxi11::ErrorCode Local() override;

private:
    vxi11::ErrorCode Count(int& counter);
    void QueueLocked(std::string_view bytes, bool end);

    mutable std::mutex m_mutex;
    std::condition_variable_any m_queued;
    std::string m_input;
    std::deque<std::uint8_t> m_output;
    std::deque<std::size_t> m_ends; // bytes from the front of m_output to each message end
    std::vector<std::string> m_messages;
    std::vector<Transfer> m_transfers;
    std::size_t m_acceptLimit = static_cast<std::size_t>(-1);
    std::size_t m_readLimit = static_cast<std::size_t>(-1);
    std::uint8_t m_stb = 0;
    vxi11::ErrorCode m_failure = vxi11::ErrorCode::None;
    int m_triggers = 0;
    int m_clears = 0;
    int m_remotes = 0;
    int m_locals = 0;
};

} // namespace vxi11_test
