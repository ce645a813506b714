/*
 * Carries a session's reads and writes over one TCP connection as plain bytes. OpenSocketTransport
 * connects first and hands the open socket to a SocketTransport, which closes it when destroyed.
 * Incoming bytes gather in m_received, and Read hands them out from the front once a termination
 * character, a full buffer or, where the settings allow it, whatever has come ends the read. Once
 * m_lost is set, by a transfer that finds the connection gone or by Abort, later reads, writes and
 * clears fail at once.
 */
#include "visalib/SocketTransport.h"

#include "visalib/Socket.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

namespace visalib {

namespace {

// Bounds the connection attempt alone: the time-out that a caller gives viOpen is for the lock and
// does not reach this.
constexpr Milliseconds kConnectTimeout{5000};
constexpr std::size_t kReceiveChunk = 65536;

class SocketTransport : public Transport {
public:
    // Takes over a socket that is already connected; the peer's address is asked for once, here,
    // and kept.
    SocketTransport(const ResourceName& name, SocketHandle socket)
        : m_name(name), m_socket(socket), m_peer(PeerAddress(socket)) {}
    ~SocketTransport() override { CloseSocket(m_socket); }

    bool MessageBased() const override { return true; }

    ViStatus Write(const ViByte* data, std::size_t size, const IoSettings& io,
                   std::size_t& written) override {
        written = 0;
        if (m_lost) {
            return VI_ERROR_CONN_LOST;
        }
        // A peer that does not read cannot hold the write past the session's time-out.
        while (true) {
            std::size_t sent = 0;
            // Each round goes on after the bytes already sent: with 10 bytes and 4 of them gone,
            // the next call gets data + 4 and a size of 6.
            const ViStatus status =
                SendWithin(m_socket, reinterpret_cast<const char*>(data) + written, size - written,
                           io.deadline.Left(), sent);
            written += sent;
            // A time-out ends the write only under a finite deadline. An infinite one grants a
            // minute at a time through Left(), so the loop tries again, unless Abort has set
            // m_lost meanwhile.
            if (status != VI_ERROR_TMO || !io.deadline.Infinite() || m_lost) {
                return Settle(status);
            }
        }
    }

    ViStatus Read(ViByte* buffer, std::size_t max, const IoSettings& io,
                  std::size_t& got) override {
        got = 0;
        if (m_lost) {
            return VI_ERROR_CONN_LOST;
        }
        while (true) {
            {
                // The buffer is looked at before the socket, so bytes left over from an earlier
                // read are served first, even when the deadline has already passed.
                const std::lock_guard<std::mutex> lock(m_receivedMutex);
                std::size_t take = 0;
                ViStatus status = VI_SUCCESS;
                const std::size_t term =
                    io.termCharEnabled ? m_received.find(io.termChar) : std::string::npos;
                // The character itself is handed out too: with "1.5\n2" received and a max of 100,
                // term is 3, take is 4 and "2" stays for the next read. A character found at max
                // or beyond does not count yet, and the read ends as full instead.
                if (term != std::string::npos && term < max) {
                    take = term + 1;
                    status = VI_SUCCESS_TERM_CHAR;
                } else if (m_received.size() >= max) {
                    take = max;
                    status = VI_SUCCESS_MAX_CNT;
                } else if (!io.termCharEnabled && !io.suppressEnd && !m_received.empty()) {
                    // A stream has no END: with nothing to end the read, it ends
                    // with what has come, unless END is to be ignored.
                    take = m_received.size();
                }
                if (take > 0) {
                    std::memcpy(buffer, m_received.data(), take);
                    m_received.erase(0, take);
                    got = take;
                    return status;
                }
            }
            if (io.deadline.Passed()) {
                return TakePartial(buffer, max, got);
            }
            std::string arrived;
            const ViStatus status =
                ReceiveSome(m_socket, arrived, kReceiveChunk, io.deadline.Left());
            if (status == VI_ERROR_TMO) {
                continue; // the deadline decides
            }
            if (status != VI_SUCCESS) {
                return Settle(status);
            }
            // The lock is taken only now, after the wait, so DiscardInput can run while a read
            // waits for bytes.
            const std::lock_guard<std::mutex> lock(m_receivedMutex);
            m_received += arrived;
        }
    }

    ViStatus Clear(const IoSettings&) override {
        if (m_lost) {
            return VI_ERROR_CONN_LOST;
        }
        // A stream has no device clear: the library forgets what it has received.
        DiscardInput();
        return VI_SUCCESS;
    }

    ViStatus GetAttribute(ViAttr attribute, AttributeValue& value) const override {
        switch (attribute) {
        case VI_ATTR_TCPIP_ADDR:
            // Without a numeric peer address the host from the resource name is the answer.
            value = m_peer.empty() ? m_name.host : m_peer;
            return VI_SUCCESS;
        case VI_ATTR_TCPIP_HOSTNAME:
            value = m_name.host;
            return VI_SUCCESS;
        case VI_ATTR_TCPIP_PORT:
            value = ViUInt64{m_name.port};
            return VI_SUCCESS;
        case VI_ATTR_TCPIP_NODELAY:
            value = ViUInt64{m_noDelay ? VI_TRUE : VI_FALSE};
            return VI_SUCCESS;
        case VI_ATTR_TCPIP_KEEPALIVE:
            value = ViUInt64{m_keepAlive ? VI_TRUE : VI_FALSE};
            return VI_SUCCESS;
        case VI_ATTR_INTF_INST_NAME:
            value = "TCPIP" + std::to_string(m_name.board) + " (" + m_name.host + ":" +
                    std::to_string(m_name.port) + ")";
            return VI_SUCCESS;
        default:
            return VI_ERROR_NSUP_ATTR;
        }
    }

    ViStatus SetAttribute(ViAttr attribute, ViAttrState value) override {
        if (attribute != VI_ATTR_TCPIP_NODELAY && attribute != VI_ATTR_TCPIP_KEEPALIVE) {
            return VI_ERROR_NSUP_ATTR;
        }
        if (value > 1) {
            return VI_ERROR_NSUP_ATTR_STATE;
        }
        const bool on = value != 0;
        const bool noDelay = attribute == VI_ATTR_TCPIP_NODELAY;
        // The socket is changed first and the flag after it, so GetAttribute goes on reporting the
        // old state when the socket refuses the option.
        if (!(noDelay ? SetNoDelay(m_socket, on) : SetKeepAlive(m_socket, on))) {
            return VI_ERROR_NSUP_ATTR_STATE;
        }
        (noDelay ? m_noDelay : m_keepAlive) = on;
        return VI_SUCCESS;
    }

    void DiscardInput() override {
        const std::lock_guard<std::mutex> lock(m_receivedMutex);
        m_received.clear();
    }

    void Abort() override {
        // The flag goes up before the shutdown, so that a write which the shutdown wakes already
        // sees it and does not start another round.
        m_lost = true;
        ShutdownSocket(m_socket);
    }

private:
    // At the time-out: what came is returned with the time-out status.
    ViStatus TakePartial(ViByte* buffer, std::size_t max, std::size_t& got) {
        // With 3 bytes received and a max of 10, got becomes 3 and the buffer is left empty; with
        // nothing received, got is 0 and the status is the same.
        const std::lock_guard<std::mutex> lock(m_receivedMutex);
        got = std::min(max, m_received.size());
        std::memcpy(buffer, m_received.data(), got);
        m_received.erase(0, got);
        return VI_ERROR_TMO;
    }

    ViStatus Settle(ViStatus status) {
        if (status == VI_ERROR_CONN_LOST) {
            m_lost = true;
        }
        return status;
    }

    ResourceName m_name;
    SocketHandle m_socket;
    std::string m_peer;
    std::atomic<bool> m_lost{false};
    std::atomic<bool> m_noDelay{true};
    std::atomic<bool> m_keepAlive{false};
    std::mutex m_receivedMutex; // held only to move bytes, never across a wait
    // Bytes received and not yet read, oldest first. What lies past a termination character or
    // past max waits here.
    std::string m_received;
};

} // namespace

// The transport is set only on success, and from then on it owns the socket.
ViStatus OpenSocketTransport(const ResourceName& name, std::unique_ptr<Transport>& transport) {
    SocketHandle socket = kNoSocket;
    const ViStatus status = ConnectTcp(ConnectionHost(name), name.port, kConnectTimeout, socket);
    if (status != VI_SUCCESS) {
        return status;
    }
    transport = std::make_unique<SocketTransport>(name, socket);
    return VI_SUCCESS;
}

} // namespace visalib
