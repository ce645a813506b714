/*
 * Carries out instrument operations by sending SCPI text through function pointers looked up in
 * the driver library. Most calls go through Guarded, which refuses a call made while another is
 * running, stores the driver's status in m_lastStatus and throws when it is negative. SelfTest and
 * QueryCompleteUnguarded skip the busy check but keep the same failure signal, while Abort skips
 * both. Text answers are copied into m_result before their pointer is returned, and the two event
 * functions share one cached register value.
 */
#include "instrument/LiveInstrument.h"

#include "framework/UserException.h"
#include "res/ResourceIds.h"
#include "res/StringTable.h"
#include "visa/statusdesc.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Clears the busy flag however the driver call ends.
class BusyScope {
public:
    explicit BusyScope(int& flag) : m_flag(flag) { m_flag = 1; }
    ~BusyScope() { m_flag = 0; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    int& m_flag;
};

// The cast keeps the test on the bit pattern, so a negative register value works too. A zero mask
// gives 0.
int TestBit(std::int32_t value, std::uint32_t mask) {
    return (static_cast<std::uint32_t>(value) & mask) != 0 ? 1 : 0;
}

// Stops at the first character that is not a digit, so "-113,..." gives -113. Text without a
// leading number gives 0.
std::int32_t ParseLeadingInteger(const char* text) {
    const char* p = text;
    // White space of the C locale: the answer's notation is not the user's.
    while (*p != '\0' && std::strchr(" \t\n\v\f\r", *p) != nullptr) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Saturate instead of overflowing on a runaway digit string.
    constexpr long long kLimit =
        static_cast<long long>(std::numeric_limits<std::int32_t>::max()) + 1;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // The clamp after each digit keeps the next multiplication within long long. The limit is
        // 2147483648, one above the largest int32, so that a negative number can still reach
        // -2147483648; a positive one is cut to 2147483647 at the end.
        if (value > kLimit) {
            value = kLimit;
        }
    }
    if (negative) {
        return static_cast<std::int32_t>(-value);
    }
    return static_cast<std::int32_t>(value > kLimit - 1 ? kLimit - 1 : value);
}

} // namespace

// The answer -113,"Undefined header" with a line end gives the number -113 and the text Undefined
// header. Without a comma the whole text comes back, less its line end.
std::string ParseErrorQueueAnswer(const char* answer, std::int32_t* pNumber) {
    const std::int32_t number = ParseLeadingInteger(answer);
    if (pNumber != nullptr) {
        *pNumber = number;
    }
    std::string text(answer);
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) {
        return text;
    }
    std::size_t begin = comma + 1;
    if (begin < text.size() && text[begin] == '"') {
        ++begin;
    }
    std::size_t end = text.size();
    // The comparison with begin keeps a lone opening quote from being taken as the closing one as
    // well. For 0," both positions are 3 and the message is empty; otherwise end would fall below
    // begin and the length would wrap around.
    if (end > begin && text[end - 1] == '"') {
        --end;
    }
    return text.substr(begin, end - begin);
}

CLiveInstrument::CLiveInstrument(const ViSession* pSession, HLIBRARY hDriver) {
    m_session = *pSession;
    m_bLive = 1;
    m_hDriver = hDriver;
    m_pfnCmd = CRuntimeLibrary::GetFunction<Vlm7203CmdFn>(hDriver, "vlm7203_cmd");
    m_pfnCmdString =
        CRuntimeLibrary::GetFunction<Vlm7203CmdStringQFn>(hDriver, "vlm7203_cmdString_Q");
    m_pfnCmdInt32 = CRuntimeLibrary::GetFunction<Vlm7203CmdInt32QFn>(hDriver, "vlm7203_cmdInt32_Q");
    m_pfnTimeOut = CRuntimeLibrary::GetFunction<Vlm7203TimeOutFn>(hDriver, "vlm7203_timeOut");
    m_pfnDcl = CRuntimeLibrary::GetFunction<Vlm7203DclFn>(hDriver, "vlm7203_dcl");
    if (m_pfnCmd == nullptr || m_pfnCmdString == nullptr || m_pfnCmdInt32 == nullptr ||
        m_pfnTimeOut == nullptr || m_pfnDcl == nullptr) {
        // The destructor does not run for an object whose constructor throws, so the caller still
        // holds the library here.
        throw CUserException();
    }
    m_bBusy = 0;
}

CLiveInstrument::~CLiveInstrument() {
    CRuntimeLibrary::Release(m_hDriver);
}

// A refused call never reaches the driver and leaves the flag set for the call that is running.
// That outer call stores its own status when it returns, replacing the STATUS_BUSY left by the
// refused one. Zero and positive statuses count as success, and a positive one stays in
// m_lastStatus.
template <class DriverCall>
void CLiveInstrument::Guarded(DriverCall&& call) {
    if (m_bBusy != 0) {
        m_lastStatus = STATUS_BUSY;
        throw CUserException();
    }
    m_lastStatus = VI_SUCCESS;
    ViStatus status;
    {
        BusyScope busy(m_bBusy);
        status = call();
    }
    m_lastStatus = status;
    if (status < 0) {
        throw CUserException();
    }
}

// The driver call is evaluated as the argument, so it has already finished here. The busy flag is
// neither tested nor set, which lets such a call through while a guarded one is running.
void CLiveInstrument::Unguarded(ViStatus status) {
    m_lastStatus = status;
    if (status < 0) {
        throw CUserException();
    }
}

std::int32_t CLiveInstrument::QueryInt32(const char* query) {
    ViInt32 answer = 0;
    Guarded([&] { return m_pfnCmdInt32(m_session, query, &answer); });
    return answer;
}

void CLiveInstrument::Reset() {
    Guarded([&] { return m_pfnCmd(m_session, "*RST"); });
}

// Reading a SCPI event register clears it, so several bits of one reading are tested by passing a
// non-zero reread first and zero afterwards. OperationEvent uses the same cache, so zero tests
// whichever event register was read last.
int CLiveInstrument::QuestionableEvent(StatusBit bit, int reread) {
    if (reread != 0) {
        m_eventCache = QueryInt32("STAT:QUES:EVEN?");
    }
    return TestBit(m_eventCache, QuestionableBitMask(bit));
}

int CLiveInstrument::QuestionableCondition(StatusBit bit) {
    return TestBit(QueryInt32("STAT:QUES:COND?"), QuestionableBitMask(bit));
}

int CLiveInstrument::OperationEvent(StatusBit bit, int reread) {
    if (reread != 0) {
        m_eventCache = QueryInt32("STAT:OPER:EVEN?");
    }
    return TestBit(m_eventCache, OperationBitMask(bit));
}

int CLiveInstrument::OperationCondition(StatusBit bit) {
    return TestBit(QueryInt32("STAT:OPER:COND?"), OperationBitMask(bit));
}

std::int32_t CLiveInstrument::QueryComplete() {
    return QueryInt32("*OPC?");
}

std::int32_t CLiveInstrument::ReadStatusByte() {
    return QueryInt32("*STB?");
}

void CLiveInstrument::SetTimeout(std::int32_t milliseconds) {
    Guarded([&] { return m_pfnTimeOut(m_session, milliseconds); });
}

// SYST:ERR? removes the entry it returns from the instrument's queue, so number and message must
// both come from this one answer.
const char* CLiveInstrument::ReadErrorQueue(std::int32_t* pNumber) {
    std::array<char, RESULT_BUFFER_SIZE> answer{};
    Guarded([&] {
        return m_pfnCmdString(m_session, "SYST:ERR?", static_cast<ViInt32>(answer.size()),
                              answer.data());
    });
    // The driver promises a terminated text; a faulty one must not make us read past it.
    answer.back() = '\0';
    m_result = ParseErrorQueueAnswer(answer.data(), pNumber);
    return m_result.c_str();
}

void CLiveInstrument::ClearStatus() {
    Guarded([&] { return m_pfnCmd(m_session, "*CLS"); });
}

const char* CLiveInstrument::StatusText(ViStatus status) {
    // Success is no failure: nothing to tell the user.
    if (status == VI_SUCCESS) {
        return nullptr;
    }
    if (const SfpStatusDescription* known = SfpFindStatusDescription(status)) {
        m_result = std::string(known->text) + " (" + known->name + ")";
    } else {
        char text[64];
        // The text takes 34 characters and its terminating zero. The cast prints a negative status
        // as its bit pattern: -1 shows as 0xFFFFFFFF.
        std::snprintf(text, sizeof text, "Instrument driver error 0x%08X",
                      static_cast<unsigned>(status));
        m_result = text;
    }
    return m_result.c_str();
}

// A failed self-test is a normal result, given by a non-zero answer and its text. Only a negative
// driver status throws, and pResult is then left unwritten.
const char* CLiveInstrument::SelfTest(std::int32_t* pResult) {
    ViInt32 answer = 0;
    Unguarded(m_pfnCmdInt32(m_session, "*TST?", &answer));
    m_result = LoadStringResource(answer == 0 ? IDS_SELFTEST_PASSED : IDS_SELFTEST_FAILED);
    if (pResult != nullptr) {
        *pResult = answer;
    }
    return m_result.c_str();
}

void CLiveInstrument::ReadCatalog(CatalogBuffer& buffer) {
    Guarded([&] {
        // Emptied first, so a driver that writes nothing leaves an empty text. This happens inside
        // the guard, so a call refused as busy leaves the caller's buffer untouched.
        buffer.front() = '\0';
        const ViStatus status = m_pfnCmdString(m_session, "MEM:CAT?",
                                               static_cast<ViInt32>(buffer.size()), buffer.data());
        buffer.back() = '\0';
        return status;
    });
}

// The query form waits for the instrument's answer, so the time-out in force must cover the whole
// calibration.
void CLiveInstrument::CalibrateAll() {
    QueryInt32("CAL:ALL?");
}

void CLiveInstrument::SendCommand(const char* command) {
    Guarded([&] { return m_pfnCmd(m_session, command); });
}

const char* CLiveInstrument::QueryString(const char* query) {
    Guarded([&] {
        // The driver writes into this call's own buffer, and m_result takes
        // the text only once the driver is done: a nested call refused as busy
        // meanwhile leaves this call's answer alone.
        std::array<char, RESULT_BUFFER_SIZE> answer{'0'};
        const ViStatus status =
            m_pfnCmdString(m_session, query, static_cast<ViInt32>(answer.size()), answer.data());
        // What the driver left, up to its first zero, and never beyond the buffer.
        answer.back() = '\0';
        m_result = answer.data();
        return status;
    });
    return m_result.c_str();
}

// Leaves m_lastStatus alone, so a status waiting to be taken survives.
void CLiveInstrument::Abort() {
    // Closing must get through whatever state the instrument is in: no guard,
    // and the statuses are not looked at.
    m_pfnCmd(m_session, "ABORT");
    m_pfnDcl(m_session);
    m_pfnCmd(m_session, "*CLS");
}

std::int32_t CLiveInstrument::QueryCompleteUnguarded() {
    ViInt32 answer = 0;
    Unguarded(m_pfnCmdInt32(m_session, "*OPC?", &answer));
    return answer;
}
