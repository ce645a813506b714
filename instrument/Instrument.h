// The table of instrument operations. CInstrument's own implementations are
// the answers of the non-live instrument; the live one carries them out on
// the instrument through its driver.
#pragma once

#include "visa/visadefs.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Selects one bit of the instrument's status registers.
using StatusBit = std::int32_t;
inline constexpr StatusBit SB_CAL = 0;
inline constexpr StatusBit SB_PWR = 1;
inline constexpr StatusBit SB_TRIG = 2;
inline constexpr StatusBit SB_PARAM = 3;

// The register bit that a selector names; 0 where the register has none.
std::uint32_t QuestionableBitMask(StatusBit bit);
std::uint32_t OperationBitMask(StatusBit bit);

// ReadCatalog fills a buffer of this size; query answers fit RESULT_BUFFER_SIZE.
// Both sizes count the terminating zero.
inline constexpr std::size_t CATALOG_BUFFER_SIZE = 1024;
inline constexpr std::size_t RESULT_BUFFER_SIZE = 256;
using CatalogBuffer = std::array<char, CATALOG_BUFFER_SIZE>;

// Every operation that fails stores its status in m_lastStatus and raises
// CUserException; the caller takes the status with TakeLastStatus.
// Returned texts belong to the object and stay valid until its next operation.
class CInstrument {
public:
    virtual ~CInstrument();

    CInstrument(const CInstrument&) = delete;
    CInstrument& operator=(const CInstrument&) = delete;

    virtual void Reset();
    virtual int QuestionableEvent(StatusBit bit, int reread);
    virtual int QuestionableCondition(StatusBit bit);
    virtual int OperationEvent(StatusBit bit, int reread);
    virtual int OperationCondition(StatusBit bit);
    virtual std::int32_t QueryComplete();
    virtual std::int32_t ReadStatusByte();
    virtual void SetTimeout(std::int32_t milliseconds);
    virtual const char* ReadErrorQueue(std::int32_t* pNumber);
    virtual ViStatus TakeLastStatus();
    virtual void ClearStatus();
    // The text to show for a failed call's status, or null for none.
    virtual const char* StatusText(ViStatus status);
    virtual const char* SelfTest(std::int32_t* pResult);
    virtual void ReadCatalog(CatalogBuffer& buffer);
    virtual void CalibrateAll();
    virtual void SendCommand(const char* command);
    virtual const char* QueryString(const char* query);
    virtual void Abort();
    virtual std::int32_t QueryCompleteUnguarded();

    int IsLive() const { return m_bLive; }

protected:
    CInstrument() = default;

    ViSession m_session = 0;
    int m_bLive = 0;
    std::string m_result;
    ViStatus m_lastStatus = VI_SUCCESS;
};

// The instrument of a program that could open none: it answers every
// operation at once with the defaults above and never fails.
class CNonLiveInstrument : public CInstrument {
public:
    CNonLiveInstrument() = default;
};
