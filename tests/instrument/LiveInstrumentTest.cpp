/*
 * Runs CLiveInstrument against a fake driver library that notes its calls as text and plays back
 * scripted answers and statuses. A test scripts the driver, runs operations, then compares the
 * noted calls, the returned values and the status that TakeLastStatus hands over. The nested tests
 * set a hook that tries a second operation from inside a driver call, which reaches the busy guard
 * without a second thread. Several table suites build a driver and an instrument of their own for
 * each row. The tests at the end settle who owns the driver library: the instrument once it is
 * constructed, the caller when construction raises.
 */
#include "instrument/LiveInstrument.h"
#include "FakeDriver.h"
#include "FakeDriverSession.h"
#include "TableTest.h"
#include "framework/UserException.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using sfp_test::PrintTo;

using Calls = std::vector<std::string>;

class LiveInstrumentTest : public ::testing::Test {
protected:
    LiveInstrumentTest() : m_driver(FAKE_DRIVER_PATH) {
        // The session is a local, so the pointer handed over is valid just until this constructor
        // returns.
        const ViSession session = kFakeDriverSession;
        m_instrument = std::make_unique<CLiveInstrument>(&session, m_driver.OpenHandle());
    }

    // Runs the operation and gives the status it left, or 0 when it did not raise.
    template <class Operation>
    ViStatus StatusOf(Operation&& operation) {
        try {
            operation();
        } catch (const CUserException&) {
            // Taking the status also resets it to 0, so a test has to use this return value and
            // cannot ask the instrument again.
            return m_instrument->TakeLastStatus();
        }
        // A positive status does not raise, so it gives 0 here as well and stays in the instrument
        // for a later TakeLastStatus.
        return 0;
    }

    // Declared before the instrument because the constructor takes the instrument's handle from
    // it. Members are destroyed in reverse order, so the instrument goes first and the driver
    // object is still there while it does.
    FakeDriver m_driver;
    std::unique_ptr<CLiveInstrument> m_instrument;
};

TEST_F(LiveInstrumentTest, IsLive) {
    EXPECT_EQ(m_instrument->IsLive(), 1);
}

// Nothing is scripted, so the test relies on the fake driver's default answers not raising. The
// number after a string query is the size of the answer buffer: 256 and 1024 match the limits of
// 255 and 1023 characters checked further down, with one place kept for the terminator.
TEST_F(LiveInstrumentTest, OperationsSendTheirScpi) {
    std::int32_t number = 0;
    std::int32_t result = 0;
    CatalogBuffer catalog{};
    m_instrument->Reset();
    m_instrument->QuestionableCondition(SB_CAL);
    m_instrument->OperationCondition(SB_TRIG);
    m_instrument->QueryComplete();
    m_instrument->ReadStatusByte();
    m_instrument->SetTimeout(20000);
    m_instrument->ReadErrorQueue(&number);
    m_instrument->ClearStatus();
    m_instrument->SelfTest(&result);
    m_instrument->ReadCatalog(catalog);
    m_instrument->CalibrateAll();
    m_instrument->SendCommand("UNIT:POW W");
    m_instrument->QueryString("MEM:SEL?");
    m_instrument->QueryCompleteUnguarded();
    // The whole list is compared in order, so an extra, missing or reordered driver call fails the
    // test too.
    EXPECT_EQ(
        m_driver.Calls(),
        (Calls{"cmd *RST", "cmdInt32_Q STAT:QUES:COND?", "cmdInt32_Q STAT:OPER:COND?",
               "cmdInt32_Q *OPC?", "cmdInt32_Q *STB?", "timeOut 20000", "cmdString_Q SYST:ERR? 256",
               "cmd *CLS", "cmdInt32_Q *TST?", "cmdString_Q MEM:CAT? 1024", "cmdInt32_Q CAL:ALL?",
               "cmd UNIT:POW W", "cmdString_Q MEM:SEL? 256", "cmdInt32_Q *OPC?"}));
}

TEST_F(LiveInstrumentTest, NegativeStatusRaisesWithTheStatus) {
    m_driver.Script("*RST", "", VI_ERROR_TMO);
    EXPECT_EQ(StatusOf([&] { m_instrument->Reset(); }), VI_ERROR_TMO);
    // StatusOf took the status already, so this second take has to find 0.
    EXPECT_EQ(m_instrument->TakeLastStatus(), 0) << "TakeLastStatus resets the status";
}

// Only a negative status raises. VI_SUCCESS_MAX_CNT is positive, so the answer 68 is returned as
// usual and the status waits until it is taken once.
TEST_F(LiveInstrumentTest, PositiveStatusSucceedsAndIsKept) {
    m_driver.Script("*STB?", "68", VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(m_instrument->ReadStatusByte(), 68);
    EXPECT_EQ(m_instrument->TakeLastStatus(), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(m_instrument->TakeLastStatus(), 0);
}

// A usable answer is scripted together with the failure, so it is the status that decides and not
// the text. The two halves cover the string query and the integer query, which go through
// different driver functions.
TEST_F(LiveInstrumentTest, FailedQueryRaisesWithTheDriverStatus) {
    m_driver.Script("MEAS?", "+1.2", VI_ERROR_TMO);
    EXPECT_EQ(StatusOf([&] { m_instrument->QueryString("MEAS?"); }), VI_ERROR_TMO);
    m_driver.Script("STAT:QUES:EVEN?", "256", VI_ERROR_IO);
    EXPECT_EQ(StatusOf([&] { m_instrument->QuestionableEvent(SB_CAL, 1); }), VI_ERROR_IO);
}

// What one operation did when it was tried from inside a driver call.
struct NestedCall {
    // Needed by the hook to fetch the status of a refused operation, as the exception itself is
    // not examined.
    CLiveInstrument* instrument = nullptr;
    FakeDriver* driver = nullptr;
    std::function<void()> operation;
    // These defaults also describe a hook that did not run. A test that expects no raise therefore
    // needs a further sign, such as a call count above 0 or a changed result.
    bool raised = false;
    ViStatus status = 0;
    // Counts the calls made by the nested operation, without the outer call that triggered the
    // hook.
    int callsInside = 0;
};

// Called by the fake driver in the middle of an outer operation. The exception is caught here and
// turned into fields, since otherwise it would unwind through the driver call and break off the
// outer operation as well.
void RunNested(void* context) {
    auto* nested = static_cast<NestedCall*>(context);
    const auto before = nested->driver->Calls().size();
    try {
        nested->operation();
    } catch (const CUserException&) {
        nested->raised = true;
        // Taking the status at once resets it, so STATUS_BUSY does not stay behind in the
        // instrument while the outer operation finishes.
        nested->status = nested->instrument->TakeLastStatus();
    }
    nested->callsInside = static_cast<int>(nested->driver->Calls().size() - before);
}

class NestedCallTest : public LiveInstrumentTest {
protected:
    // Tries the operation from inside the next driver call.
    void TryInsideNextCall(std::function<void()> operation) {
        // Nothing runs yet: the operation is stored and the hook armed, and the test must then
        // make an outer call. Lambdas that capture locals by reference are fine as long as that
        // outer call happens in the same test body.
        m_nested.instrument = m_instrument.get();
        m_nested.driver = &m_driver;
        m_nested.operation = std::move(operation);
        m_driver.SetHook(RunNested, &m_nested);
    }

    // The hook holds the address of this record, so its results can be read once the outer call
    // has returned.
    NestedCall m_nested;
};

// Reset is the outer operation and SendCommand the nested one. The refusal must come before the
// driver is reached, so "*CLS" may not appear among the calls and just "*RST" is left.
TEST_F(NestedCallTest, BusyGuardRefusesANestedGuardedCall) {
    TryInsideNextCall([&] { m_instrument->SendCommand("*CLS"); });
    m_instrument->Reset();
    EXPECT_TRUE(m_nested.raised);
    EXPECT_EQ(m_nested.status, STATUS_BUSY);
    EXPECT_EQ(m_nested.callsInside, 0);
    EXPECT_EQ(m_driver.Calls(), Calls{"cmd *RST"});
    // The outer operation finished normally and the guard is open again.
    EXPECT_EQ(StatusOf([&] { m_instrument->ClearStatus(); }), 0);
}

// QueryString returns a pointer to text kept by the instrument. A nested query that got as far as
// storing its answer could replace the outer one, so it has to be refused before that: the result
// must be the text of "MEAS?" and not "other".
TEST_F(NestedCallTest, RefusedNestedCallLeavesTheRunningQuerysAnswerAlone) {
    m_driver.Script("MEAS?", "+1.50000E-03\n");
    m_driver.Script("OTHER?", "other");
    TryInsideNextCall([&] { m_instrument->QueryString("OTHER?"); });
    const std::string answer = m_instrument->QueryString("MEAS?");
    EXPECT_EQ(m_nested.status, STATUS_BUSY);
    EXPECT_EQ(answer, "+1.50000E-03\n");
    EXPECT_EQ(m_instrument->TakeLastStatus(), 0);
}

// Every operation, and whether the busy guard stands in its way.
struct GuardCase {
    const char* name;
    // Takes the base class, so one callable type fits every row whatever the operation returns;
    // the results are thrown away.
    std::function<void(CInstrument&)> operation;
    // True when the operation must raise STATUS_BUSY inside another one, false when it must reach
    // the driver all the same.
    bool guarded;
};

class BusyGuard : public NestedCallTest, public ::testing::WithParamInterface<GuardCase> {};

// SetTimeout serves as the outer operation for each row, its own row included, where it is tried
// inside itself.
TEST_P(BusyGuard, RefusesAGuardedOperationInsideAnotherAndLetsTheOthersPass) {
    TryInsideNextCall([&] { GetParam().operation(*m_instrument); });
    m_instrument->SetTimeout(1000);
    if (GetParam().guarded) {
        EXPECT_TRUE(m_nested.raised);
        EXPECT_EQ(m_nested.status, STATUS_BUSY);
        EXPECT_EQ(m_nested.callsInside, 0) << "refused without a driver call";
    } else {
        EXPECT_FALSE(m_nested.raised);
        // Above 0 and not exactly 1, because Abort makes three calls where the other unguarded
        // operations make one.
        EXPECT_GT(m_nested.callsInside, 0);
    }
    // Once the outer call is back, the same operation goes through.
    const auto before = m_driver.Calls().size();
    EXPECT_EQ(StatusOf([&] { GetParam().operation(*m_instrument); }), 0);
    // Status 0 alone would also fit an operation that did nothing, so the driver must have been
    // called again.
    EXPECT_GT(m_driver.Calls().size(), before);
}

// At namespace scope because the lambdas in the table capture nothing and still need somewhere to
// store a result. The values are not checked.
std::int32_t g_number = 0;
CatalogBuffer g_catalog{};

// The two event rows ask for a reread with 1. With 0 they would answer from the cache without a
// driver call, and the check that the repeated operation reaches the driver would fail.
INSTANTIATE_TEST_SUITE_P(
    Table, BusyGuard,
    ::testing::Values(
        GuardCase{"Reset", [](CInstrument& i) { i.Reset(); }, true},
        GuardCase{"QuestionableEvent", [](CInstrument& i) { i.QuestionableEvent(SB_CAL, 1); },
                  true},
        GuardCase{"QuestionableCondition", [](CInstrument& i) { i.QuestionableCondition(SB_CAL); },
                  true},
        GuardCase{"OperationEvent", [](CInstrument& i) { i.OperationEvent(SB_TRIG, 1); }, true},
        GuardCase{"OperationCondition", [](CInstrument& i) { i.OperationCondition(SB_TRIG); },
                  true},
        GuardCase{"QueryComplete", [](CInstrument& i) { i.QueryComplete(); }, true},
        GuardCase{"ReadStatusByte", [](CInstrument& i) { i.ReadStatusByte(); }, true},
        GuardCase{"SetTimeout", [](CInstrument& i) { i.SetTimeout(500); }, true},
        GuardCase{"ReadErrorQueue", [](CInstrument& i) { i.ReadErrorQueue(&g_number); }, true},
        GuardCase{"ClearStatus", [](CInstrument& i) { i.ClearStatus(); }, true},
        GuardCase{"ReadCatalog", [](CInstrument& i) { i.ReadCatalog(g_catalog); }, true},
        GuardCase{"CalibrateAll", [](CInstrument& i) { i.CalibrateAll(); }, true},
        GuardCase{"SendCommand", [](CInstrument& i) { i.SendCommand("UNIT:POW W"); }, true},
        GuardCase{"QueryString", [](CInstrument& i) { i.QueryString("MEM:SEL?"); }, true},
        GuardCase{"SelfTest", [](CInstrument& i) { i.SelfTest(&g_number); }, false},
        GuardCase{"QueryCompleteUnguarded", [](CInstrument& i) { i.QueryCompleteUnguarded(); },
                  false},
        GuardCase{"Abort", [](CInstrument& i) { i.Abort(); }, false}),
    sfp_test::RowName());

// Both results start at -1, so 0 and 1 can only have come from the nested calls. This shows that
// unguarded operations deliver their answers while busy, beyond merely not raising.
TEST_F(NestedCallTest, UnguardedOperationsPassTheBusyGuard) {
    m_driver.Script("*TST?", "0");
    m_driver.Script("*OPC?", "1");
    std::int32_t result = -1;
    std::int32_t complete = -1;
    TryInsideNextCall([&] {
        m_instrument->SelfTest(&result);
        complete = m_instrument->QueryCompleteUnguarded();
    });
    m_instrument->Reset();
    EXPECT_FALSE(m_nested.raised);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(complete, 1);
}

// Each of the three calls is scripted to fail with a different status. Abort must go on to the
// next one regardless, raise nothing and store none of the statuses.
TEST_F(NestedCallTest, AbortMakesItsThreeCallsWhileBusyAndNeverRaises) {
    m_driver.Script("ABORT", "", VI_ERROR_IO);
    m_driver.Script("dcl", "", VI_ERROR_TMO);
    m_driver.Script("*CLS", "", VI_ERROR_CONN_LOST);
    TryInsideNextCall([&] { m_instrument->Abort(); });
    m_instrument->SendCommand("MEAS?");
    EXPECT_FALSE(m_nested.raised);
    EXPECT_EQ(m_nested.callsInside, 3);
    // Four entries in total also show that the calls made inside the hook did not set it off
    // again. "dcl " ends in a blank because that call has no text to note.
    EXPECT_EQ(m_driver.Calls(), (Calls{"cmd MEAS?", "cmd ABORT", "dcl ", "cmd *CLS"}));
    EXPECT_EQ(m_instrument->TakeLastStatus(), 0) << "Abort leaves the last status alone";
}

// The second argument 0 means answer from the cached event register. The failed Reset puts a
// status in place first, so the last check can tell an untouched status from one that was reset to
// 0.
TEST_F(LiveInstrumentTest, RegisterTestWithoutRereadMakesNoCall) {
    m_driver.Script("*RST", "", VI_ERROR_TMO);
    EXPECT_THROW(m_instrument->Reset(), CUserException);
    const auto before = m_driver.Calls().size();
    EXPECT_NO_THROW(m_instrument->QuestionableEvent(SB_CAL, 0));
    EXPECT_NO_THROW(m_instrument->OperationEvent(SB_TRIG, 0));
    EXPECT_EQ(m_driver.Calls().size(), before);
    EXPECT_EQ(m_instrument->TakeLastStatus(), VI_ERROR_TMO) << "the status is left as it was";
}

TEST_F(LiveInstrumentTest, EventCacheStartsAtZero) {
    EXPECT_EQ(m_instrument->QuestionableEvent(SB_CAL, 0), 0);
    EXPECT_EQ(m_instrument->OperationEvent(SB_TRIG, 0), 0);
}

// There is one cached value for both registers. Reading 256 (bit 8) makes SB_CAL 1 and SB_PWR 0.
// Reading 8 | 32 = 40 from the operation register then replaces it, so the cached SB_PWR turns 1
// and SB_CAL turns 0, although both are asked through QuestionableEvent.
TEST_F(LiveInstrumentTest, EventCacheIsSharedByBothEventRegisters) {
    m_driver.Script("STAT:QUES:EVEN?", "256");
    m_driver.Script("STAT:OPER:EVEN?", std::to_string(8 | 32));
    EXPECT_EQ(m_instrument->QuestionableEvent(SB_CAL, 1), 1);
    EXPECT_EQ(m_instrument->QuestionableEvent(SB_PWR, 0), 0);
    EXPECT_EQ(m_instrument->OperationEvent(SB_TRIG, 1), 1);
    // Now the cache holds the operation register: bit 3 is set there, bit 8 not.
    EXPECT_EQ(m_instrument->QuestionableEvent(SB_PWR, 0), 1);
    EXPECT_EQ(m_instrument->QuestionableEvent(SB_CAL, 0), 0);
    // Five register tests but two queries: the three with reread 0 made no driver call.
    EXPECT_EQ(m_driver.Calls(),
              (Calls{"cmdInt32_Q STAT:QUES:EVEN?", "cmdInt32_Q STAT:OPER:EVEN?"}));
}

struct BitCase {
    const char* name;
    // Given to the driver as decimal text, so ~256 is sent as "-257" and all bits set as "-1".
    int registerValue;
    StatusBit bit;
    int questionable; // expected from the questionable tests
    int operation;    // expected from the operation tests
};

class StatusBitTest : public ::testing::TestWithParam<BitCase> {};

// The four register queries get the same value, so a difference between the questionable and the
// operation results comes from the bit selector and not from the register.
TEST_P(StatusBitTest, RegisterTestsUseTheBitTable) {
    FakeDriver driver(FAKE_DRIVER_PATH);
    const ViSession session = kFakeDriverSession;
    CLiveInstrument instrument(&session, driver.OpenHandle());
    const auto value = std::to_string(GetParam().registerValue);
    for (const char* query :
         {"STAT:QUES:EVEN?", "STAT:QUES:COND?", "STAT:OPER:EVEN?", "STAT:OPER:COND?"}) {
        driver.Script(query, value);
    }
    EXPECT_EQ(instrument.QuestionableEvent(GetParam().bit, 1), GetParam().questionable);
    EXPECT_EQ(instrument.QuestionableCondition(GetParam().bit), GetParam().questionable);
    EXPECT_EQ(instrument.OperationEvent(GetParam().bit, 1), GetParam().operation);
    EXPECT_EQ(instrument.OperationCondition(GetParam().bit), GetParam().operation);
}

// SB_CAL tests 256, SB_PWR 8, SB_PARAM 16384 and SB_TRIG 32. A selector belongs to one register
// group: with all bits set, SB_TRIG still gives 0 in the questionable tests and SB_CAL gives 0 in
// the operation tests. The selectors 4 and -1 name no bit and give 0 in both.
INSTANTIATE_TEST_SUITE_P(Table, StatusBitTest,
                         ::testing::Values(BitCase{"CalSet", 256, SB_CAL, 1, 0},
                                           BitCase{"CalClear", ~256, SB_CAL, 0, 0},
                                           BitCase{"PwrSet", 8, SB_PWR, 1, 0},
                                           BitCase{"ParamSet", 16384, SB_PARAM, 1, 0},
                                           BitCase{"TrigSet", 32, SB_TRIG, 0, 1},
                                           BitCase{"TrigClear", ~32, SB_TRIG, 0, 0},
                                           BitCase{"AllBitsCal", -1, SB_CAL, 1, 0},
                                           BitCase{"AllBitsTrig", -1, SB_TRIG, 0, 1},
                                           BitCase{"SelectorOutOfRange", -1, 4, 0, 0},
                                           BitCase{"NegativeSelector", -1, -1, 0, 0}),
                         sfp_test::RowName());

struct ErrorQueueCase {
    const char* name;
    const char* answer;
    std::int32_t number;
    const char* message;
};

class ErrorQueueParse : public ::testing::TestWithParam<ErrorQueueCase> {};

TEST_P(ErrorQueueParse, GivesNumberAndMessage) {
    FakeDriver driver(FAKE_DRIVER_PATH);
    const ViSession session = kFakeDriverSession;
    CLiveInstrument instrument(&session, driver.OpenHandle());
    driver.Script("SYST:ERR?", GetParam().answer);
    // A start value that no row expects, so a number that was not stored shows up.
    std::int32_t number = 12345;
    const std::string message = instrument.ReadErrorQueue(&number);
    EXPECT_EQ(number, GetParam().number);
    EXPECT_EQ(message, GetParam().message);
}

// The answer is split at its first comma, so "-222,"Data out of range;a,b"" keeps the later comma
// in its message. The opening quote, the closing quote and the line end are dropped where present.
// Without a comma the whole text less its line end is the message and the number is still read
// from its start, giving -350 for "-350" and 0 for "garbage". Numbers beyond 32 bits stop at the
// nearest limit.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorQueueParse,
    ::testing::Values(
        ErrorQueueCase{"NoError", "0,\"No error\"\n", 0, "No error"},
        ErrorQueueCase{"CommandError", "-113,\"Undefined header\"\n", -113, "Undefined header"},
        ErrorQueueCase{"LeadingBlanksAndPlus", "  +5,\"Device\"\n", 5, "Device"},
        ErrorQueueCase{"CommaInMessage", "-222,\"Data out of range;a,b\"\n", -222,
                       "Data out of range;a,b"},
        ErrorQueueCase{"EmptyMessage", "-100,\"\"\n", -100, ""},
        ErrorQueueCase{"NoComma", "-350\n", -350, "-350"},
        ErrorQueueCase{"NoCommaNoLineEnd", "garbage", 0, "garbage"},
        ErrorQueueCase{"EmptyAnswer", "", 0, ""}, ErrorQueueCase{"OneCharacter", "7", 7, "7"},
        ErrorQueueCase{"OnlyLineEnd", "\n", 0, ""},
        ErrorQueueCase{"NoClosingQuote", "-410,\"Query INTERRUPTED\n", -410, "Query INTERRUPTED"},
        ErrorQueueCase{"NoLineEnd", "-420,\"Query UNTERMINATED\"", -420, "Query UNTERMINATED"},
        ErrorQueueCase{"CommaAtEnd", "-1,", -1, ""},
        ErrorQueueCase{"CommaQuoteAtEnd", "-1,\"", -1, ""},
        ErrorQueueCase{"HugeNumberSaturates", "99999999999999999999,\"x\"\n", 2147483647, "x"},
        ErrorQueueCase{"HugeNegativeSaturates", "-99999999999999999999,\"x\"\n", -2147483647 - 1,
                       "x"}),
    sfp_test::RowName());

struct SelfTestCase {
    const char* name;
    const char* answer;
    // Expected in the caller's variable, unchanged from the answer, whichever verdict is given.
    std::int32_t result;
    const char* verdict;
};

class SelfTestVerdict : public ::testing::TestWithParam<SelfTestCase> {};

TEST_P(SelfTestVerdict, GivesVerdictAndResult) {
    FakeDriver driver(FAKE_DRIVER_PATH);
    const ViSession session = kFakeDriverSession;
    CLiveInstrument instrument(&session, driver.OpenHandle());
    driver.Script("*TST?", GetParam().answer);
    std::int32_t result = 12345;
    EXPECT_STREQ(instrument.SelfTest(&result), GetParam().verdict);
    EXPECT_EQ(result, GetParam().result);
}

// Just 0 passes; 4 and -1 both fail. A failed verdict is an ordinary result here and does not
// raise, unlike a driver call that fails.
INSTANTIATE_TEST_SUITE_P(Table, SelfTestVerdict,
                         ::testing::Values(SelfTestCase{"Passed", "0", 0, "Self Test Passed."},
                                           SelfTestCase{"Failed", "4", 4, "Self Test Failed."},
                                           SelfTestCase{"FailedNegative", "-1", -1,
                                                        "Self Test Failed."}),
                         sfp_test::RowName());

// The driver supplies the answer "0" along with the error. The caller's variable must keep 12345,
// otherwise a timed-out self test would read as one that passed.
TEST_F(LiveInstrumentTest, FailedSelfTestStoresNoResult) {
    m_driver.Script("*TST?", "0", VI_ERROR_TMO);
    std::int32_t result = 12345;
    EXPECT_EQ(StatusOf([&] { m_instrument->SelfTest(&result); }), VI_ERROR_TMO);
    EXPECT_EQ(result, 12345);
}

// The limit applies to the raw answer, before it is parsed. The prefix -100," takes 6 of the 255
// characters, which leaves 249 for the message; the closing quote and the line end are cut off,
// and the parser has to cope without them.
TEST_F(LiveInstrumentTest, QueryAnswerHoldsAtMost255Characters) {
    m_driver.Script("LONG?", std::string(300, 'a'));
    EXPECT_EQ(std::string(m_instrument->QueryString("LONG?")), std::string(255, 'a'));
    m_driver.Script("SYST:ERR?", "-100,\"" + std::string(300, 'b') + "\"\n");
    std::int32_t number = 0;
    const std::string message = m_instrument->ReadErrorQueue(&number);
    EXPECT_EQ(number, -100);
    EXPECT_EQ(message, std::string(255 - 6, 'b'));
}

TEST_F(LiveInstrumentTest, CatalogHoldsAtMost1023Characters) {
    m_driver.Script("MEM:CAT?", std::string(2000, 'c'));
    CatalogBuffer catalog;
    // Filled with another letter, so a missing terminator or an untouched place would show in the
    // comparison.
    catalog.fill('z');
    m_instrument->ReadCatalog(catalog);
    EXPECT_EQ(std::string(catalog.data()), std::string(1023, 'c'));
}

// Here the driver leaves out the terminator, so the instrument has to end the text itself. The
// lengths 255 and 1023 are the full buffers less that one place.
TEST_F(LiveInstrumentTest, UnterminatedDriverAnswersStayInsideTheBuffers) {
    m_driver.SetUnterminated(true);
    EXPECT_EQ(std::string(m_instrument->QueryString("X?")).size(), 255u);
    std::int32_t number = 0;
    EXPECT_EQ(std::string(m_instrument->ReadErrorQueue(&number)).size(), 255u);
    // Left uninitialised, so the terminator cannot be a leftover zero from the test.
    CatalogBuffer catalog;
    m_instrument->ReadCatalog(catalog);
    EXPECT_EQ(std::string(catalog.data()).size(), 1023u);
}

struct StatusTextCase {
    const char* name;
    ViStatus status;
    const char* expected;
};

class LiveStatusText : public ::testing::TestWithParam<StatusTextCase> {};

TEST_P(LiveStatusText, NamesTheFailure) {
    FakeDriver driver(FAKE_DRIVER_PATH);
    const ViSession session = kFakeDriverSession;
    CLiveInstrument instrument(&session, driver.OpenHandle());
    // Leaves an old reading in the instrument first, so a status text that was taken from the last
    // answer instead of the status would be noticed.
    driver.Script("OLD?", "an unrelated reading");
    instrument.QueryString("OLD?");
    const char* text = instrument.StatusText(GetParam().status);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, GetParam().expected);
}

// Known codes give a sentence with the constant's name in brackets; others fall back to the code
// in hexadecimal. The cast is needed because 0xBFFF0037 is above the largest signed 32-bit value
// and ViStatus is signed.
INSTANTIATE_TEST_SUITE_P(
    Table, LiveStatusText,
    ::testing::Values(StatusTextCase{"IoError", VI_ERROR_IO,
                                     "I/O error while talking to the instrument (VI_ERROR_IO)"},
                      StatusTextCase{"ConnectionLost", VI_ERROR_CONN_LOST,
                                     "Connection to the instrument lost (VI_ERROR_CONN_LOST)"},
                      StatusTextCase{
                          "InstrumentError", STATUS_INSTR_ERROR,
                          "The instrument reports errors in its error queue (STATUS_INSTR_ERROR)"},
                      StatusTextCase{"UnknownCode", static_cast<ViStatus>(0xBFFF0037u),
                                     "Instrument driver error 0xBFFF0037"}),
    sfp_test::RowName());

// Success gives a null pointer and not an empty string, so a caller must test for null before
// using the text.
TEST_F(LiveInstrumentTest, StatusZeroHasNoText) {
    m_driver.Script("OLD?", "an unrelated reading");
    m_instrument->QueryString("OLD?");
    EXPECT_EQ(m_instrument->StatusText(VI_SUCCESS), nullptr);
}

#ifndef _WIN32
// Whether a library is in memory: RTLD_NOLOAD finds only a loaded one.
bool IsLoaded(const std::string& path) {
    // A successful dlopen counts as one more reference even with RTLD_NOLOAD. It has to be given
    // back below, or the check itself would keep the library in memory.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

TEST(LiveInstrumentLifetime, DestructorReleasesTheDriverLibrary) {
    // A copy of its own, so that no other handle keeps it loaded.
    const std::string copy = (std::filesystem::temp_directory_path() /
                              ("fake-driver-" + std::to_string(::getpid()) + ".so"))
                                 .string();
    // The process id in the name keeps test processes running side by side apart, and overwriting
    // copes with a file left by an earlier run.
    std::filesystem::copy_file(FAKE_DRIVER_PATH, copy,
                               std::filesystem::copy_options::overwrite_existing);
    CRuntimeLibrary library;
    ASSERT_TRUE(library.Load(copy)) << library.GetLoadError();
    const ViSession session = kFakeDriverSession;
    // Detach hands the handle over, so the instrument is its owner from here on. The library
    // object is still in scope when the last check runs and must not hold a reference of its own.
    auto instrument = std::make_unique<CLiveInstrument>(&session, library.Detach());
    // Confirms that the copy is loaded beforehand; without this, the check after the reset would
    // also pass for a library that was not found at all.
    EXPECT_TRUE(IsLoaded(copy));
    instrument.reset();
    EXPECT_FALSE(IsLoaded(copy)) << "the destructor released the library";
    std::filesystem::remove(copy);
}
#endif

struct MissingFunctionCase {
    const char* name;
    const char* library; // the fake driver without that function
};

class MissingFunction : public ::testing::TestWithParam<MissingFunctionCase> {};

// C++ does not run the destructor of an object whose constructor raised, and the constructor must
// not release the handle either. The caller therefore still owns it and releases it at the end; a
// release in both places would be one too many.
TEST_P(MissingFunction, ConstructionRaisesAndKeepsTheLibrary) {
    CRuntimeLibrary library;
    ASSERT_TRUE(library.Load(GetParam().library)) << library.GetLoadError();
    HLIBRARY handle = library.Detach();
    const ViSession session = kFakeDriverSession;
    EXPECT_THROW(CLiveInstrument(&session, handle), CUserException);
#ifndef _WIN32
    EXPECT_TRUE(IsLoaded(GetParam().library)) << "not released by the failed construction";
#endif
    CRuntimeLibrary::Release(handle);
}

// One library for each of the five driver functions the instrument calls, so the lack of any
// single one must already stop the construction.
INSTANTIATE_TEST_SUITE_P(
    Table, MissingFunction,
    ::testing::Values(MissingFunctionCase{"Cmd", FAKE_DRIVER_WITHOUT_cmd_PATH},
                      MissingFunctionCase{"CmdString", FAKE_DRIVER_WITHOUT_cmdString_Q_PATH},
                      MissingFunctionCase{"CmdInt32", FAKE_DRIVER_WITHOUT_cmdInt32_Q_PATH},
                      MissingFunctionCase{"TimeOut", FAKE_DRIVER_WITHOUT_timeOut_PATH},
                      MissingFunctionCase{"Dcl", FAKE_DRIVER_WITHOUT_dcl_PATH}),
    sfp_test::RowName());

} // namespace
