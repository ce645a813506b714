/*
 * Runs the driver's exported functions against simulated instruments and checks the status codes,
 * the answers and what stays in the instrument's error queue. The instruments are reached in three
 * ways: through a bus file named in the environment, through a simulator process on a loopback
 * socket, and through the same simulator over VXI-11. The fixtures put the environment settings in
 * place before they build the driver object, and each then offers a helper that opens a session. A
 * typical test opens a session, turns error checking on, provokes a failure, and then shows that
 * later calls still get their own answers. The last tests swap the simulator for a raw socket peer
 * that never stops sending.
 */
#include "ChildProcess.h"
#include "DecimalCommaLocale.h"
#include "DriverFunctions.h"
#include "TableTest.h"
#include "VisaClient.h"
#include "Vxi11Simulator.h"
#include "framework/RuntimeLibrary.h"
#include "visa/vlm7203api.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using sfp_test::PrintTo;

std::string Bus(const char* file) {
    return std::string(SFP_TEST_BUS_DIR) + "/" + file;
}

// The driver's functions, with a query that gives its answer as text.
struct Driver : DriverFunctions {
    explicit Driver(const std::string& path) : DriverFunctions(path) {}

    // The buffer holds 255 characters and the terminating NUL, so a longer answer comes back cut.
    // A negative status gives the placeholder text instead of whatever the driver wrote; zero and
    // positive statuses give the text. Tests that need both a failure and its answer call
    // cmdString directly.
    std::string Query(ViSession vi, const char* query, ViStatus* status = nullptr) {
        char answer[256];
        const ViStatus s = cmdString(vi, query, sizeof answer, answer);
        if (status != nullptr) {
            *status = s;
        }
        return s < 0 ? "<failed>" : answer;
    }
};

// The driver over the project's VISA library on a bus file. The test keeps a
// resource manager of its own open, so that the instruments keep their state
// between driver sessions, as powered instruments do.
class DriverTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, not in the order written here, so the two
    // environment settings must stay declared above m_visa and m_driver. Otherwise the libraries
    // would be set up before the settings exist.
    explicit DriverTest(const char* busFile = "mixed.yaml")
        : m_visaSetting("SFP_VISA_LIBRARY", SFPVISA_PATH), m_bus("SFP_SIM_BUS", Bus(busFile)),
          m_visa(SFPVISA_PATH), m_driver(DRIVER_PATH) {
        // Google Test's fatal assertions cannot be used in a constructor, so a failure here is
        // recorded and the test body still runs.
        EXPECT_EQ(m_visa.OpenDefaultRM(&m_rm), VI_SUCCESS);
    }
    ~DriverTest() override { m_visa.Close(m_rm); }

    // Opens without the identification query. A failure is recorded but does not stop the test;
    // the caller then gets VI_NULL, because a failed init leaves the variable as it was. The
    // caller closes the session.
    ViSession Init(const char* name, ViBoolean reset = VI_FALSE) {
        ViSession vi = VI_NULL;
        EXPECT_EQ(m_driver.init(name, VI_FALSE, reset, &vi), VI_SUCCESS) << name;
        return vi;
    }

    ScopedEnvironment m_visaSetting;
    ScopedEnvironment m_bus;
    VisaClient m_visa;
    Driver m_driver;
    ViSession m_rm = VI_NULL;
};

TEST_F(DriverTest, InitOpensAndMeasures) {
    const ViSession vi = Init("VXI0::24::INSTR");
    EXPECT_NE(vi, VI_NULL);
    EXPECT_EQ(m_driver.Query(vi, "*IDN?"), "VELMORAN,M7203,MY11110001,A.01.00\n");
    EXPECT_EQ(m_driver.cmd(vi, "UNIT:POW W"), VI_SUCCESS);
    const std::string reading = m_driver.Query(vi, "MEAS:POW:AC? AUTO,DEF, .1000000000E10");
    // Only the length is compared, so the value itself may vary: a sign, one digit, a point, five
    // decimals, a signed two-digit exponent and the newline make 13 characters.
    EXPECT_EQ(reading.size(), std::string("+9.87654E-07\n").size()) << reading;
    EXPECT_EQ(m_driver.close(vi), VI_SUCCESS);
    EXPECT_EQ(m_driver.cmd(vi, "*CLS"), VI_ERROR_INV_OBJECT) << "closed";
}

TEST_F(DriverTest, InitWithResetResetsAndClears) {
    ViSession vi = Init("VXI0::24::INSTR");
    // One line sets something that outlives the session and also queues an error. The second init,
    // without reset, must still see the setting; the third, with reset, must find both the setting
    // and the error gone. This works across sessions because the fixture holds its own resource
    // manager open.
    m_driver.cmd(vi, "OUTP:ROSC ON;FOO");
    m_driver.close(vi);
    vi = Init("VXI0::24::INSTR");
    EXPECT_EQ(m_driver.Query(vi, "OUTP:ROSC?"), "1\n") << "without reset the setting stays";
    m_driver.close(vi);
    vi = Init("VXI0::24::INSTR", VI_TRUE);
    EXPECT_EQ(m_driver.Query(vi, "OUTP:ROSC?"), "0\n");
    EXPECT_EQ(m_driver.Query(vi, "SYST:ERR?"), "0,\"No error\"\n") << "*CLS emptied the queue";
    m_driver.close(vi);
}

TEST_F(DriverTest, InitFailures) {
    // An arbitrary non-zero value, so that the check at the end can tell if one of the failed
    // calls wrote to it.
    ViSession vi = 12345;
    EXPECT_EQ(m_driver.init("GPIB0::9::INSTR", VI_FALSE, VI_FALSE, &vi), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(m_driver.init("NONSENSE", VI_FALSE, VI_FALSE, &vi), VI_ERROR_INV_RSRC_NAME);
    EXPECT_EQ(m_driver.init("VXI0::8::INSTR", VI_FALSE, VI_FALSE, &vi), VI_ERROR_NSUP_ATTR)
        << "a register-based module takes no termination character";
    EXPECT_EQ(m_driver.init(nullptr, VI_FALSE, VI_FALSE, &vi), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(m_driver.init("VXI0::24::INSTR", VI_FALSE, VI_FALSE, nullptr),
              VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(vi, 12345u) << "a failed init writes no session";
}

TEST_F(DriverTest, IdentificationQueryChecksTheMaker) {
    ViSession vi = VI_NULL;
    EXPECT_EQ(m_driver.init("GPIB0::7::INSTR", VI_TRUE, VI_FALSE, &vi), VI_SUCCESS);
    m_driver.close(vi);
    EXPECT_EQ(m_driver.init("GPIB0::13::INSTR", VI_TRUE, VI_FALSE, &vi), VLM7203_ERROR_ID_QUERY)
        << "the answer is in lower case";
    // The same address opens once the query is left out, which shows that the refusal above came
    // from the answer and not from reaching the instrument.
    EXPECT_EQ(m_driver.init("GPIB0::13::INSTR", VI_FALSE, VI_FALSE, &vi), VI_SUCCESS)
        << "without the query anything opens";
    m_driver.close(vi);
}

TEST_F(DriverTest, ErrorQueryDetectionLeavesTheQueueIntact) {
    const ViSession vi = Init("VXI0::24::INSTR", VI_TRUE);
    EXPECT_EQ(m_driver.cmd(vi, "FOO"), VI_SUCCESS) << "detection is off after init";
    EXPECT_EQ(m_driver.errorQueryDetect(vi, VI_TRUE), VI_SUCCESS);
    // The queue now holds two errors, -113 from the unchecked FOO and -222 from this line. They
    // are read back oldest first, and the first read must succeed although the second error is
    // still waiting.
    EXPECT_EQ(m_driver.cmd(vi, "CAL:RCF 500"), STATUS_INSTR_ERROR);
    ViStatus status = 0;
    EXPECT_EQ(m_driver.Query(vi, "SYST:ERR?", &status), "-113,\"Undefined header\"\n");
    EXPECT_EQ(status, VI_SUCCESS);
    EXPECT_EQ(m_driver.Query(vi, "SYST:ERR?", &status), "-222,\"Data out of range\"\n");
    EXPECT_EQ(m_driver.Query(vi, "SYST:ERR?", &status), "0,\"No error\"\n");
    m_driver.close(vi);
}

TEST_F(DriverTest, ErrorCheckFollowsQueriesToo) {
    const ViSession vi = Init("VXI0::24::INSTR", VI_TRUE);
    EXPECT_EQ(m_driver.errorQueryDetect(vi, VI_TRUE), VI_SUCCESS);
    char answer[256] = {};
    // Calls cmdString directly, since the Query helper would hide the answer text behind its
    // placeholder if the status is negative.
    EXPECT_EQ(m_driver.cmdString(vi, "*OPC?;BOGUS", sizeof answer, answer), STATUS_INSTR_ERROR);
    EXPECT_STREQ(answer, "1\n") << "the answer is there all the same";
    ViInt32 value = 0;
    EXPECT_EQ(m_driver.cmdInt32(vi, "*OPC?;BOGUS", &value), STATUS_INSTR_ERROR);
    // Each of the two checked calls sent BOGUS once, so the queue holds two equal entries: the
    // check reports errors but takes none of them out.
    EXPECT_EQ(m_driver.Query(vi, "SYST:ERR?"), "-113,\"Undefined header\"\n");
    EXPECT_EQ(m_driver.Query(vi, "SYST:ERR?"), "-113,\"Undefined header\"\n");
    m_driver.close(vi);
}

TEST_F(DriverTest, EventStatusBitsOfNoErrorAreNoFailure) {
    // Power-on and operation-complete bits are set; neither is an error.
    const ViSession vi = Init("GPIB0::7::INSTR");
    EXPECT_EQ(m_driver.errorQueryDetect(vi, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(m_driver.cmd(vi, "*OPC"), VI_SUCCESS);
    // Sent a second time so that the call also passes after an earlier check has already run in
    // this session.
    EXPECT_EQ(m_driver.cmd(vi, "*OPC"), VI_SUCCESS);
    m_driver.close(vi);
}

// A session with error checking on whose query failed: it answers nothing, the
// read times out, and the queue says why (-108, then -420).
class TimedOutQueryTest : public DriverTest {
protected:
    // Hands back an open session that still has the 50 ms time-out and error checking on, so a
    // caller's further queries must be answered within that time. The caller closes it.
    ViSession InitAndTimeOut() {
        const ViSession vi = Init("VXI0::24::INSTR", VI_TRUE);
        EXPECT_EQ(m_driver.errorQueryDetect(vi, VI_TRUE), VI_SUCCESS);
        EXPECT_EQ(m_driver.timeOut(vi, 50), VI_SUCCESS);
        ViInt32 value = 0;
        EXPECT_EQ(m_driver.cmdInt32(vi, "MEM:SEL? 1", &value), VI_ERROR_TMO);
        return vi;
    }
};

// The errors it left are no failure of the next call, and stay in the queue.
TEST_F(TimedOutQueryTest, LeavesItsErrorsToTheQueueNotToTheNextCall) {
    const ViSession vi = InitAndTimeOut();
    // An ordinary checked command between the time-out and the queue reads. It must succeed on its
    // own account, although both older errors are still queued, as the reads below show.
    EXPECT_EQ(m_driver.cmd(vi, "*OPC"), VI_SUCCESS);
    ViStatus status = 0;
    EXPECT_EQ(m_driver.Query(vi, "SYST:ERR?", &status), "-108,\"Parameter not allowed\"\n");
    EXPECT_EQ(status, VI_SUCCESS);
    EXPECT_EQ(m_driver.Query(vi, "SYST:ERR?"), "-420,\"Query UNTERMINATED\"\n");
    EXPECT_EQ(m_driver.Query(vi, "SYST:ERR?"), "0,\"No error\"\n");
    m_driver.close(vi);
}

TEST_F(TimedOutQueryTest, ThenAnErrorQueueReadGivesItsEntry) {
    const ViSession vi = InitAndTimeOut();
    ViStatus status = 0;
    // Unlike the test above, no other call comes between the time-out and this read, so the queue
    // read itself is the first call to meet the leftover errors.
    EXPECT_EQ(m_driver.Query(vi, "SYST:ERR?", &status), "-108,\"Parameter not allowed\"\n");
    EXPECT_EQ(status, VI_SUCCESS);
    m_driver.close(vi);
}

// Status and answer are separate expectations, because a row may expect an error status together
// with a complete answer.
struct ErrorQueueReadCase {
    const char* name;
    const char* query;
    ViStatus status;
    const char* answer;
};

class ErrorQueueReads : public DriverTest,
                        public ::testing::WithParamInterface<ErrorQueueReadCase> {};

// The instrument holds an error that no call has been told of yet.
TEST_P(ErrorQueueReads, GiveTheirEntryWhateverTheEventStatus) {
    const ViSession vi = Init("VXI0::24::INSTR", VI_TRUE);
    EXPECT_EQ(m_driver.cmd(vi, "FOO"), VI_SUCCESS) << "detection is still off";
    // Detection goes on only after the error has been queued. The row's query is therefore the
    // first checked call, and it meets an error that it did not cause.
    EXPECT_EQ(m_driver.errorQueryDetect(vi, VI_TRUE), VI_SUCCESS);
    char answer[256] = {};
    EXPECT_EQ(m_driver.cmdString(vi, GetParam().query, sizeof answer, answer), GetParam().status);
    EXPECT_STREQ(answer, GetParam().answer);
    // Has to succeed in every row, also right after the row whose query was reported as failed.
    EXPECT_EQ(m_driver.cmd(vi, "*CLS"), VI_SUCCESS);
    m_driver.close(vi);
}

// The first three rows are spellings of one and the same query: the short form, the long form with
// the optional NEXT, and lower case with a leading colon. The driver has to treat them alike, so a
// plain comparison with one fixed text would fail here.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorQueueReads,
    ::testing::Values(
        ErrorQueueReadCase{"Short", "SYST:ERR?", VI_SUCCESS, "-113,\"Undefined header\"\n"},
        ErrorQueueReadCase{"Long", "SYSTem:ERRor:NEXT?", VI_SUCCESS, "-113,\"Undefined header\"\n"},
        ErrorQueueReadCase{"LowerCaseWithRoot", ":syst:err?", VI_SUCCESS,
                           "-113,\"Undefined header\"\n"},
        // Together with another query it is an ordinary query, checked as such.
        ErrorQueueReadCase{"WithAnotherQuery", "SYST:ERR?;*OPC?", STATUS_INSTR_ERROR,
                           "-113,\"Undefined header\";1\n"}),
    sfp_test::RowName());

class PowerOnErrorsTest : public DriverTest {
protected:
    PowerOnErrorsTest() : DriverTest("power-on-errors.yaml") {}
};

TEST_F(PowerOnErrorsTest, ErrorQueueReadsGiveThePowerOnErrors) {
    // Opened without reset, because a reset also clears the error queue and would remove the
    // errors this test is about.
    const ViSession vi = Init("VXI0::24::INSTR");
    EXPECT_EQ(m_driver.errorQueryDetect(vi, VI_TRUE), VI_SUCCESS);
    ViStatus status = 0;
    EXPECT_EQ(m_driver.Query(vi, "SYST:ERR?", &status), "-310,\"System error\"\n");
    EXPECT_EQ(status, VI_SUCCESS);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the answer begins with -230. The text after the number is left open.
    EXPECT_EQ(m_driver.Query(vi, "SYST:ERR?", &status).rfind("-230,", 0), 0u);
    EXPECT_EQ(status, VI_SUCCESS);
    EXPECT_EQ(m_driver.cmd(vi, "*OPC"), VI_SUCCESS);
    m_driver.close(vi);
}

TEST_F(PowerOnErrorsTest, LostConnectionFailsEveryLaterCall) {
    const ViSession vi = Init("VXI0::24::INSTR");
    EXPECT_EQ(m_driver.errorQueryDetect(vi, VI_TRUE), VI_SUCCESS);
    ViStatus status = 0;
    // The bus file makes this query lose the connection. From here on the session is dead: integer
    // queries, commands and device clear must each report the loss and not a time-out or an error
    // of their own.
    m_driver.Query(vi, "MEAS?", &status);
    EXPECT_EQ(status, VI_ERROR_CONN_LOST);
    ViInt32 value = 0;
    EXPECT_EQ(m_driver.cmdInt32(vi, "*OPC?", &value), VI_ERROR_CONN_LOST);
    EXPECT_EQ(m_driver.cmd(vi, "*CLS"), VI_ERROR_CONN_LOST);
    EXPECT_EQ(m_driver.dcl(vi), VI_ERROR_CONN_LOST);
    // Closing must succeed even on a lost connection, so that the caller can release the session
    // and open a new one.
    EXPECT_EQ(m_driver.close(vi), VI_SUCCESS);
    const ViSession again = Init("VXI0::24::INSTR");
    EXPECT_EQ(m_driver.Query(again, "*OPC?"), "1\n") << "a new session reaches it again";
    m_driver.close(again);
}

TEST_F(DriverTest, LongAnswerIsCutToTheBufferAndTheRestDropped) {
    const ViSession vi = Init("VXI0::24::INSTR");
    char answer[16];
    std::memset(answer, '#', sizeof answer);
    // The size of 10 covers nine characters and the NUL: "VELMORAN," fills indexes 0 to 8 and the
    // NUL goes to index 9. Index 10 is the first one past the stated size, and it must keep its
    // filler.
    EXPECT_EQ(m_driver.cmdString(vi, "*IDN?", 10, answer), VI_SUCCESS);
    EXPECT_STREQ(answer, "VELMORAN,");
    EXPECT_EQ(answer[10], '#') << "nothing written past the size";
    EXPECT_EQ(m_driver.Query(vi, "*OPC?"), "1\n") << "the rest of the long answer is gone";
    m_driver.close(vi);
}

TEST_F(DriverTest, AnswerLongerThanOneReadIsReadWhole) {
    const ViSession vi = Init("VXI0::24::INSTR");
    EXPECT_EQ(m_driver.errorQueryDetect(vi, VI_TRUE), VI_SUCCESS);
    std::string query = "*IDN?";
    std::string expected = "VELMORAN,M7203,MY11110001,A.01.00";
    // With the first one this makes 300 identifications of 33 characters. Adding 299 semicolons
    // and the newline gives 10200 characters, which is more than two blocks of 4096.
    for (int i = 0; i < 299; ++i) {
        query += ";*IDN?";
        expected += ";VELMORAN,M7203,MY11110001,A.01.00";
    }
    expected += "\n";
    ASSERT_GT(expected.size(), 2u * 4096u);
    // Some room beyond the answer, for the NUL. The filler would show up in the comparison below
    // if the terminator were missing or misplaced.
    std::vector<char> answer(expected.size() + 16, '#');
    EXPECT_EQ(
        m_driver.cmdString(vi, query.c_str(), static_cast<ViInt32>(answer.size()), answer.data()),
        VI_SUCCESS);
    EXPECT_EQ(std::string(answer.data()), expected);
    // Cut to a small buffer, the rest is read and dropped: nothing interrupted.
    EXPECT_EQ(m_driver.Query(vi, query.c_str()), expected.substr(0, 255));
    ViStatus status = 0;
    EXPECT_EQ(m_driver.Query(vi, "*OPC?", &status), "1\n");
    EXPECT_EQ(status, VI_SUCCESS);
    m_driver.close(vi);
}

TEST_F(DriverTest, IntegerAnswers) {
    const ViSession vi = Init("VXI0::24::INSTR");
    ViInt32 value = 0;
    EXPECT_EQ(m_driver.cmdInt32(vi, "*OPC?", &value), VI_SUCCESS);
    EXPECT_EQ(value, 1);
    // The answer is in floating-point notation, so the exponent has to be applied: reading digits
    // up to the point would give 1 and not 100.
    EXPECT_EQ(m_driver.cmdInt32(vi, "CAL:RCF?", &value), VI_SUCCESS) << "+1.00000E+02";
    EXPECT_EQ(value, 100);
    // A value that no query here returns, so that the next check proves an unusable answer leaves
    // the caller's variable alone.
    value = 7;
    EXPECT_EQ(m_driver.cmdInt32(vi, "*IDN?", &value), VLM7203_ERROR_BAD_ANSWER);
    EXPECT_EQ(value, 7);
    m_driver.close(vi);
}

TEST_F(DriverTest, InvalidArgumentsWriteNothing) {
    const ViSession vi = Init("VXI0::24::INSTR");
    // Filled to the last element without a NUL, which is why the later comparison gives the length
    // 4 explicitly. If a rejected call stored even an empty string, the first letter would change.
    char answer[4] = {'a', 'b', 'c', 'd'};
    ViInt32 value = 5;
    EXPECT_EQ(m_driver.cmdString(vi, "*IDN?", 0, answer), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(m_driver.cmdString(vi, "*IDN?", -1, answer), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(m_driver.cmdString(vi, nullptr, 4, answer), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(m_driver.cmdString(vi, "*IDN?", 4, nullptr), VI_ERROR_INV_PARAMETER);
    // A handle well away from the only one opened in this test, used to stand for a session that
    // does not exist.
    EXPECT_EQ(m_driver.cmdString(vi + 1000, "*IDN?", 4, answer), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(std::string(answer, 4), "abcd");
    EXPECT_EQ(m_driver.cmdInt32(vi, "*OPC?", nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(m_driver.cmdInt32(vi + 1000, "*OPC?", &value), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(m_driver.cmd(vi, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(m_driver.timeOut(vi, -5), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(m_driver.dcl(vi + 1000), VI_ERROR_INV_OBJECT);
    m_driver.close(vi);
}

TEST_F(DriverTest, ErrorMessages) {
    char text[256];
    // Takes neither an open session nor a buffer size: messages can be asked for before any init,
    // and the caller has to supply enough room.
    EXPECT_EQ(m_driver.errorMessage(VI_NULL, STATUS_INSTR_ERROR, text), VI_SUCCESS);
    EXPECT_STREQ(text, "STATUS_INSTR_ERROR: The instrument reports errors in its error queue");
    // The code has its top bit set, so it needs the cast to the signed status type. For a code
    // without a text of its own the message must at least show the number in hexadecimal.
    EXPECT_EQ(m_driver.errorMessage(VI_NULL, static_cast<ViStatus>(0xBFFF0037u), text), VI_SUCCESS);
    EXPECT_NE(std::string(text).find("0xBFFF0037"), std::string::npos) << text;
}

TEST_F(DriverTest, IoTraceHasOneLinePerCall) {
    const std::string path = TemporaryPath("io-trace");
    // Set after the fixture has built the driver but before init, so the driver has to pick the
    // setting up no earlier than its first call.
    ScopedEnvironment trace("SFP_IO_TRACE", path);
    const ViSession vi = Init("VXI0::24::INSTR");
    m_driver.Query(vi, "*OPC?");
    m_driver.cmd(vi, "FOO");
    m_driver.close(vi);
    const std::string text = ReadWholeFile(path);
    // The parts of a line that change from run to run, the text before the function name and the
    // duration, are left out of the search.
    EXPECT_NE(
        text.find(
            " vlm7203_init sent=\"VXI0::24::INSTR\" answer=\"\" status=0x00000000 duration_us="),
        std::string::npos)
        << text;
    // The newline of the answer must appear as a backslash and an n. Written raw, it would split
    // the entry and break the rule of one line per call.
    EXPECT_NE(text.find(" vlm7203_cmdString_Q sent=\"*OPC?\" answer=\"1\\n\" status=0x00000000"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" vlm7203_cmd sent=\"FOO\" answer=\"\" status=0x00000000"),
              std::string::npos)
        << text;
    std::remove(path.c_str());
}

class FaultyDriverTest : public DriverTest {
protected:
    FaultyDriverTest() : DriverTest("faults.yaml") {}
};

TEST_F(FaultyDriverTest, TimeOutThenDeviceClear) {
    const ViSession vi = Init("VXI0::24::INSTR", VI_TRUE);
    EXPECT_EQ(m_driver.errorQueryDetect(vi, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(m_driver.timeOut(vi, 60), VI_SUCCESS);
    const auto start = std::chrono::steady_clock::now();
    ViStatus status = 0;
    m_driver.Query(vi, "MEAS?", &status);
    EXPECT_EQ(status, VI_ERROR_TMO);
    // Leaves generous slack over the 60 ms time-out for a busy machine, and still fails if the
    // driver waits much longer than it was told to.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(m_driver.dcl(vi), VI_SUCCESS);
    // Raised again so that the next query is judged by its answer and not by the short time-out.
    EXPECT_EQ(m_driver.timeOut(vi, 2000), VI_SUCCESS);
    EXPECT_EQ(m_driver.Query(vi, "*OPC?", &status), "1\n") << "not the late reading";
    EXPECT_EQ(status, VI_SUCCESS) << "the cleared answer interrupted nothing";
    m_driver.close(vi);
}

TEST_F(FaultyDriverTest, TimedOutAnswerIsNotTheNextOne) {
    const ViSession vi = Init("VXI0::24::INSTR", VI_TRUE);
    EXPECT_EQ(m_driver.errorQueryDetect(vi, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(m_driver.timeOut(vi, 60), VI_SUCCESS);
    ViStatus status = 0;
    m_driver.Query(vi, "MEAS?", &status);
    EXPECT_EQ(status, VI_ERROR_TMO);
    EXPECT_EQ(m_driver.timeOut(vi, 2000), VI_SUCCESS);
    // Unlike the test above there is no device clear, so the driver itself has to discard the late
    // reading. The query has a known fixed answer, which a stray reading would not match.
    EXPECT_EQ(m_driver.Query(vi, "CAL:RCF?", &status), "+1.00000E+02\n");
    EXPECT_EQ(status, VI_SUCCESS);
    EXPECT_EQ(m_driver.Query(vi, "SYST:ERR?"), "0,\"No error\"\n") << "nothing was interrupted";
    m_driver.close(vi);
}

// The locale is in use before the bus file, whose numbers have fractions, is read.
class DecimalCommaDriverTest : protected DecimalCommaLocale, public DriverTest {
protected:
    // Base classes are built in the order listed, so the locale base must stay first. With the two
    // swapped, DriverTest would set up the instruments before the decimal comma is in force.
    DecimalCommaDriverTest() : DriverTest("power-on-errors.yaml") {}
};

TEST_F(DecimalCommaDriverTest, DriverAndSimulatorKeepTheCNotation) {
    // A non-empty reason means that no suitable locale could be set; the test is then skipped with
    // that text instead of passing without having tested anything.
    if (!WhyNone().empty()) {
        GTEST_SKIP() << WhyNone();
    }
    char text[32];
    // Proves that the C library really formats with a comma now. Without this check the rest could
    // pass under an ordinary locale.
    std::snprintf(text, sizeof text, "%.1f", 2.5);
    ASSERT_STREQ(text, "2,5") << "the locale is in force";
    const ViSession vi = Init("VXI0::24::INSTR", VI_TRUE);
    ASSERT_NE(vi, VI_NULL) << "the bus file was read";
    EXPECT_EQ(m_driver.errorQueryDetect(vi, VI_TRUE), VI_SUCCESS);
    ViInt32 value = 0;
    EXPECT_EQ(m_driver.cmdInt32(vi, "CAL:RCF?", &value), VI_SUCCESS) << "+1.00000E+02";
    EXPECT_EQ(value, 100);
    EXPECT_EQ(m_driver.cmd(vi, "CAL:RCF 42.25"), VI_SUCCESS);
    // Both directions are covered: 42.25 had to be understood with a point, and the answer had to
    // be formatted with one. A locale-dependent formatter would give +4,22500E+01.
    EXPECT_EQ(m_driver.Query(vi, "CAL:RCF?"), "+4.22500E+01\n");
    EXPECT_EQ(m_driver.cmdInt32(vi, "CAL:RCF?", &value), VI_SUCCESS);
    // 4.225 times ten gives 42.25, and the fraction is dropped. A conversion that expects a comma
    // would stop at the point and give 4.
    EXPECT_EQ(value, 42);
    m_driver.close(vi);
}

TEST(DriverWithoutVisa, MissingVisaLibraryIsAnErrorStatus) {
    // A copy of the driver, so that it loads its VISA library afresh.
    const std::string copy = TemporaryPath("driver") + ".so";
    std::filesystem::copy_file(DRIVER_PATH, copy);
    {
        // Must exist before the driver object is built. The inner block makes the driver go away
        // before the copied file is removed.
        ScopedEnvironment visa("SFP_VISA_LIBRARY", "/nonexistent/libvisa.so");
        Driver driver(copy);
        ViSession vi = 99;
        EXPECT_EQ(driver.init("VXI0::24::INSTR", VI_FALSE, VI_FALSE, &vi),
                  VLM7203_ERROR_VISA_MISSING);
        EXPECT_EQ(vi, 99u);
        // No session was ever opened, so any handle is invalid; the driver has to say so even
        // though it has no VISA library to ask.
        EXPECT_EQ(driver.cmd(1, "*RST"), VI_ERROR_INV_OBJECT);
    }
    std::filesystem::remove(copy);
}

// The LAN simulator on a free loopback port, and the driver over a socket to it.
class LanDriverTest : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free port, so tests can run side by side. The chosen port is
    // known only from the simulator's first line, as the digits after the last colon, which is why
    // that line is read before the resource name is built. Without a colon the failure is
    // recorded, the whole line is used as the port, and init then fails.
    explicit LanDriverTest(std::vector<std::string> options = {})
        : m_visaSetting("SFP_VISA_LIBRARY", SFPVISA_PATH), m_driver(DRIVER_PATH) {
        std::vector<std::string> argv{SIM_PATH, "--listen", "127.0.0.1:0"};
        argv.insert(argv.end(), options.begin(), options.end());
        m_sim = std::make_unique<ChildProcess>(argv);
        const std::string banner = m_sim->ReadLine(std::chrono::seconds(10));
        const auto colon = banner.rfind(':');
        EXPECT_NE(colon, std::string::npos) << banner;
        m_resource = "TCPIP0::127.0.0.1::" + banner.substr(colon + 1) + "::SOCKET";
    }

    // Unlike the helper of DriverTest, it resets the instrument and leaves error checking on.
    ViSession Init() {
        ViSession vi = VI_NULL;
        EXPECT_EQ(m_driver.init(m_resource.c_str(), VI_FALSE, VI_TRUE, &vi), VI_SUCCESS);
        EXPECT_EQ(m_driver.errorQueryDetect(vi, VI_TRUE), VI_SUCCESS);
        return vi;
    }

    ScopedEnvironment m_visaSetting;
    Driver m_driver;
    std::unique_ptr<ChildProcess> m_sim;
    std::string m_resource;
};

struct LateAnswerCase {
    const char* name;
    const char* query; // answered later than the short time-out
};

class LateAnswers : public LanDriverTest, public ::testing::WithParamInterface<LateAnswerCase> {
protected:
    LateAnswers() : LanDriverTest({"--scenario", Bus("lan-slow.yaml")}) {}
};

// Over a socket the instrument's late answer still arrives after the time-out.
TEST_P(LateAnswers, DoNotShiftTheAnswersOfLaterCalls) {
    const ViSession vi = Init();
    EXPECT_EQ(m_driver.timeOut(vi, 100), VI_SUCCESS);
    ViStatus status = 0;
    const auto start = std::chrono::steady_clock::now();
    m_driver.Query(vi, GetParam().query, &status);
    EXPECT_EQ(status, VI_ERROR_TMO) << "reported as a time-out";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350))
        << "when it happened, not after the late answer";
    // Gives the following calls time to see the late answer arrive. Their expected answers all
    // differ (+1.00000E+02, W, 0, 1), so a shift by one answer would show at the very next call.
    EXPECT_EQ(m_driver.timeOut(vi, 3000), VI_SUCCESS);
    EXPECT_EQ(m_driver.Query(vi, "CAL:RCF?", &status), "+1.00000E+02\n");
    EXPECT_EQ(status, VI_SUCCESS);
    EXPECT_EQ(m_driver.Query(vi, "UNIT:POW?", &status), "W\n");
    EXPECT_EQ(status, VI_SUCCESS);
    // Starts at -1 because the expected answer is 0; a variable that was never written must not
    // pass.
    ViInt32 value = -1;
    EXPECT_EQ(m_driver.cmdInt32(vi, "OUTP:ROSC?", &value), VI_SUCCESS);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(m_driver.cmdInt32(vi, "*OPC?", &value), VI_SUCCESS);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(m_driver.Query(vi, "SYST:ERR?", &status), "0,\"No error\"\n");
    // With time enough, the slow query answers for itself.
    const std::string answer = m_driver.Query(vi, GetParam().query, &status);
    EXPECT_EQ(status, VI_SUCCESS);
    // The two rows ask for different things, so the check requires no more than a digit somewhere
    // in the answer.
    EXPECT_NE(answer.find_first_of("0123456789"), std::string::npos) << answer;
    EXPECT_EQ(m_driver.close(vi), VI_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Table, LateAnswers,
                         ::testing::Values(LateAnswerCase{"Measurement",
                                                          "MEAS:POW:AC? AUTO,DEF,1E9"},
                                           LateAnswerCase{"Calibration", "CAL:ALL?"}),
                         sfp_test::RowName());

class DeviceClearOverLan : public LanDriverTest {
protected:
    DeviceClearOverLan() : LanDriverTest({"--scenario", Bus("lan-slow.yaml")}) {}
};

TEST_F(DeviceClearOverLan, ReadsAwayWhatTheInstrumentStillSends) {
    const ViSession vi = Init();
    EXPECT_EQ(m_driver.timeOut(vi, 100), VI_SUCCESS);
    ViStatus status = 0;
    m_driver.Query(vi, "MEAS?", &status);
    EXPECT_EQ(status, VI_ERROR_TMO);
    // The clear comes while the answer is still on its way. The query after it must get its own
    // answer, not the measurement.
    EXPECT_EQ(m_driver.dcl(vi), VI_SUCCESS);
    EXPECT_EQ(m_driver.timeOut(vi, 3000), VI_SUCCESS);
    EXPECT_EQ(m_driver.Query(vi, "CAL:RCF?", &status), "+1.00000E+02\n");
    EXPECT_EQ(status, VI_SUCCESS);
    m_driver.close(vi);
}

class DroppedConnectionOverLan : public LanDriverTest {
protected:
    DroppedConnectionOverLan() : LanDriverTest({"--scenario", Bus("lan-drops.yaml")}) {}
};

TEST_F(DroppedConnectionOverLan, IsReportedAtOnceAndByEveryLaterCall) {
    const ViSession vi = Init();
    ViStatus status = 0;
    // No time-out is set in this test, so the session's initial one applies. The 5 seconds below
    // are a loose limit that tells an immediate report from a wait.
    const auto start = std::chrono::steady_clock::now();
    m_driver.Query(vi, "MEAS?", &status);
    EXPECT_EQ(status, VI_ERROR_CONN_LOST);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
        << "not after the time-out";
    ViInt32 value = 0;
    EXPECT_EQ(m_driver.cmdInt32(vi, "*OPC?", &value), VI_ERROR_CONN_LOST);
    EXPECT_EQ(m_driver.cmd(vi, "*CLS"), VI_ERROR_CONN_LOST);
    EXPECT_EQ(m_driver.close(vi), VI_SUCCESS);
}

TEST(DriverOverLan, TalksToTheLanSimulator) {
    ChildProcess sim({SIM_PATH, "--listen", "127.0.0.1:0", "--seed", "5"});
    const std::string banner = sim.ReadLine(std::chrono::seconds(10));
    const auto colon = banner.rfind(':');
    ASSERT_NE(colon, std::string::npos) << banner;
    const std::string port = banner.substr(colon + 1);
    ScopedEnvironment visaSetting("SFP_VISA_LIBRARY", SFPVISA_PATH);
    Driver driver(DRIVER_PATH);
    const std::string name = "TCPIP0::127.0.0.1::" + port + "::SOCKET";
    ViSession vi = VI_NULL;
    // Fatal, because everything after it needs a session. The identification query is on, so the
    // simulator's answer must also pass the driver's check of the maker.
    ASSERT_EQ(driver.init(name.c_str(), VI_TRUE, VI_TRUE, &vi), VI_SUCCESS);
    EXPECT_EQ(driver.errorQueryDetect(vi, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(driver.Query(vi, "*IDN?"), "VELMORAN,M7203,MY00000001,A.01.00\n");
    EXPECT_EQ(driver.cmd(vi, "OUTP:ROSC ON"), VI_SUCCESS);
    ViInt32 on = 0;
    EXPECT_EQ(driver.cmdInt32(vi, "OUTP:ROSC?", &on), VI_SUCCESS);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(driver.cmd(vi, "BOGUS"), STATUS_INSTR_ERROR);
    EXPECT_EQ(driver.Query(vi, "SYST:ERR?"), "-113,\"Undefined header\"\n");
    EXPECT_EQ(driver.close(vi), VI_SUCCESS);
    const int status = sim.Stop(SIGTERM);
    // The value is a wait status and has to be taken apart: a process killed by the signal has no
    // exit code, so this also shows that the simulator handled SIGTERM and ended by itself.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(sim.ReadLine(std::chrono::seconds(5)), "vlm7203-sim: stopped");
}

// The driver over the project's VISA library and VXI-11, as over a vendor's
// VISA to a LAN instrument: the name as the program passes it, in upper case.
class Vxi11DriverTest : public ::testing::Test {
protected:
    explicit Vxi11DriverTest(std::vector<std::string> options = {})
        : m_visaSetting("SFP_VISA_LIBRARY", SFPVISA_PATH), m_sim(SIM_PATH, std::move(options)),
          m_driver(DRIVER_PATH) {}

    ViSession Init(ViBoolean idQuery = VI_FALSE) {
        ViSession vi = VI_NULL;
        EXPECT_EQ(m_driver.init("TCPIP0::127.0.0.1::INST0::INSTR", idQuery, VI_TRUE, &vi),
                  VI_SUCCESS);
        EXPECT_EQ(m_driver.errorQueryDetect(vi, VI_TRUE), VI_SUCCESS);
        return vi;
    }

    ScopedEnvironment m_visaSetting;
    Vxi11Simulator m_sim;
    Driver m_driver;
};

TEST_F(Vxi11DriverTest, CommandsAndQueriesReachTheSimulatorOverVxi11) {
    const ViSession vi = Init(VI_TRUE);
    EXPECT_EQ(m_driver.Query(vi, "*IDN?"), "VELMORAN,M7203,MY00000001,A.01.00\n");
    EXPECT_EQ(m_driver.cmd(vi, "OUTP:ROSC ON"), VI_SUCCESS);
    ViInt32 on = 0;
    EXPECT_EQ(m_driver.cmdInt32(vi, "OUTP:ROSC?", &on), VI_SUCCESS);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(m_driver.cmd(vi, "BOGUS"), STATUS_INSTR_ERROR);
    EXPECT_EQ(m_driver.Query(vi, "SYST:ERR?"), "-113,\"Undefined header\"\n");
    // Error checking is still on and an error has just been reported and read, so this shows that
    // a device clear works on a session in normal use.
    EXPECT_EQ(m_driver.dcl(vi), VI_SUCCESS);
    EXPECT_EQ(m_driver.close(vi), VI_SUCCESS);
    const int status = m_sim.Process().Stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(m_sim.Process().ReadLine(std::chrono::seconds(5)), "vlm7203-sim: stopped");
}

class LateAnswerOverVxi11 : public Vxi11DriverTest {
protected:
    LateAnswerOverVxi11() : Vxi11DriverTest({"--scenario", Bus("lan-slow.yaml")}) {}
};

// The driver's clear after the time-out is the device's own: the late answer
// never comes.
TEST_F(LateAnswerOverVxi11, TimesOutAndLeavesNothingForTheNextCall) {
    const ViSession vi = Init();
    EXPECT_EQ(m_driver.timeOut(vi, 100), VI_SUCCESS);
    ViStatus status = 0;
    const auto start = std::chrono::steady_clock::now();
    m_driver.Query(vi, "MEAS:POW:AC? AUTO,DEF,1E9", &status);
    EXPECT_EQ(status, VI_ERROR_TMO);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
    EXPECT_EQ(m_driver.timeOut(vi, 3000), VI_SUCCESS);
    EXPECT_EQ(m_driver.Query(vi, "CAL:RCF?", &status), "+1.00000E+02\n");
    EXPECT_EQ(status, VI_SUCCESS);
    // The query before this may have finished before the late answer was due. Waiting until its
    // time has passed means that a surviving answer would be caught by the next query.
    std::this_thread::sleep_for(std::chrono::milliseconds(600)); // past the late answer's time
    EXPECT_EQ(m_driver.Query(vi, "UNIT:POW?", &status), "W\n");
    EXPECT_EQ(m_driver.Query(vi, "SYST:ERR?", &status), "0,\"No error\"\n");
    EXPECT_EQ(m_driver.close(vi), VI_SUCCESS);
}

TEST(LanSimulator, TakesAScenarioFile) {
    ChildProcess sim(
        {SIM_PATH, "--listen", "127.0.0.1:0", "--scenario", Bus("lan-self-test.yaml")});
    const std::string banner = sim.ReadLine(std::chrono::seconds(10));
    EXPECT_NE(banner.find("scenario self-test-fails"), std::string::npos) << banner;
    const std::string port = banner.substr(banner.rfind(':') + 1);
    VisaClient visa(SFPVISA_PATH);
    ViSession rm = VI_NULL;
    ASSERT_EQ(visa.OpenDefaultRM(&rm), VI_SUCCESS);
    ViSession vi = VI_NULL;
    ASSERT_EQ(visa.Open(rm, ("TCPIP::127.0.0.1::" + port + "::SOCKET").c_str(), 0, 0, &vi),
              VI_SUCCESS);
    // On a socket session a read ends at the newline only with the termination character enabled;
    // otherwise it would go on waiting until the time-out. The driver is not involved in this
    // test, so it has to be set here.
    ASSERT_EQ(visa.SetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(visa.Query(vi, "*TST?"), "4");
    // Closing the resource manager also closes the sessions opened through it, so vi needs no
    // close of its own.
    visa.Close(rm);
    sim.Stop(SIGINT);
}

TEST(LanSimulator, RejectsBadOptions) {
    ChildProcess sim({SIM_PATH, "--listen", "nowhere"});
    int status = 0;
    // It exits by itself; the signal only collects it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    status = sim.Stop(0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
}

// A LAN peer that misbehaves without end: after its first line it either
// sends one answer that never ends, or answers every line with a flood of
// answers. It stops when the test ends.
class EndlessPeer {
public:
    enum class Kind { AnswerWithoutEnd, FloodOfAnswers };

    // Port 0 makes the system choose, and getsockname then tells which port it was. The socket is
    // already listening when the constructor returns, so a client can connect before Serve gets to
    // accept it. The thread starts last because Serve uses the listener.
    explicit EndlessPeer(Kind kind) : m_kind(kind) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(m_listener, 1), 0);
        EXPECT_EQ(::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // The order matters: the flag ends the loops in Serve, the join waits for that, and only then
    // may the listener be closed, since Serve polls it and accepts on it. The polls last at most
    // 50 ms, so the flag is soon seen.
    ~EndlessPeer() {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    std::string Resource() const {
        return "TCPIP0::127.0.0.1::" + std::to_string(m_port) + "::SOCKET";
    }

private:
    void Serve() {
        pollfd waiting{m_listener, POLLIN, 0};
        // A result of 0 means that nobody has connected within 50 ms; the loop then looks at the
        // stop flag again. This keeps the thread from hanging in accept when a test never
        // connects.
        while (!m_stop && ::poll(&waiting, 1, 50) == 0) {
        }
        if (m_stop) {
            return;
        }
        const int client = ::accept(m_listener, nullptr, nullptr);
        bool asked = false;
        // With the newline each block is one complete answer; without it the blocks join into a
        // single answer that never ends.
        const std::string flood =
            std::string(512, 'x') + (m_kind == Kind::FloodOfAnswers ? "\n" : "");
        while (!m_stop) {
            // Writability is asked for only once there is something to send. An idle socket is
            // nearly always writable, so asking from the start would make poll return at once and
            // the loop spin.
            pollfd fd{client, static_cast<short>(POLLIN | (asked ? POLLOUT : 0)), 0};
            if (::poll(&fd, 1, 50) <= 0) {
                continue;
            }
            if ((fd.revents & POLLIN) != 0) {
                char buffer[4096];
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                // Zero means that the client closed the connection. Reading goes on during the
                // flood too, so that the end of the session is noticed.
                if (got <= 0) {
                    break;
                }
                // Stays true once a newline has been seen, even if the first line arrives in
                // several pieces.
                asked = asked || std::memchr(buffer, '\n', static_cast<std::size_t>(got));
            }
            // MSG_NOSIGNAL turns a send to a closed connection into an ordinary error. Without it
            // SIGPIPE would end the whole test program, as this thread runs inside it.
            if (asked && (fd.revents & POLLOUT) != 0 &&
                ::send(client, flood.data(), flood.size(), MSG_NOSIGNAL) < 0) {
                break;
            }
        }
        ::close(client);
    }

    Kind m_kind;
    int m_listener = -1;
    unsigned m_port = 0;
    // Written by the test's thread and read by the serving thread, hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct EndlessCase {
    const char* name;
    EndlessPeer::Kind kind;
    bool errorChecking; // the check after a query asks once more and must read its answer
};

class EndlessPeers : public ::testing::TestWithParam<EndlessCase> {};

// A peer that never stops sending cannot hold the driver for ever: the call
// gives up with an I/O error.
TEST_P(EndlessPeers, DoNotHoldTheDriver) {
    ScopedEnvironment visa("SFP_VISA_LIBRARY", SFPVISA_PATH);
    Driver driver(DRIVER_PATH);
    EndlessPeer peer(GetParam().kind);
    ViSession vi = VI_NULL;
    // Opened without identification query and without reset, so that opening does not depend on a
    // sensible answer from this peer.
    ASSERT_EQ(driver.init(peer.Resource().c_str(), VI_FALSE, VI_FALSE, &vi), VI_SUCCESS);
    ASSERT_EQ(driver.timeOut(vi, 2000), VI_SUCCESS);
    ASSERT_EQ(driver.errorQueryDetect(vi, GetParam().errorChecking ? VI_TRUE : VI_FALSE),
              VI_SUCCESS);
    const auto start = std::chrono::steady_clock::now();
    // The first call may fail on what it reads; the calls after it must
    // bring the session back in step and cannot.
    ViStatus status = VI_SUCCESS;
    // Only the status of the third call counts; the earlier ones are overwritten.
    for (int call = 0; call < 3; ++call) {
        driver.Query(vi, "MEAS?", &status);
    }
    EXPECT_EQ(status, VI_ERROR_IO);
    // The peer keeps data coming, so a time-out that starts afresh with each read would never run
    // out. The limit shows that three calls together come to an end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    driver.close(vi);
}

// In the flood each read ends properly at a newline and looks like a good answer. That row
// therefore turns error checking on, so that the driver has to match a second answer to its own
// question.
INSTANTIATE_TEST_SUITE_P(Table, EndlessPeers,
                         ::testing::Values(EndlessCase{"AnswerWithoutEnd",
                                                       EndlessPeer::Kind::AnswerWithoutEnd, false},
                                           EndlessCase{"FloodOfAnswersOutOfStep",
                                                       EndlessPeer::Kind::FloodOfAnswers, true}),
                         sfp_test::RowName{});

} // namespace
