// A model of the M7203 power meter as a SCPI instrument: it takes program
// messages and gives response messages, with the IEEE 488.2 status model, a
// seeded physical model of the sensor, and fault scenarios that tests and
// bus files choose by name.
#pragma once

#include "simulator/MessageDevice.h"
#include "simulator/Scenarios.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct Command;
struct Parameter;

struct ModelConfig {
    std::string serial = "MY00000001";
    std::uint64_t seed = 1;
    Scenario scenario;
};

enum class PowerUnit { Watt, Dbm };

// Correction tables stored in the instrument: frequency in Hz, factor in percent.
struct CorrectionTable {
    std::string name;
    std::vector<std::pair<double, double>> points;
};

// A SCPI status register: condition, event with its transition filters, and
// the enable mask that makes its summary bit.
struct StatusRegister {
    static constexpr std::uint16_t kAllPositive = 0x7FFF;

    std::uint16_t condition = 0;
    std::uint16_t event = 0;
    std::uint16_t enable = 0;
    std::uint16_t positive = kAllPositive; // PTRansition: rising bits latch
    std::uint16_t negative = 0;            // NTRansition: falling bits latch

    // Sets or clears condition bits; the filters decide which changes latch.
    void Set(std::uint16_t bits, bool on);
    // The event register, cleared by the read.
    std::uint16_t TakeEvent();
    bool Summary() const { return (event & enable) != 0; }
    // STATus:PRESet: no enable, every rising edge latches.
    void Preset();
};

class M7203Model : public MessageDevice {
public:
    static constexpr std::size_t kErrorQueueSize = 30;
    static constexpr double kOverRange = 9.91e37;

    explicit M7203Model(ModelConfig config = {});

    Reply ReceiveMessage(std::string_view programMessage, bool outputWaiting) override;
    void ReportError(int number) override { QueueError(number); }
    std::uint8_t StatusByte(bool messageAvailable) const override;
    void Trigger() override;

    // Executes one program message with no output waiting.
    Reply Receive(std::string_view programMessage) { return ReceiveMessage(programMessage, false); }

    // Read-only views; none changes the state.
    const ModelConfig& Config() const { return m_config; }
    bool ReferenceOscillatorOn() const { return m_roscOn; }
    bool TableCorrection() const { return m_tableCorrection; }
    double ReferenceFactor() const { return m_referenceFactor; }
    PowerUnit Unit() const { return m_unit; }
    const std::string& SelectedTable() const { return m_selectedTable; }
    bool Calibrated() const { return m_calibrated; }
    std::uint8_t EventStatus() const { return m_eventStatus; }
    std::uint16_t QuestionableEventRegister() const { return m_questionable.event; }
    std::uint16_t QuestionableConditionRegister() const { return m_questionable.condition; }
    std::uint16_t OperationEventRegister() const { return m_operation.event; }
    std::uint16_t OperationConditionRegister() const { return m_operation.condition; }
    const std::deque<QueuedError>& ErrorQueue() const { return m_errors; }
    static const std::vector<CorrectionTable>& Tables();

    // The power the sensor would report now, in watts, before the unit is applied.
    double ExpectedReading(double frequencyHz) const;

    void QueueError(int number, std::string message = {});

private:
    struct Entry;
    struct NumericRange;
    using Handler = bool (M7203Model::*)(const Command&, std::string&);
    using RegisterHandler = bool (M7203Model::*)(const Command&, std::string&, StatusRegister&,
                                                 std::uint16_t StatusRegister::*);
    static const std::vector<Entry>& CommandTable();

    // False when the command failed; m_commandError tells a -1xx error.
    bool Execute(const Command& command, std::string& response, Clock::duration& delay);
    // The fault of the first rule that this command's header makes fire.
    const FaultRule* MatchFault(const Command& command);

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
    bool DoTrg(const Command&, std::string&);
    bool DoTstQuery(const Command&, std::string&);
    bool DoWai(const Command&, std::string&);
    bool DoErrorQuery(const Command&, std::string&);
    bool DoErrorAllQuery(const Command&, std::string&);
    bool DoErrorCountQuery(const Command&, std::string&);
    bool DoVersionQuery(const Command&, std::string&);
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
    // The status registers, each field by its member.
    bool DoRegisterEventQuery(const Command&, std::string&, StatusRegister&,
                              std::uint16_t StatusRegister::*);
    bool DoRegisterRead(const Command&, std::string&, StatusRegister&,
                        std::uint16_t StatusRegister::*);
    bool DoRegisterWrite(const Command&, std::string&, StatusRegister&,
                         std::uint16_t StatusRegister::*);

    bool ReadBoolean(const Command& command, bool& value);
    // A number within the range, MINimum, MAXimum or DEFault, in one of the
    // range's units; queues the error and gives false otherwise.
    bool ReadNumber(const Parameter& parameter, const NumericRange& range, double& value);
    bool ReadInteger(const Command& command, int low, int high, int defaultValue, int& value);
    void ResetSettings();
    double SensedPower() const;
    double SensorEfficiency(double frequencyHz) const;
    double Noise(std::uint64_t index) const;

    ModelConfig m_config;
    std::vector<int> m_faultMatches;
    Clock::duration m_pendingDelay{0};
    bool m_commandError = false;
    bool m_messageAvailable = false; // while a message executes: a response waits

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
    StatusRegister m_questionable;
    StatusRegister m_operation;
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
