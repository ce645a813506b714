/*
 * Serves devices to network clients as RPC programs: a core channel for device calls, an abort
 * channel that stops them and, when configured, a small port mapper over TCP and UDP. An acceptor
 * thread hands each connection to a thread of its own, which reads a record, has it decoded and
 * dispatched, and writes the reply. Calls that reach a device are admitted first, which finds the
 * link, waits for the device's lock and sets up a stop source, and are discharged afterwards. One
 * mutex guards links and locks and is released while a device works. Devices have to be added
 * before the server starts.
 */
#include "simulator/vxi11/Server.h"

#include "vxi11/Net.h"
#include "vxi11/Types.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

namespace vxi11 {

namespace {

using std::chrono::milliseconds;

// Device names are told apart without case, in ASCII whatever the locale.
std::string Folded(const std::string& name) {
    std::string folded = name;
    for (char& c : folded) {
        // Bytes outside A to Z stay as they are, so "GPIB0" and "gpib0" both become "gpib0", and
        // bytes of a multi-byte character are left alone.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

std::int32_t Code(ErrorCode error) {
    return static_cast<std::int32_t>(error);
}

// The largest datagram the port mapper reads; a larger one is not answered.
constexpr std::size_t kMaxDatagram = 8800;
// How long accepting pauses when the process is out of descriptors, so that it
// does not spin.
constexpr milliseconds kAcceptBackOff(100);
// Links one connection may have; the rest go to other clients.
constexpr std::size_t kMaxLinksPerConnection = 32;

// Watches a connection while one of its calls runs, and ends the call when the
// client hangs up: the connection's thread is in the device or a lock wait
// then and would not see it, and the link and its lock would outlive the
// client by the call's time-out, which may be weeks.
class HangUpWatch {
public:
    explicit HangUpWatch(int fd) : m_fd(fd) {}
    // The thread may be waiting on the condition variable or in poll(), so both are woken. The
    // flag is set under the mutex so that the thread cannot miss it between testing its condition
    // and going to sleep. The join has to come before the members go, since the thread uses them.
    ~HangUpWatch() {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_wake.Signal();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    HangUpWatch(const HangUpWatch&) = delete;
    HangUpWatch& operator=(const HangUpWatch&) = delete;

    // Hands the stop source of a call to the watching thread. A thread that has returned from
    // Run() stays joinable and is not started again, so later calls on that connection go
    // unwatched. Admit() calls this with the server's mutex held, so nothing that runs under this
    // class's mutex may take the server's.
    void Begin(std::shared_ptr<std::stop_source> call) {
        {
            std::lock_guard lock(m_mutex);
            m_call = std::move(call);
            // Started with the first call: a connection that makes none costs no thread.
            if (!m_thread.joinable()) {
                m_thread = std::thread([this] { Run(); });
            }
        }
        m_changed.notify_all();
    }

    // Has to follow each Begin(), whether or not the call got as far as the device. The call is
    // dropped before the pipe is signalled, so that the thread, once out of poll(), finds no call
    // and goes back to waiting.
    void End() {
        {
            std::lock_guard lock(m_mutex);
            m_call.reset();
        }
        m_wake.Signal();
    }

private:
    // Alternates between two waits: on the condition variable while no call runs, and in poll() on
    // the socket and the wake pipe while one does. The mutex is free during both, so Begin() and
    // End() do not block behind a wait.
    void Run() {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_changed.wait(lock, [&] { return m_quit || m_call; });
            if (m_quit) {
                return;
            }
            // A share of its own keeps the stop source alive during poll(), when End() may drop
            // the member.
            const std::shared_ptr<std::stop_source> call = m_call;
            lock.unlock();
            // Only a hang-up, not a request that comes early, ends the call.
            pollfd fds[2] = {{m_fd, POLLRDHUP, 0}, {m_wake.ReadFd(), POLLIN, 0}};
            // No time-out is needed: a hang-up ends the wait through the socket, and End() or the
            // destructor through the pipe.
            const int ready = ::poll(fds, 2, -1);
            lock.lock();
            if (ready < 0 && errno != EINTR) {
                return; // calls go on unwatched, ending by their own time-outs
            }
            // poll() reports POLLERR and POLLHUP without being asked, so a connection reset counts
            // here as well as an orderly close. POLLRDHUP is also raised when the client shuts
            // down just its sending side.
            if (ready > 0 && fds[0].revents != 0) {
                call->request_stop();
                return; // the connection is over
            }
            // The pipe is emptied before the state is tested again at the top of the loop. As the
            // state is changed before the pipe is signalled, a signal swallowed here has its
            // change seen there. A signal left over from an earlier call costs one extra turn,
            // after which the same call is watched again.
            m_wake.Clear();
        }
    }

    const int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::shared_ptr<std::stop_source> m_call;
    bool m_quit = false;
    net::StopPipe m_wake;
    std::thread m_thread;
};

// How long a registration with another port mapper may take.
constexpr milliseconds kRegistrationTimeout(2000);

// Sets or unsets a mapping in the port mapper on this machine at `port`.
// False with the reason in `error` when it is not done.
bool Map(std::uint16_t port, std::uint32_t procedure, const pmap& mapping, std::string& error) {
    // One deadline spans connecting, sending and reading, so the whole exchange takes at most 2000
    // ms, not 2000 ms for each step.
    const net::Deadline deadline = net::Deadline::After(kRegistrationTimeout);
    net::Socket socket;
    std::vector<std::uint8_t> reply;
    net::IoResult result = net::ConnectTcp("127.0.0.1", port, deadline, socket);
    if (result == net::IoResult::Ok) {
        // The transaction id can be a constant, since this is the one call made on a fresh
        // connection. The reply is checked against the same 1 below.
        const std::vector<std::uint8_t> call = rpc::EncodeCall(
            {1, kPortmapperProgram, kPortmapperVersion, procedure}, Xdr<pmap>::kProc, &mapping);
        result = net::WriteRecord(socket.Fd(), call, deadline);
    }
    if (result == net::IoResult::Ok) {
        result = net::ReadRecord(socket.Fd(), reply, {kRecordOverhead}, deadline, std::nullopt);
    }
    // Each step ran only if the one before succeeded, so `result` holds the first failure.
    if (result != net::IoResult::Ok) {
        error = net::Describe(result);
        return false;
    }
    Decoded<bool_t> done;
    if (rpc::DecodeReply(reply, 1, Xdr<bool_t>::kProc, &done.value) != rpc::ReplyResult::Ok) {
        error = "not a port mapper's answer";
        return false;
    }
    if (done.value == FALSE) {
        // Register() compares the error with this exact text to add its hint, so the two have to
        // change together.
        error = "refused";
        return false;
    }
    return true;
}

// The client a call comes from.
struct Client {
    // Ties links to the connection that made them. Accepted connections are numbered from 1, and 0
    // is used for datagrams, which have no connection.
    std::uint64_t connection;
    HangUpWatch* watch; // none on the channels without device calls
};

} // namespace

// The sockets and ports are set by Start() before the acceptor runs, and the sockets are closed by
// Stop() after the threads are joined, so the serving threads read them without the mutex.
struct Server::Impl {
    struct DeviceEntry {
        std::shared_ptr<Device> device; // shared by every link, or
        DeviceFactory makeForLink;      // one made for each link
        std::int32_t lockOwner = 0;     // the lid that holds the lock, or 0
    };
    struct LinkEntry {
        // Points into `devices`. Nodes of a std::map do not move, so the pointer holds even after
        // the link itself has been erased, which Admit() relies on.
        DeviceEntry* entry;
        std::shared_ptr<Device> device;
        std::uint64_t connection;
        // Shared with the thread that runs the call, so that an abort, a destroyed link or a
        // stopping server can end the call from another thread.
        std::shared_ptr<std::stop_source> call; // the call in progress, if any
    };
    struct Connection {
        std::thread thread;
        // Set by the connection's thread as its last act and read by the acceptor without a lock,
        // hence atomic.
        std::atomic<bool> done{false};
    };
    // A call admitted to a device: the device, and the abort that ends it.
    struct Admission {
        ErrorCode error = ErrorCode::None;
        // This and `abort` are set only when `error` is None. The share keeps the device alive for
        // the call even if its link is destroyed meanwhile.
        std::shared_ptr<Device> device;
        std::shared_ptr<std::stop_source> abort;
    };

    explicit Impl(ServerOptions o) : options(std::move(o)) {
        // The value is told to clients in CreateLink(), checked on each write and used to size
        // records, so it is settled once here. A setting of 0 becomes 1, and one above kMaxData
        // becomes kMaxData.
        options.maxReceiveSize = std::clamp<std::uint32_t>(options.maxReceiveSize, 1,
                                                           static_cast<std::uint32_t>(kMaxData));
    }

    ServerOptions options;
    std::map<std::string, DeviceEntry> devices; // by folded name; fixed once started

    mutable std::mutex mutex;            // guards the links, the locks, `stopping` and `failure`
    std::condition_variable_any changed; // a lock freed, a link gone
    std::map<std::int32_t, LinkEntry> links;
    std::int32_t nextLid = 1;
    std::stop_source stopping;
    std::string failure;

    net::StopPipe stopPipe;
    net::Socket coreListener;
    net::Socket abortListener;
    net::Socket portmapperTcp;
    net::Socket portmapperUdp;
    std::uint16_t corePort = 0;
    std::uint16_t abortPort = 0;
    std::uint16_t portmapperPort = 0;
    std::thread acceptor;
    std::list<Connection> connections; // the acceptor's, and Stop()'s after it
    std::uint64_t nextConnection = 1;
    bool started = false;

    bool Start(std::string& error);
    void Stop();
    // The mappings of this server's channels, for another port mapper.
    std::vector<pmap> Mappings() const;
    bool Register(std::string& error);
    void Unregister();

    void AcceptLoop();
    void AcceptOne(int listener, Channel channel);
    void AnswerDatagram();
    void Serve(Channel channel, net::Socket socket, std::uint64_t connection);
    Reply Answer(Channel channel, std::span<const std::uint8_t> record, const Client& client);
    std::vector<std::uint8_t> CoreCall(rpc::CallDecoder& decoder, const rpc::Call& call,
                                       const Client& client);
    std::vector<std::uint8_t> AbortCall(rpc::CallDecoder& decoder, const rpc::Call& call);
    std::vector<std::uint8_t> PortmapperCall(rpc::CallDecoder& decoder, const rpc::Call& call);

    Create_LinkResp CreateLink(const Create_LinkParms& parameters, std::uint64_t connection);
    ErrorCode DestroyLink(std::int32_t lid);
    void DropLinksOf(std::uint64_t connection);
    void Forget(std::map<std::int32_t, LinkEntry>::iterator link);
    Admission Admit(const Client& client, std::int32_t lid, std::int32_t flags, u_long lockTimeout,
                    bool takeLock);
    void Discharge(const Client& client, std::int32_t lid,
                   const std::shared_ptr<std::stop_source>& abort);
    ErrorCode OnDevice(const Client& client, std::int32_t lid, std::int32_t flags,
                       u_long lockTimeout,
                       const std::function<ErrorCode(Device&, std::stop_token)>& work);
    ErrorCode Lock(const Client& client, const Device_LockParms& parameters);
    ErrorCode Unlock(std::int32_t lid);
    ErrorCode Abort(std::int32_t lid);
    ErrorCode LinkExists(std::int32_t lid) const;
    std::uint16_t PortOf(const pmap& mapping) const;
};

namespace {

// Decodes a procedure's arguments, has `handler` make its results, and encodes
// them; garbage arguments are answered as such.
template <class Arguments, class Results, class Handler>
std::vector<std::uint8_t> Procedure(rpc::CallDecoder& decoder, std::uint32_t xid,
                                    Handler&& handler) {
    Decoded<Arguments> arguments;
    if (!decoder.Arguments(Xdr<Arguments>::kProc, &arguments.value)) {
        return rpc::EncodeAcceptError(xid, GARBAGE_ARGS);
    }
    // The decoded arguments live until this function returns, so a handler may use their bytes in
    // place without copying them.
    const Results results = handler(arguments.value);
    return rpc::EncodeSuccess(xid, Xdr<Results>::kProc, &results);
}

Device_Error ErrorOf(ErrorCode code) {
    return Device_Error{Code(code)};
}

} // namespace

// The order matters: the ports must be bound before Register() can name them, and the acceptor
// starts last, so a failed start leaves no thread running. `started` has no lock, so Start() and
// Stop() must not run at the same time.
bool Server::Impl::Start(std::string& error) {
    if (started) {
        error = "the server runs already";
        return false;
    }
    if (!stopPipe.IsOpen()) {
        error = "no pipe for stopping";
        return false;
    }
    if (!net::ListenTcp(options.address, options.corePort, coreListener, corePort, error) ||
        !net::ListenTcp(options.address, options.abortPort, abortListener, abortPort, error)) {
        error = "core and abort channels: " + error;
        return false;
    }
    if (options.portmapperPort) {
        // TCP first, so that a free port it is given is the UDP port too.
        if (!net::ListenTcp(options.address, *options.portmapperPort, portmapperTcp, portmapperPort,
                            error) ||
            !net::BindUdp(options.address, portmapperPort, portmapperUdp, portmapperPort, error)) {
            error = "port mapper: " + error;
            return false;
        }
    }
    if (options.registerWith && !Register(error)) {
        error = "registering with the port mapper at port " +
                std::to_string(*options.registerWith) + ": " + error;
        return false;
    }
    acceptor = std::thread([this] { AcceptLoop(); });
    started = true;
    return true;
}

std::vector<pmap> Server::Impl::Mappings() const {
    return {{kCoreProgram, kProgramVersion, kProtocolTcp, corePort},
            {kAbortProgram, kProgramVersion, kProtocolTcp, abortPort}};
}

// Registers all the mappings or, as far as the port mapper cooperates, none of them.
bool Server::Impl::Register(std::string& error) {
    const std::vector<pmap> mappings = Mappings();
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        if (!Map(*options.registerWith, PMAPPROC_SET, mappings[i], error)) {
            // A port mapper refuses a program that another server has mapped.
            if (error == "refused") {
                error += " (does another server serve the protocol here?)";
            }
            // Takes back what was registered before the failure: if the abort program is refused
            // at i = 1, the core program at j = 0 is unset. `undone` is a separate string so that
            // the first reason stays in `error`.
            for (std::size_t j = 0; j < i; ++j) {
                std::string undone;
                if (!Map(*options.registerWith, PMAPPROC_UNSET, mappings[j], undone)) {
                    error += "; and unregistering again: " + undone;
                }
            }
            return false;
        }
    }
    return true;
}

// Needs `options.registerWith` to be set. Stop() returns nothing, so a failure is kept for
// Failure() to report, the last one replacing any earlier. One failure does not keep the other
// mapping from being tried. The mutex is not held during Map(), which may take seconds.
void Server::Impl::Unregister() {
    for (const pmap& mapping : Mappings()) {
        std::string error;
        if (!Map(*options.registerWith, PMAPPROC_UNSET, mapping, error)) {
            std::lock_guard lock(mutex);
            failure = "unregistering from the port mapper: " + error;
        }
    }
}

// Does nothing on a server that is not running, so it can be called again, as the destructor does
// after an explicit stop.
void Server::Impl::Stop() {
    if (!started) {
        return;
    }
    {
        // Admit() tests `stopping` and enters its stop source into the link under this same mutex.
        // A call is therefore either in the table and stopped here, or comes later and is turned
        // away.
        std::lock_guard lock(mutex);
        stopping.request_stop();
        for (auto& [lid, link] : links) {
            if (link.call) {
                link.call->request_stop();
            }
        }
    }
    changed.notify_all();
    // The signal is left in the pipe, because the acceptor and the connection threads all watch
    // the same descriptor and each has to see it.
    stopPipe.Signal();
    // The acceptor must be gone before `connections` is touched: the list has no lock and belongs
    // to that thread until then.
    acceptor.join();
    for (Connection& connection : connections) {
        // Waits until a device call in progress returns, so stopping is as quick as the device is
        // to heed its stop token.
        connection.thread.join();
    }
    connections.clear();
    // The mappings are withdrawn while the ports are still held, so that the port mapper does not
    // direct clients to ports that another program may have taken by then.
    if (options.registerWith) {
        Unregister();
    }
    coreListener.Close();
    abortListener.Close();
    portmapperTcp.Close();
    portmapperUdp.Close();
    started = false;
}

// Runs on the acceptor thread, which alone uses `connections` while it lives. Port mapper
// datagrams are answered here too, without a thread of their own, as those answers involve no
// device and no waiting for a lock.
void Server::Impl::AcceptLoop() {
    struct Listener {
        int fd;
        Channel channel;
    };
    const Listener listeners[] = {{coreListener.Fd(), Channel::Core},
                                  {abortListener.Fd(), Channel::Abort},
                                  {portmapperTcp.Fd(), Channel::Portmapper}};
    while (true) {
        pollfd fds[5] = {{stopPipe.ReadFd(), POLLIN, 0},
                         {listeners[0].fd, POLLIN, 0},
                         {listeners[1].fd, POLLIN, 0},
                         {listeners[2].fd, POLLIN, 0},
                         {portmapperUdp.Fd(), POLLIN, 0}};
        // poll() passes over the negative descriptors of a missing port mapper.
        if (::poll(fds, 5, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            // The text is made before the mutex is taken, as locking may change errno.
            const std::string reason = std::string("poll: ") + std::strerror(errno);
            std::lock_guard lock(mutex);
            failure = reason;
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        // Finished threads are joined when something next wakes the loop. This comes before
        // accepting, so that they no longer count towards maxConnections in AcceptOne(). The join
        // is short, since `done` is the last thing a thread sets.
        connections.remove_if([](Connection& connection) {
            if (!connection.done) {
                return false;
            }
            connection.thread.join();
            return true;
        });
        for (int i = 0; i < 3; ++i) {
            // Slot 0 of `fds` is the stop pipe, so listener i is found in slot i + 1.
            if (fds[i + 1].revents != 0) {
                AcceptOne(listeners[i].fd, listeners[i].channel);
            }
        }
        if (fds[4].revents != 0) {
            AnswerDatagram();
        }
    }
}

void Server::Impl::AcceptOne(int listener, Channel channel) {
    net::Socket socket;
    if (!net::Accept(listener, socket)) {
        // With these errors the client stays in the queue and poll() would report it again at
        // once. The pause waits on the stop pipe instead of sleeping, so that Stop() can cut it
        // short.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            static_cast<void>(
                net::WaitReadable(stopPipe.ReadFd(), net::Deadline::After(kAcceptBackOff)));
        }
        return;
    }
    if (connections.size() >= options.maxConnections) {
        return; // closed at once: the client sees its connection end
    }
    // The entry is made before its thread, which keeps a reference to it. Elements of a std::list
    // do not move when others are added or removed, so the reference stays good.
    Connection& connection = connections.emplace_back();
    const std::uint64_t id = nextConnection++;
    connection.thread =
        std::thread([this, channel, id, &connection, socket = std::move(socket)]() mutable {
            // Serve() takes the socket over, so by the time `done` is set the links are dropped
            // and the connection is closed.
            Serve(channel, std::move(socket), id);
            connection.done = true;
        });
}

void Server::Impl::AnswerDatagram() {
    std::uint8_t datagram[kMaxDatagram];
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    // MSG_TRUNC makes recvfrom() return the datagram's real length even when the buffer is
    // smaller. A datagram of 9000 bytes gives 9000, which is over 8800 and shows that it was cut
    // short.
    const ssize_t size = ::recvfrom(portmapperUdp.Fd(), datagram, sizeof datagram, MSG_TRUNC,
                                    reinterpret_cast<sockaddr*>(&from), &length);
    if (size <= 0 || static_cast<std::size_t>(size) > sizeof datagram) {
        return; // nothing, or cut short: not answered
    }
    const Reply reply = Answer(Channel::Portmapper,
                               std::span(datagram, static_cast<std::size_t>(size)), {0, nullptr});
    if (!reply.record.empty()) {
        // A datagram that does not go is the client's to ask again.
        static_cast<void>(::sendto(portmapperUdp.Fd(), reply.record.data(), reply.record.size(),
                                   MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), length));
    }
}

// Runs on the connection's own thread and answers one call before it reads the next. A client
// whose call is held up therefore cannot end it on this connection, and needs the abort channel
// for that.
void Server::Impl::Serve(Channel channel, net::Socket socket, std::uint64_t connection) {
    net::EnableKeepAlive(socket.Fd());
    // A small maxReceiveSize must not shut out create_link: even when it is 1, a record with a
    // device name of kMaxDeviceName still fits.
    const net::RecordLimits limits{std::max<std::size_t>(options.maxReceiveSize, kMaxDeviceName) +
                                   kRecordOverhead};
    // Declared after the socket parameter and so destroyed before it: the watching thread is
    // joined while the descriptor is still open and cannot end up polling a reused one.
    HangUpWatch watch(socket.Fd());
    const Client client{connection, channel == Channel::Core ? &watch : nullptr};
    std::vector<std::uint8_t> record;
    // The next call is awaited without a deadline, since a client may stay idle between calls. The
    // stop pipe ends the wait when the server stops.
    while (net::ReadRecord(socket.Fd(), record, limits, net::Deadline::Never(),
                           options.recordTimeout, stopPipe.ReadFd()) == net::IoResult::Ok) {
        const Reply reply = Answer(channel, record, client);
        if (reply.close) {
            break;
        }
        if (!reply.record.empty() &&
            net::WriteRecord(socket.Fd(), reply.record, net::Deadline::After(options.sendTimeout),
                             stopPipe.ReadFd()) != net::IoResult::Ok) {
            break;
        }
    }
    // This frees the locks of a client that left without unlocking or destroying its links. The
    // other channels create no links.
    if (channel == Channel::Core) {
        DropLinksOf(connection);
    }
}

// Checks the header, the program and the version in that order, and leaves the procedure number to
// the channel's own function. An empty record in the result tells the caller to send nothing, and
// `close` tells it to end the connection.
Server::Reply Server::Impl::Answer(Channel channel, std::span<const std::uint8_t> record,
                                   const Client& client) {
    rpc::CallDecoder decoder(record);
    switch (decoder.ReadHeader()) {
    case rpc::CallDecoder::Header::Ok:
        break;
    case rpc::CallDecoder::Header::NotACall:
        return {}; // a stray reply asks nothing
    case rpc::CallDecoder::Header::RpcVersionMismatch:
        return {rpc::EncodeRpcMismatch(decoder.GetCall().xid)};
    case rpc::CallDecoder::Header::Garbage:
        return {{}, true};
    }
    const rpc::Call& call = decoder.GetCall();
    const std::uint32_t program = channel == Channel::Core    ? kCoreProgram
                                  : channel == Channel::Abort ? kAbortProgram
                                                              : kPortmapperProgram;
    const std::uint32_t version =
        channel == Channel::Portmapper ? kPortmapperVersion : kProgramVersion;
    if (call.program != program) {
        return {rpc::EncodeAcceptError(call.xid, PROG_UNAVAIL)};
    }
    if (call.version != version) {
        // One version is served for each program, so it is given as both the lowest and the
        // highest.
        return {rpc::EncodeProgramMismatch(call.xid, version, version)};
    }
    std::vector<std::uint8_t> reply = channel == Channel::Core    ? CoreCall(decoder, call, client)
                                      : channel == Channel::Abort ? AbortCall(decoder, call)
                                                                  : PortmapperCall(decoder, call);
    // An empty reply would be taken as nothing to send and leave the client waiting, so it is
    // turned into an error reply.
    if (reply.empty()) {
        reply = rpc::EncodeAcceptError(call.xid, SYSTEM_ERR);
    }
    return {std::move(reply)};
}

std::vector<std::uint8_t> Server::Impl::CoreCall(rpc::CallDecoder& decoder, const rpc::Call& call,
                                                 const Client& client) {
    const std::uint32_t xid = call.xid;
    // Shared by the procedures that take the generic parameters and return just an error. The stop
    // token is not passed on to the device, so an abort can cut short the wait for the lock but is
    // not seen by the operation itself.
    const auto generic = [&](auto work) {
        return Procedure<Device_GenericParms, Device_Error>(
            decoder, xid, [&](const Device_GenericParms& p) {
                return ErrorOf(OnDevice(
                    client, static_cast<std::int32_t>(p.lid), static_cast<std::int32_t>(p.flags),
                    p.lock_timeout, [&](Device& device, std::stop_token) { return work(device); }));
            });
    };
    switch (call.procedure) {
    case create_link:
        return Procedure<Create_LinkParms, Create_LinkResp>(
            decoder, xid,
            [&](const Create_LinkParms& p) { return CreateLink(p, client.connection); });
    case device_write:
        return Procedure<Device_WriteParms, Device_WriteResp>(
            decoder, xid, [&](const Device_WriteParms& p) {
                Device_WriteResp response{};
                // Tested before the link is looked up, so an oversized write gets this error even
                // with an unknown lid, and no part of it reaches the device.
                if (p.data.data_len > options.maxReceiveSize) {
                    response.error = Code(ErrorCode::Parameter);
                    return response;
                }
                const std::span data(reinterpret_cast<const std::uint8_t*>(p.data.data_val),
                                     p.data.data_len);
                response.error = Code(OnDevice(
                    client, static_cast<std::int32_t>(p.lid), static_cast<std::int32_t>(p.flags),
                    p.lock_timeout, [&](Device& device, std::stop_token abort) {
                        const DeviceWrite written =
                            device.Write(data, (p.flags & kFlagEnd) != 0,
                                         milliseconds(p.io_timeout), std::move(abort));
                        // Set whatever the outcome, so that a client learns how much was taken
                        // before, say, a time-out. The minimum keeps the count within what was
                        // sent: a device that reports 12 for 10 bytes is answered as 10.
                        response.size = std::min(written.accepted, data.size());
                        return written.error;
                    }));
                return response;
            });
    case device_read: {
        // Declared outside the handler because the response merely points at these bytes, and
        // Procedure() encodes it after the handler has returned.
        DeviceRead read; // its data is encoded in the reply
        return Procedure<Device_ReadParms, Device_ReadResp>(
            decoder, xid, [&](const Device_ReadParms& p) {
                const std::size_t most = std::min<std::size_t>(p.requestSize, kMaxData);
                std::optional<std::uint8_t> termChar;
                if ((p.flags & kFlagTermCharSet) != 0) {
                    termChar = static_cast<std::uint8_t>(p.termChar);
                }
                Device_ReadResp response{};
                const ErrorCode error = OnDevice(
                    client, static_cast<std::int32_t>(p.lid), static_cast<std::int32_t>(p.flags),
                    p.lock_timeout, [&](Device& device, std::stop_token abort) {
                        read = device.Read(most, termChar, milliseconds(p.io_timeout),
                                           std::move(abort));
                        return read.error;
                    });
                // A client is never sent more than it asked for.
                if (read.data.size() > most) {
                    read.data.resize(most);
                }
                response.error = Code(error);
                // The reasons are bits and may come together: with a request for 4 bytes, a
                // termination character of '\n' and a message "1.5\n" that ends there, all three
                // are set. A request for 0 bytes that succeeds gives the request count reason, as
                // 0 equals 0. After an error the reason stays 0, though data already read is still
                // sent.
                if (error == ErrorCode::None) {
                    response.reason =
                        (read.end ? kReasonEnd : 0) |
                        (termChar && !read.data.empty() && read.data.back() == *termChar
                             ? kReasonTermChar
                             : 0) |
                        (read.data.size() == most ? kReasonRequestCount : 0);
                }
                response.data.data_len = static_cast<u_int>(read.data.size());
                response.data.data_val = reinterpret_cast<char*>(read.data.data());
                return response;
            });
    }
    case device_readstb:
        return Procedure<Device_GenericParms, Device_ReadStbResp>(
            decoder, xid, [&](const Device_GenericParms& p) {
                Device_ReadStbResp response{};
                // Stays 0 when the call is not admitted, because the device is not asked then.
                std::uint8_t stb = 0;
                response.error = Code(
                    OnDevice(client, static_cast<std::int32_t>(p.lid),
                             static_cast<std::int32_t>(p.flags), p.lock_timeout,
                             [&](Device& device, std::stop_token) { return device.ReadStb(stb); }));
                response.stb = stb;
                return response;
            });
    case device_trigger:
        return generic([](Device& device) { return device.Trigger(); });
    case device_clear:
        return generic([](Device& device) { return device.Clear(); });
    case device_remote:
        return generic([](Device& device) { return device.Remote(); });
    case device_local:
        return generic([](Device& device) { return device.Local(); });
    case device_lock:
        return Procedure<Device_LockParms, Device_Error>(
            decoder, xid, [&](const Device_LockParms& p) { return ErrorOf(Lock(client, p)); });
    case device_unlock:
        return Procedure<Device_Link, Device_Error>(decoder, xid, [&](const Device_Link& lid) {
            return ErrorOf(Unlock(static_cast<std::int32_t>(lid)));
        });
    case device_enable_srq:
        // Service requests need the interrupt channel, which this server has not.
        return Procedure<Device_EnableSrqParms, Device_Error>(
            decoder, xid, [&](const Device_EnableSrqParms& p) {
                // An unknown link is reported before anything else. Switching service requests off
                // succeeds, because they are never on.
                const ErrorCode exists = LinkExists(static_cast<std::int32_t>(p.lid));
                return ErrorOf(exists != ErrorCode::None ? exists
                               : p.enable                ? ErrorCode::NotSupported
                                                         : ErrorCode::None);
            });
    case device_docmd:
        return Procedure<Device_DocmdParms, Device_DocmdResp>(
            decoder, xid, [&](const Device_DocmdParms& p) {
                const ErrorCode exists = LinkExists(static_cast<std::int32_t>(p.lid));
                Device_DocmdResp response{};
                response.error = Code(exists != ErrorCode::None ? exists : ErrorCode::NotSupported);
                return response;
            });
    case destroy_link:
        return Procedure<Device_Link, Device_Error>(decoder, xid, [&](const Device_Link& lid) {
            return ErrorOf(DestroyLink(static_cast<std::int32_t>(lid)));
        });
    case create_intr_chan:
        return Procedure<Device_RemoteFunc, Device_Error>(
            decoder, xid,
            [](const Device_RemoteFunc&) { return ErrorOf(ErrorCode::NotSupported); });
    case destroy_intr_chan: {
        // This procedure takes no arguments, so there is nothing to decode and Procedure() is
        // bypassed.
        const Device_Error response = ErrorOf(ErrorCode::NoChannel);
        return rpc::EncodeSuccess(xid, Xdr<Device_Error>::kProc, &response);
    }
    default:
        return rpc::EncodeAcceptError(xid, PROC_UNAVAIL);
    }
}

// Aborts do not pass through Admit(): they must get through while the link's call is running or
// waiting for a lock, and regardless of who holds that lock.
std::vector<std::uint8_t> Server::Impl::AbortCall(rpc::CallDecoder& decoder,
                                                  const rpc::Call& call) {
    if (call.procedure != device_abort) {
        return rpc::EncodeAcceptError(call.xid, PROC_UNAVAIL);
    }
    return Procedure<Device_Link, Device_Error>(decoder, call.xid, [&](const Device_Link& lid) {
        return ErrorOf(Abort(static_cast<std::int32_t>(lid)));
    });
}

std::vector<std::uint8_t> Server::Impl::PortmapperCall(rpc::CallDecoder& decoder,
                                                       const rpc::Call& call) {
    switch (call.procedure) {
    case PMAPPROC_NULL:
        return rpc::EncodeSuccess(call.xid, &rpc::Void, nullptr);
    case PMAPPROC_SET:
    case PMAPPROC_UNSET:
        // Only this server's own programs are mapped here.
        return Procedure<pmap, bool_t>(decoder, call.xid,
                                       [](const pmap&) { return bool_t{FALSE}; });
    case PMAPPROC_GETPORT:
        return Procedure<pmap, u_long>(
            decoder, call.xid, [&](const pmap& mapping) { return u_long{PortOf(mapping)}; });
    case PMAPPROC_DUMP: {
        const pmap mappings[] = {
            {kPortmapperProgram, kPortmapperVersion, kProtocolTcp, portmapperPort},
            {kPortmapperProgram, kPortmapperVersion, kProtocolUdp, portmapperPort},
            {kCoreProgram, kProgramVersion, kProtocolTcp, corePort},
            {kAbortProgram, kProgramVersion, kProtocolTcp, abortPort},
        };
        // The list is chained through an array on the stack, which is enough because the reply is
        // encoded before the function returns. The null in the last node ends it.
        pmaplist nodes[std::size(mappings)];
        for (std::size_t i = 0; i < std::size(mappings); ++i) {
            nodes[i].pml_map = mappings[i];
            nodes[i].pml_next = i + 1 < std::size(mappings) ? &nodes[i + 1] : nullptr;
        }
        pmaplist* head = nodes;
        return rpc::EncodeSuccess(call.xid, &rpc::Proc<pmaplist*, xdr_pmaplist>, &head);
    }
    default:
        return rpc::EncodeAcceptError(call.xid, PROC_UNAVAIL);
    }
}

// Answers 0, the port mapper's way of saying that a program is not registered, for anything not
// served. Asking for the core program over UDP gives 0, as it is served over TCP alone, while the
// port mapper has the same port on both. The port field of the request is not looked at.
std::uint16_t Server::Impl::PortOf(const pmap& mapping) const {
    if (mapping.pm_prog == kPortmapperProgram && mapping.pm_vers == kPortmapperVersion &&
        (mapping.pm_prot == kProtocolTcp || mapping.pm_prot == kProtocolUdp)) {
        return portmapperPort;
    }
    if (mapping.pm_vers != kProgramVersion || mapping.pm_prot != kProtocolTcp) {
        return 0;
    }
    return mapping.pm_prog == kCoreProgram    ? corePort
           : mapping.pm_prog == kAbortProgram ? abortPort
                                              : 0;
}

// Makes a link, waiting for the device's lock first if the client asks for it. On any failure no
// link is left in the table, and the device made for it is released on return.
Create_LinkResp Server::Impl::CreateLink(const Create_LinkParms& parameters,
                                         std::uint64_t connection) {
    Create_LinkResp response{};
    const auto device = devices.find(Folded(parameters.device != nullptr ? parameters.device : ""));
    if (device == devices.end()) {
        response.error = Code(ErrorCode::NotAccessible);
        return response;
    }
    // Made before the mutex is taken: the mutex guards only the tables.
    std::shared_ptr<Device> linkDevice =
        device->second.makeForLink ? device->second.makeForLink() : device->second.device;
    if (!linkDevice) {
        response.error = Code(ErrorCode::OutOfResources);
        return response;
    }
    std::unique_lock lock(mutex);
    // Counted afresh from the table, which holds at most a moderate number of links, so there is
    // no separate counter to keep in step.
    const auto linksOfConnection = std::count_if(links.begin(), links.end(), [&](const auto& link) {
        return link.second.connection == connection;
    });
    if (links.size() >= options.maxLinks ||
        static_cast<std::size_t>(linksOfConnection) >= kMaxLinksPerConnection) {
        response.error = Code(ErrorCode::OutOfResources);
        return response;
    }
    DeviceEntry& entry = device->second;
    // The mutex is released during the wait. The result is false when the time runs out or the
    // server stops, and the line below tells the two apart. With a time-out of 0 a held lock is
    // reported at once.
    if (parameters.lockDevice &&
        !changed.wait_for(lock, stopping.get_token(), milliseconds(parameters.lock_timeout),
                          [&] { return entry.lockOwner == 0; })) {
        response.error = Code(stopping.stop_requested() ? ErrorCode::Abort : ErrorCode::Locked);
        return response;
    }
    // A lid must be positive, since 0 in `lockOwner` means unlocked, and must not be in use. With
    // nextLid at 5 and links 5 and 6 open, the loop ends at 7.
    while (nextLid <= 0 || links.contains(nextLid)) {
        nextLid = nextLid <= 0 ? 1 : nextLid + 1;
    }
    const std::int32_t lid = nextLid++;
    if (parameters.lockDevice) {
        // The lock is taken before the link is in the table, but under the same mutex, so no other
        // thread sees an owner without a link.
        entry.lockOwner = lid;
    }
    links.emplace(lid, LinkEntry{&entry, std::move(linkDevice), connection, nullptr});
    response.lid = lid;
    response.abortPort = abortPort;
    response.maxRecvSize = options.maxReceiveSize;
    return response;
}

// The caller holds the mutex, and must notify `changed` after releasing it: calls may be waiting
// for the lock freed here, or on the very link that goes. The iterator is invalid afterwards.
void Server::Impl::Forget(std::map<std::int32_t, LinkEntry>::iterator link) {
    if (link->second.entry->lockOwner == link->first) {
        link->second.entry->lockOwner = 0;
    }
    if (link->second.call) {
        // Stop callbacks run on this thread, inside this call and with the mutex held, so a
        // callback that a device registers must not call into the server.
        link->second.call->request_stop();
    }
    links.erase(link);
}

// Does not wait for a call in progress on the link. That call is asked to stop, and finishes with
// its own share of the device.
ErrorCode Server::Impl::DestroyLink(std::int32_t lid) {
    {
        std::lock_guard lock(mutex);
        const auto link = links.find(lid);
        if (link == links.end()) {
            return ErrorCode::InvalidLink;
        }
        Forget(link);
    }
    changed.notify_all();
    return ErrorCode::None;
}

void Server::Impl::DropLinksOf(std::uint64_t connection) {
    {
        std::lock_guard lock(mutex);
        for (auto link = links.begin(); link != links.end();) {
            // Taken before Forget() erases the current element. Erasing from a std::map leaves the
            // other iterators valid.
            const auto next = std::next(link);
            if (link->second.connection == connection) {
                Forget(link);
            }
            link = next;
        }
    }
    changed.notify_all();
}

// Lets a call through to a device once no other link holds its lock, and takes the lock for the
// link if `takeLock` is set. A successful admission has to be matched by Discharge(); a failed one
// has already cleaned up after itself.
Server::Impl::Admission Server::Impl::Admit(const Client& client, std::int32_t lid,
                                            std::int32_t flags, u_long lockTimeout, bool takeLock) {
    std::unique_lock lock(mutex);
    const auto link = links.find(lid);
    if (link == links.end()) {
        return {ErrorCode::InvalidLink, nullptr, nullptr};
    }
    if (stopping.stop_requested()) {
        return {ErrorCode::Abort, nullptr, nullptr};
    }
    // Each call gets a new stop source because a stop request cannot be withdrawn. It is entered
    // into the link before the wait below, so that an abort, a hang-up or a stopping server ends
    // the wait for the lock too.
    auto abort = std::make_shared<std::stop_source>();
    link->second.call = abort;
    if (client.watch != nullptr) {
        client.watch->Begin(abort);
    }
    DeviceEntry* entry = link->second.entry;
    // Also true when the link is gone, so that a waiting call ends at once and does not sit out
    // its time-out. The lock's own holder passes without waiting.
    const auto free = [&] {
        return !links.contains(lid) || entry->lockOwner == 0 || entry->lockOwner == lid;
    };
    ErrorCode error = ErrorCode::None;
    if (!free()) {
        if ((flags & kFlagWaitLock) == 0) {
            error = ErrorCode::Locked;
        } else if (!changed.wait_for(lock, abort->get_token(), milliseconds(lockTimeout), free)) {
            // The wait fails either through the stop source or by running out of time, and this
            // tells which.
            error = abort->stop_requested() ? ErrorCode::Abort : ErrorCode::Locked;
        }
    }
    // The wait released the mutex, so `link` may have been erased meanwhile and must be looked up
    // again. A vanished link takes precedence over any other error.
    const auto still = links.find(lid);
    if (still == links.end() || error != ErrorCode::None) {
        if (client.watch != nullptr) {
            client.watch->End();
        }
        if (still == links.end()) {
            return {ErrorCode::InvalidLink, nullptr, nullptr};
        }
        still->second.call.reset();
        return {error, nullptr, nullptr};
    }
    // No count is kept: a link that locks again while it holds the lock succeeds, and a single
    // unlock then frees it.
    if (takeLock) {
        entry->lockOwner = lid;
    }
    return {ErrorCode::None, still->second.device, abort};
}

// Ends what a successful Admit() began. It does not touch the lock, which stays with the link
// until it is unlocked or the link goes.
void Server::Impl::Discharge(const Client& client, std::int32_t lid,
                             const std::shared_ptr<std::stop_source>& abort) {
    if (client.watch != nullptr) {
        client.watch->End();
    }
    std::lock_guard lock(mutex);
    const auto link = links.find(lid);
    // The link may have been destroyed during the call or have a newer call entered by now, so the
    // entry is cleared only if it is still this call's.
    if (link != links.end() && link->second.call == abort) {
        link->second.call.reset();
    }
}

ErrorCode Server::Impl::OnDevice(const Client& client, std::int32_t lid, std::int32_t flags,
                                 u_long lockTimeout,
                                 const std::function<ErrorCode(Device&, std::stop_token)>& work) {
    const Admission admission = Admit(client, lid, flags, lockTimeout, false);
    if (admission.error != ErrorCode::None) {
        return admission.error;
    }
    // The mutex is not held here, so aborts and other links carry on while the device works. Links
    // to the same device may be in here at once from different connections, so a device that links
    // share has to do its own locking.
    const ErrorCode error = work(*admission.device, admission.abort->get_token());
    Discharge(client, lid, admission.abort);
    return error;
}

// Admit() tests for the lock and takes it under one hold of the mutex, so two links cannot both
// get it. There is no device work to do, so the call is discharged at once.
ErrorCode Server::Impl::Lock(const Client& client, const Device_LockParms& parameters) {
    const auto lid = static_cast<std::int32_t>(parameters.lid);
    const Admission admission = Admit(client, lid, static_cast<std::int32_t>(parameters.flags),
                                      parameters.lock_timeout, true);
    if (admission.error == ErrorCode::None) {
        Discharge(client, lid, admission.abort);
    }
    return admission.error;
}

ErrorCode Server::Impl::Unlock(std::int32_t lid) {
    {
        std::lock_guard lock(mutex);
        const auto link = links.find(lid);
        if (link == links.end()) {
            return ErrorCode::InvalidLink;
        }
        // Covers both a device that nobody has locked and one locked by another link: a link can
        // release only its own lock.
        if (link->second.entry->lockOwner != lid) {
            return ErrorCode::NoLock;
        }
        link->second.entry->lockOwner = 0;
    }
    changed.notify_all();
    return ErrorCode::None;
}

// Asks the link's call to stop and returns without waiting for it. With no call in progress it
// succeeds without effect, and a later call is not affected, since that gets a new stop source.
ErrorCode Server::Impl::Abort(std::int32_t lid) {
    std::lock_guard lock(mutex);
    const auto link = links.find(lid);
    if (link == links.end()) {
        return ErrorCode::InvalidLink;
    }
    if (link->second.call) {
        link->second.call->request_stop();
    }
    return ErrorCode::None;
}

ErrorCode Server::Impl::LinkExists(std::int32_t lid) const {
    std::lock_guard lock(mutex);
    return links.contains(lid) ? ErrorCode::None : ErrorCode::InvalidLink;
}

Server::Server(ServerOptions options) : m_impl(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() {
    // The threads use the implementation object, so they must be joined before it is destroyed.
    Stop();
}

// Answers one record without a socket. There is no watch, so no hang-up can end the call, and
// links it creates are counted under the `connection` number the caller gives.
Server::Reply Server::Answer(Channel channel, std::span<const std::uint8_t> record,
                             std::uint64_t connection) {
    return m_impl->Answer(channel, record, {connection, nullptr});
}

// Takes no lock, although the connection threads look devices up, so it must be called before
// Start(). A name that differs from an earlier one only in case replaces that device.
void Server::AddDevice(const std::string& name, std::shared_ptr<Device> device) {
    m_impl->devices[Folded(name)].device = std::move(device);
}

// If a name has both a shared device and a factory, CreateLink() uses the factory. It is called on
// the connections' threads without the server's mutex, so calls to it may overlap.
void Server::AddDevice(const std::string& name, DeviceFactory makeForLink) {
    m_impl->devices[Folded(name)].makeForLink = std::move(makeForLink);
}

bool Server::Start(std::string& error) {
    return m_impl->Start(error);
}

void Server::Stop() {
    m_impl->Stop();
}

std::uint16_t Server::CorePort() const {
    return m_impl->corePort;
}

std::uint16_t Server::AbortPort() const {
    return m_impl->abortPort;
}

std::uint16_t Server::PortmapperPort() const {
    return m_impl->portmapperPort;
}

std::size_t Server::LinkCount() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->links.size();
}

// Copied under the mutex, as the acceptor thread may write it at any time. It holds problems that
// arise after Start() has returned, such as a failing poll() or an unregistration that did not
// work.
std::string Server::Failure() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->failure;
}

} // namespace vxi11
