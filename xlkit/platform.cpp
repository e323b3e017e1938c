#include "xlkit/platform.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "xlkit/excel_types.h"

namespace xlkit::platform {

namespace {

#if defined(_WIN32)
constexpr char pathSeparator = ';';
bool sameFolder(std::string_view a, std::string_view b)
{
    return lstrcmpiA(std::string(a).c_str(), std::string(b).c_str()) == 0;
}
#else
constexpr char pathSeparator = ':';
bool sameFolder(std::string_view a, std::string_view b)
{
    return a == b;
}
#endif

bool pathListsFolder(std::string_view path, std::string_view folder)
{
    while (true) {
        const std::size_t end = path.find(pathSeparator);
        if (sameFolder(path.substr(0, end), folder))
            return true;
        if (end == std::string_view::npos)
            return false;
        path.remove_prefix(end + 1);
    }
}

} // namespace

#if defined(_WIN32)

void* findExcelCallback(const char* name) noexcept
{
    HMODULE module = nullptr;
    if (std::string_view(name) == "MdCallBack12") {
        module = GetModuleHandleW(nullptr);
    } else {
        module = GetModuleHandleW(L"XLCALL32.DLL");
        if (module == nullptr)
            module = LoadLibraryW(L"XLCALL32.DLL");
    }
    if (module == nullptr)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}

std::string moduleFolder()
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&moduleFolder), &module))
        return {};
    char name[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, name, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    const std::string file(name, length);
    const std::size_t slash = file.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

void appendToPath(const std::string& folder)
{
    std::string path;
    const DWORD length = GetEnvironmentVariableA("PATH", nullptr, 0);
    if (length > 0) {
        path.resize(length);
        path.resize(GetEnvironmentVariableA("PATH", path.data(), length));
    }
    if (pathListsFolder(path, folder))
        return;
    if (!path.empty())
        path += pathSeparator;
    path += folder;
    SetEnvironmentVariableA("PATH", path.c_str());
}

void enumerateTopWindows(WindowVisitor visit, void* context)
{
    struct Visit {
        WindowVisitor visit;
        void* context;
    } state{visit, context};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* state = reinterpret_cast<Visit*>(parameter);
            char className[256];
            if (GetClassNameA(window, className, sizeof className) == 0)
                className[0] = '\0';
            return state->visit(window, className, GetParent(window), state->context) ? TRUE : FALSE;
        },
        reinterpret_cast<LPARAM>(&state));
}

void writeDiagnostic(std::string_view line) noexcept
{
    try {
        std::string text(line);
        text += '\n';
        OutputDebugStringA(text.c_str());
        std::fputs(text.c_str(), stderr);
    } catch (...) {
    }
}

#else

void* findExcelCallback(const char* name) noexcept
{
    return dlsym(RTLD_DEFAULT, name);
}

std::string moduleFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&moduleFolder), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::string file = info.dli_fname;
    if (char* resolved = realpath(info.dli_fname, nullptr)) {
        file = resolved;
        std::free(resolved);
    }
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : file.substr(0, slash);
}

void appendToPath(const std::string& folder)
{
    const char* current = std::getenv("PATH");
    std::string path = current != nullptr ? current : "";
    if (pathListsFolder(path, folder))
        return;
    if (!path.empty())
        path += pathSeparator;
    path += folder;
    setenv("PATH", path.c_str(), 1);
}

void enumerateTopWindows(WindowVisitor visit, void* context)
{
    auto* enumerate = reinterpret_cast<EnumTopWindowsFunction>(dlsym(RTLD_DEFAULT, "xlHostEnumTopWindows"));
    if (enumerate == nullptr)
        return;
    struct Visit {
        WindowVisitor visit;
        void* context;
    } state{visit, context};
    enumerate(
        [](void* window, const char* className, void* parent, void* parameter) -> int {
            auto* state = static_cast<Visit*>(parameter);
            return state->visit(window, className != nullptr ? className : "", parent, state->context) ? 1 : 0;
        },
        &state);
}

void writeDiagnostic(std::string_view line) noexcept
{
    try {
        std::string text(line);
        text += '\n';
        std::fputs(text.c_str(), stderr);
    } catch (...) {
    }
}

#endif

} // namespace xlkit::platform
