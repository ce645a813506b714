// The instrument protocol's client reading what a port mapper or a device
// server answers: the record marking, the RPC reply and the results of each
// procedure the client calls. The input's first byte chooses the procedure;
// the rest is the byte stream from the server, each record of which is read
// as the reply to the call whose xid its first word names.
#include "PeerStream.h"
#include "visalib/vxi11/Exchange.h"
#include "vxi11/Protocol.h"
#include "vxi11/Types.h"

#include <iterator>
#include <numeric>

namespace {

using fuzz::Require;
using Bytes = std::vector<std::uint8_t>;

// A GETPORT reply is refused past this (Portmapper.cpp), a core channel's past
// a read's data and the rest (Link.cpp), the abort channel's and a
// registration's past the rest.
constexpr std::size_t kPortmapperLimit = 1024;
constexpr std::size_t kCoreLimit = vxi11::kMaxData + vxi11::kRecordOverhead;

std::uint32_t XidOf(const Bytes& record) {
    if (record.size() < 4) {
        return 0;
    }
    return std::uint32_t{record[0]} << 24 | std::uint32_t{record[1]} << 16 |
           std::uint32_t{record[2]} << 8 | record[3];
}

// What a decoded object tells of itself beyond its fixed fields.
template <class T>
void Touch(const T&, std::size_t) {}

void Touch(const Device_ReadResp& read, std::size_t recordSize) {
    Require(read.data.data_len <= recordSize, "read data lies within its record");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(read.data.data_val);
    // Every byte is read, so that ASan sees data that is not the record's.
    volatile unsigned sum = std::accumulate(bytes, bytes + read.data.data_len, 0u);
    static_cast<void>(sum);
}

template <class T>
void Check(const Bytes& record) {
    const std::uint32_t xid = XidOf(record);
    {
        vxi11::Decoded<T> other;
        const vxi11::ExchangeResult result =
            vxi11::DecodeReplyRecord(record, xid + 1, vxi11::Xdr<T>::kProc, &other.value);
        Require(result.status == VI_ERROR_IO && !result.channelIntact,
                "the reply to another call is not taken and ends the channel");
    }
    vxi11::Decoded<T> decoded;
    const vxi11::ExchangeResult result =
        vxi11::DecodeReplyRecord(record, xid, vxi11::Xdr<T>::kProc, &decoded.value);
    Require(result.status == VI_SUCCESS || result.status == VI_ERROR_IO ||
                result.status == VI_ERROR_NSUP_OPER,
            "a reply ends in success, an I/O error or an unsupported operation");
    Require(result.channelIntact || result.status == VI_ERROR_IO,
            "only a malformed reply ends the channel");
    if (result.status != VI_SUCCESS) {
        return;
    }
    Touch(decoded.value, record.size());
    // The results encode again, and what they encode to decodes to itself.
    const Bytes again = vxi11::rpc::EncodeSuccess(xid, vxi11::Xdr<T>::kProc, &decoded.value);
    Require(!again.empty(), "decoded results encode");
    vxi11::Decoded<T> redecoded;
    Require(vxi11::DecodeReplyRecord(again, xid, vxi11::Xdr<T>::kProc, &redecoded.value).status ==
                VI_SUCCESS,
            "encoded results decode");
    Require(vxi11::rpc::EncodeSuccess(xid, vxi11::Xdr<T>::kProc, &redecoded.value) == again,
            "results decode to what they encode");
}

// By the input's first byte: the port mapper's GETPORT, create_link,
// device_write, device_read, device_readstb, the calls that answer an error
// only, the abort channel's device_abort, and the port mapper's answer to a
// registration.
constexpr void (*kChecks[])(const Bytes&) = {Check<u_long>,
                                             Check<Create_LinkResp>,
                                             Check<Device_WriteResp>,
                                             Check<Device_ReadResp>,
                                             Check<Device_ReadStbResp>,
                                             Check<Device_Error>,
                                             Check<Device_Error>,
                                             Check<bool_t>};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size - 1 > fuzz::kMaxPeerBytes) {
        return 0;
    }
    const std::size_t procedure = data[0] % std::size(kChecks);
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const fuzz::PeerStream stream(bytes);
    const std::size_t limit = procedure == 0                     ? kPortmapperLimit
                              : procedure == 6 || procedure == 7 ? vxi11::kRecordOverhead
                                                                 : kCoreLimit;
    std::size_t at = 0;
    // A client reads one reply a call; a stream of several stands for the calls of a link.
    for (int i = 0; i < 8; ++i) {
        const auto record = fuzz::NextRecord(stream, bytes, at, {limit});
        if (!record) {
            break;
        }
        kChecks[procedure](*record);
    }
    return 0;
}
