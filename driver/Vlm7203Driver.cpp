// The M7203 instrument driver: SCPI text both ways over a VISA library that
// it loads at run time by name (SFP_VISA_LIBRARY), so that it works over a
// vendor's VISA as over the project's own.
#include "visa/statusdesc.h"
#include "visa/vlm7203api.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// vlm7203_32.def exports the functions by their plain names, which is what a
// caller's GetProcAddress asks for; dllexport would add the decorated ones.
#define VLM7203_EXPORT extern "C"
#else
#include <dlfcn.h>
#define VLM7203_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr ViUInt32 kDefaultTimeoutMs = 10000;
constexpr std::size_t kReadChunk = 4096;
// Answers beyond this are read and dropped rather than kept.
constexpr std::size_t kMaxKeptAnswer = 1u << 20;
// An answer without end is given up after this much: no answer of the
// instrument comes near it, and a peer that never ends one must not hold the
// program for ever.
constexpr std::size_t kMaxReadAnswer = 16u << 20;
constexpr std::size_t kMaxReads = kMaxReadAnswer / kReadChunk + 1;
// Late answers read away while the session is brought back in step; more
// than this and the peer is not answering in step at all.
constexpr int kMaxLateAnswers = 64;
constexpr int kEsrErrorMask = 0x3C;

// The VISA functions the driver uses, bound once per process.
struct VisaApi {
    ViOpenDefaultRMFn openDefaultRM = nullptr;
    ViOpenFn open = nullptr;
    ViCloseFn close = nullptr;
    ViSetAttributeFn setAttribute = nullptr;
    ViWriteFn write = nullptr;
    ViReadFn read = nullptr;
    ViClearFn clear = nullptr;
    ViStatusDescFn statusDesc = nullptr;
};

struct DriverSession {
    ViSession rm = VI_NULL;
    bool errorQueryDetect = false;
    // A raw TCP socket: a clear there reaches only the library, not the
    // instrument, so an answer that comes late still arrives afterwards.
    bool socket = false;
    // False after a failed exchange until the session is known to be in step
    // again: nothing of an earlier exchange is left to be read.
    bool inStep = true;
    // On a socket: the marker sent after the clear, whose answer is the last
    // stale one; 0 when none is on its way.
    int awaitedMarker = 0;
    int lastMarker = 0;
    // The event status may hold bits of a call that has already failed; they
    // are read away before the next call, which did not cause them.
    bool staleEventStatus = false;
};

std::mutex g_mutex;
VisaApi g_visa;
bool g_visaLoaded = false;
std::map<ViSession, DriverSession> g_sessions;

void* LoadSymbol(void* library, const char* name) {
#ifdef _WIN32
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return ::dlsym(library, name);
#endif
}

// Loads the VISA library on first use; VLM7203_ERROR_VISA_MISSING when it or
// one of its functions is not there.
ViStatus LoadVisa() {
    if (g_visaLoaded) {
        return VI_SUCCESS;
    }
    const char* name = SfpVisaLibraryName();
#ifdef _WIN32
    void* library = ::LoadLibraryA(name);
#else
    void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
#endif
    if (library == nullptr) {
        return VLM7203_ERROR_VISA_MISSING;
    }
    VisaApi api;
    api.openDefaultRM = reinterpret_cast<ViOpenDefaultRMFn>(LoadSymbol(library, "viOpenDefaultRM"));
    api.open = reinterpret_cast<ViOpenFn>(LoadSymbol(library, "viOpen"));
    api.close = reinterpret_cast<ViCloseFn>(LoadSymbol(library, "viClose"));
    api.setAttribute = reinterpret_cast<ViSetAttributeFn>(LoadSymbol(library, "viSetAttribute"));
    api.write = reinterpret_cast<ViWriteFn>(LoadSymbol(library, "viWrite"));
    api.read = reinterpret_cast<ViReadFn>(LoadSymbol(library, "viRead"));
    api.clear = reinterpret_cast<ViClearFn>(LoadSymbol(library, "viClear"));
    api.statusDesc = reinterpret_cast<ViStatusDescFn>(LoadSymbol(library, "viStatusDesc"));
    if (!api.openDefaultRM || !api.open || !api.close || !api.setAttribute || !api.write ||
        !api.read || !api.clear || !api.statusDesc) {
#ifdef _WIN32
        ::FreeLibrary(static_cast<HMODULE>(library));
#else
        ::dlclose(library);
#endif
        return VLM7203_ERROR_VISA_MISSING;
    }
    // Kept loaded for the life of the process: sessions may outlive any one caller.
    g_visa = api;
    g_visaLoaded = true;
    return VI_SUCCESS;
}

std::string Escape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\' || c == '"') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// One line per driver call in the file named by SFP_IO_TRACE.
class CallTrace {
public:
    CallTrace(const char* function, std::string sent)
        : m_function(function), m_sent(std::move(sent)), m_start(std::chrono::steady_clock::now()) {
    }
    CallTrace(const CallTrace&) = delete;
    CallTrace& operator=(const CallTrace&) = delete;

    void SetAnswer(std::string answer) { m_answer = std::move(answer); }

    ViStatus Finish(ViStatus status) {
        const char* path = std::getenv("SFP_IO_TRACE");
        if (path == nullptr || *path == '\0') {
            return status;
        }
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - m_start)
                                .count();
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
#ifdef _WIN32
        gmtime_s(&utc, &now);
#else
        gmtime_r(&now, &utc);
#endif
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
        char tail[96];
        std::snprintf(tail, sizeof tail, " status=0x%08X duration_us=%lld\n",
                      static_cast<unsigned>(status), static_cast<long long>(micros));
        const std::string line = std::string(stamp) + " " + m_function + " sent=\"" +
                                 Escape(m_sent) + "\" answer=\"" + Escape(m_answer) + "\"" + tail;
        std::FILE* file = std::fopen(path, "a");
        const bool ok = file != nullptr && std::fputs(line.c_str(), file) >= 0;
        if ((file == nullptr || std::fclose(file) != 0 || !ok) && !s_warned) {
            s_warned = true;
            std::fprintf(stderr, "SFP_IO_TRACE: cannot append to %s; the trace is incomplete\n",
                         path);
        }
        return status;
    }

private:
    static inline bool s_warned = false;
    const char* m_function;
    std::string m_sent;
    std::string m_answer;
    std::chrono::steady_clock::time_point m_start;
};

ViStatus WriteText(ViSession vi, const std::string& text) {
    const std::string message = text + "\n";
    ViUInt32 written = 0;
    const ViStatus status = g_visa.write(vi, reinterpret_cast<const unsigned char*>(message.data()),
                                         static_cast<ViUInt32>(message.size()), &written);
    if (status < 0) {
        return status;
    }
    return written == message.size() ? VI_SUCCESS : VI_ERROR_IO;
}

// Reads one whole response, keeping at most `keep` bytes of it.
ViStatus ReadResponse(ViSession vi, std::string& answer, std::size_t keep) {
    answer.clear();
    unsigned char chunk[kReadChunk];
    std::size_t total = 0;
    for (std::size_t reads = 0; reads < kMaxReads && total <= kMaxReadAnswer; ++reads) {
        ViUInt32 got = 0;
        const ViStatus status = g_visa.read(vi, chunk, sizeof chunk, &got);
        if (status < 0) {
            return status;
        }
        got = std::min<ViUInt32>(got, sizeof chunk);
        total += got;
        const std::size_t room = keep > answer.size() ? keep - answer.size() : 0;
        answer.append(reinterpret_cast<const char*>(chunk), std::min<std::size_t>(got, room));
        if (status != VI_SUCCESS_MAX_CNT) {
            return VI_SUCCESS;
        }
    }
    return VI_ERROR_IO;
}

ViStatus Query(ViSession vi, const std::string& query, std::string& answer,
               std::size_t keep = kMaxKeptAnswer) {
    const ViStatus status = WriteText(vi, query);
    if (status < 0) {
        return status;
    }
    return ReadResponse(vi, answer, keep);
}

// Parses a whole-number answer, also one in exponent form such as +1.00000E+00,
// in the instrument's notation whatever the process locale.
bool ParseInteger(const std::string& answer, ViInt32& value) {
    const char* p = answer.data();
    const char* const end = p + answer.size();
    while (p != end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) {
        ++p;
    }
    if (p != end && *p == '+' && (p + 1 == end || p[1] != '-')) {
        ++p;
    }
    double number = 0;
    const auto [last, error] = std::from_chars(p, end, number);
    if (error != std::errc() || !std::isfinite(number)) {
        return false;
    }
    for (p = last; p != end; ++p) {
        if (*p != ' ' && *p != '\r' && *p != '\n') {
            return false;
        }
    }
    const double rounded = std::round(number);
    value = rounded >= 2147483647.0    ? 2147483647
            : rounded <= -2147483648.0 ? static_cast<ViInt32>(-2147483647 - 1)
                                       : static_cast<ViInt32>(rounded);
    return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto upper = [](char c) {
                   return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
               };
               return upper(x) == upper(y);
           });
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() &&
           EqualsIgnoringCase(text.substr(text.size() - tail.size()), tail);
}

// SYSTem:ERRor[:NEXT]? alone: a read of the error queue.
bool IsErrorQueueQuery(std::string_view query) {
    while (!query.empty() &&
           (query.back() == ' ' || query.back() == '\r' || query.back() == '\n')) {
        query.remove_suffix(1);
    }
    while (!query.empty() && (query.front() == ' ' || query.front() == '\t')) {
        query.remove_prefix(1);
    }
    if (!query.empty() && query.front() == ':') {
        query.remove_prefix(1);
    }
    if (query.empty() || query.back() != '?') {
        return false;
    }
    query.remove_suffix(1);
    std::vector<std::string_view> nodes;
    for (std::size_t colon; (colon = query.find(':')) != std::string_view::npos;) {
        nodes.push_back(query.substr(0, colon));
        query.remove_prefix(colon + 1);
    }
    nodes.push_back(query);
    const auto is = [](std::string_view node, std::string_view shortForm,
                       std::string_view longForm) {
        return EqualsIgnoringCase(node, shortForm) || EqualsIgnoringCase(node, longForm);
    };
    return (nodes.size() == 2 || (nodes.size() == 3 && is(nodes[2], "NEXT", "NEXT"))) &&
           is(nodes[0], "SYST", "SYSTEM") && is(nodes[1], "ERR", "ERROR");
}

// The marker query n: n *OPC? in one message, whose one answer of n ones no
// other query of the driver's callers gives. The instrument answers in order,
// so it comes after every answer that was still on its way.
std::string MarkerQuery(int n) {
    std::string query = "*OPC?";
    for (int i = 1; i < n; ++i) {
        query += ";*OPC?";
    }
    return query;
}

std::string MarkerAnswer(int n) {
    std::string answer = "1";
    for (int i = 1; i < n; ++i) {
        answer += ";1";
    }
    return answer + "\n";
}

// Starts to bring the session back in step after a failed exchange: the clear
// drops the instrument's output and the library's input; on a socket, where
// late answers still come, a marker follows them.
ViStatus StartResync(ViSession vi, DriverSession& session) {
    session.inStep = false;
    session.awaitedMarker = 0;
    ViStatus status = g_visa.clear(vi);
    if (status < 0) {
        return status;
    }
    if (!session.socket) {
        session.inStep = true;
        return VI_SUCCESS;
    }
    // A new marker each time, so that the answer of an earlier one that was
    // lost or is still on its way is not taken for this one's.
    const int marker = session.lastMarker >= 9 ? 2 : std::max(2, session.lastMarker + 1);
    session.lastMarker = marker;
    status = WriteText(vi, MarkerQuery(marker));
    if (status < 0) {
        return status;
    }
    session.awaitedMarker = marker;
    return VI_SUCCESS;
}

// Reads away what came late, up to the marker's answer.
ViStatus FinishResync(ViSession vi, DriverSession& session) {
    if (session.inStep) {
        return VI_SUCCESS;
    }
    if (session.awaitedMarker == 0) {
        const ViStatus status = StartResync(vi, session);
        if (status < 0 || session.inStep) {
            return status;
        }
    }
    const std::string expected = MarkerAnswer(session.awaitedMarker);
    std::string answer;
    for (int late = 0; late <= kMaxLateAnswers; ++late) {
        const ViStatus status = ReadResponse(vi, answer, expected.size() + 1);
        if (status < 0) {
            // The next call starts over with a clear and a fresh marker.
            session.awaitedMarker = 0;
            return status;
        }
        if (answer == expected) {
            session.inStep = true;
            session.awaitedMarker = 0;
            return VI_SUCCESS;
        }
    }
    session.awaitedMarker = 0;
    return VI_ERROR_IO;
}

// A failed exchange: the session is brought back before the next call, and
// the failure is what the call reports.
ViStatus Failed(ViSession vi, DriverSession& session, ViStatus failure) {
    session.staleEventStatus = true;
    // Should this fail too, the session stays out of step and the next call
    // tries again before its own exchange.
    StartResync(vi, session);
    return failure;
}

ViStatus ReadEventStatus(ViSession vi, DriverSession& session, ViInt32& esr) {
    std::string answer;
    const ViStatus status = Query(vi, "*ESR?", answer, 64);
    if (status < 0) {
        return Failed(vi, session, status);
    }
    if (!ParseInteger(answer, esr)) {
        // Not an event status: most likely an answer out of step.
        return Failed(vi, session, VLM7203_ERROR_BAD_ANSWER);
    }
    return VI_SUCCESS;
}

// Before a call's own exchange: the session in step, and event status bits
// that the call did not cause read away. An error-queue read clears them as
// well: they tell of the entries that it is reading, and would otherwise be
// laid at the door of the next call.
ViStatus Prepare(ViSession vi, DriverSession& session, bool errorQueueRead) {
    const ViStatus status = FinishResync(vi, session);
    if (status < 0) {
        return status;
    }
    if (session.errorQueryDetect && (session.staleEventStatus || errorQueueRead)) {
        ViInt32 ignored = 0;
        const ViStatus read = ReadEventStatus(vi, session, ignored);
        if (read < 0) {
            return read;
        }
        session.staleEventStatus = false;
    }
    return VI_SUCCESS;
}

// After a command or query: STATUS_INSTR_ERROR when the instrument's event
// status shows an error. *ESR? clears the event status; the error queue stays.
ViStatus CheckInstrumentErrors(ViSession vi, DriverSession& session) {
    if (!session.errorQueryDetect) {
        return VI_SUCCESS;
    }
    ViInt32 esr = 0;
    const ViStatus status = ReadEventStatus(vi, session, esr);
    if (status < 0) {
        return status;
    }
    return (esr & kEsrErrorMask) != 0 ? STATUS_INSTR_ERROR : VI_SUCCESS;
}

DriverSession* FindSession(ViSession vi) {
    const auto it = g_sessions.find(vi);
    return it == g_sessions.end() ? nullptr : &it->second;
}

} // namespace

VLM7203_EXPORT ViStatus SFP_VI_CALL vlm7203_init(const char* resourceName, ViBoolean idQuery,
                                                 ViBoolean reset, ViSession* session) {
    CallTrace trace("vlm7203_init", resourceName != nullptr ? resourceName : "");
    if (resourceName == nullptr || session == nullptr) {
        return trace.Finish(VI_ERROR_INV_PARAMETER);
    }
    const std::lock_guard<std::mutex> lock(g_mutex);
    ViStatus status = LoadVisa();
    if (status < 0) {
        return trace.Finish(status);
    }
    ViSession rm = VI_NULL;
    status = g_visa.openDefaultRM(&rm);
    if (status < 0) {
        return trace.Finish(status);
    }
    ViSession vi = VI_NULL;
    const auto fail = [&](ViStatus failure) {
        if (vi != VI_NULL) {
            g_visa.close(vi);
        }
        g_visa.close(rm);
        return trace.Finish(failure);
    };
    status = g_visa.open(rm, resourceName, 0, 0, &vi);
    if (status < 0) {
        vi = VI_NULL;
        return fail(status);
    }
    for (const auto& [attribute, value] : {std::pair<ViAttr, ViAttrState>{VI_ATTR_TERMCHAR, '\n'},
                                           {VI_ATTR_TERMCHAR_EN, VI_TRUE},
                                           {VI_ATTR_TMO_VALUE, kDefaultTimeoutMs}}) {
        status = g_visa.setAttribute(vi, attribute, value);
        if (status < 0) {
            return fail(status);
        }
    }
    if (idQuery != VI_FALSE) {
        std::string answer;
        status = Query(vi, "*IDN?", answer, 256);
        if (status < 0) {
            return fail(status);
        }
        trace.SetAnswer(answer);
        if (answer.rfind(VLM7203_IDN_PREFIX, 0) != 0) {
            return fail(VLM7203_ERROR_ID_QUERY);
        }
    }
    if (reset != VI_FALSE) {
        for (const char* command : {"*RST", "*CLS"}) {
            status = WriteText(vi, command);
            if (status < 0) {
                return fail(status);
            }
        }
    }
    DriverSession opened;
    opened.rm = rm;
    opened.socket = EndsWithIgnoringCase(resourceName, "::SOCKET");
    g_sessions[vi] = opened;
    *session = vi;
    return trace.Finish(VI_SUCCESS);
}

VLM7203_EXPORT ViStatus SFP_VI_CALL vlm7203_close(ViSession vi) {
    CallTrace trace("vlm7203_close", "");
    const std::lock_guard<std::mutex> lock(g_mutex);
    DriverSession* session = FindSession(vi);
    if (session == nullptr) {
        return trace.Finish(VI_ERROR_INV_OBJECT);
    }
    const ViSession rm = session->rm;
    g_sessions.erase(vi);
    const ViStatus status = g_visa.close(vi);
    g_visa.close(rm);
    return trace.Finish(status < 0 ? status : VI_SUCCESS);
}

VLM7203_EXPORT ViStatus SFP_VI_CALL vlm7203_timeOut(ViSession vi, ViInt32 milliseconds) {
    CallTrace trace("vlm7203_timeOut", std::to_string(milliseconds));
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (FindSession(vi) == nullptr) {
        return trace.Finish(VI_ERROR_INV_OBJECT);
    }
    if (milliseconds < 0) {
        return trace.Finish(VI_ERROR_INV_PARAMETER);
    }
    const ViStatus status =
        g_visa.setAttribute(vi, VI_ATTR_TMO_VALUE, static_cast<ViAttrState>(milliseconds));
    return trace.Finish(status < 0 ? status : VI_SUCCESS);
}

VLM7203_EXPORT ViStatus SFP_VI_CALL vlm7203_errorQueryDetect(ViSession vi, ViBoolean enable) {
    CallTrace trace("vlm7203_errorQueryDetect", std::to_string(enable));
    const std::lock_guard<std::mutex> lock(g_mutex);
    DriverSession* session = FindSession(vi);
    if (session == nullptr) {
        return trace.Finish(VI_ERROR_INV_OBJECT);
    }
    session->errorQueryDetect = enable != VI_FALSE;
    return trace.Finish(VI_SUCCESS);
}

VLM7203_EXPORT ViStatus SFP_VI_CALL vlm7203_cmd(ViSession vi, const char* command) {
    CallTrace trace("vlm7203_cmd", command != nullptr ? command : "");
    const std::lock_guard<std::mutex> lock(g_mutex);
    DriverSession* session = FindSession(vi);
    if (session == nullptr) {
        return trace.Finish(VI_ERROR_INV_OBJECT);
    }
    if (command == nullptr) {
        return trace.Finish(VI_ERROR_INV_PARAMETER);
    }
    ViStatus status = Prepare(vi, *session, false);
    if (status < 0) {
        return trace.Finish(status);
    }
    status = WriteText(vi, command);
    if (status < 0) {
        return trace.Finish(Failed(vi, *session, status));
    }
    return trace.Finish(CheckInstrumentErrors(vi, *session));
}

VLM7203_EXPORT ViStatus SFP_VI_CALL vlm7203_cmdString_Q(ViSession vi, const char* query,
                                                        ViInt32 size, char* result) {
    CallTrace trace("vlm7203_cmdString_Q", query != nullptr ? query : "");
    const std::lock_guard<std::mutex> lock(g_mutex);
    DriverSession* session = FindSession(vi);
    if (session == nullptr) {
        return trace.Finish(VI_ERROR_INV_OBJECT);
    }
    if (query == nullptr || result == nullptr || size <= 0) {
        return trace.Finish(VI_ERROR_INV_PARAMETER);
    }
    const bool errorQueueRead = IsErrorQueueQuery(query);
    ViStatus status = Prepare(vi, *session, errorQueueRead);
    if (status < 0) {
        return trace.Finish(status);
    }
    std::string answer;
    status = Query(vi, query, answer, static_cast<std::size_t>(size) - 1);
    if (status < 0) {
        return trace.Finish(Failed(vi, *session, status));
    }
    std::memcpy(result, answer.data(), answer.size());
    result[answer.size()] = '\0';
    trace.SetAnswer(answer);
    // The entry read is the answer: no check may turn it into a failure.
    if (errorQueueRead) {
        return trace.Finish(VI_SUCCESS);
    }
    return trace.Finish(CheckInstrumentErrors(vi, *session));
}

VLM7203_EXPORT ViStatus SFP_VI_CALL vlm7203_cmdInt32_Q(ViSession vi, const char* query,
                                                       ViInt32* result) {
    CallTrace trace("vlm7203_cmdInt32_Q", query != nullptr ? query : "");
    const std::lock_guard<std::mutex> lock(g_mutex);
    DriverSession* session = FindSession(vi);
    if (session == nullptr) {
        return trace.Finish(VI_ERROR_INV_OBJECT);
    }
    if (query == nullptr || result == nullptr) {
        return trace.Finish(VI_ERROR_INV_PARAMETER);
    }
    const bool errorQueueRead = IsErrorQueueQuery(query);
    ViStatus status = Prepare(vi, *session, errorQueueRead);
    if (status < 0) {
        return trace.Finish(status);
    }
    std::string answer;
    status = Query(vi, query, answer, 256);
    trace.SetAnswer(answer);
    if (status < 0) {
        return trace.Finish(Failed(vi, *session, status));
    }
    ViInt32 value = 0;
    // A failing query answers nothing; the instrument's errors explain why.
    const bool parsed = ParseInteger(answer, value);
    status = errorQueueRead ? VI_SUCCESS : CheckInstrumentErrors(vi, *session);
    if (status < 0) {
        return trace.Finish(status);
    }
    if (!parsed) {
        return trace.Finish(VLM7203_ERROR_BAD_ANSWER);
    }
    *result = value;
    return trace.Finish(VI_SUCCESS);
}

VLM7203_EXPORT ViStatus SFP_VI_CALL vlm7203_dcl(ViSession vi) {
    CallTrace trace("vlm7203_dcl", "");
    const std::lock_guard<std::mutex> lock(g_mutex);
    DriverSession* session = FindSession(vi);
    if (session == nullptr) {
        return trace.Finish(VI_ERROR_INV_OBJECT);
    }
    // On a socket the clear stops nothing at the instrument: what it still
    // sends is read away before the next call, as after a failure.
    const ViStatus status = StartResync(vi, *session);
    return trace.Finish(status < 0 ? status : VI_SUCCESS);
}

VLM7203_EXPORT ViStatus SFP_VI_CALL vlm7203_error_message(ViSession vi, ViStatus status,
                                                          char message[VI_FIND_BUFLEN]) {
    if (message == nullptr) {
        return VI_ERROR_INV_PARAMETER;
    }
    std::string text;
    if (const SfpStatusDescription* known = SfpFindStatusDescription(status)) {
        text = std::string(known->name) + ": " + known->text;
    } else {
        const std::lock_guard<std::mutex> lock(g_mutex);
        char visaText[VI_FIND_BUFLEN] = {};
        if (g_visaLoaded && g_visa.statusDesc(vi, status, visaText) >= 0) {
            visaText[VI_FIND_BUFLEN - 1] = '\0';
            text = visaText;
        } else {
            char hex[64];
            std::snprintf(hex, sizeof hex, "Unknown status code 0x%08X",
                          static_cast<unsigned>(status));
            text = hex;
        }
    }
    const std::size_t n = std::min<std::size_t>(text.size(), VI_FIND_BUFLEN - 1);
    std::memcpy(message, text.data(), n);
    message[n] = '\0';
    return VI_SUCCESS;
}
