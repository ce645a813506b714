// The instrument protocol's server side: a core channel serving several links
// at once, each with its own termination settings and a device shared or its
// own, and one lock for each device name; the abort channel; and a port
// mapper of its own through which clients find both.
//
// One thread per connection, up to a limit; every record is read against a
// size limit and a time-out once begun, and every reply is sent within a
// time-out, so that no client makes the server allocate without bound or
// keeps another client waiting. A link whose connection is lost goes, and
// with it its lock.
#pragma once

#include "simulator/vxi11/Device.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vxi11 {

struct ServerOptions {
    // Where every channel listens: "0.0.0.0" for every IPv4 interface.
    std::string address = "0.0.0.0";
    // 0: a free port, as CorePort() and AbortPort() then tell.
    std::uint16_t corePort = 0;
    std::uint16_t abortPort = 0;
    // The port mapper's port (TCP and UDP), normally 111; 0 for a free one;
    // none for no port mapper (a client then needs the core port itself).
    std::optional<std::uint16_t> portmapperPort = kPortmapperPort;
    // A port mapper that runs on this machine already (the system's rpcbind,
    // on port 111) to register the core and abort channels with at Start(),
    // and to unregister them from at Stop(); none for none.
    std::optional<std::uint16_t> registerWith;
    // What create_link offers as the most one device_write carries.
    std::uint32_t maxReceiveSize = 65536;
    std::size_t maxConnections = 64;
    std::size_t maxLinks = 256;
    // How long a record may take once its first byte came, and a reply to go.
    std::chrono::milliseconds recordTimeout{10000};
    std::chrono::milliseconds sendTimeout{10000};
};

class Server {
public:
    explicit Server(ServerOptions options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves `device` under `name`, which links name in any case, to every
    // link alike. Before Start().
    void AddDevice(const std::string& name, std::shared_ptr<Device> device);
    // Serves each link of `name` a device of its own, which `makeForLink`
    // makes at create_link (from the link's thread; a null one refuses the
    // link as out of resources). The lock is still one for the name.
    using DeviceFactory = std::function<std::shared_ptr<Device>()>;
    void AddDevice(const std::string& name, DeviceFactory makeForLink);

    // Binds every port, registers with the port mapper named, and starts
    // serving. False, with the reason in `error` (a port in use, a refused
    // registration), when the server cannot serve as asked.
    bool Start(std::string& error);
    // Ends every call in progress and every connection; waits for their threads.
    void Stop();

    std::uint16_t CorePort() const;
    std::uint16_t AbortPort() const;
    // 0 without a port mapper.
    std::uint16_t PortmapperPort() const;
    // The links that exist now.
    std::size_t LinkCount() const;
    // Why the server stopped accepting connections by itself (a failed poll),
    // or why unregistering failed at Stop(); nothing while all is well.
    std::string Failure() const;

    enum class Channel { Core, Abort, Portmapper };
    struct Reply {
        std::vector<std::uint8_t> record; // none: nothing to answer
        bool close = false;               // the connection ends
    };
    // What the server answers to one record that came on connection
    // `connection` to `channel`: what a connection's thread does with each
    // record it reads, and the port mapper with each datagram, without a
    // socket (a call on the core channel is not ended by a hang-up here).
    Reply Answer(Channel channel, std::span<const std::uint8_t> record, std::uint64_t connection);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vxi11
