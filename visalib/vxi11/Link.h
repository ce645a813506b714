// A link to one device of a LAN instrument or gateway over the instrument
// protocol: the transport of a TCPIP INSTR session.
//
// Every call returns a VISA status. Time-outs are VISA time-outs in
// milliseconds (VI_TMO_INFINITE waits without end); each is passed to the
// device as the call's I/O or lock time-out, and the reply is awaited that
// long and a grace period more. The calls may come from several threads: one
// call uses the core channel at a time and the others wait for it within their
// own time-outs, while Abort(), and Clear() and Close() through it, reach a
// call that blocks the core channel.
#pragma once

#include "visa/visadefs.h"
#include "vxi11/Net.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace vxi11 {

class Link {
public:
    Link() = default;
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Finds the core channel through the host's port mapper (TCP, normally on
    // port 111) and creates a link to `device` ("inst0", "gpib0,13", ...),
    // locking the device when asked, all within timeoutMs. VI_ERROR_RSRC_NFOUND
    // for a host, port mapper or device that is not there, VI_ERROR_TMO,
    // VI_ERROR_RSRC_LOCKED for a lock asked for and not had,
    // VI_ERROR_INV_RSRC_NAME for an empty or overlong name, VI_ERROR_RSRC_BUSY
    // while this link is open already.
    ViStatus Open(const std::string& host, const std::string& device, std::uint16_t portmapperPort,
                  ViUInt32 timeoutMs, bool lockDevice = false);

    // Sends `data` in transfers of at most the link's maximum receive size,
    // END on the last one when `end` is set. `written` counts the bytes the
    // device took, also when it stops early with an error.
    ViStatus Write(std::span<const ViByte> data, bool end, ViUInt32 timeoutMs,
                   std::size_t& written);

    // Reads into `buffer` until the device sends END (VI_SUCCESS), the
    // termination character when one is given (VI_SUCCESS_TERM_CHAR), or the
    // buffer is full (VI_SUCCESS_MAX_CNT). `count` tells the bytes placed, also
    // before an error (VI_ERROR_TMO, VI_ERROR_ABORT, ...). Nothing is written
    // past the buffer, whatever the device sends.
    ViStatus Read(std::span<ViByte> buffer, std::optional<ViByte> termChar, ViUInt32 timeoutMs,
                  std::size_t& count);
    // Whether a read goes on past END to the termination character or the
    // count, as VI_ATTR_SUPPRESS_END_EN asks. Off at first.
    void SuppressEnd(bool suppress) { m_suppressEnd = suppress; }

    ViStatus ReadStb(ViUInt16& stb, ViUInt32 timeoutMs);
    ViStatus Trigger(ViUInt32 timeoutMs);
    // Ends a call that blocks the core channel through the abort channel,
    // then clears the device.
    ViStatus Clear(ViUInt32 timeoutMs);
    // Only the first half of Clear(): VI_SUCCESS once no call blocks the core
    // channel, VI_ERROR_TMO when one still does at the time-out.
    ViStatus EndCallInProgress(ViUInt32 timeoutMs);
    ViStatus Remote(ViUInt32 timeoutMs);
    ViStatus Local(ViUInt32 timeoutMs);

    // Locks the device for this link, waiting up to lockTimeoutMs for another
    // link's lock (VI_ERROR_RSRC_LOCKED after that). While another link holds
    // the lock, the other calls answer VI_ERROR_RSRC_LOCKED at once.
    ViStatus Lock(ViUInt32 lockTimeoutMs);
    // VI_ERROR_SESN_NLOCKED when this link holds no lock.
    ViStatus Unlock(ViUInt32 timeoutMs);

    // Sends device_abort on the abort channel: the call in progress on the core
    // channel ends with VI_ERROR_ABORT. VI_ERROR_NSUP_OPER when the device has
    // no abort channel.
    ViStatus Abort(ViUInt32 timeoutMs);

    // Ends a call in progress, destroys the link and closes the channels,
    // which are closed whatever the status. VI_SUCCESS when nothing was open.
    ViStatus Close();

    bool IsOpen() const;
    // The numeric address of the host the link reached; empty while closed.
    std::string Address() const;
    // What the device takes in one transfer, as create_link told it.
    std::uint32_t MaxReceiveSize() const;

    // How much longer than a call's own time-outs its reply is awaited.
    static constexpr ViUInt32 kReplyGraceMs = 1000;

private:
    struct Channel {
        net::Socket socket;
        bool busy = false;
    };

    // Runs `exchange` on the channel's socket once the channel is free (waiting
    // by the deadline), without holding the mutex; a channel that the exchange
    // left out of step is closed.
    template <class Exchange>
    ViStatus OnChannel(Channel& channel, const net::Deadline& deadline, Exchange exchange);
    // One call of the core program with arguments and results of vxi11.x types.
    template <class Arguments, class Results>
    ViStatus CoreCall(std::uint32_t procedure, const Arguments& arguments, Results& results,
                      const net::Deadline& deadline);
    // A call on the open link with arguments that `make` builds from the link
    // id; the device's error code in the results becomes the status.
    template <class Results, class MakeArguments>
    ViStatus OnLink(std::uint32_t procedure, MakeArguments make, Results& results,
                    const net::Deadline& deadline);
    ViStatus Generic(std::uint32_t procedure, ViUInt32 timeoutMs);
    // Aborts the core channel's call until it ends or the deadline passes.
    ViStatus EndBusyCall(const net::Deadline& deadline);
    // The link id while the link is open.
    std::optional<std::int32_t> OpenLink() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    Channel m_core;
    Channel m_abort;
    bool m_open = false;
    std::string m_host;
    std::string m_address;
    std::int32_t m_lid = 0;
    std::uint16_t m_abortPort = 0;
    std::uint32_t m_maxReceiveSize = 0;
    std::atomic<bool> m_suppressEnd{false};
};

} // namespace vxi11
