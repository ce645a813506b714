/*
 * Serves one instrument to many TCP clients from a single thread built around poll. Listen has to
 * succeed before Run, which then loops: it moves responses towards the sockets, drops finished
 * clients, waits, accepts newcomers and reads input. Bytes go from Receive into the client's
 * MessageEndpoint, come back through TakeReady into its send buffer, and leave through Flush.
 * Helpers report a lost connection by returning false; Run marks the client closed and removes it
 * in the next round, so list entries stay put while descriptors are handled.
 */
#include "simulator/LanServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace sim {

namespace {

// The most that one Receive call reads; poll reports what is left again in the next round, so a
// busy client cannot keep the others waiting.
constexpr std::size_t kReceiveChunk = 64 * 1024;

// Has no destructor that closes the socket: whoever erases a Client must close it first, as Run
// does.
struct Client {
    int socket = -1;
    std::unique_ptr<MessageEndpoint> endpoint;
    std::string send;         // responses taken from the endpoint, not yet sent
    std::size_t sent = 0;     // bytes of `send` already sent
    bool inputClosed = false; // the client sent its last byte (half-close)
    bool closed = false;

    std::size_t Unsent() const { return send.size() - sent; }
    // While this is false Run does not ask for POLLIN, so unread bytes stay in the kernel and TCP
    // slows the client down.
    bool TakesInput() const {
        return !inputClosed && endpoint->HasRoom() && !endpoint->HasHeldInput();
    }
    // Nothing more will be sent to a client that sends nothing more.
    bool Finished() const {
        return inputClosed && !endpoint->HasOutput() && !endpoint->HasHeldInput() && Unsent() == 0;
    }
};

// Reads errno, so it must be called before another system call can change it.
std::string SystemError(const char* call) {
    return std::string(call) + ": " + std::strerror(errno);
}

// Sends what the socket takes now; false when the connection is gone.
bool Flush(Client& c) {
    while (c.Unsent() > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE, which would end the process by default.
        const ssize_t n =
            ::send(c.socket, c.send.data() + c.sent, c.Unsent(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A full socket buffer is no failure: the rest stays in `send`, and Run asks for
            // POLLOUT.
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        c.sent += static_cast<std::size_t>(n);
    }
    // Both are reset together, as Unsent subtracts one from the other.
    c.send.clear();
    c.sent = 0;
    return true;
}

// Reads what has arrived and executes it; false when the connection is gone.
bool Receive(Client& c) {
    char buffer[kReceiveChunk];
    const ssize_t n = ::recv(c.socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) {
        // Nothing was read, but the connection still stands.
        return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
    }
    if (n == 0) {
        // Half-closed: the stream's end ends its last message; what is
        // pending is still sent.
        c.inputClosed = true;
        return c.endpoint->Write({}, true);
    }
    return c.endpoint->Write(std::string_view(buffer, static_cast<std::size_t>(n)), false);
}

// Milliseconds for poll: -1 waits without end, a time already past gives 0. Rounding up matters,
// since 0.2 ms cut to 0 would make the loop spin until the time came. The cap of a minute only
// causes an early extra round.
int PollTimeout(Clock::time_point now, Clock::time_point until) {
    if (until == Clock::time_point::max()) {
        return -1;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::clamp<long long>(wait, 0, 60000));
}

} // namespace

LanServer::~LanServer() {
    if (m_listener >= 0) {
        ::close(m_listener);
    }
}

// Tries the resolved addresses in order and keeps the first that can be bound. An empty host means
// the wildcard address, through AI_PASSIVE and a null name. `error` is filled before the attempts,
// so only the return value tells success.
bool LanServer::Listen(const std::string& host, unsigned port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* addresses = nullptr;
    const int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(),
                                 std::to_string(port).c_str(), &hints, &addresses);
    if (rc != 0) {
        error = "cannot resolve '" + host + "': " + ::gai_strerror(rc);
        return false;
    }
    error = "no address to listen on";
    for (addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
        // Non-blocking, because Run accepts until EAGAIN and would otherwise hang on an empty
        // backlog.
        const int s =
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (s < 0) {
            continue;
        }
        const int one = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(s, a->ai_addr, a->ai_addrlen) == 0 && ::listen(s, 8) == 0) {
            // Asks the socket for its port, since with port 0 the system has chosen one.
            sockaddr_storage bound{};
            socklen_t length = sizeof bound;
            ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length);
            m_port = ntohs(bound.ss_family == AF_INET6
                               ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                               : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
            m_listener = s;
            break;
        }
        // Taken before close, which may overwrite errno.
        error = SystemError("cannot listen");
        ::close(s);
    }
    ::freeaddrinfo(addresses);
    return m_listener >= 0;
}

bool LanServer::Run(int stopDescriptor, std::string& error) {
    // A list, because `polled` holds pointers to its elements while accepting adds new ones; a
    // vector could move them.
    std::list<Client> clients;
    unsigned clientNumber = 0;
    auto listenerPausedUntil = Clock::time_point::min();
    std::vector<pollfd> fds;
    std::vector<Client*> polled;
    while (true) {
        auto now = Clock::now();
        auto wakeAt = Clock::time_point::max();
        // Held input runs where the output has room, ready responses go to
        // the send buffers that have room, and what can be sent is sent; over
        // again while that frees room for more.
        for (Client& c : clients) {
            bool progress = true;
            while (progress && !c.closed) {
                progress = false;
                if (c.endpoint->HasHeldInput() && c.endpoint->HasRoom()) {
                    c.closed = !c.endpoint->Resume();
                    progress = true;
                }
                // Takes no more than the free room: with a limit of 65536 and 60000 bytes unsent,
                // at most 5536 are asked for.
                if (!c.closed && c.Unsent() < m_limits.maxSendBuffer) {
                    const std::string ready =
                        c.endpoint->TakeReady(now, m_limits.maxSendBuffer - c.Unsent());
                    progress = progress || !ready.empty();
                    c.send += ready;
                }
                if (!c.closed && !Flush(c)) {
                    c.closed = true;
                }
            }
            // Only a future time sets the alarm. A response that is due but has no room waits for
            // POLLOUT; waking for it would make the loop spin.
            if (const auto next = c.endpoint->NextReadyAt(); next && *next > now) {
                wakeAt = std::min(wakeAt, *next);
            }
        }
        clients.remove_if([](const Client& c) {
            const bool gone = c.closed || c.Finished();
            if (gone) {
                ::close(c.socket);
            }
            return gone;
        });

        fds.clear();
        polled.clear();
        // The order is fixed: the stop descriptor, the listener unless it is paused, then the
        // clients in step with `polled`.
        fds.push_back({stopDescriptor, POLLIN, 0});
        const bool listening = now >= listenerPausedUntil;
        if (listening) {
            fds.push_back({m_listener, POLLIN, 0});
        } else {
            wakeAt = std::min(wakeAt, listenerPausedUntil);
        }
        for (Client& c : clients) {
            // A client with no events wanted is still polled, as poll reports hang-ups and errors
            // regardless.
            const short events =
                static_cast<short>((c.TakesInput() ? POLLIN : 0) | (c.Unsent() > 0 ? POLLOUT : 0));
            fds.push_back({c.socket, events, 0});
            polled.push_back(&c);
        }
        if (::poll(fds.data(), fds.size(), PollTimeout(now, wakeAt)) < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = SystemError("poll");
            return false;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            return true;
        }
        if (listening && (fds[1].revents & POLLIN) != 0) {
            while (true) {
                const int s = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (s < 0) {
                    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                        // The connection waits in the backlog; trying again at
                        // once would only spin.
                        listenerPausedUntil = Clock::now() + m_limits.acceptPause;
                        break;
                    }
                    if (errno == EAGAIN || errno == EWOULDBLOCK) {
                        break;
                    }
                    if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) {
                        continue;
                    }
                    error = SystemError("accept");
                    return false;
                }
                // Accepted and closed at once; left in the backlog, it would keep the listener
                // readable and poll from waiting.
                if (clients.size() >= m_limits.maxClients) {
                    ::close(s);
                    continue;
                }
                // Without this, short answers could be held back to be joined with later ones.
                const int one = 1;
                ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                Client client;
                client.socket = s;
                // With port 5025 the first client is named LAN:5025#1; the number of a client that
                // has left is not given out again.
                client.endpoint = std::make_unique<MessageEndpoint>(
                    m_device,
                    "LAN:" + std::to_string(m_port) + "#" + std::to_string(++clientNumber),
                    ExchangeRule::Queue, m_limits.endpoint);
                clients.push_back(std::move(client));
            }
        }
        const std::size_t first = listening ? 2 : 1;
        // Clients accepted in this round are not in `polled`; their turn comes after the next
        // poll.
        for (std::size_t i = 0; i < polled.size(); ++i) {
            Client& c = *polled[i];
            const short revents = fds[first + i].revents;
            if ((revents & POLLNVAL) != 0) {
                c.closed = true;
                continue;
            }
            // A hang-up or error is also read while input is taken, so that bytes which arrived
            // before it are still executed and recv reports the end.
            if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0 && c.TakesInput()) {
                c.closed = !Receive(c);
            } else if ((revents & (POLLHUP | POLLERR)) != 0) {
                c.closed = true; // nothing more can go either way
            }
        }
    }
}

} // namespace sim
