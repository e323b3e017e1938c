/*
 * Builds Excel values of the bound generation in the calling thread's scratch memory and reads
 * Excel's arguments into CellMatrix, NCMatrix and DoubleOrNothing. Each public function resolves
 * the generation through boundOrThrow, and withGeneration then runs a template over that
 * generation's traits G, so one body serves both value layouts. build allocates the top value in
 * the arena, and setMatrix and setCell place texts and array elements in the same arena. Arrays
 * are read through readArray, which takes numbers directly and passes other elements to a
 * per-target reader; target ranges ask Excel's coerce for texts and turn its refusals into
 * exceptions.
 */
#include "xlkit/xlf_oper.h"

#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "xlkit/excel.h"
#include "xlkit/exceptions.h"
#include "xlkit/platform.h"
#include "xlkit/temp_memory.h"

namespace xlkit {

namespace {

// Asks for the memory at address ahead of its use: a long array read element
// by element from memory waits on every new cache line otherwise.
constexpr std::size_t prefetchDistance = 32;  // elements
// With compilers other than GCC-compatible ones, this does nothing and reading is unchanged.
inline void prefetch(const void* address) noexcept
{
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// Every build and conversion starts here, so nothing is read or written while the add-in is
// unbound.
Generation boundOrThrow()
{
    const Generation generation = boundGeneration();
    if (generation == Generation::none)
        throw XlfGeneralException("the add-in is not bound to Excel");
    return generation;
}

// ---------------------------------------------------------------- building values

template <class G>
void setCell(typename G::Oper& value, const CellValue& cell, TempMemory& memory)
{
    switch (cell.kind()) {
    case CellValue::Kind::number:
        setNumber<G>(value, cell.numericValue());
        break;
    case CellValue::Kind::text:
        setText<G>(value, cell.textValue(), memory);
        break;
    case CellValue::Kind::logical:
        setLogical<G>(value, cell.logicalValue());
        break;
    case CellValue::Kind::error:
        setError<G>(value, cell.errorCode());
        break;
    case CellValue::Kind::empty:
        // An empty cell is sent as the empty text, not as Excel's empty type.
        setText<G>(value, "", memory);
        break;
    }
}

template <class G>
void setMatrix(typename G::Oper& value, const CellMatrix& cells, TempMemory& memory)
{
    using Oper = typename G::Oper;
    // A matrix with zero rows or zero columns becomes the missing value, and no arena memory is
    // taken.
    if (cells.nbRows() == 0 || cells.nbColumns() == 0) {
        value.xltype = typeMissing;
        return;
    }
    std::size_t nbRows = cells.nbRows();
    std::size_t nbColumns = cells.nbColumns();
    // Only the first G::maxRows rows are copied, and each cut writes its own diagnostic.
    if (nbRows > static_cast<std::size_t>(G::maxRows)) {
        nbRows = static_cast<std::size_t>(G::maxRows);
        platform::writeDiagnostic("Truncating rows to " + std::to_string(nbRows));
    }
    if (nbColumns > static_cast<std::size_t>(G::maxColumns)) {
        nbColumns = static_cast<std::size_t>(G::maxColumns);
        platform::writeDiagnostic("Truncating columns to " + std::to_string(nbColumns));
    }
    // Every element is written once, whole: a number as it stands, any other
    // cell through setCell.
    auto* elements = static_cast<Oper*>(memory.allocate(nbRows * nbColumns * sizeof(Oper), alignof(Oper)));
    // The destination is row after row with a stride of the possibly reduced nbColumns. For a 3 by
    // 5 matrix cut to 3 by 4, cell (1,2) lands at 1*4+2 = 6; the source row is read through a
    // pointer to its first cell, so its cells are taken as consecutive.
    for (std::size_t i = 0; i < nbRows; ++i) {
        const CellValue* row = &cells(i, 0);
        Oper* to = elements + i * nbColumns;
        for (std::size_t j = 0; j < nbColumns; ++j) {
            // Each element is value-initialised in place before its content is set.
            Oper* element = new (to + j) Oper();
            if (row[j].isNumber())
                setNumber<G>(*element, row[j].numericValue());
            else
                setCell<G>(*element, row[j], memory);
        }
    }
    value.val.array.lparray = elements;
    // The shape and type are set only after every element is written; the array points into the
    // same arena as the value.
    G::setShape(value, static_cast<std::int64_t>(nbRows), static_cast<std::int64_t>(nbColumns));
    value.xltype = typeArray;
}

// Builds one value of the bound generation in the thread's scratch memory.
template <class Fill>
XlfOperPtr build(Fill&& fill)
{
    TempMemory& memory = TempMemory::forThisThread();
    return withGeneration(boundOrThrow(), [&](auto traits) -> XlfOperPtr {
        using G = decltype(traits);
        // An array of one, so the value is value-initialised before fill runs; the pointer stays
        // valid by the arena's depth rule.
        auto* value = memory.allocateArray<typename G::Oper>(1);
        fill(traits, *value, memory);
        return value;
    });
}

// ---------------------------------------------------------------- reading values

const char* const unsupportedCellMatrixType = "Unsupported type in CellMatrix conversion";

// Missing and integer values are accepted only as a whole argument. Inside an array they, like any
// unlisted type, throw the unsupported-type message.
template <class G>
CellValue readCell(const typename G::Oper& value, bool inArray)
{
    switch (typeOf<G>(value)) {
    case typeNumber:
        return CellValue(value.val.num);
    case typeText:
        return CellValue(readText<G>(value));
    case typeLogical:
        return CellValue(value.val.xbool != 0);
    case typeError:
        return CellValue::error(value.val.err);
    case typeEmpty:
        return CellValue();
    case typeMissing:
        if (!inArray)
            return CellValue();
        break;
    case typeInteger:
        if (!inArray)
            return CellValue(static_cast<double>(G::integer(value)));
        break;
    default:
        break;
    }
    throw XlfGeneralException(unsupportedCellMatrixType);
}

// The number of rows and columns of an array value; 0 by 0 for an array
// without elements.
template <class G>
std::pair<std::size_t, std::size_t> arrayShape(const typename G::Oper& value) noexcept
{
    const std::int64_t nbRows = G::rows(value);
    const std::int64_t nbColumns = G::columns(value);
    // Non-positive counts or a null element pointer give 0 by 0, so readArray builds an empty
    // matrix and reads nothing.
    if (nbRows <= 0 || nbColumns <= 0 || value.val.array.lparray == nullptr)
        return {0, 0};
    return {static_cast<std::size_t>(nbRows), static_cast<std::size_t>(nbColumns)};
}

// The elements of an array value, each read once, into a matrix of the
// array's shape built for this call: a number element is taken as it
// stands, any other through readOther.
template <class G, class Matrix, class ReadOther>
Matrix readArray(const typename G::Oper& value, ReadOther readOther)
{
    const auto [nbRows, nbColumns] = arrayShape<G>(value);
    const typename G::Oper* elements = value.val.array.lparray;
    const std::size_t n = nbRows * nbColumns;
    // k is the flat element index from 0 to n-1. At k = 0, element 32 is prefetched, and the last
    // 32 elements prefetch nothing.
    return Matrix::forThisCall(nbRows, nbColumns, [&](std::size_t k) {
        using Element = decltype(readOther(elements[k]));
        if (k + prefetchDistance < n)
            prefetch(elements + k + prefetchDistance);
        // A number is turned straight into readOther's result type, skipping the per-type switch
        // of the reader.
        if (typeOf<G>(elements[k]) == typeNumber)
            return Element(elements[k].val.num);
        return readOther(elements[k]);
    });
}

template <class G>
CellMatrix readCellMatrix(const typename G::Oper& value)
{
    // A single value becomes a 1 by 1 matrix, and only arrays go through readArray.
    if (typeOf<G>(value) != typeArray)
        return CellMatrix(readCell<G>(value, false));
    return readArray<G, CellMatrix>(value,
                                    [](const typename G::Oper& element) { return readCell<G>(element, true); });
}

[[noreturn]] void throwConversionFailure(std::string_view what, std::string_view name)
{
    std::string text(what);
    text += ", ";
    text += name;
    // Produces, for example, "parameter is nil, rate Conversion to Double".
    text += " Conversion to Double";
    throw XlfGeneralException(text);
}

// A refusal of Excel's conversion: the first bit of the return code, in this
// order, decides.
[[noreturn]] void throwRefusal(int returnCode, std::string_view name)
{
    // The three fatal bits are checked first and get their own exception types. A code with both
    // returnAbort and returnFailed set therefore throws XlfExceptionAbort; otherwise the first
    // table entry whose bit is set gives the message.
    if ((returnCode & returnUncalculated) != 0)
        throw XlfExceptionUncalculated();
    if ((returnCode & returnAbort) != 0)
        throw XlfExceptionAbort();
    if ((returnCode & returnStackOverflow) != 0)
        throw XlfExceptionStackOverflow();
    static constexpr struct {
        int bit;
        const char* text;
    } messages[] = {
        {returnInvalidValue, "invalid OPER structure (memory could be exhausted)"},
        {returnFailed, "command failed"},
        {returnInvalidCount, "invalid number of arguments"},
        {returnInvalidFunction, "invalid function number"},
        {returnInvalidAsyncContext, "invalid asynch conext"},
        {returnNotClusterSafe, "function not cluster safe"},
    };
    for (const auto& message : messages)
        if ((returnCode & message.bit) != 0)
            throwConversionFailure(message.text, name);
    // Reached only when the code has none of the listed bits.
    throw XlfNeverGetHere();
}

template <class G>
double readDouble(const typename G::Oper& value, std::string_view name, bool askExcel);

// Excel's conversion of a text to a number.
template <class G>
double coerceToNumber(const typename G::Oper& text, std::string_view name)
{
    using Oper = typename G::Oper;
    Oper wanted{};
    // Asks coerce for a number by passing the number type code as an integer value.
    setInteger<G>(wanted, typeNumber);
    // The call takes non-const pointers, and the text is only read.
    const ExcelCall<G> call(functionCoerce, {const_cast<Oper*>(&text), &wanted});
    if (!call.succeeded())
        throwRefusal(call.returnCode(), name);
    // askExcel is false here, so Excel is asked at most once per element; a text answer ends in
    // XlfNeverGetHere.
    return readDouble<G>(call.result(), name, false);
}

// One element of a target range as a number. A text is converted by Excel
// when askExcel is set; a value Excel answers is taken by the same rules.
template <class G>
double readDouble(const typename G::Oper& value, std::string_view name, bool askExcel)
{
    switch (typeOf<G>(value)) {
    case typeNumber:
        return value.val.num;
    case typeLogical:
        // TRUE reads as 1 and FALSE as 0.
        return value.val.xbool != 0 ? 1 : 0;
    case typeInteger:
        return G::integer(value);
    case typeText:
        if (askExcel)
            return coerceToNumber<G>(value, name);
        break;
    case typeError:
        // throwConversionFailure never returns, so these cases do not fall through.
        throwConversionFailure("parameter is error", name);
    case typeEmpty:
        throwConversionFailure("parameter is nil", name);
    case typeMissing:
        throwConversionFailure("parameter is missing", name);
    default:
        // Without askExcel, only an answer from coerce gets here, and an unlisted type falls to
        // XlfNeverGetHere.
        if (askExcel)
            throwConversionFailure("parameter of unsupported type", name);
        break;
    }
    throw XlfNeverGetHere();
}

template <class G>
NCMatrix readNCMatrix(const typename G::Oper& value, std::string_view name)
{
    switch (typeOf<G>(value)) {
    case typeMissing:
    case typeEmpty:
    case typeError:
        // A missing argument, an empty cell or a single error give 0 by 0, but an error inside an
        // array still throws through readDouble.
        return NCMatrix();
    case typeArray:
        break;
    default: {
        // Any other single value becomes a 1 by 1 matrix read with Excel's conversion allowed.
        NCMatrix one(1, 1);
        one(0, 0) = readDouble<G>(value, name, true);
        return one;
    }
    }
    return readArray<G, NCMatrix>(
        value, [&](const typename G::Oper& element) { return readDouble<G>(element, name, true); });
}

template <class G>
const typename G::Oper& operOf(const void* value)
{
    // One missing value per generation, built on first use. A null argument therefore reads as
    // missing: toNCMatrix(nullptr) gives 0 by 0, and toCellMatrix(nullptr) gives one empty cell.
    static const typename G::Oper missingValue = [] {
        typename G::Oper missing{};
        missing.xltype = typeMissing;
        return missing;
    }();
    return value != nullptr ? *static_cast<const typename G::Oper*>(value) : missingValue;
}

} // namespace

// ---------------------------------------------------------------- XlfOper

XlfOper::XlfOper(double number)
{
    // Each constructor only picks the setter, and build supplies the generation, arena and
    // storage.
    value_ = build([&](auto traits, auto& value, TempMemory&) { setNumber<decltype(traits)>(value, number); });
}

XlfOper::XlfOper(bool logical)
{
    value_ = build([&](auto traits, auto& value, TempMemory&) { setLogical<decltype(traits)>(value, logical); });
}

XlfOper::XlfOper(std::string_view text)
{
    value_ = build([&](auto traits, auto& value, TempMemory& memory) {
        setText<decltype(traits)>(value, text, memory);
    });
}

XlfOper::XlfOper(const CellMatrix& cells)
{
    value_ = build([&](auto traits, auto& value, TempMemory& memory) {
        setMatrix<decltype(traits)>(value, cells, memory);
    });
}

XlfOper XlfOper::error(int code)
{
    // Uses the private default constructor, because an int would select the deleted template
    // constructor.
    XlfOper oper;
    oper.value_ = build([&](auto traits, auto& value, TempMemory&) { setError<decltype(traits)>(value, code); });
    return oper;
}

// ---------------------------------------------------------------- conversions

CellMatrix toCellMatrix(const void* value, std::string_view)
{
    return withGeneration(boundOrThrow(), [&](auto traits) {
        using G = decltype(traits);
        return readCellMatrix<G>(operOf<G>(value));
    });
}

NCMatrix toNCMatrix(const void* value, std::string_view name)
{
    return withGeneration(boundOrThrow(), [&](auto traits) {
        using G = decltype(traits);
        return readNCMatrix<G>(operOf<G>(value), name);
    });
}

DoubleOrNothing toDoubleOrNothing(const CellMatrix& cells, std::string_view name)
{
    // A 1 by 2 range throws, a 0 by 3 range gives nothing, and a single cell 2.5 gives 2.5.
    const std::size_t nbCells = cells.nbRows() * cells.nbColumns();
    if (nbCells > 1)
        throw XlfGeneralException("Multiple values given where one expected for DoubleOrNothing " + std::string(name));
    if (nbCells == 0 || cells(0, 0).isEmpty())
        return {};
    if (cells(0, 0).isNumber())
        return DoubleOrNothing(cells(0, 0).numericValue());
    // One text, logical or error cell ends here.
    throw XlfGeneralException("expected a double or nothing, got something else " + std::string(name));
}

} // namespace xlkit
