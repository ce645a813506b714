// Malformed peers on both sides: a client facing port mappers and core
// channels that answer garbage, too much or nothing, and a server facing
// clients that send the same. Each ends in a clear status or a closed
// connection, with nothing written past a buffer and the server serving on.
#include "RawRpc.h"
#include "TableTest.h"
#include "TestDevice.h"
#include "simulator/vxi11/Server.h"
#include "visalib/vxi11/Exchange.h"
#include "visalib/vxi11/Link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

namespace {

using namespace std::chrono_literals;
using sfp_test::PrintTo;
using vxi11::Link;
using vxi11_test::Bytes;
using vxi11_test::Record;
using Clock = std::chrono::steady_clock;

// A reply as its bytes on the wire, made for the call's xid.
using ReplyMaker = std::function<Bytes(std::uint32_t xid)>;

Bytes Joined(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A whole record of the results of a successful call.
template <class T>
ReplyMaker Answering(T results) {
    // The results are copied into the maker, which runs later on a server's thread. A type that
    // holds pointers would still need its data to outlive the maker.
    return [results](std::uint32_t xid) {
        return Record(vxi11_test::SuccessOf(xid, results));
    };
}

// `data` is a copy because the response needs a writable pointer, and it is encoded before the
// string goes. "ABCD" gives 40 bytes: 24 of header, then error, reason, length and data at 4 each.
Bytes ReadReply(std::uint32_t xid, std::string data, std::int32_t reason = vxi11::kReasonEnd) {
    Device_ReadResp response{};
    response.reason = reason;
    response.data.data_len = static_cast<u_int>(data.size());
    response.data.data_val = data.data();
    return vxi11_test::SuccessOf(xid, response);
}

// A read reply whose data length field says `length` (it sits after the
// 24-byte reply header, the error and the reason).
Bytes ReadReplyClaiming(std::uint32_t xid, std::uint32_t length) {
    Bytes reply = ReadReply(xid, "ABCD");
    for (int i = 0; i < 4; ++i) {
        // The error is at 24 and the reason at 28, so the length starts at 32. A claim of 1000 is
        // written as 00 00 03 E8, while the data stays at four bytes.
        reply[32 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    }
    return reply;
}

// The first `keep` bytes of a record whose header promises it all.
Bytes CutShort(const Bytes& payload, std::size_t keep) {
    Bytes record = Record(payload);
    // `keep` counts payload only, hence the 4 for the fragment header. It must be below the
    // payload's size, or nothing is cut.
    record.resize(4 + keep);
    return record;
}

// `expected` also steers the fake servers: for VI_ERROR_CONN_LOST they drop the connection right
// after the reply, and otherwise they keep it open. A new row with that status gets a close
// whether or not its bytes are cut short.
struct MalformedRow {
    const char* name;
    bool portmapper;  // the port mapper answers it; otherwise the core channel, to a read
    ReplyMaker reply; // nothing: no answer at all
    ViStatus expected;
};

class MalformedReplies : public ::testing::TestWithParam<MalformedRow> {};

// Answers every call properly but the one the row is about, which it answers
// with the row's bytes; a reply that is cut short ends the connection.
vxi11_test::FakeServer::Script CoreAnswering(const MalformedRow& row) {
    // The script holds a reference, so the row must outlive the server; the test's parameter does.
    return [&row](int fd) {
        while (const auto call = vxi11_test::ReadCall(fd)) {
            if (call->procedure == create_link) {
                // No error, link 1, no abort port and a maximum receive size of 1024: Open
                // succeeds, and the damage is left for the read to meet.
                const Create_LinkResp created{0, 1, 0, 1024};
                vxi11_test::SendAll(fd, Answering(created)(call->xid));
            } else if (call->procedure == device_read) {
                if (!row.reply) {
                    // Goes back to reading with the connection open, so the client meets silence
                    // and its own time-out, not a close.
                    continue;
                }
                vxi11_test::SendAll(fd, row.reply(call->xid));
                if (row.expected == VI_ERROR_CONN_LOST) {
                    // If the connection stayed open, the client would wait for the missing bytes
                    // until its time ran out, and the status would be a time-out instead.
                    return;
                }
            } else {
                vxi11_test::SendAll(fd, Answering(Device_Error{0})(call->xid));
            }
        }
    };
}

// Each row damages one step. For a port mapper row, Open itself must fail and leave the link
// closed. For the others the port mapper names the fake core channel's port, Open succeeds, and
// the read meets the bad reply. The link is declared after the servers and so is destroyed before
// them, as their destructors wait for scripts that run until the client goes.
TEST_P(MalformedReplies, EndInAClearStatusWithNothingPastTheBuffer) {
    const MalformedRow& row = GetParam();
    vxi11_test::FakeServer core(CoreAnswering(row));
    vxi11_test::FakeServer portmapper(
        row.portmapper ? vxi11_test::FakeServer::Script([&row](int fd) {
            if (const auto call = vxi11_test::ReadCall(fd); call && row.reply) {
                vxi11_test::SendAll(fd, row.reply(call->xid));
                if (row.expected == VI_ERROR_CONN_LOST) {
                    return;
                }
            }
            // Held open until the client goes, so that only the answer can fail it.
            vxi11_test::ClosesWithin(fd, 5s);
        })
                       : vxi11_test::PortmapperAnswering(core.Port()));
    Link link;
    const auto start = Clock::now();
    const ViStatus opened = link.Open("127.0.0.1", "inst0", portmapper.Port(), 300);
    if (row.portmapper) {
        EXPECT_EQ(opened, row.expected);
        EXPECT_FALSE(link.IsOpen());
    } else {
        ASSERT_EQ(opened, VI_SUCCESS);
        // The read may fill 4 bytes of the 16; the rest must stay as they were.
        ViByte buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), ViByte{0xEE});
        // Starts above 4, so a read that fails without setting the count also fails the check
        // below.
        std::size_t count = 99;
        EXPECT_EQ(link.Read(std::span(buffer, 4), std::nullopt, 200, count), row.expected);
        EXPECT_LE(count, 4u);
        EXPECT_TRUE(std::all_of(buffer + 4, std::end(buffer), [](ViByte b) { return b == 0xEE; }));
        static_cast<void>(link.Close()); // its status depends on the row's damage
    }
    // Open and Read are given 300 and 200 ms. The bound leaves room for a slow machine, yet stays
    // under the 5 s for which the fake port mapper holds on.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start), 3s);
}

const Bytes kJunk{0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x00, 0x09, 0xDE, 0xAD, 0xBE, 0xEF};

// 0xC0000000 has the last-fragment bit and a length of 0x40000000, 1 GiB; 0x7FFFFFF0 lacks the bit
// and claims just under 2 GiB. Only 12 bytes follow either, so VI_ERROR_IO, not a time-out, shows
// that the header alone is refused. Port 0 is how a port mapper says that a program is not
// registered, hence a status of its own, while 70000 is past 65535 and no port at all.
INSTANTIATE_TEST_SUITE_P(
    Vxi11, MalformedReplies,
    ::testing::Values(
        MalformedRow{"PortMapperAnswersGarbage", true, [](std::uint32_t) { return Record(kJunk); },
                     VI_ERROR_IO},
        MalformedRow{"PortMapperClaimsAGigabyteFragment", true,
                     [](std::uint32_t) { return vxi11_test::Fragment(0xC0000000u, kJunk); },
                     VI_ERROR_IO},
        MalformedRow{"PortMapperClosesMidReply", true,
                     [](std::uint32_t xid) {
                         // The header promises 28 bytes, 24 of reply header and 4 of port, but 10
                         // are sent before the close.
                         return CutShort(vxi11_test::SuccessOf(xid, u_long{2000}), 10);
                     },
                     VI_ERROR_CONN_LOST},
        MalformedRow{"PortMapperAnswersAnotherCall", true,
                     [](std::uint32_t xid) { return Answering(u_long{2000})(xid + 1); },
                     VI_ERROR_IO},
        MalformedRow{"PortMapperNamesAPortPastTheLast", true, Answering(u_long{70000}),
                     VI_ERROR_IO},
        MalformedRow{"PortMapperDoesNotKnowTheProgram", true, Answering(u_long{0}),
                     VI_ERROR_RSRC_NFOUND},
        MalformedRow{"PortMapperDeniesTheCall", true,
                     [](std::uint32_t xid) { return Record(vxi11::rpc::EncodeRpcMismatch(xid)); },
                     VI_ERROR_IO},
        MalformedRow{"PortMapperDoesNotAnswer", true, nullptr, VI_ERROR_TMO},
        MalformedRow{"ReadReplyLargerThanRequested", false,
                     [](std::uint32_t xid) { return Record(ReadReply(xid, "ABCDEFGH")); },
                     VI_ERROR_IO},
        MalformedRow{"ReadReplyFragmentClaimsGigabytes", false,
                     [](std::uint32_t) { return vxi11_test::Fragment(0x7FFFFFF0u, kJunk); },
                     VI_ERROR_IO},
        MalformedRow{"ReadReplyCutShortByAClose", false,
                     [](std::uint32_t xid) { return CutShort(ReadReply(xid, "ABCD"), 30); },
                     VI_ERROR_CONN_LOST},
        MalformedRow{"ReadReplyWithoutItsFields", false, Answering(Device_Error{0}), VI_ERROR_IO},
        MalformedRow{"ReadReplyDataPastItsRecord", false,
                     [](std::uint32_t xid) { return Record(ReadReplyClaiming(xid, 1000)); },
                     VI_ERROR_IO},
        MalformedRow{"ReadReplyDataPastTheBound", false,
                     [](std::uint32_t xid) { return Record(ReadReplyClaiming(xid, 0xFFFFFFF0u)); },
                     VI_ERROR_IO},
        MalformedRow{"ReadReplyWithBytesAfterIt", false,
                     [](std::uint32_t xid) { return Record(Joined(ReadReply(xid, "AB"), kJunk)); },
                     VI_ERROR_IO},
        MalformedRow{"ReadReplyOfAProcedureItLacks", false,
                     [](std::uint32_t xid) {
                         // A well-formed refusal: it maps to the status for an unsupported
                         // operation, where damaged replies give VI_ERROR_IO.
                         return Record(vxi11::rpc::EncodeAcceptError(xid, PROC_UNAVAIL));
                     },
                     VI_ERROR_NSUP_OPER},
        MalformedRow{"ReadReplyWithAnUnknownAcceptState", false,
                     [](std::uint32_t xid) {
                         Bytes reply = vxi11::rpc::EncodeAcceptError(xid, SYSTEM_ERR);
                         // The state fills bytes 20 to 23, so SYSTEM_ERR, 5, turns into 0x8005, or
                         // 32773.
                         reply[22] = 0x80; // the accept state word, now past every state
                         return Record(reply);
                     },
                     VI_ERROR_IO},
        MalformedRow{"ReadReplyNeverComes", false, nullptr, VI_ERROR_TMO}),
    sfp_test::RowName());

// `channelIntact` is separate from the status because a call can fail while its connection remains
// fit for the next one.
struct ReplyRecordRow {
    const char* name;
    std::function<Bytes(std::uint32_t xid)> record;
    ViStatus status;
    bool channelIntact;
};

class ReplyRecords : public ::testing::TestWithParam<ReplyRecordRow> {};

// What a call makes of the record that came as its reply, as decoded alone.
TEST_P(ReplyRecords, GiveTheCallsStatusAndWhetherTheChannelIsStillInStep) {
    const std::uint32_t xid = 0x01020304;
    vxi11::Decoded<Device_ReadStbResp> results;
    // The record comes without a fragment header, as framing is already undone when a reply is
    // decoded.
    const vxi11::ExchangeResult result = vxi11::DecodeReplyRecord(
        GetParam().record(xid), xid, vxi11::Xdr<Device_ReadStbResp>::kProc, &results.value);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.channelIntact, GetParam().channelIntact);
    // A failed decode promises nothing about the results, so they are looked at on success only.
    if (result.status == VI_SUCCESS) {
        EXPECT_EQ(results.value.stb, 0x40);
    }
}

Bytes StbReply(std::uint32_t xid) {
    // Error 0 and status byte 0x40. XDR gives the byte a whole word, which makes the reply 32
    // bytes.
    return vxi11_test::SuccessOf(xid, Device_ReadStbResp{0, 0x40});
}

// A complete reply that names this call leaves the channel intact even if it reports an error.
// Another call's xid or missing bytes do not, since it is then unclear what the next record would
// answer. A procedure or version the peer lacks gives VI_ERROR_NSUP_OPER; refused arguments and a
// denied call give VI_ERROR_IO.
INSTANTIATE_TEST_SUITE_P(
    Vxi11, ReplyRecords,
    ::testing::Values(
        ReplyRecordRow{"Results", StbReply, VI_SUCCESS, true},
        ReplyRecordRow{"AnotherCallsReply", [](std::uint32_t xid) { return StbReply(xid + 1); },
                       VI_ERROR_IO, false},
        ReplyRecordRow{"ResultsCutShort",
                       [](std::uint32_t xid) {
                           Bytes reply = StbReply(xid);
                           // 32 bytes become 30, which cuts the status byte's word in half.
                           reply.resize(reply.size() - 2);
                           return reply;
                       },
                       VI_ERROR_IO, false},
        ReplyRecordRow{
            "AProcedureThePeerLacks",
            [](std::uint32_t xid) { return vxi11::rpc::EncodeAcceptError(xid, PROC_UNAVAIL); },
            VI_ERROR_NSUP_OPER, true},
        ReplyRecordRow{
            "AVersionThePeerLacks",
            [](std::uint32_t xid) { return vxi11::rpc::EncodeProgramMismatch(xid, 2, 3); },
            VI_ERROR_NSUP_OPER, true},
        ReplyRecordRow{
            "GarbageArguments",
            [](std::uint32_t xid) { return vxi11::rpc::EncodeAcceptError(xid, GARBAGE_ARGS); },
            VI_ERROR_IO, true},
        ReplyRecordRow{"Denied",
                       [](std::uint32_t xid) { return vxi11::rpc::EncodeRpcMismatch(xid); },
                       VI_ERROR_IO, true}),
    sfp_test::RowName());

// What the server does with a hostile client's bytes.
enum class Expect { Closes, Denies, AcceptState, DeviceError };

// `value` counts only for AcceptState and DeviceError; the other rows put 0 there. `bytes` is all
// that the client sends, fragment headers included.
struct HostileRow {
    const char* name;
    bool portmapper; // sent to the port mapper; otherwise to the core channel
    std::function<Bytes()> bytes;
    Expect expect;
    int value; // the accept state or device error code
};

constexpr std::uint32_t kXid = 0x5F5F0001;

// A bare link is all that device_unlock takes. device_trigger takes more, but the calls made here
// with it are to be refused for their RPC version, program or program version, before the
// arguments matter.
Bytes CoreCall(std::uint32_t version, std::uint32_t procedure, Device_Link lid) {
    return vxi11_test::CallOf(kXid, vxi11::kCoreProgram, version, procedure, lid);
}

// A create_link call whose device name says `length` and has that many bytes.
Bytes CreateLinkNaming(std::uint32_t length) {
    // The header is encoded without arguments and the rest appended by hand, so the length is free
    // of any check made by an encoder. The words are the client id, the lock flag, the lock
    // time-out and the name's length.
    Bytes call = vxi11::rpc::EncodeCall({kXid, vxi11::kCoreProgram, 1, create_link},
                                        &vxi11::rpc::Void, nullptr);
    const std::uint32_t words[] = {7, 0, 0, length};
    for (const std::uint32_t word : words) {
        for (int i = 0; i < 4; ++i) {
            call.push_back(static_cast<std::uint8_t>(word >> (24 - 8 * i)));
        }
    }
    // XDR fills up to a multiple of 4: lengths of 300 and 8 need no padding, while 5 would take 8
    // bytes.
    call.insert(call.end(), (length + 3) / 4 * 4, 'i');
    return call;
}

// Each test builds its own server with one device and starts it before the body runs, so links and
// connections left by one row cannot affect the next.
class HostileClients : public ::testing::TestWithParam<HostileRow> {
protected:
    HostileClients() : m_server(Options()) {
        m_server.AddDevice("inst0", std::make_shared<vxi11_test::TestDevice>());
        std::string error;
        EXPECT_TRUE(m_server.Start(error)) << error;
    }

    // Static, because it is called to construct m_server while the fixture is still being built.
    static vxi11::ServerOptions Options() {
        vxi11::ServerOptions options = vxi11_test::LoopbackOptions();
        // The limit test fills exactly this many connections, so the two numbers must change
        // together.
        options.maxConnections = 8;
        return options;
    }

    // A well-behaved client is served meanwhile and after.
    void ExpectServed() {
        // Finds the server through the port mapper, writes 5 bytes and expects the device to send
        // the same 5 back. A failed ASSERT leaves only this function: the failure is recorded, but
        // the calling test runs on.
        Link link;
        ASSERT_EQ(link.Open("127.0.0.1", "inst0", m_server.PortmapperPort(), 2000), VI_SUCCESS);
        std::size_t count = 0;
        ASSERT_EQ(
            link.Write(std::span(reinterpret_cast<const ViByte*>("ping\n"), 5), true, 2000, count),
            VI_SUCCESS);
        ViByte answer[16];
        EXPECT_EQ(link.Read(answer, std::nullopt, 2000, count), VI_SUCCESS);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer), count), "ping\n");
        EXPECT_EQ(link.Close(), VI_SUCCESS);
    }

    vxi11::Server m_server;
};

// The good client is served first while the hostile connection is still open, perhaps in the
// middle of a record, so a server that blocked on one client would fail here. Only then is the
// hostile client's own outcome read, and the good client is served once more after the close.
TEST_P(HostileClients, AreRefusedAndTheServerServesOn) {
    const HostileRow& row = GetParam();
    vxi11::net::Socket hostile = vxi11_test::ConnectLoopback(
        row.portmapper ? m_server.PortmapperPort() : m_server.CorePort());
    ASSERT_TRUE(hostile.IsOpen());
    ASSERT_TRUE(vxi11_test::SendAll(hostile.Fd(), row.bytes()));
    ExpectServed();
    if (row.expect == Expect::Closes) {
        EXPECT_TRUE(vxi11_test::ClosesWithin(hostile.Fd(), 2s));
    } else {
        const std::optional<Bytes> reply = vxi11_test::ReceiveRecord(hostile.Fd());
        ASSERT_TRUE(reply);
        if (row.expect == Expect::Denies) {
            // A denied reply has MSG_DENIED where AcceptState wants MSG_ACCEPTED, hence -1.
            EXPECT_EQ(vxi11_test::AcceptState(*reply), -1);
        } else if (row.expect == Expect::AcceptState) {
            EXPECT_EQ(vxi11_test::AcceptState(*reply), row.value);
        } else {
            // Every result of the core channel begins with its error code.
            EXPECT_EQ(vxi11_test::AcceptState(*reply), SUCCESS);
            // 24 bytes of reply header and 4 of error code. It must be an ASSERT, as the indexing
            // below would otherwise run past a shorter reply.
            ASSERT_GE(reply->size(), 28u);
            // Most significant byte first: 00 00 01 02 would give 258.
            EXPECT_EQ((*reply)[24] << 24 | (*reply)[25] << 16 | (*reply)[26] << 8 | (*reply)[27],
                      row.value);
        }
    }
    hostile.Close();
    ExpectServed();
}

// 0xFFFFFFFF sets the last-fragment bit and claims 0x7FFFFFFF bytes, nearly 2 GiB, of which 12
// come. The record that falls silent promises only 100 bytes and sends 12, so it is the 300 ms
// record time-out that has to end it, well within the 2 s allowed. Six bytes of junk do arrive as
// a whole record, but are one and a half words, too few for a call's header. Calls with a readable
// header get an answer instead of a close.
INSTANTIATE_TEST_SUITE_P(
    Vxi11, HostileClients,
    ::testing::Values(
        HostileRow{"AFragmentClaimingGigabytes", false,
                   [] { return vxi11_test::Fragment(0xFFFFFFFFu, kJunk); }, Expect::Closes, 0},
        HostileRow{"APortMapperFragmentClaimingGigabytes", true,
                   [] { return vxi11_test::Fragment(0xFFFFFFFFu, kJunk); }, Expect::Closes, 0},
        HostileRow{"GarbageForAHeader", false,
                   [] { return Record(Bytes(kJunk.begin(), kJunk.begin() + 6)); }, Expect::Closes,
                   0},
        HostileRow{"EndlessEmptyFragments", false,
                   [] {
                       // 200 headers of four zero bytes, 800 bytes in all, none marked as the
                       // last. They carry no payload, so a limit on the record's size alone would
                       // never stop them.
                       Bytes bytes;
                       for (int i = 0; i < 200; ++i) {
                           bytes = Joined(bytes, vxi11_test::Fragment(0, {}));
                       }
                       return bytes;
                   },
                   Expect::Closes, 0},
        HostileRow{"HalfARecordThenSilence", false,
                   [] { return vxi11_test::Fragment(0x80000000u | 100, kJunk); }, Expect::Closes,
                   0},
        HostileRow{"AnotherRpcVersion", false,
                   [] {
                       Bytes call = CoreCall(1, device_trigger, 1);
                       // The version is the third word, after the xid and the message type. Its
                       // low byte goes from 2 to 3, and the rest of the call stays valid.
                       call[11] = 3; // the RPC version word
                       return Record(call);
                   },
                   Expect::Denies, 0},
        HostileRow{
            "AnotherProgram", false,
            [] { return Record(vxi11_test::CallOf(kXid, 0x20000042u, 1, 1, Device_Link{1})); },
            Expect::AcceptState, PROG_UNAVAIL},
        HostileRow{"AnotherVersion", false, [] { return Record(CoreCall(2, device_trigger, 1)); },
                   Expect::AcceptState, PROG_MISMATCH},
        HostileRow{"AnUnknownProcedure", false, [] { return Record(CoreCall(1, 99, 1)); },
                   Expect::AcceptState, PROC_UNAVAIL},
        HostileRow{"ArgumentsCutShort", false,
                   [] {
                       const Device_ReadParms parameters{1, 16, 1000, 0, 0, '\n'};
                       Bytes call = vxi11_test::CallOf(kXid, vxi11::kCoreProgram, 1, device_read,
                                                       parameters);
                       // The arguments are six words, as XDR gives even the one-byte character a
                       // word of its own; cutting 4 bytes removes just that one.
                       call.resize(call.size() - 4); // without the termination character
                       return Record(call);
                   },
                   Expect::AcceptState, GARBAGE_ARGS},
        HostileRow{"ADeviceNameOverTheBound", false, [] { return Record(CreateLinkNaming(300)); },
                   Expect::AcceptState, GARBAGE_ARGS},
        HostileRow{"ADeviceNameLongerThanItsRecord", false,
                   [] {
                       Bytes call = CreateLinkNaming(8);
                       // The name is the last 8 bytes and its length the 4 before them, so the
                       // length's lowest byte is the ninth from the end.
                       call[call.size() - 9] = 200; // the length now claims 200 bytes
                       return Record(call);
                   },
                   Expect::AcceptState, GARBAGE_ARGS},
        HostileRow{"AWriteOverTheMaximumReceiveSize", false,
                   [] {
                       // One byte more than the 1024 set by LoopbackOptions. This client has
                       // created no link, yet the row expects the error for the size and not the
                       // one for the link.
                       std::string data(1025, 'W');
                       Device_WriteParms parameters{};
                       parameters.lid = 1;
                       parameters.data.data_len = static_cast<u_int>(data.size());
                       parameters.data.data_val = data.data();
                       return Record(vxi11_test::CallOf(kXid, vxi11::kCoreProgram, 1, device_write,
                                                        parameters));
                   },
                   Expect::DeviceError, static_cast<int>(vxi11::ErrorCode::Parameter)},
        HostileRow{"AnInvalidLink", false,
                   [] {
                       // The call is well formed, so it is accepted with SUCCESS, and the unknown
                       // link shows only in the result's error code.
                       const Device_GenericParms parameters{999, 0, 0, 1000};
                       return Record(vxi11_test::CallOf(kXid, vxi11::kCoreProgram, 1,
                                                        device_trigger, parameters));
                   },
                   Expect::DeviceError, static_cast<int>(vxi11::ErrorCode::InvalidLink)},
        HostileRow{"AStrayReplyIsPassedOver", false,
                   [] {
                       // The test checks the first record that comes back, so an answer to the
                       // stray reply would be checked in place of the call's and fail the row.
                       return Joined(Record(vxi11::rpc::EncodeAcceptError(1, SUCCESS)),
                                     Record(CoreCall(1, device_unlock, 999)));
                   },
                   Expect::DeviceError, static_cast<int>(vxi11::ErrorCode::InvalidLink)}),
    sfp_test::RowName());

// Without a socket, a record is answered as a connection's thread answers it.
TEST(Vxi11ServerAnswer, AnswersARecordAsAConnectionDoes) {
    using Channel = vxi11::Server::Channel;
    // Never started: Answer is called directly, with records that have no fragment header.
    vxi11::Server server(vxi11_test::LoopbackOptions());
    server.AddDevice("inst0", std::make_shared<vxi11_test::TestDevice>());
    Create_LinkParms parameters{};
    // Added as "inst0" but asked for in capitals, so the error of 0 below shows that case does not
    // matter. The cast only suits the field's type, as encoding just reads the string.
    parameters.device = const_cast<char*>("INST0");
    const vxi11::Server::Reply created =
        server.Answer(Channel::Core,
                      vxi11_test::CallOf(kXid, vxi11::kCoreProgram, 1, create_link, parameters), 1);
    EXPECT_FALSE(created.close);
    vxi11::Decoded<Create_LinkResp> link;
    ASSERT_TRUE(vxi11_test::ResultsOf(created.record, kXid, link));
    EXPECT_EQ(link.value.error, 0);
    EXPECT_EQ(server.LinkCount(), 1u);
    EXPECT_EQ(vxi11_test::AcceptState(
                  server.Answer(Channel::Abort, CoreCall(1, device_trigger, 1), 1).record),
              PROG_UNAVAIL)
        << "each channel serves its own program";
    // A reply calls for no answer, so the record is empty and the connection stays. The six bytes
    // of junk further down ask for a close instead.
    const vxi11::Server::Reply stray =
        server.Answer(Channel::Core, vxi11::rpc::EncodeAcceptError(1, SUCCESS), 1);
    EXPECT_TRUE(stray.record.empty());
    EXPECT_FALSE(stray.close);
    EXPECT_TRUE(server.Answer(Channel::Core, Bytes(kJunk.begin(), kJunk.begin() + 6), 1).close);
}

// Uses the parameterised fixture as a plain one, so GetParam() must not be called in this test.
TEST_F(HostileClients, ConnectionsPastTheLimitAreClosedAndOthersServedOnceTheyGo) {
    std::vector<vxi11::net::Socket> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(vxi11_test::ConnectLoopback(m_server.CorePort()));
        ASSERT_TRUE(idle.back().IsOpen());
    }
    // TCP can complete the connect before the server turns it away, so the socket opens even past
    // the limit and the refusal shows only as a close.
    vxi11::net::Socket extra = vxi11_test::ConnectLoopback(m_server.CorePort());
    ASSERT_TRUE(extra.IsOpen());
    EXPECT_TRUE(vxi11_test::ClosesWithin(extra.Fd(), 2s));
    idle.clear();
    // The closed connections' threads end and are reaped at the next accept.
    const auto start = Clock::now();
    // An attempt is itself an accept that can reap ended threads, so early ones may fail and a
    // later one succeed. The status is checked only on success or once 3 s have passed.
    while (true) {
        Link link;
        const ViStatus status = link.Open("127.0.0.1", "inst0", m_server.PortmapperPort(), 500);
        if (status == VI_SUCCESS || Clock::now() - start > 3s) {
            EXPECT_EQ(status, VI_SUCCESS);
            break;
        }
    }
    ExpectServed();
}

TEST_F(HostileClients, OneConnectionGetsNoMoreThanItsShareOfLinks) {
    vxi11::net::Socket greedy = vxi11_test::ConnectLoopback(m_server.CorePort());
    Create_LinkParms parameters{};
    parameters.device = const_cast<char*>("inst0");
    std::vector<std::int32_t> errors;
    // 40 requests on one connection, each waiting for its reply: 32 get a link and 8 are refused,
    // the last among them. A refusal is an error code inside a successful reply, so it is
    // collected and judged after the loop.
    for (std::uint32_t xid = 1; xid <= 40; ++xid) {
        ASSERT_TRUE(vxi11_test::SendAll(
            greedy.Fd(),
            Record(vxi11_test::CallOf(xid, vxi11::kCoreProgram, 1, create_link, parameters))));
        const std::optional<Bytes> reply = vxi11_test::ReceiveRecord(greedy.Fd());
        ASSERT_TRUE(reply);
        vxi11::Decoded<Create_LinkResp> created;
        ASSERT_TRUE(vxi11_test::ResultsOf(*reply, xid, created));
        errors.push_back(static_cast<std::int32_t>(created.value.error));
    }
    EXPECT_EQ(std::count(errors.begin(), errors.end(), 0), 32);
    EXPECT_EQ(errors.back(), static_cast<std::int32_t>(vxi11::ErrorCode::OutOfResources));
    // The greedy connection still holds its 32 links, so this shows that the limit leaves room for
    // other connections.
    ExpectServed();
    greedy.Close();
    const auto start = Clock::now();
    // No destroy_link was sent, so the links have to go with their connection. The server notices
    // the close in its own time, hence the polling for up to 3 s.
    while (m_server.LinkCount() != 0 && Clock::now() - start < 3s) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(m_server.LinkCount(), 0u);
}

} // namespace
