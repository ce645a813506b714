/*
 * Turns RPC calls and replies into XDR records and back, working on whole records in memory. The
 * encoders fill an rpc_msg and pass it to one template that sizes, allocates and writes it; an
 * empty vector is their sign of failure. For incoming calls, a CallDecoder keeps one stream over
 * the record, so ReadHeader must return Ok before Arguments goes on from where the header ended.
 * DecodeReply takes header and results in one pass. Decoding reads the caller's bytes in place, so
 * they must outlive a CallDecoder.
 */
#include "vxi11/Rpc.h"

#include "vxi11/Protocol.h"

#include <cstring>

namespace vxi11::rpc {

// The numbers that other code takes from Protocol.h are those of vxi11.x.
static_assert(kCoreProgram == DEVICE_CORE && kAbortProgram == DEVICE_ASYNC &&
              kInterruptProgram == DEVICE_INTR);
static_assert(kProgramVersion == DEVICE_CORE_VERSION && kProgramVersion == DEVICE_ASYNC_VERSION);
static_assert(kMaxData == VXI11_MAX_DATA && kMaxDeviceName == VXI11_MAX_DEVICE_NAME);
static_assert(kPortmapperProgram == PMAPPROG && kPortmapperVersion == PMAPVERS);

// Serves as the results routine of a message without a body: it moves no bytes and succeeds.
bool_t Void(XDR*, ...) {
    return TRUE;
}

namespace {

constexpr std::uint32_t kRpcVersion = 2;

// The message, then the body when there is one, into a buffer of exactly their size.
template <bool_t (*Header)(XDR*, rpc_msg*)>
std::vector<std::uint8_t> Encode(rpc_msg& message, xdrproc_t body, const void* object) {
    void* data = const_cast<void*>(object); // encoding only reads it
    const unsigned long headerSize = xdr_sizeof(&Proc<rpc_msg, Header>, &message);
    const unsigned long bodySize = body == nullptr ? 0 : xdr_sizeof(body, data);
    // A reply carries its results inside the header routine, so results that cannot be encoded
    // show up here as size zero.
    if (headerSize == 0) {
        return {};
    }
    // A body over its bounds sizes as zero; encoding it below then fails.
    std::vector<std::uint8_t> bytes(headerSize + bodySize);
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(bytes.data()), static_cast<u_int>(bytes.size()),
                  XDR_ENCODE);
    // The position must match the computed size, or the record would end in stray zero bytes. A
    // call without credentials has a 40-byte header; with a 4-byte argument, exactly 44 bytes must
    // be written.
    const bool encoded = Header(&xdrs, &message) && (body == nullptr || body(&xdrs, data)) &&
                         xdr_getpos(&xdrs) == bytes.size();
    xdr_destroy(&xdrs);
    if (!encoded) {
        bytes.clear();
    }
    return bytes;
}

// Fills what accepted replies share. The caller still sets the union member that belongs to the
// state: the results routine or the version range.
rpc_msg AcceptedReply(std::uint32_t xid, accept_stat state) {
    rpc_msg reply{};
    reply.rm_xid = xid;
    reply.rm_direction = REPLY;
    reply.rm_reply.rp_stat = MSG_ACCEPTED;
    reply.acpted_rply.ar_verf = _null_auth;
    reply.acpted_rply.ar_stat = state;
    return reply;
}

} // namespace

// With a null `arguments` the record is the header alone.
std::vector<std::uint8_t> EncodeCall(const Call& call, xdrproc_t arguments, const void* object) {
    rpc_msg message{};
    message.rm_xid = call.xid;
    message.rm_direction = CALL;
    message.rm_call.cb_rpcvers = kRpcVersion;
    message.rm_call.cb_prog = call.program;
    message.rm_call.cb_vers = call.version;
    message.rm_call.cb_proc = call.procedure;
    message.rm_call.cb_cred = _null_auth;
    message.rm_call.cb_verf = _null_auth;
    return Encode<xdr_callmsg>(message, arguments, object);
}

// The results are decoded into `object` by xdr_replymsg itself, and only when the accept state is
// SUCCESS. What their routine allocates stays the caller's to free, even after Garbage, since
// decoding may stop halfway.
ReplyResult DecodeReply(std::span<const std::uint8_t> record, std::uint32_t xid, xdrproc_t results,
                        void* object) {
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(const_cast<std::uint8_t*>(record.data())),
                  static_cast<u_int>(record.size()), XDR_DECODE);
    char verifier[MAX_AUTH_BYTES];
    rpc_msg reply{};
    // With a buffer given, the XDR library fills it instead of allocating one that would have to
    // be freed.
    reply.acpted_rply.ar_verf.oa_base = verifier;
    reply.acpted_rply.ar_results.where = static_cast<char*>(object);
    reply.acpted_rply.ar_results.proc = results;
    const bool decoded = xdr_replymsg(&xdrs, &reply);
    // Taken before the stream is destroyed. Bytes left over count only against a success: 4 extra
    // bytes after the results make it Garbage, while an error state is reported regardless.
    const bool whole = xdr_getpos(&xdrs) == record.size();
    xdr_destroy(&xdrs);
    if (!decoded || reply.rm_xid != xid) {
        return ReplyResult::Garbage;
    }
    if (reply.rm_reply.rp_stat != MSG_ACCEPTED) {
        return ReplyResult::Denied;
    }
    // The accept state as the number the peer sent, which may be none that
    // the enumeration names: read as an enumeration, it would be undefined.
    int state = 0;
    static_assert(sizeof state == sizeof reply.acpted_rply.ar_stat);
    std::memcpy(&state, &reply.acpted_rply.ar_stat, sizeof state);
    switch (state) {
    case SUCCESS:
        return whole ? ReplyResult::Ok : ReplyResult::Garbage;
    case PROG_UNAVAIL:
        return ReplyResult::ProgramUnavailable;
    case PROG_MISMATCH:
        return ReplyResult::ProgramMismatch;
    case PROC_UNAVAIL:
        return ReplyResult::ProcedureUnavailable;
    case GARBAGE_ARGS:
        return ReplyResult::GarbageArguments;
    case SYSTEM_ERR:
        return ReplyResult::SystemError;
    }
    return ReplyResult::Garbage;
}

CallDecoder::CallDecoder(std::span<const std::uint8_t> record) {
    xdrmem_create(&m_xdrs, reinterpret_cast<char*>(const_cast<std::uint8_t*>(record.data())),
                  static_cast<u_int>(record.size()), XDR_DECODE);
}

CallDecoder::~CallDecoder() {
    xdr_destroy(&m_xdrs);
}

CallDecoder::Header CallDecoder::ReadHeader() {
    // xdr_callmsg refuses a reply and another RPC version alike; they are told
    // apart first, since only the second is answered.
    std::uint32_t words[3];
    for (std::uint32_t& word : words) {
        if (!xdr_u_int32_t(&m_xdrs, &word)) {
            return Header::Garbage;
        }
    }
    // Kept before the other checks, so that a caller told RpcVersionMismatch has the xid to answer
    // with.
    m_call.xid = words[0];
    if (words[1] != CALL) {
        return Header::NotACall;
    }
    if (words[2] != kRpcVersion) {
        return Header::RpcVersionMismatch;
    }
    // The three words moved the stream to byte 12; xdr_callmsg needs the message from its start.
    if (!xdr_setpos(&m_xdrs, 0)) {
        return Header::Garbage;
    }
    rpc_msg message{};
    message.rm_call.cb_cred.oa_base = m_credentials;
    message.rm_call.cb_verf.oa_base = m_verifier;
    if (!xdr_callmsg(&m_xdrs, &message)) {
        return Header::Garbage;
    }
    m_call.program = static_cast<std::uint32_t>(message.rm_call.cb_prog);
    m_call.version = static_cast<std::uint32_t>(message.rm_call.cb_vers);
    m_call.procedure = static_cast<std::uint32_t>(message.rm_call.cb_proc);
    return Header::Ok;
}

// Valid only once, right after ReadHeader returned Ok, when the stream stands at the first
// argument byte.
bool CallDecoder::Arguments(xdrproc_t arguments, void* object) {
    return arguments(&m_xdrs, object) != FALSE;
}

std::vector<std::uint8_t> EncodeSuccess(std::uint32_t xid, xdrproc_t results, const void* object) {
    rpc_msg reply = AcceptedReply(xid, SUCCESS);
    reply.acpted_rply.ar_results.where = static_cast<char*>(const_cast<void*>(object));
    reply.acpted_rply.ar_results.proc = results;
    // No separate body is passed, as xdr_replymsg already writes the results through the routine
    // set above.
    return Encode<xdr_replymsg>(reply, nullptr, nullptr);
}

// For states without data of their own. PROG_MISMATCH needs EncodeProgramMismatch, because its
// version range shares a union with the results fields.
std::vector<std::uint8_t> EncodeAcceptError(std::uint32_t xid, accept_stat state) {
    rpc_msg reply = AcceptedReply(xid, state);
    reply.acpted_rply.ar_results.proc = &Void;
    return Encode<xdr_replymsg>(reply, nullptr, nullptr);
}

std::vector<std::uint8_t> EncodeProgramMismatch(std::uint32_t xid, std::uint32_t low,
                                                std::uint32_t high) {
    rpc_msg reply = AcceptedReply(xid, PROG_MISMATCH);
    reply.acpted_rply.ar_vers.low = low;
    reply.acpted_rply.ar_vers.high = high;
    return Encode<xdr_replymsg>(reply, nullptr, nullptr);
}

// A denied reply, unlike the accepted ones above: a call with RPC version 3 is told that versions
// 2 to 2 are spoken. DecodeReply reports such a reply as Denied.
std::vector<std::uint8_t> EncodeRpcMismatch(std::uint32_t xid) {
    rpc_msg reply{};
    reply.rm_xid = xid;
    reply.rm_direction = REPLY;
    reply.rm_reply.rp_stat = MSG_DENIED;
    reply.rjcted_rply.rj_stat = RPC_MISMATCH;
    reply.rjcted_rply.rj_vers.low = kRpcVersion;
    reply.rjcted_rply.rj_vers.high = kRpcVersion;
    return Encode<xdr_replymsg>(reply, nullptr, nullptr);
}

} // namespace vxi11::rpc
