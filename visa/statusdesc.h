// Short descriptions of the status codes that the project's VISA library, the
// driver and the program produce, shared so that every layer names a code alike.
#pragma once

#include "visadefs.h"
#include "vlm7203api.h"

struct SfpStatusDescription {
    ViStatus code;
    const char* name;
    const char* text;
};

inline constexpr SfpStatusDescription kSfpStatusDescriptions[] = {
    {VI_SUCCESS, "VI_SUCCESS", "Operation completed successfully"},
    {VI_SUCCESS_TERM_CHAR, "VI_SUCCESS_TERM_CHAR", "Read ended at the termination character"},
    {VI_SUCCESS_MAX_CNT, "VI_SUCCESS_MAX_CNT", "Read filled the whole buffer"},
    {VI_ERROR_SYSTEM_ERROR, "VI_ERROR_SYSTEM_ERROR", "Unknown system error"},
    {VI_ERROR_INV_OBJECT, "VI_ERROR_INV_OBJECT", "Invalid session or object reference"},
    {VI_ERROR_INV_EXPR, "VI_ERROR_INV_EXPR", "Invalid resource search expression"},
    {VI_ERROR_RSRC_NFOUND, "VI_ERROR_RSRC_NFOUND", "Resource not found"},
    {VI_ERROR_INV_RSRC_NAME, "VI_ERROR_INV_RSRC_NAME", "Invalid resource name"},
    {VI_ERROR_INV_ACC_MODE, "VI_ERROR_INV_ACC_MODE", "Invalid access mode"},
    {VI_ERROR_TMO, "VI_ERROR_TMO", "Timeout: the instrument did not answer in time"},
    {VI_ERROR_NSUP_ATTR, "VI_ERROR_NSUP_ATTR", "Attribute not supported by this resource"},
    {VI_ERROR_NSUP_ATTR_STATE, "VI_ERROR_NSUP_ATTR_STATE", "Attribute value not supported"},
    {VI_ERROR_ALLOC, "VI_ERROR_ALLOC", "Out of memory"},
    {VI_ERROR_IO, "VI_ERROR_IO", "I/O error while talking to the instrument"},
    {VI_ERROR_NLISTENERS, "VI_ERROR_NLISTENERS", "No listeners: the instrument is not there"},
    {VI_ERROR_NSUP_OPER, "VI_ERROR_NSUP_OPER", "Operation not supported by this resource"},
    {VI_ERROR_RSRC_BUSY, "VI_ERROR_RSRC_BUSY", "Resource busy"},
    {VI_ERROR_INV_PARAMETER, "VI_ERROR_INV_PARAMETER", "Invalid parameter"},
    {VI_ERROR_CONN_LOST, "VI_ERROR_CONN_LOST", "Connection to the instrument lost"},
    {STATUS_INSTR_ERROR, "STATUS_INSTR_ERROR", "The instrument reports errors in its error queue"},
    {STATUS_BUSY, "STATUS_BUSY", "Instrument busy with another operation"},
    {VLM7203_ERROR_VISA_MISSING, "VLM7203_ERROR_VISA_MISSING",
     "The VISA library or one of its functions could not be loaded"},
    {VLM7203_ERROR_ID_QUERY, "VLM7203_ERROR_ID_QUERY", "The instrument is not an M7203"},
    {VLM7203_ERROR_BAD_ANSWER, "VLM7203_ERROR_BAD_ANSWER",
     "The instrument's answer is not a number"},
};

// The description of a known code, or null.
inline const SfpStatusDescription* SfpFindStatusDescription(ViStatus code) {
    for (const auto& entry : kSfpStatusDescriptions) {
        if (entry.code == code) {
            return &entry;
        }
    }
    return nullptr;
}
