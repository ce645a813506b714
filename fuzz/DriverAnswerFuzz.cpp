// The driver's handling of what the instrument answers: integer and text
// answers, the *ESR? check and the read-away after a failure, through the
// driver's own functions over a VISA library whose reads give the input
// (FakeVisa.h). The input's first byte chooses the session: bit 0 error
// checking, bit 1 a socket, bit 2 the identification query at init, bits 3-5
// the first call; the second byte is the size of the caller's text buffer.
// A text answer must be the response to its query, cut to the buffer and
// terminated, a number the one its response writes, and a call that succeeds
// with error checking must have read an event status of no error.
#include "FakeVisa.h"
#include "FuzzInput.h"
#include "visa/vlm7203api.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <optional>
#include <string>

namespace {

struct Driver {
    Vlm7203InitFn init;
    Vlm7203CloseFn close;
    Vlm7203ErrorQueryDetectFn errorQueryDetect;
    Vlm7203CmdFn cmd;
    Vlm7203CmdStringQFn cmdString;
    Vlm7203CmdInt32QFn cmdInt32;
    Vlm7203DclFn dcl;
};

template <class Fn>
Fn Bind(void* library, const char* name) {
    void* symbol = ::dlsym(library, name);
    fuzz::Require(symbol != nullptr, name);
    return reinterpret_cast<Fn>(symbol);
}

const Driver& LoadDriver() {
    static const Driver driver = [] {
        ::setenv("SFP_VISA_LIBRARY", SFP_FAKE_VISA_PATH, 1);
        void* library = ::dlopen(SFP_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
        fuzz::Require(library != nullptr, "the driver loads");
        return Driver{Bind<Vlm7203InitFn>(library, "vlm7203_init"),
                      Bind<Vlm7203CloseFn>(library, "vlm7203_close"),
                      Bind<Vlm7203ErrorQueryDetectFn>(library, "vlm7203_errorQueryDetect"),
                      Bind<Vlm7203CmdFn>(library, "vlm7203_cmd"),
                      Bind<Vlm7203CmdStringQFn>(library, "vlm7203_cmdString_Q"),
                      Bind<Vlm7203CmdInt32QFn>(library, "vlm7203_cmdInt32_Q"),
                      Bind<Vlm7203DclFn>(library, "vlm7203_dcl")};
    }();
    return driver;
}

constexpr char kUntouched = '#';

// The response to the last `query` that the VISA library gave, if a whole one came.
std::optional<std::string> ResponseTo(const std::string& query) {
    const char* bytes = nullptr;
    const long size = FakeVisaResponseTo((query + "\n").c_str(), &bytes);
    if (size < 0) {
        return std::nullopt;
    }
    return std::string(bytes, static_cast<std::size_t>(size));
}

// A plain whole number such as "+32\n", read by hand; none for anything else.
std::optional<long> PlainNumber(const std::string& response) {
    std::size_t i = response.empty() || (response[0] != '+' && response[0] != '-') ? 0 : 1;
    const std::size_t digits = i;
    long value = 0;
    for (; i < response.size() && i < digits + 9 && response[i] >= '0' && response[i] <= '9'; ++i) {
        value = value * 10 + (response[i] - '0');
    }
    if (i == digits || response.substr(i) != "\n") {
        return std::nullopt;
    }
    return response[0] == '-' ? -value : value;
}

// With error checking, a call that succeeds had an event status of no error.
void CheckEventStatus(ViStatus status, bool checked) {
    if (status != VI_SUCCESS || !checked) {
        return;
    }
    const auto esr = ResponseTo("*ESR?");
    const auto number = esr ? PlainNumber(*esr) : std::nullopt;
    fuzz::Require(!number || (*number & 0x3C) == 0,
                  "a call whose event status shows an error does not succeed");
}

// A text query into a buffer of exactly `size` bytes on the heap: ASan
// catches a byte written past it.
void TextQuery(const Driver& driver, ViSession vi, const char* query, ViInt32 size, bool checked) {
    const std::unique_ptr<char[]> result(new char[static_cast<std::size_t>(size)]);
    std::fill_n(result.get(), size, kUntouched);
    const ViStatus status = driver.cmdString(vi, query, size, result.get());
    if (std::all_of(result.get(), result.get() + size, [](char c) { return c == kUntouched; })) {
        return; // no answer given
    }
    const auto response = ResponseTo(query);
    fuzz::Require(response.has_value(), "a text answer is the response to its query");
    const std::size_t length = std::min(response->size(), static_cast<std::size_t>(size) - 1);
    fuzz::Require(std::equal(result.get(), result.get() + length, response->begin()) &&
                      result[length] == '\0',
                  "a text answer is its response, cut to the buffer and terminated");
    CheckEventStatus(status, checked);
}

void IntegerQuery(const Driver& driver, ViSession vi, const char* query, bool checked) {
    constexpr ViInt32 kSentinel = 0x5A5A5A5A;
    ViInt32 value = kSentinel;
    const ViStatus status = driver.cmdInt32(vi, query, &value);
    fuzz::Require(status == VI_SUCCESS || value == kSentinel, "a failed query gives no number");
    if (status == VI_SUCCESS) {
        const auto response = ResponseTo(query);
        fuzz::Require(response.has_value(), "a number is the response to its query");
        if (const auto number = PlainNumber(*response)) {
            fuzz::Require(value == *number, "a whole number is read as it is written");
        }
    }
    CheckEventStatus(status, checked);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const Driver& driver = LoadDriver();
    const std::uint8_t flags = data[0];
    const ViInt32 bufferSize = 1 + data[1];
    FakeVisaFeed(data + 2, size - 2);

    const char* resource = (flags & 2) != 0 ? "TCPIP0::fuzz::5025::SOCKET" : "VXI0::24::INSTR";
    ViSession vi = VI_NULL;
    if (driver.init(resource, (flags & 4) != 0 ? VI_TRUE : VI_FALSE, VI_FALSE, &vi) < 0) {
        return 0;
    }
    const bool checked = (flags & 1) != 0;
    driver.errorQueryDetect(vi, checked ? VI_TRUE : VI_FALSE);
    // The calls of the main panel and the status reports, in turn, while the
    // input lasts; each reads what the one before left.
    constexpr int kCalls = 7;
    constexpr int kMostCalls = 24;
    for (int i = 0; i < kMostCalls && !FakeVisaUsedUp(); ++i) {
        switch ((i + (flags >> 3)) % kCalls) {
        case 0:
            TextQuery(driver, vi, "MEAS:POW:AC? AUTO,DEF,1E9", bufferSize, checked);
            break;
        case 1:
            IntegerQuery(driver, vi, "*OPC?", checked);
            break;
        case 2:
            TextQuery(driver, vi, "SYST:ERR?", bufferSize, false); // an error-queue read
            break;
        case 3:
            CheckEventStatus(driver.cmd(vi, "UNIT:POW W"), checked);
            break;
        case 4:
            IntegerQuery(driver, vi, "SYST:ERR?", false);
            break;
        case 5:
            TextQuery(driver, vi, "MEM:CAT:TABL?;*OPC?", bufferSize, checked);
            break;
        default:
            driver.dcl(vi);
            break;
        }
    }
    fuzz::Require(driver.close(vi) == VI_SUCCESS, "a session closes");
    return 0;
}
