// A model of the M7203 power meter as a SCPI instrument: it takes program
// messages and gives response messages, with the IEEE 488.2 status model, a
// seeded physical model of the sensor, and fault scenarios that tests and
// bus files choose by name.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct Command;

using Clock = std::chrono::steady_clock;

enum class FaultAction { Delay, Never, Drop };

// A fault on the messages that match a pattern (glob, case ignored): the
// first `after` matches pass, then the next `times` (all, when negative) fail.
struct FaultRule {
    std::string pattern;
    int after = 0;
    int times = -1;
    FaultAction action = FaultAction::Delay;
    std::chrono::milliseconds delay{0};
};

// The signal at the sensor while the reference oscillator is off.
struct InputSignal {
    double powerDbm = -30.0;
    double frequencyHz = 1e9;
};

struct QueuedError {
    int number = 0;
    std::string message;
};

struct Scenario {
    std::string name = "normal";
    std::vector<QueuedError> powerOnErrors;
    bool calibrationFails = false;
    int selfTestCode = 0;
    std::chrono::milliseconds calibrationTime{1500};
    std::optional<InputSignal> input = InputSignal{}; // none: only the noise floor
    double noisePercent = 0.05;                       // of the reading, peak
    std::vector<FaultRule> faults;
};

// The built-in scenarios: normal, power-on-errors, calibration-fails,
// self-test-fails, no-input, over-range, slow-measure, measure-never-answers,
// measure-drops-connection.
std::optional<Scenario> NamedScenario(std::string_view name);
std::vector<std::string> ScenarioNames();

struct ModelConfig {
    std::string serial = "MY00000001";
    std::uint64_t seed = 1;
    Scenario scenario;
};

// What the instrument sends back for one program message.
struct Reply {
    enum class Fault { None, Never, Drop };
    std::string text; // the response message with its line feed; empty for none
    Clock::duration delay{0};
    Fault fault = Fault::None;
};

enum class PowerUnit { Watt, Dbm };

// Correction tables stored in the instrument: frequency in Hz, factor in percent.
struct CorrectionTable {
    std::string name;
    std::vector<std::pair<double, double>> points;
};

class M7203Model {
public:
    static constexpr std::size_t kErrorQueueSize = 30;
    static constexpr double kOverRange = 9.91e37;

    explicit M7203Model(ModelConfig config = {});

    // Executes one program message, given without its terminator.
    Reply Receive(std::string_view programMessage);
    // A read found no response to send, or a new message came before the
    // previous response was read.
    void ReportQueryUnterminated();
    void ReportQueryInterrupted();

    // The status byte; bit 4 (message available) is the transport's to tell.
    std::uint8_t StatusByte(bool messageAvailable) const;

    // Read-only views; none changes the state.
    const ModelConfig& Config() const { return m_config; }
    bool ReferenceOscillatorOn() const { return m_roscOn; }
    bool TableCorrection() const { return m_tableCorrection; }
    double ReferenceFactor() const { return m_referenceFactor; }
    PowerUnit Unit() const { return m_unit; }
    const std::string& SelectedTable() const { return m_selectedTable; }
    bool Calibrated() const { return m_calibrated; }
    std::uint8_t EventStatus() const { return m_eventStatus; }
    std::uint16_t QuestionableEventRegister() const { return m_quesEvent; }
    std::uint16_t QuestionableConditionRegister() const { return m_quesCondition; }
    std::uint16_t OperationEventRegister() const { return m_operEvent; }
    std::uint16_t OperationConditionRegister() const { return m_operCondition; }
    const std::deque<QueuedError>& ErrorQueue() const { return m_errors; }
    static const std::vector<CorrectionTable>& Tables();

    // The power the sensor would report now, in watts, before the unit is applied.
    double ExpectedReading(double frequencyHz) const;

    void QueueError(int number, std::string message = {});

private:
    struct Entry;
    static const std::vector<Entry>& CommandTable();

    // False when the command failed; m_commandError tells a -1xx error.
    bool Execute(const Command& command, std::string& response, Clock::duration& delay);
    const FaultRule* MatchFault(std::string_view message);

    // Handlers: each checks its parameters, acts, and fills the response of a query.
    bool DoIdn(const Command&, std::string&);
    bool DoRst(const Command&, std::string&);
    bool DoCls(const Command&, std::string&);
    bool DoEsrQuery(const Command&, std::string&);
    bool DoEse(const Command&, std::string&);
    bool DoEseQuery(const Command&, std::string&);
    bool DoSre(const Command&, std::string&);
    bool DoSreQuery(const Command&, std::string&);
    bool DoStbQuery(const Command&, std::string&);
    bool DoOpc(const Command&, std::string&);
    bool DoOpcQuery(const Command&, std::string&);
    bool DoTstQuery(const Command&, std::string&);
    bool DoWai(const Command&, std::string&);
    bool DoErrorQuery(const Command&, std::string&);
    bool DoQuesEventQuery(const Command&, std::string&);
    bool DoQuesConditionQuery(const Command&, std::string&);
    bool DoQuesEnable(const Command&, std::string&);
    bool DoQuesEnableQuery(const Command&, std::string&);
    bool DoOperEventQuery(const Command&, std::string&);
    bool DoOperConditionQuery(const Command&, std::string&);
    bool DoOperEnable(const Command&, std::string&);
    bool DoOperEnableQuery(const Command&, std::string&);
    bool DoStatusPreset(const Command&, std::string&);
    bool DoCatalogQuery(const Command&, std::string&);
    bool DoSelect(const Command&, std::string&);
    bool DoSelectQuery(const Command&, std::string&);
    bool DoCorrectionState(const Command&, std::string&);
    bool DoCorrectionStateQuery(const Command&, std::string&);
    bool DoReferenceFactor(const Command&, std::string&);
    bool DoReferenceFactorQuery(const Command&, std::string&);
    bool DoCalibrateQuery(const Command&, std::string&);
    bool DoUnit(const Command&, std::string&);
    bool DoUnitQuery(const Command&, std::string&);
    bool DoMeasureQuery(const Command&, std::string&);
    bool DoRosc(const Command&, std::string&);
    bool DoRoscQuery(const Command&, std::string&);
    bool DoAbort(const Command&, std::string&);

    bool ReadBoolean(const Command& command, bool& value);
    bool ReadInteger(const Command& command, int low, int high, int& value);
    void SetQuestionable(std::uint16_t bit, bool on);
    void SetOperation(std::uint16_t bit, bool on);
    void ResetSettings();
    double SensedPower() const;
    double SensorEfficiency(double frequencyHz) const;
    double Noise(std::uint64_t index) const;

    ModelConfig m_config;
    std::vector<int> m_faultMatches;
    Clock::duration m_pendingDelay{0};
    bool m_commandError = false;

    // Settings that *RST restores.
    bool m_roscOn = false;
    bool m_tableCorrection = false;
    double m_referenceFactor = 100.0;
    PowerUnit m_unit = PowerUnit::Watt;
    std::string m_selectedTable = "TBL100PCT";

    // Calibration state of the sensor.
    bool m_calibrated = false;
    double m_gainError = 0;
    double m_zeroOffset = 0;
    std::uint64_t m_measurements = 0;

    // Status.
    std::uint8_t m_eventStatus = 0;
    std::uint8_t m_eventEnable = 0;
    std::uint8_t m_serviceEnable = 0;
    std::uint16_t m_quesEvent = 0;
    std::uint16_t m_quesCondition = 0;
    std::uint16_t m_quesEnable = 0;
    std::uint16_t m_operEvent = 0;
    std::uint16_t m_operCondition = 0;
    std::uint16_t m_operEnable = 0;
    std::deque<QueuedError> m_errors;
};

// Status register bits of the model.
inline constexpr std::uint16_t kQuesPower = 1u << 3;
inline constexpr std::uint16_t kQuesCalibration = 1u << 8;
inline constexpr std::uint16_t kQuesClipped = 1u << 14;
inline constexpr std::uint16_t kOperWaitingForTrigger = 1u << 5;
inline constexpr std::uint8_t kEsrOperationComplete = 1u << 0;
inline constexpr std::uint8_t kEsrQueryError = 1u << 2;
inline constexpr std::uint8_t kEsrDeviceError = 1u << 3;
inline constexpr std::uint8_t kEsrExecutionError = 1u << 4;
inline constexpr std::uint8_t kEsrCommandError = 1u << 5;
inline constexpr std::uint8_t kEsrPowerOn = 1u << 7;

} // namespace sim
