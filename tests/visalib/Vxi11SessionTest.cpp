// TCPIP INSTR sessions of the VISA library over VXI-11, against the simulator
// serving the protocol over loopback: every operation through the VISA
// functions, the time-outs, another link's lock, a clear that ends a read in
// another thread, and the search of the LAN resources that a setting names.
#include "TableTest.h"
#include "VisaClient.h"
#include "Vxi11Simulator.h"
#include "visa/visadefs.h"
#include "visalib/vxi11/Link.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <future>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using sfp_test::PrintTo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Joins the file name to the bus directory that the build passes in as SFP_TEST_BUS_DIR. The name
// goes in without a leading slash.
std::string Bus(const char* file) {
    return std::string(SFP_TEST_BUS_DIR) + "/" + file;
}

// Cut down to whole milliseconds, so 249.9 ms counts as 249. The tests ask for 250 ms where a
// time-out is 300 ms, which leaves room for this and for timer jitter.
std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// A resource manager of the library, and the simulator serving VXI-11.
class Vxi11SessionTest : public ::testing::Test {
protected:
    // The members are set up in the order of their declaration, not of this list: the library is
    // loaded, then SFP_SIM_BUS names an empty bus, then the simulator starts with the options. The
    // body runs last, so the resource manager opens with the bus setting and the simulator in
    // place.
    explicit Vxi11SessionTest(std::vector<std::string> options = {})
        : m_visa(SFPVISA_PATH), m_bus("SFP_SIM_BUS", Bus("empty.yaml")),
          m_sim(SIM_PATH, std::move(options)) {
        // A fatal ASSERT cannot stand in a constructor, so after a failed start the test body
        // still runs and its own checks fail as well.
        EXPECT_NE(m_sim.PortmapperPort(), 0) << "the simulator did not start";
        EXPECT_EQ(m_visa.OpenDefaultRM(&m_rm), VI_SUCCESS);
    }
    // Runs before the members are destroyed, so the resource manager closes while the simulator
    // and the bus setting still exist. Most tests leave their sessions open: in VISA, closing the
    // resource manager closes the sessions opened through it.
    ~Vxi11SessionTest() override { m_visa.Close(m_rm); }

    ViSession Open(const std::string& device = "inst0", const std::string& host = "127.0.0.1") {
        ViSession vi = VI_NULL;
        const std::string name = "TCPIP0::" + host + "::" + device + "::INSTR";
        EXPECT_EQ(m_visa.Open(m_rm, name.c_str(), VI_NULL, 0, &vi), VI_SUCCESS) << name;
        return vi;
    }

    // The time-out is in milliseconds and belongs to this call, apart from the session's
    // VI_ATTR_TMO_VALUE. An exclusive lock has no key to ask for or to share, hence the two null
    // pointers.
    ViStatus Lock(ViSession vi, ViUInt32 timeout) {
        return m_visa.Function<ViLockFn>("viLock")(vi, VI_EXCLUSIVE_LOCK, timeout, nullptr,
                                                   nullptr);
    }
    // Hands the status back unchecked, so that each caller states what it expects.
    ViStatus Unlock(ViSession vi) { return m_visa.Function<ViUnlockFn>("viUnlock")(vi); }

    // Keep the order of these fields: it sets the order of construction, and in reverse that of
    // destruction. The simulator goes first, then the bus setting, and the library last.
    VisaClient m_visa;
    ScopedEnvironment m_bus;
    Vxi11Simulator m_sim;
    ViSession m_rm = VI_NULL;
};

// What an operation gave: its status, and what it read or what followed it.
struct Outcome {
    // The status of the operation under test. Steps that only prepare for it are checked where
    // they run or left out.
    ViStatus status;
    std::string text;
};

// The decimal form lets a row that makes several calls put their statuses into one expected text,
// separated by spaces.
std::string Text(ViStatus status) {
    return std::to_string(status);
}

// An attribute as text: a number of its standard size, or a string.
Outcome NumberAttribute(VisaClient& visa, ViSession vi, ViAttr attribute) {
    // Wide enough for a 64-bit attribute and zeroed first: when the library fills just the first 2
    // or 4 bytes, the rest stay zero and a little-endian machine reads the right number.
    ViUInt64 value = 0;
    const ViStatus status = visa.GetAttribute(vi, attribute, &value);
    // A failed call gives empty text, so a row for an unsupported attribute expects its error and
    // "", not a misleading "0".
    return {status, status == VI_SUCCESS ? std::to_string(value) : ""};
}

Outcome TextAttribute(VisaClient& visa, ViSession vi, ViAttr attribute) {
    // Zeroed, so that the text is empty if the call fails without writing to it.
    char value[VI_FIND_BUFLEN] = {};
    const ViStatus status = visa.GetAttribute(vi, attribute, value);
    return {status, value};
}

// Sends the query as it stands, without adding a newline, then makes one read of at most count
// bytes. The status returned is the read's; the write must succeed in its own right. An empty
// query is allowed and makes an empty write.
Outcome QueryAnswer(VisaClient& visa, ViSession vi, const char* query, ViUInt32 count = 256) {
    EXPECT_EQ(visa.WriteText(vi, query), VI_SUCCESS);
    ViStatus status = 0;
    std::string text = visa.ReadText(vi, count, &status);
    return {status, text};
}

Outcome StatusByte(VisaClient& visa, ViSession vi) {
    // A status byte lies between 0 and 255, so this start value cannot pass for one: a call that
    // left it alone would give 65535, not the 0 that a row may expect.
    ViUInt16 stb = 0xFFFF;
    const ViStatus status = visa.ReadSTB(vi, &stb);
    return {status, std::to_string(stb)};
}

// One row of the table: a session is opened to the device, act runs on it, and what act returns is
// compared with expected. The name becomes part of the test's name, so it must be unique and made
// of letters, digits or underscores.
struct ProcedureRow {
    const char* name;
    const char* device;
    std::function<Outcome(VisaClient&, ViSession)> act;
    Outcome expected;
};

// The simulator with a gateway's bus: inst0 and gpib0,13 are one M7203.
class Vxi11Procedures : public Vxi11SessionTest,
                        public ::testing::WithParamInterface<ProcedureRow> {
protected:
    // The gateway's bus is given to the simulator alone. The library's own SFP_SIM_BUS still names
    // the empty bus, so the sessions reach these instruments over VXI-11.
    Vxi11Procedures() : Vxi11SessionTest({"--bus", Bus("gateway.yaml")}) {}
};

// The fixture is built anew for each row, so attributes, locks and unread answers that one row
// leaves behind do not reach the next.
TEST_P(Vxi11Procedures, GiveTheirStatusAndReachTheInstrument) {
    const ProcedureRow& row = GetParam();
    const ViSession vi = Open(row.device, "localhost");
    // Two seconds leave ample time for an answer. The rows that expect a time-out shorten it to
    // 300 ms themselves.
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TMO_VALUE, 2000), VI_SUCCESS);
    const Outcome outcome = row.act(m_visa, vi);
    EXPECT_EQ(outcome.status, row.expected.status);
    EXPECT_EQ(outcome.text, row.expected.text);
}

// The newline at the end is part of the answer as read: the read keeps it, and the rows compare it
// too.
const char* const kIdn = "VELMORAN,M7203,MY13131313,A.01.00\n";

INSTANTIATE_TEST_SUITE_P(
    Vxi11, Vxi11Procedures,
    ::testing::Values(ProcedureRow{"AWriteWithEndIsAMessageAndAReadEndsAtEnd",
                                   "inst0",
                                   [](VisaClient& visa, ViSession vi) {
                                       return QueryAnswer(visa, vi, "*IDN?\n");
                                   },
                                   {VI_SUCCESS, kIdn}},
                      ProcedureRow{"AReadEndsAtTheTerminationCharacter",
                                   "inst0",
                                   [](VisaClient& visa, ViSession vi) {
                                       // The comma ends the read although it is neither a newline
                                       // nor the end of the message. It is itself part of what was
                                       // read, so the text is "VELMORAN," with its comma.
                                       visa.SetAttribute(vi, VI_ATTR_TERMCHAR, ',');
                                       visa.SetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
                                       return QueryAnswer(visa, vi, "*IDN?\n");
                                   },
                                   {VI_SUCCESS_TERM_CHAR, "VELMORAN,"}},
                      ProcedureRow{"AReadEndsAtItsCount",
                                   "inst0",
                                   [](VisaClient& visa, ViSession vi) {
                                       // Five bytes of a longer answer: the read stops at "VELMO",
                                       // and its status says that the count was reached, not the
                                       // end of the message.
                                       return QueryAnswer(visa, vi, "*IDN?\n", 5);
                                   },
                                   {VI_SUCCESS_MAX_CNT, "VELMO"}},
                      ProcedureRow{"AReadThatSuppressesEndWaitsPastIt",
                                   "inst0",
                                   [](VisaClient& visa, ViSession vi) {
                                       // The END that comes with the newline no longer completes
                                       // the read, which goes on waiting for more until its 300 ms
                                       // are over. The bytes already received are still handed
                                       // back along with the time-out, so the text is the whole
                                       // answer.
                                       visa.SetAttribute(vi, VI_ATTR_SUPPRESS_END_EN, VI_TRUE);
                                       visa.SetAttribute(vi, VI_ATTR_TMO_VALUE, 300);
                                       return QueryAnswer(visa, vi, "*IDN?\n");
                                   },
                                   {VI_ERROR_TMO, kIdn}},
                      ProcedureRow{"AWriteWithoutEndLeavesTheMessageOpen",
                                   "inst0",
                                   [](VisaClient& visa, ViSession vi) {
                                       // Neither END nor a newline closes this message, so the
                                       // instrument has no complete query to answer and the read
                                       // times out with nothing.
                                       visa.SetAttribute(vi, VI_ATTR_SEND_END_EN, VI_FALSE);
                                       visa.SetAttribute(vi, VI_ATTR_TMO_VALUE, 300);
                                       return QueryAnswer(visa, vi, "*IDN?");
                                   },
                                   {VI_ERROR_TMO, ""}},
                      ProcedureRow{"AnEmptyWriteWithEndEndsTheOpenMessage",
                                   "inst0",
                                   [](VisaClient& visa, ViSession vi) {
                                       // The query goes out in two steps: its text without END,
                                       // then an empty write with END switched on again. That
                                       // second write carries no byte, just the end of the
                                       // message, and the answer shows that it was sent and not
                                       // skipped as empty.
                                       visa.SetAttribute(vi, VI_ATTR_SEND_END_EN, VI_FALSE);
                                       EXPECT_EQ(visa.WriteText(vi, "*IDN?"), VI_SUCCESS);
                                       visa.SetAttribute(vi, VI_ATTR_SEND_END_EN, VI_TRUE);
                                       return QueryAnswer(visa, vi, "");
                                   },
                                   {VI_SUCCESS, kIdn}},
                      ProcedureRow{"TheStatusByteTellsAQueuedError",
                                   "inst0",
                                   [](VisaClient& visa, ViSession vi) {
                                       // *ESE 32 enables the command error bit of the standard
                                       // event register. BOGUS sets it, which gives the summary
                                       // bit 32 in the status byte, and the entry in the error
                                       // queue adds 4: 32 + 4 = 36.
                                       EXPECT_EQ(visa.WriteText(vi, "*CLS;*ESE 32;BOGUS\n"),
                                                 VI_SUCCESS);
                                       return StatusByte(visa, vi);
                                   },
                                   {VI_SUCCESS, "36"}},
                      ProcedureRow{"TheStatusByteTellsAWaitingAnswer",
                                   "inst0",
                                   [](VisaClient& visa, ViSession vi) {
                                       // *CLS comes first so that no older event adds a bit. The
                                       // answer is left unread, and its message-available bit is
                                       // the 16 expected.
                                       EXPECT_EQ(visa.WriteText(vi, "*CLS;*IDN?\n"), VI_SUCCESS);
                                       return StatusByte(visa, vi);
                                   },
                                   {VI_SUCCESS, "16"}},
                      ProcedureRow{"ATriggerReachesTheInstrument",
                                   "inst0",
                                   [](VisaClient& visa, ViSession vi) {
                                       visa.Query(vi, "STAT:OPER:EVEN?"); // read, and so cleared
                                       // The register was emptied by the read before, so the 32
                                       // seen afterwards was set after that read. Without that
                                       // read an earlier event could pass for the trigger's.
                                       const ViStatus status = visa.Function<ViAssertTriggerFn>(
                                           "viAssertTrigger")(vi, VI_TRIG_PROT_DEFAULT);
                                       return Outcome{status, visa.Query(vi, "STAT:OPER:EVEN?")};
                                   },
                                   {VI_SUCCESS, "32"}},
                      ProcedureRow{"ATriggerTakesTheDefaultProtocolOnly",
                                   "inst0",
                                   [](VisaClient& visa, ViSession vi) {
                                       // The protocol is a valid VISA constant but not one for
                                       // this kind of session, so the call must be refused.
                                       return Outcome{visa.Function<ViAssertTriggerFn>(
                                                          "viAssertTrigger")(vi, VI_TRIG_PROT_SYNC),
                                                      ""};
                                   },
                                   {VI_ERROR_INV_PROT, ""}},
                      ProcedureRow{"AClearDropsTheWaitingAnswer",
                                   "inst0",
                                   [](VisaClient& visa, ViSession vi) {
                                       // The unread answer would show as 16 in the status byte.
                                       // After the clear the byte is 0, so the answer is gone from
                                       // the instrument as well.
                                       EXPECT_EQ(visa.WriteText(vi, "*IDN?\n"), VI_SUCCESS);
                                       const ViStatus status = visa.Clear(vi);
                                       return Outcome{status, StatusByte(visa, vi).text};
                                   },
                                   {VI_SUCCESS, "0"}},
                      ProcedureRow{
                          "ALockIsTakenAndGivenBackOnce",
                          "inst0",
                          [](VisaClient& visa, ViSession vi) {
                              const ViStatus locked = visa.Function<ViLockFn>("viLock")(
                                  vi, VI_EXCLUSIVE_LOCK, 1000, nullptr, nullptr);
                              const auto unlock = visa.Function<ViUnlockFn>("viUnlock");
                              // Kept in a variable so that the first unlock surely runs before the
                              // second: the order of two calls within one chain of + is not fixed.
                              const ViStatus first = unlock(vi);
                              // The second unlock finds no lock left and must say so with
                              // VI_ERROR_SESN_NLOCKED.
                              return Outcome{locked, Text(first) + " " + Text(unlock(vi))};
                          },
                          {VI_SUCCESS, Text(VI_SUCCESS) + " " + Text(VI_ERROR_SESN_NLOCKED)}},
                      ProcedureRow{"RemoteAndLocal",
                                   "gpib0,13",
                                   [](VisaClient& visa, ViSession vi) {
                                       const auto ren =
                                           visa.Function<ViGpibControlRENFn>("viGpibControlREN");
                                       // Asserting remote with the address gives the row's status.
                                       // The text then tells three cases apart: going to local
                                       // works, local lockout is a real mode that is not supported
                                       // here, and 99 is no mode at all.
                                       const ViStatus remote = ren(vi, VI_GPIB_REN_ASSERT_ADDRESS);
                                       return Outcome{remote,
                                                      Text(ren(vi, VI_GPIB_REN_ADDRESS_GTL)) + " " +
                                                          Text(ren(vi, VI_GPIB_REN_ASSERT_LLO)) +
                                                          " " + Text(ren(vi, 99))};
                                   },
                                   {VI_SUCCESS, Text(VI_SUCCESS) + " " + Text(VI_ERROR_NSUP_MODE) +
                                                    " " + Text(VI_ERROR_INV_MODE)}},
                      ProcedureRow{"AGatewayDeviceIsItsInstrument",
                                   "gpib0,5,2",
                                   [](VisaClient& visa, ViSession vi) {
                                       // Primary address 5 with secondary address 2 is another
                                       // instrument than the M7203, so its answer shows that the
                                       // device name picks the instrument behind the gateway.
                                       return QueryAnswer(visa, vi, "*IDN?\n");
                                   },
                                   {VI_SUCCESS, "OTHER,METER,1,1.0\n"}},
                      ProcedureRow{"TheAddressIsThePeers",
                                   "inst0",
                                   [](VisaClient& visa, ViSession vi) {
                                       // The session was opened as "localhost", yet this attribute
                                       // gives the numeric address of the connection.
                                       return TextAttribute(visa, vi, VI_ATTR_TCPIP_ADDR);
                                   },
                                   {VI_SUCCESS, "127.0.0.1"}},
                      ProcedureRow{"TheHostNameIsTheNames",
                                   "inst0",
                                   [](VisaClient& visa, ViSession vi) {
                                       return TextAttribute(visa, vi, VI_ATTR_TCPIP_HOSTNAME);
                                   },
                                   {VI_SUCCESS, "localhost"}},
                      ProcedureRow{"TheDeviceName",
                                   "gpib0,13",
                                   [](VisaClient& visa, ViSession vi) {
                                       return TextAttribute(visa, vi, VI_ATTR_TCPIP_DEVICE_NAME);
                                   },
                                   {VI_SUCCESS, "gpib0,13"}},
                      ProcedureRow{"TheInterfaceName",
                                   "inst0",
                                   [](VisaClient& visa, ViSession vi) {
                                       return TextAttribute(visa, vi, VI_ATTR_INTF_INST_NAME);
                                   },
                                   {VI_SUCCESS, "TCPIP0 (VXI-11 to localhost)"}},
                      ProcedureRow{"TheInterfaceType",
                                   "inst0",
                                   [](VisaClient& visa, ViSession vi) {
                                       // 6 is VI_INTF_TCPIP: even a session to a gateway's device
                                       // would count as a LAN interface, not as GPIB, by its
                                       // resource name.
                                       return NumberAttribute(visa, vi, VI_ATTR_INTF_TYPE);
                                   },
                                   {VI_SUCCESS, "6"}},
                      ProcedureRow{"TheNormalProtocol",
                                   "inst0",
                                   [](VisaClient& visa, ViSession vi) {
                                       return NumberAttribute(visa, vi, VI_ATTR_IO_PROT);
                                   },
                                   {VI_SUCCESS, "1"}},
                      ProcedureRow{"NoGpibAddressOfALanDevice",
                                   "inst0",
                                   [](VisaClient& visa, ViSession vi) {
                                       // inst0 and gpib0,13 are the same instrument here, but the
                                       // attribute goes by the device name: inst0 holds no GPIB
                                       // address, so it is not supported.
                                       return NumberAttribute(visa, vi, VI_ATTR_GPIB_PRIMARY_ADDR);
                                   },
                                   {VI_ERROR_NSUP_ATTR, ""}},
                      ProcedureRow{"TheGatewayDevicesPrimaryAddress",
                                   "gpib0,13",
                                   [](VisaClient& visa, ViSession vi) {
                                       return NumberAttribute(visa, vi, VI_ATTR_GPIB_PRIMARY_ADDR);
                                   },
                                   {VI_SUCCESS, "13"}},
                      ProcedureRow{"NoSecondaryAddress",
                                   "gpib0,13",
                                   [](VisaClient& visa, ViSession vi) {
                                       // A name without a secondary address still succeeds, with
                                       // the constant that stands for none. This differs from
                                       // inst0, where the primary address is an error.
                                       return NumberAttribute(visa, vi,
                                                              VI_ATTR_GPIB_SECONDARY_ADDR);
                                   },
                                   {VI_SUCCESS, std::to_string(VI_NO_SEC_ADDR)}},
                      ProcedureRow{"TheSecondaryAddress",
                                   "gpib0,5,2",
                                   [](VisaClient& visa, ViSession vi) {
                                       return NumberAttribute(visa, vi,
                                                              VI_ATTR_GPIB_SECONDARY_ADDR);
                                   },
                                   {VI_SUCCESS, "2"}}),
    sfp_test::RowName{});

TEST(Vxi11Simulator, NamesEachDeviceAndItsInstrument) {
    Vxi11Simulator sim(SIM_PATH, {"--bus", Bus("gateway.yaml")});
    const std::vector<std::string>& banner = sim.Banner();
    // Fatal, because the lines below index the banner and would read past its end if it were
    // shorter.
    ASSERT_EQ(banner.size(), 4u);
    EXPECT_EQ(banner[0], "vlm7203-sim: device inst0: M7203 MY13131313 (scenario normal) as "
                         "GPIB0::13::INSTR");
    EXPECT_EQ(banner[1], "vlm7203-sim: device gpib0,13: M7203 MY13131313 (scenario normal) as "
                         "GPIB0::13::INSTR");
    EXPECT_EQ(banner[2], "vlm7203-sim: device gpib0,5,2: generic instrument gpib0::5::2::instr "
                         "(OTHER,METER,1,1.0)");
    // A find that gives 0 means the line starts with this text. The core channel's port varies
    // from run to run, so just the words before it are compared.
    EXPECT_EQ(banner[3].find("vlm7203-sim: VXI-11 on 127.0.0.1: core channel port "), 0u)
        << banner[3];
    // The port mapper's port is known, so the printed number must be the one that PortmapperPort()
    // gives.
    EXPECT_NE(banner[3].find(", port mapper port " + std::to_string(sim.PortmapperPort())),
              std::string::npos)
        << banner[3];
}

struct OpeningRow {
    const char* name;
    const char* resource;
    const char* portmapperSetting; // null: the simulator's port mapper
    ViStatus expected;
};

class Vxi11Opening : public Vxi11SessionTest, public ::testing::WithParamInterface<OpeningRow> {};

TEST_P(Vxi11Opening, FindsTheDeviceOrSaysWhy) {
    const OpeningRow& row = GetParam();
    // Declared outside the if so that the setting lasts through the open below; inside, it would
    // end with the block.
    std::unique_ptr<ScopedEnvironment> setting;
    if (row.portmapperSetting != nullptr) {
        setting =
            std::make_unique<ScopedEnvironment>("SFP_VXI11_PORTMAPPER_PORT", row.portmapperSetting);
    }
    ViSession vi = VI_NULL;
    const auto start = Clock::now();
    EXPECT_EQ(m_visa.Open(m_rm, row.resource, VI_NULL, 0, &vi), row.expected);
    // Holds for the failures too: a missing device, a host that refuses the connection and a
    // malformed setting must each be reported quickly.
    EXPECT_LT(Since(start), 1s);
    // Success of the open alone does not prove that the right device answers, so a query follows.
    // The failing rows have no session to query.
    if (row.expected == VI_SUCCESS) {
        EXPECT_EQ(m_visa.Query(vi, "*OPC?"), "1");
    }
}

// The first row names neither a board nor a device, so the defaults must fill both in. INST0 shows
// that case does not matter. "11x" starts with digits, but must count as a wrong setting and not
// be read as port 11.
INSTANTIATE_TEST_SUITE_P(
    Vxi11, Vxi11Opening,
    ::testing::Values(
        OpeningRow{"TheDefaultDevice", "TCPIP::127.0.0.1::INSTR", nullptr, VI_SUCCESS},
        OpeningRow{"ANameInUpperCase", "TCPIP0::127.0.0.1::INST0::INSTR", nullptr, VI_SUCCESS},
        OpeningRow{"ADeviceNotServed", "TCPIP0::127.0.0.1::inst7::INSTR", nullptr,
                   VI_ERROR_RSRC_NFOUND},
        OpeningRow{"AHostWithoutAPortMapper", "TCPIP0::127.0.0.2::inst0::INSTR", nullptr,
                   VI_ERROR_RSRC_NFOUND},
        OpeningRow{"AMalformedPortMapperSetting", "TCPIP0::127.0.0.1::inst0::INSTR", "11x",
                   VI_ERROR_INV_SETUP}),
    sfp_test::RowName{});

TEST_F(Vxi11SessionTest, AReadOfNothingTimesOutInTheSessionsTime) {
    const ViSession vi = Open();
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TMO_VALUE, 300), VI_SUCCESS);
    const auto start = Clock::now();
    ViStatus status = 0;
    EXPECT_EQ(m_visa.ReadText(vi, 64, &status), "");
    EXPECT_EQ(status, VI_ERROR_TMO);
    EXPECT_GE(Since(start), 250ms);
    // One second above the 300 ms time-out, so a busy machine does not fail the test while a read
    // stuck on a longer time-out does.
    EXPECT_LT(Since(start), 1300ms);
    // The read asked the instrument to talk without a query, which it records as SCPI error -420.
    // Reading it back also shows that the session still works after the time-out.
    EXPECT_EQ(m_visa.Query(vi, "SYST:ERR?"), "-420,\"Query UNTERMINATED\"");
}

TEST_F(Vxi11SessionTest, AnotherLinksLockKeepsTheSessionOutUntilItGoes) {
    // A link made directly with the library's own class, without VISA. To the device it is another
    // client, so its lock must hold against the session.
    vxi11::Link other;
    ASSERT_EQ(other.Open("127.0.0.1", "inst0", m_sim.PortmapperPort(), 2000), VI_SUCCESS);
    ASSERT_EQ(other.Lock(1000), VI_SUCCESS);
    const ViSession vi = Open();
    // An operation on a locked device reports the lock itself, whereas the viLock below, which
    // waits for the lock, reports a time-out.
    EXPECT_EQ(m_visa.WriteText(vi, "*IDN?\n"), VI_ERROR_RSRC_LOCKED);
    auto start = Clock::now();
    EXPECT_EQ(Lock(vi, 300), VI_ERROR_TMO);
    EXPECT_GE(Since(start), 250ms) << "the lock's time-out is the call's";
    EXPECT_LT(Since(start), 1500ms);

    auto waiting = std::async(std::launch::async, [&] { return Lock(vi, 5000); });
    // Gives the other thread time to start waiting, so that the lock is still held when its call
    // arrives.
    std::this_thread::sleep_for(200ms);
    // Timed from the release, not from the start of the wait. About 4800 ms of the 5000 ms are
    // left then, so less than 1500 ms shows that the release ended the wait.
    start = Clock::now();
    // The link closes without unlocking first: the end of a link must give back its lock.
    EXPECT_EQ(other.Close(), VI_SUCCESS);
    EXPECT_EQ(waiting.get(), VI_SUCCESS);
    EXPECT_LT(Since(start), 1500ms) << "the wait ends when the holder's link goes";
    EXPECT_EQ(m_visa.Query(vi, "*OPC?"), "1");

    // Now the session's lock keeps a third link out, until it lets go.
    vxi11::Link third;
    ASSERT_EQ(third.Open("127.0.0.1", "inst0", m_sim.PortmapperPort(), 2000), VI_SUCCESS);
    // A trigger serves as the probe because it needs the device but leaves no answer to read.
    // Refused now and accepted after the unlock, it shows that the session really held the lock.
    EXPECT_EQ(third.Trigger(1000), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(Unlock(vi), VI_SUCCESS);
    EXPECT_EQ(third.Trigger(1000), VI_SUCCESS);
}

TEST_F(Vxi11SessionTest, ClosingASessionFreesItsDeviceLock) {
    const ViSession holder = Open();
    ASSERT_EQ(Lock(holder, 1000), VI_SUCCESS);
    vxi11::Link other;
    ASSERT_EQ(other.Open("127.0.0.1", "inst0", m_sim.PortmapperPort(), 2000), VI_SUCCESS);
    // Shows that the lock is in force before the close; without this check the last trigger would
    // succeed even if no lock had been taken.
    EXPECT_EQ(other.Trigger(1000), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(m_visa.Close(holder), VI_SUCCESS);
    EXPECT_EQ(other.Trigger(1000), VI_SUCCESS);
}

// The simulator whose measurements answer 5 s late.
class SlowVxi11SessionTest : public Vxi11SessionTest {
protected:
    SlowVxi11SessionTest() : Vxi11SessionTest({"--scenario", Bus("vxi11-slow.yaml")}) {}
};

TEST_F(SlowVxi11SessionTest, AClearEndsAReadThatWaitsInAnotherThread) {
    const ViSession vi = Open();
    // Longer than the 5 s of the late answer, so the read cannot end by its time-out first, and
    // VI_ERROR_ABORT can be put down to the clear.
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TMO_VALUE, 10000), VI_SUCCESS);
    ASSERT_EQ(m_visa.WriteText(vi, "MEAS?\n"), VI_SUCCESS);
    const auto start = Clock::now();
    auto reading = std::async(std::launch::async, [&] {
        ViStatus status = 0;
        m_visa.ReadText(vi, 256, &status);
        return status;
    });
    // Lets the read begin in its thread, so that the clear meets a read in progress and not one
    // still to come.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(m_visa.Clear(vi), VI_SUCCESS);
    EXPECT_EQ(reading.get(), VI_ERROR_ABORT);
    EXPECT_LT(Since(start), 2s) << "not at the answer, 5 s late";
    EXPECT_EQ(m_visa.Query(vi, "*OPC?"), "1") << "the late answer is gone";
}

TEST_F(SlowVxi11SessionTest, ALateAnswerTimesOutAndTheNextQueryIsAnswered) {
    const ViSession vi = Open();
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TMO_VALUE, 200), VI_SUCCESS);
    const auto start = Clock::now();
    const Outcome late = QueryAnswer(m_visa, vi, "MEAS?\n");
    EXPECT_EQ(late.status, VI_ERROR_TMO);
    EXPECT_LT(Since(start), 1200ms);
    // Drops the measurement that is still on its way. The next query must get its own "1" and not
    // the late reading.
    EXPECT_EQ(m_visa.Clear(vi), VI_SUCCESS);
    EXPECT_EQ(m_visa.Query(vi, "*OPC?"), "1");
}

// A TCP listener on a loopback address that takes connections into its
// backlog and never answers.
class SilentListener {
public:
    // Port 0 lets the system choose a free port; another value is bound as given. There is no
    // accept: the kernel completes up to a backlog of connections by itself, so a client connects
    // but then waits in vain for data.
    SilentListener(const char* address, std::uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &where.sin_addr);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
        EXPECT_EQ(::listen(m_fd, 8), 0);
        // Reads back the address actually bound, which holds the chosen port when 0 was asked for.
        // It is in network byte order, hence ntohs.
        socklen_t length = sizeof where;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&where), &length);
        m_port = ntohs(where.sin_port);
    }
    ~SilentListener() { ::close(m_fd); }
    // The object owns its descriptor; a copy would close the same one a second time.
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

std::vector<std::string> FoundNames(VisaClient& visa, ViSession rm, const char* expression,
                                    ViStatus& status) {
    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    char name[VI_FIND_BUFLEN] = {};
    // The search itself delivers the first name and the count, and FindNext the others. With a
    // count of 2, the loop takes the first name as it is and calls FindNext once. When nothing is
    // found the count stays 0 and the list is empty.
    status = visa.FindRsrc(rm, expression, &list, &count, name);
    std::vector<std::string> names;
    for (ViUInt32 i = 0; i < count; ++i) {
        if (i > 0) {
            visa.FindNext(list, name);
        }
        names.emplace_back(name);
    }
    return names;
}

TEST_F(Vxi11SessionTest, TheSearchFindsTheLanResourcesThatAnswerAndWaitsBrieflyForTheRest) {
    // A SOCKET instrument takes a connection, a closed port refuses one; the
    // host 127.0.0.2 has no port mapper, and 127.0.0.3 one that never answers.
    const SilentListener socketInstrument("127.0.0.1", 0);
    // The same port as the simulator's port mapper, but on another loopback address: the port
    // setting applies to the hosts alike, so this is where the search looks on 127.0.0.3.
    const SilentListener silentPortmapper("127.0.0.3", m_sim.PortmapperPort());
    std::uint16_t closedPort = 0;
    {
        // Borrows a free port and gives it back at the end of the block, so that its number is
        // known but nothing listens there any more.
        const SilentListener closed("127.0.0.1", 0);
        closedPort = closed.Port();
    }
    const std::string socket =
        "TCPIP0::127.0.0.1::" + std::to_string(socketInstrument.Port()) + "::SOCKET";
    // Eight entries, parted by spaces and semicolons in any mix, with empty ones between. Two are
    // to be found; the GPIB name is no LAN resource, the one without a board number repeats the
    // second entry, and the last is no resource name. The two come out in the order of the
    // setting.
    const ScopedEnvironment lan(
        "SFP_LAN_RESOURCES",
        " TCPIP0::127.0.0.2::inst0::INSTR;TCPIP0::127.0.0.1::inst0::INSTR "
        "TCPIP0::127.0.0.3::inst0::INSTR ;; " +
            socket + ";TCPIP0::127.0.0.1::" + std::to_string(closedPort) +
            "::SOCKET GPIB0::4::INSTR TCPIP::127.0.0.1::inst0::INSTR not-a-name");
    const auto start = Clock::now();
    ViStatus status = 0;
    EXPECT_EQ(FoundNames(m_visa, m_rm, "?*", status),
              (std::vector<std::string>{"TCPIP0::127.0.0.1::inst0::INSTR", socket}));
    EXPECT_EQ(status, VI_SUCCESS);
    EXPECT_GE(Since(start), 250ms) << "the silent port mapper was waited for";
    EXPECT_LT(Since(start), 1s) << "for one short time-out, all hosts at once";
    // The condition on the device name narrows the search to inst0, and the SOCKET resource
    // already fails the pattern, which asks for a name ending in INSTR.
    EXPECT_EQ(FoundNames(m_visa, m_rm, "?*INSTR{VI_ATTR_TCPIP_DEVICE_NAME==\"inst0\"}", status),
              (std::vector<std::string>{"TCPIP0::127.0.0.1::inst0::INSTR"}));
    ViSession vi = VI_NULL;
    ASSERT_EQ(m_visa.Open(m_rm, "TCPIP0::127.0.0.1::inst0::INSTR", VI_NULL, 0, &vi), VI_SUCCESS);
    EXPECT_EQ(m_visa.Query(vi, "*OPC?"), "1") << "what the search found opens";
}

TEST_F(Vxi11SessionTest, TheSearchListsABusResourceOnceAndNoLanResourceWithoutTheSetting) {
    ViStatus status = 0;
    // The fixture's bus is empty and no LAN setting is made yet, so even the widest pattern finds
    // nothing, which VISA reports as an error and not as an empty success.
    EXPECT_TRUE(FoundNames(m_visa, m_rm, "?*", status).empty());
    EXPECT_EQ(status, VI_ERROR_RSRC_NFOUND);
    const ScopedEnvironment bus("SFP_SIM_BUS", Bus("kinds.yaml"));
    // The same resource as one on the bus, written in another case. The search must see them as
    // one and give the bus's spelling.
    const ScopedEnvironment lan("SFP_LAN_RESOURCES", "TCPIP0::LAB-RACK::inst1::INSTR");
    ViSession rm = VI_NULL;
    // A second resource manager, opened after the settings changed; the fixture's own was opened
    // with the empty bus.
    ASSERT_EQ(m_visa.OpenDefaultRM(&rm), VI_SUCCESS);
    const std::vector<std::string> names = FoundNames(m_visa, rm, "TCPIP?*", status);
    EXPECT_EQ(names, (std::vector<std::string>{"TCPIP0::lab-rack::Inst1::INSTR"}))
        << "the bus simulates it: no LAN check, no second entry";
    // The fixture closes just its own resource manager, so this one is closed here.
    m_visa.Close(rm);
}

} // namespace
