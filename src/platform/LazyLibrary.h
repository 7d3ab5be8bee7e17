#pragma once

// A shared library opened when the program first calls into it instead of when it starts.
//
// A library the first window does not need costs the start-up its loading and relocating.
// The program then links only the library's headers: it defines the functions it calls under
// the library's own names, and each of them forwards with callOr() or callIfPresent() to the
// library's definition, found the first time it is called. Missing the library, each answers
// what the library itself answers for a failure, so every caller's error handling applies.

#include <dlfcn.h>
#include <type_traits>

namespace platform {

class LazyLibrary {
public:
    explicit LazyLibrary(const char *soname)
        : m_handle(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}
    LazyLibrary(const LazyLibrary &) = delete;
    LazyLibrary &operator=(const LazyLibrary &) = delete;

    // Null when the library or the function is missing.
    void *symbol(const char *name) const { return m_handle ? dlsym(m_handle, name) : nullptr; }

private:
    void *m_handle;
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
