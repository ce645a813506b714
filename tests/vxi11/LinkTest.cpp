// The VISA library's instrument-protocol client against the simulator's
// server over loopback: every procedure, time-outs, locks and the abort channel.
#include "visalib/vxi11/Link.h"
#include "RawRpc.h"
#include "TableTest.h"
#include "TestDevice.h"
#include "simulator/vxi11/Server.h"
#include "visalib/vxi11/Portmapper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using namespace std::chrono_literals;
using sfp_test::PrintTo;
using vxi11::Link;
using vxi11_test::TestDevice;
using Clock = std::chrono::steady_clock;

// In milliseconds, for calls that should finish well within it. Tests that measure a time-out pass
// a value of their own.
constexpr ViUInt32 kTimeout = 2000;

// The span points into the string's own storage, so the string must outlive it. A literal passed
// here becomes a temporary that lasts until the end of the full expression, which covers a call to
// Write on the same line.
std::span<const ViByte> Bytes(const std::string& text) {
    return {reinterpret_cast<const ViByte*>(text.data()), text.size()};
}

std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// A server on loopback with an echo device at "inst0" and another at
// "gpib0,13", found through its own port mapper on a free port.
class Vxi11Test : public ::testing::Test {
protected:
    // The devices are added before the server starts, so no client can find it without them. A
    // constructor can't use ASSERT, so a failed start is recorded and the test body still runs.
    Vxi11Test() : m_server(vxi11_test::LoopbackOptions()) {
        m_server.AddDevice("inst0", m_inst0);
        m_server.AddDevice("gpib0,13", m_gpib);
        std::string error;
        EXPECT_TRUE(m_server.Start(error)) << error;
    }

    // The port mapper's port is asked of the server on each call, because it is only known once
    // the server runs.
    ViStatus Open(Link& link, const std::string& device = "inst0", bool lock = false) {
        return link.Open("127.0.0.1", device, m_server.PortmapperPort(), kTimeout, lock);
    }

    // A read in another thread that waits for data until its time-out.
    static std::future<ViStatus> ReadInBackground(Link& link, ViUInt32 timeoutMs) {
        // The buffer lives inside the task, but the link is captured by reference and must outlive
        // the future. The future of std::async waits for its task when destroyed, so a future
        // declared after its link keeps that order even when a test leaves early.
        return std::async(std::launch::async, [&link, timeoutMs] {
            ViByte buffer[64];
            std::size_t count = 0;
            return link.Read(buffer, std::nullopt, timeoutMs, count);
        });
    }

    // Waits until the server has `count` links.
    bool LinksBecome(std::size_t count) {
        // Polls every 10 ms for up to 3 s, for cases where the server drops a link on its own,
        // some time after the client has gone.
        const auto start = Clock::now();
        while (m_server.LinkCount() != count) {
            if (Since(start) > 3s) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // The tests keep their own shared pointers to arrange and inspect the devices. Members are
    // destroyed in reverse order, so the server below goes first, while both devices still exist.
    std::shared_ptr<TestDevice> m_inst0 = std::make_shared<TestDevice>();
    std::shared_ptr<TestDevice> m_gpib = std::make_shared<TestDevice>();
    vxi11::Server m_server;
};

// What a procedure gives: its status and, where it reads, what it read.
struct Outcome {
    ViStatus status;
    // For a read, the bytes read; for a write, the count written in decimal; empty for a procedure
    // that gives only a status.
    std::string text;
};

Outcome ReadText(Link& link, std::size_t size, std::optional<ViByte> termChar) {
    // The string is made at full size to serve as the buffer, then cut to the count. Padding left
    // by a short read never reaches the comparison, and a read that got nothing gives an empty
    // text.
    std::string text(size, '\0');
    std::size_t count = 0;
    const ViStatus status = link.Read(
        std::span(reinterpret_cast<ViByte*>(text.data()), text.size()), termChar, kTimeout, count);
    text.resize(count);
    return {status, text};
}

Outcome WriteText(Link& link, const std::string& text, bool end) {
    // The count goes back as text so that one Outcome comparison serves reads and writes alike.
    std::size_t written = 0;
    const ViStatus status = link.Write(Bytes(text), end, kTimeout, written);
    return {status, std::to_string(written)};
}

// One case of the table: `arrange` prepares the device once the link is open, `act` makes the call
// under test, and `effect` looks at what the device saw while the link is still open.
struct ProcedureRow {
    const char* name;
    std::function<void(TestDevice&)> arrange;
    std::function<Outcome(Link&)> act;
    Outcome expected;
    std::function<bool(const TestDevice&)> effect;
};

class Procedures : public Vxi11Test, public ::testing::WithParamInterface<ProcedureRow> {};

TEST_P(Procedures, GiveTheirStatusAndReachTheDevice) {
    const ProcedureRow& row = GetParam();
    Link link;
    // Every row gets a new server, device and link, so counters start at zero and settings such as
    // a suppressed end don't carry over to the next row.
    ASSERT_EQ(Open(link), VI_SUCCESS);
    row.arrange(*m_inst0);
    const Outcome outcome = row.act(link);
    EXPECT_EQ(outcome.status, row.expected.status);
    EXPECT_EQ(outcome.text, row.expected.text);
    EXPECT_TRUE(row.effect(*m_inst0));
    EXPECT_EQ(link.Close(), VI_SUCCESS);
    // Checked without polling: the server must have dropped the link by the time Close returns.
    EXPECT_EQ(m_server.LinkCount(), 0u);
}

// Longer than two transfers of 1024 bytes, so a write of it needs three: 1024 + 1024 + 452 = 2500.
const std::string kLong(2500, 'A');
const auto kNothing = [](TestDevice&) {
};
const auto kNoCheck = [](const TestDevice&) {
    return true;
};
using Transfers = std::vector<TestDevice::Transfer>;

// A procedure that gives only its status.
std::function<Outcome(Link&)> Calling(ViStatus (Link::*procedure)(ViUInt32)) {
    return [procedure](Link& l) {
        return Outcome{(l.*procedure)(kTimeout), ""};
    };
}

// Asks for exactly one call, so a procedure that reaches the device twice fails as well as one
// that never does. The device-error row uses it too: the trigger must arrive and be counted
// although it then fails.
std::function<bool(const TestDevice&)> Counted(int (TestDevice::*count)() const) {
    return [count](const TestDevice& d) {
        return (d.*count)() == 1;
    };
}

// Compares the output still queued in the device, which shows that a read took no more than it
// returned. For example, reading "1.25E-3;\n" up to ';' must leave the one byte '\n'.
std::function<bool(const TestDevice&)> PendingIs(std::size_t bytes) {
    return [bytes](const TestDevice& d) {
        return d.Pending() == bytes;
    };
}

INSTANTIATE_TEST_SUITE_P(
    Vxi11, Procedures,
    ::testing::Values(
        ProcedureRow{"WriteWithEndEndsTheMessage",
                     kNothing,
                     [](Link& l) { return WriteText(l, "*IDN?\n", true); },
                     {VI_SUCCESS, "6"},
                     [](const TestDevice& d) {
                         // A transfer is recorded as its size and its end flag: six bytes with the
                         // end set make one whole message.
                         return d.Messages() == std::vector<std::string>{"*IDN?\n"} &&
                                d.Transfers() == Transfers{{6, true}};
                     }},
        ProcedureRow{"WriteWithoutEndLeavesTheMessageOpen",
                     kNothing,
                     [](Link& l) { return WriteText(l, "MEAS", false); },
                     {VI_SUCCESS, "4"},
                     [](const TestDevice& d) {
                         // The four bytes did arrive, as the transfer shows, but without the end
                         // flag they don't yet count as a message.
                         return d.Messages().empty() && d.Transfers() == Transfers{{4, false}};
                     }},
        ProcedureRow{"WriteGoesInTransfersOfTheMaximumReceiveSizeWithEndOnTheLast",
                     kNothing,
                     [](Link& l) { return WriteText(l, kLong, true); },
                     {VI_SUCCESS, "2500"},
                     [](const TestDevice& d) {
                         // The end flag may go only with the last transfer. Set on an earlier one,
                         // it would split the text into several messages.
                         return d.Messages() == std::vector<std::string>{kLong} &&
                                d.Transfers() ==
                                    Transfers{{1024, false}, {1024, false}, {452, true}};
                     }},
        ProcedureRow{"WriteSendsAgainWhatTheDeviceDidNotTake",
                     [](TestDevice& d) { d.SetAcceptLimit(100); },
                     [](Link& l) { return WriteText(l, std::string(250, 'B'), true); },
                     {VI_SUCCESS, "250"},
                     [](const TestDevice& d) {
                         // The device takes 100 of 250 bytes, then 100 of the remaining 150, then
                         // the last 50. A transfer taken only in part doesn't end the message, so
                         // the end shows on the third alone.
                         return d.Messages() == std::vector<std::string>{std::string(250, 'B')} &&
                                d.Transfers() == Transfers{{100, false}, {100, false}, {50, true}};
                     }},
        ProcedureRow{"ReadEndsAtTheEndOfTheMessage",
                     [](TestDevice& d) { d.Queue("1.25E-3;\n"); },
                     [](Link& l) { return ReadText(l, 256, std::nullopt); },
                     {VI_SUCCESS, "1.25E-3;\n"},
                     PendingIs(0)},
        ProcedureRow{"ReadEndsAtTheTerminationCharacter",
                     [](TestDevice& d) { d.Queue("1.25E-3;\n"); },
                     [](Link& l) { return ReadText(l, 256, ViByte{';'}); },
                     {VI_SUCCESS_TERM_CHAR, "1.25E-3;"},
                     PendingIs(1)},
        ProcedureRow{"ReadEndsAtTheCount",
                     [](TestDevice& d) { d.Queue("ABCDEFGH"); },
                     [](Link& l) { return ReadText(l, 5, ViByte{'\n'}); },
                     {VI_SUCCESS_MAX_CNT, "ABCDE"},
                     PendingIs(3)},
        ProcedureRow{"ReadWithEndSuppressedGoesOnToTheTerminationCharacter",
                     [](TestDevice& d) {
                         // Two messages, with an end after "1;" and another after "2\n3". The
                         // first end is passed over, the read stops at '\n' with "1;2\n", and the
                         // "3" stays behind as the one pending byte.
                         d.Queue("1;", true);
                         d.Queue("2\n3", true);
                     },
                     [](Link& l) {
                         // Must be set before the read, since it changes how that read treats the
                         // end of a message.
                         l.SuppressEnd(true);
                         return ReadText(l, 16, ViByte{'\n'});
                     },
                     {VI_SUCCESS_TERM_CHAR, "1;2\n"},
                     PendingIs(1)},
        ProcedureRow{"ReadGoesOnOverRepliesWithoutEnd",
                     [](TestDevice& d) {
                         // With at most 3 bytes a reply, the text comes as "ABC", "DEF" and "G".
                         // The client has to join them and stop at the end that comes with the
                         // last.
                         d.SetReadLimit(3);
                         d.Queue("ABCDEFG");
                     },
                     [](Link& l) { return ReadText(l, 16, std::nullopt); },
                     {VI_SUCCESS, "ABCDEFG"},
                     PendingIs(0)},
        ProcedureRow{"ReadStbGivesTheStatusByte",
                     [](TestDevice& d) { d.SetStatusByte(0x51); },
                     [](Link& l) {
                         // The expected text is decimal: 0x51 is 5 * 16 + 1 = 81.
                         ViUInt16 stb = 0;
                         const ViStatus status = l.ReadStb(stb, kTimeout);
                         return Outcome{status, std::to_string(stb)};
                     },
                     {VI_SUCCESS, "81"},
                     kNoCheck},
        ProcedureRow{"TriggerTriggers",
                     kNothing,
                     Calling(&Link::Trigger),
                     {VI_SUCCESS, ""},
                     Counted(&TestDevice::Triggers)},
        ProcedureRow{"ClearClearsTheDevice",
                     [](TestDevice& d) { d.Queue("stale\n"); },
                     Calling(&Link::Clear),
                     {VI_SUCCESS, ""},
                     [](const TestDevice& d) {
                         // A clear must also throw away output not yet read, here the six bytes of
                         // "stale\n".
                         return d.Clears() == 1 && d.Pending() == 0;
                     }},
        ProcedureRow{"RemoteGoesRemote",
                     kNothing,
                     Calling(&Link::Remote),
                     {VI_SUCCESS, ""},
                     Counted(&TestDevice::Remotes)},
        ProcedureRow{"LocalGoesLocal",
                     kNothing,
                     Calling(&Link::Local),
                     {VI_SUCCESS, ""},
                     Counted(&TestDevice::Locals)},
        ProcedureRow{"LockThenUnlock",
                     kNothing,
                     [](Link& l) {
                         // A failed lock is reported as it is and the unlock is skipped, so the
                         // row's status names the step that went wrong.
                         const ViStatus locked = l.Lock(kTimeout);
                         return Outcome{locked != VI_SUCCESS ? locked : l.Unlock(kTimeout), ""};
                     },
                     {VI_SUCCESS, ""},
                     kNoCheck},
        ProcedureRow{"UnlockWithoutALockIsRefused",
                     kNothing,
                     Calling(&Link::Unlock),
                     {VI_ERROR_SESN_NLOCKED, ""},
                     kNoCheck},
        ProcedureRow{"AbortWithNothingToAbortSucceeds",
                     kNothing,
                     Calling(&Link::Abort),
                     {VI_SUCCESS, ""},
                     kNoCheck},
        ProcedureRow{"ADeviceErrorIsAnIoError",
                     [](TestDevice& d) { d.SetFailure(vxi11::ErrorCode::Io); },
                     Calling(&Link::Trigger),
                     {VI_ERROR_IO, ""},
                     Counted(&TestDevice::Triggers)},
        ProcedureRow{"AnOperationTheDeviceLacksIsNotSupported",
                     [](TestDevice& d) { d.SetFailure(vxi11::ErrorCode::NotSupported); },
                     Calling(&Link::Remote),
                     {VI_ERROR_NSUP_OPER, ""},
                     kNoCheck}),
    sfp_test::RowName());

struct OpenRow {
    const char* name;
    std::string device;
    ViStatus expected;
};

class Opening : public Vxi11Test, public ::testing::WithParamInterface<OpenRow> {};

// Checks both ends: after a refused open the client must not count as open, and the server must
// hold no link for it.
TEST_P(Opening, CreatesALinkToANamedDeviceOnly) {
    Link link;
    EXPECT_EQ(Open(link, GetParam().device), GetParam().expected);
    EXPECT_EQ(link.IsOpen(), GetParam().expected == VI_SUCCESS);
    EXPECT_EQ(m_server.LinkCount(), GetParam().expected == VI_SUCCESS ? 1u : 0u);
}

// An empty or overlong name is refused as malformed, while a well-formed name that no device has
// is reported as not found. "INST0" reaches the device added as "inst0".
INSTANTIATE_TEST_SUITE_P(
    Vxi11, Opening,
    ::testing::Values(OpenRow{"Inst0", "inst0", VI_SUCCESS},
                      OpenRow{"AGatewaysGpibDevice", "gpib0,13", VI_SUCCESS},
                      OpenRow{"ANameInAnyCase", "INST0", VI_SUCCESS},
                      OpenRow{"AnAbsentDevice", "inst1", VI_ERROR_RSRC_NFOUND},
                      OpenRow{"AnAbsentGpibAddress", "gpib0,14", VI_ERROR_RSRC_NFOUND},
                      OpenRow{"NoName", "", VI_ERROR_INV_RSRC_NAME},
                      OpenRow{"ANameOverTheLimit", std::string(257, 'i'), VI_ERROR_INV_RSRC_NAME}),
    sfp_test::RowName());

TEST_F(Vxi11Test, AHostWithoutAPortMapperIsNotFound) {
    Link link;
    // The device name is a good one, so the failure can only come from the port lookup, which is
    // reported as a resource not found and not as a lost connection.
    EXPECT_EQ(link.Open("127.0.0.1", "inst0", vxi11_test::UnusedPort(), kTimeout),
              VI_ERROR_RSRC_NFOUND);
}

TEST_F(Vxi11Test, ThePortMapperTellsTheCoreAndAbortChannels) {
    std::uint16_t core = 0;
    std::uint16_t abort = 0;
    EXPECT_EQ(vxi11::GetPort("127.0.0.1", m_server.PortmapperPort(), vxi11::kCoreProgram, 1,
                             kTimeout, core),
              VI_SUCCESS);
    EXPECT_EQ(vxi11::GetPort("127.0.0.1", m_server.PortmapperPort(), vxi11::kAbortProgram, 1,
                             kTimeout, abort),
              VI_SUCCESS);
    EXPECT_EQ(core, m_server.CorePort());
    EXPECT_EQ(abort, m_server.AbortPort());
    std::uint16_t none = 0;
    // A program that the server doesn't offer gives an error status, not a success with port 0.
    EXPECT_EQ(vxi11::GetPort("127.0.0.1", m_server.PortmapperPort(), 0x20000001, 1, kTimeout, none),
              VI_ERROR_RSRC_NFOUND);
}

TEST_F(Vxi11Test, ThePortMapperAnswersOverUdp) {
    vxi11::net::Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_server.PortmapperPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port field is 0 because the port is what the query asks for.
    const pmap query{vxi11::kCoreProgram, 1, vxi11::kProtocolTcp, 0};
    // The call goes out bare, as one datagram. Over TCP the tests wrap it in Record first, since a
    // stream needs marks between messages. The number 77 is the transaction id, which the reply
    // must repeat for ResultsOf to match it.
    const vxi11_test::Bytes call =
        vxi11_test::CallOf(77, PMAPPROG, PMAPVERS, PMAPPROC_GETPORT, query);
    ASSERT_EQ(::sendto(socket.Fd(), call.data(), call.size(), 0, reinterpret_cast<sockaddr*>(&to),
                       sizeof to),
              static_cast<ssize_t>(call.size()));
    // Without this wait, the blocking recv below would hang the test if no reply came.
    ASSERT_EQ(vxi11::net::WaitReadable(socket.Fd(), vxi11::net::Deadline::After(2s)),
              vxi11::net::IoResult::Ok);
    vxi11_test::Bytes reply(512);
    const ssize_t size = ::recv(socket.Fd(), reply.data(), reply.size(), 0);
    ASSERT_GT(size, 0);
    // Cut to the datagram's real size, so that the decoder doesn't see the unused rest of the
    // buffer.
    reply.resize(static_cast<std::size_t>(size));
    vxi11::Decoded<u_long> port;
    ASSERT_TRUE(vxi11_test::ResultsOf(reply, 77, port));
    EXPECT_EQ(port.value, m_server.CorePort());
}

TEST(Vxi11PortMapperCheck, AHostThatDoesNotAnswerCostsOnlyTheCheckTime) {
    // A listener that never accepts: the connection is made, and no answer comes.
    vxi11::net::Socket silent;
    std::uint16_t port = 0;
    std::string error;
    // Port 0 lets the system choose a free one, which comes back in `port`.
    ASSERT_TRUE(vxi11::net::ListenTcp("127.0.0.1", 0, silent, port, error)) << error;
    const auto start = Clock::now();
    EXPECT_FALSE(vxi11::HasCoreChannel("127.0.0.1", port, 300));
    // The check is given 300 ms. The lower bound leaves 10 ms for rounding and shows that the
    // whole time was spent waiting; the upper one leaves room for a slow machine.
    EXPECT_GE(Since(start), 290ms);
    EXPECT_LT(Since(start), 800ms);
    // A port with no listener gives the same answer as a silent host.
    EXPECT_FALSE(vxi11::HasCoreChannel("127.0.0.1", vxi11_test::UnusedPort(), 300));
}

TEST(Vxi11PortMapperCheck, HostsAreCheckedAtOnce) {
    // One port on four loopback addresses: a server's port mapper on the first,
    // listeners that never answer on the others.
    vxi11::ServerOptions options = vxi11_test::LoopbackOptions();
    vxi11::Server server(options);
    std::string error;
    // The server has to start first, because the listeners below need the port that its port
    // mapper got.
    ASSERT_TRUE(server.Start(error)) << error;
    std::vector<vxi11::net::Socket> silent(3);
    for (std::size_t i = 0; i < silent.size(); ++i) {
        std::uint16_t port = 0;
        ASSERT_TRUE(vxi11::net::ListenTcp("127.0.0." + std::to_string(i + 2),
                                          server.PortmapperPort(), silent[i], port, error))
            << error;
    }
    const auto start = Clock::now();
    // The answers stand in the order of the hosts asked, not the order in which they reply. The
    // real server is put second, so a mix-up would show.
    EXPECT_EQ(vxi11::HaveCoreChannels({"127.0.0.2", "127.0.0.1", "127.0.0.3", "127.0.0.4"},
                                      server.PortmapperPort(), 300),
              (std::vector<bool>{false, true, false, false}));
    // Three silent hosts wait 300 ms each. Checked together they cost about 300 ms in all, well
    // below this bound.
    EXPECT_LT(Since(start), 800ms) << "one after another they would take 900 ms";
}

TEST_F(Vxi11Test, AReadWithNothingToReadTimesOutInItsTime) {
    Link link;
    ASSERT_EQ(Open(link), VI_SUCCESS);
    ViByte buffer[16];
    // Starts at a value no read here could give, so the zero below proves that Read sets the count
    // even when it fails.
    std::size_t count = 99;
    const auto start = Clock::now();
    EXPECT_EQ(link.Read(buffer, std::nullopt, 200, count), VI_ERROR_TMO);
    EXPECT_EQ(count, 0u);
    EXPECT_GE(Since(start), 190ms);
    EXPECT_LT(Since(start), 1000ms);
    // The link goes on.
    std::size_t written = 0;
    // A reply that belongs to the read that timed out must not be taken for the answer to this
    // write. The device echoes "X\n", so the next read gets its two bytes.
    EXPECT_EQ(link.Write(Bytes("X\n"), true, kTimeout, written), VI_SUCCESS);
    EXPECT_EQ(link.Read(buffer, std::nullopt, kTimeout, count), VI_SUCCESS);
    EXPECT_EQ(count, 2u);
}

TEST_F(Vxi11Test, AnotherLinksLockRefusesOperationsAtOnceAndLocksAfterTheirTimeOut) {
    Link holder;
    Link other;
    ASSERT_EQ(Open(holder), VI_SUCCESS);
    ASSERT_EQ(Open(other), VI_SUCCESS);
    // A time-out of 0 means no waiting, which is enough here because the lock is free.
    ASSERT_EQ(holder.Lock(0), VI_SUCCESS);
    std::size_t written = 0;
    auto start = Clock::now();
    EXPECT_EQ(other.Write(Bytes("X\n"), true, kTimeout, written), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(other.Trigger(kTimeout), VI_ERROR_RSRC_LOCKED);
    // Both refused calls had 2000 ms to spend, so finishing within 500 ms shows that they don't
    // wait for the lock.
    EXPECT_LT(Since(start), 500ms);
    // A lock held by another link is not this one's to release: the answer is the same as when
    // there is no lock at all.
    EXPECT_EQ(other.Unlock(kTimeout), VI_ERROR_SESN_NLOCKED);
    start = Clock::now();
    // Unlike the operations above, Lock waits for its whole time-out before it is refused.
    EXPECT_EQ(other.Lock(300), VI_ERROR_RSRC_LOCKED);
    EXPECT_GE(Since(start), 290ms);
    // The refused trigger was stopped by the server and never reached the device.
    EXPECT_EQ(m_inst0->Triggers(), 0);
    // The holder works on, and the lock passes once it lets go.
    EXPECT_EQ(holder.Write(Bytes("X\n"), true, kTimeout, written), VI_SUCCESS);
    EXPECT_EQ(holder.Unlock(kTimeout), VI_SUCCESS);
    EXPECT_EQ(other.Lock(0), VI_SUCCESS);
    // The roles are now swapped: the former holder is refused like any other link.
    EXPECT_EQ(holder.Trigger(kTimeout), VI_ERROR_RSRC_LOCKED);
}

TEST_F(Vxi11Test, ALockWaitEndsWhenTheHolderLetsGo) {
    Link holder;
    Link waiter;
    ASSERT_EQ(Open(holder), VI_SUCCESS);
    ASSERT_EQ(Open(waiter), VI_SUCCESS);
    ASSERT_EQ(holder.Lock(0), VI_SUCCESS);
    const auto start = Clock::now();
    // The wait needs a thread of its own, because Lock blocks until it gets the lock or its 10 s
    // run out.
    auto waited = std::async(std::launch::async, [&] { return waiter.Lock(10000); });
    // Gives the waiter time to be blocked in the server. The holder's unlock must then get through
    // while that call is still pending.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(holder.Unlock(kTimeout), VI_SUCCESS);
    EXPECT_EQ(waited.get(), VI_SUCCESS);
    // Far below the waiter's 10 s, so it was the unlock that ended the wait.
    EXPECT_LT(Since(start), 3s);
}

TEST_F(Vxi11Test, ALinkOpenedLockedHoldsTheLockOfItsDeviceOnly) {
    Link holder;
    Link other;
    Link gateway;
    // The last argument asks for the lock as part of creating the link, with no separate Lock
    // call.
    ASSERT_EQ(Open(holder, "inst0", true), VI_SUCCESS);
    ASSERT_EQ(Open(other), VI_SUCCESS);
    ASSERT_EQ(Open(gateway, "gpib0,13"), VI_SUCCESS);
    EXPECT_EQ(other.Trigger(kTimeout), VI_ERROR_RSRC_LOCKED);
    // The lock belongs to one device, so a link to another device on the same server works on.
    EXPECT_EQ(gateway.Trigger(kTimeout), VI_SUCCESS);
    Link third;
    // An open that asks for the lock is refused when it can't get it within its 200 ms, even
    // though the device exists.
    EXPECT_EQ(third.Open("127.0.0.1", "inst0", m_server.PortmapperPort(), 200, true),
              VI_ERROR_RSRC_LOCKED);
}

TEST_F(Vxi11Test, ClosingALinkFreesItsLock) {
    Link holder;
    Link other;
    ASSERT_EQ(Open(holder), VI_SUCCESS);
    ASSERT_EQ(Open(other), VI_SUCCESS);
    ASSERT_EQ(holder.Lock(0), VI_SUCCESS);
    EXPECT_EQ(holder.Close(), VI_SUCCESS);
    // Asked for with no waiting, so the lock must already be free when the holder's Close returns.
    EXPECT_EQ(other.Lock(0), VI_SUCCESS);
    EXPECT_EQ(m_server.LinkCount(), 1u);
}

// A raw client that creates a link to inst0, locked, and leaves its socket open.
vxi11::net::Socket LockedLinkOf(std::uint16_t corePort) {
    vxi11::net::Socket client = vxi11_test::ConnectLoopback(corePort);
    Create_LinkParms parameters{};
    parameters.lockDevice = TRUE;
    // The generated structure wants a plain char pointer, but encoding the call only reads the
    // name.
    parameters.device = const_cast<char*>("inst0");
    EXPECT_TRUE(
        vxi11_test::SendAll(client.Fd(), vxi11_test::Record(vxi11_test::CallOf(
                                             5, vxi11::kCoreProgram, 1, create_link, parameters))));
    const auto reply = vxi11_test::ReceiveRecord(client.Fd());
    vxi11::Decoded<Create_LinkResp> created;
    EXPECT_TRUE(reply && vxi11_test::ResultsOf(*reply, 5, created));
    EXPECT_EQ(created.value.error, 0);
    // The first link of a new server gets id 1. The endless-read test relies on this when it
    // writes the id into its own call.
    EXPECT_EQ(created.value.lid, 1);
    return client;
}

TEST_F(Vxi11Test, ALinkWhoseClientIsGoneFreesItsLock) {
    // Closes only the socket; no call tells the server that the link is finished.
    LockedLinkOf(m_server.CorePort()).Close();
    Link other;
    ASSERT_EQ(Open(other), VI_SUCCESS);
    // The server notices the lost connection in its own time. A count of 1 means that only the
    // link opened just above is left.
    ASSERT_TRUE(LinksBecome(1));
    EXPECT_EQ(other.Lock(0), VI_SUCCESS);
}

TEST_F(Vxi11Test, AClientGoneDuringAnEndlessReadFreesItsLockAtOnce) {
    vxi11::net::Socket client = LockedLinkOf(m_server.CorePort());
    // Reads up to 64 bytes from link 1 with no limit on the time. Nothing is queued and nobody
    // writes, so only the loss of the client can end this call.
    const Device_ReadParms parameters{1, 64, VI_TMO_INFINITE, 0, 0, '\n'};
    ASSERT_TRUE(
        vxi11_test::SendAll(client.Fd(), vxi11_test::Record(vxi11_test::CallOf(
                                             6, vxi11::kCoreProgram, 1, device_read, parameters))));
    // Lets the server start the read, so that the socket closes during the call and not before it.
    std::this_thread::sleep_for(100ms);
    client.Close();
    Link other;
    ASSERT_EQ(Open(other), VI_SUCCESS);
    ASSERT_TRUE(LinksBecome(1));
    EXPECT_EQ(other.Lock(0), VI_SUCCESS);
}

TEST_F(Vxi11Test, ClearFromAnotherThreadEndsASlowReadThroughTheAbortChannel) {
    Link link;
    ASSERT_EQ(Open(link), VI_SUCCESS);
    const auto start = Clock::now();
    auto reading = ReadInBackground(link, 10000);
    // Time for the read to reach the device and block there, so that the clear meets a call in
    // progress.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(link.Clear(kTimeout), VI_SUCCESS);
    // The reader must learn that it was aborted. A time-out status would mean that the read had
    // simply run its 10 s.
    EXPECT_EQ(reading.get(), VI_ERROR_ABORT);
    EXPECT_LT(Since(start), 3s);
    EXPECT_EQ(m_inst0->Clears(), 1);
    // The link is whole after it.
    std::size_t written = 0;
    // The device echoes what is written, so getting the same text back proves that both directions
    // still work after the abort.
    EXPECT_EQ(link.Write(Bytes("again\n"), true, kTimeout, written), VI_SUCCESS);
    EXPECT_EQ(ReadText(link, 64, std::nullopt).text, "again\n");
}

TEST_F(Vxi11Test, CloseFromAnotherThreadEndsASlowRead) {
    Link link;
    ASSERT_EQ(Open(link), VI_SUCCESS);
    const auto start = Clock::now();
    auto reading = ReadInBackground(link, 10000);
    std::this_thread::sleep_for(200ms);
    // Close must be callable while another thread is inside Read, and must end that read instead
    // of waiting out its 10 s.
    EXPECT_EQ(link.Close(), VI_SUCCESS);
    EXPECT_EQ(reading.get(), VI_ERROR_ABORT);
    EXPECT_LT(Since(start), 3s);
    // Polled here, so the server may take a moment after Close to let go of the interrupted link.
    EXPECT_TRUE(LinksBecome(0));
}

TEST_F(Vxi11Test, LinksAreServedAtOnceEachWithItsOwnTermination) {
    Link blocked;
    Link first;
    Link second;
    ASSERT_EQ(Open(blocked), VI_SUCCESS);
    ASSERT_EQ(Open(first, "gpib0,13"), VI_SUCCESS);
    ASSERT_EQ(Open(second, "gpib0,13"), VI_SUCCESS);
    // Keeps inst0 busy for 1500 ms while the other two links use the second device.
    auto reading = ReadInBackground(blocked, 1500);
    std::this_thread::sleep_for(100ms);
    const auto start = Clock::now();
    m_gpib->Queue("1;2\n");
    m_gpib->Queue("3;4\n");
    // Both links share one device and its output: the first takes "1;" up to its character, the
    // second takes the rest of that message, "2\n". The message "3;4\n" stays queued.
    const Outcome firstRead = ReadText(first, 64, ViByte{';'});
    const Outcome secondRead = ReadText(second, 64, std::nullopt);
    // About 1400 ms of the blocked read are left when the clock starts, so reads that had to wait
    // for it would miss this bound.
    EXPECT_LT(Since(start), 1000ms) << "the blocked read on inst0 holds up no other link";
    EXPECT_EQ(firstRead.status, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(firstRead.text, "1;");
    EXPECT_EQ(secondRead.status, VI_SUCCESS);
    EXPECT_EQ(secondRead.text, "2\n");
    // Output queued on the other device must not end this read, so it runs to its own time-out.
    EXPECT_EQ(reading.get(), VI_ERROR_TMO);
}

TEST(Vxi11Server, ADeviceMadeForEachLinkIsThatLinksAloneWithOneLockForTheName) {
    vxi11::Server server(vxi11_test::LoopbackOptions());
    std::mutex mutex;
    // Weak pointers, so that the test doesn't keep a device alive and can see when the server lets
    // it go.
    std::vector<std::weak_ptr<TestDevice>> made;
    // A function is registered in place of a device, and the server calls it for each link. The
    // list has a mutex because those calls may come from the server's threads.
    server.AddDevice("inst0", [&]() -> std::shared_ptr<vxi11::Device> {
        auto device = std::make_shared<TestDevice>();
        const std::lock_guard lock(mutex);
        made.push_back(device);
        return device;
    });
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    Link first;
    Link second;
    // Opened under another spelling than the second link, to show that both names lead to the same
    // entry and so to the same lock.
    ASSERT_EQ(first.Open("127.0.0.1", "INST0", server.PortmapperPort(), kTimeout), VI_SUCCESS);
    ASSERT_EQ(second.Open("127.0.0.1", "inst0", server.PortmapperPort(), kTimeout), VI_SUCCESS);
    EXPECT_EQ(WriteText(first, "ECHO\n", true).status, VI_SUCCESS);
    std::size_t count = 0;
    ViByte buffer[16];
    EXPECT_EQ(second.Read(buffer, std::nullopt, 200, count), VI_ERROR_TMO)
        << "the other link's output is not this one's";
    const Outcome echoed = ReadText(first, 16, std::nullopt);
    EXPECT_EQ(echoed.status, VI_SUCCESS);
    EXPECT_EQ(echoed.text, "ECHO\n");
    ASSERT_EQ(first.Lock(kTimeout), VI_SUCCESS);
    // The devices are separate objects, yet the lock holds for both links because it belongs to
    // the name.
    EXPECT_EQ(second.Trigger(kTimeout), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(first.Close(), VI_SUCCESS);
    EXPECT_EQ(second.Trigger(kTimeout), VI_SUCCESS) << "the lock went with its link";
    const std::lock_guard lock(mutex);
    // One device for each open; the lock and trigger calls made no more.
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(made[0].expired()) << "a link's device goes with the link";
    EXPECT_FALSE(made[1].expired());
}

TEST_F(Vxi11Test, StoppingTheServerEndsACallInProgress) {
    Link link;
    ASSERT_EQ(Open(link), VI_SUCCESS);
    const auto start = Clock::now();
    auto reading = ReadInBackground(link, 10000);
    std::this_thread::sleep_for(200ms);
    m_server.Stop();
    const ViStatus status = reading.get();
    // Either the end of the aborted call or the loss of the connection may reach the client first,
    // so both statuses count.
    EXPECT_TRUE(status == VI_ERROR_ABORT || status == VI_ERROR_CONN_LOST) << status;
    EXPECT_LT(Since(start), 3s);
}

// A port mapper already on the machine, that records what it is asked to map
// and answers `answer`.
class SystemPortmapper {
public:
    // The default comparison lets a test check a whole list of requests in one EXPECT_EQ.
    struct Request {
        std::uint32_t procedure;
        std::uint32_t program;
        std::uint16_t port;
        bool operator==(const Request&) const = default;
    };

    explicit SystemPortmapper(bool_t answer)
        : m_server([this, answer](int fd) {
              vxi11_test::Bytes record;
              // Serves one connection, call after call, until the peer closes it or no record
              // comes for 2 s.
              while (vxi11::net::ReadRecord(fd, record, {vxi11::kRecordOverhead},
                                            vxi11::net::Deadline::After(2s),
                                            std::nullopt) == vxi11::net::IoResult::Ok) {
                  vxi11::rpc::CallDecoder decoder(record);
                  vxi11::Decoded<pmap> mapping;
                  // The header is decoded first, since the arguments follow it in the record. A
                  // call that can't be decoded ends the connection without an answer.
                  if (decoder.ReadHeader() != vxi11::rpc::CallDecoder::Header::Ok ||
                      !decoder.Arguments(vxi11::Xdr<pmap>::kProc, &mapping.value)) {
                      return;
                  }
                  {
                      // Recorded before the answer is sent. Once the server under test has its
                      // answer, the request is in the list, so the tests can look without waiting.
                      std::lock_guard lock(m_mutex);
                      m_requests.push_back({decoder.GetCall().procedure,
                                            static_cast<std::uint32_t>(mapping.value.pm_prog),
                                            static_cast<std::uint16_t>(mapping.value.pm_port)});
                  }
                  // The reply repeats the caller's transaction id, which is how the caller matches
                  // it to its call.
                  vxi11_test::SendAll(
                      fd, vxi11_test::Record(vxi11_test::SuccessOf(decoder.GetCall().xid, answer)));
              }
          }) {}

    // A server on loopback without a port mapper of its own, mapped in this one.
    vxi11::ServerOptions ServerOptions() const {
        vxi11::ServerOptions options = vxi11_test::LoopbackOptions();
        options.portmapperPort = std::nullopt;
        options.registerWith = m_server.Port();
        return options;
    }

    // Returns a copy made under the lock, because the thread that serves the port mapper may add
    // to the list at any time.
    std::vector<Request> Requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    // Declared last, so it is built after the mutex and the list that its handler uses, and
    // destroyed before them.
    vxi11_test::FakeServer m_server;
};

TEST(Vxi11Registration, TheServerMapsItsChannelsInThePortMapperThereAndUnmapsThemAtStop) {
    SystemPortmapper system(TRUE);
    vxi11::Server server(system.ServerOptions());
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    using Request = SystemPortmapper::Request;
    // The ports must be the real ones of the running server, the core channel first and the abort
    // channel second.
    EXPECT_EQ(system.Requests(),
              (std::vector<Request>{{PMAPPROC_SET, vxi11::kCoreProgram, server.CorePort()},
                                    {PMAPPROC_SET, vxi11::kAbortProgram, server.AbortPort()}}));
    // It runs no port mapper of its own here, so there is no port to tell.
    EXPECT_EQ(server.PortmapperPort(), 0);
    server.Stop();
    // Two requests to map at the start and two to unmap at the stop, in the same order: entry 2 is
    // the first to unmap, entry 3 the one for the abort channel.
    EXPECT_EQ(system.Requests().size(), 4u);
    EXPECT_EQ(system.Requests()[2].procedure, PMAPPROC_UNSET);
    EXPECT_EQ(system.Requests()[3].program, vxi11::kAbortProgram);
    EXPECT_EQ(server.Failure(), "");
}

TEST(Vxi11Registration, ARefusedRegistrationStopsTheStart) {
    SystemPortmapper system(FALSE);
    vxi11::Server server(system.ServerOptions());
    std::string error;
    EXPECT_FALSE(server.Start(error));
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    // The refusal of the core channel ends the start at once, so the abort channel is never asked
    // for.
    EXPECT_EQ(system.Requests().size(), 1u) << "nothing was mapped, so nothing is unmapped";
}

} // namespace
