// What the kit needs from the operating system, in one place: the export and
// calling-convention macros of an add-in, finding Excel's callbacks, the
// add-in's own folder, the PATH variable, the list of top-level windows and
// the diagnostic stream. The same kit builds as a Linux shared library driven
// by the stand-in host and as a Windows add-in (XLL).
#pragma once

#include <string>
#include <string_view>

#if !defined(_WIN32)
#include <mutex>
#endif

// XLKIT_EXPORT: C linkage, exported from the add-in.
// XLKIT_CC: the calling convention of the add-in's exports (Excel calls them
// __stdcall on 32-bit Windows). XLKIT_CALLBACK_CC: that of Excel's callbacks.
#if defined(_WIN32)
#define XLKIT_EXPORT extern "C" __declspec(dllexport)
#if defined(_M_IX86) || defined(__i386__)
#define XLKIT_CC __stdcall
#else
#define XLKIT_CC
#endif
#else
#define XLKIT_EXPORT extern "C" __attribute__((visibility("default")))
#define XLKIT_CC
#endif
#define XLKIT_CALLBACK_CC XLKIT_CC

namespace xlkit::platform {

// The address of one of Excel's callbacks ("MdCallBack12", "Excel4v",
// "XLCallVer"), or null when the process offers none.
void* findExcelCallback(const char* name) noexcept;

// The folder of the module (shared library or XLL) that holds the kit; empty
// when it cannot be found.
std::string moduleFolder();

// Appends folder to the PATH variable unless PATH lists it already.
void appendToPath(const std::string& folder);

// Calls visit for every top-level window with its class name and its parent,
// until visit returns false. On Linux the windows are those the host lists
// through xlHostEnumTopWindows; without it there are none.
using WindowVisitor = bool (*)(void* window, const char* className, void* parent, void* context);
void enumerateTopWindows(WindowVisitor visit, void* context);

// Writes one line to the kit's diagnostic stream (standard error, and the
// debugger output on Windows).
void writeDiagnostic(std::string_view line) noexcept;

// The kit's locks and its per-thread storage come from the system on
// Windows: an XLL carries its own static copy of the C++ runtime, whose
// mutexes and thread-exit destructors misbehave on threads that copy did not
// start, and Excel starts every thread that calls the add-in. Elsewhere they
// are the C++ standard library's.

// A lock (BasicLockable): an SRW lock on Windows, std::mutex elsewhere.
class Lock {
public:
    Lock() noexcept = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void lock() noexcept;
    void unlock() noexcept;

private:
#if defined(_WIN32)
    void* srwLock_ = nullptr;  // an SRWLOCK: one pointer, initially null
#else
    std::mutex mutex_;
#endif
};

// The kit's one pointer per thread (null until set). When a thread that set
// a value ends, atThreadEnd(value) runs on that thread: on Windows through
// the callback of a fiber-local storage slot, elsewhere through a
// thread_local object's destructor. The slot lives as long as the add-in.
using ThreadEndFunction = void (*)(void* value);
[[nodiscard]] void* threadValue() noexcept;
void setThreadValue(void* value, ThreadEndFunction atThreadEnd) noexcept;

} // namespace xlkit::platform
