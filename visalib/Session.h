// The objects that VISA handles name: resource managers, sessions of INSTR and
// SOCKET resources, find lists and events, and the table that numbers them.
// Every call takes what it works on from the table and lets go of the table
// at once: no call holds a lock of the library while it waits. A session's
// state is guarded by its own mutex, held only briefly; its transfers pass
// one at a time through its read and write gates, which wait with the
// session's time-out.
#pragma once

#include "visa/visadefs.h"
#include "visalib/Attributes.h"
#include "visalib/ResourceName.h"
#include "visalib/SimulatedBus.h"
#include "visalib/Transport.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace visalib {

class Object {
public:
    virtual ~Object() = default;
    ViObject Id() const { return m_id; }
    // The object whose closing closes this one (a session's manager, an event's session).
    ViObject Owner() const { return m_owner; }

    virtual ViStatus GetAttribute(ViAttr attribute, void* value);
    virtual ViStatus SetAttribute(ViAttr attribute, ViAttrState value);
    // Once, when closed: a call blocked in the object returns soon.
    virtual void Closing() {}

private:
    friend class Registry;
    ViObject m_id = VI_NULL;
    ViObject m_owner = VI_NULL;
};

class Registry {
public:
    static ViObject Add(std::shared_ptr<Object> object, ViObject owner);
    static std::shared_ptr<Object> Find(ViObject id);
    template <class T>
    static std::shared_ptr<T> Find(ViObject id) {
        return std::dynamic_pointer_cast<T>(Find(id));
    }
    // Closes the object and all that it owns; false for no such object.
    static bool Close(ViObject id);
};

// One occurrence of an event, as viWaitOnEvent and handlers get it.
class EventObject : public Object {
public:
    explicit EventObject(ViEventType type) : m_type(type) {}
    ViEventType Type() const { return m_type; }
    ViStatus GetAttribute(ViAttr attribute, void* value) override;

    // An I/O completion's details.
    ViStatus status = VI_SUCCESS;
    ViJobId jobId = 0;
    ViAddr buffer = nullptr;
    ViUInt64 returnCount = 0;
    std::string operation;

private:
    ViEventType m_type;
};

// What every session has, a resource manager's too: the template attributes
// and the events.
class TemplateSession : public Object {
public:
    ViStatus GetAttribute(ViAttr attribute, void* value) override;
    ViStatus SetAttribute(ViAttr attribute, ViAttrState value) override;
    void Closing() override;

    ViStatus EnableEvent(ViEventType type, ViUInt16 mechanism, ViEventFilter context);
    ViStatus DisableEvent(ViEventType type, ViUInt16 mechanism);
    ViStatus DiscardEvents(ViEventType type, ViUInt16 mechanism);
    ViStatus WaitOnEvent(ViEventType type, ViUInt32 timeout, ViEventType* outType,
                         ViEvent* outContext);
    ViStatus InstallHandler(ViEventType type, ViHndlr handler, ViAddr userHandle);
    ViStatus UninstallHandler(ViEventType type, ViHndlr handler, ViAddr userHandle);

    // Queues the event and calls the handlers, as enabled; no lock is held
    // while a handler runs.
    void Raise(const std::shared_ptr<EventObject>& event);

protected:
    // The attributes that differ by kind: VI_SUCCESS, VI_ERROR_NSUP_ATTR.
    virtual ViStatus OwnAttribute(ViAttr attribute, AttributeValue& value) const = 0;
    virtual ViStatus SetOwnAttribute(ViAttr attribute, ViAttrState value);
    virtual bool Supports(ViEventType type) const { return type == VI_EVENT_EXCEPTION; }
    bool EventEnabled(ViEventType type) const;

    mutable std::mutex m_mutex; // this object's state; never held across I/O or a handler
    bool m_closed = false;

private:
    struct Mechanisms {
        bool queue = false;
        bool handler = false;
        bool suspended = false;
    };
    struct Handler {
        ViEventType type;
        ViHndlr function;
        ViAddr userHandle;
    };
    ViStatus ReadTemplate(ViAttr attribute, AttributeValue& value) const;
    void CallHandlers(const std::shared_ptr<EventObject>& event, std::vector<Handler> handlers);

    std::condition_variable m_eventArrived;
    std::map<ViEventType, Mechanisms> m_enabled;
    std::deque<std::shared_ptr<EventObject>> m_queue;
    std::deque<std::shared_ptr<EventObject>> m_held; // while handlers are suspended
    bool m_overflowed = false;
    std::vector<Handler> m_handlers;
    ViUInt64 m_userData = 0;
    ViUInt32 m_maxQueueLength = 50;
};

class ResourceManager : public TemplateSession {
public:
    explicit ResourceManager(std::shared_ptr<Bus> bus) : m_bus(std::move(bus)) {}
    const std::shared_ptr<Bus>& GetBus() const { return m_bus; }

protected:
    ViStatus OwnAttribute(ViAttr attribute, AttributeValue& value) const override;

private:
    std::shared_ptr<Bus> m_bus;
};

class FindList : public Object {
public:
    explicit FindList(std::vector<std::string> names) : m_names(std::move(names)) {}
    // The next name, or false at the end of the list.
    bool Next(std::string& name);

private:
    std::mutex m_mutex;
    std::vector<std::string> m_names;
    std::size_t m_next = 1; // the first was given by viFindRsrc
};

// One transfer at a time through a gate; a caller that finds it taken waits
// with its time-out, and a closing session opens it for none.
class Gate {
public:
    ViStatus Enter(const Deadline& deadline);
    void Leave();
    void Close();

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    bool m_busy = false;
    bool m_closed = false;
};

// A session of an INSTR or SOCKET resource.
class Session : public TemplateSession {
public:
    Session(ResourceName name, std::string canonical, std::unique_ptr<Transport> transport);
    // After the session has its number: the transport's service requests reach it.
    static void Start(const std::shared_ptr<Session>& session);

    void Closing() override;

    ViStatus Write(const ViByte* data, ViUInt32 count, ViUInt32* written);
    ViStatus Read(ViByte* buffer, ViUInt32 count, ViUInt32* got);
    ViStatus WriteAsync(const ViByte* data, ViUInt32 count, ViJobId* job);
    ViStatus ReadAsync(ViByte* buffer, ViUInt32 count, ViJobId* job);
    ViStatus ReadToFile(const char* path, ViUInt32 count, ViUInt32* got);
    ViStatus WriteFromFile(const char* path, ViUInt32 count, ViUInt32* written);
    ViStatus Clear();
    ViStatus ReadStb(ViUInt16* stb);
    ViStatus AssertTrigger(ViUInt16 protocol);
    ViStatus ControlRen(ViUInt16 mode);

    ViStatus SetBuf(ViUInt16 mask, ViUInt32 size);
    ViStatus Flush(ViUInt16 mask);
    ViStatus BufWrite(const ViByte* data, ViUInt32 count, ViUInt32* written);
    ViStatus BufRead(ViByte* buffer, ViUInt32 count, ViUInt32* got);
    ViStatus Printf(const char* format, va_list* args);
    ViStatus Scanf(const char* format, va_list* args);
    ViStatus Queryf(const char* writeFormat, const char* readFormat, va_list* args);

    ViStatus Lock(ViAccessMode type, ViUInt32 timeout, const char* requestedKey, char* accessKey);
    ViStatus Unlock();

    // Register access, one value, or a block of `count` values of `width` bytes.
    ViStatus In(ViUInt16 space, ViBusAddress64 offset, unsigned width, ViUInt64& value);
    ViStatus Out(ViUInt16 space, ViBusAddress64 offset, unsigned width, ViUInt64 value);
    ViStatus MoveIn(ViUInt16 space, ViBusAddress64 offset, unsigned width, ViBusSize count,
                    void* buffer);
    ViStatus MoveOut(ViUInt16 space, ViBusAddress64 offset, unsigned width, ViBusSize count,
                     const void* buffer);
    ViStatus Move(ViUInt16 sourceSpace, ViBusAddress64 sourceOffset, unsigned sourceWidth,
                  ViUInt16 destinationSpace, ViBusAddress64 destinationOffset,
                  unsigned destinationWidth, ViBusSize count);
    bool HasRegisters() const { return m_transport->HasRegisters(); }

    // Completes an operation done at once as an asynchronous one would:
    // a job number, and the I/O completion event when it is enabled.
    ViStatus CompleteJob(ViStatus status, const char* operation, ViAddr buffer, ViUInt64 count,
                         ViJobId* job);

protected:
    ViStatus OwnAttribute(ViAttr attribute, AttributeValue& value) const override;
    ViStatus SetOwnAttribute(ViAttr attribute, ViAttrState value) override;
    bool Supports(ViEventType type) const override;

private:
    class FormattedWriter;
    class FormattedReader;

    static constexpr unsigned kWriteGate = 1;
    static constexpr unsigned kReadGate = 2;
    // The steps that every operation shares: the lock lets this session in,
    // the resource takes messages when `messages` asks, the gates are passed;
    // then the body runs with the session's settings.
    template <class Body>
    ViStatus Guarded(unsigned gates, bool messages, Body&& body);
    ViStatus ScanBuffered(const char* format, va_list* args, const IoSettings& io);

    IoSettings Settings() const;
    ViAttrState Local(ViAttr attribute) const;
    ViStatus Access() const; // the lock lets this session in, and it takes messages
    ViStatus WriteLocked(const ViByte* data, std::size_t count, const IoSettings& io,
                         std::size_t& written);
    ViStatus ReadLocked(ViByte* buffer, std::size_t count, const IoSettings& io, std::size_t& got);
    // The formatted write buffer sent, END after it when `end`.
    ViStatus FlushWriteBuffer(bool end, const IoSettings& io);
    // One read into the formatted read buffer.
    ViStatus FillReadBuffer(const IoSettings& io);
    ViStatus QueryStatusByte(const IoSettings& io, ViUInt16& stb);
    void OnServiceRequest();

    ResourceName m_name;
    std::string m_canonical;
    std::string m_lockKey; // the canonical name in upper case
    std::unique_ptr<Transport> m_transport;
    std::map<ViAttr, ViAttrState> m_local; // the attributes the session keeps itself
    Gate m_writeGate;
    Gate m_readGate;
    // Formatted I/O: guarded by the write and the read gate.
    // The sizes also read by viGetAttribute, which passes no gate.
    std::string m_writeBuffer;
    std::atomic<std::size_t> m_writeBufferSize{4096};
    std::string m_readBuffer;
    std::size_t m_readPosition = 0;
    std::atomic<std::size_t> m_readBufferSize{4096};
    bool m_readEnded = true; // the last read ended its message (END or termination character)
};

} // namespace visalib
