// The LAN server's input stream: a client's bytes, arriving in chunks, go
// through the message endpoint (framing, the line cap, the output caps) to the
// instrument model, and the responses back through the client's send buffer,
// step by step as LanServer::Run serves one client. Small limits, so that
// short inputs reach them. The input's first byte chooses the chunk size (bits
// 0-4) and how much the client reads at a time (bits 5-6); the rest is the
// stream.
#include "FuzzInput.h"
#include "simulator/LanServer.h"
#include "simulator/M7203Model.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

namespace {

using fuzz::Require;

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
constexpr int kMostRounds = 16384;

sim::LanLimits Limits() {
    sim::LanLimits limits;
    limits.maxSendBuffer = 256;
    limits.endpoint.maxMessage = 128;
    limits.endpoint.maxOutput = 512;
    limits.endpoint.maxPending = 4;
    return limits;
}

// A response message: one line, its strings' quotes paired.
void CheckResponses(std::string_view ready) {
    if (ready.empty()) {
        return;
    }
    Require(ready.back() == '\n', "responses go whole, each ended by a line feed");
    std::size_t start = 0;
    while (start < ready.size()) {
        const std::size_t end = ready.find('\n', start);
        const std::string_view line = ready.substr(start, end - start);
        Require(!line.empty(), "a response is not empty");
        Require(std::count(line.begin(), line.end(), '"') % 2 == 0,
                "a response's strings are closed");
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t chunkSize = 1 + (data[0] & 0x1F) * 8u;
    static constexpr std::size_t kReads[] = {0, 7, 64, kUnlimited};
    std::size_t readSize = kReads[(data[0] >> 5) & 3];
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    const sim::LanLimits limits = Limits();
    sim::M7203Model model;
    sim::MessageEndpoint endpoint(model, "LAN:fuzz", sim::ExchangeRule::Queue, limits.endpoint);
    std::string send; // the client's send buffer, as LanServer keeps it
    std::size_t at = 0;
    bool inputClosed = false;
    bool closed = false;
    auto now = sim::Clock::now();
    for (int round = 0; round < kMostRounds && !closed; ++round) {
        bool moved = false;
        bool progress = true;
        while (progress && !closed) {
            progress = false;
            if (endpoint.HasHeldInput() && endpoint.HasRoom()) {
                closed = !endpoint.Resume();
                progress = true;
            }
            if (!closed && send.size() < limits.maxSendBuffer) {
                const std::string ready =
                    endpoint.TakeReady(now, limits.maxSendBuffer - send.size());
                CheckResponses(ready);
                progress = progress || !ready.empty();
                send += ready;
            }
            // The client reads what it reads of the send buffer.
            const std::size_t read = std::min(readSize, send.size());
            send.erase(0, read);
            moved = moved || progress || read > 0;
        }
        Require(endpoint.PendingResponses() <= limits.endpoint.maxPending,
                "responses waiting keep to their count");
        Require(endpoint.OutputBytes() < 2 * limits.endpoint.maxOutput,
                "responses waiting keep to their size");
        Require(send.size() < limits.maxSendBuffer + limits.endpoint.maxOutput,
                "the send buffer keeps to its size");
        if (closed) {
            break;
        }
        if (inputClosed && !endpoint.HasOutput() && !endpoint.HasHeldInput() && send.empty()) {
            break; // finished: nothing more goes either way
        }
        if (!inputClosed && endpoint.HasRoom() && !endpoint.HasHeldInput()) {
            if (at < stream.size()) {
                const std::string_view chunk = stream.substr(at, chunkSize);
                at += chunk.size();
                closed = !endpoint.Write(chunk, false);
            } else {
                inputClosed = true;
                closed = !endpoint.Write({}, true);
            }
            continue;
        }
        if (moved) {
            continue;
        }
        // Nothing moves: the next response's time comes, or the client reads at last.
        if (const auto next = endpoint.NextReadyAt(); next && *next > now) {
            now = *next;
        } else {
            Require(readSize != kUnlimited, "the exchange goes on while the client reads");
            readSize = kUnlimited;
        }
    }
    return 0;
}
