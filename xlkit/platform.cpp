/*
 * Implements the platform layer twice behind one interface: Win32 calls on Windows, and dl and
 * environment calls plus the host's optional xlHostEnumTopWindows export elsewhere. On Windows,
 * folder names are handled as UTF-8 and converted to UTF-16 only at API calls. Per-thread values
 * live in a fiber-local slot on Windows, whose one end function is shared by all threads, and in a
 * thread_local object elsewhere.
 */
#include "xlkit/platform.h"

#include <atomic>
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

std::wstring wide(std::string_view utf8)
{
    // One UTF-16 unit per byte always suffices, since no UTF-8 sequence yields more units than
    // bytes; a failed conversion gives an empty string.
    std::wstring text(utf8.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(),
                                           static_cast<int>(text.size()));
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return text;
}

std::string utf8(std::wstring_view text)
{
    // A first call with no buffer returns the byte count needed; the second call fills the buffer.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                        nullptr);
    return bytes;
}

// Windows compares file names without their case.
bool sameFolder(std::string_view a, std::string_view b)
{
    return CompareStringOrdinal(wide(a).c_str(), -1, wide(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}
#else
constexpr char pathSeparator = ':';
bool sameFolder(std::string_view a, std::string_view b)
{
    return a == b;
}
#endif

// Compares each entry whole: for path "a:b" and folder "b", "a" fails, the prefix through the
// separator is dropped, and the last entry, taken with npos, matches. Empty entries compare as
// empty text.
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

namespace {

struct WindowSearch {
    WindowVisitor visit;
    void* context;
};

// EnumWindows calls back with the system's calling convention (__stdcall on
// 32-bit Windows), which no lambda has.
BOOL CALLBACK visitWindow(HWND window, LPARAM parameter)
{
    const auto* search = reinterpret_cast<const WindowSearch*>(parameter);
    char className[256];
    // A failed lookup leaves an empty class name, which matches no non-empty prefix; longer names
    // are cut to the 256-byte buffer.
    if (GetClassNameA(window, className, sizeof className) == 0)
        className[0] = '\0';
    return search->visit(window, className, GetParent(window), search->context) ? TRUE : FALSE;
}

} // namespace

void* findExcelCallback(const char* name) noexcept
{
    HMODULE module = nullptr;
    // MdCallBack12 is looked up in the process's executable; the old callbacks are looked up in
    // XLCALL32.DLL, which is loaded if it is not loaded yet.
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
    // Looking up the module by this function's own address finds the XLL, not Excel's executable;
    // the reference count is left unchanged, so nothing needs releasing.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&moduleFolder), &module))
        return {};
    std::wstring name(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0)
            return {};
        // A length equal to the buffer size means the name was cut, so the buffer doubles (260,
        // 520, ...) until the name fits.
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(name.size() * 2);
    }
    const std::size_t slash = name.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string() : utf8(std::wstring_view(name).substr(0, slash));
}

void appendToPath(const std::string& folder)
{
    std::wstring path;
    const DWORD length = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (length > 0) {
        // The size query counts the terminator; the second call returns the length without it,
        // which the resize drops.
        path.resize(length);
        path.resize(GetEnvironmentVariableW(L"PATH", path.data(), length));
    }
    if (pathListsFolder(utf8(path), folder))
        return;
    if (!path.empty())
        path += static_cast<wchar_t>(pathSeparator);
    path += wide(folder);
    SetEnvironmentVariableW(L"PATH", path.c_str());
}

void enumerateTopWindows(WindowVisitor visit, void* context)
{
    WindowSearch search{visit, context};
    EnumWindows(visitWindow, reinterpret_cast<LPARAM>(&search));
}

void writeDiagnostic(std::string_view line) noexcept
{
    // Allocation failures are swallowed so the function stays noexcept.
    try {
        std::string text(line);
        text += '\n';
        OutputDebugStringA(text.c_str());
        std::fputs(text.c_str(), stderr);
    } catch (...) {
    }
}

void Lock::lock() noexcept
{
    // A null pointer is the value SRWLOCK_INIT gives, so the lock needs no initialising call.
    AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&srwLock_));
}

void Lock::unlock() noexcept
{
    ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&srwLock_));
}

namespace {

// One end function serves all threads: each setThreadValue call replaces it for every thread.
std::atomic<ThreadEndFunction> threadEndFunction{nullptr};

// Called when a thread ends, with its value, and when the slot is freed.
void WINAPI endThread(void* value)
{
    if (value != nullptr)
        if (const ThreadEndFunction atThreadEnd = threadEndFunction.load())
            atThreadEnd(value);
}

// Allocated while the XLL loads and freed while it unloads (no thread of the
// add-in's own runs then), so that no callback outlives the XLL's code.
struct ThreadSlot {
    // If allocation fails, the index is FLS_OUT_OF_INDEXES: threadValue then returns null and
    // setThreadValue stores nothing.
    DWORD index = FlsAlloc(endThread);
    ~ThreadSlot()
    {
        if (index != FLS_OUT_OF_INDEXES)
            FlsFree(index);
    }
} threadSlot;

} // namespace

void* threadValue() noexcept
{
    return threadSlot.index != FLS_OUT_OF_INDEXES ? FlsGetValue(threadSlot.index) : nullptr;
}

void setThreadValue(void* value, ThreadEndFunction atThreadEnd) noexcept
{
    threadEndFunction.store(atThreadEnd);
    if (threadSlot.index != FLS_OUT_OF_INDEXES)
        FlsSetValue(threadSlot.index, value);
}

#else

void* findExcelCallback(const char* name) noexcept
{
    // RTLD_DEFAULT searches only the process's global scope, so a callback is found only if the
    // host exports it there.
    return dlsym(RTLD_DEFAULT, name);
}

std::string moduleFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&moduleFolder), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::string file = info.dli_fname;
    // Symbolic links and relative names are resolved; if that fails, the name dladdr gave is kept.
    if (char* resolved = realpath(info.dli_fname, nullptr)) {
        file = resolved;
        std::free(resolved);
    }
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos)
        return {};
    // A library directly in the root, such as /x.so, gives slash 0 and the folder "/".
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
    // Without the host's export there are no windows, so the wizard is never seen as open.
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

void Lock::lock() noexcept
{
    mutex_.lock();
}

void Lock::unlock() noexcept
{
    mutex_.unlock();
}

namespace {

struct ThreadSlot {
    void* value = nullptr;
    ThreadEndFunction atThreadEnd = nullptr;
    ~ThreadSlot()
    {
        // Runs on the ending thread when its slot is destroyed, and only if both a value and an
        // end function were set.
        if (value != nullptr && atThreadEnd != nullptr)
            atThreadEnd(value);
    }
};

// Each thread has its own slot, so, unlike on Windows, each thread keeps the end function it set.
thread_local ThreadSlot threadSlot;

} // namespace

void* threadValue() noexcept
{
    return threadSlot.value;
}

void setThreadValue(void* value, ThreadEndFunction atThreadEnd) noexcept
{
    threadSlot.value = value;
    threadSlot.atThreadEnd = atThreadEnd;
}

#endif

} // namespace xlkit::platform
