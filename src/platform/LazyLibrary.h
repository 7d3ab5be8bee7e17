#pragma once

// A shared library opened when the program first calls into it instead of when it starts.
//
// A library the first window does not need costs the start-up its loading and relocating.
// The program then links only the library's headers: it defines the functions it calls under
// the library's own names, and each of them forwards with callOr() or callIfPresent() to the
// library's definition, found the first time it is called. Missing the library, each answers
// what the library itself answers for a failure, so every caller's error handling applies.

#ifdef _WIN32
#include <cstring>
#include <string>
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#include <type_traits>

namespace platform {

class LazyLibrary {
public:
#ifdef _WIN32
    // A DLL is looked for beside the program and in the system's own directory only, never in
    // the current directory or along PATH, where anyone could have put one of the same name.
    explicit LazyLibrary(const char *dllName)
        : m_handle(::LoadLibraryExW(std::wstring(dllName, dllName + std::strlen(dllName)).c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32)) {}
#else
    explicit LazyLibrary(const char *soname)
        : m_handle(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}
#endif
    LazyLibrary(const LazyLibrary &) = delete;
    LazyLibrary &operator=(const LazyLibrary &) = delete;

    // Null when the library or the function is missing.
    void *symbol(const char *name) const {
#ifdef _WIN32
        if (!m_handle)
            return nullptr;
        // A function's address as a plain pointer, which is what the callers convert back.
        const FARPROC found = ::GetProcAddress(m_handle, name);
        void *address = nullptr;
        static_assert(sizeof address == sizeof found);
        std::memcpy(&address, &found, sizeof address);
        return address;
#else
        return m_handle ? dlsym(m_handle, name) : nullptr;
#endif
    }

private:
#ifdef _WIN32
    HMODULE m_handle;
#else
    void *m_handle;
#endif
};

// The library's definition of the function the program defines as `Own`, looked up once.
template <auto Own> auto definitionOf(const LazyLibrary &library, const char *name) {
    using Pointer = decltype(Own);
    static const Pointer found = reinterpret_cast<Pointer>(library.symbol(name));
    return found;
}

template <auto Own, typename... Args>
auto callOr(const LazyLibrary &library, const char *name,
            std::invoke_result_t<decltype(Own), Args...> missing, Args... args) -> decltype(missing) {
    const auto function = definitionOf<Own>(library, name);
    return function ? function(args...) : missing;
}

template <auto Own, typename... Args>
void callIfPresent(const LazyLibrary &library, const char *name, Args... args) {
    if (const auto function = definitionOf<Own>(library, name))
        function(args...);
}

} // namespace platform
