// One RPC call and its reply on a connected channel, in VISA statuses.
#pragma once

#include "visa/visadefs.h"
#include "vxi11/Net.h"
#include "vxi11/Rpc.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vxi11 {

struct ExchangeResult {
    ViStatus status;
    // False once the stream may be out of step (a part of a record sent or
    // read, or a reply that is not one): the channel is not used again.
    bool channelIntact;
};

// Sends the call (its xid is filled in here) and reads its reply (a record of at most maxReply
// bytes) by the deadline. VI_SUCCESS with `results` decoded, VI_ERROR_TMO, VI_ERROR_CONN_LOST,
// VI_ERROR_NSUP_OPER for a procedure the peer does not have, VI_ERROR_IO for anything malformed.
// The caller frees `results`.
ExchangeResult Exchange(int fd, const rpc::Call& procedure, xdrproc_t arguments,
                        const void* argumentObject, xdrproc_t results, void* resultObject,
                        std::size_t maxReply, const net::Deadline& deadline);

// What Exchange() makes of the reply record it read for the call `xid`:
// VI_SUCCESS with `results` decoded, VI_ERROR_NSUP_OPER for a program,
// version or procedure the peer lacks, VI_ERROR_IO for any other refusal and,
// with the channel out of step, for a record that is no reply to the call.
// The caller frees `results`.
ExchangeResult DecodeReplyRecord(std::span<const std::uint8_t> reply, std::uint32_t xid,
                                 xdrproc_t results, void* resultObject);

// The deadline of a VISA time-out: none for VI_TMO_INFINITE.
net::Deadline DeadlineOf(ViUInt32 timeoutMs);

// The status of a failed connection attempt.
ViStatus StatusOfConnect(net::IoResult result);

// Connects to host:port by the deadline, as a VISA status.
ViStatus Connect(const std::string& host, std::uint16_t port, const net::Deadline& deadline,
                 net::Socket& out);

} // namespace vxi11
