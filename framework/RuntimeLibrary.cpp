/*
 * Loads a shared library, looks up its functions and unloads it, with the platform's own loader
 * calls. An object owns at most one handle: Load drops the previous one, the destructor drops what
 * is left, and Detach passes the handle out so that neither does. The static overloads do the same
 * work on a bare handle.
 */
#include "framework/RuntimeLibrary.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

CRuntimeLibrary::~CRuntimeLibrary() {
    Release();
}

bool CRuntimeLibrary::Load(const std::string& fileName) {
    // The old library goes first, so a failed load leaves the object empty, and function pointers
    // taken from the old one are no longer valid.
    Release();
    m_loadError.clear();
#ifdef _WIN32
    HMODULE module = ::LoadLibraryA(fileName.c_str());
    if (module == nullptr) {
        m_loadError =
            fileName + ": LoadLibrary failed with error " + std::to_string(GetLastError());
        return false;
    }
    m_hLibrary = reinterpret_cast<HLIBRARY>(module);
#else
    // RTLD_NOW makes an unresolved symbol fail here instead of at its first call.
    void* handle = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        m_loadError = reason != nullptr ? reason : fileName + ": cannot be loaded";
        return false;
    }
    m_hLibrary = reinterpret_cast<HLIBRARY>(handle);
#endif
    return true;
}

HLIBRARY CRuntimeLibrary::Detach() {
    HLIBRARY handle = m_hLibrary;
    m_hLibrary = nullptr;
    return handle;
}

void CRuntimeLibrary::Release() {
    Release(m_hLibrary);
    // Cleared so that a second Release, such as the destructor's, does nothing.
    m_hLibrary = nullptr;
}

void* CRuntimeLibrary::GetFunction(HLIBRARY hLibrary, const char* name) {
    if (hLibrary == nullptr || name == nullptr) {
        return nullptr;
    }
#ifdef _WIN32
    return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(hLibrary), name));
#else
    return ::dlsym(reinterpret_cast<void*>(hLibrary), name);
#endif
}

void CRuntimeLibrary::Release(HLIBRARY hLibrary) {
    if (hLibrary == nullptr) {
        return;
    }
#ifdef _WIN32
    ::FreeLibrary(reinterpret_cast<HMODULE>(hLibrary));
#else
    ::dlclose(reinterpret_cast<void*>(hLibrary));
#endif
}

std::string CRuntimeLibrary::ProgramDirectory() {
    std::vector<char> path(4096);
#ifdef _WIN32
    const DWORD length =
        ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) {
        return {};
    }
    const std::string file(path.data(), length);
    const std::size_t slash = file.find_last_of("\\/");
#else
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    // readlink cuts a long path silently and adds no terminator, so a completely filled buffer
    // counts as a failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
        return {};
    }
    const std::string file(path.data(), static_cast<std::size_t>(length));
    const std::size_t slash = file.rfind('/');
#endif
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}
