/*
 * Drives the instrument model directly, without process or socket: a message goes into Receive,
 * and the test looks at the text, delay and fault that come back and at the error queue and status
 * registers left behind. Two tables cover single exchanges and named scenarios. The other tests
 * cover calibration, correction factors, noise and fault rules, mostly by changing a ModelConfig
 * before the model is built from it. Each test makes its own model, because settings, errors and
 * latched events stay in it from one message to the next.
 */
#include "simulator/M7203Model.h"
#include "TableTest.h"
#include "simulator/ScpiErrors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using sfp_test::PrintTo;
using sim::M7203Model;

// Sends a message and gives the response less its line end ("" for none).
std::string Ask(M7203Model& model, const std::string& message) {
    // Only the text is kept; tests that care about the delay or the fault call Receive themselves.
    std::string text = model.Receive(message).text;
    if (!text.empty()) {
        // An answer that is not empty must end in a line feed, so every use of this helper checks
        // that too.
        EXPECT_EQ(text.back(), '\n');
        text.pop_back();
    }
    return text;
}

// Lists the queue from the oldest error to the newest. Unlike SYST:ERR?, it takes nothing out, so
// it can be called before and after other checks.
std::vector<int> ErrorNumbers(const M7203Model& model) {
    std::vector<int> numbers;
    for (const auto& e : model.ErrorQueue()) {
        numbers.push_back(e.number);
    }
    return numbers;
}

// One message with the state it needs and the state it leaves. The errors and the event bits are
// those after the message itself, so a query that reads the queue or the register has already
// changed them.
struct ExchangeCase {
    const char* name;
    std::vector<std::string> before; // sent first; their answers are not looked at
    const char* message;
    const char* answer;      // null: any answer
    std::vector<int> errors; // the error queue afterwards
    int esr;                 // the error bits of *ESR afterwards
};

class Exchange : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(Exchange, AnswersAndQueuesErrors) {
    M7203Model model;
    // Each row starts with an empty error queue and a cleared event register.
    Ask(model, "*CLS");
    for (const auto& m : GetParam().before) {
        Ask(model, m);
    }
    const std::string answer = Ask(model, GetParam().message);
    if (GetParam().answer != nullptr) {
        EXPECT_EQ(answer, GetParam().answer);
    }
    EXPECT_EQ(ErrorNumbers(model), GetParam().errors);
    // The mask 0x3C is 4 + 8 + 16 + 32: query, device, execution and command error. It leaves out
    // the other bits, such as power-on (128).
    EXPECT_EQ(model.EventStatus() & 0x3C, GetParam().esr);
}

// In ErrorQueueFirstInFirstOut, FOO queues -113 and sets 32, and CAL:RCF 0 queues -222 and sets
// 16. SYST:ERR? then takes out the older -113, so -222 remains, while the event bits stay at 48.
// In StatusByteEventSummary the status byte is 36: 4 for the waiting error and 32 because *ESE
// lets the command error through. A header after ";" continues the path of the one before it,
// which is why RCF? follows CAL:CSET? without CAL, and ":" starts again at the root.
INSTANTIATE_TEST_SUITE_P(
    Table, Exchange,
    ::testing::Values(
        ExchangeCase{"Identification", {}, "*IDN?", "VELMORAN,M7203,MY00000001,A.01.00", {}, 0},
        ExchangeCase{"LongFormsInLowerCase", {}, "calibration:rcfactor?", "+1.00000E+02", {}, 0},
        ExchangeCase{"FactorSetAndRead", {"CAL:RCF 97.5"}, "CAL:RCF?", "+9.75000E+01", {}, 0},
        ExchangeCase{"FactorOutOfRange", {"CAL:RCF 151"}, "CAL:RCF?", "+1.00000E+02", {-222}, 16},
        ExchangeCase{"FactorNotANumber", {"CAL:RCF \"x\""}, "CAL:RCF?", "+1.00000E+02", {-104}, 32},
        ExchangeCase{"FactorMissing", {"CAL:RCF"}, "*OPC?", "1", {-109}, 32},
        ExchangeCase{"CorrectionStateOptionalNode", {"CAL:CSET:STAT ON"}, "CAL:CSET?", "1", {}, 0},
        ExchangeCase{
            "CorrectionStateNumeric", {"CAL:CSET 1", "CAL:CSET 0"}, "CAL:CSET:STATE?", "0", {}, 0},
        ExchangeCase{"BooleanWord", {"OUTP:ROSC MAYBE"}, "OUTP:ROSC?", "0", {-224}, 16},
        ExchangeCase{"OscillatorOn", {"OUTP:ROSC:STAT ON"}, "OUTPUT:ROSCILLATOR?", "1", {}, 0},
        ExchangeCase{"UnitDbm", {"UNIT:POW DBM"}, "UNIT:POWER?", "DBM", {}, 0},
        ExchangeCase{"UnitIllegal", {"UNIT:POW V"}, "UNIT:POW?", "W", {-224}, 16},
        ExchangeCase{
            "Catalogue", {}, "MEM:CAT?", "\"TBL100PCT\",\"HF_SENSOR\",\"MW_SENSOR\"", {}, 0},
        ExchangeCase{"SelectTable", {"MEM:SEL \"HF_SENSOR\""}, "MEM:SEL?", "\"HF_SENSOR\"", {}, 0},
        ExchangeCase{"SelectSingleQuoted",
                     {"MEM:SEL 'MW_SENSOR'"},
                     "MEMORY:SELECT?",
                     "\"MW_SENSOR\"",
                     {},
                     0},
        ExchangeCase{
            "SelectUnknownTable", {"MEM:SEL \"NOPE\""}, "MEM:SEL?", "\"TBL100PCT\"", {-224}, 16},
        ExchangeCase{
            "SelectUnquoted", {"MEM:SEL HF_SENSOR"}, "MEM:SEL?", "\"TBL100PCT\"", {-104}, 32},
        ExchangeCase{"UndefinedHeaderAnswersNothing", {}, "FOO?", "", {-113}, 32},
        ExchangeCase{"QueryWithParameterAnswersNothing", {}, "*IDN? 5", "", {-108}, 32},
        ExchangeCase{"CommandErrorSkipsTheRest", {}, "FOO;*IDN?", "", {-113}, 32},
        ExchangeCase{"ExecutionErrorGoesOn", {}, "CAL:RCF 0;*OPC?", "1", {-222}, 16},
        ExchangeCase{"TwoQueriesOneMessage", {}, "*OPC?;CAL:CSET?", "1;0", {}, 0},
        ExchangeCase{"MeasureBadFrequencyAnswersOverRange",
                     {},
                     "MEAS? AUTO,DEF,0",
                     "+9.91000E+37",
                     {-222},
                     16},
        ExchangeCase{
            "MeasureTooManyParametersAnswersNothing", {}, "MEAS? DEF,DEF,50e6,1", "", {-108}, 32},
        ExchangeCase{"MeasureStringParameterAnswersNothing", {}, "MEAS? \"x\"", "", {-104}, 32},
        ExchangeCase{"ErrorQueueFirstInFirstOut",
                     {"FOO", "CAL:RCF 0"},
                     "SYST:ERR?",
                     "-113,\"Undefined header\"",
                     {-222},
                     48},
        ExchangeCase{"ErrorQueueEmpty", {}, "SYSTEM:ERROR:NEXT?", "0,\"No error\"", {}, 0},
        ExchangeCase{"EsrReadClears", {"FOO", "*ESR?"}, "*ESR?", "0", {-113}, 0},
        ExchangeCase{"ClsClearsQueueAndEsr", {"FOO", "*CLS"}, "*ESR?", "0", {}, 0},
        ExchangeCase{"EseRoundTrip", {"*ESE 60"}, "*ESE?", "60", {}, 0},
        ExchangeCase{"EseOutOfRange", {"*ESE 256"}, "*ESE?", "0", {-222}, 16},
        ExchangeCase{"StatusByteErrorQueueBit", {"FOO"}, "*STB?", "4", {-113}, 32},
        ExchangeCase{"StatusByteEventSummary", {"*ESE 32", "FOO"}, "*STB?", "36", {-113}, 32},
        ExchangeCase{"ResetRestoresSettings",
                     {"OUTP:ROSC ON", "CAL:CSET ON", "CAL:RCF 50", "UNIT:POW DBM", "*RST"},
                     "OUTP:ROSC?;:CAL:CSET?;RCF?;:UNIT:POW?",
                     "0;0;+1.00000E+02;W",
                     {},
                     0},
        ExchangeCase{
            "QuestionableEnable", {"STAT:QUES:ENAB 16392"}, "STAT:QUES:ENAB?", "16392", {}, 0},
        ExchangeCase{"StatusPreset",
                     {"STAT:QUES:ENAB 8", "STAT:OPER:ENAB 32", "STAT:PRES"},
                     "STAT:QUES:ENAB?;:STAT:OPER:ENAB?",
                     "0;0",
                     {},
                     0},
        ExchangeCase{"WaitingForTriggerAfterPowerOn", {}, "STAT:OPER:COND?", "32", {}, 0},
        ExchangeCase{"AbortStopsWaiting", {"ABOR"}, "STAT:OPER:COND?", "0", {}, 0},
        ExchangeCase{"MeasureLatchesTriggerEvent",
                     {"ABORT", "STAT:OPER?", "MEAS?"},
                     "STAT:OPER:EVEN?",
                     "32",
                     {},
                     0},
        ExchangeCase{"SelfTestPasses", {}, "*TST?", "0", {}, 0},
        // Numeric parameters: MINimum, MAXimum, DEFault, units, non-decimal numbers.
        ExchangeCase{"FactorMinimum", {"CAL:RCF MIN"}, "CAL:RCF?", "+1.00000E+00", {}, 0},
        ExchangeCase{
            "FactorMaximumLongForm", {"CAL:RCF maximum"}, "CAL:RCF?", "+1.50000E+02", {}, 0},
        ExchangeCase{
            "FactorDefault", {"CAL:RCF 50", "CAL:RCF DEF"}, "CAL:RCF?", "+1.00000E+02", {}, 0},
        ExchangeCase{"FactorInPercent", {"CAL:RCF 97.5PCT"}, "CAL:RCF?", "+9.75000E+01", {}, 0},
        ExchangeCase{"FactorInHertz", {"CAL:RCF 97.5 HZ"}, "CAL:RCF?", "+1.00000E+02", {-131}, 32},
        ExchangeCase{"EnableTakesNoUnit", {"*ESE 32 V"}, "*ESE?", "0", {-138}, 32},
        ExchangeCase{"EnableWordIsNoNumber", {"*ESE ON"}, "*ESE?", "0", {-104}, 32},
        ExchangeCase{"EnableMaximum", {"*ESE MAX"}, "*ESE?", "255", {}, 0},
        ExchangeCase{"EnableHexadecimal", {"*ESE #H2c"}, "*ESE?", "44", {}, 0},
        ExchangeCase{"EnableOctal", {"STAT:QUES:ENAB #Q777"}, "STAT:QUES:ENAB?", "511", {}, 0},
        ExchangeCase{"EnableBinary", {"STAT:OPER:ENAB #B100000"}, "STAT:OPER:ENAB?", "32", {}, 0},
        ExchangeCase{"BadHexadecimalDigit", {"*ESE #H2G"}, "*ESE?", "0", {-102}, 32},
        ExchangeCase{"MeasureFrequencyInUnknownUnit", {}, "MEAS? AUTO,DEF,50 MV", "", {-131}, 32},
        ExchangeCase{"MeasureFrequencyMaximumIsInRange",
                     {},
                     "MEAS? AUTO,DEF,MAX;:SYST:ERR?",
                     nullptr,
                     {},
                     0},
        // The SYSTem subsystem.
        ExchangeCase{"Version", {}, "SYST:VERS?", "1999.0", {}, 0},
        ExchangeCase{"ErrorCount", {"FOO", "BAR?"}, "SYST:ERR:COUN?", "2", {-113, -113}, 32},
        ExchangeCase{"ErrorAllEmptiesTheQueue",
                     {"FOO", "CAL:RCF 0"},
                     "SYSTEM:ERROR:ALL?",
                     "-113,\"Undefined header\",-222,\"Data out of range\"",
                     {},
                     48},
        ExchangeCase{"ErrorAllOfAnEmptyQueue", {}, "SYST:ERR:ALL?", "0,\"No error\"", {}, 0},
        // Header suffixes: the meter's one channel is 1.
        ExchangeCase{"SuffixOneAccepted", {"OUTP1:ROSC ON"}, "OUTP:ROSC1?", "1", {}, 0},
        ExchangeCase{"OtherSuffixRefused", {"OUTP2:ROSC ON"}, "OUTP:ROSC?", "0", {-114}, 32},
        ExchangeCase{"SuffixOnAnUnknownHeader", {}, "FOO2?", "", {-113}, 32},
        // Message available while a response of the message waits.
        ExchangeCase{"StatusByteSeesWaitingOutput",
                     {},
                     "*IDN?;*STB?",
                     "VELMORAN,M7203,MY00000001,A.01.00;16",
                     {},
                     0},
        ExchangeCase{"StatusByteAloneHasNoOutputWaiting", {}, "*STB?", "0", {}, 0},
        // Transition filters.
        ExchangeCase{"FallingEdgeLatchesWithTheNegativeFilter",
                     {"STAT:OPER:NTR 32", "STAT:OPER:PTR 0", "STAT:OPER?", "ABOR"},
                     "STAT:OPER?",
                     "32",
                     {},
                     0},
        ExchangeCase{"NoPositiveFilterLatchesNoRise",
                     {"STAT:OPER:PTR 0", "STAT:OPER?", "MEAS?"},
                     "STAT:OPER:EVEN?",
                     "0",
                     {},
                     0},
        ExchangeCase{"FilterDefaults", {}, "STAT:QUES:PTR?;NTR?", "32767;0", {}, 0},
        ExchangeCase{"PresetRestoresTheFilters",
                     {"STAT:OPER:PTR 0", "STAT:OPER:NTR 5", "STAT:PRES"},
                     "STAT:OPER:PTR?;NTR?",
                     "32767;0",
                     {},
                     0},
        ExchangeCase{"PositiveFilterDefault",
                     {"STAT:QUES:PTR 0", "STAT:QUES:PTRANSITION DEF"},
                     "STAT:QUES:PTR?",
                     "32767",
                     {},
                     0}),
    sfp_test::RowName());

TEST(M7203Model, PowerOnSetsPowerOnBitOnly) {
    M7203Model model;
    // No *CLS goes first, as it would clear the very bit under test. The whole register is
    // compared, so 128 means that no other bit is set, and the second query shows that reading
    // cleared it.
    EXPECT_EQ(Ask(model, "*ESR?"), "128");
    EXPECT_EQ(Ask(model, "*ESR?"), "0");
}

TEST(M7203Model, TransportErrorsAreQueryErrors) {
    M7203Model model;
    // Clears the power-on bit, so that the register can be compared as a whole below.
    Ask(model, "*CLS");
    // ReportError enters errors that no command caused, such as those of the connection. They take
    // the same way as a command's errors, into both the queue and the event register.
    model.ReportError(sim::kErrQueryInterrupted);
    model.ReportError(sim::kErrQueryUnterminated);
    EXPECT_EQ(ErrorNumbers(model), (std::vector<int>{-410, -420}));
    EXPECT_EQ(model.EventStatus(), sim::kEsrQueryError);
    // The older error is read first.
    EXPECT_EQ(Ask(model, "SYST:ERR?"), "-410,\"Query INTERRUPTED\"");
}

TEST(M7203Model, ErrorQueueOverflowReplacesTheLastEntry) {
    M7203Model model;
    // The count must be larger than kErrorQueueSize, or the queue does not overflow. It is also
    // the reason that the assertion below can expect a full queue.
    for (int i = 0; i < 40; ++i) {
        Ask(model, "FOO");
    }
    const auto errors = ErrorNumbers(model);
    ASSERT_EQ(errors.size(), M7203Model::kErrorQueueSize);
    EXPECT_EQ(errors.front(), -113);
    // The overflow error takes the place of the newest entry, and later errors are dropped. The
    // entry before it is still -113, so a long overflow leaves one such mark and not several.
    EXPECT_EQ(errors.back(), -350);
    EXPECT_EQ(errors[errors.size() - 2], -113);
    EXPECT_NE(model.EventStatus() & sim::kEsrDeviceError, 0);
}

TEST(M7203Model, ReadingAnswerDoesNotChangeState) {
    M7203Model model;
    // Leaves one error and its event bit behind, so that there is something the calls below could
    // disturb.
    Ask(model, "FOO");
    const auto errors = ErrorNumbers(model);
    const auto esr = model.EventStatus();
    for (int i = 0; i < 3; ++i) {
        model.StatusByte(true);
        model.ExpectedReading(1e9);
        model.ErrorQueue();
    }
    EXPECT_EQ(ErrorNumbers(model), errors);
    EXPECT_EQ(model.EventStatus(), esr);
}

// The number is in the unit set by UNIT:POW, watts at first. An empty answer makes std::stod
// throw, which fails the test.
double Measure(M7203Model& model, const std::string& query = "MEAS?") {
    return std::stod(Ask(model, query));
}

TEST(M7203Model, ReferenceReadsOneMilliwattAfterCalibration) {
    sim::ModelConfig config;
    // Without noise the readings can be compared within a very small tolerance.
    config.scenario.noisePercent = 0;
    M7203Model model(config);
    Ask(model, "OUTP:ROSC ON");
    const double before = Measure(model);
    // The gain error must be more than 0.01 % of the milliwatt. Without this check, a model that
    // needs no calibration would pass the test as well.
    EXPECT_GT(std::abs(before - 1e-3), 1e-7) << "an uncalibrated sensor has a gain error";
    // The answer 0 means success; a failed calibration answers 1, as the calibration-fails
    // scenario shows.
    EXPECT_EQ(Ask(model, "CAL:ALL?"), "0");
    EXPECT_TRUE(model.Calibrated());
    EXPECT_NEAR(Measure(model), 1e-3, 1e-12);
    Ask(model, "UNIT:POW DBM");
    // One milliwatt is 0 dBm.
    EXPECT_NEAR(Measure(model), 0.0, 1e-6);
}

TEST(M7203Model, CalibrationTakesItsTime) {
    sim::ModelConfig config;
    config.scenario.calibrationTime = std::chrono::milliseconds(1500);
    M7203Model model(config);
    // The time is part of the reply, for the caller to observe. The *OPC? after it has none, so
    // the delay belongs to the calibration's reply and not to the model.
    EXPECT_EQ(model.Receive("CAL?").delay, std::chrono::milliseconds(1500));
    EXPECT_EQ(model.Receive("*OPC?").delay, sim::Clock::duration::zero());
}

TEST(M7203Model, CorrectionFactorScalesTheReading) {
    sim::ModelConfig config;
    config.scenario.noisePercent = 0;
    M7203Model model(config);
    // What is left is the noise floor of a few tens of picowatts.
    constexpr double kFloor = 1e-10;
    // Removes the sensor's gain error, which would otherwise mix with the factors compared below.
    Ask(model, "CAL?");
    // The input: -30 dBm at 1 GHz, seen through the sensor's 98.7 %.
    const double atFull = Measure(model, "MEAS? AUTO,DEF,1e9");
    // The factor is still its default of 100 %, so nothing is corrected and the reading is 0.987
    // microwatts.
    EXPECT_NEAR(atFull, 1e-6 * 0.987, kFloor);
    Ask(model, "CAL:RCF 98.7");
    // The reading is divided by the factor: 0.987 / 0.987 gives the full microwatt.
    EXPECT_NEAR(Measure(model, "MEAS? AUTO,DEF,1e9"), 1e-6, kFloor);
    // With the sensor's own table the frequency decides, and the factor is not used.
    Ask(model, "CAL:RCF 50;CSET ON;:MEM:SEL \"HF_SENSOR\"");
    // Had the factor of 50 % been used, the reading would be 1.974 microwatts.
    EXPECT_NEAR(Measure(model, "MEAS? AUTO,DEF,1e9"), 1e-6, kFloor);
    // The table's factor here is 98.15 %, while the signal is still lowered to 98.7 %, so about
    // 1.0056 microwatts are expected. The difference from one microwatt is some fifty times
    // kFloor, enough to show that the factor changed with the frequency.
    EXPECT_NEAR(Measure(model, "MEAS? AUTO,DEF,1.5e9"), 1e-6 * 0.987 / (98.7 - 0.55) * 100, kFloor);
    EXPECT_EQ(model.QuestionableConditionRegister() & sim::kQuesClipped, 0);
}

TEST(M7203Model, FrequencyOutsideTheTableIsClipped) {
    M7203Model model;
    Ask(model, "CAL:CSET ON;:MEM:SEL \"HF_SENSOR\"");
    Ask(model, "MEAS? AUTO,DEF,1.5"); // 1.5 Hz, below the table
    // The condition register follows the latest measurement, while the event register keeps the
    // bit until it is read.
    EXPECT_NE(model.QuestionableConditionRegister() & sim::kQuesClipped, 0);
    EXPECT_EQ(Ask(model, "STAT:QUES?"), std::to_string(sim::kQuesClipped));
    Ask(model, "MEAS? AUTO,DEF,1e9");
    EXPECT_EQ(model.QuestionableConditionRegister() & sim::kQuesClipped, 0);
    // This needs two things: the query above cleared the event, and the condition's fall was not
    // latched, since the negative transition filter is 0 by default.
    EXPECT_EQ(Ask(model, "STAT:QUES?"), "0") << "reading the event register cleared it";
}

TEST(M7203Model, NoiseIsReproducibleForASeed) {
    // Builds a new model for each call, so a series depends on the seed alone and not on earlier
    // readings. The answers are compared as text, so a difference has to show in the digits that
    // are printed.
    const auto readings = [](std::uint64_t seed) {
        sim::ModelConfig config;
        config.seed = seed;
        M7203Model model(config);
        std::vector<std::string> out;
        for (int i = 0; i < 5; ++i) {
            out.push_back(Ask(model, "MEAS?"));
        }
        return out;
    };
    EXPECT_EQ(readings(7), readings(7));
    EXPECT_NE(readings(7), readings(8));
    const auto seven = readings(7);
    EXPECT_NE(seven[0], seven[1]) << "successive readings differ by their noise";
}

// A named scenario with one message and what it must leave behind. The last field is the whole
// questionable condition register, so a bit that is not expected fails the row.
struct ScenarioCase {
    const char* name;
    const char* scenario;
    const char* message;
    const char* answer;
    std::vector<int> errors;
    std::uint16_t questionable;
};

class Scenarios : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(Scenarios, InjectTheirFault) {
    sim::ModelConfig config;
    // NamedScenario gives an empty optional for an unknown name, so every row must use a name that
    // exists.
    config.scenario = *sim::NamedScenario(GetParam().scenario);
    // Set after the scenario has been copied in, as the copy would overwrite it.
    config.scenario.calibrationTime = std::chrono::milliseconds(0);
    M7203Model model(config);
    // No *CLS is sent first, unlike in Exchange: it would wipe out the errors that power-on-errors
    // puts in the queue.
    const std::string answer = Ask(model, GetParam().message);
    if (GetParam().answer != nullptr) {
        EXPECT_EQ(answer, GetParam().answer);
    }
    EXPECT_EQ(ErrorNumbers(model), GetParam().errors);
    EXPECT_EQ(model.QuestionableConditionRegister(), GetParam().questionable);
}

// The failed calibration shows in three places: the answer 1, the error -200 and the register's
// bit 256. The failed self-test shows in its answer alone, so its row expects no error and a
// register of 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Scenarios,
    ::testing::Values(
        ScenarioCase{"PowerOnErrors", "power-on-errors", "*OPC?", "1", {-310, -230}, 0},
        ScenarioCase{"CalibrationFails", "calibration-fails", "CAL?", "1", {-200}, 256},
        ScenarioCase{"SelfTestFails", "self-test-fails", "*TST?", "4", {}, 0}),
    sfp_test::RowName());

TEST(M7203Model, OverRangeReadingIsStillGiven) {
    sim::ModelConfig config;
    config.scenario = *sim::NamedScenario("over-range");
    M7203Model model(config);
    // The reading must be a number above 0.1 W even though it is marked as questionable.
    EXPECT_GT(Measure(model), 0.1);
    EXPECT_NE(model.QuestionableConditionRegister() & sim::kQuesPower, 0);
}

TEST(M7203Model, NoInputReadsOnlyTheFloor) {
    sim::ModelConfig config;
    config.scenario = *sim::NamedScenario("no-input");
    M7203Model model(config);
    Ask(model, "CAL?");
    // The noise is left on here, so the limit is wider than in the tests without it, and the sign
    // of the reading is left open.
    EXPECT_LT(std::abs(Measure(model)), 1e-9);
}

TEST(M7203Model, FaultRulesCountTheirMatches) {
    sim::ModelConfig config;
    // The first number is how many matches pass before the rule acts, the second how often it then
    // acts; -1 sets no limit. With 1 and 2, the first MEAS? passes, the second and third never
    // answer, and the fourth passes again.
    config.scenario.faults.push_back({"MEAS*", 1, 2, sim::FaultAction::Never, {}});
    config.scenario.faults.push_back({"*TST?", 0, -1, sim::FaultAction::Drop, {}});
    config.scenario.faults.push_back(
        {"*IDN?", 0, -1, sim::FaultAction::Delay, std::chrono::milliseconds(250)});
    M7203Model model(config);
    using Fault = sim::Reply::Fault;
    EXPECT_EQ(model.Receive("MEAS?").fault, Fault::None) << "the first match passes";
    // The pattern matches whatever the case of the letters, and this query counts as the second
    // match.
    EXPECT_EQ(model.Receive("meas?").fault, Fault::Never);
    EXPECT_EQ(model.Receive("MEAS?").fault, Fault::Never);
    EXPECT_EQ(model.Receive("MEAS?").fault, Fault::None) << "two times only";
    EXPECT_EQ(model.Receive("*TST?").fault, Fault::Drop);
    const auto delayed = model.Receive("*IDN?");
    // A delay is not reported as a fault: the answer comes complete, only later.
    EXPECT_EQ(delayed.fault, Fault::None);
    EXPECT_EQ(delayed.delay, std::chrono::milliseconds(250));
    EXPECT_FALSE(delayed.text.empty());
}

// The frequency of a measurement in every form it may take reads alike.
TEST(M7203Model, FrequencyUnitsAndWordsGiveTheSameReading) {
    // Each form gets a new model without noise, so the same frequency gives the same text, and the
    // answers can be compared as strings.
    const auto reading = [](const std::string& frequency) {
        sim::ModelConfig config;
        config.scenario.noisePercent = 0;
        M7203Model model(config);
        // With the table in use the reading depends on the frequency. With the single factor, a
        // form that was read wrongly could go unnoticed.
        Ask(model, "CAL:CSET ON;:MEM:SEL \"HF_SENSOR\"");
        const std::string answer = Ask(model, "MEAS? AUTO,DEF," + frequency);
        // A unit that is not understood queues an error, so this names the form that failed.
        EXPECT_TRUE(model.ErrorQueue().empty()) << frequency;
        return answer;
    };
    // A number without a unit is in hertz. The default frequency is the same 50 MHz, so DEF
    // belongs in the list.
    const std::string expected = reading("50e6");
    for (const char* form :
         {"50MHZ", "50 MHZ", "50mhz", "0.05GHZ", "50000 KHZ", "5E7HZ", "DEF", "DEFAULT"}) {
        EXPECT_EQ(reading(form), expected) << form;
    }
    // Shows that the reading does change with the frequency; otherwise the comparisons above would
    // hold for any value.
    EXPECT_NE(reading("MIN"), expected);
}

// A fault rule looks at each command's header, wherever it stands in the message.
TEST(M7203Model, FaultRulesMatchEachCommandsHeader) {
    sim::ModelConfig config;
    config.scenario.faults.push_back({"MEAS*", 0, -1, sim::FaultAction::Never, {}});
    M7203Model model(config);
    using Fault = sim::Reply::Fault;
    // One matching command is enough to mark the reply to the whole message, even when it is not
    // the first.
    EXPECT_EQ(model.Receive("*CLS;MEAS?").fault, Fault::Never);
    EXPECT_EQ(model.Receive(" MEAS?").fault, Fault::Never);
    // The pattern's star covers the rest of a longer header, and the parameters do not get in the
    // way.
    EXPECT_EQ(model.Receive("meas:pow:ac? auto,def,1e9").fault, Fault::Never);
    EXPECT_EQ(model.Receive("*IDN?").fault, Fault::None);
    EXPECT_EQ(model.Receive("SYST:ERR?;*OPC?").fault, Fault::None);
}

TEST(M7203Model, UnknownScenarioName) {
    // An unknown name gives an empty optional, not the normal scenario, so a caller can tell a
    // mistyped name.
    EXPECT_FALSE(sim::NamedScenario("no-such-thing"));
}

} // namespace
