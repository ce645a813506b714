/*
 * Answers instrument operations without an instrument: actions do nothing, queries return fixed
 * values, and nothing here raises an exception for a failed operation. CLiveInstrument overrides
 * these functions except TakeLastStatus, which both kinds of object share. Text answers are kept
 * in m_result, so a returned pointer shows only what the latest text operation stored there.
 */
#include "instrument/Instrument.h"

#include <cstring>

namespace {
constexpr char kNonLiveCatalog[] = "TBL100PCT";
} // namespace

// A zero mask matches no register value, so a selector without a bit here, such as SB_TRIG, tests
// as clear.
std::uint32_t QuestionableBitMask(StatusBit bit) {
    switch (bit) {
    case SB_CAL:
        return 1u << 8;
    case SB_PWR:
        return 1u << 3;
    case SB_PARAM:
        return 1u << 14;
    default:
        return 0;
    }
}

std::uint32_t OperationBitMask(StatusBit bit) {
    return bit == SB_TRIG ? 1u << 5 : 0;
}

CInstrument::~CInstrument() = default;

void CInstrument::Reset() {}

int CInstrument::QuestionableEvent(StatusBit, int) {
    return 0;
}

int CInstrument::QuestionableCondition(StatusBit) {
    return 0;
}

int CInstrument::OperationEvent(StatusBit, int) {
    return 0;
}

int CInstrument::OperationCondition(StatusBit) {
    return 0;
}

std::int32_t CInstrument::QueryComplete() {
    return 0;
}

std::int32_t CInstrument::ReadStatusByte() {
    return 0;
}

void CInstrument::SetTimeout(std::int32_t) {}

const char* CInstrument::ReadErrorQueue(std::int32_t* pNumber) {
    m_result.clear();
    if (pNumber != nullptr) {
        *pNumber = 0;
    }
    return m_result.c_str();
}

// Taking the status also clears it: a second call returns VI_SUCCESS until another operation
// stores a status.
ViStatus CInstrument::TakeLastStatus() {
    const ViStatus status = m_lastStatus;
    m_lastStatus = VI_SUCCESS;
    return status;
}

void CInstrument::ClearStatus() {}

const char* CInstrument::StatusText(ViStatus) {
    return nullptr;
}

const char* CInstrument::SelfTest(std::int32_t* pResult) {
    m_result = "Self Test Passed";
    if (pResult != nullptr) {
        *pResult = 0;
    }
    return m_result.c_str();
}

void CInstrument::ReadCatalog(CatalogBuffer& buffer) {
    // sizeof counts the terminating zero, so the copy is ten bytes for nine characters and leaves
    // the buffer terminated.
    static_assert(sizeof(kNonLiveCatalog) <= CATALOG_BUFFER_SIZE);
    std::memcpy(buffer.data(), kNonLiveCatalog, sizeof(kNonLiveCatalog));
}

void CInstrument::CalibrateAll() {}

void CInstrument::SendCommand(const char*) {}

const char* CInstrument::QueryString(const char*) {
    m_result = "0";
    return m_result.c_str();
}

void CInstrument::Abort() {}

std::int32_t CInstrument::QueryCompleteUnguarded() {
    return 1;
}
