// What the instrument-protocol server serves: one device behind a name such
// as "inst0" or "gpib0,13". The simulator implements it over an instrument's
// message endpoint; tests implement it over a queue.
//
// The server calls a device from the thread of each link, so calls for two
// links can come at once: an implementation guards its own state, and holds
// no lock while it waits.
#pragma once

#include "vxi11/Protocol.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

namespace vxi11 {

struct DeviceWrite {
    ErrorCode error = ErrorCode::None;
    std::size_t accepted = 0; // bytes taken, at most those given
};

struct DeviceRead {
    ErrorCode error = ErrorCode::None;
    std::vector<std::uint8_t> data;
    bool end = false; // the last byte ends a message
};

class Device {
public:
    virtual ~Device() = default;

    // Takes bytes of a message; `end` says that the last of them ends it.
    // Waits at most `timeout` for room (then ErrorCode::IoTimeout with what it
    // took), and returns ErrorCode::Abort as soon as `abort` is requested.
    virtual DeviceWrite Write(std::span<const std::uint8_t> data, bool end,
                              std::chrono::milliseconds timeout, std::stop_token abort) = 0;

    // Gives at most `most` bytes, ending early after the end of a message or,
    // when given, after the termination character. Waits at most `timeout` for
    // them (then ErrorCode::IoTimeout with any bytes it has), and returns
    // ErrorCode::Abort as soon as `abort` is requested. An I/O time-out of
    // 0xFFFFFFFF ms, the longest the protocol has, is about 49 days.
    virtual DeviceRead Read(std::size_t most, std::optional<std::uint8_t> termChar,
                            std::chrono::milliseconds timeout, std::stop_token abort) = 0;

    // These answer at once.
    virtual ErrorCode ReadStb(std::uint8_t& stb) = 0;
    virtual ErrorCode Trigger() = 0;
    virtual ErrorCode Clear() = 0;
    virtual ErrorCode Remote() = 0;
    virtual ErrorCode Local() = 0;
};

} // namespace vxi11
