#include "host/host_platform.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>

namespace xlhost::platform {

void* loadLibrary(const std::string& path)
{
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        throw std::runtime_error(reason != nullptr ? reason : "cannot load " + path);
    }
    return library;
}

void* librarySymbol(void* library, const char* name) noexcept
{
    return dlsym(library, name);
}

void freeLibrary(void* library) noexcept
{
    dlclose(library);
}

// Made-up handles whose low 16 bits are never 0, so that the old
// generation's 16-bit window handle identifies them too.
void* createTopWindow(const std::string&, void*)
{
    static std::atomic<std::uintptr_t> next{0x15A17};
    return reinterpret_cast<void*>(next.fetch_add(1));
}

void destroyTopWindow(void*) noexcept {}

} // namespace xlhost::platform
