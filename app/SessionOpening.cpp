// Finding the instrument through VISA, identifying it, letting the user
// choose, and opening it through its driver library.
#include "app/CommandLine.h"
#include "app/SelectInstrumentDlg.h"
#include "app/SfpApp.h"
#include "controls/Palette.h"
#include "framework/UserException.h"
#include "framework/Window.h"
#include "instrument/LiveInstrument.h"
#include "res/ResourceIds.h"
#include "visa/vlm7203api.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

#ifdef _WIN32
constexpr const char* kDriverLibrary = "vlm7203_32.dll";
#else
constexpr const char* kDriverLibrary = "libvlm7203_32.so";
#endif

constexpr const char* kSearchExpression = "?*INSTR";
constexpr ViUInt16 kM7203ManufacturerId = 0x0FFF;
constexpr ViUInt16 kM7203ModelCode = 0x0142;
constexpr const char* kAddressEnding = "::INSTR";
constexpr const char* kPreferredNamePart = "VXI";
constexpr ViUInt32 kIdentificationLength = 100;
constexpr ViInt32 kDriverTimeoutMs = 12000;
constexpr COLORREF kLiveLampColor = 0x0000FF00;

// The eight VISA functions that the session opening uses.
struct VisaFunctions {
    ViOpenDefaultRMFn openDefaultRM = nullptr;
    ViFindRsrcFn findRsrc = nullptr;
    ViFindNextFn findNext = nullptr;
    ViOpenFn open = nullptr;
    ViGetAttributeFn getAttribute = nullptr;
    ViWriteFn write = nullptr;
    ViReadFn read = nullptr;
    ViCloseFn close = nullptr;

    // False when one is missing: such a library is no VISA library, and
    // nothing may be called through a missing function.
    bool Bind(const CRuntimeLibrary& library) {
        openDefaultRM = library.GetFunction<ViOpenDefaultRMFn>("viOpenDefaultRM");
        findRsrc = library.GetFunction<ViFindRsrcFn>("viFindRsrc");
        findNext = library.GetFunction<ViFindNextFn>("viFindNext");
        open = library.GetFunction<ViOpenFn>("viOpen");
        getAttribute = library.GetFunction<ViGetAttributeFn>("viGetAttribute");
        write = library.GetFunction<ViWriteFn>("viWrite");
        read = library.GetFunction<ViReadFn>("viRead");
        close = library.GetFunction<ViCloseFn>("viClose");
        return openDefaultRM && findRsrc && findNext && open && getAttribute && write && read &&
               close;
    }

    // A 16-bit attribute; the value holder is larger than any attribute so
    // that a library writing a wider type cannot write past it.
    ViStatus GetUInt16(ViSession vi, ViAttr attribute, ViUInt16& value) const {
        alignas(8) std::array<unsigned char, 16> holder{};
        const ViStatus status = getAttribute(vi, attribute, holder.data());
        std::memcpy(&value, holder.data(), sizeof value);
        return status;
    }
};

// The driver library named by the setting, else the one next to the program
// (in the build tree and once installed: the program's folder or ../lib),
// else whatever the loader finds by the bare name.
bool LoadDriverLibrary(CRuntimeLibrary& library) {
    const char* setting = std::getenv("SFP_DRIVER_LIBRARY");
    if (setting != nullptr && *setting != '\0') {
        return library.Load(setting);
    }
    const std::string folder = CRuntimeLibrary::ProgramDirectory();
    if (!folder.empty()) {
        for (const char* relative : {"/", "/../lib/", "/" SFP_BIN_TO_LIB "/"}) {
            if (library.Load(folder + relative + kDriverLibrary)) {
                return true;
            }
        }
    }
    return library.Load(kDriverLibrary);
}

bool DriverFunctionsPresent(const CRuntimeLibrary& driver) {
    return driver.GetFunction("vlm7203_init") != nullptr &&
           driver.GetFunction("vlm7203_timeOut") != nullptr &&
           driver.GetFunction("vlm7203_errorQueryDetect") != nullptr;
}

// Whether the resource is an M7203: a GPIB instrument by its identification,
// a VXI one by its manufacturer and model; with "/n" any that opens.
bool ProbeResource(const VisaFunctions& visa, ViSession rm, const char* name, bool acceptAll) {
    ViSession vi = VI_NULL;
    if (visa.open(rm, name, 0, 0, &vi) != VI_SUCCESS) {
        return false;
    }
    bool accepted = false;
    ViUInt16 interfaceType = 0;
    if (visa.GetUInt16(vi, VI_ATTR_INTF_TYPE, interfaceType) != VI_SUCCESS) {
        accepted = false;
    } else if (acceptAll) {
        accepted = true;
    } else if (interfaceType == VI_INTF_GPIB) {
        static constexpr char kQuery[] = "*IDN?";
        ViUInt32 written = 0;
        std::array<unsigned char, kIdentificationLength> answer{};
        ViUInt32 got = 0;
        if (visa.write(vi, reinterpret_cast<const unsigned char*>(kQuery), 5, &written) >= 0 &&
            visa.read(vi, answer.data(), kIdentificationLength, &got) >= 0) {
            // Loaded afresh for each name; what follows it is ignored.
            const std::string expected = CApplication::LoadString(IDS_EXPECTED_IDN);
            got = std::min(got, kIdentificationLength);
            accepted = got >= expected.size() &&
                       std::memcmp(answer.data(), expected.data(), expected.size()) == 0;
        }
    } else if (interfaceType == VI_INTF_VXI || interfaceType == VI_INTF_GPIB_VXI) {
        ViUInt16 manufacturer = 0;
        ViUInt16 model = 0;
        accepted = visa.GetUInt16(vi, VI_ATTR_MANF_ID, manufacturer) == VI_SUCCESS &&
                   visa.GetUInt16(vi, VI_ATTR_MODEL_CODE, model) == VI_SUCCESS &&
                   manufacturer == kM7203ManufacturerId && model == kM7203ModelCode;
    }
    visa.close(vi);
    return accepted;
}

// A name from a VISA buffer, which the library may have left unterminated.
std::string NameFrom(std::array<char, VI_FIND_BUFLEN>& buffer) {
    buffer.back() = '\0';
    return buffer.data();
}

} // namespace

void CSfpApp::OpenSession() {
    m_address.assign(1, '?');
    if (m_pInstrument != nullptr) {
        return;
    }
    BeginWaitCursor();
    const CommandLineOptions options = ParseCommandLine(m_commandLine);

    CRuntimeLibrary visaLibrary;
    VisaFunctions visa;
    if (!visaLibrary.Load(SfpVisaLibraryName()) || !visa.Bind(visaLibrary)) {
        ShowMessageBox(LoadString(IDS_NO_VISA_DLL));
        CreateNonLiveInstrument();
        return;
    }
    CRuntimeLibrary driverLibrary;
    if (!LoadDriverLibrary(driverLibrary) || !DriverFunctionsPresent(driverLibrary)) {
        ShowMessageBox(LoadString(IDS_NO_DRIVER_DLL));
        CreateNonLiveInstrument();
        return; // both libraries are released as they go out of scope
    }
    ViSession rm = VI_NULL;
    if (visa.openDefaultRM(&rm) < 0) {
        ShowMessageBox(LoadString(IDS_DEFAULT_RM_FAILED));
        CreateNonLiveInstrument();
        return;
    }

    // The direct address is in upper case; a found name is used as found.
    std::string chosen;
    if (options.address) {
        chosen = *options.address;
    } else {
        ViFindList list = VI_NULL;
        ViUInt32 count = 0;
        std::array<char, VI_FIND_BUFLEN> name{};
        // VISA reports an empty search as an error status.
        if (visa.findRsrc(rm, kSearchExpression, &list, &count, name.data()) < 0) {
            ShowMessageBox(LoadString(IDS_INSTRUMENT_NOT_FOUND));
            CreateNonLiveInstrument();
            return;
        }
        std::vector<std::string> candidates;
        for (ViUInt32 i = 0; i < count; ++i) {
            if (i > 0) {
                name.front() = '\0';
                visa.findNext(list, name.data());
            }
            const std::string found = NameFrom(name);
            if (ProbeResource(visa, rm, found.c_str(), options.acceptAll)) {
                candidates.push_back(found);
            }
        }
        if (candidates.empty()) {
            ShowMessageBox(LoadString(IDS_INSTRUMENT_NOT_FOUND));
            CreateNonLiveInstrument();
            return;
        }
        std::size_t preferred = 0;
        std::size_t preferredCount = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (candidates[i].find(kPreferredNamePart) != std::string::npos) {
                preferred = i;
                ++preferredCount;
            }
        }
        if (candidates.size() == 1 && !options.acceptAll) {
            chosen = candidates.front();
        } else if (preferredCount == 1 && !options.acceptAll) {
            chosen = candidates[preferred];
        } else {
            CSelectInstrumentDlg dialog(m_pMainWnd, candidates,
                                        static_cast<int>(candidates.size()));
            if (dialog.DoModal() != IDOK) {
                ShowMessageBox(LoadString(IDS_CANCEL_NON_LIVE));
                CreateNonLiveInstrument();
                return;
            }
            chosen = dialog.m_choice;
        }
    }

    // Opening: the slot and the address text, then the driver session.
    ViSession vi = VI_NULL;
    visa.open(rm, chosen.c_str(), 0, 0, &vi);
    ViUInt16 slot = 0;
    m_slot = visa.GetUInt16(vi, VI_ATTR_SLOT, slot) >= 0 ? static_cast<int>(slot) : -1;
    m_address = ToUpperAscii(chosen);
    const std::size_t ending = m_address.find(kAddressEnding);
    if (ending != std::string::npos && ending >= 1 && ending <= 99) {
        m_address.resize(ending);
    }
    visa.close(vi);
    OpenDriverSession(chosen, driverLibrary.Detach());
    // The VISA library is released here; the driver holds its own reference.
}

void CSfpApp::OpenDriverSession(const std::string& name, HLIBRARY hDriver) {
    const auto init = CRuntimeLibrary::GetFunction<Vlm7203InitFn>(hDriver, "vlm7203_init");
    const auto timeOut = CRuntimeLibrary::GetFunction<Vlm7203TimeOutFn>(hDriver, "vlm7203_timeOut");
    const auto errorQueryDetect = CRuntimeLibrary::GetFunction<Vlm7203ErrorQueryDetectFn>(
        hDriver, "vlm7203_errorQueryDetect");
    if (init == nullptr || timeOut == nullptr || errorQueryDetect == nullptr) {
        ShowMessageBox(LoadString(IDS_NO_DRIVER_DLL));
        CreateNonLiveInstrument();
        CRuntimeLibrary::Release(hDriver);
        return;
    }
    const ViBoolean reset = ParseCommandLine(m_commandLine).reset ? VI_TRUE : VI_FALSE;
    ViSession session = VI_NULL;
    if (init(name.c_str(), VI_FALSE, reset, &session) != VI_SUCCESS) {
        ShowMessageBox(LoadString(IDS_INIT_FAILED));
        CreateNonLiveInstrument();
        CRuntimeLibrary::Release(hDriver);
        return;
    }
    m_activeColor = kLiveLampColor;
    timeOut(session, kDriverTimeoutMs);
    errorQueryDetect(session, VI_TRUE);
    try {
        m_pInstrument = new CLiveInstrument(&session, hDriver);
    } catch (const CUserException&) {
        // A driver without one of its functions: nothing can be run.
        ShowMessageBox(LoadString(IDS_DEVICE_NOT_CREATED));
        CRuntimeLibrary::Release(hDriver);
        EndWaitCursor();
        if (m_pMainWnd != nullptr) {
            m_pMainWnd->DestroyWindow();
        }
        return;
    }
    EndWaitCursor();
}

void CSfpApp::CreateNonLiveInstrument() {
    m_activeColor = PaletteColor(PAL_DKGRAY);
    m_pInstrument = new CNonLiveInstrument();
    EndWaitCursor();
}
