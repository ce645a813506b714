// How a session reaches its resource. A session of any kind owns one
// transport, made for it when it opens (see OpenTransport in Transports.h);
// the session keeps the attributes, buffers, events and locks that every
// kind shares, and asks its transport only for what differs by kind.
// A new way to reach instruments (VXI-11, HiSLIP) is one more implementation.
#pragma once

#include "visa/visadefs.h"
#include "visalib/Attributes.h"

#include <chrono>
#include <cstddef>
#include <functional>

namespace visalib {

using Clock = std::chrono::steady_clock;

// When a call must be done by; VI_TMO_INFINITE never passes.
class Deadline {
public:
    static Deadline After(ViUInt32 timeoutMs);
    bool Infinite() const { return m_infinite; }
    bool Passed() const { return !m_infinite && Clock::now() >= m_at; }
    Clock::time_point At() const { return m_infinite ? Clock::time_point::max() : m_at; }
    // What is left, at most a minute at a time for an infinite one.
    std::chrono::milliseconds Left() const;

private:
    Clock::time_point m_at{};
    bool m_infinite = false;
};

// The session's settings that one transfer follows.
struct IoSettings {
    Deadline deadline;
    bool sendEnd = true;          // VI_ATTR_SEND_END_EN
    bool termCharEnabled = false; // VI_ATTR_TERMCHAR_EN
    char termChar = '\n';         // VI_ATTR_TERMCHAR
    bool suppressEnd = false;     // VI_ATTR_SUPPRESS_END_EN
};

class Transport {
public:
    virtual ~Transport() = default;

    // Whether the resource takes messages (viRead, viWrite and the like).
    virtual bool MessageBased() const = 0;

    // Sends the bytes, END on the last when the settings ask; `written` is
    // what the resource took, also when the status is an error.
    virtual ViStatus Write(const ViByte* data, std::size_t size, const IoSettings& io,
                           std::size_t& written);
    // Reads up to `max` bytes: VI_SUCCESS at END, VI_SUCCESS_TERM_CHAR,
    // VI_SUCCESS_MAX_CNT, or an error with what came in `got`.
    virtual ViStatus Read(ViByte* buffer, std::size_t max, const IoSettings& io, std::size_t& got);
    // A device clear (viClear).
    virtual ViStatus Clear(const IoSettings& io);
    // Before a device clear passes the session's gates: ends a call that
    // another thread has waiting on the device and that holds a gate (the
    // instrument protocol's abort channel). VI_SUCCESS when none waits now.
    virtual ViStatus EndWaitingCall(const IoSettings& io);
    // The status byte by the interface's own means (a serial poll).
    virtual ViStatus ReadStb(ViUInt16& stb, const IoSettings& io);
    virtual ViStatus AssertTrigger(ViUInt16 protocol, const IoSettings& io);
    // The device's remote or local state (viGpibControlREN, a VI_GPIB_REN_* mode).
    virtual ViStatus ControlRen(ViUInt16 mode, const IoSettings& io);
    // The resource's own lock, where it has one; the library's lock among
    // its sessions is taken before and given back after.
    virtual ViStatus LockDevice(bool exclusive, Deadline deadline);
    virtual ViStatus UnlockDevice(const IoSettings& io);

    // Register access: a value of `width` bytes (1, 2, 4 or 8) at the offset
    // of the address space.
    virtual bool HasRegisters() const { return false; }
    virtual ViStatus In(ViUInt16 space, ViBusAddress64 offset, unsigned width, ViUInt64& value);
    virtual ViStatus Out(ViUInt16 space, ViBusAddress64 offset, unsigned width, ViUInt64 value);

    // The interface and device attributes that differ by kind: VI_SUCCESS,
    // VI_ERROR_NSUP_ATTR for one the resource lacks.
    virtual ViStatus GetAttribute(ViAttr attribute, AttributeValue& value) const = 0;
    // Those of them that can be written; VI_ERROR_NSUP_ATTR otherwise.
    virtual ViStatus SetAttribute(ViAttr attribute, ViAttrState value);

    // Drops what the transport has received and not yet handed out.
    virtual void DiscardInput() {}
    // Whether the resource can ask for service (VI_EVENT_SERVICE_REQ); the
    // transport then calls the handler, from any thread, with no lock held.
    virtual bool ServiceRequests() const { return false; }
    virtual void SetServiceRequestHandler(std::function<void()> handler);
    // The session is closing: a call blocked in the transport returns soon.
    virtual void Abort() {}
};

} // namespace visalib
