/* VISA types, status codes, attributes, events and function signatures, as the
 * published VISA standard defines them. The project's own definitions: the
 * program and the driver load a VISA library at run time and need only these,
 * and the project's VISA library is built against them. Valid C as well as
 * C++, so that a C program can use the library with this one header. */
#ifndef SFP_VISA_VISADEFS_H
#define SFP_VISA_VISADEFS_H

#ifdef __cplusplus
#include <cstdarg>
#include <cstdint>
#else
#include <stdarg.h>
#include <stdint.h>
#endif

/* The calling conventions of a 32-bit Windows VISA library: __stdcall for the
 * functions with fixed arguments, __cdecl for those with variable ones. */
#if defined(_WIN32) && !defined(_WIN64)
#define SFP_VI_CALL __stdcall
/* A function with variable arguments cannot use __stdcall, where the called function removes its
   arguments from the stack: it does not know how many bytes the caller pushed. With __cdecl the
   caller removes them. In the other branch both macros are empty, so the declarations further down
   can name them without a condition of their own. */
#define SFP_VI_CALLC __cdecl
#else
#define SFP_VI_CALL
#define SFP_VI_CALLC
#endif

/* Only the library itself exports the functions (sfpvisa.def on Windows). */
#if defined(SFP_VISA_EXPORTS) && !defined(_WIN32)
#define SFP_VI_EXPORT __attribute__((visibility("default")))
#else
#define SFP_VI_EXPORT
#endif

/* The fixed-width types give a value the same size with each compiler, which calls into a library
   loaded at run time depend on. An unsigned long would not do: it has 32 bits on 64-bit Windows
   and 64 bits on 64-bit Linux. */
typedef uint64_t ViUInt64;
/* The type behind int64_t differs between platforms, long on 64-bit Linux and long long on
   Windows, so a printf format for it should use PRId64 from <inttypes.h> rather than a fixed
   length letter. */
typedef int64_t ViInt64;
/* Handles, attribute and event codes, counts and timeouts have this type or an alias of it. It
   must stay unsigned: a code such as 0xBFFF0001 has its top bit set and would be negative in a
   signed type of the same width. */
typedef uint32_t ViUInt32;
/* The base of ViStatus, whose sign separates errors from success, so it must stay signed. It is
   also the value type of VI_ATTR_SRC_INCREMENT and VI_ATTR_DEST_INCREMENT. */
typedef int32_t ViInt32;
/* Many attributes have values of this type, while viGetAttribute takes the address of the caller's
   variable as void*. The compiler therefore cannot notice a variable of another width. Passed
   through variable arguments, a value of this type is promoted to int and has to be fetched as an
   int. */
typedef uint16_t ViUInt16;
/* Signed because VI_TRIG_SW, VI_UNKNOWN_LA and VI_UNKNOWN_SLOT are -1. Kept in a ViUInt16 the same
   bits read as 65535, and a comparison with -1 then fails, since both sides are promoted to int. */
typedef int16_t ViInt16;
/* The value type of VI_ATTR_TERMCHAR and VI_ATTR_DEV_STATUS_BYTE. On the usual platforms it is
   unsigned char, so C++ streams print it as a character: convert it to int first to see the
   number. */
typedef uint8_t ViUInt8;
/* On the usual platforms this is signed char, which C and C++ treat as a type distinct from plain
   char. A pointer to it therefore does not become a ViString without a cast. */
typedef int8_t ViInt8;
/* Plain char, so that string literals and char arrays pass as text without a cast. Whether it is
   signed depends on the platform: a byte of 0x80 or more may be negative here, which is why binary
   data goes through ViByte. */
typedef char ViChar;
/* Being unsigned, a byte of 0xFF stays 255 when it is widened to int. As a character type it may
   also be used to look at the bytes of other objects, so a block of numbers can be sent by casting
   its address. */
typedef unsigned char ViByte;
/* Has two uses in the function table: the user handle that goes with an event handler, and the
   mapped address that viMapAddress gives and viPeek8 and viPoke8 take. Object pointers convert to
   it by themselves, but C++ needs a cast to get the first type back. */
typedef void* ViAddr;
/* Passed by value through variable arguments, a float is promoted to double, so the receiving
   function must fetch a double from the list and not this type. An argument given by address is
   not promoted and keeps its 4 bytes. */
typedef float ViReal32;
/* The type in which both kinds of real number arrive when viPrintf is given them by value. For
   viScanf the address is passed, so the format must state whether 4 or 8 bytes are to be stored
   there. */
typedef double ViReal64;
/* Two bytes wide, unlike the bool of C++, which has one byte on the usual platforms. Giving
   viGetAttribute the address of a bool compiles, because the parameter is void*, but storing a
   ViBoolean there would write past the variable. */
typedef ViUInt16 ViBoolean;

/* The value type of VI_ATTR_BUFFER. To read that attribute the caller passes the address of a
   ViBuf variable, that is, a pointer to a pointer, and not the buffer itself; void* accepts
   either. */
typedef ViByte* ViBuf;
/* For bytes to be sent. In viWrite and viBufWrite the length travels apart in cnt, so the data may
   hold zero bytes and needs no terminator. Text is char and needs a cast: "*IDN?\n" goes out with
   a cnt of 6, leaving out the closing zero. */
typedef const ViByte* ViConstBuf;
/* Carries no length, so the caller has to know how much room the target offers. Parameters written
   as ViChar desc[] are this same pointer type, since an array parameter becomes a pointer; for the
   descriptions from viFindRsrc the size to provide is VI_FIND_BUFLEN. */
typedef ViChar* ViString;
/* Here const belongs to the characters. Writing const ViString instead would make the pointer
   constant and leave the text writable, because const applied to a typedef acts on the whole
   pointer; hence the separate const types in this group. */
typedef const ViChar* ViConstString;
/* An alias and no type of its own: the compiler does not tell a resource name from other text, so
   a key or a search expression given in its place is accepted without a warning. */
typedef ViString ViRsrc;
/* viOpen and viParseRsrc take the resource name in this form. Being the same type as
   ViConstString, it accepts the description that viFindRsrc has written to a char array, so the
   result of a search can be opened directly. */
typedef ViConstString ViConstRsrc;
/* The writable form of a lock key. The accessKey parameter of viLock, declared as ViChar
   accessKey[], has this same pointer type, and like other text output it gives no hint of the room
   that is there. */
typedef ViString ViKeyId;
/* The type of requestedKey in viLock. The key asked for is input and therefore const, while the
   key granted comes back through the separate accessKey parameter. A C++ caller without a key
   passes nullptr, since VI_NULL is an integer variable there and does not convert to a pointer. */
typedef ViConstString ViConstKeyId;

/* Error codes have their top bit set and so are negative in this signed type: 0xBFFF0015,
   VI_ERROR_TMO, is -1073807339. Completion codes such as 0x3FFF0005 are positive. A test for
   failure is therefore status < 0; comparing with VI_SUCCESS alone would take a read that ended at
   its termination character for an error. */
typedef ViInt32 ViStatus;
/* VI_ATTR_RSRC_IMPL_VERSION and VI_ATTR_RSRC_SPEC_VERSION are read into a variable of this type.
   VI_SPEC_VERSION is declared as ViUInt32, the same type underneath, so the two compare without a
   conversion. */
typedef ViUInt32 ViVersion;
/* The common base of the handles. Sessions, find lists and events are aliases of it, which lets
   viClose and viGetAttribute take any of the three. The price is that the compiler accepts one
   kind where another is meant. It is a 32-bit number in 64-bit builds too, so a pointer cannot be
   kept in it. */
typedef ViUInt32 ViObject;
/* viOpenDefaultRM and viOpen produce these. The first gives the session of the resource manager,
   which viOpen and viFindRsrc then take as sesn, so it has to be opened before them. The value 0
   is VI_NULL and names no session. */
typedef ViObject ViSession;
/* viFindRsrc hands out this handle together with the first match, and viFindNext takes it to fetch
   the later ones. It stays in use until it is given to viClose, which accepts it as a ViObject. */
typedef ViObject ViFindList;
/* Reaches a program in two ways, and ownership differs. One from viWaitOnEvent is the caller's to
   close with viClose; one passed to a ViHndlr is only lent for the duration of the call, so the
   handler must read what it needs before it returns. */
typedef ViObject ViEvent;
/* These are whole codes and not bit flags. Joining 0x3FFF200B and 0x3FFF200D with | gives
   0x3FFF200F, which is no entry of the event table. To wait for several kinds at once there is the
   separate value VI_ALL_ENABLED_EVENTS. */
typedef ViUInt32 ViEventType;
/* Used for the context parameter of viEnableEvent. As an integer type it takes VI_NULL in C and in
   C++ alike, which is not so for pointer parameters. */
typedef ViUInt32 ViEventFilter;
/* Names an attribute but says nothing of its value, whose type stands in the third column of
   SFP_VI_ATTRIBUTES. Nothing at compile time ties the two together, so that column has to be
   looked up before viGetAttribute is called. */
typedef ViUInt32 ViAttr;
/* VI_EXCLUSIVE_LOCK, VI_SHARED_LOCK and VI_LOAD_CONFIG are 1, 2 and 4, separate bits that can be
   combined: an exclusive lock with the stored configuration is 1 | 4 = 5. VI_NO_LOCK is 0, so it
   cannot be found with & and must be compared. viLock takes its lock type in the same form. */
typedef ViUInt32 ViAccessMode;
/* Connects the start of an asynchronous operation with its end. viReadAsync gives the number out,
   VI_ATTR_JOB_ID holds it on the completion event, and viTerminate takes it to stop the operation.
   With several jobs under way, comparing it is how a program tells which one has finished. */
typedef ViUInt32 ViJobId;
/* Has 64 bits in 32-bit builds as well and serves the functions whose names end in Ex, such as
   viIn8Ex. With the plain functions a 32-bit program cannot pass an offset beyond 0xFFFFFFFF:
   0x100000000 would be cut to 0. */
typedef ViUInt64 ViBusAddress64;

/* Attribute values, bus addresses and sizes are as wide as a pointer. */
#if UINTPTR_MAX > 0xFFFFFFFFu
typedef ViUInt64 ViAttrState;
/* In this branch it is the same type as ViBusAddress64, so viIn8 and viIn8Ex take equal
   parameters. Code that mixes the two types compiles here without notice but may lose the upper
   half of an offset in a 32-bit build. */
typedef ViUInt64 ViBusAddress;
/* The type of lengths and sizes, as in viMoveIn8 and viMemAlloc. The Ex functions use it too: in
   viMoveIn8Ex the offset has 64 bits in both kinds of build, while the length follows the width of
   a pointer. */
typedef ViUInt64 ViBusSize;
#else
/* viSetAttribute takes the new value in this type, by value. With 32 bits it cannot carry a wider
   one: 0x100000002 would arrive as 2. This is why VI_ATTR_USER_DATA further down chooses its
   variant by the same condition. */
typedef ViUInt32 ViAttrState;
/* Here the address of a ViBusAddress variable does not fit the ViPBusAddress64 parameter of
   viMemAllocEx. A cast would silence the compiler, but 8 bytes could then be written over a
   variable of 4. */
typedef ViUInt32 ViBusAddress;
/* An argument of this type takes 4 bytes on the stack here. Under __stdcall the called function
   removes a fixed number of bytes, so a width that differs from the library's would leave the
   stack pointer wrong after the call. */
typedef ViUInt32 ViBusSize;
#endif

/* An output parameter of viOpen and viOpenDefaultRM. The return value of these functions is the
   status alone, and the handle comes through this pointer, so the status has to be tested before
   the handle is used. */
typedef ViSession* ViPSession;
/* Receives the list handle in viFindRsrc. Underneath it is a pointer to ViUInt32, as are
   ViPSession and ViPUInt32, so passing the address of the counter in place of the handle's
   compiles without complaint. */
typedef ViFindList* ViPFindList;
/* The last parameter of viWaitOnEvent, right after a ViPEventType. Both are the same pointer type
   underneath, so the order matters and is not checked: the type comes first, then the handle of
   the event. */
typedef ViEvent* ViPEvent;
/* Tells which event ended the wait. This is needed when the wait was for VI_ALL_ENABLED_EVENTS,
   because the type decides which attributes can then be asked of the event. */
typedef ViEventType* ViPEventType;
/* viReadAsync, viWriteAsync and viMoveAsync report the number of the started job through it. The
   functions may return before the transfer is over, so a data buffer passed along with it must
   stay alive and untouched until the job has completed. */
typedef ViJobId* ViPJobId;
/* Receives a single value in viIn64 and viPeek64. ViAUInt64 below is the same pointer type; the P
   in the name marks one value and the A a block of them, a difference for the reader that the
   compiler does not enforce. */
typedef ViUInt64* ViPUInt64;
/* In viRead and viWrite it receives the number of bytes moved, which can be less than cnt; a
   caller that wants the rest continues from that point. viFindRsrc uses it for the number of
   matches, and viIn32 for the value read. */
typedef ViUInt32* ViPUInt32;
/* viReadSTB gives the status byte through this type, so the caller provides a 16-bit variable
   although only a byte is of interest. With a ViUInt8 variable and a cast, the second byte would
   be written beside it. */
typedef ViUInt16* ViPUInt16;
/* For one byte read by viIn8 or viPeek8. Where uint8_t is unsigned char it is the same type as
   ViPBuf, so a data buffer passes here too, but only its first byte is meant. */
typedef ViUInt8* ViPUInt8;
/* The failureIndex of viPxiReserveTriggers, a single number. The ViAInt16 parameters before it are
   the same pointer type but stand for arrays of cnt elements, so one variable is enough here and
   is not enough there. */
typedef ViInt16* ViPInt16;
/* A pointer to a pointer, through which viMapAddress gives the mapped address. Although an int*
   converts to void*, an int** does not convert to void**, so the caller declares a ViAddr variable
   and casts its value afterwards. */
typedef ViAddr* ViPAddr;
/* viMemAlloc writes the offset through it. What it points to grows with the width of a pointer, so
   the variable must be declared as ViBusAddress: a ViUInt32 would fit the 32-bit build and be
   refused in the 64-bit one. */
typedef ViBusAddress* ViPBusAddress;
/* Points to 8 bytes whatever the build. An offset obtained through it from viMemAllocEx should go
   back to viMemFreeEx, since the parameter of viMemFree has only 32 bits in a 32-bit build and
   could cut it. */
typedef ViBusAddress64* ViPBusAddress64;
/* Points to the first element of a block for viMoveIn64 and viMoveOut64. Their length counts
   elements and not bytes: a length of 4 needs 32 bytes here, but 16 for viMoveIn32 and 4 for
   viMoveIn8. */
typedef ViUInt64* ViAUInt64;
/* viMoveIn32 fills the block and viMoveOut32 reads it, yet both take this type without const. A
   constant table therefore cannot be given to viMoveOut32 directly; it needs a copy or a cast. */
typedef ViUInt32* ViAUInt32;
/* The block must be aligned for 16-bit elements. A byte buffer cast to this type may start at an
   odd address, which some processors refuse; an array of ViUInt16 avoids the question. */
typedef ViUInt16* ViAUInt16;
/* The one block type whose element is a single byte, so that the length of viMoveIn8 equals the
   size of the buffer. Changing a call to a wider function means dividing the length: 8 bytes are 8
   elements here and 2 for viMoveIn32. */
typedef ViUInt8* ViAUInt8;
/* viPxiReserveTriggers takes two such arrays, the buses and the lines, with one cnt for both. They
   are read in step, entry i of one belonging to entry i of the other, so neither may be shorter
   than cnt. */
typedef ViInt16* ViAInt16;
/* A buffer to be filled, as in viRead. The type does not tell its capacity, so cnt must not exceed
   it. To use an answer as text, leave room for a closing zero: with 256 bytes ask for at most 255,
   then store the zero at the index given by retCnt. */
typedef ViByte* ViPBuf;
/* For viVPrintf and its relatives, which take a list that the caller has already started. This
   lets a wrapper with variable arguments of its own pass them on, which viPrintf does not allow.
   After such a call the list must not be read further, only ended with va_end; a second pass needs
   a copy made before with va_copy. */
typedef va_list ViVAList;

/* An event handler installed with viInstallHandler. */
typedef ViStatus(SFP_VI_CALL* ViHndlr)(ViSession vi, ViEventType eventType, ViEvent event,
                                       ViAddr userHandle);

/* Status codes, each once with its meaning: negative values are errors,
 * positive ones completion codes and warnings. X(name, value, text). */
#define SFP_VI_STATUS_CODES(X)                                                                     \
    X(VI_SUCCESS, 0x00000000, "Operation completed successfully")                                  \
    X(VI_SUCCESS_EVENT_EN, 0x3FFF0002, "Event already enabled for the mechanism")                  \
    X(VI_SUCCESS_EVENT_DIS, 0x3FFF0003, "Event already disabled for the mechanism")                \
    X(VI_SUCCESS_QUEUE_EMPTY, 0x3FFF0004, "No event was queued")                                   \
    X(VI_SUCCESS_TERM_CHAR, 0x3FFF0005, "Read ended at the termination character")                 \
    X(VI_SUCCESS_MAX_CNT, 0x3FFF0006, "Read filled the whole buffer")                              \
    X(VI_WARN_QUEUE_OVERFLOW, 0x3FFF000C, "The event queue overflowed; events were lost")          \
    X(VI_WARN_CONFIG_NLOADED, 0x3FFF0077, "The configuration could not be loaded")                 \
    X(VI_SUCCESS_DEV_NPRESENT, 0x3FFF007D, "Session opened, but the device does not respond")      \
    X(VI_SUCCESS_TRIG_MAPPED, 0x3FFF007E, "The trigger line was already mapped")                   \
    X(VI_SUCCESS_QUEUE_NEMPTY, 0x3FFF0080, "Wait ended; more events are queued")                   \
    X(VI_WARN_NULL_OBJECT, 0x3FFF0082, "The object reference is VI_NULL: nothing was done")        \
    X(VI_WARN_NSUP_ATTR_STATE, 0x3FFF0084, "The attribute state is not supported, but accepted")   \
    X(VI_WARN_UNKNOWN_STATUS, 0x3FFF0085, "The status code is not known")                          \
    X(VI_WARN_NSUP_BUF, 0x3FFF0088, "The buffer is not supported")                                 \
    X(VI_SUCCESS_NCHAIN, 0x3FFF0098, "Event handled; no further handler is invoked")               \
    X(VI_SUCCESS_NESTED_SHARED, 0x3FFF0099, "Shared lock taken again; it is nested")               \
    X(VI_SUCCESS_NESTED_EXCLUSIVE, 0x3FFF009A, "Exclusive lock taken again; it is nested")         \
    X(VI_SUCCESS_SYNC, 0x3FFF009B, "The asynchronous operation was done synchronously")            \
    X(VI_WARN_EXT_FUNC_NIMPL, 0x3FFF00A9, "An extension function is not implemented")              \
    X(VI_ERROR_SYSTEM_ERROR, 0xBFFF0000, "Unknown system error")                                   \
    X(VI_ERROR_INV_OBJECT, 0xBFFF000E, "Invalid session or object reference")                      \
    X(VI_ERROR_RSRC_LOCKED, 0xBFFF000F, "The resource is locked by another session")               \
    X(VI_ERROR_INV_EXPR, 0xBFFF0010, "Invalid resource search expression")                         \
    X(VI_ERROR_RSRC_NFOUND, 0xBFFF0011, "Resource not found")                                      \
    X(VI_ERROR_INV_RSRC_NAME, 0xBFFF0012, "Invalid resource name")                                 \
    X(VI_ERROR_INV_ACC_MODE, 0xBFFF0013, "Invalid access mode")                                    \
    X(VI_ERROR_TMO, 0xBFFF0015, "Timeout: the instrument did not answer in time")                  \
    X(VI_ERROR_CLOSING_FAILED, 0xBFFF0016, "The session could not be closed")                      \
    X(VI_ERROR_INV_DEGREE, 0xBFFF001B, "Invalid degree")                                           \
    X(VI_ERROR_INV_JOB_ID, 0xBFFF001C, "Invalid job identifier")                                   \
    X(VI_ERROR_NSUP_ATTR, 0xBFFF001D, "Attribute not supported by this resource")                  \
    X(VI_ERROR_NSUP_ATTR_STATE, 0xBFFF001E, "Attribute value not supported")                       \
    X(VI_ERROR_ATTR_READONLY, 0xBFFF001F, "The attribute can be read, not written")                \
    X(VI_ERROR_INV_LOCK_TYPE, 0xBFFF0020, "Invalid lock type")                                     \
    X(VI_ERROR_INV_ACCESS_KEY, 0xBFFF0021, "Invalid access key")                                   \
    X(VI_ERROR_INV_EVENT, 0xBFFF0026, "Invalid event type for this resource")                      \
    X(VI_ERROR_INV_MECH, 0xBFFF0027, "Invalid event mechanism")                                    \
    X(VI_ERROR_HNDLR_NINSTALLED, 0xBFFF0028, "No handler is installed")                            \
    X(VI_ERROR_INV_HNDLR_REF, 0xBFFF0029, "Invalid handler reference")                             \
    X(VI_ERROR_INV_CONTEXT, 0xBFFF002A, "Invalid event context")                                   \
    X(VI_ERROR_QUEUE_OVERFLOW, 0xBFFF002D, "The event queue overflowed")                           \
    X(VI_ERROR_NENABLED, 0xBFFF002F, "The event is not enabled for the queue")                     \
    X(VI_ERROR_ABORT, 0xBFFF0030, "The operation was aborted")                                     \
    X(VI_ERROR_RAW_WR_PROT_VIOL, 0xBFFF0034, "Violation of the raw write protocol")                \
    X(VI_ERROR_RAW_RD_PROT_VIOL, 0xBFFF0035, "Violation of the raw read protocol")                 \
    X(VI_ERROR_OUTP_PROT_VIOL, 0xBFFF0036, "Device reported an output protocol error")             \
    X(VI_ERROR_INP_PROT_VIOL, 0xBFFF0037, "Device reported an input protocol error")               \
    X(VI_ERROR_BERR, 0xBFFF0038, "Bus error")                                                      \
    X(VI_ERROR_IN_PROGRESS, 0xBFFF0039, "An operation is already in progress")                     \
    X(VI_ERROR_INV_SETUP, 0xBFFF003A, "The setup is inconsistent")                                 \
    X(VI_ERROR_QUEUE_ERROR, 0xBFFF003B, "The event could not be queued")                           \
    X(VI_ERROR_ALLOC, 0xBFFF003C, "Out of memory")                                                 \
    X(VI_ERROR_INV_MASK, 0xBFFF003D, "Invalid buffer mask")                                        \
    X(VI_ERROR_IO, 0xBFFF003E, "I/O error while talking to the instrument")                        \
    X(VI_ERROR_INV_FMT, 0xBFFF003F, "Invalid format specifier")                                    \
    X(VI_ERROR_NSUP_FMT, 0xBFFF0041, "Format specifier not supported")                             \
    X(VI_ERROR_LINE_IN_USE, 0xBFFF0042, "The trigger line is in use")                              \
    X(VI_ERROR_NSUP_MODE, 0xBFFF0046, "Mode not supported")                                        \
    X(VI_ERROR_SRQ_NOCCURRED, 0xBFFF004A, "No service request has occurred")                       \
    X(VI_ERROR_INV_SPACE, 0xBFFF004E, "Invalid address space")                                     \
    X(VI_ERROR_INV_OFFSET, 0xBFFF0051, "Invalid offset")                                           \
    X(VI_ERROR_INV_WIDTH, 0xBFFF0052, "Invalid access width")                                      \
    X(VI_ERROR_NSUP_OFFSET, 0xBFFF0054, "Offset not accessible")                                   \
    X(VI_ERROR_NSUP_VAR_WIDTH, 0xBFFF0055, "Source and destination widths differ")                 \
    X(VI_ERROR_WINDOW_NMAPPED, 0xBFFF0057, "No window is mapped")                                  \
    X(VI_ERROR_RESP_PENDING, 0xBFFF0059, "A previous response is still pending")                   \
    X(VI_ERROR_NLISTENERS, 0xBFFF005F, "No listeners: the instrument is not there")                \
    X(VI_ERROR_NCIC, 0xBFFF0060, "Not the controller in charge")                                   \
    X(VI_ERROR_NSYS_CNTLR, 0xBFFF0061, "Not the system controller")                                \
    X(VI_ERROR_NSUP_OPER, 0xBFFF0067, "Operation not supported by this resource")                  \
    X(VI_ERROR_INTR_PENDING, 0xBFFF0068, "An interrupt is still pending")                          \
    X(VI_ERROR_ASRL_PARITY, 0xBFFF006A, "Serial parity error")                                     \
    X(VI_ERROR_ASRL_FRAMING, 0xBFFF006B, "Serial framing error")                                   \
    X(VI_ERROR_ASRL_OVERRUN, 0xBFFF006C, "Serial overrun")                                         \
    X(VI_ERROR_TRIG_NMAPPED, 0xBFFF006E, "The trigger line is not mapped")                         \
    X(VI_ERROR_NSUP_ALIGN_OFFSET, 0xBFFF0070, "Offset not aligned to the access width")            \
    X(VI_ERROR_USER_BUF, 0xBFFF0071, "The user buffer is not valid")                               \
    X(VI_ERROR_RSRC_BUSY, 0xBFFF0072, "Resource busy")                                             \
    X(VI_ERROR_NSUP_WIDTH, 0xBFFF0076, "Access width not supported")                               \
    X(VI_ERROR_INV_PARAMETER, 0xBFFF0078, "Invalid parameter")                                     \
    X(VI_ERROR_INV_PROT, 0xBFFF0079, "Invalid protocol")                                           \
    X(VI_ERROR_INV_SIZE, 0xBFFF007B, "Invalid size")                                               \
    X(VI_ERROR_WINDOW_MAPPED, 0xBFFF0080, "A window is already mapped")                            \
    X(VI_ERROR_NIMPL_OPER, 0xBFFF0081, "Operation not implemented")                                \
    X(VI_ERROR_INV_LENGTH, 0xBFFF0083, "Invalid length")                                           \
    X(VI_ERROR_INV_MODE, 0xBFFF0091, "Invalid mode")                                               \
    X(VI_ERROR_SESN_NLOCKED, 0xBFFF009C, "The session holds no lock")                              \
    X(VI_ERROR_MEM_NSHARED, 0xBFFF009D, "The device has no shared memory")                         \
    X(VI_ERROR_LIBRARY_NFOUND, 0xBFFF009E, "A library could not be found")                         \
    X(VI_ERROR_NSUP_INTR, 0xBFFF009F, "Interrupt not supported")                                   \
    X(VI_ERROR_INV_LINE, 0xBFFF00A0, "Invalid line")                                               \
    X(VI_ERROR_FILE_ACCESS, 0xBFFF00A1, "The file cannot be opened")                               \
    X(VI_ERROR_FILE_IO, 0xBFFF00A2, "The file cannot be read or written")                          \
    X(VI_ERROR_NSUP_LINE, 0xBFFF00A3, "Line not supported")                                        \
    X(VI_ERROR_NSUP_MECH, 0xBFFF00A4, "Event mechanism not supported")                             \
    X(VI_ERROR_INTF_NUM_NCONFIG, 0xBFFF00A5, "The interface number is not configured")             \
    X(VI_ERROR_CONN_LOST, 0xBFFF00A6, "Connection to the instrument lost")                         \
    X(VI_ERROR_NPERMISSION, 0xBFFF00A8, "No permission")

/* Attributes: X(name, code, type of the value). Which sessions have them is
 * the library's business (its README lists them). */
#define SFP_VI_ATTRIBUTES(X)                                                                       \
    X(VI_ATTR_RSRC_CLASS, 0xBFFF0001, ViString)                                                    \
    X(VI_ATTR_RSRC_NAME, 0xBFFF0002, ViString)                                                     \
    X(VI_ATTR_RSRC_IMPL_VERSION, 0x3FFF0003, ViVersion)                                            \
    X(VI_ATTR_RSRC_LOCK_STATE, 0x3FFF0004, ViAccessMode)                                           \
    X(VI_ATTR_MAX_QUEUE_LENGTH, 0x3FFF0005, ViUInt32)                                              \
    X(VI_ATTR_USER_DATA_32, 0x3FFF0007, ViUInt32)                                                  \
    X(VI_ATTR_USER_DATA_64, 0x3FFF000A, ViUInt64)                                                  \
    X(VI_ATTR_FDC_CHNL, 0x3FFF000D, ViUInt16)                                                      \
    X(VI_ATTR_FDC_MODE, 0x3FFF000F, ViUInt16)                                                      \
    X(VI_ATTR_FDC_GEN_SIGNAL_EN, 0x3FFF0011, ViBoolean)                                            \
    X(VI_ATTR_FDC_USE_PAIR, 0x3FFF0013, ViBoolean)                                                 \
    X(VI_ATTR_SEND_END_EN, 0x3FFF0016, ViBoolean)                                                  \
    X(VI_ATTR_TERMCHAR, 0x3FFF0018, ViUInt8)                                                       \
    X(VI_ATTR_TMO_VALUE, 0x3FFF001A, ViUInt32)                                                     \
    X(VI_ATTR_GPIB_READDR_EN, 0x3FFF001B, ViBoolean)                                               \
    X(VI_ATTR_IO_PROT, 0x3FFF001C, ViUInt16)                                                       \
    X(VI_ATTR_DMA_ALLOW_EN, 0x3FFF001E, ViBoolean)                                                 \
    X(VI_ATTR_ASRL_BAUD, 0x3FFF0021, ViUInt32)                                                     \
    X(VI_ATTR_ASRL_DATA_BITS, 0x3FFF0022, ViUInt16)                                                \
    X(VI_ATTR_ASRL_PARITY, 0x3FFF0023, ViUInt16)                                                   \
    X(VI_ATTR_ASRL_STOP_BITS, 0x3FFF0024, ViUInt16)                                                \
    X(VI_ATTR_ASRL_FLOW_CNTRL, 0x3FFF0025, ViUInt16)                                               \
    X(VI_ATTR_RD_BUF_OPER_MODE, 0x3FFF002A, ViUInt16)                                              \
    X(VI_ATTR_RD_BUF_SIZE, 0x3FFF002B, ViUInt32)                                                   \
    X(VI_ATTR_WR_BUF_OPER_MODE, 0x3FFF002D, ViUInt16)                                              \
    X(VI_ATTR_WR_BUF_SIZE, 0x3FFF002E, ViUInt32)                                                   \
    X(VI_ATTR_SUPPRESS_END_EN, 0x3FFF0036, ViBoolean)                                              \
    X(VI_ATTR_TERMCHAR_EN, 0x3FFF0038, ViBoolean)                                                  \
    X(VI_ATTR_DEST_ACCESS_PRIV, 0x3FFF0039, ViUInt16)                                              \
    X(VI_ATTR_DEST_BYTE_ORDER, 0x3FFF003A, ViUInt16)                                               \
    X(VI_ATTR_SRC_ACCESS_PRIV, 0x3FFF003C, ViUInt16)                                               \
    X(VI_ATTR_SRC_BYTE_ORDER, 0x3FFF003D, ViUInt16)                                                \
    X(VI_ATTR_SRC_INCREMENT, 0x3FFF0040, ViInt32)                                                  \
    X(VI_ATTR_DEST_INCREMENT, 0x3FFF0041, ViInt32)                                                 \
    X(VI_ATTR_WIN_ACCESS_PRIV, 0x3FFF0045, ViUInt16)                                               \
    X(VI_ATTR_WIN_BYTE_ORDER, 0x3FFF0047, ViUInt16)                                                \
    X(VI_ATTR_CMDR_LA, 0x3FFF006B, ViInt16)                                                        \
    X(VI_ATTR_VXI_DEV_CLASS, 0x3FFF006C, ViUInt16)                                                 \
    X(VI_ATTR_MAINFRAME_LA, 0x3FFF0070, ViInt16)                                                   \
    X(VI_ATTR_MANF_NAME, 0xBFFF0072, ViString)                                                     \
    X(VI_ATTR_MODEL_NAME, 0xBFFF0077, ViString)                                                    \
    X(VI_ATTR_WIN_ACCESS, 0x3FFF00C3, ViUInt16)                                                    \
    X(VI_ATTR_RM_SESSION, 0x3FFF00C4, ViSession)                                                   \
    X(VI_ATTR_VXI_LA, 0x3FFF00D5, ViInt16)                                                         \
    X(VI_ATTR_MANF_ID, 0x3FFF00D9, ViUInt16)                                                       \
    X(VI_ATTR_MEM_SPACE, 0x3FFF00DE, ViUInt16)                                                     \
    X(VI_ATTR_MODEL_CODE, 0x3FFF00DF, ViUInt16)                                                    \
    X(VI_ATTR_SLOT, 0x3FFF00E8, ViInt16)                                                           \
    X(VI_ATTR_INTF_INST_NAME, 0xBFFF00E9, ViString)                                                \
    X(VI_ATTR_IMMEDIATE_SERV, 0x3FFF0100, ViBoolean)                                               \
    X(VI_ATTR_INTF_PARENT_NUM, 0x3FFF0101, ViUInt16)                                               \
    X(VI_ATTR_RSRC_SPEC_VERSION, 0x3FFF0170, ViVersion)                                            \
    X(VI_ATTR_INTF_TYPE, 0x3FFF0171, ViUInt16)                                                     \
    X(VI_ATTR_GPIB_PRIMARY_ADDR, 0x3FFF0172, ViUInt16)                                             \
    X(VI_ATTR_GPIB_SECONDARY_ADDR, 0x3FFF0173, ViUInt16)                                           \
    X(VI_ATTR_RSRC_MANF_NAME, 0xBFFF0174, ViString)                                                \
    X(VI_ATTR_RSRC_MANF_ID, 0x3FFF0175, ViUInt16)                                                  \
    X(VI_ATTR_INTF_NUM, 0x3FFF0176, ViUInt16)                                                      \
    X(VI_ATTR_TRIG_ID, 0x3FFF0177, ViInt16)                                                        \
    X(VI_ATTR_GPIB_REN_STATE, 0x3FFF0181, ViInt16)                                                 \
    X(VI_ATTR_GPIB_UNADDR_EN, 0x3FFF0184, ViBoolean)                                               \
    X(VI_ATTR_DEV_STATUS_BYTE, 0x3FFF0189, ViUInt8)                                                \
    X(VI_ATTR_FILE_APPEND_EN, 0x3FFF0192, ViBoolean)                                               \
    X(VI_ATTR_VXI_TRIG_SUPPORT, 0x3FFF0194, ViUInt32)                                              \
    X(VI_ATTR_TCPIP_ADDR, 0xBFFF0195, ViString)                                                    \
    X(VI_ATTR_TCPIP_HOSTNAME, 0xBFFF0196, ViString)                                                \
    X(VI_ATTR_TCPIP_PORT, 0x3FFF0197, ViUInt16)                                                    \
    X(VI_ATTR_TCPIP_DEVICE_NAME, 0xBFFF0199, ViString)                                             \
    X(VI_ATTR_TCPIP_NODELAY, 0x3FFF019A, ViBoolean)                                                \
    X(VI_ATTR_TCPIP_KEEPALIVE, 0x3FFF019B, ViBoolean)                                              \
    X(VI_ATTR_4882_COMPLIANT, 0x3FFF019F, ViBoolean)                                               \
    X(VI_ATTR_USB_SERIAL_NUM, 0xBFFF01A0, ViString)                                                \
    X(VI_ATTR_USB_INTFC_NUM, 0x3FFF01A1, ViInt16)                                                  \
    X(VI_ATTR_USB_PROTOCOL, 0x3FFF01A7, ViInt16)                                                   \
    X(VI_ATTR_JOB_ID, 0x3FFF4006, ViJobId)                                                         \
    X(VI_ATTR_EVENT_TYPE, 0x3FFF4010, ViEventType)                                                 \
    X(VI_ATTR_STATUS, 0x3FFF4025, ViStatus)                                                        \
    X(VI_ATTR_RET_COUNT_32, 0x3FFF4026, ViUInt32)                                                  \
    X(VI_ATTR_BUFFER, 0x3FFF4027, ViBuf)                                                           \
    X(VI_ATTR_RET_COUNT_64, 0x3FFF4028, ViUInt64)                                                  \
    X(VI_ATTR_OPER_NAME, 0xBFFF4042, ViString)

/* Event types: X(name, code). */
#define SFP_VI_EVENTS(X)                                                                           \
    X(VI_EVENT_IO_COMPLETION, 0x3FFF2009)                                                          \
    X(VI_EVENT_TRIG, 0xBFFF200A)                                                                   \
    X(VI_EVENT_SERVICE_REQ, 0x3FFF200B)                                                            \
    X(VI_EVENT_CLEAR, 0x3FFF200D)                                                                  \
    X(VI_EVENT_EXCEPTION, 0xBFFF200E)                                                              \
    X(VI_EVENT_GPIB_CIC, 0x3FFF2012)                                                               \
    X(VI_EVENT_GPIB_TALK, 0x3FFF2013)                                                              \
    X(VI_EVENT_GPIB_LISTEN, 0x3FFF2014)                                                            \
    X(VI_EVENT_VXI_VME_SYSFAIL, 0x3FFF201D)                                                        \
    X(VI_EVENT_VXI_VME_SYSRESET, 0x3FFF201E)                                                       \
    X(VI_EVENT_VXI_SIGP, 0x3FFF2020)                                                               \
    X(VI_EVENT_VXI_VME_INTR, 0xBFFF2021)                                                           \
    X(VI_EVENT_PXI_INTR, 0x3FFF2022)                                                               \
    X(VI_EVENT_TCPIP_CONNECT, 0x3FFF2036)                                                          \
    X(VI_EVENT_USB_INTR, 0x3FFF2037)

/* Other constants: X(type, name, value). */
#define SFP_VI_CONSTANTS(X)                                                                        \
    X(ViBoolean, VI_TRUE, 1)                                                                       \
    X(ViBoolean, VI_FALSE, 0)                                                                      \
    X(ViUInt32, VI_FIND_BUFLEN, 256)                                                               \
    X(ViUInt32, VI_SPEC_VERSION, 0x00500800)                                                       \
    X(ViUInt16, VI_INTF_GPIB, 1)                                                                   \
    X(ViUInt16, VI_INTF_VXI, 2)                                                                    \
    X(ViUInt16, VI_INTF_GPIB_VXI, 3)                                                               \
    X(ViUInt16, VI_INTF_ASRL, 4)                                                                   \
    X(ViUInt16, VI_INTF_PXI, 5)                                                                    \
    X(ViUInt16, VI_INTF_TCPIP, 6)                                                                  \
    X(ViUInt16, VI_INTF_USB, 7)                                                                    \
    X(ViUInt16, VI_PROT_NORMAL, 1)                                                                 \
    X(ViUInt16, VI_PROT_FDC, 2)                                                                    \
    X(ViUInt16, VI_PROT_HS488, 3)                                                                  \
    X(ViUInt16, VI_PROT_4882_STRS, 4)                                                              \
    X(ViUInt16, VI_PROT_USBTMC_VENDOR, 5)                                                          \
    X(ViUInt32, VI_TMO_IMMEDIATE, 0)                                                               \
    X(ViUInt32, VI_TMO_INFINITE, 0xFFFFFFFF)                                                       \
    X(ViAccessMode, VI_NO_LOCK, 0)                                                                 \
    X(ViAccessMode, VI_EXCLUSIVE_LOCK, 1)                                                          \
    X(ViAccessMode, VI_SHARED_LOCK, 2)                                                             \
    X(ViAccessMode, VI_LOAD_CONFIG, 4)                                                             \
    X(ViUInt16, VI_NO_SEC_ADDR, 0xFFFF)                                                            \
    X(ViUInt16, VI_GPIB_REN_DEASSERT, 0)                                                           \
    X(ViUInt16, VI_GPIB_REN_ASSERT, 1)                                                             \
    X(ViUInt16, VI_GPIB_REN_DEASSERT_GTL, 2)                                                       \
    X(ViUInt16, VI_GPIB_REN_ASSERT_ADDRESS, 3)                                                     \
    X(ViUInt16, VI_GPIB_REN_ASSERT_LLO, 4)                                                         \
    X(ViUInt16, VI_GPIB_REN_ASSERT_ADDRESS_LLO, 5)                                                 \
    X(ViUInt16, VI_GPIB_REN_ADDRESS_GTL, 6)                                                        \
    X(ViUInt16, VI_QUEUE, 1)                                                                       \
    X(ViUInt16, VI_HNDLR, 2)                                                                       \
    X(ViUInt16, VI_SUSPEND_HNDLR, 4)                                                               \
    X(ViUInt16, VI_ALL_MECH, 0xFFFF)                                                               \
    X(ViEventType, VI_ALL_ENABLED_EVENTS, 0x3FFF7FFF)                                              \
    X(ViUInt16, VI_TRIG_PROT_DEFAULT, 0)                                                           \
    X(ViUInt16, VI_TRIG_PROT_ON, 1)                                                                \
    X(ViUInt16, VI_TRIG_PROT_OFF, 2)                                                               \
    X(ViUInt16, VI_TRIG_PROT_SYNC, 5)                                                              \
    X(ViInt16, VI_TRIG_SW, -1)                                                                     \
    X(ViUInt16, VI_READ_BUF, 1)                                                                    \
    X(ViUInt16, VI_WRITE_BUF, 2)                                                                   \
    X(ViUInt16, VI_READ_BUF_DISCARD, 4)                                                            \
    X(ViUInt16, VI_WRITE_BUF_DISCARD, 8)                                                           \
    X(ViUInt16, VI_IO_IN_BUF, 16)                                                                  \
    X(ViUInt16, VI_IO_OUT_BUF, 32)                                                                 \
    X(ViUInt16, VI_IO_IN_BUF_DISCARD, 64)                                                          \
    X(ViUInt16, VI_IO_OUT_BUF_DISCARD, 128)                                                        \
    X(ViUInt16, VI_FLUSH_ON_ACCESS, 1)                                                             \
    X(ViUInt16, VI_FLUSH_WHEN_FULL, 2)                                                             \
    X(ViUInt16, VI_FLUSH_DISABLE, 3)                                                               \
    X(ViUInt16, VI_LOCAL_SPACE, 0)                                                                 \
    X(ViUInt16, VI_A16_SPACE, 1)                                                                   \
    X(ViUInt16, VI_A24_SPACE, 2)                                                                   \
    X(ViUInt16, VI_A32_SPACE, 3)                                                                   \
    X(ViUInt16, VI_A64_SPACE, 4)                                                                   \
    X(ViUInt16, VI_OPAQUE_SPACE, 0xFFFF)                                                           \
    X(ViUInt16, VI_WIDTH_8, 1)                                                                     \
    X(ViUInt16, VI_WIDTH_16, 2)                                                                    \
    X(ViUInt16, VI_WIDTH_32, 4)                                                                    \
    X(ViUInt16, VI_WIDTH_64, 8)                                                                    \
    X(ViUInt16, VI_BIG_ENDIAN, 0)                                                                  \
    X(ViUInt16, VI_LITTLE_ENDIAN, 1)                                                               \
    X(ViUInt16, VI_DATA_PRIV, 0)                                                                   \
    X(ViUInt16, VI_NMAPPED, 1)                                                                     \
    X(ViUInt16, VI_USE_OPERS, 2)                                                                   \
    X(ViInt16, VI_UNKNOWN_LA, -1)                                                                  \
    X(ViInt16, VI_UNKNOWN_SLOT, -1)                                                                \
    X(ViUInt16, VI_VXI_CLASS_MEMORY, 0)                                                            \
    X(ViUInt16, VI_VXI_CLASS_EXTENDED, 1)                                                          \
    X(ViUInt16, VI_VXI_CLASS_MESSAGE, 2)                                                           \
    X(ViUInt16, VI_VXI_CLASS_REGISTER, 3)                                                          \
    X(ViUInt16, VI_ASRL_PAR_NONE, 0)                                                               \
    X(ViUInt16, VI_ASRL_STOP_ONE, 10)                                                              \
    X(ViUInt16, VI_ASRL_FLOW_NONE, 0)

/* Every function of the library specification:
 * X(return type, name, pointer type for binding by name, parameters). */
#define SFP_VI_FUNCTIONS(X)                                                                        \
    X(ViStatus, viOpenDefaultRM, ViOpenDefaultRMFn, (ViPSession vi))                               \
    X(ViStatus, viFindRsrc, ViFindRsrcFn,                                                          \
      (ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt, ViChar desc[]))       \
    X(ViStatus, viFindNext, ViFindNextFn, (ViFindList vi, ViChar desc[]))                          \
    X(ViStatus, viParseRsrc, ViParseRsrcFn,                                                        \
      (ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum))             \
    X(ViStatus, viParseRsrcEx, ViParseRsrcExFn,                                                    \
      (ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum,              \
       ViChar rsrcClass[], ViChar expandedUnaliasedName[], ViChar aliasIfExists[]))                \
    X(ViStatus, viOpen, ViOpenFn,                                                                  \
      (ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout, ViPSession vi))      \
    X(ViStatus, viClose, ViCloseFn, (ViObject vi))                                                 \
    X(ViStatus, viSetAttribute, ViSetAttributeFn,                                                  \
      (ViObject vi, ViAttr attrName, ViAttrState attrValue))                                       \
    X(ViStatus, viGetAttribute, ViGetAttributeFn, (ViObject vi, ViAttr attrName, void* attrValue)) \
    X(ViStatus, viStatusDesc, ViStatusDescFn, (ViObject vi, ViStatus status, ViChar desc[]))       \
    X(ViStatus, viTerminate, ViTerminateFn, (ViObject vi, ViUInt16 degree, ViJobId jobId))         \
    X(ViStatus, viLock, ViLockFn,                                                                  \
      (ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViConstKeyId requestedKey,           \
       ViChar accessKey[]))                                                                        \
    X(ViStatus, viUnlock, ViUnlockFn, (ViSession vi))                                              \
    X(ViStatus, viEnableEvent, ViEnableEventFn,                                                    \
      (ViSession vi, ViEventType eventType, ViUInt16 mechanism, ViEventFilter context))            \
    X(ViStatus, viDisableEvent, ViDisableEventFn,                                                  \
      (ViSession vi, ViEventType eventType, ViUInt16 mechanism))                                   \
    X(ViStatus, viDiscardEvents, ViDiscardEventsFn,                                                \
      (ViSession vi, ViEventType eventType, ViUInt16 mechanism))                                   \
    X(ViStatus, viWaitOnEvent, ViWaitOnEventFn,                                                    \
      (ViSession vi, ViEventType inEventType, ViUInt32 timeout, ViPEventType outEventType,         \
       ViPEvent outContext))                                                                       \
    X(ViStatus, viInstallHandler, ViInstallHandlerFn,                                              \
      (ViSession vi, ViEventType eventType, ViHndlr handler, ViAddr userHandle))                   \
    X(ViStatus, viUninstallHandler, ViUninstallHandlerFn,                                          \
      (ViSession vi, ViEventType eventType, ViHndlr handler, ViAddr userHandle))                   \
    X(ViStatus, viRead, ViReadFn, (ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt))      \
    X(ViStatus, viReadAsync, ViReadAsyncFn,                                                        \
      (ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPJobId jobId))                                    \
    X(ViStatus, viReadToFile, ViReadToFileFn,                                                      \
      (ViSession vi, ViConstString filename, ViUInt32 cnt, ViPUInt32 retCnt))                      \
    X(ViStatus, viWrite, ViWriteFn,                                                                \
      (ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt))                              \
    X(ViStatus, viWriteAsync, ViWriteAsyncFn,                                                      \
      (ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPJobId jobId))                                \
    X(ViStatus, viWriteFromFile, ViWriteFromFileFn,                                                \
      (ViSession vi, ViConstString filename, ViUInt32 cnt, ViPUInt32 retCnt))                      \
    X(ViStatus, viAssertTrigger, ViAssertTriggerFn, (ViSession vi, ViUInt16 protocol))             \
    X(ViStatus, viReadSTB, ViReadSTBFn, (ViSession vi, ViPUInt16 status))                          \
    X(ViStatus, viClear, ViClearFn, (ViSession vi))                                                \
    X(ViStatus, viSetBuf, ViSetBufFn, (ViSession vi, ViUInt16 mask, ViUInt32 size))                \
    X(ViStatus, viFlush, ViFlushFn, (ViSession vi, ViUInt16 mask))                                 \
    X(ViStatus, viBufWrite, ViBufWriteFn,                                                          \
      (ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt))                              \
    X(ViStatus, viBufRead, ViBufReadFn,                                                            \
      (ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt))                                  \
    X(ViStatus, viVPrintf, ViVPrintfFn, (ViSession vi, ViConstString writeFmt, ViVAList params))   \
    X(ViStatus, viVSPrintf, ViVSPrintfFn,                                                          \
      (ViSession vi, ViPBuf buf, ViConstString writeFmt, ViVAList parms))                          \
    X(ViStatus, viVScanf, ViVScanfFn, (ViSession vi, ViConstString readFmt, ViVAList arglist))     \
    X(ViStatus, viVSScanf, ViVSScanfFn,                                                            \
      (ViSession vi, ViConstBuf buf, ViConstString readFmt, ViVAList arglist))                     \
    X(ViStatus, viVQueryf, ViVQueryfFn,                                                            \
      (ViSession vi, ViConstString writeFmt, ViConstString readFmt, ViVAList params))              \
    X(ViStatus, viIn8, ViIn8Fn,                                                                    \
      (ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt8 val8))                          \
    X(ViStatus, viOut8, ViOut8Fn,                                                                  \
      (ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt8 val8))                           \
    X(ViStatus, viIn16, ViIn16Fn,                                                                  \
      (ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt16 val16))                        \
    X(ViStatus, viOut16, ViOut16Fn,                                                                \
      (ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt16 val16))                         \
    X(ViStatus, viIn32, ViIn32Fn,                                                                  \
      (ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt32 val32))                        \
    X(ViStatus, viOut32, ViOut32Fn,                                                                \
      (ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 val32))                         \
    X(ViStatus, viIn64, ViIn64Fn,                                                                  \
      (ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt64 val64))                        \
    X(ViStatus, viOut64, ViOut64Fn,                                                                \
      (ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt64 val64))                         \
    X(ViStatus, viIn8Ex, ViIn8ExFn,                                                                \
      (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt8 val8))                        \
    X(ViStatus, viOut8Ex, ViOut8ExFn,                                                              \
      (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt8 val8))                         \
    X(ViStatus, viIn16Ex, ViIn16ExFn,                                                              \
      (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt16 val16))                      \
    X(ViStatus, viOut16Ex, ViOut16ExFn,                                                            \
      (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt16 val16))                       \
    X(ViStatus, viIn32Ex, ViIn32ExFn,                                                              \
      (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt32 val32))                      \
    X(ViStatus, viOut32Ex, ViOut32ExFn,                                                            \
      (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt32 val32))                       \
    X(ViStatus, viIn64Ex, ViIn64ExFn,                                                              \
      (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt64 val64))                      \
    X(ViStatus, viOut64Ex, ViOut64ExFn,                                                            \
      (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt64 val64))                       \
    X(ViStatus, viMoveIn8, ViMoveIn8Fn,                                                            \
      (ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt8 buf8))        \
    X(ViStatus, viMoveOut8, ViMoveOut8Fn,                                                          \
      (ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt8 buf8))        \
    X(ViStatus, viMoveIn16, ViMoveIn16Fn,                                                          \
      (ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt16 buf16))      \
    X(ViStatus, viMoveOut16, ViMoveOut16Fn,                                                        \
      (ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt16 buf16))      \
    X(ViStatus, viMoveIn32, ViMoveIn32Fn,                                                          \
      (ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt32 buf32))      \
    X(ViStatus, viMoveOut32, ViMoveOut32Fn,                                                        \
      (ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt32 buf32))      \
    X(ViStatus, viMoveIn64, ViMoveIn64Fn,                                                          \
      (ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt64 buf64))      \
    X(ViStatus, viMoveOut64, ViMoveOut64Fn,                                                        \
      (ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt64 buf64))      \
    X(ViStatus, viMoveIn8Ex, ViMoveIn8ExFn,                                                        \
      (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt8 buf8))      \
    X(ViStatus, viMoveOut8Ex, ViMoveOut8ExFn,                                                      \
      (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt8 buf8))      \
    X(ViStatus, viMoveIn16Ex, ViMoveIn16ExFn,                                                      \
      (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt16 buf16))    \
    X(ViStatus, viMoveOut16Ex, ViMoveOut16ExFn,                                                    \
      (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt16 buf16))    \
    X(ViStatus, viMoveIn32Ex, ViMoveIn32ExFn,                                                      \
      (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt32 buf32))    \
    X(ViStatus, viMoveOut32Ex, ViMoveOut32ExFn,                                                    \
      (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt32 buf32))    \
    X(ViStatus, viMoveIn64Ex, ViMoveIn64ExFn,                                                      \
      (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt64 buf64))    \
    X(ViStatus, viMoveOut64Ex, ViMoveOut64ExFn,                                                    \
      (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt64 buf64))    \
    X(ViStatus, viMove, ViMoveFn,                                                                  \
      (ViSession vi, ViUInt16 srcSpace, ViBusAddress srcOffset, ViUInt16 srcWidth,                 \
       ViUInt16 destSpace, ViBusAddress destOffset, ViUInt16 destWidth, ViBusSize srcLength))      \
    X(ViStatus, viMoveAsync, ViMoveAsyncFn,                                                        \
      (ViSession vi, ViUInt16 srcSpace, ViBusAddress srcOffset, ViUInt16 srcWidth,                 \
       ViUInt16 destSpace, ViBusAddress destOffset, ViUInt16 destWidth, ViBusSize srcLength,       \
       ViPJobId jobId))                                                                            \
    X(ViStatus, viMoveEx, ViMoveExFn,                                                              \
      (ViSession vi, ViUInt16 srcSpace, ViBusAddress64 srcOffset, ViUInt16 srcWidth,               \
       ViUInt16 destSpace, ViBusAddress64 destOffset, ViUInt16 destWidth, ViBusSize srcLength))    \
    X(ViStatus, viMoveAsyncEx, ViMoveAsyncExFn,                                                    \
      (ViSession vi, ViUInt16 srcSpace, ViBusAddress64 srcOffset, ViUInt16 srcWidth,               \
       ViUInt16 destSpace, ViBusAddress64 destOffset, ViUInt16 destWidth, ViBusSize srcLength,     \
       ViPJobId jobId))                                                                            \
    X(ViStatus, viMapAddress, ViMapAddressFn,                                                      \
      (ViSession vi, ViUInt16 mapSpace, ViBusAddress mapOffset, ViBusSize mapSize,                 \
       ViBoolean access, ViAddr suggested, ViPAddr address))                                       \
    X(ViStatus, viMapAddressEx, ViMapAddressExFn,                                                  \
      (ViSession vi, ViUInt16 mapSpace, ViBusAddress64 mapOffset, ViBusSize mapSize,               \
       ViBoolean access, ViAddr suggested, ViPAddr address))                                       \
    X(ViStatus, viUnmapAddress, ViUnmapAddressFn, (ViSession vi))                                  \
    X(void, viPeek8, ViPeek8Fn, (ViSession vi, ViAddr address, ViPUInt8 val8))                     \
    X(void, viPoke8, ViPoke8Fn, (ViSession vi, ViAddr address, ViUInt8 val8))                      \
    X(void, viPeek16, ViPeek16Fn, (ViSession vi, ViAddr address, ViPUInt16 val16))                 \
    X(void, viPoke16, ViPoke16Fn, (ViSession vi, ViAddr address, ViUInt16 val16))                  \
    X(void, viPeek32, ViPeek32Fn, (ViSession vi, ViAddr address, ViPUInt32 val32))                 \
    X(void, viPoke32, ViPoke32Fn, (ViSession vi, ViAddr address, ViUInt32 val32))                  \
    X(void, viPeek64, ViPeek64Fn, (ViSession vi, ViAddr address, ViPUInt64 val64))                 \
    X(void, viPoke64, ViPoke64Fn, (ViSession vi, ViAddr address, ViUInt64 val64))                  \
    X(ViStatus, viMemAlloc, ViMemAllocFn, (ViSession vi, ViBusSize size, ViPBusAddress offset))    \
    X(ViStatus, viMemFree, ViMemFreeFn, (ViSession vi, ViBusAddress offset))                       \
    X(ViStatus, viMemAllocEx, ViMemAllocExFn,                                                      \
      (ViSession vi, ViBusSize size, ViPBusAddress64 offset))                                      \
    X(ViStatus, viMemFreeEx, ViMemFreeExFn, (ViSession vi, ViBusAddress64 offset))                 \
    X(ViStatus, viGpibControlREN, ViGpibControlRENFn, (ViSession vi, ViUInt16 mode))               \
    X(ViStatus, viGpibControlATN, ViGpibControlATNFn, (ViSession vi, ViUInt16 mode))               \
    X(ViStatus, viGpibSendIFC, ViGpibSendIFCFn, (ViSession vi))                                    \
    X(ViStatus, viGpibCommand, ViGpibCommandFn,                                                    \
      (ViSession vi, ViConstBuf cmd, ViUInt32 cnt, ViPUInt32 retCnt))                              \
    X(ViStatus, viGpibPassControl, ViGpibPassControlFn,                                            \
      (ViSession vi, ViUInt16 primAddr, ViUInt16 secAddr))                                         \
    X(ViStatus, viVxiCommandQuery, ViVxiCommandQueryFn,                                            \
      (ViSession vi, ViUInt16 mode, ViUInt32 cmd, ViPUInt32 response))                             \
    X(ViStatus, viAssertUtilSignal, ViAssertUtilSignalFn, (ViSession vi, ViUInt16 line))           \
    X(ViStatus, viAssertIntrSignal, ViAssertIntrSignalFn,                                          \
      (ViSession vi, ViInt16 mode, ViUInt32 statusID))                                             \
    X(ViStatus, viMapTrigger, ViMapTriggerFn,                                                      \
      (ViSession vi, ViInt16 trigSrc, ViInt16 trigDest, ViUInt16 mode))                            \
    X(ViStatus, viUnmapTrigger, ViUnmapTriggerFn,                                                  \
      (ViSession vi, ViInt16 trigSrc, ViInt16 trigDest))                                           \
    X(ViStatus, viUsbControlOut, ViUsbControlOutFn,                                                \
      (ViSession vi, ViInt16 bmRequestType, ViInt16 bRequest, ViUInt16 wValue, ViUInt16 wIndex,    \
       ViUInt16 wLength, ViConstBuf buf))                                                          \
    X(ViStatus, viUsbControlIn, ViUsbControlInFn,                                                  \
      (ViSession vi, ViInt16 bmRequestType, ViInt16 bRequest, ViUInt16 wValue, ViUInt16 wIndex,    \
       ViUInt16 wLength, ViPBuf buf, ViPUInt16 retCnt))                                            \
    X(ViStatus, viPxiReserveTriggers, ViPxiReserveTriggersFn,                                      \
      (ViSession vi, ViInt16 cnt, ViAInt16 trigBuses, ViAInt16 trigLines, ViPInt16 failureIndex))

/* The functions with variable arguments, in the __cdecl convention. */
#define SFP_VI_VARIADIC_FUNCTIONS(X)                                                               \
    X(ViStatus, viPrintf, ViPrintfFn, (ViSession vi, ViConstString writeFmt, ...))                 \
    X(ViStatus, viSPrintf, ViSPrintfFn, (ViSession vi, ViPBuf buf, ViConstString writeFmt, ...))   \
    X(ViStatus, viScanf, ViScanfFn, (ViSession vi, ViConstString readFmt, ...))                    \
    X(ViStatus, viSScanf, ViSScanfFn, (ViSession vi, ViConstBuf buf, ViConstString readFmt, ...))  \
    X(ViStatus, viQueryf, ViQueryfFn,                                                              \
      (ViSession vi, ViConstString writeFmt, ViConstString readFmt, ...))

#ifdef __cplusplus

/* The ## joins a u to the literal, so 0xBFFF003E becomes 0xBFFF003Eu, and the cast gives the
   signed value of the same bits, -1073807298, without a warning about the change of sign. With
   inline, the source files that include this header share one constant. The text is dropped here;
   statusdesc.h takes it from the same table. */
#define SFP_VI_DEFINE_STATUS(name, value, text)                                                    \
    inline constexpr ViStatus name = static_cast<ViStatus>(value##u);
/* Attribute and event codes stay unsigned, so no cast is needed. The value in a table row must be
   a bare literal: the u is joined to its last token, and an expression in parentheses would not
   give a valid token. */
#define SFP_VI_DEFINE_CODE(name, value) inline constexpr ViUInt32 name = value##u;
/* Leaves out the value type, which has no part in the code itself, and passes the rest on.
   SFP_VI_DEFINE_CODE is looked up when the table is expanded and not here, so it must still be
   defined at that point. */
#define SFP_VI_DEFINE_ATTRIBUTE(name, value, type) SFP_VI_DEFINE_CODE(name, value)
/* No u is joined on here, because the table also holds signed values: VI_TRIG_SW is -1. The first
   column gives the constant its type, so VI_TRUE is a ViBoolean in C++ and its address can be used
   where one is expected. */
#define SFP_VI_DEFINE_CONSTANT(type, name, value) inline constexpr type name = value;
/* A row brings its own semicolon, so none follows the tables. The expansions must come after the
   typedefs they name. The results are constants and not macros: the preprocessor does not know
   them, and a condition such as #ifdef VI_ERROR_TMO is false even though the name can be used. */
SFP_VI_STATUS_CODES(SFP_VI_DEFINE_STATUS)
SFP_VI_ATTRIBUTES(SFP_VI_DEFINE_ATTRIBUTE)
SFP_VI_EVENTS(SFP_VI_DEFINE_CODE)
SFP_VI_CONSTANTS(SFP_VI_DEFINE_CONSTANT)
inline constexpr ViSession VI_NULL = 0;

#else

/* In C the constants are enumerators: a value above INT_MAX is given as the
 * int of the same bits, which converts back to the unsigned code. */
#define SFP_VI_DEFINE_STATUS(name, value, text) name = (int)(value##u),
/* VI_ATTR_RSRC_CLASS, 0xBFFF0001, becomes the enumerator -1073807359 here. Compared with a ViAttr
   it is converted to unsigned by adding 2 to the power of 32, which gives 0xBFFF0001 again.
   Printed directly as an int it shows as the negative number. */
#define SFP_VI_DEFINE_CODE(name, value) name = (int)(value##u),
/* The comma that separates the enumerators comes from SFP_VI_DEFINE_CODE. Adding one here would
   leave two in a row, which an enumerator list does not allow. */
#define SFP_VI_DEFINE_ATTRIBUTE(name, value, type) SFP_VI_DEFINE_CODE(name, value)
/* The type column has no effect in C, where these names are of type int. VI_TMO_INFINITE,
   0xFFFFFFFF, becomes -1 and turns back into 0xFFFFFFFF when it is passed as a ViUInt32 timeout.
   Where the width matters, as for an attribute read through void*, a variable of the right type is
   needed and not the type of the constant. */
#define SFP_VI_DEFINE_CONSTANT(type, name, value) name = (int)(value),
/* A row ends with a comma, and the closing name takes the place after the last one, so the table
   needs no special last row and the list no trailing comma. That name is only an end mark: its
   value is one more than VI_ERROR_NPERMISSION, and it is no status code. */
enum { SFP_VI_STATUS_CODES(SFP_VI_DEFINE_STATUS) SFP_VI_STATUS_END_ };
/* Enumerators of different enums share one scope in C, so this end mark needs a name of its own.
   The same holds for new attributes: a name already used in another table would not compile. */
enum { SFP_VI_ATTRIBUTES(SFP_VI_DEFINE_ATTRIBUTE) SFP_VI_ATTRIBUTES_END_ };
/* The enum has no name, and variables for these codes are declared as ViEventType. VI_EVENT_TRIG,
   0xBFFF200A, is -1073799158 here, but it works as a case label: in a switch over a ViEventType
   the label is converted to that unsigned type. */
enum { SFP_VI_EVENTS(SFP_VI_DEFINE_CODE) SFP_VI_EVENTS_END_ };
/* Values repeat within this list, which an enum permits: VI_TRUE, VI_INTF_GPIB, VI_QUEUE and
   VI_READ_BUF are all 1. The compiler cannot tell such names apart, so using one in the wrong
   place goes unnoticed. The end mark is 1 as well, because the last row is 0. */
enum { SFP_VI_CONSTANTS(SFP_VI_DEFINE_CONSTANT) SFP_VI_CONSTANTS_END_ };
/* An enumerator with the value 0 is a null pointer constant in C, so here VI_NULL can be given for
   a pointer as well as for a handle. In the C++ branch it is a ViSession variable and serves for
   handles and numbers only; pointers take nullptr. */
enum { VI_NULL = 0 };

#endif

#undef SFP_VI_DEFINE_STATUS
#undef SFP_VI_DEFINE_CODE
#undef SFP_VI_DEFINE_ATTRIBUTE
#undef SFP_VI_DEFINE_CONSTANT

/* VI_ATTR_USER_DATA, VI_ATTR_RET_COUNT: the variant as wide as a pointer. */
#if UINTPTR_MAX > 0xFFFFFFFFu
#define VI_ATTR_USER_DATA VI_ATTR_USER_DATA_64
/* The count then has 64 bits, so viGetAttribute must be given the address of a ViUInt64 or a
   ViBusSize. With a ViUInt32 the call would still compile, as the parameter is void*, and 4 bytes
   beyond the variable could be overwritten. */
#define VI_ATTR_RET_COUNT VI_ATTR_RET_COUNT_64
#else
/* A pointer fits in 32 bits in this branch, so user data can still hold the address of an object,
   and ViAttrState is wide enough to pass it. A macro does for both languages, since it only gives
   a second name to the constant or enumerator defined above. */
#define VI_ATTR_USER_DATA VI_ATTR_USER_DATA_32
/* A variable declared as ViBusSize suits this attribute in both branches, because that type is
   chosen by the same condition. A program that uses it can read the count without a test of its
   own for the width of a pointer. */
#define VI_ATTR_RET_COUNT VI_ATTR_RET_COUNT_32
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A table row gives two declarations: the function itself, and a type for pointers to it, to which
   an address found by name in a loaded library can be cast. Coming from one row, the two cannot
   differ in their parameters. The parameter list arrives with its own parentheses, which keep its
   commas from splitting the macro's arguments. A program that uses only the pointer types needs no
   library at link time, since declaring a function without using it asks nothing of the linker. */
#define SFP_VI_DECLARE(ret, name, pointer, params)                                                 \
    SFP_VI_EXPORT ret SFP_VI_CALL name params;                                                     \
    typedef ret(SFP_VI_CALL* pointer) params;
/* Differs from SFP_VI_DECLARE in the calling convention alone. On 32-bit Windows a call through a
   pointer type of the wrong convention leaves the stack pointer off by the size of the arguments,
   so a new function with variable arguments belongs in the variadic table and not in the other. */
#define SFP_VI_DECLARE_VARIADIC(ret, name, pointer, params)                                        \
    SFP_VI_EXPORT ret SFP_VI_CALLC name params;                                                    \
    typedef ret(SFP_VI_CALLC* pointer) params;
/* These expansions stand inside extern "C" because C++ would otherwise encode the parameter types
   in the symbol names, and a search for a plain name such as viOpen would fail. It also means that
   a name can stand for one function only: a second row with the same name and other parameters
   would be an error and not an overload. */
SFP_VI_FUNCTIONS(SFP_VI_DECLARE)
SFP_VI_VARIADIC_FUNCTIONS(SFP_VI_DECLARE_VARIADIC)
#undef SFP_VI_DECLARE
#undef SFP_VI_DECLARE_VARIADIC

#ifdef __cplusplus
}
#endif

#endif /* SFP_VISA_VISADEFS_H */
