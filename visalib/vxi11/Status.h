// The VISA statuses of the protocol's error codes and transport failures.
#pragma once

#include "visa/visadefs.h"
#include "vxi11/Protocol.h"

namespace vxi11 {

// The status of a device's answer: VI_SUCCESS for no error.
ViStatus StatusOf(ErrorCode code);

} // namespace vxi11
