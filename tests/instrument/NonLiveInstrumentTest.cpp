/*
 * Pins down what CNonLiveInstrument answers in place of a real instrument: fixed numbers, fixed
 * texts and no failures. Each table row holds a callable that runs one operation through the
 * CInstrument interface, and the test compares its result with the expected default on a fresh
 * instrument. Two plain tests add that status codes get no text and that commands leave the status
 * at success.
 */
#include "TableTest.h"
#include "instrument/Instrument.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using sfp_test::PrintTo;

struct DefaultCase {
    // Owned by the row because most names are joined at run time from an operation and a bit name.
    std::string name;
    // Operations that answer through a pointer are wrapped in a lambda that returns the stored
    // number, so one comparison serves all rows.
    std::function<std::int32_t(CInstrument&)> call;
    std::int32_t expected;
};

class NonLiveDefaults : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(NonLiveDefaults, AnswersItsDefault) {
    CNonLiveInstrument instrument;
    EXPECT_EQ(GetParam().call(instrument), GetParam().expected);
    EXPECT_EQ(instrument.TakeLastStatus(), VI_SUCCESS);
}

// Builds 31 rows: five register tests for each of five selectors, which makes 25, and six single
// operations.
std::vector<DefaultCase> RegisterAndCountCases() {
    std::vector<DefaultCase> cases;
    // 7 stands for a selector that names no bit; it must give 0 like the others.
    const std::pair<StatusBit, const char*> bits[] = {{SB_CAL, "Cal"},
                                                      {SB_PWR, "Pwr"},
                                                      {SB_TRIG, "Trig"},
                                                      {SB_PARAM, "Param"},
                                                      {7, "OutOfRange"}};
    for (const auto& [bit, bitName] : bits) {
        const std::string b = bitName;
        cases.push_back({"QuestionableEventReread" + b,
                         [bit](CInstrument& i) { return i.QuestionableEvent(bit, 1); }, 0});
        cases.push_back({"QuestionableEventCached" + b,
                         [bit](CInstrument& i) { return i.QuestionableEvent(bit, 0); }, 0});
        cases.push_back({"QuestionableCondition" + b,
                         [bit](CInstrument& i) { return i.QuestionableCondition(bit); }, 0});
        cases.push_back(
            {"OperationEvent" + b, [bit](CInstrument& i) { return i.OperationEvent(bit, 1); }, 0});
        cases.push_back({"OperationCondition" + b,
                         [bit](CInstrument& i) { return i.OperationCondition(bit); }, 0});
    }
    cases.push_back({"QueryComplete", [](CInstrument& i) { return i.QueryComplete(); }, 0});
    cases.push_back({"ReadStatusByte", [](CInstrument& i) { return i.ReadStatusByte(); }, 0});
    // Differs from QueryComplete, which gives 0: the unguarded query reports completion with 1.
    cases.push_back(
        {"QueryCompleteUnguarded", [](CInstrument& i) { return i.QueryCompleteUnguarded(); }, 1});
    cases.push_back({"ErrorQueueNumber",
                     [](CInstrument& i) {
                         // 99 is not a default, so the expected 0 proves that the operation wrote
                         // to the variable.
                         std::int32_t number = 99;
                         i.ReadErrorQueue(&number);
                         return number;
                     },
                     0});
    cases.push_back({"SelfTestResult",
                     [](CInstrument& i) {
                         std::int32_t result = 99;
                         i.SelfTest(&result);
                         return result;
                     },
                     0});
    cases.push_back({"IsLive", [](CInstrument& i) { return i.IsLive(); }, 0});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, NonLiveDefaults, ::testing::ValuesIn(RegisterAndCountCases()),
                         sfp_test::RowName());

struct TextCase {
    const char* name;
    std::function<const char*(CInstrument&)> call;
    const char* expected;
};

class NonLiveTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(NonLiveTexts, AnswersItsDefaultText) {
    CNonLiveInstrument instrument;
    const char* text = GetParam().call(instrument);
    // Stops here on a null pointer, as these operations must give a text even when it is empty.
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NonLiveTexts,
    ::testing::Values(
        TextCase{"ErrorQueueMessageIsEmpty",
                 [](CInstrument& i) {
                     std::int32_t n = 0;
                     // Leaves "0" as the last answer first. The error message must then be empty
                     // and not that earlier text.
                     i.QueryString("SOMETHING?");
                     return i.ReadErrorQueue(&n);
                 },
                 ""},
        TextCase{"SelfTestHasNoFullStop",
                 [](CInstrument& i) {
                     // The text has no full stop, whereas the live instrument answers "Self Test
                     // Passed." for the same verdict.
                     std::int32_t r = 0;
                     return i.SelfTest(&r);
                 },
                 "Self Test Passed"},
        TextCase{"QueryAnswersZero", [](CInstrument& i) { return i.QueryString("MEAS?"); }, "0"},
        TextCase{"AnyQueryAnswersZero", [](CInstrument& i) { return i.QueryString(""); }, "0"},
        TextCase{"CatalogIsOneTable",
                 [](CInstrument& i) {
                     // Static because the lambda returns a pointer into it, which has to stay
                     // valid after the lambda ends. The fill with 'x' would show up behind the
                     // name if ReadCatalog left out the terminator.
                     static CatalogBuffer buffer;
                     buffer.fill('x');
                     i.ReadCatalog(buffer);
                     return static_cast<const char*>(buffer.data());
                 },
                 "TBL100PCT"}),
    sfp_test::RowName());

// Even an error code gives null, where the live instrument has a sentence for it, so callers must
// be ready for a missing text from either class.
TEST(NonLiveInstrument, StatusTextGivesNoText) {
    CNonLiveInstrument instrument;
    EXPECT_EQ(instrument.StatusText(VI_ERROR_IO), nullptr);
    EXPECT_EQ(instrument.StatusText(VI_SUCCESS), nullptr);
}

TEST(NonLiveInstrument, CommandsDoNothingAndNeverFail) {
    CNonLiveInstrument instrument;
    EXPECT_NO_THROW({
        instrument.Reset();
        instrument.SetTimeout(20000);
        instrument.ClearStatus();
        instrument.CalibrateAll();
        instrument.SendCommand("*RST");
        instrument.Abort();
    });
    // Taken twice: the first shows that no command left a status, the second that taking it does
    // not change the answer.
    EXPECT_EQ(instrument.TakeLastStatus(), VI_SUCCESS);
    EXPECT_EQ(instrument.TakeLastStatus(), VI_SUCCESS);
}

} // namespace
