// The project's VISA library: every function of the VISA library
// specification, over the simulated bus of SFP_SIM_BUS, over VXI-11 for
// TCPIP::host::device::INSTR resources and over TCP for
// TCPIP::host::port::SOCKET resources. An operation that a resource cannot do
// answers the standard status for it.
#include "visa/statusdesc.h"
#include "visalib/FindExpression.h"
#include "visalib/FormattedIo.h"
#include "visalib/Session.h"
#include "visalib/Transports.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

using visalib::FindList;
using visalib::Registry;
using visalib::ResourceManager;
using visalib::Session;
using visalib::TemplateSession;

namespace {

// The bits that viOpen accepts. VI_LOAD_CONFIG is let through but changes nothing there; only the
// two lock bits are acted on.
constexpr ViAccessMode kKnownAccessModes = VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK | VI_LOAD_CONFIG;

// The shared pointer keeps the session object alive for as long as the caller holds it, even if
// another thread closes the handle during the call. It is empty when the handle names no Session.
std::shared_ptr<Session> FindSession(ViSession vi) {
    return Registry::Find<Session>(vi);
}

// A formatted operation over a copy of the caller's argument list, which
// the operation advances.
template <class Operation>
ViStatus WithList(va_list params, Operation operation) {
    // Where va_list is an array type, a parameter of that type is really a pointer, and its
    // address would not be a va_list*. The local copy has the true type on each platform, so &list
    // can be passed on.
    va_list list;
    va_copy(list, params);
    const ViStatus status = operation(&list);
    // Each va_copy needs its va_end in the same function, so the status is kept until the list is
    // released.
    va_end(list);
    return status;
}

// The count is optional for callers, hence the null test.
void ClearCount(ViPUInt32 count) {
    if (count != nullptr) {
        *count = 0;
    }
}

// The member of the object that the handle names, or VI_ERROR_INV_OBJECT.
template <class T, class Member, class... Args>
ViStatus Forward(ViObject vi, Member member, Args&&... args) {
    // The target is held in a local until the member returns. Only the handle is checked here; the
    // arguments are passed on as they came, and judging them is left to the member.
    const auto target = Registry::Find<T>(vi);
    return target ? ((*target).*member)(std::forward<Args>(args)...) : VI_ERROR_INV_OBJECT;
}

// The width of a register access, from its function's bits.
template <class T>
constexpr unsigned Width() {
    // The result is in bytes, as Transport::In and Out expect: ViUInt16 gives 2 and ViUInt64 gives
    // 8.
    return static_cast<unsigned>(sizeof(T));
}

// T follows from the caller's pointer, and with it the access width. A bad handle is reported
// before a null pointer.
template <class T>
ViStatus In(ViSession vi, ViUInt16 space, ViBusAddress64 offset, T* value) {
    const auto session = FindSession(vi);
    if (!session) {
        return VI_ERROR_INV_OBJECT;
    }
    if (value == nullptr) {
        return VI_ERROR_INV_PARAMETER;
    }
    // The session reads into 64 bits whatever the width. Narrowing to T waits for success, so a
    // failed read leaves the caller's value as it was.
    ViUInt64 read = 0;
    const ViStatus status = session->In(space, offset, Width<T>(), read);
    if (status == VI_SUCCESS) {
        *value = static_cast<T>(read);
    }
    return status;
}

// T follows from the type of the value, so each call must pass exactly the type of its width: a
// plain int would make this a 4-byte access.
template <class T>
ViStatus Out(ViSession vi, ViUInt16 space, ViBusAddress64 offset, T value) {
    return Forward<Session>(vi, &Session::Out, space, offset, Width<T>(), value);
}

// The width goes along as a number of its own, since the session cannot learn it from the type of
// the buffer once the call is forwarded.
template <class T>
ViStatus MoveIn(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, T* buffer) {
    return Forward<Session>(vi, &Session::MoveIn, space, offset, Width<T>(), length, buffer);
}

// The counterpart of MoveIn: the buffer is the source here and is taken as const.
template <class T>
ViStatus MoveOut(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length,
                 const T* buffer) {
    return Forward<Session>(vi, &Session::MoveOut, space, offset, Width<T>(), length, buffer);
}

// Shared by viMove, viMoveEx and, through MoveAsync, the two asynchronous forms. The handle is
// checked first, so a bad handle with a bad width answers VI_ERROR_INV_OBJECT.
ViStatus Move(ViSession vi, ViUInt16 srcSpace, ViBusAddress64 srcOffset, ViUInt16 srcWidth,
              ViUInt16 destSpace, ViBusAddress64 destOffset, ViUInt16 destWidth,
              ViBusSize srcLength) {
    const auto session = FindSession(vi);
    if (!session) {
        return VI_ERROR_INV_OBJECT;
    }
    // Each side has to be 1, 2, 4 or 8 bytes wide. A source of 2 with a destination of 3 stops
    // here with VI_ERROR_INV_WIDTH; whether two valid widths that differ can be combined is for
    // the session to decide.
    for (const ViUInt16 width : {srcWidth, destWidth}) {
        if (width != VI_WIDTH_8 && width != VI_WIDTH_16 && width != VI_WIDTH_32 &&
            width != VI_WIDTH_64) {
            return VI_ERROR_INV_WIDTH;
        }
    }
    return session->Move(srcSpace, srcOffset, srcWidth, destSpace, destOffset, destWidth,
                         srcLength);
}

// The move runs to its end on the calling thread, and only then is it presented as a job:
// CompleteJob gets the finished status, the length and the place for the job's id.
ViStatus MoveAsync(ViSession vi, ViUInt16 srcSpace, ViBusAddress64 srcOffset, ViUInt16 srcWidth,
                   ViUInt16 destSpace, ViBusAddress64 destOffset, ViUInt16 destWidth,
                   ViBusSize srcLength, ViPJobId jobId) {
    const ViStatus status =
        Move(vi, srcSpace, srcOffset, srcWidth, destSpace, destOffset, destWidth, srcLength);
    // Move looked the session up for itself, so it is looked up again for the job. If there is
    // none, because the handle was bad or has been closed since, the status of the move is
    // returned directly.
    const auto session = FindSession(vi);
    return session ? session->CompleteJob(status, "viMoveAsync", nullptr, srcLength, jobId)
                   : status;
}

// Operations that need a register or memory window, a shared memory pool, or
// an interface's own lines: the simulated bus and a TCP connection have none.
ViStatus Unsupported(ViSession vi) {
    // The handle still matters: a live session learns that the operation is not supported, a bad
    // handle that it is bad.
    return Registry::Find<TemplateSession>(vi) ? VI_ERROR_NSUP_OPER : VI_ERROR_INV_OBJECT;
}

// Serves viOpen and the two parse functions. The manager handle is judged before the name, and
// parsed is written only on success.
ViStatus ParseName(ViSession rm, ViConstRsrc name, visalib::ResourceName& parsed) {
    if (!Registry::Find<ResourceManager>(rm)) {
        return VI_ERROR_INV_OBJECT;
    }
    // A null name takes the same path as one that does not parse, and both answer
    // VI_ERROR_INV_RSRC_NAME.
    const auto result = name != nullptr ? visalib::ParseResourceName(name) : std::nullopt;
    if (!result) {
        return VI_ERROR_INV_RSRC_NAME;
    }
    parsed = *result;
    return VI_SUCCESS;
}

// The formatted output into the caller's buffer, which it must make large
// enough, as the standard leaves it.
class TextSink : public visalib::FormatSink {
public:
    // Text is gathered here and not written straight to the caller, so the caller's buffer stays
    // untouched until the whole format has succeeded.
    ViStatus Put(std::string_view text) override {
        m_text.append(text);
        return VI_SUCCESS;
    }
    // There is no device to send a finished line to, so the end of a line needs no action.
    ViStatus EndOfLine() override { return VI_SUCCESS; }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// Lets the scanner read from memory as it would from a device. The text is not copied: it must end
// with a zero byte and stay valid for the whole scan.
class TextSource : public visalib::ScanSource {
public:
    explicit TextSource(const char* text) : m_text(text) {}
    // The cast keeps bytes of 0x80 and above positive. Without it, where char is signed, 0xFF
    // would come out as -1 and look like the end of the text.
    int Peek() override { return *m_text == '\0' ? -1 : static_cast<unsigned char>(*m_text); }
    // Does not look for the end, so it may be called only after Peek has returned something other
    // than -1.
    void Next() override { ++m_text; }
    // Memory cannot fail the way a device can: running out of text shows as -1 from Peek alone.
    ViStatus Failure() const override { return VI_SUCCESS; }

private:
    const char* m_text;
};
} // namespace

extern "C" {

ViStatus SFP_VI_CALL viOpenDefaultRM(ViPSession vi) {
    if (vi == nullptr) {
        return VI_ERROR_INV_PARAMETER;
    }
    std::string error;
    // Each call opens a bus for its manager, and the sessions and searches made under that manager
    // use this bus.
    auto bus = visalib::Bus::Open(error);
    if (!bus) {
        // A status code has no room for the reason, so the text goes to the standard error stream.
        std::fprintf(stderr, "sfpvisa: bad bus file (SFP_SIM_BUS): %s\n", error.c_str());
        return VI_ERROR_SYSTEM_ERROR;
    }
    *vi = Registry::Add(std::make_shared<ResourceManager>(std::move(bus)), VI_NULL);
    return VI_SUCCESS;
}

ViStatus SFP_VI_CALL viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi,
                                ViPUInt32 retCnt, ViChar desc[]) {
    const auto manager = Registry::Find<ResourceManager>(sesn);
    // Both outputs are cleared before the first check, so whichever error follows, the caller
    // holds a null list and a count of 0.
    if (vi != nullptr) {
        *vi = VI_NULL;
    }
    if (retCnt != nullptr) {
        *retCnt = 0;
    }
    if (!manager) {
        return VI_ERROR_INV_OBJECT;
    }
    // Compile gives null for an expression it rejects, and a null expr is made to look the same,
    // so one test covers both.
    const auto expression = expr != nullptr ? visalib::FindExpression::Compile(expr) : nullptr;
    if (!expression) {
        return VI_ERROR_INV_EXPR;
    }
    std::vector<std::string> names;
    // This can take a moment: the list includes LAN hosts from the setting, which are contacted
    // during the call to see whether they answer.
    for (const auto& entry : visalib::SearchList(manager->GetBus())) {
        if (expression->Matches(entry.name, entry.attributes)) {
            names.push_back(entry.name);
        }
    }
    // Finding nothing is an error and not an empty list. It also guarantees that names.front()
    // below has an element.
    if (names.empty()) {
        return VI_ERROR_RSRC_NFOUND;
    }
    if (retCnt != nullptr) {
        *retCnt = static_cast<ViUInt32>(names.size());
    }
    // The count and the first name are read before the names are moved into the list; after the
    // move the vector must not be relied on.
    if (desc != nullptr) {
        visalib::CopyText(desc, names.front());
    }
    // Without a place for the handle no list is made, and the caller gets just the count and the
    // first name. The list is registered with the manager's handle, as sessions are in viOpen.
    if (vi != nullptr) {
        *vi = Registry::Add(std::make_shared<FindList>(std::move(names)), sesn);
    }
    return VI_SUCCESS;
}

ViStatus SFP_VI_CALL viFindNext(ViFindList vi, ViChar desc[]) {
    const auto list = Registry::Find<FindList>(vi);
    if (!list) {
        return VI_ERROR_INV_OBJECT;
    }
    std::string name;
    // The list moves on whether or not desc is given, so a call with a null desc skips a name. At
    // the end the answer is VI_ERROR_RSRC_NFOUND, which is how callers know to stop.
    if (!list->Next(name)) {
        return VI_ERROR_RSRC_NFOUND;
    }
    if (desc != nullptr) {
        visalib::CopyText(desc, name);
    }
    return VI_SUCCESS;
}

ViStatus SFP_VI_CALL viParseRsrc(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType,
                                 ViPUInt16 intfNum) {
    // The extended form skips null outputs, so the three that this form lacks are passed as null.
    return viParseRsrcEx(rmSesn, rsrcName, intfType, intfNum, nullptr, nullptr, nullptr);
}

// Works on the text of the name alone and opens nothing, so success does not mean that the
// resource is present. Each output is optional, and none is written when the name or the handle is
// refused.
ViStatus SFP_VI_CALL viParseRsrcEx(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType,
                                   ViPUInt16 intfNum, ViChar rsrcClass[],
                                   ViChar expandedUnaliasedName[], ViChar aliasIfExists[]) {
    visalib::ResourceName name;
    const ViStatus status = ParseName(rmSesn, rsrcName, name);
    if (status != VI_SUCCESS) {
        return status;
    }
    if (intfType != nullptr) {
        *intfType = name.interfaceType;
    }
    if (intfNum != nullptr) {
        *intfNum = name.board;
    }
    if (rsrcClass != nullptr) {
        visalib::CopyText(rsrcClass, name.resourceClass);
    }
    if (expandedUnaliasedName != nullptr) {
        visalib::CopyText(expandedUnaliasedName, name.canonical);
    }
    if (aliasIfExists != nullptr) {
        visalib::CopyText(aliasIfExists, ""); // the library has no aliases
    }
    return VI_SUCCESS;
}

// Goes from cheap checks to costly steps: the name and the mode are judged before a transport is
// opened, and a lock is taken last. The caller's handle stays VI_NULL until all of it has
// succeeded.
ViStatus SFP_VI_CALL viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                            ViPSession vi) {
    if (vi == nullptr) {
        return VI_ERROR_INV_PARAMETER;
    }
    *vi = VI_NULL;
    visalib::ResourceName parsed;
    ViStatus status = ParseName(sesn, name, parsed);
    if (status != VI_SUCCESS) {
        return status;
    }
    // Refuses an unknown bit, and also both locks together, since a session can open with an
    // exclusive lock or a shared one but not with the two at once.
    if ((mode & ~kKnownAccessModes) != 0 ||
        ((mode & VI_EXCLUSIVE_LOCK) != 0 && (mode & VI_SHARED_LOCK) != 0)) {
        return VI_ERROR_INV_ACC_MODE;
    }
    // ParseName has already found the manager but does not return it. It may have been closed
    // since, so the result is tested again.
    const auto manager = Registry::Find<ResourceManager>(sesn);
    if (!manager) {
        return VI_ERROR_INV_OBJECT;
    }
    visalib::OpenedResource opened;
    // The time-out is not passed here: in this function it limits only the wait for the lock.
    status = visalib::OpenTransport(parsed, *manager->GetBus(), opened);
    if (status != VI_SUCCESS) {
        return status;
    }
    // The session gets two names: the one the caller asked for and the one the resource goes by.
    // For a simulated instrument the second is the instrument's own name.
    auto session = std::make_shared<Session>(parsed, opened.canonical, std::move(opened.transport));
    const ViSession id = Registry::Add(session, sesn);
    // Start is given the shared pointer, which does not exist yet while the constructor runs, so
    // this has to be a separate step after it.
    Session::Start(session);
    // An access mode with a lock: the session opens holding it.
    const ViAccessMode lock = mode & (VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK);
    if (lock != VI_NO_LOCK) {
        // No key is asked for and none is handed back, as viOpen has no parameter for either.
        status = session->Lock(lock, timeout, nullptr, nullptr);
        // VISA errors are negative, while success and warning codes are zero or positive, so a
        // lock granted with some other success code still counts.
        if (status < 0) {
            // The session is already registered, so it has to be closed here; the caller never
            // receives its handle and could not do it.
            Registry::Close(id);
            return status;
        }
    }
    *vi = id;
    return VI_SUCCESS;
}

// Closes whatever kind of object the handle names: a manager, a session or a find list. VI_NULL is
// answered with a warning, so cleanup code may pass a handle that was never filled.
ViStatus SFP_VI_CALL viClose(ViObject vi) {
    if (vi == VI_NULL) {
        return VI_WARN_NULL_OBJECT;
    }
    return Registry::Close(vi) ? VI_SUCCESS : VI_ERROR_INV_OBJECT;
}

ViStatus SFP_VI_CALL viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
    // Looked up without a type, so attributes can be set on whichever kind of object is
    // registered.
    const auto object = Registry::Find(vi);
    return object ? object->SetAttribute(attrName, attrValue) : VI_ERROR_INV_OBJECT;
}

// The object writes through an untyped pointer, so the caller must point to storage of the type
// that the attribute calls for. A bad handle is reported before a null pointer.
ViStatus SFP_VI_CALL viGetAttribute(ViObject vi, ViAttr attrName, void* attrValue) {
    const auto object = Registry::Find(vi);
    if (!object) {
        return VI_ERROR_INV_OBJECT;
    }
    if (attrValue == nullptr) {
        return VI_ERROR_INV_PARAMETER;
    }
    return object->GetAttribute(attrName, attrValue);
}

// The handle is ignored, so a status can be described even when opening the manager failed and
// there is no valid handle to pass.
ViStatus SFP_VI_CALL viStatusDesc(ViObject, ViStatus status, ViChar desc[]) {
    if (desc == nullptr) {
        return VI_ERROR_INV_PARAMETER;
    }
    // The VISA table comes first: a code listed in both tables gets its VISA text.
    const SfpStatusDescription* known = SfpFindIn(kSfpVisaStatusDescriptions, status);
    if (known == nullptr) {
        known = SfpFindStatusDescription(status); // the driver's and the program's own
    }
    if (known != nullptr) {
        // The text reads as the symbolic name, a colon and the description.
        visalib::CopyText(desc, std::string(known->name) + ": " + known->text);
        return VI_SUCCESS;
    }
    char text[64];
    // The cast makes a negative status print as its bit pattern: -1 becomes 0xFFFFFFFF. The
    // longest text takes 30 characters and the final zero, well within the 64.
    std::snprintf(text, sizeof text, "Unknown status code 0x%08X", static_cast<unsigned>(status));
    visalib::CopyText(desc, text);
    return VI_WARN_UNKNOWN_STATUS;
}

// Checks run in the order handle, degree, job. The job id is not looked at, because the answer is
// the same for each value of it.
ViStatus SFP_VI_CALL viTerminate(ViObject vi, ViUInt16 degree, ViJobId) {
    if (!Registry::Find<TemplateSession>(vi)) {
        return VI_ERROR_INV_OBJECT;
    }
    if (degree != VI_NULL) {
        return VI_ERROR_INV_DEGREE;
    }
    // Every job is done by the time its call returns: none is left to end.
    return VI_ERROR_INV_JOB_ID;
}

// The same Session::Lock that viOpen uses for its access mode, here with the caller's keys.
ViStatus SFP_VI_CALL viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout,
                            ViConstKeyId requestedKey, ViChar accessKey[]) {
    return Forward<Session>(vi, &Session::Lock, lockType, timeout, requestedKey, accessKey);
}

ViStatus SFP_VI_CALL viUnlock(ViSession vi) {
    return Forward<Session>(vi, &Session::Unlock);
}

// The event functions ask the registry for a TemplateSession and not for a Session, as their
// members belong to that type.
ViStatus SFP_VI_CALL viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism,
                                   ViEventFilter context) {
    return Forward<TemplateSession>(vi, &TemplateSession::EnableEvent, eventType, mechanism,
                                    context);
}

ViStatus SFP_VI_CALL viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
    return Forward<TemplateSession>(vi, &TemplateSession::DisableEvent, eventType, mechanism);
}

ViStatus SFP_VI_CALL viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
    return Forward<TemplateSession>(vi, &TemplateSession::DiscardEvents, eventType, mechanism);
}

ViStatus SFP_VI_CALL viWaitOnEvent(ViSession vi, ViEventType inEventType, ViUInt32 timeout,
                                   ViPEventType outEventType, ViPEvent outContext) {
    return Forward<TemplateSession>(vi, &TemplateSession::WaitOnEvent, inEventType, timeout,
                                    outEventType, outContext);
}

ViStatus SFP_VI_CALL viInstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler,
                                      ViAddr userHandle) {
    return Forward<TemplateSession>(vi, &TemplateSession::InstallHandler, eventType, handler,
                                    userHandle);
}

ViStatus SFP_VI_CALL viUninstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler,
                                        ViAddr userHandle) {
    return Forward<TemplateSession>(vi, &TemplateSession::UninstallHandler, eventType, handler,
                                    userHandle);
}

ViStatus SFP_VI_CALL viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    // Nothing was transferred, whatever the handle.
    ClearCount(retCnt);
    return Forward<Session>(vi, &Session::Read, buf, cnt, retCnt);
}

ViStatus SFP_VI_CALL viReadAsync(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPJobId jobId) {
    return Forward<Session>(vi, &Session::ReadAsync, buf, cnt, jobId);
}

// Naming and handling the file is left to the session; only the handle is judged here.
ViStatus SFP_VI_CALL viReadToFile(ViSession vi, ViConstString filename, ViUInt32 cnt,
                                  ViPUInt32 retCnt) {
    return Forward<Session>(vi, &Session::ReadToFile, filename, cnt, retCnt);
}

ViStatus SFP_VI_CALL viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    // Nothing was transferred, whatever the handle.
    ClearCount(retCnt);
    return Forward<Session>(vi, &Session::Write, buf, cnt, retCnt);
}

ViStatus SFP_VI_CALL viWriteAsync(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPJobId jobId) {
    return Forward<Session>(vi, &Session::WriteAsync, buf, cnt, jobId);
}

ViStatus SFP_VI_CALL viWriteFromFile(ViSession vi, ViConstString filename, ViUInt32 cnt,
                                     ViPUInt32 retCnt) {
    return Forward<Session>(vi, &Session::WriteFromFile, filename, cnt, retCnt);
}

ViStatus SFP_VI_CALL viAssertTrigger(ViSession vi, ViUInt16 protocol) {
    return Forward<Session>(vi, &Session::AssertTrigger, protocol);
}

ViStatus SFP_VI_CALL viReadSTB(ViSession vi, ViPUInt16 status) {
    return Forward<Session>(vi, &Session::ReadStb, status);
}

ViStatus SFP_VI_CALL viClear(ViSession vi) {
    return Forward<Session>(vi, &Session::Clear);
}

ViStatus SFP_VI_CALL viSetBuf(ViSession vi, ViUInt16 mask, ViUInt32 size) {
    return Forward<Session>(vi, &Session::SetBuf, mask, size);
}

ViStatus SFP_VI_CALL viFlush(ViSession vi, ViUInt16 mask) {
    return Forward<Session>(vi, &Session::Flush, mask);
}

ViStatus SFP_VI_CALL viBufWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    return Forward<Session>(vi, &Session::BufWrite, buf, cnt, retCnt);
}

ViStatus SFP_VI_CALL viBufRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    return Forward<Session>(vi, &Session::BufRead, buf, cnt, retCnt);
}

// The work is done on a copy of the arguments, so the caller's own list is not advanced by the
// call.
ViStatus SFP_VI_CALL viVPrintf(ViSession vi, ViConstString writeFmt, ViVAList params) {
    const auto session = FindSession(vi);
    return session
               ? WithList(params, [&](va_list* list) { return session->Printf(writeFmt, list); })
               : VI_ERROR_INV_OBJECT;
}

// The variadic forms only turn their arguments into a list and call the form that takes one, so
// checks and behaviour live in one place.
ViStatus SFP_VI_CALLC viPrintf(ViSession vi, ViConstString writeFmt, ...) {
    va_list list;
    va_start(list, writeFmt);
    const ViStatus status = viVPrintf(vi, writeFmt, list);
    va_end(list);
    return status;
}

// Formats into memory. The session is needed only as a valid handle: no device is touched and none
// of its settings are passed to the formatter.
ViStatus SFP_VI_CALL viVSPrintf(ViSession vi, ViPBuf buf, ViConstString writeFmt, ViVAList parms) {
    if (!Registry::Find<TemplateSession>(vi)) {
        return VI_ERROR_INV_OBJECT;
    }
    if (buf == nullptr) {
        return VI_ERROR_USER_BUF;
    }
    TextSink sink;
    const ViStatus status =
        WithList(parms, [&](va_list* list) { return visalib::FormatOutput(writeFmt, list, sink); });
    // Success and warning codes both deliver the text; after an error the caller's buffer keeps
    // its old content.
    if (status >= 0) {
        // The extra byte is the final zero: "1.5" copies 4 bytes. Copying by size also keeps a
        // zero byte that the format itself put in the text.
        std::memcpy(buf, sink.Text().c_str(), sink.Text().size() + 1);
    }
    return status;
}

ViStatus SFP_VI_CALLC viSPrintf(ViSession vi, ViPBuf buf, ViConstString writeFmt, ...) {
    va_list list;
    va_start(list, writeFmt);
    const ViStatus status = viVSPrintf(vi, buf, writeFmt, list);
    va_end(list);
    return status;
}

// The list holds pointers to the places that the scan fills. Copying the list copies these
// pointers, so the results still reach the caller.
ViStatus SFP_VI_CALL viVScanf(ViSession vi, ViConstString readFmt, ViVAList arglist) {
    const auto session = FindSession(vi);
    return session ? WithList(arglist, [&](va_list* list) { return session->Scanf(readFmt, list); })
                   : VI_ERROR_INV_OBJECT;
}

ViStatus SFP_VI_CALLC viScanf(ViSession vi, ViConstString readFmt, ...) {
    va_list list;
    va_start(list, readFmt);
    const ViStatus status = viVScanf(vi, readFmt, list);
    va_end(list);
    return status;
}

// Scans memory in place of a device, with the handle checked but otherwise unused. The order of
// the checks is the same as in viVSPrintf.
ViStatus SFP_VI_CALL viVSScanf(ViSession vi, ViConstBuf buf, ViConstString readFmt,
                               ViVAList arglist) {
    if (!Registry::Find<TemplateSession>(vi)) {
        return VI_ERROR_INV_OBJECT;
    }
    if (buf == nullptr) {
        return VI_ERROR_USER_BUF;
    }
    // A new source for each call: scanning starts at the beginning of buf each time, and nothing
    // is remembered between calls.
    TextSource source(reinterpret_cast<const char*>(buf));
    return WithList(arglist,
                    [&](va_list* list) { return visalib::ScanInput(readFmt, list, source); });
}

ViStatus SFP_VI_CALLC viSScanf(ViSession vi, ViConstBuf buf, ViConstString readFmt, ...) {
    va_list list;
    va_start(list, readFmt);
    const ViStatus status = viVSScanf(vi, buf, readFmt, list);
    va_end(list);
    return status;
}

// Both formats share one argument list: first the values to write, then the pointers to read into.
// They have to run over the same copy, so that reading starts at the argument where writing
// stopped.
ViStatus SFP_VI_CALL viVQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt,
                               ViVAList params) {
    const auto session = FindSession(vi);
    return session
               ? WithList(params,
                          [&](va_list* list) { return session->Queryf(writeFmt, readFmt, list); })
               : VI_ERROR_INV_OBJECT;
}

ViStatus SFP_VI_CALLC viQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt, ...) {
    va_list list;
    // Started from readFmt because va_start needs the last named parameter; the arguments of the
    // write format come first after it.
    va_start(list, readFmt);
    const ViStatus status = viVQueryf(vi, writeFmt, readFmt, list);
    va_end(list);
    return status;
}

// The register functions of one width, with 32-bit (or pointer-wide) and
// 64-bit offsets: viIn16, viOut16, viIn16Ex, viOut16Ex, viMoveIn16, ...
#define SFP_REGISTER_FUNCTIONS(bits)                                                               \
    ViStatus SFP_VI_CALL viIn##bits(ViSession vi, ViUInt16 space, ViBusAddress offset,             \
                                    ViPUInt##bits value) {                                         \
        return In(vi, space, offset, value);                                                       \
    }                                                                                              \
    ViStatus SFP_VI_CALL viOut##bits(ViSession vi, ViUInt16 space, ViBusAddress offset,            \
                                     ViUInt##bits value) {                                         \
        return Out(vi, space, offset, value);                                                      \
    }                                                                                              \
    ViStatus SFP_VI_CALL viIn##bits##Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset,       \
                                        ViPUInt##bits value) {                                     \
        return In(vi, space, offset, value);                                                       \
    }                                                                                              \
    ViStatus SFP_VI_CALL viOut##bits##Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset,      \
                                         ViUInt##bits value) {                                     \
        return Out(vi, space, offset, value);                                                      \
    }                                                                                              \
    ViStatus SFP_VI_CALL viMoveIn##bits(ViSession vi, ViUInt16 space, ViBusAddress offset,         \
                                        ViBusSize length, ViAUInt##bits buffer) {                  \
        return MoveIn(vi, space, offset, length, buffer);                                          \
    }                                                                                              \
    ViStatus SFP_VI_CALL viMoveOut##bits(ViSession vi, ViUInt16 space, ViBusAddress offset,        \
                                         ViBusSize length, ViAUInt##bits buffer) {                 \
        return MoveOut(vi, space, offset, length, buffer);                                         \
    }                                                                                              \
    ViStatus SFP_VI_CALL viMoveIn##bits##Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset,   \
                                            ViBusSize length, ViAUInt##bits buffer) {              \
        return MoveIn(vi, space, offset, length, buffer);                                          \
    }                                                                                              \
    ViStatus SFP_VI_CALL viMoveOut##bits##Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset,  \
                                             ViBusSize length, ViAUInt##bits buffer) {             \
        return MoveOut(vi, space, offset, length, buffer);                                         \
    }
// Each line below defines eight functions, 32 in all. The type of the value or buffer picks the
// width in the templates above, and offsets of the shorter type widen to ViBusAddress64 on the
// way, so both forms share one path.
SFP_REGISTER_FUNCTIONS(8)
SFP_REGISTER_FUNCTIONS(16)
SFP_REGISTER_FUNCTIONS(32)
SFP_REGISTER_FUNCTIONS(64)
#undef SFP_REGISTER_FUNCTIONS

ViStatus SFP_VI_CALL viMove(ViSession vi, ViUInt16 srcSpace, ViBusAddress srcOffset,
                            ViUInt16 srcWidth, ViUInt16 destSpace, ViBusAddress destOffset,
                            ViUInt16 destWidth, ViBusSize srcLength) {
    // The offsets widen to 64 bits in the call, which makes this the same operation as viMoveEx.
    return Move(vi, srcSpace, srcOffset, srcWidth, destSpace, destOffset, destWidth, srcLength);
}

ViStatus SFP_VI_CALL viMoveAsync(ViSession vi, ViUInt16 srcSpace, ViBusAddress srcOffset,
                                 ViUInt16 srcWidth, ViUInt16 destSpace, ViBusAddress destOffset,
                                 ViUInt16 destWidth, ViBusSize srcLength, ViPJobId jobId) {
    // As in viMoveAsyncEx, the move is over by the time this returns; the job id only lets the
    // caller match the completion to the call.
    return MoveAsync(vi, srcSpace, srcOffset, srcWidth, destSpace, destOffset, destWidth, srcLength,
                     jobId);
}

ViStatus SFP_VI_CALL viMoveEx(ViSession vi, ViUInt16 srcSpace, ViBusAddress64 srcOffset,
                              ViUInt16 srcWidth, ViUInt16 destSpace, ViBusAddress64 destOffset,
                              ViUInt16 destWidth, ViBusSize srcLength) {
    return Move(vi, srcSpace, srcOffset, srcWidth, destSpace, destOffset, destWidth, srcLength);
}

ViStatus SFP_VI_CALL viMoveAsyncEx(ViSession vi, ViUInt16 srcSpace, ViBusAddress64 srcOffset,
                                   ViUInt16 srcWidth, ViUInt16 destSpace, ViBusAddress64 destOffset,
                                   ViUInt16 destWidth, ViBusSize srcLength, ViPJobId jobId) {
    return MoveAsync(vi, srcSpace, srcOffset, srcWidth, destSpace, destOffset, destWidth, srcLength,
                     jobId);
}

// The simulated bus has no address space to map into the caller's memory:
// its registers are reached through viIn, viOut and viMove.
ViStatus SFP_VI_CALL viMapAddress(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViBoolean,
                                  ViAddr, ViPAddr address) {
    // Cleared whatever the handle, so a caller that ignores the status does not go on with a stale
    // pointer.
    if (address != nullptr) {
        *address = nullptr;
    }
    return Unsupported(vi);
}

ViStatus SFP_VI_CALL viMapAddressEx(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViBoolean,
                                    ViAddr, ViPAddr address) {
    if (address != nullptr) {
        *address = nullptr;
    }
    return Unsupported(vi);
}

// Since viMapAddress never maps a window, a valid session has none to give back.
ViStatus SFP_VI_CALL viUnmapAddress(ViSession vi) {
    return Registry::Find<Session>(vi) ? VI_ERROR_WINDOW_NMAPPED : VI_ERROR_INV_OBJECT;
}

// Without a mapped window there is no address to read or write: the values
// read are zero, and nothing is written.
#define SFP_PEEK_POKE(bits)                                                                        \
    void SFP_VI_CALL viPeek##bits(ViSession, ViAddr, ViPUInt##bits value) {                        \
        if (value != nullptr) {                                                                    \
            *value = 0;                                                                            \
        }                                                                                          \
    }                                                                                              \
    void SFP_VI_CALL viPoke##bits(ViSession, ViAddr, ViUInt##bits) {}
// These functions return nothing, so they have no way to report an error: zero is the only sign
// that a peek gives. The handle and the address are not used at all.
SFP_PEEK_POKE(8)
SFP_PEEK_POKE(16)
SFP_PEEK_POKE(32)
SFP_PEEK_POKE(64)
#undef SFP_PEEK_POKE

ViStatus SFP_VI_CALL viMemAlloc(ViSession vi, ViBusSize, ViPBusAddress offset) {
    if (offset != nullptr) {
        *offset = 0;
    }
    // Three answers are possible: a handle that is no Session goes to Unsupported, a session with
    // registers has memory but does not share it, and one without registers does not support the
    // operation at all.
    const auto session = FindSession(vi);
    if (!session) {
        return Unsupported(vi);
    }
    return session->HasRegisters() ? VI_ERROR_MEM_NSHARED : VI_ERROR_NSUP_OPER;
}

// As viMemAlloc never hands out memory, no offset can be one that it gave, so the offset is not
// even looked at.
ViStatus SFP_VI_CALL viMemFree(ViSession vi, ViBusAddress) {
    const auto session = FindSession(vi);
    if (!session) {
        return Unsupported(vi);
    }
    return session->HasRegisters() ? VI_ERROR_INV_OFFSET : VI_ERROR_NSUP_OPER;
}

ViStatus SFP_VI_CALL viMemAllocEx(ViSession vi, ViBusSize size, ViPBusAddress64 offset) {
    // A local takes the shorter offset, so viMemAlloc always has a place to write its 0, and the
    // caller's wider one is filled only if it was given.
    ViBusAddress narrow = 0;
    const ViStatus status = viMemAlloc(vi, size, &narrow);
    if (offset != nullptr) {
        *offset = narrow;
    }
    return status;
}

ViStatus SFP_VI_CALL viMemFreeEx(ViSession vi, ViBusAddress64 offset) {
    // Cutting the offset down makes no difference, because viMemFree does not use it.
    return viMemFree(vi, static_cast<ViBusAddress>(offset));
}

// The one GPIB line function that reaches the session, since transports have a ControlRen of their
// own. A handle that is no Session falls back to Unsupported, which tells other sessions from bad
// handles.
ViStatus SFP_VI_CALL viGpibControlREN(ViSession vi, ViUInt16 mode) {
    const auto session = FindSession(vi);
    return session ? session->ControlRen(mode) : Unsupported(vi);
}

// The attention line belongs to the interface and not to one device, and no transport offers a
// call for it.
ViStatus SFP_VI_CALL viGpibControlATN(ViSession vi, ViUInt16) {
    return Unsupported(vi);
}

ViStatus SFP_VI_CALL viGpibSendIFC(ViSession vi) {
    return Unsupported(vi);
}

// The count is cleared before the handle is judged, so it reads 0 in both outcomes.
ViStatus SFP_VI_CALL viGpibCommand(ViSession vi, ViConstBuf, ViUInt32, ViPUInt32 retCnt) {
    if (retCnt != nullptr) {
        *retCnt = 0;
    }
    return Unsupported(vi);
}

ViStatus SFP_VI_CALL viGpibPassControl(ViSession vi, ViUInt16, ViUInt16) {
    return Unsupported(vi);
}

// Like the functions around it, this one exists so that programs that use the whole VISA interface
// still link; they get a status and not a missing symbol.
ViStatus SFP_VI_CALL viVxiCommandQuery(ViSession vi, ViUInt16, ViUInt32, ViPUInt32) {
    return Unsupported(vi);
}

ViStatus SFP_VI_CALL viAssertUtilSignal(ViSession vi, ViUInt16) {
    return Unsupported(vi);
}

ViStatus SFP_VI_CALL viAssertIntrSignal(ViSession vi, ViInt16, ViUInt32) {
    return Unsupported(vi);
}

ViStatus SFP_VI_CALL viMapTrigger(ViSession vi, ViInt16, ViInt16, ViUInt16) {
    return Unsupported(vi);
}

ViStatus SFP_VI_CALL viUnmapTrigger(ViSession vi, ViInt16, ViInt16) {
    return Unsupported(vi);
}

ViStatus SFP_VI_CALL viUsbControlOut(ViSession vi, ViInt16, ViInt16, ViUInt16, ViUInt16, ViUInt16,
                                     ViConstBuf) {
    return Unsupported(vi);
}

// No transfer takes place: the count is set to 0 and the caller's buffer is left as it is.
ViStatus SFP_VI_CALL viUsbControlIn(ViSession vi, ViInt16, ViInt16, ViUInt16, ViUInt16, ViUInt16,
                                    ViPBuf, ViPUInt16 retCnt) {
    if (retCnt != nullptr) {
        *retCnt = 0;
    }
    return Unsupported(vi);
}

ViStatus SFP_VI_CALL viPxiReserveTriggers(ViSession vi, ViInt16, ViAInt16, ViAInt16,
                                          ViPInt16 failureIndex) {
    // -1 says that no entry of the list is to blame; 0 would point at the first one.
    if (failureIndex != nullptr) {
        *failureIndex = -1;
    }
    return Unsupported(vi);
}

} // extern "C"
