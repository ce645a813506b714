// A library loaded at run time by file name, with its functions looked up by
// name (dlopen on POSIX, LoadLibrary on Windows).
#pragma once

#include <string>

// The handle of a loaded library; whoever holds it releases it with
// CRuntimeLibrary::Release.
using HLIBRARY = struct SfpLibraryHandle*;

class CRuntimeLibrary {
public:
    CRuntimeLibrary() = default;
    ~CRuntimeLibrary();
    CRuntimeLibrary(const CRuntimeLibrary&) = delete;
    CRuntimeLibrary& operator=(const CRuntimeLibrary&) = delete;

    // Loads the library; on failure keeps the loader's reason for GetLoadError.
    bool Load(const std::string& fileName);
    const std::string& GetLoadError() const { return m_loadError; }
    bool IsLoaded() const { return m_hLibrary != nullptr; }
    HLIBRARY GetHandle() const { return m_hLibrary; }

    // Gives up ownership: the caller then releases the handle.
    HLIBRARY Detach();
    void Release();

    void* GetFunction(const char* name) const { return GetFunction(m_hLibrary, name); }
    template <class Fn>
    Fn GetFunction(const char* name) const {
        return reinterpret_cast<Fn>(GetFunction(name));
    }

    static void* GetFunction(HLIBRARY hLibrary, const char* name);
    template <class Fn>
    static Fn GetFunction(HLIBRARY hLibrary, const char* name) {
        return reinterpret_cast<Fn>(GetFunction(hLibrary, name));
    }
    static void Release(HLIBRARY hLibrary);

    // The folder that holds the running program, without a trailing
    // separator; empty when the system cannot tell.
    static std::string ProgramDirectory();

private:
    HLIBRARY m_hLibrary = nullptr;
    std::string m_loadError;
};
