/*
 * Plays the device side of a message exchange: Receive executes a message at once and queues its
 * answer with the time at which it becomes readable. Read then hands that answer out whole or in
 * pieces, sleeping on the calling thread until it is due. Receive empties the queue before adding
 * to it, so at most one response waits. Nothing here locks the queue or the hung flag, so calls
 * for one device must not overlap.
 */
#include "simulator/SimulatedDevice.h"

#include "simulator/Scpi.h"
#include "simulator/Trace.h"

#include <thread>

namespace sim {

SimulatedDevice::SimulatedDevice(ResourceConfig config) : m_config(std::move(config)) {
    // Other kinds leave m_model null, which the methods below test before reporting to it.
    if (m_config.device == DeviceKind::M7203) {
        m_model = std::make_unique<M7203Model>(m_config.model);
    }
}

Reply SimulatedDevice::Execute(const std::string& message) {
    if (m_model) {
        return m_model->Receive(message);
    }
    // A generic instrument knows only *IDN?.
    Reply reply;
    const auto commands = ParseProgramMessage(message);
    for (const auto& command : commands) {
        if (command.error == 0 && command.common && command.query &&
            command.keywords.front() == "*IDN" && command.parameters.empty()) {
            // Answers within one message are joined by semicolons, so "*IDN?;*IDN?" gives the
            // identity twice on one line. Other commands are passed over without an answer.
            reply.text += (reply.text.empty() ? "" : ";") + m_config.idn;
        }
    }
    if (!reply.text.empty()) {
        reply.text += "\n";
    }
    return reply;
}

bool SimulatedDevice::Receive(const std::string& message) {
    TraceMessage(m_config.name, TraceDirection::Received, message);
    // Must come before the queue is emptied, since unread output is what shows that the new
    // message interrupts an earlier query.
    if (!m_output.empty() && m_model) {
        m_model->ReportQueryInterrupted();
    }
    m_output.clear();
    m_hung = false;
    const Reply reply = Execute(message);
    switch (reply.fault) {
    case Reply::Fault::Drop:
        return false;
    case Reply::Fault::Never:
        // The message itself was accepted, so the connection stays up; the flag tells Read why the
        // queue is empty.
        m_hung = true;
        return true;
    case Reply::Fault::None:
        break;
    }
    if (!reply.text.empty()) {
        m_output.push_back({reply.text, Clock::now() + reply.delay, false});
    }
    return true;
}

SimulatedDevice::ReadResult SimulatedDevice::Read(std::size_t max, bool termCharEnabled,
                                                  char termChar, ViUInt32 timeoutMs) {
    ReadResult result;
    const auto now = Clock::now();
    const bool infinite = timeoutMs == VI_TMO_INFINITE;
    const auto deadline = now + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
    if (m_output.empty()) {
        // Nothing will come: wait out the time-out as a real bus read would.
        if (!infinite) {
            std::this_thread::sleep_until(deadline);
        }
        // A hung query did ask for an answer, so only a read with no query under way is reported
        // as unterminated.
        if (!m_hung && m_model) {
            m_model->ReportQueryUnterminated();
        }
        result.status = VI_ERROR_TMO;
        return result;
    }
    Pending& next = m_output.front();
    // The response stays queued, so a later read can still collect it.
    if (!infinite && next.readyAt > deadline) {
        std::this_thread::sleep_until(deadline);
        result.status = VI_ERROR_TMO;
        return result;
    }
    std::this_thread::sleep_until(next.readyAt);
    // With "1;2\n" queued, a max of 3 takes "1;2" and reports VI_SUCCESS_MAX_CNT. With a max of 10
    // and ';' as the enabled termination character, it takes "1;" and leaves "2\n" for the next
    // read.
    std::size_t take = std::min(max, next.text.size());
    result.status = take == next.text.size() ? VI_SUCCESS : VI_SUCCESS_MAX_CNT;
    if (termCharEnabled) {
        const std::size_t term = next.text.find(termChar);
        if (term != std::string::npos && term < take) {
            take = term + 1;
            result.status = take == next.text.size() ? VI_SUCCESS : VI_SUCCESS_TERM_CHAR;
        }
    }
    if (!next.traced) {
        TraceMessage(m_config.name, TraceDirection::Sent, next.text);
        next.traced = true;
    }
    result.bytes = next.text.substr(0, take);
    if (take == next.text.size()) {
        m_output.pop_front();
    } else {
        next.text.erase(0, take);
    }
    return result;
}

void SimulatedDevice::Clear() {
    m_output.clear();
    m_hung = false;
}

std::uint8_t SimulatedDevice::StatusByte() const {
    const bool available = !m_output.empty() && m_output.front().readyAt <= Clock::now();
    if (m_model) {
        return m_model->StatusByte(available);
    }
    // Bit 4 (value 16) is the message-available bit of the IEEE 488.2 status byte.
    return available ? (1u << 4) : 0;
}

} // namespace sim
