// Sessions of INSTR and SOCKET resources: attributes, transfers, formatted
// I/O, locks and register access over the session's transport.
#include "visalib/Session.h"

#include "visalib/FormattedIo.h"
#include "visalib/Locks.h"

#include "simulator/Text.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

namespace visalib {

namespace {

// 16 * 1048576 = 16777216 bytes. It limits the buffer sizes that SetBuf accepts and also the
// staging memory that Move allocates.
constexpr std::size_t kMaxFormattedBuffer = 16u << 20;
constexpr std::size_t kFileChunk = 4096;

// Shared by all sessions and atomic, so jobs started in different threads get different numbers.
std::atomic<ViJobId> g_nextJob{1};

// Passes through a gate for the length of a scope.
class GatePass {
public:
    // Entering may fail, at the deadline for example, so the owner has to ask Status() before it
    // touches what the gate protects.
    GatePass(Gate& gate, const Deadline& deadline) : m_gate(gate), m_status(gate.Enter(deadline)) {}
    ~GatePass() {
        // A pass that never got in must not leave, or it would open the gate for others while its
        // real holder is still inside.
        if (m_status == VI_SUCCESS) {
            m_gate.Leave();
        }
    }
    // A copy would leave the gate a second time. Since this also rules out moving, Guarded builds
    // its passes in place.
    GatePass(const GatePass&) = delete;
    GatePass& operator=(const GatePass&) = delete;
    ViStatus Status() const { return m_status; }

private:
    Gate& m_gate;
    ViStatus m_status;
};

bool IsBoolean(const Session&, ViAttrState value) {
    return value <= 1;
}

bool AnyValue(const Session&, ViAttrState) {
    return true;
}

// The attributes that a session keeps itself: initial value, which sessions
// have them, and which values they take.
struct LocalAttribute {
    // The key in m_local as well as the key by which SetOwnAttribute finds the row again.
    ViAttr code;
    ViAttrState initial;
    // Decided once, in the constructor, from the transport and the resource name. An attribute out
    // of scope never enters m_local, so reads and writes of it go on to the transport.
    enum class Scope { Every, Messages, Registers, Gpib, Serial, Triggers } scope;
    // Null sends the check to ProtocolAllowed. The function runs while SetOwnAttribute holds
    // m_mutex, so it must not call Local() or Settings() on the session: they lock the same mutex
    // and would deadlock.
    bool (*valid)(const Session&, ViAttrState);
};

using Scope = LocalAttribute::Scope;

// A new row is enough for a session to store and check an attribute. Each code may appear just
// once: the constructor would keep the initial value of the last matching row, while
// SetOwnAttribute checks by the first.
const LocalAttribute kLocalAttributes[] = {
    {VI_ATTR_TMO_VALUE, 2000, Scope::Every, AnyValue},
    {VI_ATTR_TERMCHAR, '\n', Scope::Messages, AnyValue},
    {VI_ATTR_TERMCHAR_EN, VI_FALSE, Scope::Messages, IsBoolean},
    {VI_ATTR_SEND_END_EN, VI_TRUE, Scope::Messages, IsBoolean},
    {VI_ATTR_SUPPRESS_END_EN, VI_FALSE, Scope::Messages, IsBoolean},
    {VI_ATTR_IO_PROT, VI_PROT_NORMAL, Scope::Messages, nullptr}, // by interface, below
    {VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_DISABLE, Scope::Messages,
     [](const Session&, ViAttrState v) {
         return v == VI_FLUSH_ON_ACCESS || v == VI_FLUSH_DISABLE;
     }},
    {VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_WHEN_FULL, Scope::Messages,
     [](const Session&, ViAttrState v) {
         return v == VI_FLUSH_ON_ACCESS || v == VI_FLUSH_WHEN_FULL;
     }},
    {VI_ATTR_FILE_APPEND_EN, VI_FALSE, Scope::Messages, IsBoolean},
    {VI_ATTR_DMA_ALLOW_EN, VI_FALSE, Scope::Every, IsBoolean},
    {VI_ATTR_TRIG_ID, static_cast<ViAttrState>(static_cast<ViInt64>(VI_TRIG_SW)), Scope::Triggers,
     [](const Session&, ViAttrState v) {
         // Just the low 16 bits are compared, so the software trigger is recognised whether the
         // caller's value was sign-extended to the full width or not.
         return static_cast<ViInt16>(v) == VI_TRIG_SW; // no trigger lines on this bus
     }},
    {VI_ATTR_SRC_INCREMENT, 1, Scope::Registers, IsBoolean},
    {VI_ATTR_DEST_INCREMENT, 1, Scope::Registers, IsBoolean},
    {VI_ATTR_SRC_BYTE_ORDER, VI_BIG_ENDIAN, Scope::Registers, IsBoolean},
    {VI_ATTR_DEST_BYTE_ORDER, VI_BIG_ENDIAN, Scope::Registers, IsBoolean},
    {VI_ATTR_WIN_BYTE_ORDER, VI_BIG_ENDIAN, Scope::Registers, IsBoolean},
    {VI_ATTR_SRC_ACCESS_PRIV, VI_DATA_PRIV, Scope::Registers,
     [](const Session&, ViAttrState v) {
         return v <= 5;
     }},
    {VI_ATTR_DEST_ACCESS_PRIV, VI_DATA_PRIV, Scope::Registers,
     [](const Session&, ViAttrState v) {
         return v <= 5;
     }},
    {VI_ATTR_WIN_ACCESS_PRIV, VI_DATA_PRIV, Scope::Registers,
     [](const Session&, ViAttrState v) {
         return v <= 5;
     }},
    {VI_ATTR_GPIB_READDR_EN, VI_TRUE, Scope::Gpib, IsBoolean},
    {VI_ATTR_GPIB_UNADDR_EN, VI_FALSE, Scope::Gpib, IsBoolean},
    {VI_ATTR_ASRL_BAUD, 9600, Scope::Serial,
     [](const Session&, ViAttrState v) {
         return v > 0;
     }},
    {VI_ATTR_ASRL_DATA_BITS, 8, Scope::Serial,
     [](const Session&, ViAttrState v) {
         return v >= 5 && v <= 8;
     }},
    {VI_ATTR_ASRL_PARITY, VI_ASRL_PAR_NONE, Scope::Serial,
     [](const Session&, ViAttrState v) {
         return v <= 4;
     }},
    {VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE, Scope::Serial,
     [](const Session&, ViAttrState v) {
         return v == 10 || v == 15 || v == 20;
     }},
    {VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_NONE, Scope::Serial,
     [](const Session&, ViAttrState v) {
         return v <= 15;
     }},
};

// The I/O protocols of each kind of resource.
bool ProtocolAllowed(const ResourceName& name, ViAttrState value) {
    if (value == VI_PROT_NORMAL) {
        return true;
    }
    // Has to come before the switch: a SOCKET resource has the interface type TCPIP, which the
    // switch would send to the default and refuse.
    if (name.Is("SOCKET") || name.interfaceType == VI_INTF_ASRL) {
        return value == VI_PROT_4882_STRS;
    }
    switch (name.interfaceType) {
    case VI_INTF_GPIB:
        return value == VI_PROT_HS488;
    case VI_INTF_VXI:
    case VI_INTF_GPIB_VXI:
        return value == VI_PROT_FDC;
    default:
        return false;
    }
}

} // namespace

// m_lockKey is made from m_canonical, not from the moved-from parameter, so m_canonical must be
// declared first in the class: members are initialised in order of declaration. Upper case makes
// names that differ in case share one lock. The body relies on m_transport and m_name being set
// already.
Session::Session(ResourceName name, std::string canonical, std::unique_ptr<Transport> transport)
    : m_name(std::move(name)), m_canonical(std::move(canonical)),
      m_lockKey(sim::Upper(m_canonical)), m_transport(std::move(transport)) {
    for (const LocalAttribute& attribute : kLocalAttributes) {
        bool applies = false;
        switch (attribute.scope) {
        case Scope::Every:
            applies = true;
            break;
        case Scope::Messages:
            applies = m_transport->MessageBased();
            break;
        case Scope::Registers:
            applies = m_transport->HasRegisters();
            break;
        case Scope::Gpib:
            applies = m_name.interfaceType == VI_INTF_GPIB && m_name.Is("INSTR");
            break;
        case Scope::Serial:
            applies = m_name.interfaceType == VI_INTF_ASRL;
            break;
        case Scope::Triggers:
            applies = m_name.Is("INSTR") && m_name.interfaceType != VI_INTF_TCPIP &&
                      m_name.interfaceType != VI_INTF_ASRL;
            break;
        }
        if (applies) {
            m_local[attribute.code] = attribute.initial;
        }
    }
}

// Separate from the constructor because the handler needs a weak_ptr, which exists only once a
// shared_ptr owns the session. A strong pointer in the handler would form a cycle of session,
// transport and handler and keep the session alive for good.
void Session::Start(const std::shared_ptr<Session>& session) {
    if (session->m_transport->ServiceRequests()) {
        const std::weak_ptr<Session> weak = session;
        session->m_transport->SetServiceRequestHandler([weak] {
            // The session stays alive while the request is handled, even if its last other owner
            // lets go meanwhile. A request that comes later finds nothing and is dropped.
            if (const auto alive = weak.lock()) {
                alive->OnServiceRequest();
            }
        });
    }
}

// The gates close before the transport is aborted, so that a call which the abort ends does not
// simply make way for the next one in line. The session's locks go last, for the resource's other
// sessions.
void Session::Closing() {
    TemplateSession::Closing();
    m_writeGate.Close();
    m_readGate.Close();
    m_transport->Abort();
    ResourceLocks::Get().ReleaseAll(m_lockKey, Id());
}

void Session::OnServiceRequest() {
    // A request that comes while the event is not enabled is dropped here, not kept for later.
    if (EventEnabled(VI_EVENT_SERVICE_REQ)) {
        Raise(std::make_shared<EventObject>(VI_EVENT_SERVICE_REQ));
    }
}

bool Session::Supports(ViEventType type) const {
    return type == VI_EVENT_EXCEPTION || type == VI_EVENT_IO_COMPLETION ||
           (type == VI_EVENT_SERVICE_REQ && m_transport->ServiceRequests());
}

// Returns 0 for an attribute this session does not have, so callers need no check of the scope
// first. It takes m_mutex, and must not be called with that mutex held.
ViAttrState Session::Local(ViAttr attribute) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_local.find(attribute);
    return it != m_local.end() ? it->second : 0;
}

// Copies all settings under one lock, so a call works with a consistent set even if another thread
// changes attributes meanwhile. The deadline starts here: each call of Settings() begins the
// timeout anew, which is why one operation should pass its IoSettings on and not fetch new ones.
IoSettings Session::Settings() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto get = [&](ViAttr attribute) {
        const auto it = m_local.find(attribute);
        return it != m_local.end() ? it->second : 0;
    };
    IoSettings io;
    io.deadline = Deadline::After(static_cast<ViUInt32>(get(VI_ATTR_TMO_VALUE)));
    io.sendEnd = get(VI_ATTR_SEND_END_EN) != 0;
    io.termCharEnabled = get(VI_ATTR_TERMCHAR_EN) != 0;
    io.termChar = static_cast<char>(get(VI_ATTR_TERMCHAR));
    io.suppressEnd = get(VI_ATTR_SUPPRESS_END_EN) != 0;
    return io;
}

// Looks in three places in turn: what follows from the name, the locks and the buffers, then the
// stored values, then the transport, whose answer also decides about unknown attributes. Numbers
// go out as ViUInt64 whatever the width of the attribute.
ViStatus Session::OwnAttribute(ViAttr attribute, AttributeValue& value) const {
    switch (attribute) {
    case VI_ATTR_RSRC_CLASS:
        value = m_name.resourceClass;
        return VI_SUCCESS;
    case VI_ATTR_RSRC_NAME:
        value = m_canonical;
        return VI_SUCCESS;
    case VI_ATTR_RSRC_LOCK_STATE:
        value = ViUInt64{ResourceLocks::Get().State(m_lockKey)};
        return VI_SUCCESS;
    case VI_ATTR_RM_SESSION:
        value = ViUInt64{Owner()};
        return VI_SUCCESS;
    case VI_ATTR_INTF_TYPE:
        value = ViUInt64{m_name.interfaceType};
        return VI_SUCCESS;
    case VI_ATTR_INTF_NUM:
        value = ViUInt64{m_name.board};
        return VI_SUCCESS;
    case VI_ATTR_RD_BUF_SIZE:
    case VI_ATTR_WR_BUF_SIZE:
        if (!m_transport->MessageBased()) {
            return VI_ERROR_NSUP_ATTR;
        }
        value = ViUInt64{attribute == VI_ATTR_RD_BUF_SIZE ? m_readBufferSize : m_writeBufferSize};
        return VI_SUCCESS;
    default:
        break;
    }
    {
        // The block ends before the transport is asked, so m_mutex is not held during a call that
        // may take time or come back to the session.
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (const auto it = m_local.find(attribute); it != m_local.end()) {
            value = ViUInt64{it->second};
            return VI_SUCCESS;
        }
    }
    return m_transport->GetAttribute(attribute, value);
}

// Takes the stored attributes itself and leaves the others to the transport. The attributes that
// OwnAttribute computes, such as the resource name, are not in m_local, so a change to one of them
// also ends up with the transport.
ViStatus Session::SetOwnAttribute(ViAttr attribute, ViAttrState value) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_local.find(attribute);
        if (it != m_local.end()) {
            // The search finds a row, since the constructor fills m_local from this same table.
            const LocalAttribute* entry =
                std::find_if(std::begin(kLocalAttributes), std::end(kLocalAttributes),
                             [&](const LocalAttribute& a) { return a.code == attribute; });
            // FitsAttribute comes first, so the row's own rule sees only values that passed it. A
            // refused value leaves the old one in place.
            const bool valid = FitsAttribute(attribute, value) &&
                               (entry->valid != nullptr ? entry->valid(*this, value)
                                                        : ProtocolAllowed(m_name, value));
            if (!valid) {
                return VI_ERROR_NSUP_ATTR_STATE;
            }
            it->second = value;
            return VI_SUCCESS;
        }
    }
    return m_transport->SetAttribute(attribute, value);
}

ViStatus Session::Access() const {
    return ResourceLocks::Get().CheckAccess(m_lockKey, Id());
}

// Expects the caller to hold the write gate already. Entering it again here would make a Printf or
// Clear, which hold it for their whole run, wait for themselves.
ViStatus Session::WriteLocked(const ViByte* data, std::size_t count, const IoSettings& io,
                              std::size_t& written) {
    return m_transport->Write(data, count, io, written);
}

ViStatus Session::ReadLocked(ViByte* buffer, std::size_t count, const IoSettings& io,
                             std::size_t& got) {
    return m_transport->Read(buffer, count, io, got);
}

// The frame around an operation: checks the lock, then the kind of resource, then enters the gates
// asked for and runs the body. The body gets the same deadline that the gates used: with a timeout
// of 2000 ms, a wait of 500 ms at a gate leaves it 1500 ms.
template <class Body>
ViStatus Session::Guarded(unsigned gates, bool messages, Body&& body) {
    const ViStatus status = Access();
    if (status != VI_SUCCESS) {
        return status;
    }
    if (messages && !m_transport->MessageBased()) {
        return VI_ERROR_NSUP_OPER;
    }
    const IoSettings io = Settings();
    // Always the write gate before the read gate, so that two callers wait in turn.
    std::optional<GatePass> write;
    // Declared after `write`, so it is destroyed first and the gates are left in reverse order, on
    // each way out.
    std::optional<GatePass> read;
    if ((gates & kWriteGate) != 0) {
        write.emplace(m_writeGate, io.deadline);
        if (write->Status() != VI_SUCCESS) {
            return write->Status();
        }
    }
    if ((gates & kReadGate) != 0) {
        read.emplace(m_readGate, io.deadline);
        if (read->Status() != VI_SUCCESS) {
            return read->Status();
        }
    }
    // The gates are held until the body returns, so it may use the formatted buffers they protect,
    // but must not call Write, Read or another guarded method, which would wait for the same gate.
    return body(io);
}

ViStatus Session::Write(const ViByte* data, ViUInt32 count, ViUInt32* written) {
    if (written != nullptr) {
        *written = 0;
    }
    if (data == nullptr && count > 0) {
        return VI_ERROR_USER_BUF;
    }
    // With `messages` false the transport itself decides whether the resource can be written to.
    return Guarded(kWriteGate, false, [&](const IoSettings& io) {
        std::size_t sent = 0;
        // The count is passed on even after a failure, so the caller learns how much of the data
        // went out before it.
        const ViStatus status = WriteLocked(data, count, io, sent);
        if (written != nullptr) {
            *written = static_cast<ViUInt32>(sent);
        }
        return status;
    });
}

ViStatus Session::Read(ViByte* buffer, ViUInt32 count, ViUInt32* got) {
    if (got != nullptr) {
        *got = 0;
    }
    // Unlike Write, which takes a null pointer with a count of 0, a read needs a buffer and room
    // for at least one byte.
    if (buffer == nullptr) {
        return VI_ERROR_USER_BUF;
    }
    if (count == 0) {
        return VI_ERROR_INV_PARAMETER;
    }
    return Guarded(kReadGate, false, [&](const IoSettings& io) {
        std::size_t received = 0;
        const ViStatus status = ReadLocked(buffer, count, io, received);
        if (got != nullptr) {
            *got = static_cast<ViUInt32>(received);
        }
        return status;
    });
}

ViStatus Session::CompleteJob(ViStatus status, const char* operation, ViAddr buffer, ViUInt64 count,
                              ViJobId* job) {
    // The number is drawn and stored before the event is raised, so whoever receives the event can
    // already match it to the job. A failed transfer gets a number too.
    const ViJobId id = g_nextJob++;
    if (job != nullptr) {
        *job = id;
    }
    if (EventEnabled(VI_EVENT_IO_COMPLETION)) {
        auto event = std::make_shared<EventObject>(VI_EVENT_IO_COMPLETION);
        event->status = status;
        event->jobId = id;
        event->buffer = buffer;
        event->returnCount = count;
        event->operation = operation;
        Raise(event);
    }
    // Done at once: a failure is told now as well as in the event.
    return status < 0 ? status : VI_SUCCESS_SYNC;
}

// The transfer runs to its end in the calling thread, and the job is complete on return. The
// buffer thus needs to stay valid for this call, but its address is also put in the event.
ViStatus Session::WriteAsync(const ViByte* data, ViUInt32 count, ViJobId* job) {
    ViUInt32 written = 0;
    const ViStatus status = Write(data, count, &written);
    return CompleteJob(status, "viWriteAsync", const_cast<ViByte*>(data), written, job);
}

ViStatus Session::ReadAsync(ViByte* buffer, ViUInt32 count, ViJobId* job) {
    ViUInt32 got = 0;
    const ViStatus status = Read(buffer, count, &got);
    return CompleteJob(status, "viReadAsync", buffer, got, job);
}

ViStatus Session::ReadToFile(const char* path, ViUInt32 count, ViUInt32* got) {
    if (got != nullptr) {
        *got = 0;
    }
    if (path == nullptr) {
        return VI_ERROR_INV_PARAMETER;
    }
    // The read gate is held over all chunks, so no other reader can take a part of the message in
    // between.
    return Guarded(kReadGate, true, [&](const IoSettings& io) {
        // The file is opened only once access and gate are granted, so a refused call does not
        // empty an existing file.
        std::FILE* file = std::fopen(path, Local(VI_ATTR_FILE_APPEND_EN) != 0 ? "ab" : "wb");
        if (file == nullptr) {
            return VI_ERROR_FILE_ACCESS;
        }
        ViStatus status = VI_SUCCESS;
        std::size_t total = 0;
        ViByte chunk[kFileChunk];
        // Until the message ends, the count is reached or a read fails.
        while (status == VI_SUCCESS && total < count) {
            std::size_t received = 0;
            status =
                ReadLocked(chunk, std::min<std::size_t>(sizeof chunk, count - total), io, received);
            // Written even when the read failed, so bytes that came before a timeout reach the
            // file and count in `total`.
            if (std::fwrite(chunk, 1, received, file) != received) {
                status = VI_ERROR_FILE_IO;
                break;
            }
            total += received;
            // A full chunk is not the end. For a count of 10000 the reads ask for 4096, 4096 and
            // 1808 bytes; the first two go on with VI_SUCCESS, and the third keeps
            // VI_SUCCESS_MAX_CNT if it is filled too. Another success means that the message
            // ended; a failure ends the loop by its condition.
            if (status == VI_SUCCESS_MAX_CNT) {
                status = total < count ? VI_SUCCESS : VI_SUCCESS_MAX_CNT;
            } else if (status >= 0) {
                break;
            }
        }
        // Buffered bytes may reach the disk only at the close, so its result counts. An earlier
        // failure is not replaced by it.
        if (std::fclose(file) != 0 && status >= 0) {
            status = VI_ERROR_FILE_IO;
        }
        if (got != nullptr) {
            *got = static_cast<ViUInt32>(total);
        }
        return status;
    });
}

ViStatus Session::WriteFromFile(const char* path, ViUInt32 count, ViUInt32* written) {
    if (written != nullptr) {
        *written = 0;
    }
    if (path == nullptr) {
        return VI_ERROR_INV_PARAMETER;
    }
    // Tested here because Write passes `messages` as false and leaves this to the transport. It
    // also spares reading the file for nothing.
    if (!m_transport->MessageBased()) {
        return VI_ERROR_NSUP_OPER;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return VI_ERROR_FILE_ACCESS;
    }
    // The file's bytes, up to the count, as one message.
    std::string data;
    ViByte chunk[kFileChunk];
    // The file is read before any gate is entered, so a slow disk does not hold up other calls or
    // use up the timeout, which starts in Write.
    while (data.size() < count) {
        const std::size_t n =
            std::fread(chunk, 1, std::min<std::size_t>(sizeof chunk, count - data.size()), file);
        data.append(reinterpret_cast<const char*>(chunk), n);
        if (n == 0) {
            break;
        }
    }
    // Asked before fclose, after which the stream may no longer be used. A read of 0 bytes alone
    // does not tell the end of the file from an error.
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (readFailed) {
        return VI_ERROR_FILE_IO;
    }
    return Write(reinterpret_cast<const ViByte*>(data.data()), static_cast<ViUInt32>(data.size()),
                 written);
}

ViStatus Session::Clear() {
    // Checked ahead of Guarded's own test, so a session without access cannot end a call of the
    // session that holds the lock.
    if (const ViStatus status = Access(); status != VI_SUCCESS) {
        return status;
    }
    // A read that waits on the device in another thread holds the read gate
    // until it ends: where the device can end it, it does so first.
    if (const ViStatus ended = m_transport->EndWaitingCall(Settings()); ended < 0) {
        return ended;
    }
    return Guarded(kWriteGate | kReadGate, true, [&](const IoSettings& io) {
        // The formatted buffers go with the device's own.
        m_writeBuffer.clear();
        // Content, position and end mark are reset together. A position left behind would point
        // past the emptied buffer, and m_readEnded left false would make a later flush wait for
        // the rest of a message that the clear has thrown away.
        m_readBuffer.clear();
        m_readPosition = 0;
        m_readEnded = true;
        if (Local(VI_ATTR_IO_PROT) == VI_PROT_4882_STRS) {
            std::size_t written = 0;
            // Old input goes before the command, so that what was waiting is not taken for an
            // answer to something sent later.
            m_transport->DiscardInput();
            return WriteLocked(reinterpret_cast<const ViByte*>("*CLS\n"), 5, io, written);
        }
        return m_transport->Clear(io);
    });
}

// The 488.2 strings protocol: the status byte as the answer to *STB?.
ViStatus Session::QueryStatusByte(const IoSettings& io, ViUInt16& stb) {
    std::size_t written = 0;
    IoSettings query = io;
    // The query has to end as a message whatever the session's own setting. The change is made in
    // a copy and touches neither the attribute nor the caller's settings.
    query.sendEnd = true;
    ViStatus status = WriteLocked(reinterpret_cast<const ViByte*>("*STB?\n"), 6, query, written);
    if (status < 0) {
        return status;
    }
    IoSettings answer = io;
    // The line feed ends the read even where the session has its termination character off or set
    // to something else.
    answer.termCharEnabled = true;
    answer.termChar = '\n';
    char text[32];
    std::size_t got = 0;
    status = ReadLocked(reinterpret_cast<ViByte*>(text), sizeof text - 1, answer, got);
    if (status < 0) {
        return status;
    }
    std::string_view digits(text, got);
    // An answer such as "+16\r\n" is cut to "+16" here and to "16" below. The sign has to go
    // because from_chars does not take a plus.
    while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.back())) != 0) {
        digits.remove_suffix(1);
    }
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        value > 255) {
        return VI_ERROR_IO; // the answer is no status byte
    }
    stb = static_cast<ViUInt16>(value);
    return VI_SUCCESS;
}

ViStatus Session::ReadStb(ViUInt16* stb) {
    if (stb == nullptr) {
        return VI_ERROR_INV_PARAMETER;
    }
    // With the strings protocol the status byte comes as ordinary input, so the read gate is
    // needed as well. Otherwise the transport fetches it, and a read that is waiting in another
    // thread does not hold it up.
    if (m_transport->MessageBased() && Local(VI_ATTR_IO_PROT) == VI_PROT_4882_STRS) {
        return Guarded(kWriteGate | kReadGate, true,
                       [&](const IoSettings& io) { return QueryStatusByte(io, *stb); });
    }
    return Guarded(kWriteGate, true,
                   [&](const IoSettings& io) { return m_transport->ReadStb(*stb, io); });
}

ViStatus Session::AssertTrigger(ViUInt16 protocol) {
    return Guarded(kWriteGate, false, [&](const IoSettings& io) {
        if (m_transport->MessageBased() && Local(VI_ATTR_IO_PROT) == VI_PROT_4882_STRS) {
            // A trigger sent as text has no variants, so just the default protocol can be carried
            // out.
            if (protocol != VI_TRIG_PROT_DEFAULT) {
                return VI_ERROR_INV_PROT;
            }
            std::size_t written = 0;
            return WriteLocked(reinterpret_cast<const ViByte*>("*TRG\n"), 5, io, written);
        }
        return m_transport->AssertTrigger(protocol, io);
    });
}

ViStatus Session::ControlRen(ViUInt16 mode) {
    return Guarded(kWriteGate, false,
                   [&](const IoSettings& io) { return m_transport->ControlRen(mode, io); });
}

// Takes the lock in two stages, first among the sessions here and then at the device. Both share
// one deadline made from the `timeout` argument; the session's timeout attribute plays no part.
ViStatus Session::Lock(ViAccessMode type, ViUInt32 timeout, const char* requestedKey,
                       char* accessKey) {
    if (type != VI_EXCLUSIVE_LOCK && type != VI_SHARED_LOCK) {
        return VI_ERROR_INV_LOCK_TYPE;
    }
    const Deadline deadline = Deadline::After(timeout);
    std::string key;
    ViStatus status = ResourceLocks::Get().Lock(m_lockKey, Id(), type, deadline, requestedKey, key);
    if (status < 0) {
        return status;
    }
    // Another success code, as for a lock on top of one already held, skips the device and is
    // returned as it is.
    if (status == VI_SUCCESS) {
        // A first lock of the session reaches the device where it has a lock of its own.
        const ViStatus device = m_transport->LockDevice(type == VI_EXCLUSIVE_LOCK, deadline);
        if (device < 0) {
            // Without this the resource would stay locked by a session whose caller was told that
            // the lock had failed.
            ResourceLocks::Get().Unlock(m_lockKey, Id());
            return device;
        }
    }
    if (type == VI_SHARED_LOCK && accessKey != nullptr) {
        CopyText(accessKey, key);
    }
    return status;
}

ViStatus Session::Unlock() {
    // The local lock is given up first and stays given up even if the device then reports a
    // failure, which is what the caller gets back.
    const ViStatus status = ResourceLocks::Get().Unlock(m_lockKey, Id());
    if (status == VI_SUCCESS) {
        // The last lock of the session: the device's own goes with it.
        const ViStatus device = m_transport->UnlockDevice(Settings());
        if (device < 0) {
            return device;
        }
    }
    return status;
}

// The formatted write buffer: bytes go out when it is full (no END), at a
// line feed of the format (END), and at the end of the call when the
// session flushes on every access.
class Session::FormattedWriter : public FormatSink {
public:
    FormattedWriter(Session& session, const IoSettings& io) : m_session(session), m_io(io) {}

    ViStatus Put(std::string_view text) override {
        while (!text.empty()) {
            // Does not underflow, because SetBuf empties the buffer before it changes the size,
            // and this loop sends as soon as the size is reached.
            const std::size_t room = m_session.m_writeBufferSize - m_session.m_writeBuffer.size();
            const std::size_t take = std::min(room, text.size());
            m_session.m_writeBuffer.append(text.substr(0, take));
            text.remove_prefix(take);
            // With a size of 8 and 5 bytes waiting, a text of 6 adds 3, sends the 8 without END
            // and keeps the other 3. Testing for "full" after the append means that a buffer left
            // full by a failed flush is tried again on the next call.
            if (m_session.m_writeBuffer.size() >= m_session.m_writeBufferSize) {
                const ViStatus status = m_session.FlushWriteBuffer(false, m_io);
                if (status < 0) {
                    return status;
                }
            }
        }
        return VI_SUCCESS;
    }

    ViStatus EndOfLine() override {
        // In the other mode the whole output goes out in Finish as one message, so a line feed
        // inside the format must not end it early.
        return m_session.Local(VI_ATTR_WR_BUF_OPER_MODE) == VI_FLUSH_WHEN_FULL
                   ? m_session.FlushWriteBuffer(true, m_io)
                   : VI_SUCCESS;
    }

    // Call it once at the end of an operation with that operation's status. After a failure
    // nothing more is sent, and the failure is passed through.
    ViStatus Finish(ViStatus status) {
        if (status >= 0 && m_session.Local(VI_ATTR_WR_BUF_OPER_MODE) == VI_FLUSH_ON_ACCESS) {
            return m_session.FlushWriteBuffer(true, m_io);
        }
        return status;
    }

private:
    Session& m_session;
    const IoSettings& m_io;
};

// The formatted read buffer as viScanf reads it: filled by one read at a
// time, and not past the end of a message within one call.
class Session::FormattedReader : public ScanSource {
public:
    FormattedReader(Session& session, const IoSettings& io) : m_session(session), m_io(io) {
        // Starts true whatever earlier calls left, so that a scan on an empty buffer can fetch its
        // first message.
        m_mayRead = true;
    }

    // Gives the next byte without consuming it, or -1 at the end of the message or after a
    // failure; Failure() tells the two apart. The cast keeps a byte such as 0xFF at 255, where a
    // signed char would look like the end.
    int Peek() override {
        if (m_session.m_readPosition < m_session.m_readBuffer.size()) {
            return static_cast<unsigned char>(m_session.m_readBuffer[m_session.m_readPosition]);
        }
        if (!m_mayRead || m_failure < 0) {
            return -1;
        }
        const ViStatus status = m_session.FillReadBuffer(m_io);
        if (status < 0) {
            m_failure = status;
            return -1;
        }
        // Once a read has brought the end of a message, this reader asks for no more, so a format
        // that wants more input stops instead of waiting for a message nobody has asked for.
        m_mayRead = !m_session.m_readEnded;
        return Peek();
    }

    // Valid only after Peek has returned a byte; it does not check the position itself.
    void Next() override { ++m_session.m_readPosition; }
    ViStatus Failure() const override { return m_failure; }

private:
    Session& m_session;
    const IoSettings& m_io;
    bool m_mayRead = true;
    ViStatus m_failure = VI_SUCCESS;
};

// Sends the buffer, with END if asked and if the session allows it. An empty buffer still leads to
// a write when `end` is set, since earlier parts may have gone out without END and the message
// needs its close. The write gate must be held.
ViStatus Session::FlushWriteBuffer(bool end, const IoSettings& io) {
    if (m_writeBuffer.empty() && !end) {
        return VI_SUCCESS;
    }
    IoSettings settings = io;
    settings.sendEnd = end && io.sendEnd;
    std::size_t written = 0;
    const ViStatus status = WriteLocked(reinterpret_cast<const ViByte*>(m_writeBuffer.data()),
                                        m_writeBuffer.size(), settings, written);
    // After a failure the unsent rest stays for another try, and the bytes already sent are not
    // repeated: with 3 of 8 written, 5 remain.
    m_writeBuffer.erase(0, written);
    if (status >= 0) {
        m_writeBuffer.clear();
    }
    return status;
}

// Appends one read to what is still unread, under the read gate. The consumed part is dropped
// first, so position 0 is the next byte. Views or pointers into the buffer do not survive the
// call.
ViStatus Session::FillReadBuffer(const IoSettings& io) {
    m_readBuffer.erase(0, m_readPosition);
    m_readPosition = 0;
    const std::size_t before = m_readBuffer.size();
    m_readBuffer.resize(before + m_readBufferSize);
    std::size_t got = 0;
    const ViStatus status = ReadLocked(reinterpret_cast<ViByte*>(m_readBuffer.data()) + before,
                                       m_readBufferSize, io, got);
    // Cut back to what arrived, also after a failure, so bytes that came before a timeout can
    // still be read.
    m_readBuffer.resize(before + got);
    // Other results, a full buffer or a failure, mean that the end has not been seen; BufRead and
    // Flush rely on this to know that more may follow.
    m_readEnded = status == VI_SUCCESS || status == VI_SUCCESS_TERM_CHAR;
    return status;
}

ViStatus Session::Printf(const char* format, va_list* args) {
    return Guarded(kWriteGate, true, [&](const IoSettings& io) {
        FormattedWriter writer(*this, io);
        return writer.Finish(FormatOutput(format, args, writer));
    });
}

ViStatus Session::ScanBuffered(const char* format, va_list* args, const IoSettings& io) {
    FormattedReader reader(*this, io);
    const ViStatus status = ScanInput(format, args, reader);
    // In this mode the input that the format did not use is thrown away, even if the scan failed.
    // Otherwise the next call goes on where this one stopped.
    if (Local(VI_ATTR_RD_BUF_OPER_MODE) == VI_FLUSH_ON_ACCESS) {
        m_readBuffer.clear();
        m_readPosition = 0;
    }
    return status;
}

ViStatus Session::Scanf(const char* format, va_list* args) {
    return Guarded(kReadGate, true,
                   [&](const IoSettings& io) { return ScanBuffered(format, args, io); });
}

// Holds both gates throughout, so another thread can neither write between query and answer nor
// take the answer. Both formats draw on the same `args`, the read format going on where the write
// format stopped.
ViStatus Session::Queryf(const char* writeFormat, const char* readFormat, va_list* args) {
    return Guarded(kWriteGate | kReadGate, true, [&](const IoSettings& io) {
        // What is left of an earlier answer is no part of this query's.
        if (m_readEnded) {
            m_readBuffer.clear();
            m_readPosition = 0;
        }
        FormattedWriter writer(*this, io);
        ViStatus status = FormatOutput(writeFormat, args, writer);
        // The query goes out whole before its answer is read.
        if (status >= 0 && !m_writeBuffer.empty()) {
            status = FlushWriteBuffer(true, io);
        }
        // After a failed query the answer is not waited for, which would just use up the rest of
        // the timeout.
        return status < 0 ? status : ScanBuffered(readFormat, args, io);
    });
}

ViStatus Session::SetBuf(ViUInt16 mask, ViUInt32 size) {
    constexpr ViUInt16 kKnown = VI_READ_BUF | VI_WRITE_BUF | VI_IO_IN_BUF | VI_IO_OUT_BUF;
    if (mask == 0 || (mask & ~kKnown) != 0) {
        return VI_ERROR_INV_MASK;
    }
    if (size == 0 || size > kMaxFormattedBuffer) {
        return VI_ERROR_ALLOC;
    }
    // The gates follow the buffers that the mask names. With the low-level buffers alone there are
    // none to enter, but access and the kind of resource are still checked.
    const unsigned gates =
        ((mask & VI_WRITE_BUF) != 0 ? kWriteGate : 0) | ((mask & VI_READ_BUF) != 0 ? kReadGate : 0);
    return Guarded(gates, true, [&](const IoSettings& io) {
        if ((mask & VI_WRITE_BUF) != 0) {
            // Sent without END, so a message that is half written can go on after the change. If
            // the flush fails, the old size stays, which keeps the buffer within its size.
            const ViStatus status = FlushWriteBuffer(false, io);
            if (status < 0) {
                return status;
            }
            m_writeBufferSize = size;
        }
        if ((mask & VI_READ_BUF) != 0) {
            // Waiting input is kept: the size is just how much the next FillReadBuffer asks for.
            m_readBufferSize = size;
        }
        // The transports keep no buffers of a size to set.
        return (mask & (VI_IO_IN_BUF | VI_IO_OUT_BUF)) != 0 ? VI_WARN_NSUP_BUF : VI_SUCCESS;
    });
}

ViStatus Session::Flush(ViUInt16 mask) {
    constexpr ViUInt16 kKnown = VI_READ_BUF | VI_WRITE_BUF | VI_READ_BUF_DISCARD |
                                VI_WRITE_BUF_DISCARD | VI_IO_IN_BUF | VI_IO_OUT_BUF |
                                VI_IO_IN_BUF_DISCARD | VI_IO_OUT_BUF_DISCARD;
    // To flush and to discard the same formatted buffer contradict each other, so the pair is
    // refused before anything is touched.
    if (mask == 0 || (mask & ~kKnown) != 0 ||
        ((mask & VI_READ_BUF) != 0 && (mask & VI_READ_BUF_DISCARD) != 0) ||
        ((mask & VI_WRITE_BUF) != 0 && (mask & VI_WRITE_BUF_DISCARD) != 0)) {
        return VI_ERROR_INV_MASK;
    }
    const unsigned gates = ((mask & (VI_WRITE_BUF | VI_WRITE_BUF_DISCARD)) != 0 ? kWriteGate : 0) |
                           ((mask & (VI_READ_BUF | VI_READ_BUF_DISCARD)) != 0 ? kReadGate : 0);
    return Guarded(gates, true, [&](const IoSettings& io) {
        if ((mask & VI_WRITE_BUF) != 0) {
            const ViStatus status = FlushWriteBuffer(true, io);
            if (status < 0) {
                return status;
            }
        } else if ((mask & VI_WRITE_BUF_DISCARD) != 0) {
            m_writeBuffer.clear();
        }
        if ((mask & (VI_READ_BUF | VI_READ_BUF_DISCARD)) != 0) {
            m_readBuffer.clear();
            m_readPosition = 0;
            // A flush reads the rest of the message away, a discard does not.
            while ((mask & VI_READ_BUF) != 0 && !m_readEnded) {
                const ViStatus status = FillReadBuffer(io);
                m_readBuffer.clear();
                if (status < 0) {
                    // The rest of the message is given up after a failure. Left false, the mark
                    // would make the next flush wait for it again.
                    m_readEnded = true;
                    return status;
                }
            }
            m_readEnded = true;
        }
        if ((mask & (VI_IO_IN_BUF | VI_IO_IN_BUF_DISCARD)) != 0) {
            m_transport->DiscardInput();
        }
        return VI_SUCCESS;
    });
}

ViStatus Session::BufWrite(const ViByte* data, ViUInt32 count, ViUInt32* written) {
    if (written != nullptr) {
        *written = 0;
    }
    if (data == nullptr && count > 0) {
        return VI_ERROR_USER_BUF;
    }
    return Guarded(kWriteGate, true, [&](const IoSettings& io) {
        FormattedWriter writer(*this, io);
        const ViStatus status =
            writer.Finish(writer.Put(std::string_view(reinterpret_cast<const char*>(data), count)));
        // Bytes may still sit in the buffer when this returns: `count` says that they were
        // accepted, not that the device has them. After a failure the count stays 0.
        if (written != nullptr && status >= 0) {
            *written = count;
        }
        return status;
    });
}

ViStatus Session::BufRead(ViByte* buffer, ViUInt32 count, ViUInt32* got) {
    if (got != nullptr) {
        *got = 0;
    }
    if (buffer == nullptr) {
        return VI_ERROR_USER_BUF;
    }
    return Guarded(kReadGate, true, [&](const IoSettings& io) {
        ViStatus status = VI_SUCCESS;
        // Waiting bytes are handed out before the device is asked, and at most one read is made,
        // so the result can be shorter than `count`.
        if (m_readPosition >= m_readBuffer.size()) {
            status = FillReadBuffer(io);
            if (status < 0) {
                return status;
            }
        }
        const std::size_t available = m_readBuffer.size() - m_readPosition;
        const std::size_t take = std::min<std::size_t>(available, count);
        std::memcpy(buffer, m_readBuffer.data() + m_readPosition, take);
        m_readPosition += take;
        if (got != nullptr) {
            *got = static_cast<ViUInt32>(take);
        }
        // More of the message is there, or still to come: the count ended the read.
        return take < available || !m_readEnded ? VI_SUCCESS_MAX_CNT : status;
    });
}

// Register access checks the lock but passes no gate, so it does not wait for a message transfer
// in another thread.
ViStatus Session::In(ViUInt16 space, ViBusAddress64 offset, unsigned width, ViUInt64& value) {
    const ViStatus status = Access();
    return status != VI_SUCCESS ? status : m_transport->In(space, offset, width, value);
}

ViStatus Session::Out(ViUInt16 space, ViBusAddress64 offset, unsigned width, ViUInt64 value) {
    const ViStatus status = Access();
    return status != VI_SUCCESS ? status : m_transport->Out(space, offset, width, value);
}

namespace {

ViUInt64 LoadValue(const void* buffer, ViBusSize index, unsigned width) {
    // The index counts elements, not bytes: element 3 of width 4 starts at byte 12.
    return LoadNumber(static_cast<const unsigned char*>(buffer) + index * width, width);
}

void StoreValue(void* buffer, ViBusSize index, unsigned width, ViUInt64 value) {
    StoreNumber(static_cast<unsigned char*>(buffer) + index * width, width, value);
}

// The value with its bytes in the other order, for a little-endian view.
ViUInt64 Swap(ViUInt64 value, unsigned width) {
    ViUInt64 swapped = 0;
    for (unsigned i = 0; i < width; ++i) {
        // Takes the bytes from the lowest up and pushes each in from the right: 0x1234 with width
        // 2 gives 0x34, then 0x3412. Doing it twice gives the value back.
        swapped = (swapped << 8) | ((value >> (8 * i)) & 0xFF);
    }
    return swapped;
}

} // namespace

ViStatus Session::MoveIn(ViUInt16 space, ViBusAddress64 offset, unsigned width, ViBusSize count,
                         void* buffer) {
    if (buffer == nullptr && count > 0) {
        return VI_ERROR_USER_BUF;
    }
    ViStatus status = Access();
    if (status != VI_SUCCESS) {
        return status;
    }
    // Both attributes are read once, so a change from another thread does not take effect in the
    // middle of a block.
    const bool increment = Local(VI_ATTR_SRC_INCREMENT) != 0;
    const bool swap = Local(VI_ATTR_SRC_BYTE_ORDER) == VI_LITTLE_ENDIAN;
    for (ViBusSize i = 0; i < count; ++i) {
        ViUInt64 value = 0;
        // With width 2 and offset 0x10 the reads go to 0x10, 0x12, 0x14; without increment each
        // goes to 0x10, as a FIFO register needs. The buffer advances either way. At a failure the
        // elements read so far stay in it.
        status = m_transport->In(space, offset + (increment ? i * width : 0), width, value);
        if (status != VI_SUCCESS) {
            return status;
        }
        StoreValue(buffer, i, width, swap ? Swap(value, width) : value);
    }
    return VI_SUCCESS;
}

ViStatus Session::MoveOut(ViUInt16 space, ViBusAddress64 offset, unsigned width, ViBusSize count,
                          const void* buffer) {
    if (buffer == nullptr && count > 0) {
        return VI_ERROR_USER_BUF;
    }
    ViStatus status = Access();
    if (status != VI_SUCCESS) {
        return status;
    }
    const bool increment = Local(VI_ATTR_DEST_INCREMENT) != 0;
    const bool swap = Local(VI_ATTR_DEST_BYTE_ORDER) == VI_LITTLE_ENDIAN;
    for (ViBusSize i = 0; i < count; ++i) {
        const ViUInt64 value = LoadValue(buffer, i, width);
        // The mirror of MoveIn: increment and byte order come from the destination attributes. The
        // swap is done on the value, so the caller's buffer stays as it was. A failure ends the
        // block, and the elements already written are not undone.
        status = m_transport->Out(space, offset + (increment ? i * width : 0), width,
                                  swap ? Swap(value, width) : value);
        if (status != VI_SUCCESS) {
            return status;
        }
    }
    return VI_SUCCESS;
}

ViStatus Session::Move(ViUInt16 sourceSpace, ViBusAddress64 sourceOffset, unsigned sourceWidth,
                       ViUInt16 destinationSpace, ViBusAddress64 destinationOffset,
                       unsigned destinationWidth, ViBusSize count) {
    if (sourceWidth != destinationWidth) {
        return VI_ERROR_NSUP_VAR_WIDTH;
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * sourceWidth;
    // Dividing back shows whether the product wrapped round; the size limit alone would miss a
    // huge count whose product wraps to a small number.
    if (bytes / sourceWidth != count || bytes > kMaxFormattedBuffer) {
        return VI_ERROR_INV_LENGTH;
    }
    std::vector<unsigned char> staging(bytes);
    // Local memory is the caller's buffer, which these offsets cannot name.
    if (sourceSpace == VI_LOCAL_SPACE || destinationSpace == VI_LOCAL_SPACE) {
        return VI_ERROR_INV_SPACE;
    }
    // The whole source is read before the first write, so overlapping ranges come out right and a
    // failed read leaves the destination untouched. MoveIn applies the source's byte order and
    // MoveOut the destination's, so the two may differ.
    ViStatus status = MoveIn(sourceSpace, sourceOffset, sourceWidth, count, staging.data());
    if (status != VI_SUCCESS) {
        return status;
    }
    return MoveOut(destinationSpace, destinationOffset, destinationWidth, count, staging.data());
}

} // namespace visalib
