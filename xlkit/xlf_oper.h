// Excel values of the bound generation: XlfOper builds one in the calling
// thread's scratch memory, and the conversions read Excel's arguments into
// the kit's worksheet types.
#pragma once

#include <string>
#include <string_view>

#include "xlkit/cell_matrix.h"

namespace xlkit {

// A pointer to one Excel value of the bound generation (an Oper12 or an
// Oper4): what entry points take for "XLF_OPER" arguments and return.
using XlfOperPtr = void*;

// One Excel value of the bound generation, built in the calling thread's
// scratch memory (TempMemory) together with everything it refers to (the
// characters of a text, the elements of an array). It stays valid by the
// depth rule of TempMemory. Throws XlfGeneralException when the add-in is not
// bound to Excel.
class XlfOper {
public:
    explicit XlfOper(double number);
    explicit XlfOper(bool logical);
    // A text in the system's ANSI code page, cut to the generation's limit.
    explicit XlfOper(std::string_view text);
    explicit XlfOper(const char* text) : XlfOper(std::string_view(text)) {}
    explicit XlfOper(const std::string& text) : XlfOper(std::string_view(text)) {}
    // An array of the matrix's rows and columns, cell by cell: an empty cell
    // becomes the empty text; a matrix with no rows or no columns becomes the
    // missing value; rows and columns beyond the generation's limits are cut.
    explicit XlfOper(const CellMatrix& cells);
    // Other types (int, float, ...) would pick double or bool by accident.
    template <class T>
    explicit XlfOper(T) = delete;

    static XlfOper error(int code);

    [[nodiscard]] XlfOperPtr get() const noexcept { return value_; }

private:
    XlfOper() = default;
    XlfOperPtr value_ = nullptr;
};

// A data range: a 1 by 1 matrix for a single value (an empty cell for a
// missing argument or an empty cell), r by c for an array whose elements keep
// their kind. Fails with "Unsupported type in CellMatrix conversion".
CellMatrix toCellMatrix(const void* value, std::string_view name);

// A target range: 0 by 0 for a missing argument, an empty cell or a single
// error value; numbers as they are, logical values as 1 and 0, texts through
// Excel's conversion. Fails with the kit's message naming the argument, or
// with an XlfException when Excel aborts, overflows its stack or reports an
// uncalculated value.
NCMatrix toNCMatrix(const void* value, std::string_view name);

// An optional number from the cells of a data range: nothing for no cell or
// one empty cell, the number of one number cell; fails for anything else.
DoubleOrNothing toDoubleOrNothing(const CellMatrix& cells, std::string_view name);

} // namespace xlkit
