#include "simulator/LanServer.h"

#include "simulator/ScpiErrors.h"
#include "simulator/Socket.h"
#include "simulator/Trace.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <deque>
#include <list>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace sim {

namespace {

constexpr std::size_t kMaxClients = 32;
constexpr std::size_t kMaxMessage = 1u << 20;

struct Client {
    int socket = -1;
    std::string name;
    std::string input;
    bool discarding = false; // skipping the rest of an over-long message
    struct Pending {
        std::string text;
        Clock::time_point readyAt;
    };
    std::deque<Pending> output;
    bool closed = false;
};

} // namespace

LanServer::~LanServer() {
    if (m_listener >= 0) {
        ::close(m_listener);
    }
}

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
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) {
            continue;
        }
        const int one = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(s, a->ai_addr, a->ai_addrlen) == 0 && ::listen(s, 8) == 0) {
            sockaddr_storage bound{};
            socklen_t length = sizeof bound;
            ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length);
            m_port = ntohs(bound.ss_family == AF_INET6
                               ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                               : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
            m_listener = s;
            break;
        }
        error = std::string("cannot listen: ") + std::strerror(errno);
        ::close(s);
    }
    ::freeaddrinfo(addresses);
    return m_listener >= 0;
}

void LanServer::Run(int stopDescriptor) {
    std::list<Client> clients;
    unsigned clientNumber = 0;
    while (true) {
        std::vector<pollfd> fds{{stopDescriptor, POLLIN, 0}, {m_listener, POLLIN, 0}};
        auto earliest = Clock::time_point::max();
        for (const Client& c : clients) {
            fds.push_back({c.socket, POLLIN, 0});
            if (!c.output.empty()) {
                earliest = std::min(earliest, c.output.front().readyAt);
            }
        }
        int timeout = -1;
        if (earliest != Clock::time_point::max()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now());
            timeout = static_cast<int>(std::max<long long>(0, wait.count()));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            const int s = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (s >= 0 && clients.size() >= kMaxClients) {
                ::close(s);
            } else if (s >= 0) {
                Client client;
                client.socket = s;
                client.name =
                    "LAN:" + std::to_string(m_port) + "#" + std::to_string(++clientNumber);
                clients.push_back(std::move(client));
            }
        }
        std::size_t index = 2;
        for (Client& c : clients) {
            if (index >= fds.size() || fds[index++].revents == 0) {
                continue;
            }
            std::string received;
            const ViStatus status =
                ReceiveSome(c.socket, received, 65536, std::chrono::milliseconds(0));
            if (status == VI_ERROR_CONN_LOST || status == VI_ERROR_IO) {
                c.closed = true;
                continue;
            }
            for (char ch : received) {
                if (ch != '\n') {
                    if (!c.discarding && c.input.size() < kMaxMessage) {
                        c.input.push_back(ch);
                    } else if (!c.discarding) {
                        c.discarding = true;
                        c.input.clear();
                        m_model.QueueError(kErrTooMuchData);
                    }
                    continue;
                }
                if (c.discarding) {
                    c.discarding = false;
                    continue;
                }
                const std::string message = std::move(c.input);
                c.input.clear();
                TraceMessage(c.name, TraceDirection::Received, message);
                const Reply reply = m_model.Receive(message);
                if (reply.fault == Reply::Fault::Drop) {
                    c.closed = true;
                    break;
                }
                if (reply.fault == Reply::Fault::None && !reply.text.empty()) {
                    c.output.push_back({reply.text, Clock::now() + reply.delay});
                }
            }
        }
        const auto now = Clock::now();
        for (Client& c : clients) {
            while (!c.closed && !c.output.empty() && c.output.front().readyAt <= now) {
                TraceMessage(c.name, TraceDirection::Sent, c.output.front().text);
                const auto& text = c.output.front().text;
                c.closed = SendAll(c.socket, text.data(), text.size()) != VI_SUCCESS;
                c.output.pop_front();
            }
        }
        clients.remove_if([](const Client& c) {
            if (c.closed) {
                ::close(c.socket);
            }
            return c.closed;
        });
    }
}

} // namespace sim
