// The M7203 instrument driver's functions, as the program binds them by name,
// and the status codes that the driver and the program add to VISA's.
#pragma once

#include "visadefs.h"

#include <cstdlib>

// The VISA library that the program and the driver load: the one named by
// SFP_VISA_LIBRARY, else a vendor's, by its usual name.
inline const char* SfpVisaLibraryName() {
#ifdef _WIN32
    constexpr const char* kVendorVisa = "VISA32.DLL";
#else
    constexpr const char* kVendorVisa = "libvisa.so";
#endif
    const char* setting = std::getenv("SFP_VISA_LIBRARY");
    return setting != nullptr && *setting != '\0' ? setting : kVendorVisa;
}

// The driver found entries in the instrument's error queue.
inline constexpr ViStatus STATUS_INSTR_ERROR = static_cast<ViStatus>(0xBFFC0D07u);
// An operation was refused because another one was still inside the driver.
inline constexpr ViStatus STATUS_BUSY = static_cast<ViStatus>(0xBFFC0D0Fu);

// The driver's own failures.
// The VISA library, or one of its functions, could not be loaded.
inline constexpr ViStatus VLM7203_ERROR_VISA_MISSING = static_cast<ViStatus>(0xBFFC0D01u);
// The identification query found another instrument than an M7203.
inline constexpr ViStatus VLM7203_ERROR_ID_QUERY = static_cast<ViStatus>(0xBFFC0D02u);
// The instrument's answer is not the number that was asked for.
inline constexpr ViStatus VLM7203_ERROR_BAD_ANSWER = static_cast<ViStatus>(0xBFFC0D03u);

// The answer to *IDN? begins with this when the identification query is asked for.
inline constexpr const char* VLM7203_IDN_PREFIX = "VELMORAN,M7203";

extern "C" {
using Vlm7203InitFn = ViStatus(SFP_VI_CALL*)(const char* resourceName, ViBoolean idQuery,
                                             ViBoolean reset, ViSession* session);
using Vlm7203TimeOutFn = ViStatus(SFP_VI_CALL*)(ViSession session, ViInt32 milliseconds);
using Vlm7203ErrorQueryDetectFn = ViStatus(SFP_VI_CALL*)(ViSession session, ViBoolean enable);
using Vlm7203CmdFn = ViStatus(SFP_VI_CALL*)(ViSession session, const char* command);
using Vlm7203CmdStringQFn = ViStatus(SFP_VI_CALL*)(ViSession session, const char* query,
                                                   ViInt32 size, char* result);
using Vlm7203CmdInt32QFn = ViStatus(SFP_VI_CALL*)(ViSession session, const char* query,
                                                  ViInt32* result);
using Vlm7203DclFn = ViStatus(SFP_VI_CALL*)(ViSession session);
using Vlm7203CloseFn = ViStatus(SFP_VI_CALL*)(ViSession session);
using Vlm7203ErrorMessageFn = ViStatus(SFP_VI_CALL*)(ViSession session, ViStatus status,
                                                     char message[VI_FIND_BUFLEN]);
}
