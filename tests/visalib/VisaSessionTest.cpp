// The VISA library as a generic client uses it: attributes of every session,
// resource kinds it cannot reach, locks, events, formatted and file I/O,
// register access, and sessions that wait without holding up the others.
#include "ChildProcess.h"
#include "DecimalCommaLocale.h"
#include "TableTest.h"
#include "VisaClient.h"
#include "visa/visadefs.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

using sfp_test::PrintTo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Gives the full path of a bus file in the test bus directory, as the fixture constructor puts it
// into SFP_SIM_BUS.
std::string Bus(const char* file) {
    return std::string(SFP_TEST_BUS_DIR) + "/" + file;
}

// A resource manager on a bus file, with the functions the tests bind by name.
class SessionTest : public ::testing::Test {
protected:
    // The initialisers run in the order of the members: the library client first, then the
    // variable. SFP_SIM_BUS therefore names the bus file before the body opens the manager.
    explicit SessionTest(const char* busFile = "mixed.yaml")
        : m_visa(SFPVISA_PATH), m_bus("SFP_SIM_BUS", Bus(busFile)) {
        // A fatal assertion cannot be used in a constructor, so a failed open is recorded here and
        // the test body still runs.
        EXPECT_EQ(m_visa.OpenDefaultRM(&m_rm), VI_SUCCESS);
    }
    // The manager is closed while m_visa still exists, since members are destroyed after this
    // body. Tests leave most of their sessions open and count on this close to end them.
    ~SessionTest() override { m_visa.Close(m_rm); }

    // Checks the status inside the helper, so a caller that expects a failure passes that status
    // and can ignore the result. A mismatch does not stop the test; the caller then goes on with
    // whatever handle the call left, VI_NULL if it wrote none.
    ViSession Open(const std::string& name, ViStatus expected = VI_SUCCESS) {
        ViSession vi = VI_NULL;
        EXPECT_EQ(m_visa.Open(m_rm, name.c_str(), 0, 0, &vi), expected) << name;
        return vi;
    }

    // Looks an entry point up by its exported name. The name and Fn must belong together: the
    // compiler cannot check a signature against a string, and a wrong pair would call the function
    // with the wrong arguments.
    template <class Fn>
    Fn F(const char* name) {
        return m_visa.Function<Fn>(name);
    }

    // Keep these three in this order: it puts the variable in place after the client exists and
    // before the manager opens, and takes it away again before the client goes.
    VisaClient m_visa;
    ScopedEnvironment m_bus;
    ViSession m_rm = VI_NULL;
};

// What an attribute reads: a number of its size, or a text.
using Value = std::variant<long long, std::string>;

// One row of the attribute table. The alternative held by value decides how the answer is
// compared; size matters for numbers and is 0 in the text rows.
struct AttributeCase {
    const char* name;
    const char* resource; // empty: the resource manager
    ViAttr attribute;
    Value value;
    std::size_t size; // bytes written for a number
};

// Runs on its own bus file, because the table needs GPIB, serial and LAN resources beside the VXI
// one.
class TemplateAndInterfaceAttributes : public SessionTest,
                                       public ::testing::WithParamInterface<AttributeCase> {
protected:
    TemplateAndInterfaceAttributes() : SessionTest("kinds.yaml") {}
};

// Reads each attribute into an oversized raw buffer instead of a variable of the right type, so
// that the test can see how many bytes were written as well as their value.
TEST_P(TemplateAndInterfaceAttributes, ReadInTheirStandardTypes) {
    const AttributeCase& row = GetParam();
    // The manager is already open from the fixture, so its rows open nothing. If an instrument
    // fails to open, the assertion on the attribute read ends the test.
    const ViSession vi = *row.resource == '\0' ? m_rm : Open(row.resource);
    unsigned char raw[VI_FIND_BUFLEN + 8];
    // The fill serves both kinds of row. A number must leave the byte behind it at 0xAB, and a
    // text must bring its own terminator, as the fill holds no zero.
    std::memset(raw, 0xAB, sizeof raw);
    ASSERT_EQ(m_visa.GetAttribute(vi, row.attribute, raw), VI_SUCCESS);
    if (const auto* text = std::get_if<std::string>(&row.value)) {
        EXPECT_STREQ(reinterpret_cast<const char*>(raw), text->c_str());
        return;
    }
    long long value = 0;
    // The bytes are copied into a variable of the attribute's width and then widened to long long,
    // so that one comparison serves all sizes. A copy also avoids reading the byte array through a
    // pointer of another type.
    switch (row.size) {
    case 1:
        value = raw[0];
        break;
    case 2: {
        ViInt16 v;
        std::memcpy(&v, raw, sizeof v);
        // Logical address and slot are signed in VISA, so their sign must survive the widening.
        // The other 16-bit rows are taken as unsigned: the trigger row's 0xFFFF has to compare as
        // 65535, where a signed reading would give -1.
        value = row.attribute == VI_ATTR_VXI_LA || row.attribute == VI_ATTR_SLOT
                    ? v
                    : static_cast<ViUInt16>(v);
        break;
    }
    case 4: {
        ViUInt32 v;
        std::memcpy(&v, raw, sizeof v);
        value = v;
        break;
    }
    // Eight bytes, which is the user data row where pointers have that size. With 4-byte pointers
    // sizeof(void*) sends the same row to case 4.
    default: {
        ViUInt64 v;
        std::memcpy(&v, raw, sizeof v);
        value = static_cast<long long>(v);
    }
    }
    EXPECT_EQ(value, std::get<long long>(row.value));
    // For a 2-byte attribute this looks at raw[2]. A library that wrote four bytes would overwrite
    // a neighbour of the caller's variable, and the value check alone could miss that.
    EXPECT_EQ(raw[row.size], 0xAB) << "no more than " << row.size << " bytes written";
}

// A new row needs the exact width of its attribute, or 0 for a text. The LAN rows show which
// spelling comes back: opened as LAB-RACK and INST1, the session still answers lab-rack and Inst1,
// so the reported name is not an echo of the caller's.
INSTANTIATE_TEST_SUITE_P(
    Table, TemplateAndInterfaceAttributes,
    ::testing::Values(
        AttributeCase{"ManagerClass", "", VI_ATTR_RSRC_CLASS, std::string("RM"), 0},
        AttributeCase{"ManagerSpecVersion", "", VI_ATTR_RSRC_SPEC_VERSION, VI_SPEC_VERSION, 4},
        AttributeCase{"ManagerImplVersion", "", VI_ATTR_RSRC_IMPL_VERSION, 0x00200100, 4},
        AttributeCase{"ManagerMakerName", "", VI_ATTR_RSRC_MANF_NAME,
                      std::string("sfpvisa, the M7203 soft front panel project"), 0},
        AttributeCase{"ManagerMakerId", "", VI_ATTR_RSRC_MANF_ID, 0x3FFF, 2},
        AttributeCase{"ManagerLockState", "", VI_ATTR_RSRC_LOCK_STATE, VI_NO_LOCK, 4},
        AttributeCase{"ManagerQueueLength", "", VI_ATTR_MAX_QUEUE_LENGTH, 50, 4},
        AttributeCase{"ManagerUserData", "", VI_ATTR_USER_DATA, 0, sizeof(void*)},
        AttributeCase{"InstrClass", "VXI0::24::INSTR", VI_ATTR_RSRC_CLASS, std::string("INSTR"), 0},
        AttributeCase{"InstrMakerName", "VXI0::24::INSTR", VI_ATTR_RSRC_MANF_NAME,
                      std::string("sfpvisa, the M7203 soft front panel project"), 0},
        AttributeCase{"InstrSpecVersion", "VXI0::24::INSTR", VI_ATTR_RSRC_SPEC_VERSION,
                      VI_SPEC_VERSION, 4},
        AttributeCase{"InstrQueueLength", "VXI0::24::INSTR", VI_ATTR_MAX_QUEUE_LENGTH, 50, 4},
        AttributeCase{"InterfaceName", "VXI0::24::INSTR", VI_ATTR_INTF_INST_NAME,
                      std::string("VXI0 (simulated)"), 0},
        AttributeCase{"VxiLogicalAddress", "VXI0::24::INSTR", VI_ATTR_VXI_LA, 24, 2},
        AttributeCase{"VxiSlot", "VXI0::24::INSTR", VI_ATTR_SLOT, 5, 2},
        AttributeCase{"VxiDeviceClass", "VXI0::24::INSTR", VI_ATTR_VXI_DEV_CLASS,
                      VI_VXI_CLASS_MESSAGE, 2},
        AttributeCase{"VxiMakerName", "VXI0::24::INSTR", VI_ATTR_MANF_NAME, std::string("VELMORAN"),
                      0},
        AttributeCase{"VxiModelName", "VXI0::24::INSTR", VI_ATTR_MODEL_NAME, std::string("M7203"),
                      0},
        AttributeCase{"IoProtocolNormal", "VXI0::24::INSTR", VI_ATTR_IO_PROT, VI_PROT_NORMAL, 2},
        AttributeCase{"SuppressEndOff", "VXI0::24::INSTR", VI_ATTR_SUPPRESS_END_EN, VI_FALSE, 2},
        AttributeCase{"SendEndOn", "VXI0::24::INSTR", VI_ATTR_SEND_END_EN, VI_TRUE, 2},
        AttributeCase{"TriggerIdSoftware", "VXI0::24::INSTR", VI_ATTR_TRIG_ID, 0xFFFF, 2},
        AttributeCase{"ReadBufferSize", "VXI0::24::INSTR", VI_ATTR_RD_BUF_SIZE, 4096, 4},
        AttributeCase{"WriteBufferFlushedWhenFull", "VXI0::24::INSTR", VI_ATTR_WR_BUF_OPER_MODE,
                      VI_FLUSH_WHEN_FULL, 2},
        AttributeCase{"GpibPrimary", "GPIB0::9::4::INSTR", VI_ATTR_GPIB_PRIMARY_ADDR, 9, 2},
        AttributeCase{"GpibSecondary", "GPIB0::9::4::INSTR", VI_ATTR_GPIB_SECONDARY_ADDR, 4, 2},
        AttributeCase{"GpibReaddressing", "GPIB0::9::4::INSTR", VI_ATTR_GPIB_READDR_EN, VI_TRUE, 2},
        AttributeCase{"GpibNotCompliant", "GPIB0::9::4::INSTR", VI_ATTR_4882_COMPLIANT, VI_FALSE,
                      2},
        AttributeCase{"SerialBaud", "ASRL2::INSTR", VI_ATTR_ASRL_BAUD, 9600, 4},
        AttributeCase{"SerialInterfaceNumber", "ASRL2::INSTR", VI_ATTR_INTF_NUM, 2, 2},
        AttributeCase{"LanHostKeepsItsCase", "tcpip0::lab-rack::inst1::instr",
                      VI_ATTR_TCPIP_HOSTNAME, std::string("lab-rack"), 0},
        AttributeCase{"LanDeviceName", "TCPIP0::LAB-RACK::INST1::INSTR", VI_ATTR_TCPIP_DEVICE_NAME,
                      std::string("Inst1"), 0},
        AttributeCase{"LanCanonicalName", "TCPIP0::LAB-RACK::INST1::INSTR", VI_ATTR_RSRC_NAME,
                      std::string("TCPIP0::lab-rack::Inst1::INSTR"), 0},
        AttributeCase{"LanInterfaceType", "TCPIP0::lab-rack::Inst1::INSTR", VI_ATTR_INTF_TYPE,
                      VI_INTF_TCPIP, 2}),
    sfp_test::RowName());

// Separates three refusals: the attribute may not be written, the session does not have it, or it
// has it but not with this value. The VXI and the GPIB session are both needed because the allowed
// I/O protocols differ between them.
TEST_F(SessionTest, AttributeWritesAnswerTheStandardStatuses) {
    const ViSession vi = Open("VXI0::24::INSTR");
    const ViSession gpib = Open("GPIB0::7::INSTR");
    EXPECT_EQ(m_visa.SetAttribute(vi, VI_ATTR_RSRC_NAME, 0), VI_ERROR_ATTR_READONLY);
    EXPECT_EQ(m_visa.SetAttribute(m_rm, VI_ATTR_RSRC_CLASS, 0), VI_ERROR_ATTR_READONLY);
    // An attribute that belongs to another interface type gets the same status as a number that
    // names no attribute, tested next.
    EXPECT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TCPIP_NODELAY, 1), VI_ERROR_NSUP_ATTR);
    EXPECT_EQ(m_visa.SetAttribute(vi, 0x3FFF7777u, 1), VI_ERROR_NSUP_ATTR) << "no such attribute";
    // The termination character is one byte, so 0xFF is the largest value and 0x100 the first one
    // out of range.
    EXPECT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TERMCHAR, 0x100), VI_ERROR_NSUP_ATTR_STATE);
    EXPECT_EQ(m_visa.SetAttribute(vi, VI_ATTR_MAX_QUEUE_LENGTH, 0), VI_ERROR_NSUP_ATTR_STATE);
    // The same value is accepted on VXI and refused on GPIB, and HS488 is then accepted on GPIB.
    // The refusal therefore depends on the pair of interface and protocol, not on the attribute.
    EXPECT_EQ(m_visa.SetAttribute(vi, VI_ATTR_IO_PROT, VI_PROT_FDC), VI_SUCCESS) << "VXI";
    EXPECT_EQ(m_visa.SetAttribute(gpib, VI_ATTR_IO_PROT, VI_PROT_FDC), VI_ERROR_NSUP_ATTR_STATE);
    EXPECT_EQ(m_visa.SetAttribute(gpib, VI_ATTR_IO_PROT, VI_PROT_HS488), VI_SUCCESS) << "GPIB";
    // User data is a value for the application to keep, so it must read back exactly as written,
    // on the manager as well.
    EXPECT_EQ(m_visa.SetAttribute(m_rm, VI_ATTR_USER_DATA, 0x1234), VI_SUCCESS);
    ViAttrState data = 0;
    EXPECT_EQ(m_visa.GetAttribute(m_rm, VI_ATTR_USER_DATA, &data), VI_SUCCESS);
    EXPECT_EQ(data, 0x1234u);
    // The manager does no I/O of its own, so it has no timeout to report.
    EXPECT_EQ(m_visa.GetAttribute(m_rm, VI_ATTR_TMO_VALUE, &data), VI_ERROR_NSUP_ATTR);
}

// VISA warnings are positive and errors negative, so a caller that tests for status below zero may
// close VI_NULL without harm but hears about a handle that names nothing.
TEST_F(SessionTest, ClosingNothingIsAWarningAndAnUnknownObjectAnError) {
    EXPECT_EQ(m_visa.Close(VI_NULL), VI_WARN_NULL_OBJECT);
    EXPECT_EQ(m_visa.Close(0x7FFFFFF0u), VI_ERROR_INV_OBJECT);
}

struct OpenCase {
    const char* name;
    const char* resource;
    ViStatus status;
};

class OpeningKinds : public SessionTest, public ::testing::WithParamInterface<OpenCase> {};

// A name that parses but leads to nothing answers VI_ERROR_RSRC_NFOUND, and one that does not
// parse answers VI_ERROR_INV_RSRC_NAME. Open makes the comparison, so its result is not needed
// here.
TEST_P(OpeningKinds, AnswerWhetherTheNameIsWrongOrTheResourceAbsent) {
    Open(GetParam().resource, GetParam().status);
}

// GPIB3::7 is well formed and merely absent, while 99 lies beyond the GPIB primary addresses,
// which end at 30. The LAN row uses the reserved top-level domain "invalid", so no name server can
// make that host exist.
INSTANTIATE_TEST_SUITE_P(
    Table, OpeningKinds,
    ::testing::Values(OpenCase{"VxiMemory", "VXI0::MEMACC", VI_ERROR_RSRC_NFOUND},
                      OpenCase{"VxiBackplane", "VXI0::0::BACKPLANE", VI_ERROR_RSRC_NFOUND},
                      OpenCase{"GpibInterface", "GPIB0::INTFC", VI_ERROR_RSRC_NFOUND},
                      OpenCase{"GpibServant", "GPIB0::SERVANT", VI_ERROR_RSRC_NFOUND},
                      OpenCase{"Usb", "USB0::0x0FFF::0x0142::MY1::INSTR", VI_ERROR_RSRC_NFOUND},
                      OpenCase{"Pxi", "PXI0::3::INSTR", VI_ERROR_RSRC_NFOUND},
                      OpenCase{"LanInstrumentNotOnTheBus", "TCPIP0::nowhere.invalid::INSTR",
                               VI_ERROR_RSRC_NFOUND},
                      OpenCase{"GpibNotOnTheBus", "GPIB3::7::INSTR", VI_ERROR_RSRC_NFOUND},
                      OpenCase{"NoInterface", "NONSENSE", VI_ERROR_INV_RSRC_NAME},
                      OpenCase{"BadAddress", "GPIB0::99::INSTR", VI_ERROR_INV_RSRC_NAME},
                      OpenCase{"UsbWithoutSerial", "USB0::1::2::INSTR", VI_ERROR_INV_RSRC_NAME}),
    sfp_test::RowName());

// Parsing goes through the manager and opens no session, so it can describe resources that are not
// on the bus.
TEST_F(SessionTest, ParsingGivesTheKindAndTheExpandedName) {
    const auto parseEx = F<ViParseRsrcExFn>("viParseRsrcEx");
    const auto parse = F<ViParseRsrcFn>("viParseRsrc");
    ViUInt16 type = 0;
    ViUInt16 number = 0;
    char resourceClass[VI_FIND_BUFLEN];
    char expanded[VI_FIND_BUFLEN];
    // Starts out non-empty, so that the later comparison with "" shows that the call wrote the
    // alias and did not just leave the buffer alone.
    char alias[VI_FIND_BUFLEN] = "x";
    // The name is given in lower case and without a class. The expanded form must supply both:
    // gpib1::7::3 becomes GPIB1::7::3::INSTR.
    EXPECT_EQ(parseEx(m_rm, "gpib1::7::3", &type, &number, resourceClass, expanded, alias),
              VI_SUCCESS);
    EXPECT_EQ(type, VI_INTF_GPIB);
    EXPECT_EQ(number, 1);
    EXPECT_STREQ(resourceClass, "INSTR");
    EXPECT_STREQ(expanded, "GPIB1::7::3::INSTR");
    EXPECT_STREQ(alias, "");
    // The same name fails to open with VI_ERROR_RSRC_NFOUND in OpeningKinds; here its form is all
    // that counts.
    EXPECT_EQ(parse(m_rm, "VXI0::MEMACC", &type, &number), VI_SUCCESS) << "whether there or not";
    EXPECT_EQ(type, VI_INTF_VXI);
    EXPECT_EQ(parse(m_rm, "FOO::1", &type, &number), VI_ERROR_INV_RSRC_NAME);
    // The resource name is valid, so the handle is the one thing left to complain about.
    EXPECT_EQ(parse(0x7FFFFFF0u, "VXI0::1", &type, &number), VI_ERROR_INV_OBJECT);
}

// A lock belongs to a session, not to the process or thread, so two sessions on one instrument
// within a single test are enough to see one shut the other out.
TEST_F(SessionTest, AnExclusiveLockKeepsOtherSessionsOut) {
    const auto lock = F<ViLockFn>("viLock");
    const auto unlock = F<ViUnlockFn>("viUnlock");
    const ViSession a = Open("VXI0::24::INSTR");
    const ViSession b = Open("VXI0::24::INSTR");
    EXPECT_EQ(lock(a, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);
    EXPECT_EQ(m_visa.WriteText(b, "*CLS\n"), VI_ERROR_RSRC_LOCKED);
    unsigned short stb = 0;
    // The lock covers the serial poll as well as message traffic.
    EXPECT_EQ(m_visa.ReadSTB(b, &stb), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(m_visa.Query(a, "*OPC?"), "1") << "the owner goes on";
    ViAccessMode state = 0;
    // Reading the lock state does not need access to the resource, so a session that is shut out
    // can still find out why.
    EXPECT_EQ(m_visa.GetAttribute(b, VI_ATTR_RSRC_LOCK_STATE, &state), VI_SUCCESS);
    EXPECT_EQ(state, VI_EXCLUSIVE_LOCK);
    const auto start = Clock::now();
    // The lower bound on the elapsed time proves that the request waited its 100 ms. An immediate
    // refusal would give another session no chance to let go.
    EXPECT_EQ(lock(b, VI_EXCLUSIVE_LOCK, 100, nullptr, nullptr), VI_ERROR_TMO);
    EXPECT_GE(Clock::now() - start, 100ms);
    // Exclusive locks are counted. The count goes from 1 to 2 here; the first unlock brings it
    // back to 1 and says that the session still holds the lock, the second frees the resource, and
    // the third finds nothing to release.
    EXPECT_EQ(lock(a, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS_NESTED_EXCLUSIVE);
    EXPECT_EQ(unlock(a), VI_SUCCESS_NESTED_EXCLUSIVE);
    EXPECT_EQ(unlock(a), VI_SUCCESS);
    EXPECT_EQ(unlock(a), VI_ERROR_SESN_NLOCKED);
    // The value 7 is neither lock type and is refused although the resource is free at this point.
    EXPECT_EQ(lock(a, 7, 0, nullptr, nullptr), VI_ERROR_INV_LOCK_TYPE);
    // Shows that the refused request just above left no lock behind.
    EXPECT_EQ(m_visa.WriteText(b, "*CLS\n"), VI_SUCCESS);
}

TEST_F(SessionTest, AWaitingLockIsGrantedWhenTheOwnerLetsGo) {
    const auto lock = F<ViLockFn>("viLock");
    const auto unlock = F<ViUnlockFn>("viUnlock");
    const ViSession a = Open("VXI0::24::INSTR");
    const ViSession b = Open("VXI0::24::INSTR");
    ASSERT_EQ(lock(a, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);
    // The launch policy matters: a deferred task would run inside get(), after the unlock, and
    // would find the resource already free. The locals captured by reference stay alive because
    // get() is called before the test ends.
    auto waiting = std::async(std::launch::async, [&] {
        const auto start = Clock::now();
        const ViStatus status = lock(b, VI_EXCLUSIVE_LOCK, 5000, nullptr, nullptr);
        return std::pair(status, Clock::now() - start);
    });
    // Gives the other thread time to enter its wait. If it came later it would get the lock at
    // once, so a slow machine cannot make the test fail here.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(unlock(a), VI_SUCCESS);
    const auto [status, took] = waiting.get();
    EXPECT_EQ(status, VI_SUCCESS);
    // Far below the 5000 ms that the lock may take, so the grant must follow the unlock and not
    // the end of the timeout.
    EXPECT_LT(took, 2s);
    // The roles have changed: the lock now belongs to b, and the former owner is refused.
    EXPECT_EQ(m_visa.WriteText(a, "*CLS\n"), VI_ERROR_RSRC_LOCKED);
    // There is no unlock before the close, on purpose: a session that goes away must not leave the
    // resource locked.
    m_visa.Close(b);
    EXPECT_EQ(m_visa.WriteText(a, "*CLS\n"), VI_SUCCESS) << "closing let go of the lock";
}

// Sessions share the resource by presenting the same key. Session c goes through the ways to fail:
// no lock at all, a different key, and an exclusive request while others share.
TEST_F(SessionTest, SharedLocksAdmitTheSessionsWithTheKey) {
    const auto lock = F<ViLockFn>("viLock");
    const ViSession a = Open("VXI0::24::INSTR");
    const ViSession b = Open("VXI0::24::INSTR");
    const ViSession c = Open("VXI0::24::INSTR");
    char key[VI_FIND_BUFLEN] = {};
    // The requested key comes back through the last argument, which is what b then presents. A
    // caller that needs no copy passes a null pointer there.
    EXPECT_EQ(lock(a, VI_SHARED_LOCK, 0, "bench", key), VI_SUCCESS);
    EXPECT_STREQ(key, "bench");
    EXPECT_EQ(lock(b, VI_SHARED_LOCK, 0, key, nullptr), VI_SUCCESS);
    EXPECT_EQ(m_visa.WriteText(b, "*CLS\n"), VI_SUCCESS);
    EXPECT_EQ(m_visa.WriteText(c, "*CLS\n"), VI_ERROR_RSRC_LOCKED);
    // A wrong key is treated as a lock that cannot be had yet, not as a bad argument: the request
    // waits out its timeout, here zero, and reports VI_ERROR_TMO.
    EXPECT_EQ(lock(c, VI_SHARED_LOCK, 0, "other", nullptr), VI_ERROR_TMO);
    EXPECT_EQ(lock(c, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_ERROR_TMO);
    ViAccessMode state = 0;
    EXPECT_EQ(m_visa.GetAttribute(c, VI_ATTR_RSRC_LOCK_STATE, &state), VI_SUCCESS);
    // The state describes the resource, so c reads a shared lock although it holds none itself.
    EXPECT_EQ(state, VI_SHARED_LOCK);
}

TEST_F(SessionTest, OpeningWithALockWaitsItsTimeout) {
    const auto lock = F<ViLockFn>("viLock");
    const ViSession a = Open("VXI0::24::INSTR");
    ASSERT_EQ(lock(a, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);
    // Any value other than VI_NULL will do. It shows that a failed open clears the handle and does
    // not leave the old one in place.
    ViSession b = 99;
    // With a lock in the access mode, the timeout argument limits the wait for that lock. Opening
    // without one succeeds while another session holds the lock, as the other lock tests rely on.
    EXPECT_EQ(m_visa.Open(m_rm, "VXI0::24::INSTR", VI_EXCLUSIVE_LOCK, 50, &b), VI_ERROR_TMO);
    EXPECT_EQ(b, VI_NULL);
    // Both lock bits together are a wrong request. The answer is not VI_ERROR_TMO although a still
    // holds the lock, so the mode is judged before the lock is tried.
    EXPECT_EQ(m_visa.Open(m_rm, "VXI0::24::INSTR", VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK, 0, &b),
              VI_ERROR_INV_ACC_MODE);
}

// Generic clients disable and discard events as routine cleanup, so doing it with nothing enabled
// has to give a success status, one that tells there was nothing to do.
TEST_F(SessionTest, DisablingEventsNeverEnabledSucceeds) {
    const auto disable = F<ViDisableEventFn>("viDisableEvent");
    const auto discard = F<ViDiscardEventsFn>("viDiscardEvents");
    const ViSession vi = Open("VXI0::24::INSTR");
    // The manager must answer like an instrument session, as cleanup code may treat both alike.
    for (const ViSession object : {vi, m_rm}) {
        EXPECT_EQ(disable(object, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_SUCCESS_EVENT_DIS);
        EXPECT_EQ(disable(object, VI_EVENT_SERVICE_REQ, VI_QUEUE), VI_SUCCESS_EVENT_DIS);
        EXPECT_EQ(discard(object, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_SUCCESS_QUEUE_EMPTY);
    }
    // Cleanup is forgiving about state but not about arguments: an unknown event type and an
    // unknown mechanism bit are still errors.
    EXPECT_EQ(disable(vi, 0x12345678u, VI_QUEUE), VI_ERROR_INV_EVENT);
    EXPECT_EQ(disable(vi, VI_EVENT_SERVICE_REQ, 0x40), VI_ERROR_INV_MECH);
}

TEST_F(SessionTest, EnablingChecksTheEventAndTheMechanism) {
    const auto enable = F<ViEnableEventFn>("viEnableEvent");
    const auto wait = F<ViWaitOnEventFn>("viWaitOnEvent");
    const ViSession vi = Open("VXI0::24::INSTR");
    // A second VXI device whose session does not offer service requests, which shows that the
    // accepted events depend on the resource and not just on the interface type.
    const ViSession registers = Open("VXI0::8::INSTR");
    // The handler must be installed first, otherwise an event would have nothing to call.
    // AHandlerIsCalledForAnIoCompletion follows the order that works.
    EXPECT_EQ(enable(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL), VI_ERROR_HNDLR_NINSTALLED);
    // The context argument has to be VI_NULL; any other value is refused before anything is
    // enabled, as the plain success of the later enable shows.
    EXPECT_EQ(enable(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, 1), VI_ERROR_INV_CONTEXT);
    EXPECT_EQ(enable(vi, VI_EVENT_VXI_SIGP, VI_QUEUE, VI_NULL), VI_ERROR_INV_EVENT);
    EXPECT_EQ(enable(registers, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_ERROR_INV_EVENT);
    EXPECT_EQ(enable(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
    // Enabling twice is harmless and has its own success status, so a caller can tell that the
    // event was on before.
    EXPECT_EQ(enable(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS_EVENT_EN);
    ViEventType type = 0;
    // Waiting for an event that is not enabled could never end well, so it is an error at once and
    // not a timeout, even though another event is enabled on the session.
    EXPECT_EQ(wait(vi, VI_EVENT_IO_COMPLETION, 0, &type, nullptr), VI_ERROR_NENABLED);
    const auto start = Clock::now();
    // With the event enabled and the queue empty, the wait must last its full 50 ms.
    EXPECT_EQ(wait(vi, VI_EVENT_SERVICE_REQ, 50, &type, nullptr), VI_ERROR_TMO);
    EXPECT_GE(Clock::now() - start, 50ms);
}

TEST_F(SessionTest, AServiceRequestIsQueued) {
    const auto enable = F<ViEnableEventFn>("viEnableEvent");
    const auto wait = F<ViWaitOnEventFn>("viWaitOnEvent");
    const ViSession vi = Open("VXI0::24::INSTR");
    // Builds the path to a service request: *ESE 32 lets a command error (bit 5) into the event
    // summary, and *SRE 32 lets that summary, bit 5 of the status byte, request service. *CLS
    // removes older causes first, and the answer to *OPC? shows that the setup has been carried
    // out.
    m_visa.Query(vi, "*CLS;*ESE 32;*SRE 32;*OPC?");
    // Enabled before the error is provoked, so that the request finds a queue to go into.
    ASSERT_EQ(enable(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
    // A command error sets the event status bit that the service request follows.
    ASSERT_EQ(m_visa.WriteText(vi, "FOO\n"), VI_SUCCESS);
    ViEventType type = 0;
    ViEvent event = VI_NULL;
    ASSERT_EQ(wait(vi, VI_EVENT_SERVICE_REQ, 1000, &type, &event), VI_SUCCESS);
    EXPECT_EQ(type, VI_EVENT_SERVICE_REQ);
    ViEventType attribute = 0;
    // The event is an object of its own, with attributes that are read like those of a session.
    // The test owns it and has to close it.
    EXPECT_EQ(m_visa.GetAttribute(event, VI_ATTR_EVENT_TYPE, &attribute), VI_SUCCESS);
    EXPECT_EQ(attribute, VI_EVENT_SERVICE_REQ);
    EXPECT_EQ(m_visa.Close(event), VI_SUCCESS);
    unsigned short stb = 0;
    EXPECT_EQ(m_visa.ReadSTB(vi, &stb), VI_SUCCESS);
    // Bit 6 of the status byte is the service request bit.
    EXPECT_NE(stb & 0x40, 0) << "requesting service";
    // The queue holds one entry for each time service is newly requested. The cause has not been
    // cleared, so a second entry would mean that the level was reported and not the change.
    EXPECT_EQ(wait(vi, VI_EVENT_SERVICE_REQ, 0, &type, nullptr), VI_ERROR_TMO)
        << "one request while the bit stays set";
}

// What the handler has seen. The members are atomic because a handler may be called from a thread
// other than the one that reads them.
struct HandlerCalls {
    std::atomic<int> count{0};
    std::atomic<ViEventType> type{0};
};

// Gets its HandlerCalls through the user address given at installation, so it needs no global
// state. The calling convention macro must stay, because the library calls it through a pointer of
// that type.
ViStatus SFP_VI_CALL CountingHandler(ViSession, ViEventType type, ViEvent, ViAddr user) {
    auto* calls = static_cast<HandlerCalls*>(user);
    // Stored before the count goes up, so a reader that sees the new count also sees the type that
    // belongs to it.
    calls->type = type;
    ++calls->count;
    return VI_SUCCESS;
}

TEST_F(SessionTest, AHandlerIsCalledForAnIoCompletion) {
    const auto install = F<ViInstallHandlerFn>("viInstallHandler");
    const auto uninstall = F<ViUninstallHandlerFn>("viUninstallHandler");
    const auto enable = F<ViEnableEventFn>("viEnableEvent");
    const auto writeAsync = F<ViWriteAsyncFn>("viWriteAsync");
    const auto terminate = F<ViTerminateFn>("viTerminate");
    const ViSession vi = Open("VXI0::24::INSTR");
    HandlerCalls calls;
    // A null handler is refused when it is installed, before an event could try to call it.
    EXPECT_EQ(install(vi, VI_EVENT_IO_COMPLETION, nullptr, &calls), VI_ERROR_INV_HNDLR_REF);
    ASSERT_EQ(install(vi, VI_EVENT_IO_COMPLETION, CountingHandler, &calls), VI_SUCCESS);
    // Comes after the installation: enabling the handler mechanism with no handler answers
    // VI_ERROR_HNDLR_NINSTALLED.
    ASSERT_EQ(enable(vi, VI_EVENT_IO_COMPLETION, VI_HNDLR, VI_NULL), VI_SUCCESS);
    ViJobId job = 0;
    const char command[] = "*OPC?\n";
    // The count is 6, the command with its line feed but without the terminating zero.
    // VI_SUCCESS_SYNC says that the transfer was finished within the call, and the handler has run
    // by then too, so its count is checked without waiting.
    EXPECT_EQ(writeAsync(vi, reinterpret_cast<const ViByte*>(command), 6, &job), VI_SUCCESS_SYNC);
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.type, VI_EVENT_IO_COMPLETION);
    EXPECT_EQ(terminate(vi, VI_NULL, job), VI_ERROR_INV_JOB_ID) << "it is done";
    // A handler is found by event type, function and user address together. It must be gone before
    // the test returns, as calls is a local variable; the second attempt shows that the first one
    // removed it.
    EXPECT_EQ(uninstall(vi, VI_EVENT_IO_COMPLETION, CountingHandler, &calls), VI_SUCCESS);
    EXPECT_EQ(uninstall(vi, VI_EVENT_IO_COMPLETION, CountingHandler, &calls),
              VI_ERROR_INV_HNDLR_REF);
}

TEST_F(SessionTest, AnAsynchronousReadCompletesWithItsEvent) {
    const auto enable = F<ViEnableEventFn>("viEnableEvent");
    const auto wait = F<ViWaitOnEventFn>("viWaitOnEvent");
    const auto readAsync = F<ViReadAsyncFn>("viReadAsync");
    const ViSession vi = Open("VXI0::24::INSTR");
    // The completion is queued for events enabled at that moment, so this has to come before the
    // read.
    ASSERT_EQ(enable(vi, VI_EVENT_IO_COMPLETION, VI_QUEUE, VI_NULL), VI_SUCCESS);
    ASSERT_EQ(m_visa.WriteText(vi, "*OPC?\n"), VI_SUCCESS);
    ViByte buffer[16];
    ViJobId job = 0;
    // The data is already in the buffer on return, yet the event must still be queued, so a client
    // written for real asynchronous transfers works unchanged.
    EXPECT_EQ(readAsync(vi, buffer, sizeof buffer, &job), VI_SUCCESS_SYNC);
    ViEvent event = VI_NULL;
    // A null pointer is accepted for the event type when the caller waits for one type and knows
    // the answer.
    ASSERT_EQ(wait(vi, VI_EVENT_IO_COMPLETION, 1000, nullptr, &event), VI_SUCCESS);
    ViJobId eventJob = 0;
    // Starts with a value other than VI_SUCCESS, so that the later check cannot pass unless the
    // attribute was written.
    ViStatus status = -1;
    ViUInt32 count = 0;
    char operation[VI_FIND_BUFLEN] = {};
    EXPECT_EQ(m_visa.GetAttribute(event, VI_ATTR_JOB_ID, &eventJob), VI_SUCCESS);
    // The job number ties the event to the call that started it, which a client with several
    // transfers depends on.
    EXPECT_EQ(eventJob, job);
    EXPECT_EQ(m_visa.GetAttribute(event, VI_ATTR_STATUS, &status), VI_SUCCESS);
    EXPECT_EQ(status, VI_SUCCESS);
    EXPECT_EQ(m_visa.GetAttribute(event, VI_ATTR_RET_COUNT_32, &count), VI_SUCCESS);
    // The answer is "1" and a line feed, two of the 16 bytes offered. The text check further down
    // uses this length because the buffer has no terminator.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(m_visa.GetAttribute(event, VI_ATTR_OPER_NAME, operation), VI_SUCCESS);
    EXPECT_STREQ(operation, "viReadAsync");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "1\n");
    m_visa.Close(event);
}

// Follows numbers and texts through the formatted functions in both directions on one session, so
// that each step also meets what the one before it left in the read buffer.
TEST_F(SessionTest, FormattedQueryWritesAndReadsNumbers) {
    const auto queryf = F<ViQueryfFn>("viQueryf");
    const auto printf = F<ViPrintfFn>("viPrintf");
    const ViSession vi = Open("VXI0::24::INSTR");
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TMO_VALUE, 100), VI_SUCCESS);
    double factor = 0;
    // The variable arguments serve both formats in turn: the write format takes 97.5, then the
    // read format takes the address of factor.
    EXPECT_EQ(queryf(vi, "CAL:RCF %g;RCF?\n", "%lf", 97.5, &factor), VI_SUCCESS);
    EXPECT_DOUBLE_EQ(factor, 97.5);
    // Provokes an error on purpose, so that the next query has a code and a quoted text to take
    // apart.
    ASSERT_EQ(printf(vi, "%s\n", "FOO"), VI_SUCCESS);
    int code = 0;
    char text[64] = {};
    // The set stops at the closing quote, and its width of 63 leaves room for the terminator in
    // text. The quote and the line feed after it stay unread, which the *IDN? query below relies
    // on.
    EXPECT_EQ(queryf(vi, "SYST:ERR?\n", "%d,\"%63[^\"]", &code, text), VI_SUCCESS);
    EXPECT_EQ(code, -113);
    EXPECT_STREQ(text, "Undefined header");
    char maker[16] = {};
    // The argument works both ways. On entry it is the capacity, 16; on return it is the number of
    // characters stored, 8 for VELMORAN, without the terminator.
    ViInt32 size = sizeof maker;
    char rest[128] = {};
    // After the literal comma has been consumed, %t takes everything up to the end of the message,
    // line feed included.
    EXPECT_EQ(queryf(vi, "*IDN?\n", "%#[^,],%t", &size, maker, rest), VI_SUCCESS)
        << "what was left of the error's answer is not read";
    EXPECT_STREQ(maker, "VELMORAN");
    EXPECT_EQ(size, 8);
    EXPECT_STREQ(rest, "M7203,MY11110001,A.01.00\n");
}

TEST_F(SessionTest, FormattedReadsCrossSmallBuffersAndFailOnMismatch) {
    const auto queryf = F<ViQueryfFn>("viQueryf");
    const auto setBuf = F<ViSetBufFn>("viSetBuf");
    const ViSession vi = Open("VXI0::24::INSTR");
    // The identification has 34 characters, so four bytes at a time it takes at least nine fills.
    // A conversion must carry on across each of them.
    ASSERT_EQ(setBuf(vi, VI_READ_BUF, 4), VI_SUCCESS);
    char answer[128] = {};
    EXPECT_EQ(queryf(vi, "*IDN?\n", "%t", answer), VI_SUCCESS);
    EXPECT_STREQ(answer, "VELMORAN,M7203,MY11110001,A.01.00\n") << "read four bytes at a time";
    int number = 0;
    EXPECT_EQ(queryf(vi, "UNIT:POW?\n", "%d", &number), VI_ERROR_INV_FMT) << "W is no number";
    // An unknown conversion letter is a wrong format, while %b in the next check is known to VISA
    // but not offered here; the two have different statuses.
    EXPECT_EQ(queryf(vi, "*OPC?\n", "%k", &number), VI_ERROR_INV_FMT);
    EXPECT_EQ(queryf(vi, "*OPC?\n", "%b", &number), VI_ERROR_NSUP_FMT);
    // Shortened because the last query has to wait out the timeout: *CLS is accepted, but no
    // answer follows.
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TMO_VALUE, 50), VI_SUCCESS);
    EXPECT_EQ(queryf(vi, "*CLS\n", "%d", &number), VI_ERROR_TMO) << "a command answers nothing";
}

TEST_F(SessionTest, TheWriteBufferGoesOutAtALineFeedOrAFlush) {
    const auto printf = F<ViPrintfFn>("viPrintf");
    const auto flush = F<ViFlushFn>("viFlush");
    const auto bufWrite = F<ViBufWriteFn>("viBufWrite");
    const auto bufRead = F<ViBufReadFn>("viBufRead");
    const ViSession vi = Open("VXI0::24::INSTR");
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TMO_VALUE, 50), VI_SUCCESS);
    // Without a line feed the text stays in the session's write buffer, and the instrument has not
    // seen it yet.
    ASSERT_EQ(printf(vi, "*OPC?"), VI_SUCCESS);
    ViStatus status = 0;
    // ReadText does not send the buffered text first, so there is no answer to read. A status
    // other than a timeout would mean that the query had gone out early.
    m_visa.ReadText(vi, 10, &status);
    EXPECT_EQ(status, VI_ERROR_TMO) << "kept in the buffer";
    ASSERT_EQ(flush(vi, VI_WRITE_BUF), VI_SUCCESS);
    EXPECT_EQ(m_visa.ReadText(vi, 10, &status), "1\n");
    // From here on each buffered write is sent when its call ends. In the mode before, these five
    // characters, having no line feed, would have waited like the ones above.
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS), VI_SUCCESS);
    ViUInt32 count = 0;
    // The count of 5 leaves out the terminating zero of the literal, which is not part of the
    // command.
    ASSERT_EQ(bufWrite(vi, reinterpret_cast<const ViByte*>("*OPC?"), 5, &count), VI_SUCCESS);
    EXPECT_EQ(count, 5u);
    ViByte answer[8] = {};
    // The end of the message ends the read with two of the eight bytes filled, so count, now
    // overwritten, gives the length of the text.
    EXPECT_EQ(bufRead(vi, answer, sizeof answer, &count), VI_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), count), "1\n");
    EXPECT_EQ(flush(vi, 0x100), VI_ERROR_INV_MASK);
}

TEST_F(SessionTest, FlushingTheReadBufferReadsTheRestOfTheMessageAway) {
    const auto printf = F<ViPrintfFn>("viPrintf");
    const auto scanf = F<ViScanfFn>("viScanf");
    const auto flush = F<ViFlushFn>("viFlush");
    const auto setBuf = F<ViSetBufFn>("viSetBuf");
    const ViSession vi = Open("VXI0::24::INSTR");
    // Small enough that a large part of the 34-character answer is still at the instrument after
    // the first scan. Flushing must therefore fetch bytes, not just empty the buffer.
    ASSERT_EQ(setBuf(vi, VI_READ_BUF, 8), VI_SUCCESS);
    // Empties the error queue, so that the check at the end speaks about this test's own traffic.
    m_visa.Query(vi, "*CLS;*OPC?");
    ASSERT_EQ(printf(vi, "*IDN?\n"), VI_SUCCESS);
    char first[8] = {};
    // %5c stores exactly five characters and no terminator, which is why the comparison gives the
    // length.
    ASSERT_EQ(scanf(vi, "%5c", first), VI_SUCCESS);
    EXPECT_EQ(std::string(first, 5), "VELMO");
    // If the rest of the answer stayed pending, the next query would interrupt it, and a SCPI
    // instrument records that as a query error. The error queue is therefore the place to look.
    EXPECT_EQ(flush(vi, VI_READ_BUF), VI_SUCCESS);
    EXPECT_EQ(m_visa.Query(vi, "SYST:ERR?"), "0,\"No error\"") << "no query was interrupted";
}

// Each row passes different variable arguments, and their types must be known where the call is
// compiled. So the row holds a function that makes the whole call, not a list of values.
struct FormatCase {
    const char* name;
    std::function<ViStatus(ViSPrintfFn, ViSession, ViByte*)> format;
    const char* text;
};

class Formats : public SessionTest, public ::testing::WithParamInterface<FormatCase> {};

// Also under a locale that writes a decimal comma: VISA's numbers keep the point.
TEST_P(Formats, WriteTheCConversions) {
    // Stays in force while the row's call runs. A library that formatted through the C locale
    // would write " 3,14|" in the first row.
    const DecimalCommaLocale locale;
    const auto sprintf = F<ViSPrintfFn>("viSPrintf");
    ViByte buffer[128] = {};
    // Formatting into memory involves no instrument, so the manager serves as the session.
    EXPECT_EQ(GetParam().format(sprintf, m_rm, buffer), VI_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), GetParam().text);
}

// The bars make padding visible: 3.14 fills four of five places and gets a leading space, 7 gets
// three trailing ones. In SignedZeros the sign counts towards the width, giving -0042. Short keeps
// the low 16 bits: 70000 - 65536 = 4464. LongLong needs more than 32 bits, so a lost length
// modifier would show.
INSTANTIATE_TEST_SUITE_P(
    Table, Formats,
    ::testing::Values(
        FormatCase{"Fixed", [](auto f, auto vi, auto b) { return f(vi, b, "%5.2f|", 3.14159); },
                   " 3.14|"},
        FormatCase{"DefaultPrecision", [](auto f, auto vi, auto b) { return f(vi, b, "%f", 1.5); },
                   "1.500000"},
        FormatCase{"Scientific", [](auto f, auto vi, auto b) { return f(vi, b, "%e", 12345.678); },
                   "1.234568e+04"},
        FormatCase{"GeneralUpper", [](auto f, auto vi, auto b) { return f(vi, b, "%G", 0.00001); },
                   "1E-05"},
        FormatCase{"General", [](auto f, auto vi, auto b) { return f(vi, b, "%g", 97.5); }, "97.5"},
        FormatCase{"LeftInteger", [](auto f, auto vi, auto b) { return f(vi, b, "%-4d|", 7); },
                   "7   |"},
        FormatCase{"SignedZeros", [](auto f, auto vi, auto b) { return f(vi, b, "%+05d", -42); },
                   "-0042"},
        FormatCase{"Plus", [](auto f, auto vi, auto b) { return f(vi, b, "%+d", 5); }, "+5"},
        FormatCase{"Hexadecimal", [](auto f, auto vi, auto b) { return f(vi, b, "%x", 255u); },
                   "ff"},
        FormatCase{"HexadecimalPrefix",
                   [](auto f, auto vi, auto b) { return f(vi, b, "%#X", 255u); }, "0XFF"},
        FormatCase{"Octal", [](auto f, auto vi, auto b) { return f(vi, b, "%o", 8u); }, "10"},
        FormatCase{"LongLong",
                   [](auto f, auto vi, auto b) { return f(vi, b, "%lld", -(1LL << 40)); },
                   "-1099511627776"},
        FormatCase{"Short", [](auto f, auto vi, auto b) { return f(vi, b, "%hd", 70000); }, "4464"},
        FormatCase{"StarWidth", [](auto f, auto vi, auto b) { return f(vi, b, "%*d", 4, 12); },
                   "  12"},
        FormatCase{"StringPrecision",
                   [](auto f, auto vi, auto b) { return f(vi, b, "%.3s", "abcdef"); }, "abc"},
        FormatCase{"Character", [](auto f, auto vi, auto b) { return f(vi, b, "%c%%", 'A'); },
                   "A%"}),
    sfp_test::RowName());

TEST_F(SessionTest, StringScanReadsTheConversions) {
    const auto sscanf = F<ViSScanfFn>("viSScanf");
    int code = 0;
    double value = 0;
    char word[16] = {};
    unsigned hex = 0;
    // One input covers the separators: the comma is matched literally, %lf skips the blank before
    // the sign, %15s stops at the blank after volts and fits word with its terminator, and %x
    // accepts the 0x prefix.
    EXPECT_EQ(sscanf(m_rm, reinterpret_cast<const ViByte*>("-113, +9.75E+01 volts 0x1f"),
                     "%d,%lf%15s%x", &code, &value, word, &hex),
              VI_SUCCESS);
    EXPECT_EQ(code, -113);
    EXPECT_DOUBLE_EQ(value, 97.5);
    EXPECT_STREQ(word, "volts");
    EXPECT_EQ(hex, 0x1Fu);
    // Input that does not begin with a number is reported as a format error and not as success
    // with nothing converted.
    EXPECT_EQ(sscanf(m_rm, reinterpret_cast<const ViByte*>("abc"), "%d", &code), VI_ERROR_INV_FMT);
}

TEST_F(SessionTest, FilesAreWrittenAndReadWhole) {
    const auto writeFromFile = F<ViWriteFromFileFn>("viWriteFromFile");
    const auto readToFile = F<ViReadToFileFn>("viReadToFile");
    const std::string query = TemporaryPath("query");
    const std::string answer = TemporaryPath("answer");
    {
        // Binary mode keeps the line feed a single byte, on which the count of 6 below depends.
        std::FILE* file = std::fopen(query.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("*IDN?\n", file);
        std::fclose(file);
    }
    const ViSession vi = Open("VXI0::24::INSTR");
    ViUInt32 count = 0;
    // Up to 100 bytes are asked for and the file holds 6. The end of the file ends the message
    // normally and count tells what was sent.
    EXPECT_EQ(writeFromFile(vi, query.c_str(), 100, &count), VI_SUCCESS);
    EXPECT_EQ(count, 6u);
    // The answer's end stops the transfer long before the 1000 bytes allowed.
    EXPECT_EQ(readToFile(vi, answer.c_str(), 1000, &count), VI_SUCCESS);
    EXPECT_EQ(ReadWholeFile(answer), "VELMORAN,M7203,MY11110001,A.01.00\n");
    // With appending on, the next answer goes behind the identification already in the file
    // instead of replacing it.
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_FILE_APPEND_EN, VI_TRUE), VI_SUCCESS);
    m_visa.WriteText(vi, "*OPC?\n");
    EXPECT_EQ(readToFile(vi, answer.c_str(), 1000, &count), VI_SUCCESS);
    EXPECT_EQ(ReadWholeFile(answer), "VELMORAN,M7203,MY11110001,A.01.00\n1\n") << "appended";
    // The directory does not exist, so the file can be neither opened for reading nor created for
    // writing; both directions answer with the same status.
    EXPECT_EQ(writeFromFile(vi, "/nonexistent/query", 10, &count), VI_ERROR_FILE_ACCESS);
    EXPECT_EQ(readToFile(vi, "/nonexistent/answer", 10, &count), VI_ERROR_FILE_ACCESS);
    std::remove(query.c_str());
    std::remove(answer.c_str());
}

TEST_F(SessionTest, VxiConfigurationRegistersAreRead) {
    const auto in8 = F<ViIn8Fn>("viIn8");
    const auto in16 = F<ViIn16Fn>("viIn16");
    const auto in32 = F<ViIn32Fn>("viIn32");
    const auto out16 = F<ViOut16Fn>("viOut16");
    const auto moveIn16 = F<ViMoveIn16Fn>("viMoveIn16");
    const auto mapAddress = F<ViMapAddressFn>("viMapAddress");
    const auto memAlloc = F<ViMemAllocFn>("viMemAlloc");
    const ViSession vi = Open("VXI0::24::INSTR");
    ViUInt16 value = 0;
    // Message-based, A16 only, maker 0xFFF; model code 0x142.
    EXPECT_EQ(in16(vi, VI_A16_SPACE, 0, &value), VI_SUCCESS);
    // The top four bits are 1011: 10 for message-based and 11 for A16 only. The maker's 0xFFF
    // fills the other twelve.
    EXPECT_EQ(value, 0xBFFF);
    ViUInt8 byte = 0;
    // Registers are big-endian on the bus, so offset 3 is the low byte of the register at offset
    // 2: 0x42 out of 0x0142.
    EXPECT_EQ(in8(vi, VI_A16_SPACE, 3, &byte), VI_SUCCESS);
    EXPECT_EQ(byte, 0x42);
    ViUInt32 both = 0;
    // A 32-bit read joins two neighbouring registers, with the one at the lower offset in the
    // upper half.
    EXPECT_EQ(in32(vi, VI_A16_SPACE, 0, &both), VI_SUCCESS);
    EXPECT_EQ(both, 0xBFFF0142u);
    // Writing to a read-only register is accepted on the bus and changes nothing, so the proof is
    // in the value read back. The register at offset 8, tried next, does keep what is written.
    EXPECT_EQ(out16(vi, VI_A16_SPACE, 0, 0x1234), VI_SUCCESS);
    EXPECT_EQ(in16(vi, VI_A16_SPACE, 0, &value), VI_SUCCESS);
    EXPECT_EQ(value, 0xBFFF) << "the ID register is read-only";
    EXPECT_EQ(out16(vi, VI_A16_SPACE, 8, 0x1234), VI_SUCCESS);
    EXPECT_EQ(in16(vi, VI_A16_SPACE, 8, &value), VI_SUCCESS);
    EXPECT_EQ(value, 0x1234);
    ViUInt16 block[2] = {};
    EXPECT_EQ(moveIn16(vi, VI_A16_SPACE, 0, 2, block), VI_SUCCESS);
    EXPECT_EQ(block[0], 0xBFFF);
    EXPECT_EQ(block[1], 0x0142);
    // With a source increment of 0 the block move stays at its start offset, as one reads a FIFO
    // register. Before, the step was one element, which gave offsets 0 and 2.
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_SRC_INCREMENT, 0), VI_SUCCESS);
    EXPECT_EQ(moveIn16(vi, VI_A16_SPACE, 2, 2, block), VI_SUCCESS);
    EXPECT_EQ(block[0], 0x0142);
    EXPECT_EQ(block[1], 0x0142) << "the same register twice";
    // The device decodes A16 alone, as its ID register says, so the A24 space is refused whatever
    // the offset.
    EXPECT_EQ(in16(vi, VI_A24_SPACE, 0, &value), VI_ERROR_INV_SPACE);
    // A 16-bit access needs an even offset; the alignment error is distinct from an offset outside
    // the window.
    EXPECT_EQ(in16(vi, VI_A16_SPACE, 1, &value), VI_ERROR_NSUP_ALIGN_OFFSET);
    // The device has 64 bytes in A16, at offsets 0 to 63, so 64 is the first offset beyond them.
    EXPECT_EQ(in16(vi, VI_A16_SPACE, 64, &value), VI_ERROR_NSUP_OFFSET);
    ViAddr address = &value;
    // The window asked for is exactly the device's own 64 bytes, so the refusal concerns mapping
    // as such. Register access goes through the viIn, viOut and viMove calls.
    EXPECT_EQ(mapAddress(vi, VI_A16_SPACE, 0, 64, VI_FALSE, nullptr, &address), VI_ERROR_NSUP_OPER);
    ViBusAddress offset = 0;
    EXPECT_EQ(memAlloc(vi, 16, &offset), VI_ERROR_MEM_NSHARED);
    const ViSession gpib = Open("GPIB0::7::INSTR");
    // The space and offset are the ones that worked on VXI; the interface of the session makes the
    // difference.
    EXPECT_EQ(in16(gpib, VI_A16_SPACE, 0, &value), VI_ERROR_NSUP_OPER);
}

// These entry points exist so that a client can find them by name, and answer with a status when
// the session cannot do what they ask.
TEST_F(SessionTest, InterfaceOperationsOfOtherBusesAreNotSupported) {
    const auto ren = F<ViGpibControlRENFn>("viGpibControlREN");
    const auto command = F<ViVxiCommandQueryFn>("viVxiCommandQuery");
    const auto usb = F<ViUsbControlOutFn>("viUsbControlOut");
    const ViSession vi = Open("GPIB0::7::INSTR");
    // Refused on a GPIB instrument session too, so the interface type alone does not make the
    // operation available.
    EXPECT_EQ(ren(vi, 1), VI_ERROR_NSUP_OPER);
    ViUInt32 response = 0;
    EXPECT_EQ(command(vi, 0, 0, &response), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(usb(vi, 0, 0, 0, 0, 0, nullptr), VI_ERROR_NSUP_OPER);
    // The handle is checked before the support for the operation, otherwise this would answer
    // VI_ERROR_NSUP_OPER as well.
    EXPECT_EQ(ren(0x7FFFFFF0u, 1), VI_ERROR_INV_OBJECT);
}

TEST_F(SessionTest, AMessageOverTheLineCapIsRefusedOnTheBusToo) {
    const ViSession vi = Open("VXI0::24::INSTR");
    m_visa.Query(vi, "*CLS;*OPC?");
    // The line has 102400 characters and a line feed. The write itself succeeds, because the
    // refusal comes from the instrument and is found in its error queue.
    ASSERT_EQ(m_visa.WriteText(vi, std::string(100 * 1024, 'X') + "\n"), VI_SUCCESS);
    EXPECT_EQ(m_visa.Query(vi, "SYST:ERR?"), "-223,\"Too much data\"");
}

TEST_F(SessionTest, ASessionWaitingOnItsInstrumentStopsNoOther) {
    const ViSession waiting = Open("VXI0::24::INSTR");
    const ViSession other = Open("GPIB0::7::INSTR");
    // Nothing has been asked of this instrument, so the read uses up the whole 1500 ms and leaves
    // ample time for the calls made meanwhile.
    ASSERT_EQ(m_visa.SetAttribute(waiting, VI_ATTR_TMO_VALUE, 1500), VI_SUCCESS);
    auto read = std::async(std::launch::async, [&] {
        ViStatus status = 0;
        m_visa.ReadText(waiting, 10, &status);
        return status;
    });
    std::this_thread::sleep_for(100ms);
    const auto start = Clock::now();
    // A search from the back limited to position 0 tests whether the answer begins with this text;
    // the serial number after it is left open.
    EXPECT_EQ(m_visa.Query(other, "*IDN?").rfind("VELMORAN,M7203,", 0), 0u);
    ViUInt32 timeout = 0;
    EXPECT_EQ(m_visa.GetAttribute(waiting, VI_ATTR_TMO_VALUE, &timeout), VI_SUCCESS)
        << "the waiting session's own attributes too";
    // About 1400 ms of the other read remain when the clock starts, so a call that had to queue
    // behind it would overrun this limit.
    EXPECT_LT(Clock::now() - start, 500ms) << "while the other read waits";
    EXPECT_EQ(read.get(), VI_ERROR_TMO);
}

TEST_F(SessionTest, ClosingASessionEndsItsWaitingRead) {
    const ViSession vi = Open("VXI0::24::INSTR");
    // Without a time limit and with no answer due, the close is what has to end the read.
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);
    auto read = std::async(std::launch::async, [&] {
        ViStatus status = 0;
        m_visa.ReadText(vi, 10, &status);
        return status;
    });
    std::this_thread::sleep_for(100ms);
    // Called while the other thread is still inside a read on the same session. The close must
    // wake that read and not wait for it.
    EXPECT_EQ(m_visa.Close(vi), VI_SUCCESS);
    // Checked before get(), which would otherwise block for as long as the read does.
    ASSERT_EQ(read.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(read.get(), VI_ERROR_ABORT);
}

// A TCP peer on the loopback that accepts and then neither reads nor sends.
class SilentPeer {
public:
    // There is no call to accept: the kernel completes connections for a listening socket by
    // itself, up to the backlog. The client sees an open connection whose data nobody takes.
    SilentPeer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4);
        // The port was left at 0, so the system picked a free one at bind and it has to be asked
        // for here. The length is an input as well and must hold the size of the address before
        // the call.
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SilentPeer() { ::close(m_listener); }
    std::string Resource() const {
        return "TCPIP0::127.0.0.1::" + std::to_string(m_port) + "::SOCKET";
    }

private:
    int m_listener = -1;
    unsigned m_port = 0;
};

TEST_F(SessionTest, ASocketWriteKeepsToTheTimeoutAndStopsNoOtherSession) {
    SilentPeer peer;
    const ViSession socket = Open(peer.Resource());
    const ViSession other = Open("GPIB0::7::INSTR");
    ASSERT_EQ(m_visa.SetAttribute(socket, VI_ATTR_TMO_VALUE, 1000), VI_SUCCESS);
    // That is 67,108,864 bytes, meant to be more than the socket buffers on both sides take in, so
    // the write has to stall with part of the data sent.
    const std::string bytes(64u << 20, 'X');
    auto write = std::async(std::launch::async, [&] {
        ViUInt32 written = 0;
        const auto start = Clock::now();
        const ViStatus status = m_visa.Write(socket, reinterpret_cast<const ViByte*>(bytes.data()),
                                             static_cast<ViUInt32>(bytes.size()), &written);
        return std::tuple(status, written, Clock::now() - start);
    });
    std::this_thread::sleep_for(100ms);
    const auto start = Clock::now();
    EXPECT_EQ(m_visa.Query(other, "*OPC?"), "1");
    // Half of the write's own timeout, so the other session cannot simply have waited for the
    // write to give up.
    EXPECT_LT(Clock::now() - start, 500ms) << "while the write waits for the peer";
    const auto [status, written, took] = write.get();
    EXPECT_EQ(status, VI_ERROR_TMO);
    EXPECT_LT(written, bytes.size());
    // A timeout must still report the partial count, or the caller would not know how much of the
    // message went out.
    EXPECT_GT(written, 0u) << "what the peer took is counted";
    // Leaves room above the 1000 ms for a busy machine, yet catches a timeout that starts afresh
    // whenever a few bytes get through.
    EXPECT_LT(took, 3s);
    ViUInt16 port = 0;
    EXPECT_EQ(m_visa.GetAttribute(socket, VI_ATTR_TCPIP_PORT, &port), VI_SUCCESS);
    char address[VI_FIND_BUFLEN] = {};
    EXPECT_EQ(m_visa.GetAttribute(socket, VI_ATTR_TCPIP_ADDR, address), VI_SUCCESS);
    EXPECT_STREQ(address, "127.0.0.1");
}

// The LAN simulator on a free port, with its trace in a file of the test's.
class SocketSessionTest : public SessionTest {
protected:
    // The trace variable is set by an initialiser, before the body starts the simulator, because a
    // child process takes its environment at the start. Port 0 lets the system choose, so parallel
    // tests do not collide.
    SocketSessionTest()
        : m_tracePath(TemporaryPath("trace")), m_trace("SFP_SIM_TRACE", m_tracePath) {
        m_sim = std::make_unique<ChildProcess>(
            std::vector<std::string>{SIM_PATH, "--listen", "127.0.0.1:0"});
        // Waits until the simulator reports its address. This also means that it is listening
        // before a test tries to connect.
        const std::string banner = m_sim->ReadLine(10s);
        m_resource = "TCPIP0::127.0.0.1::" + banner.substr(banner.rfind(':') + 1) + "::SOCKET";
    }
    ~SocketSessionTest() override { std::remove(m_tracePath.c_str()); }

    // The path must be declared before m_trace, whose initialiser uses it. The simulator comes
    // after both and is therefore destroyed before the variable is restored.
    std::string m_tracePath;
    ScopedEnvironment m_trace;
    std::unique_ptr<ChildProcess> m_sim;
    std::string m_resource;
};

TEST_F(SocketSessionTest, TheStringsProtocolSendsStbTrgAndCls) {
    const ViSession vi = Open(m_resource);
    // A stream carries no end-of-message mark, so reads need the termination character to know
    // where an answer ends.
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    unsigned short stb = 0xFFFF;
    EXPECT_EQ(m_visa.ReadSTB(vi, &stb), VI_ERROR_NSUP_OPER) << "a stream has no serial poll";
    // With this protocol the session sends the IEEE 488.2 common commands as text in place of the
    // bus operations that a stream does not have.
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_IO_PROT, VI_PROT_4882_STRS), VI_SUCCESS);
    // *ESE 32 lets a command error into the event summary. *SRE is not sent, so the service
    // request bit is expected to stay clear in the status byte below.
    m_visa.Query(vi, "*CLS;*ESE 32;*OPC?");
    m_visa.WriteText(vi, "FOO\n");
    EXPECT_EQ(m_visa.ReadSTB(vi, &stb), VI_SUCCESS);
    // Compared as a whole, 4 + 32 = 36, so an extra bit such as the service request would fail the
    // test.
    EXPECT_EQ(stb, (1u << 2) | (1u << 5)) << "an error queued, and the event summary";
    EXPECT_EQ(m_visa.Function<ViAssertTriggerFn>("viAssertTrigger")(vi, VI_TRIG_PROT_DEFAULT),
              VI_SUCCESS);
    EXPECT_EQ(m_visa.Clear(vi), VI_SUCCESS);
    // Commands on one connection are handled in order, so this answer shows that *TRG and *CLS
    // have been processed before the trace is read.
    EXPECT_EQ(m_visa.Query(vi, "*OPC?"), "1");
    const std::string trace = ReadWholeFile(m_tracePath);
    // The line feed right after *CLS matters: the setup message also begins with *CLS but goes on
    // with a semicolon, so it cannot satisfy this search.
    EXPECT_NE(trace.find(" received *CLS\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" received *STB?\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" received *TRG\n"), std::string::npos) << trace;
}

TEST_F(SocketSessionTest, ServiceRequestsAreNoEventOfAStream) {
    const ViSession vi = Open(m_resource);
    // Refused when it is enabled, so a client learns at once that it has to poll and does not wait
    // for an event that cannot come.
    EXPECT_EQ(m_visa.Function<ViEnableEventFn>("viEnableEvent")(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE,
                                                                VI_NULL),
              VI_ERROR_INV_EVENT);
    char name[VI_FIND_BUFLEN] = {};
    EXPECT_EQ(m_visa.GetAttribute(vi, VI_ATTR_RSRC_CLASS, name), VI_SUCCESS);
    EXPECT_STREQ(name, "SOCKET");
}

TEST_F(SocketSessionTest, AReadThatIgnoresEndWaitsForTheCount) {
    const ViSession vi = Open(m_resource);
    // Well above the 200 ms by which the second query is delayed, so that the read which waits for
    // both answers is not cut short.
    ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_TMO_VALUE, 3000), VI_SUCCESS);
    // Both settings run on one session, so each round must read everything it asked for, or its
    // remains would turn up in the next.
    for (const ViBoolean suppress : {VI_FALSE, VI_TRUE}) {
        ASSERT_EQ(m_visa.SetAttribute(vi, VI_ATTR_SUPPRESS_END_EN, suppress), VI_SUCCESS);
        ASSERT_EQ(m_visa.WriteText(vi, "*OPC?\n"), VI_SUCCESS);
        // The second answer comes later; the session writes while it reads.
        auto second = std::async(std::launch::async, [&] {
            // The delay makes sure that the first answer arrives alone. The read then has to
            // decide whether two bytes are enough.
            std::this_thread::sleep_for(200ms);
            return m_visa.WriteText(vi, "*OPC?\n");
        });
        ViStatus status = 0;
        // Four bytes are exactly two answers of "1" and a line feed, so the count is met just when
        // the second one has come.
        const std::string got = m_visa.ReadText(vi, 4, &status);
        // Waits for the second query to be sent before anything else is read, and shows that a
        // write goes through on a session that is reading.
        EXPECT_EQ(second.get(), VI_SUCCESS);
        if (suppress == VI_TRUE) {
            EXPECT_EQ(got, "1\n1\n");
            // The count ended this read, not an end of message, and the status tells the caller
            // so.
            EXPECT_EQ(status, VI_SUCCESS_MAX_CNT);
        } else {
            EXPECT_EQ(got, "1\n") << "what had come";
            // Fetches the second answer, which a read that honours the end leaves for the next
            // call.
            EXPECT_EQ(m_visa.ReadText(vi, 4, &status), "1\n");
        }
    }
}

} // namespace
