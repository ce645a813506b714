// The message exchange of one connection to a message-based instrument, the
// same for every transport: bytes are framed into program messages (ended by
// a line feed or END) and executed; responses wait with the time at which
// they are ready until they are taken; the IEEE 488.2 exchange errors are
// reported to the instrument (-223 a message over the line cap, -410 a query
// interrupted, -420 a read with nothing to come, -430 a response over the
// output limit).
#pragma once

#include "simulator/MessageDevice.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

struct EndpointLimits {
    std::size_t maxMessage = 64 * 1024;  // bytes of one program message
    std::size_t maxOutput = 1024 * 1024; // bytes of responses waiting
    std::size_t maxPending = 64;         // responses waiting
};

enum class ExchangeRule {
    // A bus instrument: a new message drops the responses not read (-410).
    Interrupt,
    // A stream: responses wait in order; input waits while the output is full.
    Queue,
};

class MessageEndpoint {
public:
    MessageEndpoint(MessageDevice& device, std::string traceName, ExchangeRule rule,
                    EndpointLimits limits = {});

    // Takes bytes from the controller and executes the messages they complete;
    // `end` marks the last byte as the end of a message (END, or a stream's
    // end). False when the instrument dropped the connection; what came after
    // the message that dropped it is discarded.
    bool Write(std::string_view bytes, bool end);
    // Under the queue rule, executes what Write kept back while the output was
    // full, as far as the output now has room. False as for Write.
    bool Resume();
    // Whether input can be executed now (under the queue rule: the output has room).
    bool HasRoom() const;
    bool HasHeldInput() const { return !m_held.empty() || m_heldEnd; }

    // Output: whether a response waits, ready or not; and when the first is ready.
    bool HasOutput() const { return !m_output.empty(); }
    std::optional<Clock::time_point> NextReadyAt() const;
    bool MessageAvailable(Clock::time_point now) const;

    enum class TakeEnd { Count, TermChar, End };
    struct Taken {
        std::string bytes;
        TakeEnd how = TakeEnd::Count;
    };
    // Takes up to `max` bytes of the first response, which must be ready; a
    // take ends at the end of the response, or at the termination character.
    Taken Take(std::size_t max, std::optional<char> termChar);
    // Takes every ready response whole, up to `max` bytes (whole responses,
    // at least the first one); for a stream.
    std::string TakeReady(Clock::time_point now, std::size_t max);

    // A read found nothing and nothing is coming: -420, unless a query hangs.
    void ReadFoundNothing();
    // A device clear: input, output and a hanging query are given up.
    void Clear();
    bool Hung() const { return m_hung; }
    std::size_t OutputBytes() const { return m_outputBytes; }
    std::size_t PendingResponses() const { return m_output.size(); }

    std::uint8_t StatusByte(Clock::time_point now) const {
        return m_device.StatusByte(MessageAvailable(now));
    }
    void Trigger() { m_device.Trigger(); }

private:
    struct Pending {
        std::string text;
        Clock::time_point readyAt;
        bool traced = false; // traced whole when its first byte is taken
    };

    bool Frame(std::string_view bytes, bool end);
    bool Execute(const std::string& message);
    void PopFront();

    MessageDevice& m_device;
    std::string m_traceName;
    ExchangeRule m_rule;
    EndpointLimits m_limits;
    std::string m_input;       // the message being received
    bool m_discarding = false; // skipping the rest of an over-long message
    std::string m_held;        // bytes not yet framed while the output is full
    bool m_heldEnd = false;
    std::deque<Pending> m_output;
    std::size_t m_outputBytes = 0;
    bool m_hung = false; // a query that will never answer is under way
};

} // namespace sim
