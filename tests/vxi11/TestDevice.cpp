/*
 * Plays an instrument held in memory: written bytes gather in m_input until a write that is taken
 * whole carries the end flag, and the finished message is then recorded and copied to m_output,
 * where reads find it. Tests can put answers of their own in the same queue and set limits that
 * split transfers. m_ends holds the distance from the front of m_output to the message ends, so
 * taking bytes from the front must shift those distances too. One mutex guards this state, and
 * m_queued wakes readers that wait for bytes.
 */
#include "TestDevice.h"

#include <algorithm>

namespace vxi11_test {

using vxi11::ErrorCode;

void TestDevice::Queue(std::string_view bytes, bool end) {
    {
        std::lock_guard lock(m_mutex);
        QueueLocked(bytes, end);
    }
    m_queued.notify_all();
}

// Needs m_mutex held by the caller: Write calls it inside its own lock, and a std::mutex cannot be
// locked twice by one thread.
void TestDevice::QueueLocked(std::string_view bytes, bool end) {
    m_output.insert(m_output.end(), bytes.begin(), bytes.end());
    if (end) {
        // The size after the insert is the distance to the new end: with 3 bytes waiting, 4 more
        // give 7.
        m_ends.push_back(m_output.size());
    }
}

void TestDevice::SetStatusByte(std::uint8_t stb) {
    std::lock_guard lock(m_mutex);
    m_stb = stb;
}

void TestDevice::SetAcceptLimit(std::size_t limit) {
    std::lock_guard lock(m_mutex);
    m_acceptLimit = limit;
}

void TestDevice::SetReadLimit(std::size_t limit) {
    std::lock_guard lock(m_mutex);
    m_readLimit = limit;
}

void TestDevice::SetFailure(ErrorCode error) {
    std::lock_guard lock(m_mutex);
    m_failure = error;
}

std::vector<std::string> TestDevice::Messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::vector<TestDevice::Transfer> TestDevice::Transfers() const {
    std::lock_guard lock(m_mutex);
    return m_transfers;
}

std::size_t TestDevice::Pending() const {
    std::lock_guard lock(m_mutex);
    return m_output.size();
}

int TestDevice::Triggers() const {
    std::lock_guard lock(m_mutex);
    return m_triggers;
}

int TestDevice::Clears() const {
    std::lock_guard lock(m_mutex);
    return m_clears;
}

int TestDevice::Remotes() const {
    std::lock_guard lock(m_mutex);
    return m_remotes;
}

int TestDevice::Locals() const {
    std::lock_guard lock(m_mutex);
    return m_locals;
}

vxi11::DeviceWrite TestDevice::Write(std::span<const std::uint8_t> data, bool end,
                                     std::chrono::milliseconds, std::stop_token) {
    {
        std::lock_guard lock(m_mutex);
        const std::size_t taken = std::min(data.size(), m_acceptLimit);
        // A write cut short does not end the message. With a limit of 4, 6 bytes with end are
        // recorded as {4, false}, and the remaining 2, sent again with end, as {2, true}.
        const bool ends = end && taken == data.size();
        m_transfers.push_back({taken, ends});
        m_input.append(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(taken));
        if (ends) {
            m_messages.push_back(m_input);
            QueueLocked(m_input, true);
            m_input.clear();
        }
        if (taken < data.size()) {
            return {ErrorCode::None, taken};
        }
    }
    m_queued.notify_all();
    return {ErrorCode::None, data.size()};
}

vxi11::DeviceRead TestDevice::Read(std::size_t most, std::optional<std::uint8_t> termChar,
                                   std::chrono::milliseconds timeout, std::stop_token abort) {
    vxi11::DeviceRead result;
    std::unique_lock lock(m_mutex);
    if (!m_queued.wait_for(lock, abort, timeout, [&] { return !m_output.empty(); })) {
        result.error = abort.stop_requested() ? ErrorCode::Abort : ErrorCode::IoTimeout;
        return result;
    }
    std::size_t size = std::min({most, m_output.size(), m_readLimit});
    if (!m_ends.empty()) {
        // Stops at the first message end, so that one read does not join two queued messages.
        size = std::min(size, m_ends.front());
    }
    const auto first = m_output.begin();
    if (termChar) {
        const auto found = std::find(first, first + static_cast<std::ptrdiff_t>(size), *termChar);
        if (found != first + static_cast<std::ptrdiff_t>(size)) {
            size = static_cast<std::size_t>(found - first) + 1;
        }
    }
    result.data.assign(first, first + static_cast<std::ptrdiff_t>(size));
    m_output.erase(first, first + static_cast<std::ptrdiff_t>(size));
    // With ends at 3 and 7, a read of 3 leaves 0 and 4; the 0 tells that this read completed a
    // message.
    for (std::size_t& end : m_ends) {
        end -= size;
    }
    if (!m_ends.empty() && m_ends.front() == 0) {
        result.end = true;
        m_ends.pop_front();
    }
    return result;
}

ErrorCode TestDevice::ReadStb(std::uint8_t& stb) {
    std::lock_guard lock(m_mutex);
    stb = m_stb;
    return ErrorCode::None;
}

ErrorCode TestDevice::Count(int& counter) {
    std::lock_guard lock(m_mutex);
    ++counter;
    return m_failure;
}

ErrorCode TestDevice::Trigger() {
    return Count(m_triggers);
}

ErrorCode TestDevice::Clear() {
    {
        // This scope releases the mutex before Count locks it again.
        std::lock_guard lock(m_mutex);
        m_output.clear();
        m_ends.clear();
        m_input.clear();
    }
    return Count(m_clears);
}

ErrorCode TestDevice::Remote() {
    return Count(m_remotes);
}

ErrorCode TestDevice::Local() {
    return Count(m_locals);
}

} // namespace vxi11_test
