// The VISA statuses of the protocol's error codes and transport failures.
#pragma once

#include "visa/visadefs.h"
#include "vxi11/Protocol.h"

namespace vxi11 {

// Statuses that visa/visadefs.h does not define yet, with the standard values.
// In this namespace, so that they stand aside for the library's own when it
// gains them.
inline constexpr ViStatus VI_ERROR_RSRC_LOCKED = static_cast<ViStatus>(0xBFFF000Fu);
inline constexpr ViStatus VI_ERROR_ABORT = static_cast<ViStatus>(0xBFFF0030u);
inline constexpr ViStatus VI_ERROR_INV_SETUP = static_cast<ViStatus>(0xBFFF003Au);
inline constexpr ViStatus VI_ERROR_SESN_NLOCKED = static_cast<ViStatus>(0xBFFF009Cu);

// The status of a device's answer: VI_SUCCESS for no error.
ViStatus StatusOf(ErrorCode code);

} // namespace vxi11
