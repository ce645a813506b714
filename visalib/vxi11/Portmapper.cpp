/*
 * Finds the TCP port of an RPC program by asking the host's port mapper, with a fresh connection
 * and a single query for each lookup. The search functions reduce that lookup to a yes or no per
 * host and run the lookups of a host list in parallel batches, keeping the results in the order of
 * the list.
 */
#include "visalib/vxi11/Portmapper.h"

#include "visalib/vxi11/Exchange.h"
#include "vxi11/Protocol.h"
#include "vxi11/Types.h"

#include <algorithm>
#include <future>

namespace vxi11 {

namespace {

// A GETPORT reply is a header and one number, some 28 bytes; a longer record
// is garbage, refused unread.
constexpr std::size_t kMaxPortmapperReply = 1024;
// Hosts checked at once; a longer list takes a time-out for each this many.
constexpr std::size_t kMaxChecksAtOnce = 32;

} // namespace

ViStatus GetPort(const std::string& host, std::uint16_t portmapperPort, std::uint32_t program,
                 std::uint32_t version, ViUInt32 timeoutMs, std::uint16_t& port) {
    port = 0;
    const net::Deadline deadline = DeadlineOf(timeoutMs);
    net::Socket socket;
    if (const ViStatus connected = Connect(host, portmapperPort, deadline, socket);
        connected != VI_SUCCESS) {
        return connected;
    }
    pmap query{program, version, kProtocolTcp, 0};
    u_long answer = 0;
    const ExchangeResult result = Exchange(
        socket.Fd(), {0, kPortmapperProgram, kPortmapperVersion, PMAPPROC_GETPORT},
        Xdr<pmap>::kProc, &query, Xdr<u_long>::kProc, &answer, kMaxPortmapperReply, deadline);
    if (result.status != VI_SUCCESS) {
        // Here an unsupported call means that whatever listens on the port is no usable port
        // mapper, which counts as nothing found.
        return result.status == VI_ERROR_NSUP_OPER ? VI_ERROR_RSRC_NFOUND : result.status;
    }
    // Port 0 is the port mapper's way to say that the program is not registered.
    if (answer == 0) {
        return VI_ERROR_RSRC_NFOUND;
    }
    // The cast below would turn 65647 into port 111.
    if (answer > 0xFFFF) {
        return VI_ERROR_IO;
    }
    port = static_cast<std::uint16_t>(answer);
    return VI_SUCCESS;
}

bool HasCoreChannel(const std::string& host, std::uint16_t portmapperPort, ViUInt32 timeoutMs) {
    std::uint16_t port = 0;
    return GetPort(host, portmapperPort, kCoreProgram, kProgramVersion, timeoutMs, port) ==
           VI_SUCCESS;
}

// 70 hosts make batches of 32, 32 and 6, so at worst three time-outs pass.
std::vector<bool> HaveCoreChannels(const std::vector<std::string>& hosts,
                                   std::uint16_t portmapperPort, ViUInt32 timeoutMs) {
    std::vector<bool> found(hosts.size(), false);
    for (std::size_t first = 0; first < hosts.size(); first += kMaxChecksAtOnce) {
        const std::size_t last = std::min(hosts.size(), first + kMaxChecksAtOnce);
        std::vector<std::future<bool>> checks;
        for (std::size_t i = first; i < last; ++i) {
            // The async policy forces a thread per check; a deferred one would run them one after
            // another in get(). `i` is copied because the loop changes it.
            checks.push_back(std::async(std::launch::async, [&hosts, i, portmapperPort, timeoutMs] {
                return HasCoreChannel(hosts[i], portmapperPort, timeoutMs);
            }));
        }
        for (std::size_t i = first; i < last; ++i) {
            // Stored by the calling thread alone, since neighbouring elements of a vector<bool>
            // share memory and must not be written concurrently.
            found[i] = checks[i - first].get();
        }
    }
    return found;
}

} // namespace vxi11
