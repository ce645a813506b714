/*
 * Computes the deadlines that transfers run against and gives the base Transport its fallback
 * answers. Deadline::After fixes an end point once and Left() turns it into the wait still
 * allowed, so several waits within one call share a single time-out. The fallbacks refuse an
 * operation, or succeed where having nothing to do is a valid answer.
 */
#include "visalib/Transport.h"

namespace visalib {

Deadline Deadline::After(ViUInt32 timeoutMs) {
    Deadline deadline;
    deadline.m_infinite = timeoutMs == VI_TMO_INFINITE;
    // The infinite value is a marker and not a duration, so it is not added; Passed(), At() and
    // Left() test m_infinite before they use m_at.
    deadline.m_at = Clock::now() + std::chrono::milliseconds(deadline.m_infinite ? 0 : timeoutMs);
    return deadline;
}

std::chrono::milliseconds Deadline::Left() const {
    if (m_infinite) {
        return std::chrono::minutes(1);
    }
    // Rounding up turns 0.3 ms into 1 ms, so a caller does not spin on zero waits before Passed()
    // is true.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_at - Clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

// What a resource cannot do answers the standard status.
ViStatus Transport::Write(const ViByte*, std::size_t, const IoSettings&, std::size_t& written) {
    written = 0;
    return VI_ERROR_NSUP_OPER;
}

ViStatus Transport::Read(ViByte*, std::size_t, const IoSettings&, std::size_t& got) {
    got = 0;
    return VI_ERROR_NSUP_OPER;
}

ViStatus Transport::Clear(const IoSettings&) {
    return VI_ERROR_NSUP_OPER;
}

ViStatus Transport::EndWaitingCall(const IoSettings&) {
    return VI_SUCCESS;
}

ViStatus Transport::ReadStb(ViUInt16&, const IoSettings&) {
    return VI_ERROR_NSUP_OPER;
}

ViStatus Transport::AssertTrigger(ViUInt16, const IoSettings&) {
    return VI_ERROR_NSUP_OPER;
}

ViStatus Transport::ControlRen(ViUInt16, const IoSettings&) {
    return VI_ERROR_NSUP_OPER;
}

// Success lets the library's own lock among its sessions stand alone.
ViStatus Transport::LockDevice(bool, Deadline) {
    return VI_SUCCESS;
}

ViStatus Transport::UnlockDevice(const IoSettings&) {
    return VI_SUCCESS;
}

ViStatus Transport::In(ViUInt16, ViBusAddress64, unsigned, ViUInt64&) {
    return VI_ERROR_NSUP_OPER;
}

ViStatus Transport::Out(ViUInt16, ViBusAddress64, unsigned, ViUInt64) {
    return VI_ERROR_NSUP_OPER;
}

ViStatus Transport::SetAttribute(ViAttr, ViAttrState) {
    return VI_ERROR_NSUP_ATTR;
}

void Transport::SetServiceRequestHandler(std::function<void()>) {}

} // namespace visalib
