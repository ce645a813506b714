// The instrument of a program that has opened it: every operation becomes
// SCPI sent through the driver library's bound functions.
#pragma once

#include "framework/RuntimeLibrary.h"
#include "instrument/Instrument.h"
#include "visa/vlm7203api.h"

class CLiveInstrument : public CInstrument {
public:
    // Takes ownership of the driver library. Raises CUserException when one of
    // the five functions is missing; the library is then not released.
    CLiveInstrument(const ViSession* pSession, HLIBRARY hDriver);
    // Releases the driver library; the driver session is left open.
    ~CLiveInstrument() override;

    void Reset() override;
    int QuestionableEvent(StatusBit bit, int reread) override;
    int QuestionableCondition(StatusBit bit) override;
    int OperationEvent(StatusBit bit, int reread) override;
    int OperationCondition(StatusBit bit) override;
    std::int32_t QueryComplete() override;
    std::int32_t ReadStatusByte() override;
    void SetTimeout(std::int32_t milliseconds) override;
    const char* ReadErrorQueue(std::int32_t* pNumber) override;
    void ClearStatus() override;
    const char* StatusText(ViStatus status) override;
    const char* SelfTest(std::int32_t* pResult) override;
    void ReadCatalog(CatalogBuffer& buffer) override;
    void CalibrateAll() override;
    void SendCommand(const char* command) override;
    const char* QueryString(const char* query) override;
    void Abort() override;
    std::int32_t QueryCompleteUnguarded() override;

private:
    // The one way into the driver: the busy guard around a call that returns
    // a driver status, which then becomes the failure signal when negative.
    template <class DriverCall>
    void Guarded(DriverCall&& call);
    // A driver call outside the busy guard: its status, then the failure signal.
    void Unguarded(ViStatus status);
    std::int32_t QueryInt32(const char* query);

    std::int32_t m_eventCache = 0;
    HLIBRARY m_hDriver = nullptr;
    Vlm7203CmdFn m_pfnCmd = nullptr;
    Vlm7203CmdStringQFn m_pfnCmdString = nullptr;
    Vlm7203CmdInt32QFn m_pfnCmdInt32 = nullptr;
    Vlm7203TimeOutFn m_pfnTimeOut = nullptr;
    int m_bBusy = 0;
    Vlm7203DclFn m_pfnDcl = nullptr;
};

// Splits an answer to SYST:ERR? (number, comma, quoted message, line end) into
// its number and message. Tolerates answers of any other form.
std::string ParseErrorQueueAnswer(const char* answer, std::int32_t* pNumber);
