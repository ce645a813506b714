/*
 * Runs one remote procedure call at a time over a connected socket and turns socket and RPC
 * outcomes into VISA statuses. Exchange() numbers the call, encodes it, writes it as one record,
 * reads one record back and hands that to DecodeReplyRecord() with the same number. Each result
 * also says whether the stream still stands at a record boundary, which decides if the caller may
 * send again.
 */
#include "visalib/vxi11/Exchange.h"

#include "vxi11/Protocol.h"

#include <atomic>
#include <chrono>

namespace vxi11 {

namespace {

ViStatus StatusOfTransfer(net::IoResult result) {
    switch (result) {
    case net::IoResult::Ok:
        return VI_SUCCESS;
    case net::IoResult::Timeout:
        return VI_ERROR_TMO;
    case net::IoResult::Closed:
        return VI_ERROR_CONN_LOST;
    default:
        return VI_ERROR_IO;
    }
}

std::uint32_t NextXid() {
    // Distinct across the links of a process, and unlike those of its last run.
    static std::atomic<std::uint32_t> xid{
        static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    // The counter is unsigned and wraps to 0 after 0xFFFFFFFF, so a long run needs no special
    // case.
    return xid.fetch_add(1);
}

} // namespace

ExchangeResult Exchange(int fd, const rpc::Call& procedure, xdrproc_t arguments,
                        const void* argumentObject, xdrproc_t results, void* resultObject,
                        std::size_t maxReply, const net::Deadline& deadline) {
    rpc::Call call = procedure;
    call.xid = NextXid();
    const std::vector<std::uint8_t> record = rpc::EncodeCall(call, arguments, argumentObject);
    // Nothing has been written at this point, so the channel stays usable.
    if (record.empty()) {
        return {VI_ERROR_INV_PARAMETER, true};
    }
    // The same deadline bounds the write and the read, so time spent sending shortens the wait for
    // the reply.
    if (const net::IoResult sent = net::WriteRecord(fd, record, deadline);
        sent != net::IoResult::Ok) {
        return {StatusOfTransfer(sent), false};
    }
    std::vector<std::uint8_t> reply;
    if (const net::IoResult got = net::ReadRecord(fd, reply, {maxReply}, deadline, std::nullopt);
        got != net::IoResult::Ok) {
        // After a time-out the reply may still arrive, and the next call on this channel would
        // read it as its own.
        return {StatusOfTransfer(got), false};
    }
    return DecodeReplyRecord(reply, call.xid, results, resultObject);
}

ExchangeResult DecodeReplyRecord(std::span<const std::uint8_t> reply, std::uint32_t xid,
                                 xdrproc_t results, void* resultObject) {
    switch (rpc::DecodeReply(reply, xid, results, resultObject)) {
    case rpc::ReplyResult::Ok:
        return {VI_SUCCESS, true};
    case rpc::ReplyResult::ProgramUnavailable:
    case rpc::ReplyResult::ProgramMismatch:
    case rpc::ReplyResult::ProcedureUnavailable:
        return {VI_ERROR_NSUP_OPER, true};
    case rpc::ReplyResult::Garbage:
        return {VI_ERROR_IO, false};
    default:
        // The peer answered this call, only with a refusal, so the next record starts cleanly.
        return {VI_ERROR_IO, true};
    }
}

net::Deadline DeadlineOf(ViUInt32 timeoutMs) {
    return timeoutMs == VI_TMO_INFINITE ? net::Deadline::Never()
                                        : net::Deadline::After(net::Milliseconds(timeoutMs));
}

ViStatus StatusOfConnect(net::IoResult result) {
    switch (result) {
    case net::IoResult::Ok:
        return VI_SUCCESS;
    case net::IoResult::NotFound:
    case net::IoResult::Refused:
        return VI_ERROR_RSRC_NFOUND;
    // A time-out, for example, falls through to VI_ERROR_TMO.
    default:
        return StatusOfTransfer(result);
    }
}

ViStatus Connect(const std::string& host, std::uint16_t port, const net::Deadline& deadline,
                 net::Socket& out) {
    return StatusOfConnect(net::ConnectTcp(host, port, deadline, out));
}

} // namespace vxi11
