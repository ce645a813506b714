#include "visalib/vxi11/Status.h"

namespace vxi11 {

ViStatus StatusOf(ErrorCode code) {
    switch (code) {
    case ErrorCode::None:
        return VI_SUCCESS;
    case ErrorCode::Syntax:
    case ErrorCode::Parameter:
        return VI_ERROR_INV_PARAMETER;
    // Both say that the name, though well formed, names no device there.
    case ErrorCode::NotAccessible:
    case ErrorCode::InvalidAddress:
        return VI_ERROR_RSRC_NFOUND;
    case ErrorCode::InvalidLink:
        return VI_ERROR_INV_OBJECT;
    case ErrorCode::NoChannel:
    case ErrorCode::ChannelEstablished:
        return VI_ERROR_INV_SETUP;
    case ErrorCode::NotSupported:
        return VI_ERROR_NSUP_OPER;
    case ErrorCode::OutOfResources:
        return VI_ERROR_ALLOC;
    case ErrorCode::Locked:
        return VI_ERROR_RSRC_LOCKED;
    case ErrorCode::NoLock:
        return VI_ERROR_SESN_NLOCKED;
    case ErrorCode::IoTimeout:
        return VI_ERROR_TMO;
    case ErrorCode::Io:
        return VI_ERROR_IO;
    case ErrorCode::Abort:
        return VI_ERROR_ABORT;
    }
    // A code the protocol does not define.
    return VI_ERROR_IO;
}

} // namespace vxi11
