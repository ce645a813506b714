// The instrument protocol's numbers, for code that does not include the
// generated RPC header: programs, flag and reason bits, error codes, and this
// implementation's transfer limits (checked against vxi11.x where it is built).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxi11 {

inline constexpr std::uint32_t kCoreProgram = 0x0607AF;
inline constexpr std::uint32_t kAbortProgram = 0x0607B0;
inline constexpr std::uint32_t kInterruptProgram = 0x0607B1;
inline constexpr std::uint32_t kProgramVersion = 1;

inline constexpr std::uint32_t kPortmapperProgram = 100000;
inline constexpr std::uint32_t kPortmapperVersion = 2;
inline constexpr std::uint16_t kPortmapperPort = 111;
inline constexpr std::uint32_t kProtocolTcp = 6;
inline constexpr std::uint32_t kProtocolUdp = 17;

// Device_Flags bits.
inline constexpr std::int32_t kFlagWaitLock = 1;
inline constexpr std::int32_t kFlagEnd = 8;
inline constexpr std::int32_t kFlagTermCharSet = 128;

// device_read reason bits.
inline constexpr std::int32_t kReasonRequestCount = 1;
inline constexpr std::int32_t kReasonTermChar = 2;
inline constexpr std::int32_t kReasonEnd = 4;

// Device_ErrorCode values.
enum class ErrorCode : std::int32_t {
    None = 0,
    Syntax = 1,
    NotAccessible = 3,
    InvalidLink = 4,
    Parameter = 5,
    NoChannel = 6,
    NotSupported = 8,
    OutOfResources = 9,
    Locked = 11,
    NoLock = 12,
    IoTimeout = 15,
    Io = 17,
    InvalidAddress = 21,
    Abort = 23,
    ChannelEstablished = 29,
};

// The most data one device_read or device_write carries (VXI11_MAX_DATA).
inline constexpr std::size_t kMaxData = 1048576;
// The longest device name create_link takes (VXI11_MAX_DEVICE_NAME).
inline constexpr std::size_t kMaxDeviceName = 256;

// Every record but its data and device name fits in this: the RPC header with
// the largest credential and verifier, and the fixed fields.
inline constexpr std::size_t kRecordOverhead = 2048;

} // namespace vxi11
