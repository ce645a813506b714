// The instrument protocol's server reading what a client sends: the record
// marking, the RPC call header and every procedure's arguments, on the core
// channel, the abort channel and the port mapper. The input's first byte
// chooses the channel; the rest is the client's byte stream, each record of
// which the server answers. Every answer must be a whole reply to its call.
#include "PeerStream.h"
#include "simulator/vxi11/Server.h"
#include "vxi11/Protocol.h"
#include "vxi11/Types.h"

#include <algorithm>
#include <memory>

namespace {

using fuzz::Require;
using Bytes = std::vector<std::uint8_t>;
using Channel = vxi11::Server::Channel;

constexpr std::uint32_t kMaxReceiveSize = 64;
constexpr std::uint32_t kSetUpXid = 0xF0F0F0F0u;

// A device that answers at once: it takes every byte, and gives a few more
// than asked for, which the server must not pass on.
class EagerDevice : public vxi11::Device {
public:
    vxi11::DeviceWrite Write(std::span<const std::uint8_t> data, bool, std::chrono::milliseconds,
                             std::stop_token) override {
        return {vxi11::ErrorCode::None, data.size()};
    }
    vxi11::DeviceRead Read(std::size_t most, std::optional<std::uint8_t> termChar,
                           std::chrono::milliseconds, std::stop_token) override {
        vxi11::DeviceRead read;
        read.data.assign(std::min<std::size_t>(most, 32) + 3, termChar.value_or('R'));
        read.end = most % 2 == 0;
        return read;
    }
    vxi11::ErrorCode ReadStb(std::uint8_t& stb) override {
        stb = 0x40;
        return vxi11::ErrorCode::None;
    }
    vxi11::ErrorCode Trigger() override { return vxi11::ErrorCode::None; }
    vxi11::ErrorCode Clear() override { return vxi11::ErrorCode::None; }
    vxi11::ErrorCode Remote() override { return vxi11::ErrorCode::None; }
    vxi11::ErrorCode Local() override { return vxi11::ErrorCode::None; }
};

std::uint32_t Word(const Bytes& record, std::size_t index) {
    const std::size_t at = 4 * index;
    return std::uint32_t{record[at]} << 24 | std::uint32_t{record[at + 1]} << 16 |
           std::uint32_t{record[at + 2]} << 8 | record[at + 3];
}

// The reply decodes whole as the reply to the call, with the results of its procedure.
template <class T>
void CheckReply(const Bytes& reply, std::uint32_t xid) {
    vxi11::Decoded<T> results;
    const vxi11::rpc::ReplyResult result =
        vxi11::rpc::DecodeReply(reply, xid, vxi11::Xdr<T>::kProc, &results.value);
    Require(result != vxi11::rpc::ReplyResult::Garbage, "a reply is a whole reply to its call");
}

void CheckRead(const Bytes& call, const Bytes& reply, std::uint32_t xid) {
    vxi11::rpc::CallDecoder decoder(call);
    vxi11::Decoded<Device_ReadParms> parameters;
    if (decoder.ReadHeader() != vxi11::rpc::CallDecoder::Header::Ok ||
        !decoder.Arguments(vxi11::Xdr<Device_ReadParms>::kProc, &parameters.value)) {
        return CheckReply<Device_ReadResp>(reply, xid);
    }
    vxi11::Decoded<Device_ReadResp> results;
    const vxi11::rpc::ReplyResult result =
        vxi11::rpc::DecodeReply(reply, xid, vxi11::Xdr<Device_ReadResp>::kProc, &results.value);
    Require(result != vxi11::rpc::ReplyResult::Garbage, "a reply is a whole reply to its call");
    if (result == vxi11::rpc::ReplyResult::Ok) {
        Require(results.value.data.data_len <= parameters.value.requestSize,
                "a read gives no more than was asked for");
    }
}

void CheckCoreReply(const Bytes& call, const Bytes& reply, std::uint32_t xid,
                    std::uint32_t procedure) {
    switch (procedure) {
    case create_link:
        return CheckReply<Create_LinkResp>(reply, xid);
    case device_write:
        return CheckReply<Device_WriteResp>(reply, xid);
    case device_read:
        return CheckRead(call, reply, xid);
    case device_readstb:
        return CheckReply<Device_ReadStbResp>(reply, xid);
    case device_docmd:
        return CheckReply<Device_DocmdResp>(reply, xid);
    default:
        return CheckReply<Device_Error>(reply, xid);
    }
}

void CheckPortmapperReply(const Bytes& reply, std::uint32_t xid, std::uint32_t procedure) {
    switch (procedure) {
    case PMAPPROC_NULL: {
        const vxi11::rpc::ReplyResult result =
            vxi11::rpc::DecodeReply(reply, xid, &vxi11::rpc::Void, nullptr);
        Require(result != vxi11::rpc::ReplyResult::Garbage, "a reply is a whole reply to its call");
        return;
    }
    case PMAPPROC_SET:
    case PMAPPROC_UNSET:
        return CheckReply<bool_t>(reply, xid);
    case PMAPPROC_DUMP: {
        pmaplist* list = nullptr;
        const vxi11::rpc::ReplyResult result =
            vxi11::rpc::DecodeReply(reply, xid, &vxi11::rpc::Proc<pmaplist*, xdr_pmaplist>, &list);
        vxi11::rpc::Free<pmaplist*, xdr_pmaplist>(list);
        Require(result != vxi11::rpc::ReplyResult::Garbage, "a reply is a whole reply to its call");
        return;
    }
    default:
        return CheckReply<u_long>(reply, xid);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size - 1 > fuzz::kMaxPeerBytes) {
        return 0;
    }
    const Channel channel = data[0] % 3 == 0   ? Channel::Core
                            : data[0] % 3 == 1 ? Channel::Abort
                                               : Channel::Portmapper;
    const std::uint64_t connection = (data[0] & 0x80) != 0 ? 2 : 1;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);

    vxi11::ServerOptions options;
    options.maxReceiveSize = kMaxReceiveSize;
    // One link at a time: no call waits for another link's lock, which only
    // another thread could end.
    options.maxLinks = 1;
    vxi11::Server server(options);
    server.AddDevice("inst0", std::make_shared<EagerDevice>());
    // Link 1 is open on connection 1, so that calls reach the device.
    Create_LinkParms link{};
    link.device = const_cast<char*>("inst0");
    const Bytes created =
        server
            .Answer(Channel::Core,
                    vxi11::rpc::EncodeCall({kSetUpXid, vxi11::kCoreProgram, 1, create_link},
                                           vxi11::Xdr<Create_LinkParms>::kProc, &link),
                    1)
            .record;
    Require(server.LinkCount() == 1 && !created.empty(), "the set-up link is made");

    // As the server reads a connection: its record limit, and record after record.
    const vxi11::net::RecordLimits limits{
        std::max<std::size_t>(kMaxReceiveSize, vxi11::kMaxDeviceName) + vxi11::kRecordOverhead};
    const fuzz::PeerStream stream(bytes);
    std::size_t at = 0;
    for (int i = 0; i < 16; ++i) {
        const auto record = fuzz::NextRecord(stream, bytes, at, limits);
        if (!record) {
            break;
        }
        const vxi11::Server::Reply reply = server.Answer(channel, *record, connection);
        Require(server.LinkCount() <= 1, "the links keep to their limit");
        if (reply.close) {
            Require(reply.record.empty(), "a connection that ends is not answered");
            break;
        }
        if (reply.record.empty()) {
            Require(record->size() >= 8 && Word(*record, 1) != 0, "only a reply goes unanswered");
            continue;
        }
        const std::uint32_t xid = Word(*record, 0);
        const std::uint32_t procedure = record->size() >= 24 ? Word(*record, 5) : 0xFFFFFFFFu;
        if (channel == Channel::Core) {
            CheckCoreReply(*record, reply.record, xid, procedure);
        } else if (channel == Channel::Abort) {
            CheckReply<Device_Error>(reply.record, xid);
        } else {
            CheckPortmapperReply(reply.record, xid, procedure);
        }
    }
    return 0;
}
