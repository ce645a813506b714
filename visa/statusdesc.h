// Short descriptions of the status codes of VISA, of the driver and of the
// program, shared so that every layer names a code alike.
#pragma once

#include "visadefs.h"
#include "vlm7203api.h"

struct SfpStatusDescription {
    ViStatus code;
    const char* name;
    const char* text;
};

// Every code of the VISA standard.
#define SFP_STATUS_DESCRIPTION(name, value, text) {name, #name, text},
inline constexpr SfpStatusDescription kSfpVisaStatusDescriptions[] = {
    SFP_VI_STATUS_CODES(SFP_STATUS_DESCRIPTION)};
#undef SFP_STATUS_DESCRIPTION

constexpr SfpStatusDescription SfpVisaStatus(ViStatus code) {
    for (const auto& entry : kSfpVisaStatusDescriptions) {
        if (entry.code == code) {
            return entry;
        }
    }
    return {code, "?", "?"};
}

// The codes that the driver and the program describe themselves, and that the
// operator's help explains: VISA's that they produce or meet, and their own.
inline constexpr SfpStatusDescription kSfpStatusDescriptions[] = {
    SfpVisaStatus(VI_SUCCESS),
    SfpVisaStatus(VI_SUCCESS_TERM_CHAR),
    SfpVisaStatus(VI_SUCCESS_MAX_CNT),
    SfpVisaStatus(VI_ERROR_SYSTEM_ERROR),
    SfpVisaStatus(VI_ERROR_INV_OBJECT),
    SfpVisaStatus(VI_ERROR_INV_EXPR),
    SfpVisaStatus(VI_ERROR_RSRC_NFOUND),
    SfpVisaStatus(VI_ERROR_INV_RSRC_NAME),
    SfpVisaStatus(VI_ERROR_INV_ACC_MODE),
    SfpVisaStatus(VI_ERROR_TMO),
    SfpVisaStatus(VI_ERROR_NSUP_ATTR),
    SfpVisaStatus(VI_ERROR_NSUP_ATTR_STATE),
    SfpVisaStatus(VI_ERROR_ALLOC),
    SfpVisaStatus(VI_ERROR_IO),
    SfpVisaStatus(VI_ERROR_NLISTENERS),
    SfpVisaStatus(VI_ERROR_NSUP_OPER),
    SfpVisaStatus(VI_ERROR_RSRC_BUSY),
    SfpVisaStatus(VI_ERROR_INV_PARAMETER),
    SfpVisaStatus(VI_ERROR_CONN_LOST),
    {STATUS_INSTR_ERROR, "STATUS_INSTR_ERROR", "The instrument reports errors in its error queue"},
    {STATUS_BUSY, "STATUS_BUSY", "Instrument busy with another operation"},
    {VLM7203_ERROR_VISA_MISSING, "VLM7203_ERROR_VISA_MISSING",
     "The VISA library or one of its functions could not be loaded"},
    {VLM7203_ERROR_ID_QUERY, "VLM7203_ERROR_ID_QUERY", "The instrument is not an M7203"},
    {VLM7203_ERROR_BAD_ANSWER, "VLM7203_ERROR_BAD_ANSWER",
     "The instrument's answer is not a number"},
};

// The description of a code of the table, or null.
template <std::size_t N>
const SfpStatusDescription* SfpFindIn(const SfpStatusDescription (&table)[N], ViStatus code) {
    for (const auto& entry : table) {
        if (entry.code == code) {
            return &entry;
        }
    }
    return nullptr;
}

// The description of a code that the driver and the program describe, or null.
inline const SfpStatusDescription* SfpFindStatusDescription(ViStatus code) {
    return SfpFindIn(kSfpStatusDescriptions, code);
}
