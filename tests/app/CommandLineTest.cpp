/*
 * Feeds ParseCommandLine one whole command line for each table row and compares the three results:
 * the optional address and the two flags. The rows pin down a search by text rather than by word,
 * in which options count wherever they stand, except inside the address that follows /a or -a.
 */
#include "app/CommandLine.h"
#include "TableTest.h"

#include <gtest/gtest.h>

namespace {

using sfp_test::PrintTo;

struct OptionCase {
    // Becomes part of the test's name through RowName, so googletest needs it unique and free of
    // blanks and punctuation.
    const char* name;
    const char* commandLine;
    const char* address; // null: no "/a"
    bool acceptAll;
    bool reset;
};

class CommandLine : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CommandLine, FindsTheOptions) {
    const OptionCase& c = GetParam();
    const CommandLineOptions options = ParseCommandLine(c.commandLine);
    // An /a with nothing behind it gives an address that is present but empty, which differs from
    // none. A mismatch must end the test here, since the next step dereferences the optional.
    ASSERT_EQ(options.address.has_value(), c.address != nullptr);
    if (c.address != nullptr) {
        EXPECT_EQ(*options.address, c.address);
    }
    EXPECT_EQ(options.acceptAll, c.acceptAll);
    EXPECT_EQ(options.reset, c.reset);
}

// In "/nr" the n counts and the r does not, as no slash or dash stands right before it.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(
        OptionCase{"Empty", "", nullptr, false, false},
        OptionCase{"AddressInUpperCase", "/a vxi0::24::instr", "VXI0::24::INSTR", false, false},
        OptionCase{"AddressAfterSeveralBlanks", "/a    GPIB0::7::INSTR /n", "GPIB0::7::INSTR", true,
                   false},
        OptionCase{"AddressWithoutBlank", "/aGPIB0::7::INSTR", "GPIB0::7::INSTR", false, false},
        OptionCase{"AddressAtTheVeryEnd", "/r /a", "", false, true},
        OptionCase{"DashForms", "-a gpib0::3::instr -r -n", "GPIB0::3::INSTR", true, true},
        OptionCase{"UpperCaseOptions", "/A vxi0::24::INSTR /R", "VXI0::24::INSTR", false, true},
        OptionCase{"SlashAWinsOverDashA", "-a FIRST /a SECOND", "SECOND", false, false},
        OptionCase{"SlashNRIsOnlyN", "/nr", nullptr, true, false},
        OptionCase{"InsideLongerWords", "x-ny", nullptr, true, false},
        OptionCase{"HostNameDoesNotReset", "/a TCPIP0::lab-rack::inst0::INSTR",
                   "TCPIP0::LAB-RACK::INST0::INSTR", false, false},
        OptionCase{"HostNameDoesNotAcceptAll", "/a TCPIP0::build-node::5025::SOCKET",
                   "TCPIP0::BUILD-NODE::5025::SOCKET", false, false},
        OptionCase{"OptionsBesideAnAddressStillCount", "/r /a TCPIP0::lab-rack::INSTR /n",
                   "TCPIP0::LAB-RACK::INSTR", true, true},
        OptionCase{"OnlyTheBlankEndsTheName", "/a GPIB0::7::INSTR\t-r", "GPIB0::7::INSTR\t-R",
                   false, false},
        OptionCase{"OnlyTheBlankIsSkippedBeforeTheName", "/a\tgpib0::7::instr", "\tGPIB0::7::INSTR",
                   false, false},
        OptionCase{"EveryLetterOfTheNameInUpperCase", "/a abcdefghijklmnopqrstuvwxyz",
                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ", false, false}),
    sfp_test::RowName{});

} // namespace
