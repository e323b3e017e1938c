// XLCALL32.DLL of the stand-in Excel on Windows: the old generation's
// callbacks where an add-in looks for them, handed on to the ones the host's
// executable exports.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "xlkit/excel_types.h"

namespace {

template <class Function>
Function hostCallback(const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), name)));
}

} // namespace

extern "C" __declspec(dllexport) int XLKIT_CALLBACK_CC Excel4v(int xlfn, xlkit::Oper4* result, int count,
                                                               xlkit::Oper4** args)
{
    static const auto excel4v = hostCallback<xlkit::Excel4vFunction>("Excel4v");
    return excel4v != nullptr ? excel4v(xlfn, result, count, args) : xlkit::returnFailed;
}

extern "C" __declspec(dllexport) int XLKIT_CALLBACK_CC XLCallVer()
{
    static const auto xlCallVer = hostCallback<xlkit::XLCallVerFunction>("XLCallVer");
    return xlCallVer != nullptr ? xlCallVer() : 0;
}
