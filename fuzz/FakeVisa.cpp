#include "FakeVisa.h"

#include "visa/visadefs.h"

#include <cstring>

namespace {

constexpr std::uint8_t kFault = 0xFF;

const std::uint8_t* g_data = nullptr;
std::size_t g_size = 0;
std::size_t g_at = 0;
ViSession g_nextSession = 1;

// The fault code at the read position, or 0 for plain bytes (0xFF and a
// byte that is no code are plain bytes too).
std::uint8_t PeekFault() {
    if (g_at + 1 < g_size && g_data[g_at] == kFault &&
        std::strchr("TLEWSC", g_data[g_at + 1]) != nullptr && g_data[g_at + 1] != '\0') {
        return g_data[g_at + 1];
    }
    return 0;
}

bool TakeFault(std::uint8_t code) {
    if (PeekFault() == code) {
        g_at += 2;
        return true;
    }
    return false;
}

} // namespace

void FakeVisaFeed(const std::uint8_t* data, std::size_t size) {
    g_data = data;
    g_size = size;
    g_at = 0;
}

bool FakeVisaUsedUp() {
    return g_at >= g_size;
}

extern "C" {

ViStatus viOpenDefaultRM(ViSession* rm) {
    *rm = g_nextSession++;
    return VI_SUCCESS;
}

ViStatus viOpen(ViSession, ViConstRsrc, ViAccessMode, ViUInt32, ViSession* vi) {
    *vi = g_nextSession++;
    return VI_SUCCESS;
}

ViStatus viClose(ViObject) {
    return VI_SUCCESS;
}

ViStatus viSetAttribute(ViObject, ViAttr, ViAttrState) {
    return VI_SUCCESS;
}

ViStatus viWrite(ViSession, ViConstBuf, ViUInt32 count, ViUInt32* written) {
    if (TakeFault('W')) {
        *written = 0;
        return VI_ERROR_TMO;
    }
    *written = TakeFault('S') && count > 0 ? count - 1 : count;
    return VI_SUCCESS;
}

ViStatus viRead(ViSession, ViBuf buffer, ViUInt32 count, ViUInt32* got) {
    *got = 0;
    if (TakeFault('T') || g_at >= g_size) {
        return VI_ERROR_TMO;
    }
    if (TakeFault('L')) {
        return VI_ERROR_CONN_LOST;
    }
    while (*got < count && g_at < g_size) {
        if (TakeFault('E')) {
            return VI_SUCCESS;
        }
        if (const std::uint8_t fault = PeekFault(); fault == 'T' || fault == 'L') {
            return VI_SUCCESS; // the fault comes with the next read
        } else if (fault != 0) {
            g_at += 2; // a fault of a write or a clear: a read passes over it
            continue;
        }
        const std::uint8_t byte = g_data[g_at++];
        if (byte == kFault && g_at < g_size && g_data[g_at] == kFault) {
            ++g_at; // 0xFF 0xFF: one byte
        }
        buffer[(*got)++] = byte;
        if (byte == '\n') {
            return VI_SUCCESS_TERM_CHAR;
        }
    }
    return *got == count ? VI_SUCCESS_MAX_CNT : VI_SUCCESS;
}

ViStatus viClear(ViSession) {
    return TakeFault('C') ? VI_ERROR_TMO : VI_SUCCESS;
}

ViStatus viStatusDesc(ViObject, ViStatus, ViChar description[]) {
    std::strcpy(description, "fake");
    return VI_SUCCESS;
}

} // extern "C"
