/*
 * Carries the calls of one device link over two TCP connections, a core channel for ordinary calls
 * and an abort channel connected when first needed. Open() has to succeed first: it asks the port
 * mapper for the core port, connects, creates the link and then stores the state. Later calls copy
 * the link id under the mutex, claim a channel by its busy mark and run the network exchange with
 * the mutex released. An abort can therefore go out while another thread is blocked on the core
 * channel. Close() ends such a call, destroys the link and resets the state.
 */
#include "visalib/vxi11/Link.h"

#include "visalib/vxi11/Exchange.h"
#include "visalib/vxi11/Portmapper.h"
#include "visalib/vxi11/Status.h"
#include "vxi11/Protocol.h"
#include "vxi11/Types.h"

#include <algorithm>
#include <atomic>

namespace vxi11 {

namespace {

// The largest reply record: a read's data and the rest.
constexpr std::size_t kMaxReply = kMaxData + kRecordOverhead;
// Replies that move no data and end nothing, after which a transfer gives up.
constexpr int kMaxIdleReplies = 16;
// How long Close() gives a call in progress to end, and destroy_link to answer.
constexpr ViUInt32 kCloseTimeoutMs = 2000;
// How often a call that goes on blocking the core channel is aborted again.
constexpr net::Milliseconds kAbortRetry(100);

// What is left of a VISA time-out, as a time-out again.
ViUInt32 Remaining(const net::Deadline& deadline) {
    if (deadline.IsNever()) {
        return VI_TMO_INFINITE;
    }
    // Capped one below VI_TMO_INFINITE, so that a long finite wait never turns into an endless
    // one.
    return static_cast<ViUInt32>(
        std::min<net::Milliseconds::rep>(deadline.Left().count(), VI_TMO_INFINITE - 1));
}

// The reply to a call with these time-outs is awaited this long.
net::Deadline ReplyDeadline(ViUInt32 ioMs, ViUInt32 lockMs) {
    if (ioMs == VI_TMO_INFINITE || lockMs == VI_TMO_INFINITE) {
        return net::Deadline::Never();
    }
    // Summed in 64 bits: an I/O time-out of 0xFFFFFFFE plus the grace of 1000 would wrap to 998 ms
    // in 32. Time-outs of 2000 and 0 give 3000 ms.
    return net::Deadline::After(
        net::Milliseconds(std::uint64_t{ioMs} + lockMs + Link::kReplyGraceMs));
}

// The counter is shared by all links of the process, and atomic so that links opened from several
// threads at once get different ids.
std::int32_t NextClientId() {
    static std::atomic<std::int32_t> id{1};
    return id.fetch_add(1);
}

} // namespace

Link::~Link() {
    // A destructor has no caller to tell; Close() frees everything whatever it returns.
    static_cast<void>(Close());
}

// Works in three steps: wait for the channel and mark it busy, run the exchange unlocked, then
// clear the mark. The mutex must stay free during the exchange, since Abort(), EndBusyCall() and
// Close() need it while a call is blocked.
template <class Exchanger>
ViStatus Link::OnChannel(Channel& channel, const net::Deadline& deadline, Exchanger exchange) {
    {
        std::unique_lock lock(m_mutex);
        const auto free = [&] {
            return !channel.busy;
        };
        // An endless deadline has Milliseconds::max() left, which wait_for() would overflow when
        // adding it to the clock, so it takes the plain wait.
        if (deadline.IsNever()) {
            m_idle.wait(lock, free);
        } else if (!m_idle.wait_for(lock, deadline.Left(), free)) {
            return VI_ERROR_TMO;
        }
        channel.busy = true;
    }
    // The busy mark keeps every other thread off the socket meanwhile.
    const ExchangeResult result = exchange(channel.socket);
    {
        std::lock_guard lock(m_mutex);
        channel.busy = false;
        // After a failed exchange a late reply could be taken for the next call's answer, so the
        // socket is not used again. It is closed under the mutex because Close() may shut the same
        // socket down from another thread.
        if (!result.channelIntact) {
            channel.socket.Close();
        }
    }
    // Both channels share this condition, as do EndBusyCall() and Close(). Waking a single thread
    // could pick one that waits for the other channel and leave the right one asleep.
    m_idle.notify_all();
    return result.status;
}

template <class Arguments, class Results>
ViStatus Link::CoreCall(std::uint32_t procedure, const Arguments& arguments, Results& results,
                        const net::Deadline& deadline) {
    return OnChannel(m_core, deadline, [&](net::Socket& socket) -> ExchangeResult {
        if (!socket.IsOpen()) {
            // An earlier failure closed the socket while the link still counts as open. Calls go
            // on failing this way until Close() and a new Open(), as nothing reconnects the core
            // channel.
            return {VI_ERROR_CONN_LOST, true};
        }
        return Exchange(socket.Fd(), {0, kCoreProgram, kProgramVersion, procedure},
                        Xdr<Arguments>::kProc, &arguments, Xdr<Results>::kProc, &results, kMaxReply,
                        deadline);
    });
}

ViStatus Link::Open(const std::string& host, const std::string& device,
                    std::uint16_t portmapperPort, ViUInt32 timeoutMs, bool lockDevice) {
    if (IsOpen()) {
        return VI_ERROR_RSRC_BUSY;
    }
    if (device.empty() || device.size() > kMaxDeviceName) {
        return VI_ERROR_INV_RSRC_NAME;
    }
    // One deadline covers the port lookup, the connection and the link creation, each step getting
    // what the ones before it left.
    const net::Deadline deadline = DeadlineOf(timeoutMs);
    std::uint16_t corePort = 0;
    if (const ViStatus found = GetPort(host, portmapperPort, kCoreProgram, kProgramVersion,
                                       Remaining(deadline), corePort);
        found != VI_SUCCESS) {
        return found;
    }
    // Kept local until the device has accepted the link, so a failed Open() leaves the members as
    // they were.
    net::Socket core;
    if (const ViStatus connected = Connect(host, corePort, deadline, core);
        connected != VI_SUCCESS) {
        return connected;
    }
    // The rest of the time serves as both the lock time-out and the base of the reply deadline.
    // With 5000 ms given and 1200 spent so far, the device may wait 3800 ms for the lock and the
    // reply is awaited for 4800.
    const ViUInt32 left = Remaining(deadline);
    Create_LinkParms parameters{};
    parameters.clientId = NextClientId();
    parameters.lockDevice = lockDevice ? TRUE : FALSE;
    parameters.lock_timeout = lockDevice ? left : 0;
    parameters.device = const_cast<char*>(device.c_str()); // encoding only reads it
    Decoded<Create_LinkResp> reply;
    const ExchangeResult created = Exchange(
        core.Fd(), {0, kCoreProgram, kProgramVersion, create_link}, Xdr<Create_LinkParms>::kProc,
        &parameters, Xdr<Create_LinkResp>::kProc, &reply.value, kMaxReply, ReplyDeadline(left, 0));
    if (created.status != VI_SUCCESS) {
        return created.status;
    }
    // The exchange itself worked, but the device may still refuse, for example because another
    // link holds the lock.
    if (const auto error = static_cast<ErrorCode>(reply.value.error); error != ErrorCode::None) {
        return StatusOf(error);
    }
    // A device that takes nothing could never be written to; the link the
    // server made goes with the connection.
    if (reply.value.maxRecvSize == 0) {
        return VI_ERROR_IO;
    }
    std::lock_guard lock(m_mutex);
    m_core.socket = std::move(core);
    // The next Abort() has to connect to this link's host and port, not reuse an older connection.
    m_abort.socket.Close();
    m_host = host;
    m_address = net::PeerAddress(m_core.socket.Fd());
    m_lid = static_cast<std::int32_t>(reply.value.lid);
    m_abortPort = reply.value.abortPort;
    // Where u_long has 64 bits, a plain cast would turn 0x100000000 into 0, and Write() would then
    // cut its data into empty chunks.
    m_maxReceiveSize =
        static_cast<std::uint32_t>(std::min<u_long>(reply.value.maxRecvSize, 0xFFFFFFFFu));
    m_open = true;
    return VI_SUCCESS;
}

bool Link::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

std::string Link::Address() const {
    std::lock_guard lock(m_mutex);
    return m_open ? m_address : std::string();
}

std::uint32_t Link::MaxReceiveSize() const {
    std::lock_guard lock(m_mutex);
    return m_maxReceiveSize;
}

// Gives a copy taken under the mutex. If Close() runs after it, the caller finds the core socket
// closed in CoreCall().
std::optional<std::int32_t> Link::OpenLink() const {
    std::lock_guard lock(m_mutex);
    if (!m_open) {
        return std::nullopt;
    }
    return m_lid;
}

// Each round sends the bytes from `written` on, so whatever the device left of a chunk is sent
// again in the next one. With 2500 bytes and a limit of 1024, a device that takes everything gets
// 1024, 1024 and 452 bytes, with END on the 452.
ViStatus Link::Write(std::span<const ViByte> data, bool end, ViUInt32 timeoutMs,
                     std::size_t& written) {
    written = 0;
    const std::optional<std::int32_t> lid = OpenLink();
    if (!lid) {
        return VI_ERROR_INV_OBJECT;
    }
    const std::size_t most = std::min<std::size_t>(MaxReceiveSize(), kMaxData);
    const net::Deadline overall = DeadlineOf(timeoutMs);
    int idle = 0;
    // The test comes last so that empty data still makes one transfer, which can carry END alone.
    do {
        const std::size_t chunk = std::min(data.size() - written, most);
        // If the device takes just a part of this chunk, the remainder is sent as a last chunk too
        // and carries END again.
        const bool last = written + chunk == data.size();
        const ViUInt32 io = Remaining(overall);
        Device_WriteParms parameters{};
        parameters.lid = *lid;
        parameters.io_timeout = io;
        parameters.flags = last && end ? kFlagEnd : 0;
        parameters.data.data_len = static_cast<u_int>(chunk);
        // Encoding only reads the data.
        parameters.data.data_val =
            const_cast<char*>(reinterpret_cast<const char*>(data.data() + written));
        Decoded<Device_WriteResp> reply;
        if (const ViStatus status =
                CoreCall(device_write, parameters, reply.value, ReplyDeadline(io, 0));
            status != VI_SUCCESS) {
            return status;
        }
        if (reply.value.size > chunk) {
            return VI_ERROR_IO; // took more than it was given: not a device's answer
        }
        // Counted before the error is looked at, so that `written` includes what the device took
        // in a failing transfer.
        written += reply.value.size;
        if (const auto error = static_cast<ErrorCode>(reply.value.error);
            error != ErrorCode::None) {
            return StatusOf(error);
        }
        // Without this limit, a device that keeps accepting nothing would hold an endless time-out
        // forever. The count runs over the whole transfer and is not reset by progress; an empty
        // chunk is exempt, as zero is its full size.
        if (reply.value.size == 0 && chunk > 0 && ++idle >= kMaxIdleReplies) {
            return VI_ERROR_IO;
        }
    } while (written < data.size());
    return VI_SUCCESS;
}

// Asks for data piece by piece and appends each reply at `count`. A reply that gives neither END
// nor the termination character as its reason just leads to the next request.
ViStatus Link::Read(std::span<ViByte> buffer, std::optional<ViByte> termChar, ViUInt32 timeoutMs,
                    std::size_t& count) {
    count = 0;
    const std::optional<std::int32_t> lid = OpenLink();
    if (!lid) {
        return VI_ERROR_INV_OBJECT;
    }
    const net::Deadline overall = DeadlineOf(timeoutMs);
    int idle = 0;
    // An empty buffer makes no call at all and returns VI_SUCCESS_MAX_CNT with a count of 0.
    while (count < buffer.size()) {
        const std::size_t request = std::min(buffer.size() - count, kMaxData);
        const ViUInt32 io = Remaining(overall);
        Device_ReadParms parameters{};
        parameters.lid = *lid;
        parameters.requestSize = request;
        parameters.io_timeout = io;
        parameters.flags = termChar ? kFlagTermCharSet : 0;
        parameters.termChar = termChar ? static_cast<char>(*termChar) : '\0';
        Decoded<Device_ReadResp> reply;
        if (const ViStatus status =
                CoreCall(device_read, parameters, reply.value, ReplyDeadline(io, 0));
            status != VI_SUCCESS) {
            return status;
        }
        const u_int size = reply.value.data.data_len;
        if (size > request) {
            return VI_ERROR_IO; // more than asked for: none of it is taken
        }
        // Done before the error check, so that data arriving together with an error, such as a
        // time-out, is kept and counted.
        std::copy_n(reinterpret_cast<const ViByte*>(reply.value.data.data_val), size,
                    buffer.data() + count);
        count += size;
        if (const auto error = static_cast<ErrorCode>(reply.value.error);
            error != ErrorCode::None) {
            return StatusOf(error);
        }
        // END is tested first, so a reply that ends with both END and the termination character
        // gives VI_SUCCESS. With END suppressed the same reply gives VI_SUCCESS_TERM_CHAR.
        if ((reply.value.reason & kReasonEnd) != 0 && !m_suppressEnd) {
            return VI_SUCCESS;
        }
        if (termChar && (reply.value.reason & kReasonTermChar) != 0) {
            return VI_SUCCESS_TERM_CHAR;
        }
        // With END suppressed, empty replies that carry END count as idle too, which stops the
        // loop on a device that has nothing more to say.
        if (size == 0 && ++idle >= kMaxIdleReplies) {
            return VI_ERROR_IO;
        }
    }
    return VI_SUCCESS_MAX_CNT;
}

// Transport failures come back first; the device's own error is read after an exchange that
// worked. `Results` needs an `error` member.
template <class Results, class MakeArguments>
ViStatus Link::OnLink(std::uint32_t procedure, MakeArguments make, Results& results,
                      const net::Deadline& deadline) {
    const std::optional<std::int32_t> lid = OpenLink();
    if (!lid) {
        return VI_ERROR_INV_OBJECT;
    }
    const auto arguments = make(*lid);
    if (const ViStatus status = CoreCall(procedure, arguments, results, deadline);
        status != VI_SUCCESS) {
        return status;
    }
    return StatusOf(static_cast<ErrorCode>(results.error));
}

// The zeros are the flags and the lock time-out: the device does not wait for another link's lock
// but answers at once.
ViStatus Link::Generic(std::uint32_t procedure, ViUInt32 timeoutMs) {
    Decoded<Device_Error> reply;
    return OnLink(
        procedure,
        [&](std::int32_t lid) {
            return Device_GenericParms{lid, 0, 0, timeoutMs};
        },
        reply.value, ReplyDeadline(timeoutMs, 0));
}

ViStatus Link::ReadStb(ViUInt16& stb, ViUInt32 timeoutMs) {
    Decoded<Device_ReadStbResp> reply;
    const ViStatus status = OnLink(
        device_readstb,
        [&](std::int32_t lid) {
            return Device_GenericParms{lid, 0, 0, timeoutMs};
        },
        reply.value, ReplyDeadline(timeoutMs, 0));
    // The caller gets 0 rather than a leftover byte when the call failed.
    stb = status == VI_SUCCESS ? reply.value.stb : 0;
    return status;
}

ViStatus Link::Trigger(ViUInt32 timeoutMs) {
    return Generic(device_trigger, timeoutMs);
}

// device_clear travels on the core channel and would queue behind a blocked call, so that call is
// ended first. Each of the two steps gets the full timeoutMs.
ViStatus Link::Clear(ViUInt32 timeoutMs) {
    if (const ViStatus ended = EndCallInProgress(timeoutMs); ended != VI_SUCCESS) {
        return ended;
    }
    return Generic(device_clear, timeoutMs);
}

ViStatus Link::EndCallInProgress(ViUInt32 timeoutMs) {
    // EndBusyCall() finds no busy channel on a closed link and would report success, so the link
    // is checked here.
    if (!OpenLink()) {
        return VI_ERROR_INV_OBJECT;
    }
    return EndBusyCall(DeadlineOf(timeoutMs));
}

ViStatus Link::Remote(ViUInt32 timeoutMs) {
    return Generic(device_remote, timeoutMs);
}

ViStatus Link::Local(ViUInt32 timeoutMs) {
    return Generic(device_local, timeoutMs);
}

// The wait happens in the device, so the lock time-out also extends the reply deadline: 10000 ms
// of waiting gives the reply 11000.
ViStatus Link::Lock(ViUInt32 lockTimeoutMs) {
    Decoded<Device_Error> reply;
    return OnLink(
        device_lock,
        [&](std::int32_t lid) {
            return Device_LockParms{lid, kFlagWaitLock, lockTimeoutMs};
        },
        reply.value, ReplyDeadline(0, lockTimeoutMs));
}

// The call carries just the link id, so timeoutMs bounds the wait for the channel and the reply
// and is not sent to the device.
ViStatus Link::Unlock(ViUInt32 timeoutMs) {
    Decoded<Device_Error> reply;
    return OnLink(
        device_unlock, [](std::int32_t lid) { return Device_Link{lid}; }, reply.value,
        ReplyDeadline(timeoutMs, 0));
}

ViStatus Link::Abort(ViUInt32 timeoutMs) {
    std::string host;
    std::uint16_t port = 0;
    Device_Link link = 0;
    {
        // Copied out in a block of its own, because OnChannel() locks the same mutex again and it
        // is not recursive.
        std::lock_guard lock(m_mutex);
        if (!m_open) {
            return VI_ERROR_INV_OBJECT;
        }
        host = m_host;
        port = m_abortPort;
        link = m_lid;
    }
    if (port == 0) {
        return VI_ERROR_NSUP_OPER;
    }
    const net::Deadline deadline = ReplyDeadline(timeoutMs, 0);
    Decoded<Device_Error> reply;
    const ViStatus status =
        OnChannel(m_abort, deadline, [&](net::Socket& socket) -> ExchangeResult {
            // The abort channel is opened at its first use.
            if (!socket.IsOpen()) {
                // Connecting under the channel's busy mark keeps two threads from opening it at
                // once. The connection then stays open for later aborts.
                if (const ViStatus connected = Connect(host, port, deadline, socket);
                    connected != VI_SUCCESS) {
                    return {connected, true};
                }
            }
            return Exchange(socket.Fd(), {0, kAbortProgram, kProgramVersion, device_abort},
                            Xdr<Device_Link>::kProc, &link, Xdr<Device_Error>::kProc, &reply.value,
                            kRecordOverhead, deadline);
        });
    if (status != VI_SUCCESS) {
        return status;
    }
    return StatusOf(static_cast<ErrorCode>(reply.value.error));
}

ViStatus Link::EndBusyCall(const net::Deadline& deadline) {
    std::unique_lock lock(m_mutex);
    while (m_core.busy) {
        if (deadline.Passed()) {
            return VI_ERROR_TMO;
        }
        // The blocked call needs the mutex to clear its busy mark, and Abort() locks it as well.
        lock.unlock();
        // An abort can come before the call reaches the device, or find it
        // just ended, so it is sent again until the channel is free. A device
        // without an abort channel leaves the call to end by its own time-out.
        const ViStatus aborted = Abort(std::min<ViUInt32>(Remaining(deadline), 1000));
        lock.lock();
        // Other failures, such as a time-out on the abort channel, are retried after at most 100
        // ms; the wait ends early once the channel is free.
        const net::Milliseconds wait = aborted == VI_ERROR_NSUP_OPER
                                           ? deadline.Left()
                                           : std::min(kAbortRetry, deadline.Left());
        m_idle.wait_for(lock, wait, [&] { return !m_core.busy; });
    }
    return VI_SUCCESS;
}

ViStatus Link::Close() {
    std::int32_t lid = 0;
    {
        // Closing twice is harmless, so the destructor can call this after an explicit Close().
        std::lock_guard lock(m_mutex);
        if (!m_open) {
            return VI_SUCCESS;
        }
        lid = m_lid;
    }
    const net::Deadline deadline = DeadlineOf(kCloseTimeoutMs);
    const ViStatus ended = EndBusyCall(deadline);
    if (ended != VI_SUCCESS) {
        // The call goes on: its channel is shut under it, so that it ends now.
        std::unique_lock lock(m_mutex);
        // Shutdown() makes the blocked poll or recv return but keeps the descriptor. Closing it
        // here could let its number be reused while the other thread still works with it.
        m_core.socket.Shutdown();
        m_idle.wait(lock, [&] { return !m_core.busy; });
    }
    const Device_Link link = lid;
    Decoded<Device_Error> reply;
    ViStatus destroyed = CoreCall(destroy_link, link, reply.value, deadline);
    if (destroyed == VI_SUCCESS) {
        destroyed = StatusOf(static_cast<ErrorCode>(reply.value.error));
    }
    {
        // Reset whatever the device answered, so that the object can be opened again even after a
        // failed destroy_link.
        std::lock_guard lock(m_mutex);
        m_core.socket.Close();
        m_abort.socket.Close();
        m_open = false;
        m_address.clear();
        m_lid = 0;
        m_abortPort = 0;
        m_maxReceiveSize = 0;
    }
    // A call that could not be ended in time is the earlier failure and hides the result of
    // destroy_link.
    return ended != VI_SUCCESS ? ended : destroyed;
}

} // namespace vxi11
