// The application object: the root of the program. It owns the instrument
// object and the panel objects for the whole run, and holds the flags
// through which the frame and the panels work together.
#pragma once

#include "framework/Application.h"
#include "framework/Geometry.h"
#include "framework/RuntimeLibrary.h"
#include "instrument/Instrument.h"

#include <memory>
#include <string>
#include <vector>

class CPanel;

class CSfpApp : public CApplication {
public:
    CSfpApp();
    ~CSfpApp() override;

    bool InitInstance() override;

    // The slot read when the session was opened; -1 with a non-live instrument.
    int GetSlotNumber() const;
    // Deletes the panel objects and then the instrument object.
    void Shutdown();

    // Finds the instrument through VISA and opens it through its driver, or
    // falls back to the non-live instrument after saying why.
    void OpenSession();
    void OpenDriverSession(const std::string& name, HLIBRARY hDriver);
    void CreateNonLiveInstrument();

    CInstrument* m_pInstrument = nullptr;
    COLORREF m_activeColor = 0;
    // The panel objects, main panel first; owned.
    std::vector<std::unique_ptr<CPanel>> m_panelList;
    // The panel shown in each of the frame's two places; not owned.
    CPanel* m_pCurrentPanel[2] = {nullptr, nullptr};
    int m_bAutoUpdate = 0;
    int m_slot = -1;
    std::string m_address;
    int m_bMeasurementRunning = 0;
    int m_bWaiting = 0;
    int m_bExitRequested = 0;
};

// The one application object.
CSfpApp& SfpApp();

// The one reporter of a failed instrument call: the instrument's queued
// errors, the time-out message or the status text, in message boxes, with
// the frame's timer stopped while they are shown.
void ReportInstrumentStatus(ViStatus status);

// The frame's timer that gives every panel its periodic update.
inline constexpr unsigned kUpdateTimerId = 1;
inline constexpr unsigned kUpdateTimerMs = 300;
