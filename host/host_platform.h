// What the stand-in Excel needs from the operating system: loading an
// add-in and finding its exports, and the top-level windows it plays (Excel's
// main window and the function wizard). On Linux the windows are handles the
// host makes up and lists to the kit itself (xlHostEnumTopWindows); on
// Windows they are real windows, which the kit finds with EnumWindows.
#pragma once

#include <string>

namespace xlhost::platform {

// Loads a library; throws std::runtime_error with the system's reason.
void* loadLibrary(const std::string& path);
// An exported symbol of the library, or null.
void* librarySymbol(void* library, const char* name) noexcept;
void freeLibrary(void* library) noexcept;

// A new hidden top-level window of this class, owned by parent (null: none).
void* createTopWindow(const std::string& className, void* parent);
void destroyTopWindow(void* window) noexcept;

} // namespace xlhost::platform
