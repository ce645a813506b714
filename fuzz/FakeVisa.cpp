#include "FakeVisa.h"

#include "visa/visadefs.h"

#include <cstring>
#include <map>
#include <string>

namespace {

constexpr std::uint8_t kFault = 0xFF;

const std::uint8_t* g_data = nullptr;
std::size_t g_size = 0;
std::size_t g_at = 0;
ViSession g_nextSession = 1;

struct Response {
    std::string bytes;
    bool whole = false;
};
// The first response after each message written, by the message's text.
std::map<std::string, Response> g_responses;
Response* g_reading = nullptr; // the response that reads are giving now

// The fault code at the read position, or 0 for plain bytes (0xFF and a
// byte that is no code are plain bytes too).
std::uint8_t PeekFault() {
    if (g_at + 1 < g_size && g_data[g_at] == kFault && g_data[g_at + 1] != '\0' &&
        std::strchr("TLEWSC", g_data[g_at + 1]) != nullptr) {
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

// A read's outcome, noted in the response being read.
ViStatus Outcome(ViStatus status, ViConstBuf buffer, ViUInt32 got) {
    if (g_reading != nullptr) {
        g_reading->bytes.append(reinterpret_cast<const char*>(buffer), got);
        if (status != VI_SUCCESS_MAX_CNT) {
            g_reading->whole = status >= 0;
            g_reading = nullptr;
        }
    }
    return status;
}

ViStatus ReadBytes(ViBuf buffer, ViUInt32 count, ViUInt32* got) {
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

} // namespace

void FakeVisaFeed(const std::uint8_t* data, std::size_t size) {
    g_data = data;
    g_size = size;
    g_at = 0;
    g_responses.clear();
    g_reading = nullptr;
}

bool FakeVisaUsedUp() {
    return g_at >= g_size;
}

long FakeVisaResponseTo(const char* message, const char** bytes) {
    const auto it = g_responses.find(message);
    if (it == g_responses.end() || !it->second.whole) {
        return -1;
    }
    *bytes = it->second.bytes.data();
    return static_cast<long>(it->second.bytes.size());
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

ViStatus viWrite(ViSession, ViConstBuf buffer, ViUInt32 count, ViUInt32* written) {
    if (TakeFault('W')) {
        *written = 0;
        return VI_ERROR_TMO;
    }
    *written = TakeFault('S') && count > 0 ? count - 1 : count;
    Response& response = g_responses[std::string(reinterpret_cast<const char*>(buffer), *written)];
    response = {};
    g_reading = &response;
    return VI_SUCCESS;
}

ViStatus viRead(ViSession, ViBuf buffer, ViUInt32 count, ViUInt32* got) {
    *got = 0;
    return Outcome(ReadBytes(buffer, count, got), buffer, *got);
}

ViStatus viClear(ViSession) {
    g_reading = nullptr;
    return TakeFault('C') ? VI_ERROR_TMO : VI_SUCCESS;
}

ViStatus viStatusDesc(ViObject, ViStatus, ViChar description[]) {
    std::strcpy(description, "fake");
    return VI_SUCCESS;
}

} // extern "C"
