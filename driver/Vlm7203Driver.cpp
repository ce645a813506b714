// The M7203 instrument driver: SCPI text both ways over a VISA library that
// it loads at run time by name (SFP_VISA_LIBRARY), so that it works over a
// vendor's VISA as over the project's own.
#include "visa/statusdesc.h"
#include "visa/vlm7203api.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

#ifdef _WIN32
#include <windows.h>
#define VLM7203_EXPORT extern "C" __declspec(dllexport)
#else
#include <dlfcn.h>
#define VLM7203_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

#ifdef _WIN32
constexpr const char* kDefaultVisaLibrary = "VISA32.DLL";
#else
constexpr const char* kDefaultVisaLibrary = "libvisa.so";
#endif
constexpr ViUInt32 kDefaultTimeoutMs = 10000;
constexpr std::size_t kReadChunk = 4096;
// Answers beyond this are read and dropped rather than kept.
constexpr std::size_t kMaxKeptAnswer = 1u << 20;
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
    const char* setting = std::getenv("SFP_VISA_LIBRARY");
    const char* name = setting != nullptr && *setting != '\0' ? setting : kDefaultVisaLibrary;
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
    while (true) {
        ViUInt32 got = 0;
        const ViStatus status = g_visa.read(vi, chunk, sizeof chunk, &got);
        if (status < 0) {
            return status;
        }
        const std::size_t room = keep > answer.size() ? keep - answer.size() : 0;
        answer.append(reinterpret_cast<const char*>(chunk), std::min<std::size_t>(got, room));
        if (status != VI_SUCCESS_MAX_CNT) {
            return VI_SUCCESS;
        }
    }
}

ViStatus Query(ViSession vi, const std::string& query, std::string& answer,
               std::size_t keep = kMaxKeptAnswer) {
    const ViStatus status = WriteText(vi, query);
    if (status < 0) {
        return status;
    }
    return ReadResponse(vi, answer, keep);
}

// Parses a whole-number answer, also one in exponent form such as +1.00000E+00.
bool ParseInteger(const std::string& answer, ViInt32& value) {
    const char* begin = answer.c_str();
    char* end = nullptr;
    const double number = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(number)) {
        return false;
    }
    while (*end == ' ' || *end == '\r' || *end == '\n') {
        ++end;
    }
    if (*end != '\0') {
        return false;
    }
    const double rounded = std::round(number);
    value = rounded >= 2147483647.0    ? 2147483647
            : rounded <= -2147483648.0 ? static_cast<ViInt32>(-2147483647 - 1)
                                       : static_cast<ViInt32>(rounded);
    return true;
}

// After a command or query: STATUS_INSTR_ERROR when the instrument's event
// status shows an error. *ESR? clears the event status; the error queue stays.
ViStatus CheckInstrumentErrors(ViSession vi, const DriverSession& session) {
    if (!session.errorQueryDetect) {
        return VI_SUCCESS;
    }
    std::string answer;
    const ViStatus status = Query(vi, "*ESR?", answer, 64);
    if (status < 0) {
        return status;
    }
    ViInt32 esr = 0;
    if (!ParseInteger(answer, esr)) {
        return VLM7203_ERROR_BAD_ANSWER;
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
    g_sessions[vi] = DriverSession{rm, false};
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
    const ViStatus status = WriteText(vi, command);
    if (status < 0) {
        return trace.Finish(status);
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
    std::string answer;
    ViStatus status = Query(vi, query, answer, static_cast<std::size_t>(size) - 1);
    if (status < 0) {
        return trace.Finish(status);
    }
    std::memcpy(result, answer.data(), answer.size());
    result[answer.size()] = '\0';
    trace.SetAnswer(answer);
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
    std::string answer;
    ViStatus status = Query(vi, query, answer, 256);
    trace.SetAnswer(answer);
    if (status < 0) {
        return trace.Finish(status);
    }
    ViInt32 value = 0;
    // A failing query answers nothing; the instrument's errors explain why.
    const bool parsed = ParseInteger(answer, value);
    status = CheckInstrumentErrors(vi, *session);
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
    if (FindSession(vi) == nullptr) {
        return trace.Finish(VI_ERROR_INV_OBJECT);
    }
    const ViStatus status = g_visa.clear(vi);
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
