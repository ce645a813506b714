/*
 * Looks up fixed texts by numeric id in one constant array, scanning it from the front. The
 * string-returning lookup goes through the pointer lookup, so both agree on which ids are missing.
 * Nothing is written after compilation, so calls need no order.
 */
#include "res/StringTable.h"

#include "res/ResourceIds.h"

namespace {

struct StringEntry {
    unsigned id;
    const char* text;
};

// The double blanks inside some texts belong to them.
constexpr StringEntry kStringTable[] = {
    {IDS_SELFTEST_PASSED, "Self Test Passed."},
    {IDS_STATUS_PANEL, "Status Panel"},
    {IDS_MAIN_PANEL, "Main Panel"},
    {IDS_TIME_OUT, "Time Out !"},
    {IDS_INSTRUMENT_REPORTS_ERROR, "Instrument reports error: %s"},
    {IDS_EXPECTED_IDN, "VELMORAN,M7203"},
    {IDS_DEVICE_NOT_CREATED, "Device could not be created, FATAL."},
    {IDS_SELFTEST_FAILED, "Self Test Failed."},
    {IDS_ROSC_OFF, "ROSC off"},
    {IDS_ROSC_ON, "ROSC on"},
    {IDS_FRAME_TITLE, "Vlm7203 Sfp"},
    {IDS_NO_DRIVER_DLL, "Could not find the instrument driver dll.  Creating non live panel."},
    {IDS_NO_VISA_DLL, "Could not find VISA.DLL.  Creating non live panel."},
    {IDS_DEFAULT_RM_FAILED, "Open of default RM failed, creating non live panel."},
    {IDS_INSTRUMENT_NOT_FOUND, "Did not find instrument.  Creating non live panel."},
    {IDS_CANCEL_NON_LIVE, "Cancel will create non live panel."},
    {IDS_INIT_FAILED, "Instrument  _init failed!  Creating non live panel."},
    {IDS_ENTRY_TOO_LONG, "Entry too long: a command holds at most 255 characters."},
    {IDS_APP_TITLE, "Vlm7203 Sfp"},
};

} // namespace

// The pointer refers to a string literal, so it stays valid for the whole run and must not be
// freed. Were an id listed twice, the earlier row would win.
const char* FindStringResource(unsigned id) {
    for (const auto& entry : kStringTable) {
        if (entry.id == id) {
            return entry.text;
        }
    }
    return nullptr;
}

std::string LoadStringResource(unsigned id) {
    const char* text = FindStringResource(id);
    // Building a std::string from a null pointer is undefined, hence the test.
    return text != nullptr ? std::string(text) : std::string();
}
