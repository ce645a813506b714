// VISA types, status codes, attributes and function signatures, as the
// published VISA standard defines them. The project's own definitions: the
// program and the driver load a VISA library at run time and need only these.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define SFP_VI_CALL __stdcall
#else
#define SFP_VI_CALL
#endif

using ViStatus = std::int32_t;
using ViInt32 = std::int32_t;
using ViUInt32 = std::uint32_t;
using ViInt16 = std::int16_t;
using ViUInt16 = std::uint16_t;
using ViBoolean = std::uint16_t;
using ViChar = char;
using ViByte = unsigned char;
using ViObject = std::uint32_t;
using ViSession = std::uint32_t;
using ViFindList = std::uint32_t;
using ViAttr = std::uint32_t;
using ViAccessMode = std::uint32_t;
#if UINTPTR_MAX > 0xFFFFFFFFu
using ViAttrState = std::uint64_t;
#else
using ViAttrState = std::uint32_t;
#endif

inline constexpr ViBoolean VI_TRUE = 1;
inline constexpr ViBoolean VI_FALSE = 0;
inline constexpr ViSession VI_NULL = 0;

// Status codes. Negative values are errors, positive ones warnings.
inline constexpr ViStatus VI_SUCCESS = 0;
inline constexpr ViStatus VI_SUCCESS_TERM_CHAR = 0x3FFF0005;
inline constexpr ViStatus VI_SUCCESS_MAX_CNT = 0x3FFF0006;
inline constexpr ViStatus VI_ERROR_SYSTEM_ERROR = static_cast<ViStatus>(0xBFFF0000u);
inline constexpr ViStatus VI_ERROR_INV_OBJECT = static_cast<ViStatus>(0xBFFF000Eu);
inline constexpr ViStatus VI_ERROR_INV_EXPR = static_cast<ViStatus>(0xBFFF0010u);
inline constexpr ViStatus VI_ERROR_RSRC_NFOUND = static_cast<ViStatus>(0xBFFF0011u);
inline constexpr ViStatus VI_ERROR_INV_RSRC_NAME = static_cast<ViStatus>(0xBFFF0012u);
inline constexpr ViStatus VI_ERROR_INV_ACC_MODE = static_cast<ViStatus>(0xBFFF0013u);
inline constexpr ViStatus VI_ERROR_TMO = static_cast<ViStatus>(0xBFFF0015u);
inline constexpr ViStatus VI_ERROR_NSUP_ATTR = static_cast<ViStatus>(0xBFFF001Du);
inline constexpr ViStatus VI_ERROR_NSUP_ATTR_STATE = static_cast<ViStatus>(0xBFFF001Eu);
inline constexpr ViStatus VI_ERROR_ALLOC = static_cast<ViStatus>(0xBFFF003Cu);
inline constexpr ViStatus VI_ERROR_IO = static_cast<ViStatus>(0xBFFF003Eu);
inline constexpr ViStatus VI_ERROR_NLISTENERS = static_cast<ViStatus>(0xBFFF005Fu);
inline constexpr ViStatus VI_ERROR_NSUP_OPER = static_cast<ViStatus>(0xBFFF0067u);
inline constexpr ViStatus VI_ERROR_RSRC_BUSY = static_cast<ViStatus>(0xBFFF0072u);
inline constexpr ViStatus VI_ERROR_INV_PARAMETER = static_cast<ViStatus>(0xBFFF0078u);
inline constexpr ViStatus VI_ERROR_CONN_LOST = static_cast<ViStatus>(0xBFFF00A6u);

// Attributes.
inline constexpr ViAttr VI_ATTR_RSRC_NAME = 0xBFFF0002u;
inline constexpr ViAttr VI_ATTR_SEND_END_EN = 0x3FFF0016u;
inline constexpr ViAttr VI_ATTR_TERMCHAR = 0x3FFF0018u;
inline constexpr ViAttr VI_ATTR_TMO_VALUE = 0x3FFF001Au;
inline constexpr ViAttr VI_ATTR_TERMCHAR_EN = 0x3FFF0038u;
inline constexpr ViAttr VI_ATTR_MANF_ID = 0x3FFF00D9u;
inline constexpr ViAttr VI_ATTR_MODEL_CODE = 0x3FFF00DFu;
inline constexpr ViAttr VI_ATTR_SLOT = 0x3FFF00E8u;
inline constexpr ViAttr VI_ATTR_INTF_TYPE = 0x3FFF0171u;
inline constexpr ViAttr VI_ATTR_GPIB_PRIMARY_ADDR = 0x3FFF0172u;
inline constexpr ViAttr VI_ATTR_INTF_NUM = 0x3FFF0176u;
inline constexpr ViAttr VI_ATTR_TCPIP_ADDR = 0xBFFF0195u;
inline constexpr ViAttr VI_ATTR_TCPIP_PORT = 0x3FFF0197u;

// Interface types, the values of VI_ATTR_INTF_TYPE.
inline constexpr ViUInt16 VI_INTF_GPIB = 1;
inline constexpr ViUInt16 VI_INTF_VXI = 2;
inline constexpr ViUInt16 VI_INTF_GPIB_VXI = 3;
inline constexpr ViUInt16 VI_INTF_ASRL = 4;
inline constexpr ViUInt16 VI_INTF_TCPIP = 6;
inline constexpr ViUInt16 VI_INTF_USB = 7;

inline constexpr ViUInt32 VI_TMO_INFINITE = 0xFFFFFFFFu;

// Find and description buffers hold this many characters, the zero included.
inline constexpr ViUInt32 VI_FIND_BUFLEN = 256;

extern "C" {
using ViOpenDefaultRMFn = ViStatus(SFP_VI_CALL*)(ViSession* rm);
using ViFindRsrcFn = ViStatus(SFP_VI_CALL*)(ViSession rm, const char* expr, ViFindList* list,
                                            ViUInt32* count, char desc[VI_FIND_BUFLEN]);
using ViFindNextFn = ViStatus(SFP_VI_CALL*)(ViFindList list, char desc[VI_FIND_BUFLEN]);
using ViOpenFn = ViStatus(SFP_VI_CALL*)(ViSession rm, const char* name, ViAccessMode mode,
                                        ViUInt32 timeout, ViSession* session);
using ViCloseFn = ViStatus(SFP_VI_CALL*)(ViObject object);
using ViGetAttributeFn = ViStatus(SFP_VI_CALL*)(ViObject object, ViAttr attr, void* value);
using ViSetAttributeFn = ViStatus(SFP_VI_CALL*)(ViObject object, ViAttr attr, ViAttrState value);
using ViWriteFn = ViStatus(SFP_VI_CALL*)(ViSession session, const unsigned char* buf,
                                         ViUInt32 count, ViUInt32* written);
using ViReadFn = ViStatus(SFP_VI_CALL*)(ViSession session, unsigned char* buf, ViUInt32 count,
                                        ViUInt32* read);
using ViClearFn = ViStatus(SFP_VI_CALL*)(ViSession session);
using ViReadSTBFn = ViStatus(SFP_VI_CALL*)(ViSession session, unsigned short* stb);
using ViStatusDescFn = ViStatus(SFP_VI_CALL*)(ViObject object, ViStatus status,
                                              char desc[VI_FIND_BUFLEN]);
}
