#include "simulator/M7203Model.h"

#include "simulator/Scpi.h"

#include "simulator/ScpiErrors.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sim {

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
constexpr double kDbmFloorW = 1e-12;

// A reproducible value in [0, 1) for a seed and an index.
double UnitHash(std::uint64_t seed, std::uint64_t index) {
    std::uint64_t z = seed * 0x9E3779B97F4A7C15ull + index + 0x632BE59BD9B4E019ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) / 9007199254740992.0;
}

// +d.dddddE+dd, in the C notation whatever the process locale.
std::string FormatReal(double value) {
    char text[32];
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
            return v0 + (v1 - v0) * (frequencyHz - f0) / (f1 - f0);
        }
    }
    return points.back().second;
}

const CorrectionTable* FindTable(std::string_view name) {
    for (const auto& table : M7203Model::Tables()) {
        if (table.name == name) {
            return &table;
        }
    }
    return nullptr;
}

} // namespace

std::optional<Scenario> NamedScenario(std::string_view name) {
    Scenario s;
    s.name = std::string(name);
    if (name == "normal") {
        return s;
    }
    if (name == "power-on-errors") {
        s.powerOnErrors = {{kErrSystem, StandardErrorText(kErrSystem)},
                           {kErrDataStale, StandardErrorText(kErrDataStale)}};
        return s;
    }
    if (name == "calibration-fails") {
        s.calibrationFails = true;
        return s;
    }
    if (name == "self-test-fails") {
        s.selfTestCode = 4;
        return s;
    }
    if (name == "no-input") {
        s.input.reset();
        return s;
    }
    if (name == "over-range") {
        s.input = InputSignal{25.0, 1e9};
        return s;
    }
    if (name == "slow-measure") {
        s.faults.push_back({"MEAS*", 0, -1, FaultAction::Delay, std::chrono::milliseconds(500)});
        return s;
    }
    if (name == "measure-never-answers") {
        s.faults.push_back({"MEAS*", 0, -1, FaultAction::Never, {}});
        return s;
    }
    if (name == "measure-drops-connection") {
        s.faults.push_back({"MEAS*", 0, -1, FaultAction::Drop, {}});
        return s;
    }
    return std::nullopt;
}

std::vector<std::string> ScenarioNames() {
    return {"normal",
            "power-on-errors",
            "calibration-fails",
            "self-test-fails",
            "no-input",
            "over-range",
            "slow-measure",
            "measure-never-answers",
            "measure-drops-connection"};
}

const std::vector<CorrectionTable>& M7203Model::Tables() {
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

struct M7203Model::Entry {
    HeaderPattern header;
    bool query;
    int minParameters;
    int maxParameters;
    bool (M7203Model::*handler)(const Command&, std::string&);
    bool answersOnError = false; // MEASure? answers 9.91E37 when it fails
};

const std::vector<M7203Model::Entry>& M7203Model::CommandTable() {
    static const std::vector<Entry> table = {
        {"*IDN", true, 0, 0, &M7203Model::DoIdn},
        {"*RST", false, 0, 0, &M7203Model::DoRst},
        {"*CLS", false, 0, 0, &M7203Model::DoCls},
        {"*ESR", true, 0, 0, &M7203Model::DoEsrQuery},
        {"*ESE", false, 1, 1, &M7203Model::DoEse},
        {"*ESE", true, 0, 0, &M7203Model::DoEseQuery},
        {"*SRE", false, 1, 1, &M7203Model::DoSre},
        {"*SRE", true, 0, 0, &M7203Model::DoSreQuery},
        {"*STB", true, 0, 0, &M7203Model::DoStbQuery},
        {"*OPC", false, 0, 0, &M7203Model::DoOpc},
        {"*OPC", true, 0, 0, &M7203Model::DoOpcQuery},
        {"*TST", true, 0, 0, &M7203Model::DoTstQuery},
        {"*WAI", false, 0, 0, &M7203Model::DoWai},
        {"SYSTem:ERRor[:NEXT]", true, 0, 0, &M7203Model::DoErrorQuery},
        {"STATus:QUEStionable[:EVENt]", true, 0, 0, &M7203Model::DoQuesEventQuery},
        {"STATus:QUEStionable:CONDition", true, 0, 0, &M7203Model::DoQuesConditionQuery},
        {"STATus:QUEStionable:ENABle", false, 1, 1, &M7203Model::DoQuesEnable},
        {"STATus:QUEStionable:ENABle", true, 0, 0, &M7203Model::DoQuesEnableQuery},
        {"STATus:OPERation[:EVENt]", true, 0, 0, &M7203Model::DoOperEventQuery},
        {"STATus:OPERation:CONDition", true, 0, 0, &M7203Model::DoOperConditionQuery},
        {"STATus:OPERation:ENABle", false, 1, 1, &M7203Model::DoOperEnable},
        {"STATus:OPERation:ENABle", true, 0, 0, &M7203Model::DoOperEnableQuery},
        {"STATus:PRESet", false, 0, 0, &M7203Model::DoStatusPreset},
        {"MEMory:CATalog[:ALL]", true, 0, 0, &M7203Model::DoCatalogQuery},
        {"MEMory:SELect", false, 1, 1, &M7203Model::DoSelect},
        {"MEMory:SELect", true, 0, 0, &M7203Model::DoSelectQuery},
        {"CALibration:CSET[:STATe]", false, 1, 1, &M7203Model::DoCorrectionState},
        {"CALibration:CSET[:STATe]", true, 0, 0, &M7203Model::DoCorrectionStateQuery},
        {"CALibration:RCFactor", false, 1, 1, &M7203Model::DoReferenceFactor},
        {"CALibration:RCFactor", true, 0, 0, &M7203Model::DoReferenceFactorQuery},
        {"CALibration[:ALL]", true, 0, 0, &M7203Model::DoCalibrateQuery},
        {"UNIT:POWer", false, 1, 1, &M7203Model::DoUnit},
        {"UNIT:POWer", true, 0, 0, &M7203Model::DoUnitQuery},
        {"MEASure[:POWer][:AC]", true, 0, 3, &M7203Model::DoMeasureQuery, true},
        {"OUTPut:ROSCillator[:STATe]", false, 1, 1, &M7203Model::DoRosc},
        {"OUTPut:ROSCillator[:STATe]", true, 0, 0, &M7203Model::DoRoscQuery},
        {"ABORt", false, 0, 0, &M7203Model::DoAbort},
    };
    return table;
}

M7203Model::M7203Model(ModelConfig config) : m_config(std::move(config)) {
    m_faultMatches.assign(m_config.scenario.faults.size(), 0);
    // An uncalibrated sensor: a gain error of up to 2 % and a few nanowatts of zero offset.
    m_gainError = (UnitHash(m_config.seed, 0) - 0.5) * 0.04;
    m_zeroOffset = 2e-9 + UnitHash(m_config.seed, 1) * 6e-9;
    m_eventStatus = kEsrPowerOn;
    ResetSettings();
    for (const auto& error : m_config.scenario.powerOnErrors) {
        QueueError(error.number, error.message);
    }
}

void M7203Model::ResetSettings() {
    m_roscOn = false;
    m_tableCorrection = false;
    m_referenceFactor = 100.0;
    m_unit = PowerUnit::Watt;
    m_selectedTable = "TBL100PCT";
    SetOperation(kOperWaitingForTrigger, true);
}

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
        m_errors.back() = {kErrQueueOverflow, StandardErrorText(kErrQueueOverflow)};
        m_eventStatus |= kEsrDeviceError;
    }
}

void M7203Model::ReportQueryUnterminated() {
    QueueError(kErrQueryUnterminated);
}

void M7203Model::ReportQueryInterrupted() {
    QueueError(kErrQueryInterrupted);
}

std::uint8_t M7203Model::StatusByte(bool messageAvailable) const {
    std::uint8_t stb = 0;
    if (!m_errors.empty()) {
        stb |= 1u << 2;
    }
    if ((m_quesEvent & m_quesEnable) != 0) {
        stb |= 1u << 3;
    }
    if (messageAvailable) {
        stb |= 1u << 4;
    }
    if ((m_eventStatus & m_eventEnable) != 0) {
        stb |= 1u << 5;
    }
    if ((m_operEvent & m_operEnable) != 0) {
        stb |= 1u << 7;
    }
    if ((stb & m_serviceEnable & ~(1u << 6)) != 0) {
        stb |= 1u << 6;
    }
    return stb;
}

const FaultRule* M7203Model::MatchFault(std::string_view message) {
    const auto& faults = m_config.scenario.faults;
    for (std::size_t i = 0; i < faults.size(); ++i) {
        const FaultRule& rule = faults[i];
        if (!GlobMatch(rule.pattern, message)) {
            continue;
        }
        const int match = ++m_faultMatches[i];
        if (match > rule.after && (rule.times < 0 || match <= rule.after + rule.times)) {
            return &rule;
        }
    }
    return nullptr;
}

Reply M7203Model::Receive(std::string_view programMessage) {
    while (!programMessage.empty() &&
           (programMessage.back() == '\n' || programMessage.back() == '\r')) {
        programMessage.remove_suffix(1);
    }
    Reply reply;
    const FaultRule* fault = MatchFault(programMessage);
    std::string responses;
    bool anyResponse = false;
    for (const Command& command : ParseProgramMessage(programMessage)) {
        std::string response;
        Clock::duration delay{0};
        m_commandError = false;
        const bool ok = Execute(command, response, delay);
        reply.delay += delay;
        if (!response.empty()) {
            responses += (anyResponse ? ";" : "") + response;
            anyResponse = true;
        }
        // After a command error the rest of the message is not executed.
        if (!ok && m_commandError) {
            break;
        }
    }
    if (anyResponse) {
        reply.text = responses + "\n";
    }
    if (fault != nullptr) {
        switch (fault->action) {
        case FaultAction::Delay:
            reply.delay += fault->delay;
            break;
        case FaultAction::Never:
            reply.fault = Reply::Fault::Never;
            break;
        case FaultAction::Drop:
            reply.fault = Reply::Fault::Drop;
            break;
        }
    }
    return reply;
}

bool M7203Model::Execute(const Command& command, std::string& response, Clock::duration& delay) {
    if (command.error != 0) {
        QueueError(command.error);
        return false;
    }
    for (const Entry& entry : CommandTable()) {
        if (entry.query != command.query) {
            continue;
        }
        if (!entry.header.Matches(command.keywords)) {
            continue;
        }
        const int count = static_cast<int>(command.parameters.size());
        int error = 0;
        if (count < entry.minParameters) {
            error = kErrMissingParameter;
        } else if (count > entry.maxParameters) {
            error = kErrParameterNotAllowed;
        }
        if (error != 0) {
            QueueError(error);
            if (entry.answersOnError) {
                response = FormatReal(kOverRange);
            }
            return false;
        }
        m_pendingDelay = {};
        const bool ok = (this->*entry.handler)(command, response);
        delay = m_pendingDelay;
        return ok;
    }
    QueueError(kErrUndefinedHeader);
    return false;
}

bool M7203Model::ReadBoolean(const Command& command, bool& value) {
    const Parameter& p = command.parameters.front();
    if (p.kind == ParameterKind::Numeric) {
        value = std::lround(p.number) != 0;
        return true;
    }
    if (p.kind == ParameterKind::Character && (p.text == "ON" || p.text == "OFF")) {
        value = p.text == "ON";
        return true;
    }
    QueueError(p.kind == ParameterKind::String ? kErrDataType : kErrIllegalParameter);
    return false;
}

bool M7203Model::ReadInteger(const Command& command, int low, int high, int& value) {
    const Parameter& p = command.parameters.front();
    if (p.kind != ParameterKind::Numeric) {
        QueueError(kErrDataType);
        return false;
    }
    const double rounded = std::round(p.number);
    if (rounded < low || rounded > high) {
        QueueError(kErrDataOutOfRange);
        return false;
    }
    value = static_cast<int>(rounded);
    return true;
}

void M7203Model::SetQuestionable(std::uint16_t bit, bool on) {
    if (on && (m_quesCondition & bit) == 0) {
        m_quesEvent |= bit;
    }
    m_quesCondition = on ? (m_quesCondition | bit) : (m_quesCondition & ~bit);
}

void M7203Model::SetOperation(std::uint16_t bit, bool on) {
    if (on && (m_operCondition & bit) == 0) {
        m_operEvent |= bit;
    }
    m_operCondition = on ? (m_operCondition | bit) : (m_operCondition & ~bit);
}

bool M7203Model::DoIdn(const Command&, std::string& response) {
    response = "VELMORAN,M7203," + m_config.serial + ",A.01.00";
    return true;
}

bool M7203Model::DoRst(const Command&, std::string&) {
    ResetSettings();
    return true;
}

bool M7203Model::DoCls(const Command&, std::string&) {
    m_eventStatus = 0;
    m_quesEvent = 0;
    m_operEvent = 0;
    m_errors.clear();
    return true;
}

bool M7203Model::DoEsrQuery(const Command&, std::string& response) {
    response = std::to_string(m_eventStatus);
    m_eventStatus = 0;
    return true;
}

bool M7203Model::DoEse(const Command& command, std::string&) {
    int value = 0;
    if (!ReadInteger(command, 0, 255, value)) {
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
    if (!ReadInteger(command, 0, 255, value)) {
        return false;
    }
    m_serviceEnable = static_cast<std::uint8_t>(value & ~(1 << 6));
    return true;
}

bool M7203Model::DoSreQuery(const Command&, std::string& response) {
    response = std::to_string(m_serviceEnable);
    return true;
}

bool M7203Model::DoStbQuery(const Command&, std::string& response) {
    response = std::to_string(StatusByte(false));
    return true;
}

bool M7203Model::DoOpc(const Command&, std::string&) {
    m_eventStatus |= kEsrOperationComplete;
    return true;
}

bool M7203Model::DoOpcQuery(const Command&, std::string& response) {
    response = "1";
    return true;
}

bool M7203Model::DoTstQuery(const Command&, std::string& response) {
    response = std::to_string(m_config.scenario.selfTestCode);
    return true;
}

bool M7203Model::DoWai(const Command&, std::string&) {
    return true;
}

bool M7203Model::DoErrorQuery(const Command&, std::string& response) {
    QueuedError entry{kErrNone, StandardErrorText(kErrNone)};
    if (!m_errors.empty()) {
        entry = m_errors.front();
        m_errors.pop_front();
    }
    response = std::to_string(entry.number) + "," + Quoted(entry.message);
    return true;
}

bool M7203Model::DoQuesEventQuery(const Command&, std::string& response) {
    response = std::to_string(m_quesEvent);
    m_quesEvent = 0;
    return true;
}

bool M7203Model::DoQuesConditionQuery(const Command&, std::string& response) {
    response = std::to_string(m_quesCondition);
    return true;
}

bool M7203Model::DoQuesEnable(const Command& command, std::string&) {
    int value = 0;
    if (!ReadInteger(command, 0, 65535, value)) {
        return false;
    }
    m_quesEnable = static_cast<std::uint16_t>(value);
    return true;
}

bool M7203Model::DoQuesEnableQuery(const Command&, std::string& response) {
    response = std::to_string(m_quesEnable);
    return true;
}

bool M7203Model::DoOperEventQuery(const Command&, std::string& response) {
    response = std::to_string(m_operEvent);
    m_operEvent = 0;
    return true;
}

bool M7203Model::DoOperConditionQuery(const Command&, std::string& response) {
    response = std::to_string(m_operCondition);
    return true;
}

bool M7203Model::DoOperEnable(const Command& command, std::string&) {
    int value = 0;
    if (!ReadInteger(command, 0, 65535, value)) {
        return false;
    }
    m_operEnable = static_cast<std::uint16_t>(value);
    return true;
}

bool M7203Model::DoOperEnableQuery(const Command&, std::string& response) {
    response = std::to_string(m_operEnable);
    return true;
}

bool M7203Model::DoStatusPreset(const Command&, std::string&) {
    m_quesEnable = 0;
    m_operEnable = 0;
    return true;
}

bool M7203Model::DoCatalogQuery(const Command&, std::string& response) {
    for (const auto& table : Tables()) {
        response += (response.empty() ? "" : ",") + Quoted(table.name);
    }
    return true;
}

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
    const Parameter& p = command.parameters.front();
    if (p.kind != ParameterKind::Numeric) {
        QueueError(kErrDataType);
        return false;
    }
    if (p.number < 1.0 || p.number > 150.0) {
        QueueError(kErrDataOutOfRange);
        return false;
    }
    m_referenceFactor = p.number;
    return true;
}

bool M7203Model::DoReferenceFactorQuery(const Command&, std::string& response) {
    response = FormatReal(m_referenceFactor);
    return true;
}

bool M7203Model::DoCalibrateQuery(const Command&, std::string& response) {
    m_pendingDelay = m_config.scenario.calibrationTime;
    if (m_config.scenario.calibrationFails) {
        SetQuestionable(kQuesCalibration, true);
        QueueError(kErrExecution, "Execution error;calibration failed");
        response = "1";
        return false;
    }
    m_calibrated = true;
    SetQuestionable(kQuesCalibration, false);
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

double M7203Model::SensorEfficiency(double frequencyHz) const {
    bool clipped = false;
    return Interpolate(*FindTable("HF_SENSOR"), frequencyHz, clipped) / 100.0;
}

double M7203Model::SensedPower() const {
    if (m_roscOn) {
        return kReferencePowerW * SensorEfficiency(kReferenceFrequencyHz);
    }
    if (const auto& input = m_config.scenario.input) {
        return std::pow(10.0, input->powerDbm / 10.0) * 1e-3 * SensorEfficiency(input->frequencyHz);
    }
    return 0.0;
}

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

bool M7203Model::DoMeasureQuery(const Command& command, std::string& response) {
    const auto fail = [&](int error) {
        QueueError(error);
        response = FormatReal(kOverRange);
        return false;
    };
    const auto& params = command.parameters;
    const auto isWord = [](const Parameter& p, std::initializer_list<const char*> words) {
        return p.kind == ParameterKind::Character &&
               std::any_of(words.begin(), words.end(), [&](const char* w) { return p.text == w; });
    };
    if (!params.empty() && params[0].kind != ParameterKind::Numeric &&
        !isWord(params[0], {"AUTO", "DEF", "MIN", "MAX"})) {
        return fail(params[0].kind == ParameterKind::String ? kErrDataType : kErrIllegalParameter);
    }
    if (params.size() > 1) {
        const Parameter& resolution = params[1];
        if (resolution.kind == ParameterKind::Numeric
                ? resolution.number <= 0.0
                : !isWord(resolution, {"DEF", "MIN", "MAX"})) {
            return fail(resolution.kind == ParameterKind::Numeric ? kErrDataOutOfRange
                                                                  : kErrIllegalParameter);
        }
    }
    double frequency = kReferenceFrequencyHz;
    if (params.size() > 2) {
        if (params[2].kind != ParameterKind::Numeric) {
            return fail(kErrDataType);
        }
        frequency = params[2].number;
        if (!(frequency > 0.0 && frequency <= kMaxFrequencyHz)) {
            return fail(kErrDataOutOfRange);
        }
    }
    bool clipped = false;
    if (m_tableCorrection) {
        Interpolate(*FindTable(m_selectedTable), frequency, clipped);
    }
    SetQuestionable(kQuesClipped, clipped);
    SetQuestionable(kQuesPower, SensedPower() > kMaxPowerW);
    // A measurement triggers the meter, which then waits for the next trigger.
    SetOperation(kOperWaitingForTrigger, false);
    const double watts = ExpectedReading(frequency) + Noise(m_measurements++);
    SetOperation(kOperWaitingForTrigger, true);
    if (m_unit == PowerUnit::Watt) {
        response = FormatReal(watts);
    } else {
        response = FormatReal(10.0 * std::log10(std::max(watts, kDbmFloorW) / 1e-3));
    }
    return true;
}

bool M7203Model::DoRosc(const Command& command, std::string&) {
    return ReadBoolean(command, m_roscOn);
}

bool M7203Model::DoRoscQuery(const Command&, std::string& response) {
    response = m_roscOn ? "1" : "0";
    return true;
}

bool M7203Model::DoAbort(const Command&, std::string&) {
    SetOperation(kOperWaitingForTrigger, false);
    return true;
}

} // namespace sim
