// The object table, events and the template of every session.
#include "visalib/Session.h"

#include <algorithm>
#include <atomic>

namespace visalib {

namespace {

// Guards both the table and the number counter. It is not recursive, so nothing that calls back
// into Registry may run while it is held.
std::mutex g_tableMutex;
// The table's shared pointer keeps an object alive while it is open; a caller that got one from
// Find keeps it alive beyond Close.
std::map<ViObject, std::shared_ptr<Object>> g_table;
ViObject g_nextId = 1;

// Keeps only the first argument of each entry in the SFP_VI_EVENTS list, so the table below
// follows that list by itself.
#define SFP_EVENT_CODE(name, value) name,
constexpr ViEventType kStandardEvents[] = {SFP_VI_EVENTS(SFP_EVENT_CODE)};
#undef SFP_EVENT_CODE

bool IsStandardEvent(ViEventType type) {
    return std::find(std::begin(kStandardEvents), std::end(kStandardEvents), type) !=
           std::end(kStandardEvents);
}

constexpr ViUInt16 kAllMechanisms = VI_QUEUE | VI_HNDLR | VI_SUSPEND_HNDLR;

// An event type or all, and mechanisms, as disabling and discarding take them.
ViStatus CheckEventAndMechanism(ViEventType type, ViUInt16 mechanism) {
    // VI_ALL_MECH is let through separately because it has bits outside kAllMechanisms. With the
    // VISA values 1, 2 and 4 for the three mechanisms, 3 passes, while 0 and 9 are refused.
    if (type != VI_ALL_ENABLED_EVENTS && !IsStandardEvent(type)) {
        return VI_ERROR_INV_EVENT;
    }
    if (mechanism == 0 || (mechanism != VI_ALL_MECH && (mechanism & ~kAllMechanisms) != 0)) {
        return VI_ERROR_INV_MECH;
    }
    return VI_SUCCESS;
}

} // namespace

// The base object has no attributes; a derived class overrides this for those it knows.
ViStatus Object::GetAttribute(ViAttr, void*) {
    return VI_ERROR_NSUP_ATTR;
}

ViStatus Object::SetAttribute(ViAttr, ViAttrState) {
    return VI_ERROR_NSUP_ATTR;
}

ViObject Registry::Add(std::shared_ptr<Object> object, ViObject owner) {
    const std::lock_guard<std::mutex> lock(g_tableMutex);
    // Numbers are not used again soon, so that a stale one is rather unknown
    // than another object's.
    while (g_nextId == VI_NULL || g_table.count(g_nextId) != 0) {
        // Also steps over VI_NULL when the counter wraps: after 0xFFFFFFFF comes 0, which is
        // skipped, then 1 if that is free.
        ++g_nextId;
    }
    const ViObject id = g_nextId++;
    // Number and owner are set before the object enters the table, so a thread that finds it there
    // sees both.
    object->m_id = id;
    object->m_owner = owner;
    g_table[id] = std::move(object);
    return id;
}

std::shared_ptr<Object> Registry::Find(ViObject id) {
    const std::lock_guard<std::mutex> lock(g_tableMutex);
    const auto it = g_table.find(id);
    return it == g_table.end() ? nullptr : it->second;
}

// Removes the object and everything below it in one step under the lock, so no other thread can
// find a child whose owner is gone. An unknown or already closed number gives false.
bool Registry::Close(ViObject id) {
    std::vector<std::shared_ptr<Object>> closed;
    {
        const std::lock_guard<std::mutex> lock(g_tableMutex);
        const auto it = g_table.find(id);
        if (it == g_table.end()) {
            return false;
        }
        closed.push_back(it->second);
        g_table.erase(it);
        // What the closed objects own, and what that owns, goes too.
        for (std::size_t i = 0; i < closed.size(); ++i) {
            // The list grows while it is walked, which is why it is indexed: push_back may move
            // its elements. If 3 owns 5 and 5 owns 9, closing 3 collects 3, then 5, then 9, so
            // owners are told before what they own.
            const ViObject owner = closed[i]->Id();
            for (auto child = g_table.begin(); child != g_table.end();) {
                if (child->second->Owner() == owner) {
                    closed.push_back(child->second);
                    child = g_table.erase(child);
                } else {
                    ++child;
                }
            }
        }
    }
    // Outside the table's lock: closing may wake calls in other threads,
    // which hold the objects until they return.
    for (const auto& object : closed) {
        object->Closing();
    }
    return true;
}

ViStatus EventObject::GetAttribute(ViAttr attribute, void* value) {
    // The attributes of a finished transfer exist only for this event type; for others they are
    // reported as unsupported, not as zero.
    const bool completion = m_type == VI_EVENT_IO_COMPLETION;
    switch (attribute) {
    case VI_ATTR_EVENT_TYPE:
        return StoreAttribute(attribute, ViUInt64{m_type}, value);
    case VI_ATTR_STATUS:
        return completion ? StoreAttribute(attribute, static_cast<ViUInt64>(status), value)
                          : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_JOB_ID:
        return completion ? StoreAttribute(attribute, ViUInt64{jobId}, value) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_BUFFER:
        return completion
                   ? StoreAttribute(attribute, reinterpret_cast<std::uintptr_t>(buffer), value)
                   : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_RET_COUNT_32:
    case VI_ATTR_RET_COUNT_64:
        return completion ? StoreAttribute(attribute, returnCount, value) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_OPER_NAME:
        return completion ? StoreAttribute(attribute, operation, value) : VI_ERROR_NSUP_ATTR;
    default:
        return VI_ERROR_NSUP_ATTR;
    }
}

// Answers the attributes common to all sessions and passes the rest to the derived class through
// OwnAttribute. It takes m_mutex for the changeable ones, so a caller must not hold it.
ViStatus TemplateSession::ReadTemplate(ViAttr attribute, AttributeValue& value) const {
    switch (attribute) {
    case VI_ATTR_RSRC_IMPL_VERSION:
        value = ViUInt64{SFPVISA_IMPL_VERSION};
        return VI_SUCCESS;
    case VI_ATTR_RSRC_SPEC_VERSION:
        value = ViUInt64{VI_SPEC_VERSION};
        return VI_SUCCESS;
    case VI_ATTR_RSRC_MANF_NAME:
        value = std::string("sfpvisa, the M7203 soft front panel project");
        return VI_SUCCESS;
    case VI_ATTR_RSRC_MANF_ID:
        // Above the twelve bits of a VXI maker number: no registered maker's.
        value = ViUInt64{0x3FFF};
        return VI_SUCCESS;
    case VI_ATTR_USER_DATA_32:
    case VI_ATTR_USER_DATA_64: {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Both attributes view one stored value: if it is 0x100000002, the 32-bit one reads 2.
        value = attribute == VI_ATTR_USER_DATA_32 ? (m_userData & 0xFFFFFFFFu) : m_userData;
        return VI_SUCCESS;
    }
    case VI_ATTR_MAX_QUEUE_LENGTH: {
        const std::lock_guard<std::mutex> lock(m_mutex);
        value = ViUInt64{m_maxQueueLength};
        return VI_SUCCESS;
    }
    default:
        return OwnAttribute(attribute, value);
    }
}

ViStatus TemplateSession::GetAttribute(ViAttr attribute, void* value) {
    if (value == nullptr) {
        return VI_ERROR_INV_PARAMETER;
    }
    // Read into a variant first, so the caller's memory is not touched when the attribute is
    // unsupported.
    AttributeValue read;
    const ViStatus status = ReadTemplate(attribute, read);
    return status == VI_SUCCESS ? StoreAttribute(attribute, read, value) : status;
}

ViStatus TemplateSession::SetAttribute(ViAttr attribute, ViAttrState value) {
    switch (attribute) {
    case VI_ATTR_USER_DATA_32:
    case VI_ATTR_USER_DATA_64: {
        if (!FitsAttribute(attribute, value)) {
            return VI_ERROR_NSUP_ATTR_STATE;
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_userData = value;
        return VI_SUCCESS;
    }
    case VI_ATTR_MAX_QUEUE_LENGTH: {
        // A length of zero is refused, so at least one event can always be queued. Lowering the
        // limit drops nothing already waiting; Raise just adds no more until the queue is below
        // it.
        if (value < 1 || !FitsAttribute(attribute, value)) {
            return VI_ERROR_NSUP_ATTR_STATE;
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_maxQueueLength = static_cast<ViUInt32>(value);
        return VI_SUCCESS;
    }
    default:
        break;
    }
    const ViStatus status = SetOwnAttribute(attribute, value);
    if (status != VI_ERROR_NSUP_ATTR) {
        return status;
    }
    // One that can be read here but not written.
    AttributeValue ignored;
    // The value is not needed, only whether reading is supported: VI_ATTR_RSRC_MANF_ID ends as
    // read-only, an unknown attribute as unsupported.
    const ViStatus readable = ReadTemplate(attribute, ignored);
    return readable == VI_ERROR_NSUP_ATTR ? VI_ERROR_NSUP_ATTR : VI_ERROR_ATTR_READONLY;
}

ViStatus TemplateSession::SetOwnAttribute(ViAttr, ViAttrState) {
    return VI_ERROR_NSUP_ATTR;
}

// The flag is set under the mutex that WaitOnEvent holds between its test and its wait, so the
// wake-up cannot fall in between and be lost. Waiters then return VI_ERROR_ABORT, and Raise
// ignores later events.
void TemplateSession::Closing() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    m_eventArrived.notify_all();
}

bool TemplateSession::EventEnabled(ViEventType type) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // An entry stays in the map after DisableEvent with its flags cleared, so finding one is not
    // enough.
    const auto it = m_enabled.find(type);
    return it != m_enabled.end() &&
           (it->second.queue || it->second.handler || it->second.suspended);
}

ViStatus TemplateSession::EnableEvent(ViEventType type, ViUInt16 mechanism, ViEventFilter context) {
    if (context != VI_NULL) {
        return VI_ERROR_INV_CONTEXT;
    }
    if (!IsStandardEvent(type) || !Supports(type)) {
        return VI_ERROR_INV_EVENT;
    }
    const bool queue = (mechanism & VI_QUEUE) != 0;
    const bool handler = (mechanism & VI_HNDLR) != 0;
    const bool suspend = (mechanism & VI_SUSPEND_HNDLR) != 0;
    // Calling handlers and suspending them exclude each other; either may be combined with the
    // queue.
    if (mechanism == 0 || (mechanism & ~kAllMechanisms) != 0 || (handler && suspend)) {
        return VI_ERROR_INV_MECH;
    }
    // Handlers and held events are copied out under the mutex and used after it is released,
    // because a handler may call back into this session and would then block on the mutex.
    std::vector<Handler> handlers;
    std::deque<std::shared_ptr<EventObject>> held;
    ViStatus status = VI_SUCCESS;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const bool installed = std::any_of(m_handlers.begin(), m_handlers.end(),
                                           [&](const Handler& h) { return h.type == type; });
        // Tested before m_enabled is indexed, so a refused request leaves no entry behind.
        if ((handler || suspend) && !installed) {
            return VI_ERROR_HNDLR_NINSTALLED;
        }
        Mechanisms& enabled = m_enabled[type];
        // Worked out before the flags change, and true only if every requested mechanism was on.
        // With the queue on, asking for the queue gives VI_SUCCESS_EVENT_EN, but asking for queue
        // and handler gives VI_SUCCESS.
        const bool already = (!queue || enabled.queue) && (!handler || enabled.handler) &&
                             (!suspend || enabled.suspended);
        status = already ? VI_SUCCESS_EVENT_EN : VI_SUCCESS;
        enabled.queue = enabled.queue || queue;
        if (handler) {
            enabled.handler = true;
            enabled.suspended = false;
            // What came while the handlers were suspended is handled now.
            for (auto it = m_held.begin(); it != m_held.end();) {
                if ((*it)->Type() == type) {
                    held.push_back(*it);
                    it = m_held.erase(it);
                } else {
                    ++it;
                }
            }
            for (const Handler& h : m_handlers) {
                if (h.type == type) {
                    handlers.push_back(h);
                }
            }
        } else if (suspend) {
            enabled.suspended = true;
            enabled.handler = false;
        }
    }
    // Replayed in the order in which they were raised.
    for (const auto& event : held) {
        CallHandlers(event, handlers);
    }
    return status;
}

ViStatus TemplateSession::DisableEvent(ViEventType type, ViUInt16 mechanism) {
    if (const ViStatus status = CheckEventAndMechanism(type, mechanism); status != VI_SUCCESS) {
        return status;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    bool wasEnabled = false;
    for (auto& [eventType, enabled] : m_enabled) {
        if (type != VI_ALL_ENABLED_EVENTS && eventType != type) {
            continue;
        }
        // Only a flag that was really on counts as disabled, so VI_ALL_MECH succeeds if just one
        // mechanism was in use. Events already queued or held stay until they are fetched,
        // replayed or discarded.
        const auto off = [&](bool& flag, ViUInt16 bit) {
            if ((mechanism & bit) != 0 && flag) {
                flag = false;
                wasEnabled = true;
            }
        };
        off(enabled.queue, VI_QUEUE);
        off(enabled.handler, VI_HNDLR);
        off(enabled.suspended, VI_SUSPEND_HNDLR);
    }
    // Disabling what was never enabled is no error: clients do it as they close.
    return wasEnabled ? VI_SUCCESS : VI_SUCCESS_EVENT_DIS;
}

ViStatus TemplateSession::DiscardEvents(ViEventType type, ViUInt16 mechanism) {
    if (const ViStatus status = CheckEventAndMechanism(type, mechanism); status != VI_SUCCESS) {
        return status;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    bool discarded = false;
    const auto discard = [&](std::deque<std::shared_ptr<EventObject>>& events) {
        for (auto it = events.begin(); it != events.end();) {
            if (type == VI_ALL_ENABLED_EVENTS || (*it)->Type() == type) {
                it = events.erase(it);
                discarded = true;
            } else {
                ++it;
            }
        }
    };
    // Each mechanism has its own store: the queue for WaitOnEvent, and m_held for events kept back
    // while handlers are suspended. Either handler bit empties the latter.
    if ((mechanism & VI_QUEUE) != 0) {
        discard(m_queue);
    }
    if ((mechanism & (VI_HNDLR | VI_SUSPEND_HNDLR)) != 0) {
        discard(m_held);
    }
    return discarded ? VI_SUCCESS : VI_SUCCESS_QUEUE_EMPTY;
}

ViStatus TemplateSession::WaitOnEvent(ViEventType type, ViUInt32 timeout, ViEventType* outType,
                                      ViEvent* outContext) {
    if (type != VI_ALL_ENABLED_EVENTS && !IsStandardEvent(type)) {
        return VI_ERROR_INV_EVENT;
    }
    // Fixed once before the loop, so repeated wake-ups for other event types do not lengthen the
    // wait.
    const Deadline deadline = Deadline::After(timeout);
    std::shared_ptr<EventObject> event;
    bool more = false;
    bool overflowed = false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto queued = [&](ViEventType t) {
            const auto it = m_enabled.find(t);
            return it != m_enabled.end() && it->second.queue;
        };
        // With a single type, waiting is refused at once if its queue is off. With all types there
        // is no such test, and the wait may run to its time-out.
        if (type != VI_ALL_ENABLED_EVENTS && !queued(type)) {
            return VI_ERROR_NENABLED;
        }
        while (true) {
            // Closing wins over events still queued, since this is tested before the queue is
            // searched.
            if (m_closed) {
                return VI_ERROR_ABORT;
            }
            const auto found = std::find_if(m_queue.begin(), m_queue.end(), [&](const auto& e) {
                return type == VI_ALL_ENABLED_EVENTS || e->Type() == type;
            });
            if (found != m_queue.end()) {
                // The oldest matching event is taken. Whether more remain is judged by the same
                // filter, so queued events of other types do not count.
                event = *found;
                m_queue.erase(found);
                more = std::any_of(m_queue.begin(), m_queue.end(), [&](const auto& e) {
                    return type == VI_ALL_ENABLED_EVENTS || e->Type() == type;
                });
                // One flag serves the whole session, not each type, and is reported once, to the
                // next successful wait.
                overflowed = m_overflowed;
                m_overflowed = false;
                break;
            }
            // Tested after the search, so an event already queued is returned even when no time is
            // left.
            if (deadline.Passed()) {
                return VI_ERROR_TMO;
            }
            // Another waiter may take the event first, so the loop searches again after every
            // wake-up.
            m_eventArrived.wait_until(lock,
                                      std::min(deadline.At(), Clock::now() + deadline.Left()));
        }
    }
    if (outType != nullptr) {
        *outType = event->Type();
    }
    // Done after m_mutex is released, so the session's and the table's mutex are not held
    // together. The session becomes the owner, so an event the caller leaves open is closed with
    // it. Without outContext the event is still used up.
    if (outContext != nullptr) {
        *outContext = Registry::Add(event, Id());
    }
    // An overflow takes precedence over the news that more events wait.
    return overflowed ? VI_WARN_QUEUE_OVERFLOW : more ? VI_SUCCESS_QUEUE_NEMPTY : VI_SUCCESS;
}

ViStatus TemplateSession::InstallHandler(ViEventType type, ViHndlr handler, ViAddr userHandle) {
    if (!IsStandardEvent(type) || !Supports(type)) {
        return VI_ERROR_INV_EVENT;
    }
    if (handler == nullptr) {
        return VI_ERROR_INV_HNDLR_REF;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Installing does not enable the event. The order of this list matters, as CallHandlers walks
    // it backwards, and a handler added twice is called twice.
    m_handlers.push_back({type, handler, userHandle});
    return VI_SUCCESS;
}

ViStatus TemplateSession::UninstallHandler(ViEventType type, ViHndlr handler, ViAddr userHandle) {
    if (!IsStandardEvent(type) || !Supports(type)) {
        return VI_ERROR_INV_EVENT;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    // VI_ANY_HNDLR (null) takes away every handler of the event.
    const auto before = m_handlers.size();
    m_handlers.erase(std::remove_if(m_handlers.begin(), m_handlers.end(),
                                    [&](const Handler& h) {
                                        // A given handler must match in its user handle too, so
                                        // the same function can be installed with several handles
                                        // and removed one by one. With null the user handle is
                                        // ignored.
                                        return h.type == type &&
                                               (handler == nullptr || (h.function == handler &&
                                                                       h.userHandle == userHandle));
                                    }),
                     m_handlers.end());
    return m_handlers.size() == before ? VI_ERROR_INV_HNDLR_REF : VI_SUCCESS;
}

// Delivers an event by whichever mechanisms are enabled for its type. Handlers run in the raising
// thread, before this returns and without the mutex.
void TemplateSession::Raise(const std::shared_ptr<EventObject>& event) {
    std::vector<Handler> handlers;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_enabled.find(event->Type());
        if (m_closed || it == m_enabled.end()) {
            return;
        }
        if (it->second.queue) {
            // When the queue is full the new event is dropped and the older ones stay: with a
            // limit of 2 and two waiting, the third only sets the flag that WaitOnEvent reports.
            if (m_queue.size() < m_maxQueueLength) {
                m_queue.push_back(event);
                // All waiters are woken because they may wait for different types; a single
                // wake-up could reach one that has no use for this event.
                m_eventArrived.notify_all();
            } else {
                m_overflowed = true;
            }
        }
        if (it->second.suspended && m_held.size() < m_maxQueueLength) {
            m_held.push_back(event);
        }
        if (it->second.handler) {
            for (const Handler& h : m_handlers) {
                if (h.type == event->Type()) {
                    handlers.push_back(h);
                }
            }
        }
    }
    CallHandlers(event, std::move(handlers));
}

// Must be called without m_mutex held. It works on its own copy of the list, so handlers may
// install or uninstall others during the calls without disturbing the walk.
void TemplateSession::CallHandlers(const std::shared_ptr<EventObject>& event,
                                   std::vector<Handler> handlers) {
    if (handlers.empty()) {
        return;
    }
    // The event is an object for the handlers' calls, closed after them.
    const ViEvent context = Registry::Add(event, Id());
    // The handler installed last is called first; VI_SUCCESS_NCHAIN ends the chain.
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
        if (it->function(Id(), event->Type(), context, it->userHandle) == VI_SUCCESS_NCHAIN) {
            break;
        }
    }
    // The number is valid only during the calls. If a handler has closed it already, this finds
    // nothing and does no harm.
    Registry::Close(context);
}

ViStatus ResourceManager::OwnAttribute(ViAttr attribute, AttributeValue& value) const {
    switch (attribute) {
    case VI_ATTR_RSRC_CLASS:
        value = std::string("RM");
        return VI_SUCCESS;
    case VI_ATTR_RSRC_NAME:
        value = std::string();
        return VI_SUCCESS;
    case VI_ATTR_RSRC_LOCK_STATE:
        value = ViUInt64{VI_NO_LOCK};
        return VI_SUCCESS;
    default:
        return VI_ERROR_NSUP_ATTR;
    }
}

// Each call hands out one name and moves on under the mutex, so two threads do not get the same
// entry. At the end, name is left as it was.
bool FindList::Next(std::string& name) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_next >= m_names.size()) {
        return false;
    }
    name = m_names[m_next++];
    return true;
}

// Lets one caller in at a time. Each VI_SUCCESS must be paired with a Leave; after VI_ERROR_TMO or
// VI_ERROR_ABORT the caller has not entered and must not call it.
ViStatus Gate::Enter(const Deadline& deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The time is looked at only while the gate is busy, so a free gate is entered even with a
    // deadline that has passed.
    while (m_busy && !m_closed) {
        if (deadline.Passed()) {
            return VI_ERROR_TMO;
        }
        m_free.wait_until(lock, std::min(deadline.At(), Clock::now() + deadline.Left()));
    }
    if (m_closed) {
        return VI_ERROR_ABORT;
    }
    m_busy = true;
    return VI_SUCCESS;
}

void Gate::Leave() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_busy = false;
    // One waiter is enough, as only one can enter.
    m_free.notify_one();
}

// Everyone waiting must wake here to return VI_ERROR_ABORT. A caller already inside is not
// interrupted and still calls Leave.
void Gate::Close() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    m_free.notify_all();
}

} // namespace visalib
