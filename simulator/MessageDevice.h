// A message-based instrument as every transport sees it: program messages in,
// response messages out, and the status byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

using Clock = std::chrono::steady_clock;

// What the instrument sends back for one program message.
struct Reply {
    enum class Fault { None, Never, Drop };
    std::string text; // the response message with its line feed; empty for none
    Clock::duration delay{0};
    Fault fault = Fault::None;
};

class MessageDevice {
public:
    virtual ~MessageDevice() = default;

    // Executes one program message, given without its terminator.
    // `outputWaiting`: responses to earlier messages still wait to be read.
    virtual Reply ReceiveMessage(std::string_view message, bool outputWaiting) = 0;
    // An error of the message exchange (-223, -410, -420, -430), for the error queue.
    virtual void ReportError(int number) = 0;
    // The status byte; bit 4 (message available) is the transport's to tell.
    virtual std::uint8_t StatusByte(bool messageAvailable) const = 0;
    // A bus trigger (GPIB GET), as *TRG.
    virtual void Trigger() = 0;
};

} // namespace sim
