// Excel's C interface as the kit and the stand-in host use it: the value
// structures of both generations with Excel's binary layout, their type and
// error codes, the callback return codes and the function numbers the kit
// calls. Only what the project uses is defined here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xlkit/platform.h"

namespace xlkit {

using Bool32 = std::int32_t;     // BOOL
using Word = std::uint16_t;      // WORD
using Dword = std::uint32_t;     // DWORD
using Byte = std::uint8_t;       // BYTE
using Row12 = std::int32_t;      // RW of the new generation
using Column12 = std::int32_t;   // COL of the new generation
using SheetId = std::uintptr_t;  // IDSHEET
using Xchar = char16_t;          // one UTF-16 code unit

// ---------------------------------------------------------------- xltype

inline constexpr unsigned typeNumber = 0x0001;
inline constexpr unsigned typeText = 0x0002;
inline constexpr unsigned typeLogical = 0x0004;
inline constexpr unsigned typeReference = 0x0008;
inline constexpr unsigned typeError = 0x0010;
inline constexpr unsigned typeFlow = 0x0020;
inline constexpr unsigned typeArray = 0x0040;
inline constexpr unsigned typeMissing = 0x0080;
inline constexpr unsigned typeEmpty = 0x0100;
inline constexpr unsigned typeSingleReference = 0x0400;
inline constexpr unsigned typeInteger = 0x0800;
inline constexpr unsigned typeBigData = 0x0802;
// Flag bits carried in xltype next to the type.
inline constexpr unsigned flagExcelFrees = 0x1000;
inline constexpr unsigned flagAddInFrees = 0x4000;
inline constexpr unsigned typeFlags = flagExcelFrees | flagAddInFrees;

// ---------------------------------------------------------------- error codes

inline constexpr int errorNull = 0;
inline constexpr int errorDiv0 = 7;
inline constexpr int errorValue = 15;
inline constexpr int errorRef = 23;
inline constexpr int errorName = 29;
inline constexpr int errorNum = 36;
inline constexpr int errorNa = 42;
inline constexpr int errorGettingData = 43;

// ---------------------------------------------------------------- callback return codes

inline constexpr int returnSuccess = 0;
inline constexpr int returnAbort = 1;
inline constexpr int returnInvalidFunction = 2;
inline constexpr int returnInvalidCount = 4;
inline constexpr int returnInvalidValue = 8;
inline constexpr int returnStackOverflow = 16;
inline constexpr int returnFailed = 32;
inline constexpr int returnUncalculated = 64;
inline constexpr int returnNotThreadSafe = 128;
inline constexpr int returnInvalidAsyncContext = 256;
inline constexpr int returnNotClusterSafe = 512;

// ---------------------------------------------------------------- function numbers

inline constexpr int functionFree = 16384;
inline constexpr int functionCoerce = 16386;
inline constexpr int functionGetMainWindow = 16392;
inline constexpr int functionGetName = 16393;
inline constexpr int functionRegister = 149;
inline constexpr int functionUnregister = 201;
inline constexpr int functionGetWorkspace = 186;
inline constexpr int functionMessage = 32890;

// ---------------------------------------------------------------- new generation (Excel 2007 and later)

struct Reference12 {
    Row12 rwFirst;
    Row12 rwLast;
    Column12 colFirst;
    Column12 colLast;
};

struct MultiReference12 {
    Word count;
    Reference12 references[1];
};

struct Oper12 {
    union {
        double num;
        Xchar* str;  // str[0]: number of characters, at most 32767; no terminator
        Bool32 xbool;
        int err;
        int w;
        struct {
            Word count;
            Reference12 ref;
        } sref;
        struct {
            MultiReference12* lpmref;
            SheetId idSheet;
        } mref;
        struct {
            Oper12* lparray;  // rows * columns elements, row after row
            Row12 rows;
            Column12 columns;
        } array;
        struct {
            union {
                int level;
                int tbctrl;
                SheetId idSheet;
            } valflow;
            Row12 rw;
            Column12 col;
            Byte xlflow;
        } flow;
        struct {
            union {
                Byte* lpbData;
                void* hdata;
            } h;
            std::int32_t cbData;
        } bigdata;
    } val;
    Dword xltype;
};

// ---------------------------------------------------------------- old generation (before Excel 2007)

struct Reference4 {
    Word rwFirst;
    Word rwLast;
    Byte colFirst;
    Byte colLast;
};

struct MultiReference4 {
    Word count;
    Reference4 references[1];
};

struct Oper4 {
    union {
        double num;
        char* str;  // (unsigned char)str[0]: number of bytes, at most 255; no terminator
        Word xbool;
        Word err;
        short w;
        struct {
            Word count;
            Reference4 ref;
        } sref;
        struct {
            MultiReference4* lpmref;
            SheetId idSheet;
        } mref;
        struct {
            Oper4* lparray;  // rows * columns elements, row after row
            Word rows;
            Word columns;
        } array;
        struct {
            union {
                short level;
                short tbctrl;
                SheetId idSheet;
            } valflow;
            Word rw;
            Byte col;
            Byte xlflow;
        } flow;
        struct {
            union {
                Byte* lpbData;
                void* hdata;
            } h;
            std::int32_t cbData;
        } bigdata;
    } val;
    Word xltype;
};

// The layout is Excel's ABI. On 64-bit targets every platform lays the
// structures out alike; 32-bit layouts follow the Windows compiler's rules.
static_assert(sizeof(Reference12) == 16 && sizeof(Reference4) == 6);
static_assert(sizeof(void*) != 8 || (offsetof(Oper12, xltype) == 24 && sizeof(Oper12) == 32));
static_assert(sizeof(void*) != 8 || (offsetof(Oper4, xltype) == 16 && sizeof(Oper4) == 24));

// ---------------------------------------------------------------- callbacks

// The new generation's callback, exported by Excel's executable.
using MdCallBack12Function = int(XLKIT_CALLBACK_CC*)(int xlfn, int count, Oper12** args, Oper12* result);
// The old generation's callback and its version query, from XLCALL32.DLL.
using Excel4vFunction = int(XLKIT_CALLBACK_CC*)(int xlfn, Oper4* result, int count, Oper4** args);
using XLCallVerFunction = int(XLKIT_CALLBACK_CC*)();
// The stand-in host's list of top-level windows (Linux only): calls visit for
// each window until it returns 0.
using VisitWindowFunction = int (*)(void* window, const char* className, void* parent, void* context);
using EnumTopWindowsFunction = int (*)(VisitWindowFunction visit, void* context);

} // namespace xlkit
