/*
 * Starts the program against a described bus and checks how the opening of its instrument session
 * ends: live, non-live, or without a panel. A test first sets the bus, the library overrides and
 * the dialog or message hooks, because Start runs the opening at once; afterwards it reads App()
 * and the recorded boxes, dialog lists and bus traffic. The tables cover the steps of an opening,
 * from loading the libraries through search and choice to the driver's init. Overrides are locals
 * of the test body, so that they are still in force during Start.
 */
#include "FakeDriver.h"
#include "ProgramFixture.h"
#include "TableTest.h"
#include "app/CommandLine.h"
#include "app/MainFrame.h"
#include "controls/Palette.h"
#include "framework/Controls.h"
#include "framework/Dialog.h"
#include "instrument/LiveInstrument.h"
#include "panels/Panels.h"
#include "res/ResourceIds.h"

#include <gtest/gtest.h>

namespace {

using sfp_test::PrintTo;

// The colour expected with a live session. A COLORREF is laid out as 0x00BBGGRR, so the full
// middle byte is pure green.
constexpr COLORREF kBrightGreen = 0x0000FF00;

// A bus on which a search finds nothing that identifies as an M7203.
constexpr const char* kNoM7203 = R"(resources:
  - name: GPIB0::13::INSTR
    device: generic
    idn: "OTHER,METER,1,1.0"
  - name: VXI0::8::INSTR
    device: register
    manufacturer_id: 0x0FFF
    model_code: 0x0100
  - name: VXI0::9::INSTR
    device: register
    manufacturer_id: 0x0FFE
    model_code: 0x0142
)";

// Two names with the same number and slot. Both are accepted, so the search ends with two
// candidates and the dialog has to ask. Their order here is their order in the list, where the
// tests address them as entries 0 and 1.
constexpr const char* kTwoVxiNames = R"(resources:
  - name: VXI0::24::INSTR
    slot: 5
  - name: GPIB-VXI0::24::INSTR
    slot: 5
)";

// One way an opening can end. The fields up to cancel set the scene before Start; message, live
// and address are what must be found afterwards.
struct OutcomeCase {
    const char* name;
    const char* bus;
    const char* visaLibrary;   // null: the project's
    const char* driverLibrary; // null: the real driver
    const char* commandLine;
    // True answers the selection dialog with IDCANCEL, so such a row needs a bus or an option that
    // makes the dialog appear.
    bool cancel;
    const char* message; // null: none
    bool live;
    // The text is "?" when the opening stopped before settling on a resource. Once one is settled
    // on, its name without "::INSTR" stays, even if init then fails.
    const char* address;
};

class SessionOutcome : public ProgramTest, public ::testing::WithParamInterface<OutcomeCase> {};

// Each way of opening leaves its message, its instrument, its lamp colour
// and its address; the message comes before the non-live instrument.
TEST_P(SessionOutcome, LeavesItsMessageInstrumentAndAddress) {
    const OutcomeCase& c = GetParam();
    UseBus(c.bus);
    // The optionals stand outside the if blocks so that an override, once made, lasts past Start
    // to the end of the test. A row with a null path leaves its variable alone.
    std::optional<ScopedEnvironment> visa;
    std::optional<ScopedEnvironment> driver;
    if (c.visaLibrary != nullptr) {
        visa.emplace("SFP_VISA_LIBRARY", c.visaLibrary);
    }
    if (c.driverLibrary != nullptr) {
        driver.emplace("SFP_DRIVER_LIBRARY", c.driverLibrary);
    }
    if (c.cancel) {
        // Closes the dialog as the Cancel button would, without touching the selection.
        m_onSelectDialog = [](CDialog& dialog) {
            dialog.EndDialog(IDCANCEL);
        };
    }
    // Stays false when no box appears. It turns true if the instrument already exists while a box
    // is up, which would be the wrong order.
    bool instrumentBeforeMessage = false;
    // This replaces the message box hook, so it must record the text itself. The "box: " prefix is
    // what Boxes() looks for, and it returns the text without it.
    SetMessageBoxSeam([&](const std::string& text, const std::string&) {
        instrumentBeforeMessage = App().m_pInstrument != nullptr;
        m_events.push_back("box: " + text);
    });
    Start(c.commandLine);

    // A null message expects an empty list, so an unwanted box fails the row as surely as a wrong
    // text does.
    const std::vector<std::string> expected =
        c.message != nullptr ? std::vector<std::string>{c.message} : std::vector<std::string>{};
    EXPECT_EQ(Boxes(), expected);
    EXPECT_FALSE(instrumentBeforeMessage);
    // An assertion that stops the test, because the next lines dereference the pointer. A non-live
    // panel has an instrument object too.
    ASSERT_NE(App().m_pInstrument, nullptr);
    EXPECT_EQ(App().m_pInstrument->IsLive() != 0, c.live);
    // The colour follows the kind of instrument: green for live, the palette's dark grey
    // otherwise.
    EXPECT_EQ(App().m_activeColor, c.live ? kBrightGreen : PaletteColor(PAL_DKGRAY));
    EXPECT_EQ(App().m_address, c.address);
    // Zero means that each wait cursor begun was also ended, on the failing paths as well.
    EXPECT_EQ(App().WaitCursorCount(), 0);
    ASSERT_NE(Frame(), nullptr);
    EXPECT_TRUE(Frame()->IsWindowVisible());
}

// A library that loads but lacks the needed functions gives the same message as one that does not
// exist. In the row InitFails the address is already "GPIB0::5", because it is set before init is
// tried. "/a" with nothing after it still counts as a direct address: no search is made, init gets
// the empty name and fails, and the address shown is empty.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionOutcome,
    ::testing::Values(
        OutcomeCase{"Opened", kOneVxiM7203, nullptr, nullptr, "", false, nullptr, true, "VXI0::24"},
        OutcomeCase{"NoVisaLibrary", kOneVxiM7203, "/nonexistent/libvisa.so", nullptr, "", false,
                    "Could not find VISA.DLL.  Creating non live panel.", false, "?"},
        OutcomeCase{"VisaLibraryWithoutItsFunctions", kOneVxiM7203, FAKE_DRIVER_PATH, nullptr, "",
                    false, "Could not find VISA.DLL.  Creating non live panel.", false, "?"},
        OutcomeCase{"NoDriverLibrary", kOneVxiM7203, nullptr, "/nonexistent/libvlm7203_32.so", "",
                    false, "Could not find the instrument driver dll.  Creating non live panel.",
                    false, "?"},
        OutcomeCase{"DriverLibraryWithoutInit", kOneVxiM7203, nullptr, SFPVISA_PATH, "", false,
                    "Could not find the instrument driver dll.  Creating non live panel.", false,
                    "?"},
        OutcomeCase{"DriverLibraryWithoutTimeOut", kOneVxiM7203, nullptr,
                    FAKE_DRIVER_WITHOUT_timeOut_PATH, "", false,
                    "Could not find the instrument driver dll.  Creating non live panel.", false,
                    "?"},
        OutcomeCase{"ResourceManagerFails", "resources: [", nullptr, nullptr, "", false,
                    "Open of default RM failed, creating non live panel.", false, "?"},
        OutcomeCase{"NothingFound", "resources: []\n", nullptr, nullptr, "", false,
                    "Did not find instrument.  Creating non live panel.", false, "?"},
        OutcomeCase{"NothingAccepted", kNoM7203, nullptr, nullptr, "", false,
                    "Did not find instrument.  Creating non live panel.", false, "?"},
        OutcomeCase{"CancelInTheDialog", kTwoVxiNames, nullptr, nullptr, "", true,
                    "Cancel will create non live panel.", false, "?"},
        OutcomeCase{"InitFails", R"(resources:
  - name: GPIB0::5::INSTR
    device: none
)",
                    nullptr, nullptr, "/a GPIB0::5::INSTR", false,
                    "Instrument  _init failed!  Creating non live panel.", false, "GPIB0::5"},
        OutcomeCase{"EmptyDirectAddress", kOneVxiM7203, nullptr, nullptr, "/a", false,
                    "Instrument  _init failed!  Creating non live panel.", false, ""}),
    sfp_test::RowName{});

// A row names a build of the fake driver that lacks one function.
struct MissingFunctionCase {
    const char* name;
    const char* driver;
};

class DriverMissingAFunction : public ProgramTest,
                               public ::testing::WithParamInterface<MissingFunctionCase> {};

// These drivers can be loaded and have init, yet the outcome is harsher than with no driver at
// all: one fatal box, no instrument, no main window and no panel, instead of a non-live panel.
TEST_P(DriverMissingAFunction, EndsTheProgramWithoutAPanel) {
    ScopedEnvironment driver("SFP_DRIVER_LIBRARY", GetParam().driver);
    Start();
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Device could not be created, FATAL."});
    EXPECT_EQ(App().m_pMainWnd, nullptr);
    EXPECT_EQ(App().m_pInstrument, nullptr);
    EXPECT_TRUE(App().m_panelList.empty());
    // The colour and address remain those of the instrument that was found, since this path does
    // not switch to the non-live grey and "?".
    EXPECT_EQ(App().m_activeColor, kBrightGreen);
    EXPECT_EQ(App().m_address, "VXI0::24");
    EXPECT_EQ(App().WaitCursorCount(), 0);
}

// A driver without init or timeOut is not listed here, because it is treated as a missing driver
// and falls back to the non-live panel, as the table above shows.
INSTANTIATE_TEST_SUITE_P(
    Table, DriverMissingAFunction,
    ::testing::Values(MissingFunctionCase{"Cmd", FAKE_DRIVER_WITHOUT_cmd_PATH},
                      MissingFunctionCase{"CmdString", FAKE_DRIVER_WITHOUT_cmdString_Q_PATH},
                      MissingFunctionCase{"CmdInt32", FAKE_DRIVER_WITHOUT_cmdInt32_Q_PATH},
                      MissingFunctionCase{"Dcl", FAKE_DRIVER_WITHOUT_dcl_PATH}),
    sfp_test::RowName{});

TEST_F(ProgramTest, OneVxiInstrumentOpensWithoutADialog) {
    Start();
    // A single accepted candidate is opened without asking, so no dialog has recorded a list.
    EXPECT_TRUE(m_dialogLists.empty());
    EXPECT_EQ(App().GetSlotNumber(), 5);
    EXPECT_EQ(App().m_address, "VXI0::24");
    EXPECT_TRUE(Boxes().empty());
}

// A slot that cannot be read does not stop the opening: the session is still live, and the slot
// number becomes -1.
TEST_F(ProgramTest, SlotThatCannotBeReadIsMinusOne) {
    UseBus(R"(resources:
  - name: VXI0::24::INSTR
    slot: fail
)");
    Start();
    ASSERT_EQ(App().m_pInstrument->IsLive(), 1);
    EXPECT_EQ(App().GetSlotNumber(), -1);
}

TEST_F(ProgramTest, SlotIsNotShownWithANonLiveInstrument) {
    // The VISA library stands in for the driver. It loads but has no driver functions, so the
    // session falls back to non-live although the address is a good one.
    ScopedEnvironment driver("SFP_DRIVER_LIBRARY", SFPVISA_PATH);
    Start("/a VXI0::24::INSTR");
    EXPECT_EQ(App().GetSlotNumber(), -1);
}

// Here names are compared in full, with "::INSTR", as the dialog lists them and as the bus trace
// records them. The shortened form is for App().m_address.
struct ChoiceCase {
    const char* name;
    const char* bus;
    const char* commandLine;
    std::vector<std::string> dialog; // empty: no dialog
    const char* opened;              // the name vlm7203_init gets
};

class Choosing : public ProgramTest, public ::testing::WithParamInterface<ChoiceCase> {};

// Which resources become candidates, whether the user is asked, and which
// one is opened.
TEST_P(Choosing, OpensTheRightResource) {
    const ChoiceCase& c = GetParam();
    UseBus(c.bus);
    Start(c.commandLine);
    if (c.dialog.empty()) {
        EXPECT_TRUE(m_dialogLists.empty());
    } else {
        // Exactly one dialog may have been shown. The check must stop the test, since front() on
        // an empty vector is undefined.
        ASSERT_EQ(m_dialogLists.size(), 1u);
        EXPECT_EQ(m_dialogLists.front(), c.dialog);
        // The first entry is preselected, so accepting the dialog unchanged opens the first name
        // found.
        EXPECT_EQ(m_dialogSelections.front(), 0);
    }
    ASSERT_NE(App().m_pInstrument, nullptr);
    EXPECT_EQ(App().m_pInstrument->IsLive(), 1);
    // The driver opened the resource: its first message went there.
    const std::vector<std::string> received = Received();
    ASSERT_FALSE(received.empty());
    // The search may have talked to other resources before, for example with *IDN? to a GPIB name.
    // The last message is therefore the one that tells which resource is in use.
    const std::string last = received.back();
    // A trace entry is the resource name, a space and the message: "GPIB0::7::INSTR *IDN?" gives
    // "GPIB0::7::INSTR".
    EXPECT_EQ(last.substr(0, last.find(' ')), c.opened);
}

// One VXI name wins over one GPIB name without a question, but two VXI names must be chosen
// between. The accept-all option works as "/n" and as "-N"; it drops the identity check and asks
// even for one name. A name that cannot be opened, such as GPIB0::5 with no device, is still left
// out of the list.
INSTANTIATE_TEST_SUITE_P(
    Table, Choosing,
    ::testing::Values(
        ChoiceCase{"GpibIdentificationAccepted",
                   R"(resources:
  - name: GPIB0::7::INSTR
    device: m7203
)",
                   "",
                   {},
                   "GPIB0::7::INSTR"},
        ChoiceCase{"AnotherVxiModelBesideTheRightOne",
                   R"(resources:
  - name: VXI0::8::INSTR
    device: register
    manufacturer_id: 0x0FFF
    model_code: 0x0100
  - name: VXI0::24::INSTR
    slot: 5
)",
                   "",
                   {},
                   "VXI0::24::INSTR"},
        ChoiceCase{"OneGpibAndOneVxiName",
                   R"(resources:
  - name: GPIB0::7::INSTR
    device: m7203
  - name: VXI0::24::INSTR
    slot: 5
)",
                   "",
                   {},
                   "VXI0::24::INSTR"},
        ChoiceCase{"TwoVxiNamesInSearchOrder",
                   kTwoVxiNames,
                   "",
                   {"VXI0::24::INSTR", "GPIB-VXI0::24::INSTR"},
                   "VXI0::24::INSTR"},
        ChoiceCase{
            "AcceptAllAsksEvenForOne", kOneVxiM7203, "/n", {"VXI0::24::INSTR"}, "VXI0::24::INSTR"},
        ChoiceCase{"AcceptAllListsAnyThatOpens",
                   R"(resources:
  - name: GPIB0::7::INSTR
    device: m7203
  - name: VXI0::8::INSTR
    device: register
  - name: GPIB0::13::INSTR
    device: generic
    idn: "OTHER,METER,1,1.0"
  - name: GPIB0::5::INSTR
    device: none
)",
                   "-N",
                   {"GPIB0::7::INSTR", "VXI0::8::INSTR", "GPIB0::13::INSTR"},
                   "GPIB0::7::INSTR"}),
    sfp_test::RowName{});

TEST_F(ProgramTest, TheEntryChosenInTheDialogIsOpened) {
    UseBus(kTwoVxiNames);
    m_onSelectDialog = [](CDialog& dialog) {
        // The entry must be selected before OnOK, which closes the dialog with the current
        // selection. Index 1 is the GPIB-VXI name.
        static_cast<CComboBox*>(dialog.GetDlgItem(IDC_INSTRUMENT_LIST))->SetCurSel(1);
        dialog.OnOK();
    };
    Start();
    ASSERT_EQ(App().m_pInstrument->IsLive(), 1);
    EXPECT_EQ(App().m_address, "GPIB-VXI0::24");
    const std::vector<std::string> received = Received();
    ASSERT_FALSE(received.empty());
    for (const std::string& message : received) {
        // A result of 0 from rfind means that the message starts with the name. The space at the
        // end of the prefix keeps a longer name from matching.
        EXPECT_EQ(message.rfind("GPIB-VXI0::24::INSTR ", 0), 0u) << message;
    }
}

// These fields are std::string because some rows build their names from the long host names below.
struct AddressCase {
    const char* name;
    std::string resource;
    std::string commandLine;
    std::string address;
    int slot;
};

class AddressAndSlot : public ProgramTest, public ::testing::WithParamInterface<AddressCase> {};

// What the main panel shows of the opened resource.
TEST_P(AddressAndSlot, AreTakenFromTheOpenedResource) {
    const AddressCase& c = GetParam();
    // The entry has no slot line, so a VXI resource built here reports its slot as unknown.
    UseBus("resources:\n  - name: " + c.resource + "\n    device: m7203\n");
    Start(c.commandLine);
    ASSERT_EQ(App().m_pInstrument->IsLive(), 1);
    EXPECT_EQ(App().m_address, c.address);
    EXPECT_EQ(App().GetSlotNumber(), c.slot);
}

// "::INSTR" is cut only where it starts at position 1 to 99.
const std::string kHost84(84, 'H');
// One letter decides. "TCPIP0::" is 8 characters, the host 84 and "::INST0" 7, so "::INSTR" starts
// at position 99 and is cut. With 85 letters it starts at position 100 and stays.
const std::string kHost85(85, 'H');

// The two kinds of missing slot differ: a VXI resource with an unknown slot gives 65535, while
// GPIB and TCPIP resources give -1.
INSTANTIATE_TEST_SUITE_P(
    Table, AddressAndSlot,
    ::testing::Values(
        // VISA's "slot unknown", -1 as a 16-bit number, is read unsigned.
        AddressCase{"UnknownSlotIsReadUnsigned", "VXI0::24::INSTR", "", "VXI0::24", 65535},
        AddressCase{"GpibHasNoSlot", "GPIB0::7::INSTR", "", "GPIB0::7", -1},
        AddressCase{"EndingAtPosition99IsCut", "TCPIP0::" + kHost84 + "::INST0::INSTR",
                    "/a TCPIP0::" + kHost84 + "::INST0::INSTR", "TCPIP0::" + kHost84 + "::INST0",
                    -1},
        AddressCase{"EndingAtPosition100IsKept", "TCPIP0::" + kHost85 + "::INST0::INSTR",
                    "/a TCPIP0::" + kHost85 + "::INST0::INSTR",
                    "TCPIP0::" + kHost85 + "::INST0::INSTR", -1}),
    sfp_test::RowName{});

struct RefusedInitCase {
    const char* name;
    ViStatus status;
};

class InitRefused : public ProgramTest, public ::testing::WithParamInterface<RefusedInitCase> {};

// Only a status of exactly 0 opens the session; the slot, read before,
// is then not shown.
TEST_P(InitRefused, FallsBackToTheNonLivePanel) {
    // The script goes to the same library path that the override below makes the program load. It
    // must be in place before Start, which calls init.
    FakeDriver fake(FAKE_DRIVER_PATH);
    fake.Script("init", "", GetParam().status);
    ScopedEnvironment driver("SFP_DRIVER_LIBRARY", FAKE_DRIVER_PATH);
    Start();
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{"Instrument  _init failed!  Creating non live panel."});
    ASSERT_NE(App().m_pInstrument, nullptr);
    EXPECT_EQ(App().m_pInstrument->IsLive(), 0);
    // The stored slot keeps the 5 read during the search. GetSlotNumber hides it behind -1 because
    // the instrument is not live.
    EXPECT_EQ(App().m_slot, 5);
    EXPECT_EQ(App().GetSlotNumber(), -1);
    EXPECT_EQ(App().m_address, "VXI0::24");
}

// VISA errors are negative and its warnings positive. VI_SUCCESS_MAX_CNT is a completion code with
// "success" in its name, yet it is refused too.
INSTANTIATE_TEST_SUITE_P(Table, InitRefused,
                         ::testing::Values(RefusedInitCase{"Error", VI_ERROR_RSRC_NFOUND},
                                           RefusedInitCase{"Warning", VI_SUCCESS_MAX_CNT}),
                         sfp_test::RowName{});

TEST_F(ProgramTest, SecondSessionOpeningOnlyResetsTheAddress) {
    Start();
    CInstrument* first = App().m_pInstrument;
    // Start has left traffic and events behind. Both records are emptied so that what follows can
    // come only from the second call.
    ClearTrace();
    m_events.clear();
    App().OpenSession();
    EXPECT_EQ(App().m_pInstrument, first);
    // The address falls back to "?" although the first instrument is kept. Nothing else happens:
    // no box, no bus traffic and no wait cursor left on.
    EXPECT_EQ(App().m_address, "?");
    EXPECT_TRUE(m_events.empty());
    EXPECT_EQ(ReadWholeFile(m_ioTracePath), "");
    EXPECT_EQ(App().WaitCursorCount(), 0);
}

// Two near misses: one identification is right but for its case, the other stops before the last
// digit of the model. The comparison needs the exact upper-case text with the full model.
TEST_F(ProgramTest, LowerCaseIdentificationIsRejected) {
    UseBus(R"(resources:
  - name: GPIB0::13::INSTR
    device: generic
    idn: "velmoran,m7203,MY11110002,A.01.00"
  - name: GPIB0::14::INSTR
    device: generic
    idn: "VELMORAN,M720"
)");
    Start();
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{"Did not find instrument.  Creating non live panel."});
    // Each was asked who it is, and nothing more.
    EXPECT_EQ(Received(),
              (std::vector<std::string>{"GPIB0::13::INSTR *IDN?", "GPIB0::14::INSTR *IDN?"}));
}

// The address is typed in lower case and must reach the driver in upper case, the form in which
// the bus lists it.
TEST_F(ProgramTest, DirectAddressIsOpenedInUpperCaseWithoutASearch) {
    UseBus(R"(resources:
  - name: VXI0::8::INSTR
    device: register
    manufacturer_id: 0x0FFF
    model_code: 0x0100
  - name: GPIB0::7::INSTR
    device: m7203
)");
    Start("/a gpib0::7::instr");
    ASSERT_EQ(App().m_pInstrument->IsLive(), 1);
    EXPECT_EQ(App().m_address, "GPIB0::7");
    for (const std::string& message : Received()) {
        EXPECT_EQ(message.rfind("GPIB0::7::INSTR ", 0), 0u) << message;
    }
}

TEST_F(ProgramTest, ResetOptionReachesTheDriver) {
    Start("/R");
    // Commands() gives the messages without the resource names that Received() puts before them.
    const std::vector<std::string> commands = Commands();
    ASSERT_GE(commands.size(), 1u);
    EXPECT_EQ(commands.front(), "*RST");
}

// The host name contains "-rack", which begins like the reset option "-R". It belongs to the
// address and must not be read as an option.
TEST_F(ProgramTest, HostNameAfterTheAddressOptionResetsNothing) {
    UseBus(R"(resources:
  - name: TCPIP0::lab-rack::inst0::INSTR
    interface: tcpip
    device: m7203
)");
    Start("/a TCPIP0::lab-rack::inst0::INSTR");
    ASSERT_EQ(App().m_pInstrument->IsLive(), 1);
    EXPECT_EQ(App().m_address, "TCPIP0::LAB-RACK::INST0");
    // Makes sure that the loop below has commands to look at; with none it would pass without
    // checking anything.
    ASSERT_FALSE(Commands().empty());
    for (const std::string& command : Commands()) {
        EXPECT_NE(command, "*RST");
    }
}

} // namespace
