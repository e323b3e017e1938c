/*
 * Implements the platform calls on Windows with the Win32 API. Libraries load through
 * LoadLibraryW, after the UTF-8 path is widened to UTF-16. The host's windows are real zero-sized
 * pop-ups of a class registered on first use. Each call that throws puts GetLastError's code in
 * its message, while lookups and releases pass the system's answer on without throwing.
 */
#include "host/host_platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdexcept>

namespace xlhost::platform {

namespace {

std::wstring wide(const std::string& utf8)
{
    // UTF-8 never takes fewer bytes than UTF-16 takes units, so utf8.size() units always suffice;
    // the text is then cut to the count written, or to empty when the conversion fails.
    std::wstring text(utf8.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(),
                                           static_cast<int>(text.size()));
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return text;
}

} // namespace

void* loadLibrary(const std::string& path)
{
    HMODULE library = LoadLibraryW(wide(path).c_str());
    if (library == nullptr)
        throw std::runtime_error("cannot load " + path + " (error " + std::to_string(GetLastError()) + ")");
    return reinterpret_cast<void*>(library);
}

void* librarySymbol(void* library, const char* name) noexcept
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void freeLibrary(void* library) noexcept
{
    FreeLibrary(static_cast<HMODULE>(library));
}

void* createTopWindow(const std::string& className, void* parent)
{
    const std::wstring name = wide(className);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = name.c_str();
    // A second window of the same class finds the class registered already, which is accepted
    // rather than treated as a failure.
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error("cannot register the window class " + className);
    // A pop-up window: its parent is its owner, which GetParent answers.
    HWND window = CreateWindowExW(0, name.c_str(), L"", WS_POPUP, 0, 0, 0, 0, static_cast<HWND>(parent), nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr)
        throw std::runtime_error("cannot create a window of class " + className + " (error " +
                                 std::to_string(GetLastError()) + ")");
    return window;
}

void destroyTopWindow(void* window) noexcept
{
    DestroyWindow(static_cast<HWND>(window));
}

} // namespace xlhost::platform
