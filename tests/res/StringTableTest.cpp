/*
 * Compares the string table with texts written out here in full, one parameterised case per row,
 * and then looks up a number that the table lacks. Most rows give the id as a plain number, so
 * renumbering a constant in ResourceIds.h does not carry the expected value along with it.
 */
#include "res/StringTable.h"
#include "TableTest.h"
#include "res/ResourceIds.h"

#include <gtest/gtest.h>

namespace {

using sfp_test::PrintTo;

struct StringCase {
    const char* name;
    unsigned id;
    const char* text;
};

class StringTable : public ::testing::TestWithParam<StringCase> {};

// Runs once for each row of the table below. The texts must match to the last blank, such as the
// two blanks before "Creating".
TEST_P(StringTable, HoldsTheSystemsTexts) {
    EXPECT_EQ(LoadStringResource(GetParam().id), GetParam().text);
    // LoadStringResource gives "" for an unknown id as well, so only the pointer shows that the
    // entry exists.
    ASSERT_NE(FindStringResource(GetParam().id), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StringTable,
    ::testing::Values(
        StringCase{"ApplicationTitle", 57344, "Vlm7203 Sfp"},
        StringCase{"FrameTitle", 109, "Vlm7203 Sfp"},
        StringCase{"SelfTestPassedWithFullStop", 3, "Self Test Passed."},
        StringCase{"SelfTestFailed", 15, "Self Test Failed."},
        StringCase{"TimeOut", 8, "Time Out !"},
        StringCase{"InstrumentError", 9, "Instrument reports error: %s"},
        StringCase{"ExpectedIdentification", 12, "VELMORAN,M7203"},
        StringCase{"Fatal", 14, "Device could not be created, FATAL."},
        StringCase{"Panels", 7, "Main Panel"}, StringCase{"StatusPanel", 6, "Status Panel"},
        StringCase{"OscillatorOff", 16, "ROSC off"}, StringCase{"OscillatorOn", 17, "ROSC on"},
        StringCase{"NoDriverKeepsDoubleBlank", 1064,
                   "Could not find the instrument driver dll.  Creating non live panel."},
        StringCase{"NoVisaNamesVisaDll", 1065,
                   "Could not find VISA.DLL.  Creating non live panel."},
        StringCase{"NoResourceManager", 1066,
                   "Open of default RM failed, creating non live panel."},
        StringCase{"NotFound", 1067, "Did not find instrument.  Creating non live panel."},
        StringCase{"Cancel", 1068, "Cancel will create non live panel."},
        StringCase{"InitFailed", 1069, "Instrument  _init failed!  Creating non live panel."}),
    sfp_test::RowName());

TEST(StringTableLookup, UnknownNumberHasNoText) {
    // The number must stay unused in the table for this test to mean anything.
    EXPECT_EQ(FindStringResource(4242), nullptr);
    EXPECT_EQ(LoadStringResource(4242), "");
}

} // namespace
