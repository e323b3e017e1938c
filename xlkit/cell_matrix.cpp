/*
 * Holds the out-of-line parts of the cell and matrix types: the failure of numericValue on a cell
 * that is not a number, the shared empty text, value equality of cells and of matrices, and
 * element allocation. Allocation takes either the calling thread's scratch memory or the heap.
 */
#include "xlkit/cell_matrix.h"

#include <limits>

#include "xlkit/exceptions.h"
#include "xlkit/temp_memory.h"

namespace xlkit {

void CellValue::throwNotANumber()
{
    throw XlfGeneralException("non number cell asked to be a number");
}

const std::string& CellValue::textValue() const noexcept
{
    // Static, so the reference returned for a cell that is not text stays valid after the call.
    static const std::string noText;
    return kind_ == Kind::text ? *payload_.text : noText;
}

bool operator==(const CellValue& a, const CellValue& b) noexcept
{
    // Different kinds are unequal even when both would read as 0, such as the number 0 and an
    // empty cell.
    if (a.kind_ != b.kind_)
        return false;
    switch (a.kind_) {
    case CellValue::Kind::number:
        // Compared with ==, so a NaN cell is unequal to itself and 0 equals -0.
        return a.payload_.number == b.payload_.number;
    case CellValue::Kind::text:
        return *a.payload_.text == *b.payload_.text;
    case CellValue::Kind::logical:
        return a.payload_.logical == b.payload_.logical;
    case CellValue::Kind::error:
        return a.payload_.errorCode == b.payload_.errorCode;
    case CellValue::Kind::empty:
        break;
    }
    // Two empty cells are equal.
    return true;
}

bool operator==(const CellMatrix& a, const CellMatrix& b) noexcept
{
    // A 1 by 2 and a 2 by 1 matrix differ even with the same cells.
    if (a.nbRows_ != b.nbRows_ || a.nbColumns_ != b.nbColumns_)
        return false;
    const std::size_t n = a.nbRows_ * a.nbColumns_;
    for (std::size_t k = 0; k < n; ++k)
        if (!(a.cells()[k] == b.cells()[k]))
            return false;
    return true;
}

namespace detail {

template <class T>
T* MatrixElements<T>::allocate(std::size_t n, bool inScratch)
{
    // Guards n * sizeof(T) against wrapping: with 16-byte cells, any n above max/16 throws
    // bad_alloc, which runEntryPoint turns into outOfMemoryMessage.
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
        throw std::bad_alloc();
    if (inScratch)
        return static_cast<T*>(TempMemory::forThisThread().allocate(n * sizeof(T), alignof(T)));
    return static_cast<T*>(::operator new(n * sizeof(T)));
}

template class MatrixElements<CellValue>;
template class MatrixElements<double>;

bool insideEntryPoint() noexcept
{
    return TempMemory::depth() > 0;
}

} // namespace detail

} // namespace xlkit
