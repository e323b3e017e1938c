// The binding to Excel: the callbacks found when the add-in opens, the
// generation of values chosen from Excel's version, and, for each generation,
// how the kit calls Excel and writes and reads texts.
//
// The generation is written once, by xlAutoOpen, and only read afterwards;
// xlAutoClose resets it. Texts inside the kit are bytes in the system's ANSI
// code page (Latin-1 on Linux: byte b is code point b).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "xlkit/excel_types.h"
#include "xlkit/temp_memory.h"

namespace xlkit {

enum class Generation {
    none,     // not bound to Excel
    excel4,   // Oper4: Excel before 2007 (version 11 and below)
    excel12,  // Oper12: Excel 2007 and later (above version 11)
};

// The generation bound by xlAutoOpen; none before it and after xlAutoClose.
[[nodiscard]] Generation boundGeneration() noexcept;

// Finds Excel's callbacks, asks Excel's version (GET.WORKSPACE(2)) and binds
// the new generation above version 11, the old one otherwise. Returns false,
// bound to nothing, when the callbacks that version needs are missing.
bool bindToExcel();
// Forgets the callbacks and the generation.
void releaseExcelBinding() noexcept;

// How both generations read and write the shape of an array and an integer;
// only the types of the fields differ.
template <class O>
struct OperAccess {
    static std::int64_t rows(const O& value) noexcept { return value.val.array.rows; }
    static std::int64_t columns(const O& value) noexcept { return value.val.array.columns; }
    static void setShape(O& value, std::int64_t rows, std::int64_t columns) noexcept
    {
        value.val.array.rows = static_cast<decltype(value.val.array.rows)>(rows);
        value.val.array.columns = static_cast<decltype(value.val.array.columns)>(columns);
    }
    static int integer(const O& value) noexcept { return value.val.w; }
};

// What differs between the two generations.
struct Excel12 : OperAccess<Oper12> {
    using Oper = Oper12;
    using Char = Xchar;
    static constexpr Generation generation = Generation::excel12;
    static constexpr std::size_t maxTextLength = 32767;
    static constexpr const char* truncationDiagnostic = "String truncated to 32767 bytes";
    static constexpr std::int64_t maxRows = 1048576;
    static constexpr std::int64_t maxColumns = 16384;
    static constexpr const char* operTypeCode = "Q";
    // Window handles that Excel reports through function 16392 are cut to this.
    static constexpr std::uint64_t windowHandleMask = 0xFFFFFFFFu;

    static int call(int xlfn, Oper* result, int count, Oper** args) noexcept;
};

struct Excel4 : OperAccess<Oper4> {
    using Oper = Oper4;
    using Char = char;
    static constexpr Generation generation = Generation::excel4;
    static constexpr std::size_t maxTextLength = 255;
    static constexpr const char* truncationDiagnostic = "String truncated to 255 bytes";
    // The old generation holds a count of rows in 16 bits: 65535 is the most
    // an array can report.
    static constexpr std::int64_t maxRows = 65535;
    static constexpr std::int64_t maxColumns = 256;
    static constexpr const char* operTypeCode = "P";
    static constexpr std::uint64_t windowHandleMask = 0xFFFFu;

    static int call(int xlfn, Oper* result, int count, Oper** args) noexcept;
};

// The type of a value without its flag bits.
template <class G>
unsigned typeOf(const typename G::Oper& value) noexcept
{
    return static_cast<unsigned>(value.xltype) & ~typeFlags;
}

// One call of Excel's callback. The value Excel answers is released through
// Excel (function 16384) when the call object goes.
template <class G>
class ExcelCall {
public:
    using Oper = typename G::Oper;

    ExcelCall(int xlfn, std::initializer_list<Oper*> args) noexcept
        : returnCode_(G::call(xlfn, &result_, static_cast<int>(args.size()), const_cast<Oper**>(args.begin())))
    {
    }
    ExcelCall(int xlfn, int count, Oper** args) noexcept : returnCode_(G::call(xlfn, &result_, count, args)) {}
    ~ExcelCall()
    {
        if (returnCode_ == returnSuccess) {
            Oper* answer[1] = {&result_};
            G::call(functionFree, nullptr, 1, answer);
        }
    }
    ExcelCall(const ExcelCall&) = delete;
    ExcelCall& operator=(const ExcelCall&) = delete;

    [[nodiscard]] int returnCode() const noexcept { return returnCode_; }
    [[nodiscard]] bool succeeded() const noexcept { return returnCode_ == returnSuccess; }
    [[nodiscard]] const Oper& result() const noexcept { return result_; }

private:
    Oper result_{};
    int returnCode_;
};

// ---------------------------------------------------------------- texts

// A text of generation G in memory: the ANSI text converted to the
// generation's characters, cut to its limit with a diagnostic line
// (G::truncationDiagnostic).
template <class G>
typename G::Char* makeText(std::string_view text, TempMemory& memory);
extern template Xchar* makeText<Excel12>(std::string_view text, TempMemory& memory);
extern template char* makeText<Excel4>(std::string_view text, TempMemory& memory);

// The text of a text value as ANSI bytes; a wide character without an ANSI
// equivalent becomes '?'.
template <class G>
std::string readText(const typename G::Oper& value);

template <>
std::string readText<Excel12>(const Oper12& value);
template <>
std::string readText<Excel4>(const Oper4& value);

// Fills value with a text, a number, a logical value, an error value or an
// integer of generation G.
template <class G>
void setText(typename G::Oper& value, std::string_view text, TempMemory& memory)
{
    value.val.str = makeText<G>(text, memory);
    value.xltype = typeText;
}
template <class G>
void setNumber(typename G::Oper& value, double number) noexcept
{
    value.val.num = number;
    value.xltype = typeNumber;
}
template <class G>
void setLogical(typename G::Oper& value, bool logical) noexcept
{
    value.val.xbool = logical ? 1 : 0;
    value.xltype = typeLogical;
}
template <class G>
void setError(typename G::Oper& value, int code) noexcept
{
    value.val.err = static_cast<decltype(value.val.err)>(code);
    value.xltype = typeError;
}
template <class G>
void setInteger(typename G::Oper& value, int integer) noexcept
{
    value.val.w = static_cast<decltype(value.val.w)>(integer);
    value.xltype = typeInteger;
}

// Runs body with the traits of a generation: Excel12{} for the new one,
// Excel4{} otherwise.
template <class Body>
decltype(auto) withGeneration(Generation generation, Body&& body)
{
    if (generation == Generation::excel12)
        return body(Excel12{});
    return body(Excel4{});
}

} // namespace xlkit
