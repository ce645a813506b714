/*
 * Drives the VISA library from outside through VisaClient, against simulated buses described by
 * files. SFP_SIM_BUS names the file and is set before the resource manager is opened. Most tests
 * use a fixture that opens a manager in its constructor and closes it in its destructor, and a
 * derived fixture only swaps in a bus with faults. Tests of an empty, default or malformed bus set
 * everything up themselves. Tables cover searches, attributes and bad files, while message
 * exchange, timeouts, shared state and lost connections are played out step by step.
 */
#include "TableTest.h"
#include "VisaClient.h"
#include "visa/visadefs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using sfp_test::PrintTo;

std::string Bus(const char* file) {
    return std::string(SFP_TEST_BUS_DIR) + "/" + file;
}

// A resource manager on a bus file, closed again at the end of the test.
class VisaTest : public ::testing::Test {
protected:
    // Members are initialised in the order of their declaration, so the library is loaded and the
    // bus variable set before the body opens the manager. A constructor can't use ASSERT, which
    // returns from the function, so a failure is only recorded here.
    explicit VisaTest(const char* busFile = "mixed.yaml")
        : m_visa(SFPVISA_PATH), m_bus("SFP_SIM_BUS", Bus(busFile)) {
        EXPECT_EQ(m_visa.OpenDefaultRM(&m_rm), VI_SUCCESS);
    }
    // The body runs before the members are destroyed, so the library is still there for this call.
    // Closing the manager also ends sessions that a test left open.
    ~VisaTest() override { m_visa.Close(m_rm); }

    // ASSERT can't be used in a function that returns a value, so a failed open is recorded and
    // the test goes on with the handle as it stands.
    ViSession OpenOrFail(const char* name) {
        ViSession vi = VI_NULL;
        EXPECT_EQ(m_visa.Open(m_rm, name, 0, 0, &vi), VI_SUCCESS) << name;
        return vi;
    }

    // Collects the whole result of a search in the order the library gives it. The first name
    // comes with FindRsrc and the other count - 1 from FindNext: for a count of 3 there are two
    // more calls, and a further one must report the end.
    std::vector<std::string> FindAll(const char* expression, ViStatus* status = nullptr) {
        std::vector<std::string> names;
        ViFindList list = VI_NULL;
        ViUInt32 count = 0;
        char desc[VI_FIND_BUFLEN] = {};
        const ViStatus s = m_visa.FindRsrc(m_rm, expression, &list, &count, desc);
        if (status != nullptr) {
            *status = s;
        }
        // After an error there is no list to walk or close, so the result is empty and the caller
        // tells the cases apart by the status.
        if (s < 0) {
            return names;
        }
        names.emplace_back(desc);
        for (ViUInt32 i = 1; i < count; ++i) {
            EXPECT_EQ(m_visa.FindNext(list, desc), VI_SUCCESS);
            names.emplace_back(desc);
        }
        EXPECT_EQ(m_visa.FindNext(list, desc), VI_ERROR_RSRC_NFOUND) << "the list ends";
        m_visa.Close(list);
        return names;
    }

    VisaClient m_visa;
    ScopedEnvironment m_bus;
    ViSession m_rm = VI_NULL;
};

struct FindCase {
    const char* name;
    const char* expression;
    std::vector<std::string> found;
};

class FindExpressions : public VisaTest, public ::testing::WithParamInterface<FindCase> {};

// The vectors are compared element by element, so the order counts as well as the content:
// resources come as the bus lists them, not sorted by name. A row with no names also expects the
// status to say that nothing was found.
TEST_P(FindExpressions, FindInBusOrder) {
    ViStatus status = 0;
    const auto found = FindAll(GetParam().expression, &status);
    EXPECT_EQ(found, GetParam().found);
    EXPECT_EQ(status, GetParam().found.empty() ? VI_ERROR_RSRC_NFOUND : VI_SUCCESS);
}

// A pattern has to cover the whole name, so VXI?* doesn't find GPIB-VXI0::24::INSTR. The list
// [0-9] stands for one character and finds addresses 7 and 5 but not 13. In the row with
// alternatives GPIB0::7 comes first although ASRL is written first, since the bus order wins. The
// slot filter drops resources that have no slot, and also GPIB-VXI0::24, whose slot can't be read
// according to the attribute table below.
INSTANTIATE_TEST_SUITE_P(
    Table, FindExpressions,
    ::testing::Values(
        FindCase{"EveryInstrument",
                 "?*INSTR",
                 {"VXI0::24::INSTR", "VXI0::8::INSTR", "GPIB0::13::INSTR", "GPIB0::7::INSTR",
                  "GPIB-VXI0::24::INSTR", "GPIB0::5::INSTR", "ASRL1::INSTR"}},
        FindCase{"IgnoresCase", "gpib0::13::instr", {"GPIB0::13::INSTR"}},
        FindCase{"WholeNameOnly", "VXI?*", {"VXI0::24::INSTR", "VXI0::8::INSTR"}},
        FindCase{"CharacterList", "GPIB0::[0-9]::INSTR", {"GPIB0::7::INSTR", "GPIB0::5::INSTR"}},
        FindCase{"NegatedList", "[^G]?*", {"VXI0::24::INSTR", "VXI0::8::INSTR", "ASRL1::INSTR"}},
        FindCase{"Alternatives", "ASRL?*|GPIB0::7?*", {"GPIB0::7::INSTR", "ASRL1::INSTR"}},
        FindCase{"PlusRepeats", "VXI0::2+4::INSTR", {"VXI0::24::INSTR"}},
        FindCase{"NestedRepeatsStayLinear", "((V*)*)*XI0::24::INSTR", {"VXI0::24::INSTR"}},
        FindCase{"EscapedSpecialCharacter", "ASRL1\\:\\:INSTR", {"ASRL1::INSTR"}},
        FindCase{"NothingMatches", "TCPIP?*", {}},
        FindCase{"FilterByMaker",
                 "?*INSTR{VI_ATTR_MANF_ID==0x0FFF}",
                 {"VXI0::24::INSTR", "VXI0::8::INSTR", "GPIB-VXI0::24::INSTR"}},
        FindCase{"FilterByMakerAndModel",
                 "?*{VI_ATTR_MANF_ID==0x0FFF && VI_ATTR_MODEL_CODE==0x0142}",
                 {"VXI0::24::INSTR", "GPIB-VXI0::24::INSTR"}},
        FindCase{"FilterByInterfaceType",
                 "?*{VI_ATTR_INTF_TYPE==1}",
                 {"GPIB0::13::INSTR", "GPIB0::7::INSTR", "GPIB0::5::INSTR"}},
        FindCase{"FilterBySignedSlot",
                 "?*{VI_ATTR_SLOT>=3 && VI_ATTR_SLOT!=-1}",
                 {"VXI0::24::INSTR", "VXI0::8::INSTR"}},
        FindCase{"FilterMatchesNothing", "?*{VI_ATTR_GPIB_PRIMARY_ADDR==30}", {}}),
    sfp_test::RowName());

TEST_F(VisaTest, InvalidExpressionIsRefused) {
    // Besides plain syntax errors, the last two expressions hold 100000 parentheses and 50000
    // negations. A parser that recursed once for each could exhaust the stack, so they have to
    // come back as ordinary errors.
    for (const std::string& expression :
         {std::string("*INSTR"), std::string("[abc"), std::string("?*{VI_ATTR_NONE==1}"),
          std::string("?*{VI_ATTR_SLOT==5"), std::string(100000, '('),
          "?*{" + std::string(50000, '!') + "VI_ATTR_SLOT==5}"}) {
        ViStatus status = 0;
        FindAll(expression.c_str(), &status);
        // The text is cut to 40 characters to keep a failure message readable for the huge
        // expressions.
        EXPECT_EQ(status, VI_ERROR_INV_EXPR) << expression.substr(0, 40);
    }
}

TEST(VisaEmptyBus, SearchFindsNothing) {
    VisaClient visa(SFPVISA_PATH);
    ScopedEnvironment bus("SFP_SIM_BUS", Bus("empty.yaml"));
    ViSession rm = VI_NULL;
    ASSERT_EQ(visa.OpenDefaultRM(&rm), VI_SUCCESS);
    // Neither start value is a possible result here, so the checks below prove that a failed
    // search still writes a zero count and a null list.
    ViFindList list = 99;
    ViUInt32 count = 99;
    char desc[VI_FIND_BUFLEN] = {};
    EXPECT_EQ(visa.FindRsrc(rm, "?*", &list, &count, desc), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(list, VI_NULL);
    visa.Close(rm);
}

// The value is compared only when the expected status is VI_SUCCESS; other rows just put 0.
struct AttributeCase {
    const char* name;
    const char* resource;
    ViAttr attribute;
    ViStatus status;
    long long value; // as read into an integer of the attribute's size
};

class Attributes : public VisaTest, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(Attributes, PerInterfaceType) {
    const ViSession vi = OpenOrFail(GetParam().resource);
    unsigned char raw[VI_FIND_BUFLEN];
    // The pattern marks bytes that the library has not touched. A write wider than the attribute's
    // type would change the byte after it, which the cases below look at.
    std::memset(raw, 0xAB, sizeof raw);
    EXPECT_EQ(m_visa.GetAttribute(vi, GetParam().attribute, raw), GetParam().status);
    if (GetParam().status == VI_SUCCESS) {
        long long value = 0;
        // Picks the integer type to read back, since GetAttribute takes an untyped pointer. The
        // slot is signed, so that -1 would not turn into 65535. Whatever is not listed counts as a
        // 16-bit value, booleans included, so a table row for an attribute of another size needs
        // its own case here.
        switch (GetParam().attribute) {
        case VI_ATTR_TMO_VALUE:
            value = *reinterpret_cast<ViUInt32*>(raw);
            break;
        case VI_ATTR_SLOT:
            value = *reinterpret_cast<ViInt16*>(raw);
            break;
        case VI_ATTR_TERMCHAR:
            value = raw[0];
            EXPECT_EQ(raw[1], 0xAB) << "one byte written";
            break;
        default:
            value = *reinterpret_cast<ViUInt16*>(raw);
            EXPECT_EQ(raw[2], 0xAB) << "two bytes written";
        }
        EXPECT_EQ(value, GetParam().value);
    }
    m_visa.Close(vi);
}

// Two kinds of failure are kept apart: VI_ERROR_NSUP_ATTR when the kind of resource has no such
// attribute, and VI_ERROR_IO for the GPIB-VXI slot, which exists but can't be read. The
// register-based module has a model code but no termination character, as it exchanges no
// messages.
INSTANTIATE_TEST_SUITE_P(
    Table, Attributes,
    ::testing::Values(
        AttributeCase{"VxiType", "VXI0::24::INSTR", VI_ATTR_INTF_TYPE, VI_SUCCESS, VI_INTF_VXI},
        AttributeCase{"VxiMaker", "VXI0::24::INSTR", VI_ATTR_MANF_ID, VI_SUCCESS, 0x0FFF},
        AttributeCase{"VxiModel", "VXI0::24::INSTR", VI_ATTR_MODEL_CODE, VI_SUCCESS, 0x0142},
        AttributeCase{"VxiSlot", "VXI0::24::INSTR", VI_ATTR_SLOT, VI_SUCCESS, 5},
        AttributeCase{"VxiNoGpibAddress", "VXI0::24::INSTR", VI_ATTR_GPIB_PRIMARY_ADDR,
                      VI_ERROR_NSUP_ATTR, 0},
        AttributeCase{"RegisterModel", "VXI0::8::INSTR", VI_ATTR_MODEL_CODE, VI_SUCCESS, 0x0100},
        AttributeCase{"RegisterHasNoTermChar", "VXI0::8::INSTR", VI_ATTR_TERMCHAR,
                      VI_ERROR_NSUP_ATTR, 0},
        AttributeCase{"GpibType", "GPIB0::13::INSTR", VI_ATTR_INTF_TYPE, VI_SUCCESS, VI_INTF_GPIB},
        AttributeCase{"GpibAddress", "GPIB0::13::INSTR", VI_ATTR_GPIB_PRIMARY_ADDR, VI_SUCCESS, 13},
        AttributeCase{"GpibHasNoSlot", "GPIB0::13::INSTR", VI_ATTR_SLOT, VI_ERROR_NSUP_ATTR, 0},
        AttributeCase{"GpibHasNoMaker", "GPIB0::7::INSTR", VI_ATTR_MANF_ID, VI_ERROR_NSUP_ATTR, 0},
        AttributeCase{"GpibVxiType", "GPIB-VXI0::24::INSTR", VI_ATTR_INTF_TYPE, VI_SUCCESS,
                      VI_INTF_GPIB_VXI},
        AttributeCase{"GpibVxiSlotFails", "GPIB-VXI0::24::INSTR", VI_ATTR_SLOT, VI_ERROR_IO, 0},
        AttributeCase{"SerialType", "ASRL1::INSTR", VI_ATTR_INTF_TYPE, VI_SUCCESS, VI_INTF_ASRL},
        AttributeCase{"SerialBoard", "ASRL1::INSTR", VI_ATTR_INTF_NUM, VI_SUCCESS, 1},
        AttributeCase{"DefaultTimeout", "GPIB0::7::INSTR", VI_ATTR_TMO_VALUE, VI_SUCCESS, 2000},
        AttributeCase{"DefaultTermChar", "GPIB0::7::INSTR", VI_ATTR_TERMCHAR, VI_SUCCESS, '\n'},
        AttributeCase{"TermCharOffByDefault", "GPIB0::7::INSTR", VI_ATTR_TERMCHAR_EN, VI_SUCCESS,
                      0},
        AttributeCase{"EndOnWriteByDefault", "GPIB0::7::INSTR", VI_ATTR_SEND_END_EN, VI_SUCCESS,
                      1}),
    sfp_test::RowName());

// The session is opened by a short form, and the attribute must give the completed name and not
// the text passed to Open.
TEST_F(VisaTest, ResourceNameAttributeIsCanonical) {
    const ViSession vi = OpenOrFail("vxi::24");
    char name[VI_FIND_BUFLEN] = {};
    EXPECT_EQ(m_visa.GetAttribute(vi, VI_ATTR_RSRC_NAME, name), VI_SUCCESS);
    EXPECT_STREQ(name, "VXI0::24::INSTR");
}

// Sorts the failures by cause. Address 9 is well formed but absent, so the resource is not found,
// while 99 can't be a GPIB address and makes the name itself invalid. GPIB0::5::INSTR does show up
// in searches, yet opening it fails because no device is behind it. A wrong access mode and an
// unknown manager handle each have their own code.
TEST_F(VisaTest, OpenFailures) {
    ViSession vi = VI_NULL;
    EXPECT_EQ(m_visa.Open(m_rm, "GPIB0::5::INSTR", 0, 0, &vi), VI_ERROR_RSRC_NFOUND) << "no device";
    EXPECT_EQ(m_visa.Open(m_rm, "GPIB0::9::INSTR", 0, 0, &vi), VI_ERROR_RSRC_NFOUND)
        << "not on the bus";
    EXPECT_EQ(m_visa.Open(m_rm, "NONSENSE", 0, 0, &vi), VI_ERROR_INV_RSRC_NAME);
    EXPECT_EQ(m_visa.Open(m_rm, "GPIB0::99::INSTR", 0, 0, &vi), VI_ERROR_INV_RSRC_NAME);
    EXPECT_EQ(m_visa.Open(m_rm, "", 0, 0, &vi), VI_ERROR_INV_RSRC_NAME);
    EXPECT_EQ(m_visa.Open(m_rm, "VXI0::24::INSTR", 0x100, 0, &vi), VI_ERROR_INV_ACC_MODE);
    EXPECT_EQ(m_visa.Open(12345, "VXI0::24::INSTR", 0, 0, &vi), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(m_visa.Open(m_rm, "TCPIP0::127.0.0.1::1::SOCKET", 0, 0, &vi), VI_ERROR_RSRC_NFOUND)
        << "nobody listens on port 1";
}

// The session opens normally, and it is each message operation that is refused. The code says
// unsupported and not timeout, so a caller can tell this from a silent instrument.
TEST_F(VisaTest, RegisterBasedModuleHasNoMessages) {
    const ViSession vi = OpenOrFail("VXI0::8::INSTR");
    EXPECT_EQ(m_visa.WriteText(vi, "*IDN?\n"), VI_ERROR_NSUP_OPER);
    ViStatus status = 0;
    m_visa.ReadText(vi, 10, &status);
    EXPECT_EQ(status, VI_ERROR_NSUP_OPER);
}

TEST_F(VisaTest, GenericInstrumentKnowsOnlyIdentification) {
    const ViSession vi = OpenOrFail("GPIB0::13::INSTR");
    EXPECT_EQ(m_visa.Query(vi, "*IDN?"), "velmoran,m7203,MY11110002,A.01.00");
    // No answer will come to the next query, so a short timeout spares the test the default wait
    // of 2000 ms.
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TMO_VALUE, 20), VI_SUCCESS);
    EXPECT_EQ(m_visa.Query(vi, "SYST:ERR?"), "<read failed>");
}

// One response is read in three pieces, each ended by a different cause. The first read asks for 9
// bytes and gets exactly VELMORAN and its comma. The rest must stay queued for the next read.
TEST_F(VisaTest, ReadEndsAtEndOfResponseOrBufferOrTermChar) {
    const ViSession vi = OpenOrFail("VXI0::24::INSTR");
    ASSERT_EQ(m_visa.WriteText(vi, "*IDN?"), VI_SUCCESS) << "END on the last byte ends the message";
    ViStatus status = 0;
    EXPECT_EQ(m_visa.ReadText(vi, 9, &status), "VELMORAN,");
    EXPECT_EQ(status, VI_SUCCESS_MAX_CNT);
    // With the comma as termination character the read stops after M7203 and its comma, far below
    // the 100 bytes allowed.
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TERMCHAR, ','), VI_SUCCESS);
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(m_visa.ReadText(vi, 100, &status), "M7203,");
    EXPECT_EQ(status, VI_SUCCESS_TERM_CHAR);
    // The remainder holds another comma. It is read to the end only because the termination
    // character is switched off again.
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_FALSE), VI_SUCCESS);
    EXPECT_EQ(m_visa.ReadText(vi, 100, &status), "MY11110001,A.01.00\n");
    EXPECT_EQ(status, VI_SUCCESS);
}

TEST_F(VisaTest, MessageWaitsForLineFeedWithoutEnd) {
    const ViSession vi = OpenOrFail("VXI0::24::INSTR");
    // Without END on the last byte, only a line feed completes a message. The 4 bytes of *OPC
    // therefore wait in the input, and the first read has nothing to return.
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_SEND_END_EN, VI_FALSE), VI_SUCCESS);
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TMO_VALUE, 30), VI_SUCCESS);
    ASSERT_EQ(m_visa.WriteText(vi, "*OPC"), VI_SUCCESS);
    ViStatus status = 0;
    m_visa.ReadText(vi, 10, &status);
    EXPECT_EQ(status, VI_ERROR_TMO) << "nothing executed yet";
    // This completes the text sent before to *OPC? with its line feed, so the answer proves that
    // the first part was kept across the timeout.
    ASSERT_EQ(m_visa.WriteText(vi, "?\n"), VI_SUCCESS);
    EXPECT_EQ(m_visa.ReadText(vi, 10, &status), "1\n");
}

TEST_F(VisaTest, ReadTimesOutAfterTheSessionTimeout) {
    const ViSession vi = OpenOrFail("VXI0::24::INSTR");
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TMO_VALUE, 80), VI_SUCCESS);
    const auto start = std::chrono::steady_clock::now();
    ViStatus status = 0;
    EXPECT_EQ(m_visa.ReadText(vi, 10, &status), "");
    EXPECT_EQ(status, VI_ERROR_TMO);
    // Only the lower bound is checked, since a busy machine may take longer but the read must not
    // give up early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(80));
    // Reading when no query was sent is an error of its own, which the instrument queues besides
    // the timeout the caller sees.
    EXPECT_EQ(m_visa.Query(vi, "SYST:ERR?"), "-420,\"Query UNTERMINATED\"");
}

TEST_F(VisaTest, NewMessageInterruptsAnUnreadResponse) {
    const ViSession vi = OpenOrFail("VXI0::24::INSTR");
    // Starts from a known state: *CLS empties the error queue, and *ESR? clears the event register
    // by reading it.
    m_visa.Query(vi, "*CLS;*ESR?");
    ASSERT_EQ(m_visa.WriteText(vi, "*IDN?\n"), VI_SUCCESS);
    // The unread identification is thrown away when the new message arrives, so this read gets 1
    // and not the older answer. The loss leaves error -410 in the queue.
    EXPECT_EQ(m_visa.Query(vi, "*OPC?"), "1");
    EXPECT_EQ(m_visa.Query(vi, "SYST:ERR?"), "-410,\"Query INTERRUPTED\"");
}

TEST_F(VisaTest, ClearEmptiesTheOutput) {
    const ViSession vi = OpenOrFail("VXI0::24::INSTR");
    ASSERT_EQ(m_visa.WriteText(vi, "*IDN?\n"), VI_SUCCESS);
    // Without the clear, the read below would return the identification; the timeout shows that
    // the waiting answer is gone.
    EXPECT_EQ(m_visa.Clear(vi), VI_SUCCESS);
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TMO_VALUE, 20), VI_SUCCESS);
    ViStatus status = 0;
    m_visa.ReadText(vi, 100, &status);
    EXPECT_EQ(status, VI_ERROR_TMO);
}

TEST_F(VisaTest, StatusByteShowsErrorsAndMessageAvailable) {
    const ViSession vi = OpenOrFail("VXI0::24::INSTR");
    unsigned short stb = 0xFFFF;
    // *CLS removes earlier errors, and Query reads the answer to *OPC?, so both bits looked at
    // below start at zero.
    m_visa.Query(vi, "*CLS;*OPC?");
    ASSERT_EQ(m_visa.ReadSTB(vi, &stb), VI_SUCCESS);
    EXPECT_EQ(stb, 0);
    m_visa.WriteText(vi, "FOO\n");
    ASSERT_EQ(m_visa.ReadSTB(vi, &stb), VI_SUCCESS);
    // The unknown command leaves an entry in the error queue, which sets bit 2, value 4.
    EXPECT_EQ(stb, 1u << 2);
    m_visa.WriteText(vi, "*IDN?\n");
    ASSERT_EQ(m_visa.ReadSTB(vi, &stb), VI_SUCCESS);
    // The unread answer adds bit 4, value 16, for a total of 20. The error bit stays, because
    // reading the status byte takes nothing from the queue.
    EXPECT_EQ(stb, (1u << 2) | (1u << 4));
}

TEST_F(VisaTest, SessionsOfOneBusShareTheInstrument) {
    const ViSession a = OpenOrFail("VXI0::24::INSTR");
    // The second session hangs on a manager of its own, so the state seen through it must belong
    // to the simulated instrument and not to one manager or session.
    ViSession rm2 = VI_NULL;
    ASSERT_EQ(m_visa.OpenDefaultRM(&rm2), VI_SUCCESS);
    ViSession b = VI_NULL;
    ASSERT_EQ(m_visa.Open(rm2, "VXI0::24::INSTR", 0, 0, &b), VI_SUCCESS);
    m_visa.WriteText(a, "OUTP:ROSC ON\n");
    EXPECT_EQ(m_visa.Query(b, "OUTP:ROSC?"), "1");
    // Closing a manager closes the sessions opened under it, so b is already invalid when it is
    // closed by itself.
    EXPECT_EQ(m_visa.Close(rm2), VI_SUCCESS);
    EXPECT_EQ(m_visa.Close(b), VI_ERROR_INV_OBJECT) << "closing the manager closed its sessions";
}

TEST_F(VisaTest, AttributeWritesAreChecked) {
    const ViSession vi = OpenOrFail("VXI0::24::INSTR");
    // A boolean attribute takes 0 or 1, so 2 is a bad state of a known attribute. The next two
    // lines separate an attribute that may only be read from one that a VXI session doesn't have.
    EXPECT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TERMCHAR_EN, 2), VI_ERROR_NSUP_ATTR_STATE);
    EXPECT_EQ(m_visa.SetAttribute(vi, VI_ATTR_SLOT, 3), VI_ERROR_ATTR_READONLY);
    EXPECT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TCPIP_PORT, 3), VI_ERROR_NSUP_ATTR);
    // A null destination is refused with an error and not written through.
    EXPECT_EQ(m_visa.GetAttribute(vi, VI_ATTR_SLOT, nullptr), VI_ERROR_INV_PARAMETER);
}

TEST_F(VisaTest, StatusDescriptions) {
    char desc[VI_FIND_BUFLEN];
    EXPECT_EQ(m_visa.StatusDesc(m_rm, VI_ERROR_TMO, desc), VI_SUCCESS);
    EXPECT_STREQ(desc, "VI_ERROR_TMO: Timeout: the instrument did not answer in time");
    // An unknown code gives a warning and still fills the buffer, so a caller can print the text
    // without looking at the result first.
    EXPECT_EQ(m_visa.StatusDesc(m_rm, static_cast<ViStatus>(0xBFFF0FFFu), desc),
              VI_WARN_UNKNOWN_STATUS);
    EXPECT_STREQ(desc, "Unknown status code 0xBFFF0FFF");
}

TEST_F(VisaTest, TraceRecordsWhatTheInstrumentReceivesAndSends) {
    const std::string path = TemporaryPath("trace");
    // The fixture has already opened the manager by now, so the trace variable must still take
    // effect for a session opened after that.
    ScopedEnvironment trace("SFP_SIM_TRACE", path);
    const ViSession vi = OpenOrFail("VXI0::24::INSTR");
    m_visa.Query(vi, "*IDN?");
    const std::string text = ReadWholeFile(path);
    EXPECT_NE(text.find(" VXI0::24::INSTR received *IDN?\n"), std::string::npos) << text;
    // The answer's own line feed is written as a backslash and an n, so that one message stays on
    // one line of the trace; the real line feed ends that line.
    EXPECT_NE(text.find(" VXI0::24::INSTR sent VELMORAN,M7203,MY11110001,A.01.00\\n\n"),
              std::string::npos)
        << text;
    std::remove(path.c_str());
}

class FaultyBus : public VisaTest {
protected:
    // Only the bus file differs; the opening and closing of the manager are inherited.
    FaultyBus() : VisaTest("faults.yaml") {}
};

TEST_F(FaultyBus, DelayedAnswerArrivesLater) {
    const ViSession vi = OpenOrFail("VXI0::24::INSTR");
    // The first timeout is shorter than the delay of the answer, and the later one leaves room for
    // it. The timeout ends only the wait: the query is not sent again, and its answer is still
    // delivered to the second read.
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TMO_VALUE, 100), VI_SUCCESS);
    ASSERT_EQ(m_visa.WriteText(vi, "MEAS?\n"), VI_SUCCESS);
    ViStatus status = 0;
    m_visa.ReadText(vi, 100, &status);
    EXPECT_EQ(status, VI_ERROR_TMO);
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TMO_VALUE, 1000), VI_SUCCESS);
    const std::string reading = m_visa.ReadText(vi, 100, &status);
    EXPECT_EQ(status, VI_SUCCESS);
    EXPECT_EQ(reading.back(), '\n');
}

TEST_F(FaultyBus, NeverAnsweringQueryTimesOut) {
    const ViSession vi = OpenOrFail("VXI0::24::INSTR");
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TMO_VALUE, 50), VI_SUCCESS);
    EXPECT_EQ(m_visa.Query(vi, "*TST?"), "<read failed>");
    // The short timeout served the query that is never answered. It is raised again so that a slow
    // machine doesn't fail the next one, which proves that the lost answer doesn't block the
    // session.
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TMO_VALUE, 1000), VI_SUCCESS);
    EXPECT_EQ(m_visa.Query(vi, "*OPC?"), "1") << "the next query is answered";
}

TEST_F(FaultyBus, PowerOnErrorsThenDroppedConnection) {
    const ViSession vi = OpenOrFail("VXI0::24::INSTR");
    // The first query succeeds and returns the error present since power-on; the second one meets
    // the dropped connection.
    EXPECT_EQ(m_visa.Query(vi, "SYST:ERR?"), "-310,\"System error\"");
    EXPECT_EQ(m_visa.WriteText(vi, "SYST:ERR?\n"), VI_ERROR_CONN_LOST);
    ViStatus status = 0;
    m_visa.ReadText(vi, 100, &status);
    // Once the connection is lost, reading, clearing and writing all report it, so a caller learns
    // of it whichever operation comes next. The session doesn't recover by itself.
    EXPECT_EQ(status, VI_ERROR_CONN_LOST);
    EXPECT_EQ(m_visa.Clear(vi), VI_ERROR_CONN_LOST);
    EXPECT_EQ(m_visa.WriteText(vi, "*OPC?\n"), VI_ERROR_CONN_LOST) << "and stays lost";
    // A new session reaches the instrument again; the fault struck once.
    const ViSession again = OpenOrFail("VXI0::24::INSTR");
    // The error queue belongs to the instrument and outlives the session, so what the first
    // session took from it is gone for this one too.
    EXPECT_EQ(m_visa.Query(again, "SYST:ERR?"), "0,\"No error\"") << "the dropped query took -230";
}

TEST(VisaDefaultBus, OneM7203InSlotFive) {
    VisaClient visa(SFPVISA_PATH);
    ScopedEnvironment noBus("SFP_SIM_BUS", "");
    ViSession rm = VI_NULL;
    ASSERT_EQ(visa.OpenDefaultRM(&rm), VI_SUCCESS);
    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    char desc[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(visa.FindRsrc(rm, "?*INSTR", &list, &count, desc), VI_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(desc, "VXI0::24::INSTR");
    ViSession vi = VI_NULL;
    // The name found by the search goes straight into Open, so this also checks that search
    // results can be opened as they are.
    ASSERT_EQ(visa.Open(rm, desc, 0, 0, &vi), VI_SUCCESS);
    ViInt16 slot = 0;
    EXPECT_EQ(visa.GetAttribute(vi, VI_ATTR_SLOT, &slot), VI_SUCCESS);
    EXPECT_EQ(slot, 5);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and leaves the serial number and version open.
    EXPECT_EQ(visa.Query(vi, "*IDN?").rfind("VELMORAN,M7203,", 0), 0u);
    visa.Close(rm);
}

// The message is appended directly to the path of the file, so it begins with a colon and, where
// the fault has a place in the file, its line number.
struct BadBusCase {
    const char* name;
    const char* file;
    const char* message; // what standard error says after the file name
};

class BadBusFiles : public ::testing::TestWithParam<BadBusCase> {};

TEST_P(BadBusFiles, FailTheResourceManagerWithAMessage) {
    VisaClient visa(SFPVISA_PATH);
    ScopedEnvironment bus("SFP_SIM_BUS", Bus(GetParam().file));
    ViSession rm = 777;
    ::testing::internal::CaptureStderr();
    // A bad file is reported when the manager is opened, not when the library is loaded. Standard
    // error is captured around this call alone, so the text can't come from elsewhere.
    EXPECT_EQ(visa.OpenDefaultRM(&rm), VI_ERROR_SYSTEM_ERROR);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The full path is part of the search, so the message must name the file that was chosen
    // through the variable.
    EXPECT_NE(err.find(Bus(GetParam().file) + GetParam().message), std::string::npos) << err;
}

// The syntax row fixes only the line number and leaves the wording free. The other rows fix the
// text, including the offending key or value, so that a user can find it in the file. Values that
// would parse but mislead are refused too: inf and nan are no usable numbers, and 010 could be
// read as ten or, in octal, as eight. A file that can't be read has no line to name.
INSTANTIATE_TEST_SUITE_P(
    Table, BadBusFiles,
    ::testing::Values(
        BadBusCase{"Syntax", "bad-syntax.yaml", ":4: "},
        BadBusCase{"UnknownKey", "bad-key.yaml", ":3: unknown key 'slto' in a resource"},
        BadBusCase{"UnknownDevice", "bad-device.yaml",
                   ":4: device must be m7203, generic, register or none, not 'scope'"},
        BadBusCase{"UnknownScenario", "bad-scenario.yaml", ":3: unknown scenario 'meltdown'"},
        BadBusCase{"BadName", "bad-name.yaml",
                   ":2: 'FOO0::1::INSTR' is not a VISA INSTR resource name"},
        BadBusCase{"Duplicate", "bad-duplicate.yaml",
                   ":3: resource VXI0::24::INSTR is listed twice"},
        BadBusCase{"Missing", "no-such-file.yaml", ": cannot be read"},
        BadBusCase{"Infinite", "bad-infinite.yaml",
                   ":4: noise_percent must be a finite number, not 'inf'"},
        BadBusCase{"NotANumber", "bad-nan.yaml",
                   ":4: power_dbm must be a finite number, not 'nan'"},
        BadBusCase{"LeadingZero", "bad-octal.yaml", ":3: seed '010' has a leading zero"},
        BadBusCase{"KeyTwice", "bad-duplicate-key.yaml",
                   ":4: key 'slot' given twice in a resource"},
        BadBusCase{"InterfaceAgainstName", "bad-interface.yaml",
                   ":4: the interface does not match the name 'GPIB0::7::INSTR'"},
        BadBusCase{"SlotOfAGpibInstrument", "bad-vxi-only.yaml",
                   ":2: only vxi and gpib-vxi resources have a manufacturer, model code or slot"}),
    sfp_test::RowName());

} // namespace
