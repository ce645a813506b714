/*
 * Frames the bytes of one connection into program messages, runs each on the device and queues its
 * responses until a reader takes them. Write hands its bytes straight to Frame under the interrupt
 * rule; under the queue rule it holds them and lets Resume feed Frame while there is room. Nothing
 * here restarts held input after Take or TakeReady frees space, so the owner has to call Resume.
 * m_outputBytes must stay equal to the total text size in m_output, so both change together.
 */
#include "simulator/MessageEndpoint.h"

#include "simulator/ScpiErrors.h"
#include "simulator/Trace.h"

#include <algorithm>

namespace sim {

MessageEndpoint::MessageEndpoint(MessageDevice& device, std::string traceName, ExchangeRule rule,
                                 EndpointLimits limits)
    : m_device(device), m_traceName(std::move(traceName)), m_rule(rule), m_limits(limits) {}

bool MessageEndpoint::HasRoom() const {
    // The interrupt rule needs no limit, because Execute empties the output before each new
    // message. Under the queue rule the test comes before a message runs, so one more response can
    // carry the total past maxOutput.
    return m_rule == ExchangeRule::Interrupt ||
           (m_output.size() < m_limits.maxPending && m_outputBytes < m_limits.maxOutput);
}

bool MessageEndpoint::Write(std::string_view bytes, bool end) {
    if (m_rule == ExchangeRule::Interrupt) {
        return Frame(bytes, end);
    }
    // A stream ends once: what comes after its end is not expected.
    m_held.append(bytes);
    m_heldEnd = m_heldEnd || end;
    return Resume();
}

bool MessageEndpoint::Resume() {
    std::size_t done = 0;
    bool connected = true;
    // A message at a time while the output has room; the end of the stream
    // ends the message that is being received.
    while (connected && HasRoom() && (done < m_held.size() || m_heldEnd)) {
        // Frame gets at most one line per pass, so HasRoom is asked again between messages. Held
        // "A\nB" with the end marked goes as "A\n" without end, then "B" with it. With nothing
        // held but the end, an empty piece still finishes what m_input has.
        const std::size_t lf = m_held.find('\n', done);
        const std::size_t next = lf == std::string::npos ? m_held.size() : lf + 1;
        const bool end = next == m_held.size() && m_heldEnd;
        connected = Frame(std::string_view(m_held).substr(done, next - done), end);
        done = next;
        // The end is used up once delivered; left set, it would keep this loop running with no
        // bytes to frame.
        m_heldEnd = m_heldEnd && !end;
    }
    if (!connected) {
        m_held.clear();
        m_heldEnd = false;
        return false;
    }
    m_held.erase(0, done);
    return true;
}

bool MessageEndpoint::Frame(std::string_view bytes, bool end) {
    std::size_t pos = 0;
    while (pos <= bytes.size()) {
        const std::size_t lf = bytes.find('\n', pos);
        const std::string_view piece =
            bytes.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        if (!m_discarding) {
            // The cap covers the whole message, including pieces from earlier calls, but not its
            // line feed. A message of exactly maxMessage bytes passes.
            if (m_input.size() + piece.size() > m_limits.maxMessage) {
                // The line cap: the message is dropped, up to its terminator.
                m_discarding = true;
                m_input.clear();
                m_device.ReportError(kErrTooMuchData);
            } else {
                m_input.append(piece);
            }
        }
        if (lf == std::string_view::npos) {
            break;
        }
        pos = lf + 1;
        if (m_discarding) {
            m_discarding = false;
        } else if (!Execute(m_input)) {
            m_input.clear();
            return false;
        }
        m_input.clear();
    }
    // END right after a line feed finds m_input empty and runs nothing, so "*IDN?\n" with END is
    // one message. A lone line feed does execute an empty message.
    if (end && (m_discarding || !m_input.empty())) {
        const bool dropped = !m_discarding && !Execute(m_input);
        m_discarding = false;
        m_input.clear();
        return !dropped;
    }
    return true;
}

bool MessageEndpoint::Execute(const std::string& message) {
    TraceMessage(m_traceName, TraceDirection::Received, message);
    if (m_rule == ExchangeRule::Interrupt && !m_output.empty()) {
        m_device.ReportError(kErrQueryInterrupted);
        m_output.clear();
        m_outputBytes = 0;
    }
    // A hang lasts until the next message or a Clear.
    m_hung = false;
    const Reply reply = m_device.ReceiveMessage(message, !m_output.empty());
    switch (reply.fault) {
    case Reply::Fault::Drop:
        return false;
    case Reply::Fault::Never:
        m_hung = true;
        return true;
    case Reply::Fault::None:
        break;
    }
    if (reply.text.empty()) {
        return true;
    }
    if (reply.text.size() > m_limits.maxOutput) {
        m_device.ReportError(kErrQueryDeadlocked);
        return true;
    }
    m_outputBytes += reply.text.size();
    // The delay counts from the end of execution. Only the front is checked for readiness, so a
    // quick response still waits behind a slow one.
    m_output.push_back({reply.text, Clock::now() + reply.delay, false});
    return true;
}

std::optional<Clock::time_point> MessageEndpoint::NextReadyAt() const {
    if (m_output.empty()) {
        return std::nullopt;
    }
    return m_output.front().readyAt;
}

bool MessageEndpoint::MessageAvailable(Clock::time_point now) const {
    return !m_output.empty() && m_output.front().readyAt <= now;
}

void MessageEndpoint::PopFront() {
    m_outputBytes -= m_output.front().text.size();
    m_output.pop_front();
}

MessageEndpoint::Taken MessageEndpoint::Take(std::size_t max, std::optional<char> termChar) {
    Taken taken;
    if (m_output.empty()) {
        return taken;
    }
    Pending& next = m_output.front();
    // With "1,2\n", a max of 10 and ',' as termination character, this takes "1," and reports
    // TermChar, leaving "2\n". If the character is also the last byte, End wins.
    std::size_t take = std::min(max, next.text.size());
    taken.how = take == next.text.size() ? TakeEnd::End : TakeEnd::Count;
    if (termChar) {
        const std::size_t term = next.text.find(*termChar);
        if (term != std::string::npos && term < take) {
            take = term + 1;
            taken.how = take == next.text.size() ? TakeEnd::End : TakeEnd::TermChar;
        }
    }
    if (!next.traced) {
        // Traced before any byte is erased, so the trace shows the full text even when it leaves
        // in parts.
        TraceMessage(m_traceName, TraceDirection::Sent, next.text);
        next.traced = true;
    }
    taken.bytes = next.text.substr(0, take);
    if (take == next.text.size()) {
        PopFront();
    } else {
        next.text.erase(0, take);
        m_outputBytes -= take;
    }
    return taken;
}

std::string MessageEndpoint::TakeReady(Clock::time_point now, std::size_t max) {
    std::string out;
    // The first response goes out even if it exceeds max, or the stream would stall on it. With a
    // max of 10 and responses of 6 and 5 bytes, only the first is taken.
    while (MessageAvailable(now) &&
           (out.empty() || out.size() + m_output.front().text.size() <= max)) {
        Pending& next = m_output.front();
        if (!next.traced) {
            TraceMessage(m_traceName, TraceDirection::Sent, next.text);
        }
        out += next.text;
        PopFront();
    }
    return out;
}

void MessageEndpoint::ReadFoundNothing() {
    if (!m_hung) {
        m_device.ReportError(kErrQueryUnterminated);
    }
}

void MessageEndpoint::Clear() {
    m_input.clear();
    m_discarding = false;
    m_held.clear();
    m_heldEnd = false;
    m_output.clear();
    m_outputBytes = 0;
    m_hung = false;
}

} // namespace sim
