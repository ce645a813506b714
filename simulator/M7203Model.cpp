/*
 * Simulates a power meter driven by SCPI messages. ReceiveMessage parses a message and, command by
 * command, applies a matching fault rule and lets Execute find the entry in CommandTable and call
 * its handler. Handlers read parameters through ReadBoolean, ReadNumber and ReadInteger, answer in
 * a response string and report trouble through QueueError, whose error class decides whether the
 * rest of the message still runs. Readings come from the scenario's input, the sensor curve and
 * the correction settings, with errors and noise hashed from the seed, so equal configurations and
 * commands give equal readings.
 */
#include "simulator/M7203Model.h"

#include "simulator/Scpi.h"

#include "simulator/ScpiErrors.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sim {

// Supplies the text for errors queued without one. An unlisted number gets the plain "Error", so
// the result is never null.
const char* StandardErrorText(int number) {
    switch (number) {
    case kErrNone:
        return "No error";
    case kErrCommand:
        return "Command error";
    case kErrSyntax:
        return "Syntax error";
    case kErrDataType:
        return "Data type error";
    case kErrParameterNotAllowed:
        return "Parameter not allowed";
    case kErrMissingParameter:
        return "Missing parameter";
    case kErrUndefinedHeader:
        return "Undefined header";
    case kErrHeaderSuffix:
        return "Header suffix out of range";
    case kErrInvalidSuffix:
        return "Invalid suffix";
    case kErrSuffixNotAllowed:
        return "Suffix not allowed";
    case kErrExecution:
        return "Execution error";
    case kErrDataOutOfRange:
        return "Data out of range";
    case kErrTooMuchData:
        return "Too much data";
    case kErrIllegalParameter:
        return "Illegal parameter value";
    case kErrDataStale:
        return "Data corrupt or stale";
    case kErrSystem:
        return "System error";
    case kErrSelfTest:
        return "Self-test failed";
    case kErrQueueOverflow:
        return "Queue overflow";
    case kErrQueryInterrupted:
        return "Query INTERRUPTED";
    case kErrQueryUnterminated:
        return "Query UNTERMINATED";
    case kErrQueryDeadlocked:
        return "Query DEADLOCKED";
    default:
        return "Error";
    }
}

namespace {

constexpr double kReferencePowerW = 1e-3;
constexpr double kReferenceFrequencyHz = 50e6;
constexpr double kMaxPowerW = 0.1; // +20 dBm
constexpr double kMaxFrequencyHz = 110e9;
constexpr double kFloorNoiseW = 20e-12;
// The least power that is turned into dBm: 1e-12 W is -90 dBm. It keeps zero and negative
// readings, which noise can cause, away from the logarithm.
constexpr double kDbmFloorW = 1e-12;

// A reproducible value in [0, 1) for a seed and an index.
double UnitHash(std::uint64_t seed, std::uint64_t index) {
    // Unsigned arithmetic wraps by definition, so the result is the same on each platform.
    // Changing any constant or shift changes all simulated readings.
    std::uint64_t z = seed * 0x9E3779B97F4A7C15ull + index + 0x632BE59BD9B4E019ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Keeps the upper 53 bits, as many as a double holds exactly, and divides by 2^53, so the
    // result stays below 1.
    return static_cast<double>(z >> 11) / 9007199254740992.0;
}

// +d.dddddE+dd, in the C notation whatever the process locale.
std::string FormatReal(double value) {
    char text[32];
    // Five digits after the point: 0.001 becomes +1.00000E-03. to_chars writes no plus sign and a
    // small e, so both are mended below.
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 5);
    std::string out(text, result.ptr);
    for (char& c : out) {
        if (c == 'e') {
            c = 'E';
        }
    }
    if (!out.empty() && out.front() != '-') {
        out.insert(out.begin(), '+');
    }
    return out;
}

// SCPI string data doubles a quote inside the text: a"b is sent as "a""b".
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        out.push_back(c);
        if (c == '"') {
            out.push_back('"');
        }
    }
    return out + "\"";
}

// Linear interpolation in the table; clipped to its ends, which `clipped` tells.
double Interpolate(const CorrectionTable& table, double frequencyHz, bool& clipped) {
    // The table must have at least one point and be sorted by rising frequency, or front, back and
    // the search below give nonsense.
    const auto& points = table.points;
    clipped = frequencyHz < points.front().first || frequencyHz > points.back().first;
    if (frequencyHz <= points.front().first) {
        return points.front().second;
    }
    if (frequencyHz >= points.back().first) {
        return points.back().second;
    }
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (frequencyHz <= points[i].first) {
            const auto& [f0, v0] = points[i - 1];
            const auto& [f1, v1] = points[i];
            // In HF_SENSOR, 1.5 GHz lies half-way between 98.7 at 1 GHz and 97.6 at 2 GHz: 98.7 +
            // (-1.1) * 0.5 = 98.15.
            return v0 + (v1 - v0) * (frequencyHz - f0) / (f1 - f0);
        }
    }
    return points.back().second;
}

// Compares the whole name exactly. The pointer leads into the static table list, so it stays
// valid; null means that there is no such table.
const CorrectionTable* FindTable(std::string_view name) {
    for (const auto& table : M7203Model::Tables()) {
        if (table.name == name) {
            return &table;
        }
    }
    return nullptr;
}

} // namespace

const std::vector<CorrectionTable>& M7203Model::Tables() {
    // DoCatalogQuery lists the tables in this order. TBL100PCT and HF_SENSOR are also looked up by
    // name in ResetSettings and SensorEfficiency, so renaming them here alone would break those.
    static const std::vector<CorrectionTable> tables = {
        {"TBL100PCT", {{1e3, 100.0}, {kMaxFrequencyHz, 100.0}}},
        // The sensor fitted to the simulated meter follows this curve.
        {"HF_SENSOR",
         {{100e3, 98.0},
          {300e3, 99.2},
          {1e6, 99.6},
          {50e6, 100.0},
          {1e9, 98.7},
          {2e9, 97.6},
          {3e9, 96.5},
          {4.2e9, 94.8}}},
        {"MW_SENSOR",
         {{10e6, 96.0}, {50e6, 97.5}, {2e9, 98.9}, {6e9, 97.2}, {12e9, 95.1}, {18e9, 91.3}}},
    };
    return tables;
}

// One row of the command table. Either `handler` is set, or `registerHandler` with `reg` and
// `field`; Execute takes the second way whenever `handler` is null. Parameter counts are checked
// before the call, so a handler with a minimum of 1 may read parameters.front() unchecked.
struct M7203Model::Entry {
    HeaderPattern header;
    bool query;
    int minParameters;
    int maxParameters;
    Handler handler = nullptr;
    // Or, for a status register: the handler, the register and its field.
    RegisterHandler registerHandler = nullptr;
    StatusRegister M7203Model::*reg = nullptr;
    std::uint16_t StatusRegister::*field = nullptr;
};

const std::vector<M7203Model::Entry>& M7203Model::CommandTable() {
    using M = M7203Model;
    using R = StatusRegister;
    // Execute takes the first row whose query flag and header both fit, so a setting and its query
    // need a row each. The register rows share three handlers and differ only in the member
    // pointers, which is why they carry a null `handler`.
    static const std::vector<Entry> table = {
        {"*IDN", true, 0, 0, &M::DoIdn},
        {"*RST", false, 0, 0, &M::DoRst},
        {"*CLS", false, 0, 0, &M::DoCls},
        {"*ESR", true, 0, 0, &M::DoEsrQuery},
        {"*ESE", false, 1, 1, &M::DoEse},
        {"*ESE", true, 0, 0, &M::DoEseQuery},
        {"*SRE", false, 1, 1, &M::DoSre},
        {"*SRE", true, 0, 0, &M::DoSreQuery},
        {"*STB", true, 0, 0, &M::DoStbQuery},
        {"*OPC", false, 0, 0, &M::DoOpc},
        {"*OPC", true, 0, 0, &M::DoOpcQuery},
        {"*TRG", false, 0, 0, &M::DoTrg},
        {"*TST", true, 0, 0, &M::DoTstQuery},
        {"*WAI", false, 0, 0, &M::DoWai},
        {"SYSTem:ERRor[:NEXT]", true, 0, 0, &M::DoErrorQuery},
        {"SYSTem:ERRor:ALL", true, 0, 0, &M::DoErrorAllQuery},
        {"SYSTem:ERRor:COUNt", true, 0, 0, &M::DoErrorCountQuery},
        {"SYSTem:VERSion", true, 0, 0, &M::DoVersionQuery},
        {"STATus:QUEStionable[:EVENt]", true, 0, 0, nullptr, &M::DoRegisterEventQuery,
         &M::m_questionable, &R::event},
        {"STATus:QUEStionable:CONDition", true, 0, 0, nullptr, &M::DoRegisterRead,
         &M::m_questionable, &R::condition},
        {"STATus:QUEStionable:ENABle", false, 1, 1, nullptr, &M::DoRegisterWrite,
         &M::m_questionable, &R::enable},
        {"STATus:QUEStionable:ENABle", true, 0, 0, nullptr, &M::DoRegisterRead, &M::m_questionable,
         &R::enable},
        {"STATus:QUEStionable:PTRansition", false, 1, 1, nullptr, &M::DoRegisterWrite,
         &M::m_questionable, &R::positive},
        {"STATus:QUEStionable:PTRansition", true, 0, 0, nullptr, &M::DoRegisterRead,
         &M::m_questionable, &R::positive},
        {"STATus:QUEStionable:NTRansition", false, 1, 1, nullptr, &M::DoRegisterWrite,
         &M::m_questionable, &R::negative},
        {"STATus:QUEStionable:NTRansition", true, 0, 0, nullptr, &M::DoRegisterRead,
         &M::m_questionable, &R::negative},
        {"STATus:OPERation[:EVENt]", true, 0, 0, nullptr, &M::DoRegisterEventQuery, &M::m_operation,
         &R::event},
        {"STATus:OPERation:CONDition", true, 0, 0, nullptr, &M::DoRegisterRead, &M::m_operation,
         &R::condition},
        {"STATus:OPERation:ENABle", false, 1, 1, nullptr, &M::DoRegisterWrite, &M::m_operation,
         &R::enable},
        {"STATus:OPERation:ENABle", true, 0, 0, nullptr, &M::DoRegisterRead, &M::m_operation,
         &R::enable},
        {"STATus:OPERation:PTRansition", false, 1, 1, nullptr, &M::DoRegisterWrite, &M::m_operation,
         &R::positive},
        {"STATus:OPERation:PTRansition", true, 0, 0, nullptr, &M::DoRegisterRead, &M::m_operation,
         &R::positive},
        {"STATus:OPERation:NTRansition", false, 1, 1, nullptr, &M::DoRegisterWrite, &M::m_operation,
         &R::negative},
        {"STATus:OPERation:NTRansition", true, 0, 0, nullptr, &M::DoRegisterRead, &M::m_operation,
         &R::negative},
        {"STATus:PRESet", false, 0, 0, &M::DoStatusPreset},
        {"MEMory:CATalog[:ALL]", true, 0, 0, &M::DoCatalogQuery},
        {"MEMory:SELect", false, 1, 1, &M::DoSelect},
        {"MEMory:SELect", true, 0, 0, &M::DoSelectQuery},
        {"CALibration:CSET[:STATe]", false, 1, 1, &M::DoCorrectionState},
        {"CALibration:CSET[:STATe]", true, 0, 0, &M::DoCorrectionStateQuery},
        {"CALibration:RCFactor", false, 1, 1, &M::DoReferenceFactor},
        {"CALibration:RCFactor", true, 0, 0, &M::DoReferenceFactorQuery},
        {"CALibration[:ALL]", true, 0, 0, &M::DoCalibrateQuery},
        {"UNIT:POWer", false, 1, 1, &M::DoUnit},
        {"UNIT:POWer", true, 0, 0, &M::DoUnitQuery},
        {"MEASure[:POWer][:AC]", true, 0, 3, &M::DoMeasureQuery},
        {"OUTPut:ROSCillator[:STATe]", false, 1, 1, &M::DoRosc},
        {"OUTPut:ROSCillator[:STATe]", true, 0, 0, &M::DoRoscQuery},
        {"ABORt", false, 0, 0, &M::DoAbort},
    };
    return table;
}

// Sets or clears condition bits and latches the edges that the filters let through. With condition
// 1, setting bit 2 makes next 3 and rising 2, so event gains 2 if `positive` holds that bit.
// Setting a bit that is already set makes no edge. Event bits only accumulate here.
void StatusRegister::Set(std::uint16_t bits, bool on) {
    const std::uint16_t next = on ? (condition | bits) : (condition & ~bits);
    const std::uint16_t rising = next & ~condition;
    const std::uint16_t falling = condition & ~next;
    event |= (rising & positive) | (falling & negative);
    condition = next;
}

// Reading an event register empties it, so each latched edge is reported once.
std::uint16_t StatusRegister::TakeEvent() {
    const std::uint16_t value = event;
    event = 0;
    return value;
}

// Resets the enable mask and the filters only; condition and latched events stay as they are.
void StatusRegister::Preset() {
    enable = 0;
    positive = kAllPositive;
    negative = 0;
}

// Faults are counted per rule, in step with scenario.faults. Power-on errors come last, because
// QueueError adds its bits to m_eventStatus and the assignment of the power-on bit would wipe
// them.
M7203Model::M7203Model(ModelConfig config) : m_config(std::move(config)) {
    m_faultMatches.assign(m_config.scenario.faults.size(), 0);
    // An uncalibrated sensor: a gain error of up to 2 % and a few nanowatts of zero offset.
    m_gainError = (UnitHash(m_config.seed, 0) - 0.5) * 0.04;
    // Between 2 and 8 nW. Hash indices 0 and 1 are used up here; Noise starts at 2.
    m_zeroOffset = 2e-9 + UnitHash(m_config.seed, 1) * 6e-9;
    m_eventStatus = kEsrPowerOn;
    ResetSettings();
    for (const auto& error : m_config.scenario.powerOnErrors) {
        QueueError(error.number, error.message);
    }
}

// Shared by the constructor and *RST. Calibration, the error queue, the enable masks and the
// transition filters are left alone, so they survive *RST.
void M7203Model::ResetSettings() {
    m_roscOn = false;
    m_tableCorrection = false;
    m_referenceFactor = 100.0;
    m_unit = PowerUnit::Watt;
    m_selectedTable = "TBL100PCT";
    m_operation.Set(kOperWaitingForTrigger, true);
}

// Records an error in the event status register by its hundred, then in the queue. -113 falls into
// the command errors and also sets m_commandError, which makes ReceiveMessage stop; -222 counts as
// an execution error and does not. Numbers outside the four ranges set no bit.
void M7203Model::QueueError(int number, std::string message) {
    if (message.empty()) {
        message = StandardErrorText(number);
    }
    if (number <= -100 && number > -200) {
        m_eventStatus |= kEsrCommandError;
        m_commandError = true;
    } else if (number <= -200 && number > -300) {
        m_eventStatus |= kEsrExecutionError;
    } else if (number <= -300 && number > -400) {
        m_eventStatus |= kEsrDeviceError;
    } else if (number <= -400 && number > -500) {
        m_eventStatus |= kEsrQueryError;
    }
    if (m_errors.size() < kErrorQueueSize) {
        m_errors.push_back({number, std::move(message)});
    } else {
        // A full queue keeps its oldest errors and loses the newest: the last entry is replaced by
        // the overflow notice. The event bit of the lost error remains set.
        m_errors.back() = {kErrQueueOverflow, StandardErrorText(kErrQueueOverflow)};
        m_eventStatus |= kEsrDeviceError;
    }
}

// Computes the byte afresh from the queue and registers and changes nothing, so it can be called
// at any time. `messageAvailable` comes from the caller, as the model does not know what output is
// waiting outside it.
std::uint8_t M7203Model::StatusByte(bool messageAvailable) const {
    std::uint8_t stb = 0;
    if (!m_errors.empty()) {
        stb |= 1u << 2;
    }
    if (m_questionable.Summary()) {
        stb |= 1u << 3;
    }
    if (messageAvailable) {
        stb |= 1u << 4;
    }
    if ((m_eventStatus & m_eventEnable) != 0) {
        stb |= 1u << 5;
    }
    if (m_operation.Summary()) {
        stb |= 1u << 7;
    }
    // Bit 6 sums up the other enabled bits and must not count itself. With an error queued and bit
    // 2 enabled, 4 becomes 68.
    if ((stb & m_serviceEnable & ~(1u << 6)) != 0) {
        stb |= 1u << 6;
    }
    return stb;
}

// Both calls are needed: the fall and the rise each make an edge that the transition filters can
// latch, though the condition ends where it usually was.
void M7203Model::Trigger() {
    // The meter is triggered and waits for the next trigger.
    m_operation.Set(kOperWaitingForTrigger, false);
    m_operation.Set(kOperWaitingForTrigger, true);
}

// Returns the first rule that fits and is active, or null. A rule counts a command when its
// pattern fits, even while it is inactive, but rules behind the returned one do not see that
// command.
const FaultRule* M7203Model::MatchFault(const Command& command) {
    const std::string header = command.HeaderText();
    const auto& faults = m_config.scenario.faults;
    for (std::size_t i = 0; i < faults.size(); ++i) {
        const FaultRule& rule = faults[i];
        if (!GlobMatch(rule.pattern, header)) {
            continue;
        }
        const int match = ++m_faultMatches[i];
        // With after 1 and times 2, matches 2 and 3 trigger the fault and the fourth does not.
        // Negative times means no end.
        if (match > rule.after && (rule.times < 0 || match <= rule.after + rule.times)) {
            return &rule;
        }
    }
    return nullptr;
}

// Runs the commands in order and joins their responses with semicolons into one line. Delays add
// up over the whole message, while a fault marks the reply as a whole.
Reply M7203Model::ReceiveMessage(std::string_view programMessage, bool outputWaiting) {
    while (!programMessage.empty() &&
           (programMessage.back() == '\n' || programMessage.back() == '\r')) {
        programMessage.remove_suffix(1);
    }
    Reply reply;
    std::string responses;
    m_messageAvailable = outputWaiting;
    for (const Command& command : ParseProgramMessage(programMessage)) {
        // A fault changes only how the reply is delivered: the command is still executed below,
        // with all its effects on the state.
        if (const FaultRule* fault = MatchFault(command)) {
            switch (fault->action) {
            case FaultAction::Delay:
                reply.delay += fault->delay;
                break;
            case FaultAction::Never:
                // Drop outranks Never, whichever of the two comes first in the message.
                reply.fault =
                    reply.fault == Reply::Fault::Drop ? Reply::Fault::Drop : Reply::Fault::Never;
                break;
            case FaultAction::Drop:
                reply.fault = Reply::Fault::Drop;
                break;
            }
        }
        std::string response;
        Clock::duration delay{0};
        // Cleared for each command, since the test below and DoMeasureQuery need to know about
        // this command alone.
        m_commandError = false;
        const bool ok = Execute(command, response, delay);
        reply.delay += delay;
        // A command error answers nothing, and the rest of the message is not executed.
        if (!ok && m_commandError) {
            break;
        }
        // An execution error gets here too, so a failed command may still answer, and the commands
        // after it run.
        if (!response.empty()) {
            responses += (responses.empty() ? "" : ";") + response;
            // A later *STB? in the same message then sees bit 4: "*IDN?;*STB?" reports 16 among
            // its bits.
            m_messageAvailable = true;
        }
    }
    m_messageAvailable = false;
    if (!responses.empty()) {
        reply.text = responses + "\n";
    }
    return reply;
}

// Checks a command in a fixed order: parser error, header, suffix, parameter count, handler. The
// first failure queues its error and ends the command, so a handler is not called with a wrong
// number of parameters.
bool M7203Model::Execute(const Command& command, std::string& response, Clock::duration& delay) {
    if (command.error != 0) {
        QueueError(command.error);
        return false;
    }
    for (const Entry& entry : CommandTable()) {
        if (entry.query != command.query || !entry.header.Matches(command)) {
            continue;
        }
        // The one channel of the meter: a keyword may carry the suffix 1.
        for (std::size_t i = 0; i < command.HeaderSize(); ++i) {
            const int suffix = command.HeaderKeyword(i).suffix;
            if (suffix != 0 && suffix != 1) {
                QueueError(kErrHeaderSuffix);
                return false;
            }
        }
        const int count = static_cast<int>(command.parameters.size());
        if (count < entry.minParameters) {
            QueueError(kErrMissingParameter);
            return false;
        }
        if (count > entry.maxParameters) {
            QueueError(kErrParameterNotAllowed);
            return false;
        }
        // Handlers have no delay argument; they leave it in this member. It is reset first so that
        // the delay of an earlier command does not carry over, and it is passed on even if the
        // handler fails.
        m_pendingDelay = {};
        const bool ok =
            entry.handler != nullptr
                ? (this->*entry.handler)(command, response)
                : (this->*entry.registerHandler)(command, response, this->*entry.reg, entry.field);
        delay = m_pendingDelay;
        return ok;
    }
    QueueError(kErrUndefinedHeader);
    return false;
}

// The values that MINimum, MAXimum and DEFault stand for, and the suffix
// units that a number may carry with their factors.
struct M7203Model::NumericRange {
    // `min` and `max` apply after the unit factor. An empty `units` list refuses any suffix, and
    // names must be in upper case to match.
    double min;
    double max;
    double def;
    std::vector<std::pair<const char*, double>> units;
};

// Accepts ON, OFF or a plain number, which is rounded first: 0.4 is off, 0.5 and 2 are on. On
// failure an error is queued and `value` keeps its old setting, so callers may pass the member
// itself.
bool M7203Model::ReadBoolean(const Command& command, bool& value) {
    const Parameter& p = command.parameters.front();
    if (p.kind == ParameterKind::Numeric && p.unit.empty()) {
        value = std::lround(p.number) != 0;
        return true;
    }
    if (p.kind == ParameterKind::Character && (p.text == "ON" || p.text == "OFF")) {
        value = p.text == "ON";
        return true;
    }
    QueueError(p.kind == ParameterKind::Character ? kErrIllegalParameter
               : p.kind == ParameterKind::Numeric ? kErrSuffixNotAllowed
                                                  : kErrDataType);
    return false;
}

// Turns a number with unit, or MIN, MAX or DEF, into a value in base units: 5 with GHZ becomes
// 5e9. As with ReadBoolean, `value` is written only on success.
bool M7203Model::ReadNumber(const Parameter& p, const NumericRange& range, double& value) {
    if (p.kind == ParameterKind::Character) {
        const auto is = [&](const char* shortForm, const char* longForm) {
            return p.text == shortForm || p.text == longForm;
        };
        if (is("MIN", "MINIMUM")) {
            value = range.min;
        } else if (is("MAX", "MAXIMUM")) {
            value = range.max;
        } else if (is("DEF", "DEFAULT")) {
            value = range.def;
        } else {
            QueueError(kErrDataType); // character data where a number belongs
            return false;
        }
        return true;
    }
    if (p.kind != ParameterKind::Numeric) {
        QueueError(kErrDataType);
        return false;
    }
    double factor = 1.0;
    if (!p.unit.empty()) {
        // A unit on a parameter that takes none and an unknown unit are different errors.
        if (range.units.empty()) {
            QueueError(kErrSuffixNotAllowed);
            return false;
        }
        const auto unit = std::find_if(range.units.begin(), range.units.end(),
                                       [&](const auto& u) { return p.unit == u.first; });
        if (unit == range.units.end()) {
            QueueError(kErrInvalidSuffix);
            return false;
        }
        factor = unit->second;
    }
    const double number = p.number * factor;
    // Written as a negated test so that a NaN, which fails every comparison, is refused as well.
    if (!(number >= range.min && number <= range.max)) {
        QueueError(kErrDataOutOfRange);
        return false;
    }
    value = number;
    return true;
}

bool M7203Model::ReadInteger(const Command& command, int low, int high, int defaultValue,
                             int& value) {
    double number = 0;
    if (!ReadNumber(command.parameters.front(),
                    {double(low), double(high), double(defaultValue), {}}, number)) {
        return false;
    }
    // The range is checked before rounding: with a limit of 255, 254.6 gives 255 but 255.4 is
    // refused. The result therefore stays within low and high, and the callers' narrowing casts
    // lose nothing.
    value = static_cast<int>(std::round(number));
    return true;
}

bool M7203Model::DoIdn(const Command&, std::string& response) {
    response = "VELMORAN,M7203," + m_config.serial + ",A.01.00";
    return true;
}

bool M7203Model::DoRst(const Command&, std::string&) {
    ResetSettings();
    return true;
}

// Clears what has been reported, not how it is reported: enable masks, transition filters and
// conditions stay.
bool M7203Model::DoCls(const Command&, std::string&) {
    m_eventStatus = 0;
    m_questionable.event = 0;
    m_operation.event = 0;
    m_errors.clear();
    return true;
}

// Reading clears the register, so a second *ESR? gives 0 unless something happened in between.
bool M7203Model::DoEsrQuery(const Command&, std::string& response) {
    response = std::to_string(m_eventStatus);
    m_eventStatus = 0;
    return true;
}

bool M7203Model::DoEse(const Command& command, std::string&) {
    int value = 0;
    if (!ReadInteger(command, 0, 255, 0, value)) {
        return false;
    }
    m_eventEnable = static_cast<std::uint8_t>(value);
    return true;
}

bool M7203Model::DoEseQuery(const Command&, std::string& response) {
    response = std::to_string(m_eventEnable);
    return true;
}

bool M7203Model::DoSre(const Command& command, std::string&) {
    int value = 0;
    if (!ReadInteger(command, 0, 255, 0, value)) {
        return false;
    }
    // Bit 6 is the summary itself and cannot be enabled: 255 is stored as 191, and *SRE? returns
    // that.
    m_serviceEnable = static_cast<std::uint8_t>(value & ~(1 << 6));
    return true;
}

bool M7203Model::DoSreQuery(const Command&, std::string& response) {
    response = std::to_string(m_serviceEnable);
    return true;
}

// Uses the flag that ReceiveMessage keeps, which covers output left from before as well as
// responses earlier in this message.
bool M7203Model::DoStbQuery(const Command&, std::string& response) {
    response = std::to_string(StatusByte(m_messageAvailable));
    return true;
}

// Each command finishes before the next one starts, so nothing is ever pending: the bit is set at
// once, *OPC? answers 1 and *WAI has nothing to wait for.
bool M7203Model::DoOpc(const Command&, std::string&) {
    m_eventStatus |= kEsrOperationComplete;
    return true;
}

bool M7203Model::DoOpcQuery(const Command&, std::string& response) {
    response = "1";
    return true;
}

bool M7203Model::DoTrg(const Command&, std::string&) {
    Trigger();
    return true;
}

bool M7203Model::DoTstQuery(const Command&, std::string& response) {
    response = std::to_string(m_config.scenario.selfTestCode);
    return true;
}

bool M7203Model::DoWai(const Command&, std::string&) {
    return true;
}

// Takes the oldest error off the queue. An empty queue still answers, with the "No error" entry,
// so a client can read until it sees that.
bool M7203Model::DoErrorQuery(const Command&, std::string& response) {
    QueuedError entry{kErrNone, StandardErrorText(kErrNone)};
    if (!m_errors.empty()) {
        entry = m_errors.front();
        m_errors.pop_front();
    }
    response = std::to_string(entry.number) + "," + Quoted(entry.message);
    return true;
}

// Answers and removes the whole queue, oldest first, as number and text pairs joined by commas.
// With nothing queued it leaves the "No error" answer to DoErrorQuery.
bool M7203Model::DoErrorAllQuery(const Command& command, std::string& response) {
    if (m_errors.empty()) {
        return DoErrorQuery(command, response);
    }
    for (const QueuedError& entry : m_errors) {
        response += (response.empty() ? "" : ",") + std::to_string(entry.number) + "," +
                    Quoted(entry.message);
    }
    m_errors.clear();
    return true;
}

bool M7203Model::DoErrorCountQuery(const Command&, std::string& response) {
    response = std::to_string(m_errors.size());
    return true;
}

bool M7203Model::DoVersionQuery(const Command&, std::string& response) {
    response = "1999.0";
    return true;
}

// The field argument is there only to fit the RegisterHandler signature; TakeEvent reads and
// clears `event` itself.
bool M7203Model::DoRegisterEventQuery(const Command&, std::string& response, StatusRegister& reg,
                                      std::uint16_t StatusRegister::*) {
    response = std::to_string(reg.TakeEvent());
    return true;
}

// Reads the field that the table row names without changing it, unlike the event query.
bool M7203Model::DoRegisterRead(const Command&, std::string& response, StatusRegister& reg,
                                std::uint16_t StatusRegister::*field) {
    response = std::to_string(reg.*field);
    return true;
}

bool M7203Model::DoRegisterWrite(const Command& command, std::string&, StatusRegister& reg,
                                 std::uint16_t StatusRegister::*field) {
    // DEF gives the value that Preset would set: all bits for the positive filter, 0 for the
    // enable mask and the negative filter.
    const int defaultValue = field == &StatusRegister::positive ? StatusRegister::kAllPositive : 0;
    int value = 0;
    if (!ReadInteger(command, 0, 65535, defaultValue, value)) {
        return false;
    }
    reg.*field = static_cast<std::uint16_t>(value);
    return true;
}

bool M7203Model::DoStatusPreset(const Command&, std::string&) {
    m_questionable.Preset();
    m_operation.Preset();
    return true;
}

bool M7203Model::DoCatalogQuery(const Command&, std::string& response) {
    for (const auto& table : Tables()) {
        response += (response.empty() ? "" : ",") + Quoted(table.name);
    }
    return true;
}

// Wants string data and stores only a name that FindTable knows. ExpectedReading and
// DoMeasureQuery use the result of FindTable(m_selectedTable) without a null check, so this must
// hold for each new place that sets the name.
bool M7203Model::DoSelect(const Command& command, std::string&) {
    const Parameter& p = command.parameters.front();
    if (p.kind != ParameterKind::String) {
        QueueError(kErrDataType);
        return false;
    }
    if (FindTable(p.text) == nullptr) {
        QueueError(kErrIllegalParameter, "Illegal parameter value;table not found");
        return false;
    }
    m_selectedTable = p.text;
    return true;
}

bool M7203Model::DoSelectQuery(const Command&, std::string& response) {
    response = Quoted(m_selectedTable);
    return true;
}

bool M7203Model::DoCorrectionState(const Command& command, std::string&) {
    return ReadBoolean(command, m_tableCorrection);
}

bool M7203Model::DoCorrectionStateQuery(const Command&, std::string& response) {
    response = m_tableCorrection ? "1" : "0";
    return true;
}

bool M7203Model::DoReferenceFactor(const Command& command, std::string&) {
    // The lower bound of 1 matters: ExpectedReading divides by this factor. PCT is the only unit
    // and changes nothing, as the value is already in percent.
    return ReadNumber(command.parameters.front(), {1.0, 150.0, 100.0, {{"PCT", 1.0}}},
                      m_referenceFactor);
}

bool M7203Model::DoReferenceFactorQuery(const Command&, std::string& response) {
    response = FormatReal(m_referenceFactor);
    return true;
}

bool M7203Model::DoCalibrateQuery(const Command&, std::string& response) {
    // Set before the outcome is known, so a failed calibration takes as long as a good one.
    m_pendingDelay = m_config.scenario.calibrationTime;
    if (m_config.scenario.calibrationFails) {
        m_questionable.Set(kQuesCalibration, true);
        QueueError(kErrExecution, "Execution error;calibration failed");
        // The answer is sent in spite of the false return, because an execution error does not set
        // m_commandError. A failure leaves m_calibrated as it was.
        response = "1";
        return false;
    }
    m_calibrated = true;
    m_questionable.Set(kQuesCalibration, false);
    response = "0";
    return true;
}

bool M7203Model::DoUnit(const Command& command, std::string&) {
    const Parameter& p = command.parameters.front();
    if (p.kind != ParameterKind::Character) {
        QueueError(kErrDataType);
        return false;
    }
    if (p.text != "W" && p.text != "DBM") {
        QueueError(kErrIllegalParameter);
        return false;
    }
    m_unit = p.text == "W" ? PowerUnit::Watt : PowerUnit::Dbm;
    return true;
}

bool M7203Model::DoUnitQuery(const Command&, std::string& response) {
    response = m_unit == PowerUnit::Watt ? "W" : "DBM";
    return true;
}

// The true behaviour of the simulated sensor, always on the HF_SENSOR curve whatever table the
// client selected, as a fraction: 0.987 at 1 GHz. Frequencies beyond the curve use its end values.
double M7203Model::SensorEfficiency(double frequencyHz) const {
    bool clipped = false;
    return Interpolate(*FindTable("HF_SENSOR"), frequencyHz, clipped) / 100.0;
}

// What the sensor delivers, in watts. The reference oscillator, when on, takes the place of the
// scenario's input: 1 mW at 50 MHz, where the curve is 100 %. Otherwise -10 dBm at 50 MHz gives
// 1e-4 W, and without an input the power is 0.
double M7203Model::SensedPower() const {
    if (m_roscOn) {
        return kReferencePowerW * SensorEfficiency(kReferenceFrequencyHz);
    }
    if (const auto& input = m_config.scenario.input) {
        return std::pow(10.0, input->powerDbm / 10.0) * 1e-3 * SensorEfficiency(input->frequencyHz);
    }
    return 0.0;
}

// Maps the hash to [-1, 1) and scales it by a share of the power plus a fixed floor, so there is
// some noise even without input. The index is shifted by 2 to stay clear of the constructor's two
// values.
double M7203Model::Noise(std::uint64_t index) const {
    const double u = UnitHash(m_config.seed, index + 2) * 2.0 - 1.0;
    return (SensedPower() * m_config.scenario.noisePercent / 100.0 + kFloorNoiseW) * u;
}

double M7203Model::ExpectedReading(double frequencyHz) const {
    const double gain = m_calibrated ? 1.0 : 1.0 + m_gainError;
    const double zero = m_calibrated ? 0.0 : m_zeroOffset;
    double factor = m_referenceFactor;
    if (m_tableCorrection) {
        bool clipped = false;
        factor = Interpolate(*FindTable(m_selectedTable), frequencyHz, clipped);
    }
    return (SensedPower() * gain + zero) / (factor / 100.0);
}

// Takes up to three optional parameters: level, resolution and frequency. They are checked in that
// order, and the first bad one ends the measurement before the status registers or the noise
// counter change.
bool M7203Model::DoMeasureQuery(const Command& command, std::string& response) {
    // A failed measurement still answers, with the over-range value.
    const auto fail = [&] {
        // A command error such as a wrong data type gets no answer; a value out of range gets the
        // over-range number.
        if (!m_commandError) {
            response = FormatReal(kOverRange);
        }
        return false;
    };
    const auto& params = command.parameters;
    // The expected level (AUTO or a number) and the resolution choose no range
    // of this meter; they are checked and otherwise not used.
    double ignored = 0;
    const bool autoLevel =
        !params.empty() && params[0].kind == ParameterKind::Character && params[0].text == "AUTO";
    if (!params.empty() && !autoLevel &&
        !ReadNumber(params[0], {-1e9, 1e9, 0.0, {{"DBM", 1.0}, {"W", 1.0}, {"MW", 1e-3}}},
                    ignored)) {
        return fail();
    }
    if (params.size() > 1 && !ReadNumber(params[1], {1e-6, 1e6, 0.01, {}}, ignored)) {
        return fail();
    }
    // Without a third parameter the correction is taken at 50 MHz.
    double frequency = kReferenceFrequencyHz;
    if (params.size() > 2 &&
        !ReadNumber(params[2],
                    {1.0,
                     kMaxFrequencyHz,
                     kReferenceFrequencyHz,
                     {{"HZ", 1.0}, {"KHZ", 1e3}, {"MHZ", 1e6}, {"MAHZ", 1e6}, {"GHZ", 1e9}}},
                    frequency)) {
        return fail();
    }
    bool clipped = false;
    if (m_tableCorrection) {
        // Called only for `clipped`; the factor itself is worked out again in ExpectedReading.
        // Without table correction the flag stays false, which clears an earlier clipping
        // condition.
        Interpolate(*FindTable(m_selectedTable), frequency, clipped);
    }
    m_questionable.Set(kQuesClipped, clipped);
    m_questionable.Set(kQuesPower, SensedPower() > kMaxPowerW);
    // A measurement triggers the meter, which then waits for the next trigger.
    m_operation.Set(kOperWaitingForTrigger, false);
    // Each successful measurement uses the next noise index, so repeated readings differ, yet a
    // new run with the same seed repeats them in the same order.
    const double watts = ExpectedReading(frequency) + Noise(m_measurements++);
    m_operation.Set(kOperWaitingForTrigger, true);
    if (m_unit == PowerUnit::Watt) {
        response = FormatReal(watts);
    } else {
        // 1 mW gives 0 dBm.
        response = FormatReal(10.0 * std::log10(std::max(watts, kDbmFloorW) / 1e-3));
    }
    return true;
}

// Switching this on or off changes what the next measurement senses, since SensedPower looks at
// the flag each time.
bool M7203Model::DoRosc(const Command& command, std::string&) {
    return ReadBoolean(command, m_roscOn);
}

bool M7203Model::DoRoscQuery(const Command&, std::string& response) {
    response = m_roscOn ? "1" : "0";
    return true;
}

bool M7203Model::DoAbort(const Command&, std::string&) {
    // The condition stays clear until a trigger, a successful measurement or *RST sets it again.
    m_operation.Set(kOperWaitingForTrigger, false);
    return true;
}

} // namespace sim
