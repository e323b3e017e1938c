// An add-in built from the kit alone, with worksheet functions that show what
// the kit does: each converts its arguments with the kit and answers what it
// received, or fails the way a worker would.
#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "engine/engine.h"
#include "engine/memory.h"
#include "xlkit/entry_point.h"
#include "xlkit/registration.h"

using xlkit::CellMatrix;
using xlkit::CellValue;
using xlkit::XlfOperPtr;

namespace {

constexpr const char* category = "Tavlera kit tests";

// The kind of each cell, by name.
CellMatrix kinds(const CellMatrix& cells)
{
    static const char* const names[] = {"empty", "number", "text", "logical", "error"};
    CellMatrix result(cells.nbRows(), cells.nbColumns());
    for (std::size_t i = 0; i < cells.nbRows(); ++i)
        for (std::size_t j = 0; j < cells.nbColumns(); ++j)
            result(i, j) = CellValue(names[static_cast<int>(cells(i, j).kind())]);
    return result;
}

CellMatrix numbers(const xlkit::NCMatrix& matrix)
{
    CellMatrix result(matrix.nbRows(), matrix.nbColumns());
    for (std::size_t i = 0; i < matrix.nbRows(); ++i)
        for (std::size_t j = 0; j < matrix.nbColumns(); ++j)
            result(i, j).setNumber(matrix(i, j));
    return result;
}

const xlkit::ArgumentDescription oneValue[] = {{"value", "Any value ", "XLF_OPER"}};
const xlkit::ArgumentDescription oneNumber[] = {{"x", "A number ", "B"}};
const xlkit::ArgumentDescription twoNumbers[] = {{"a", "First number ", "B"}, {"b", "Second number ", "B"}};
const xlkit::ArgumentDescription interp1dShape[] = {
    {"Method", "Interpolation method:\n0 = Nearest-neighbor\n1 to 1.99 = Kriging (1.5 is a good choice) ", "B"},
    {"x0Values", "Function parameter values ", "XLF_OPER"},
    {"fValues", "Function values ", "XLF_OPER"},
    {"x0Star", "Parameter value(s) to interpolate ", "XLF_OPER"},
    {"SubKriging",
     "[Optional for Kriging]\nIf positive = Number of nearest points to select\nIf negative = -Distance for "
     "selection of nearest points ",
     "XLF_OPER"},
};

const xlkit::FunctionRegistration registrations[] = {
    {"xlTestDataRange", "TestDataRange", "Cells of a data range ", category, oneValue, 1, false, true, "", "",
     false, false, false},
    {"xlTestCellKinds", "TestCellKinds", "Kinds of the cells of a data range ", category, oneValue, 1, false, true,
     "", "", false, false, false},
    {"xlTestTargetFailure", "TestTargetFailure", "How Excel's refusal of a target range shows ", category,
     oneValue, 1, false, true, "", "", false, false, false},
    {"xlTestTargetRange", "TestTargetRange", "Numbers of a target range ", category, oneValue, 1, false, true, "",
     "", false, false, false},
    {"xlTestOptionalNumber", "TestOptionalNumber", "An optional number ", category, oneValue, 1, false, true, "",
     "", false, false, false},
    {"xlTestInterp1d", "TestInterp1d", "Arguments shaped like Interp1d ", category, interp1dShape, 5, false, true,
     "", "", false, false, false},
    {"xlTestThrow", "TestThrow", "Fails in a chosen way ", category, oneNumber, 1, false, true, "", "", false,
     false, false},
    {"xlTestInteger", "TestInteger", "A number as an integer argument ", category, oneNumber, 1, false, true, "",
     "", false, false, false},
    {"xlTestDouble", "TestDouble", "A double result ", category, oneNumber, 1, false, true, "", "", false, false,
     false},
    {"xlTestMatrix", "TestMatrix", "A matrix of numbers ", category, twoNumbers, 2, false, true, "", "", false,
     false, false},
    {"xlTestText", "TestText", "A text of repeated bytes ", category, twoNumbers, 2, false, true, "", "", false,
     false, false},
    {"xlTestLiveBlocks", "TestLiveBlocks", "Engine blocks held by this thread ", category, nullptr, 0, false, true,
     "", "", false, false, false},
};

} // namespace

// A data range returned as it was received.
XLKIT_EXPORT XlfOperPtr XLKIT_CC xlTestDataRange(XlfOperPtr value)
{
    return xlkit::runEntryPoint(freeErrorText, [&] { return xlkit::dataRange(value, "value"); });
}

XLKIT_EXPORT XlfOperPtr XLKIT_CC xlTestCellKinds(XlfOperPtr value)
{
    return xlkit::runEntryPoint(freeErrorText, [&] {
        const CellMatrix cells = xlkit::dataRange(value, "value");
        return kinds(cells);
    });
}

// The kind of Excel-interface exception a target range ends in, as a text
// ("Abort", "Uncalculated", "StackOverflow"); otherwise as xlTestTargetRange.
XLKIT_EXPORT XlfOperPtr XLKIT_CC xlTestTargetFailure(XlfOperPtr value)
{
    return xlkit::runEntryPoint(freeErrorText, [&] {
        try {
            return numbers(xlkit::targetRange(value, "x0Star"));
        } catch (const xlkit::XlfExceptionAbort&) {
            return CellMatrix(CellValue("Abort"));
        } catch (const xlkit::XlfExceptionUncalculated&) {
            return CellMatrix(CellValue("Uncalculated"));
        } catch (const xlkit::XlfExceptionStackOverflow&) {
            return CellMatrix(CellValue("StackOverflow"));
        }
    });
}

// The numbers of a target range; no rows and no columns answer the missing value.
XLKIT_EXPORT XlfOperPtr XLKIT_CC xlTestTargetRange(XlfOperPtr value)
{
    return xlkit::runEntryPoint(freeErrorText, [&] {
        const xlkit::NCMatrix matrix = xlkit::targetRange(value, "x0Star");
        return numbers(matrix);
    });
}

// The number, or the text "nothing".
XLKIT_EXPORT XlfOperPtr XLKIT_CC xlTestOptionalNumber(XlfOperPtr value)
{
    return xlkit::runEntryPoint(freeErrorText, [&] {
        const xlkit::DoubleOrNothing number = xlkit::optionalNumber(value, "SubKriging");
        return number.isEmpty() ? CellMatrix(CellValue("nothing")) : CellMatrix(CellValue(number.getValueOrDefault(0)));
    });
}

// One row: Method, the shapes of x0Values, fValues and x0Star, and SubKriging (0 when nothing).
XLKIT_EXPORT XlfOperPtr XLKIT_CC xlTestInterp1d(double Method, XlfOperPtr x0Values, XlfOperPtr fValues,
                                                XlfOperPtr x0Star, XlfOperPtr SubKriging)
{
    return xlkit::runEntryPoint(freeErrorText, [&] {
        const CellMatrix x0 = xlkit::dataRange(x0Values, "x0Values");
        const CellMatrix f = xlkit::dataRange(fValues, "fValues");
        const xlkit::NCMatrix star = xlkit::targetRange(x0Star, "x0Star");
        const xlkit::DoubleOrNothing sub = xlkit::optionalNumber(SubKriging, "SubKriging");
        CellMatrix row(1, 8);
        const double values[] = {Method,
                                 static_cast<double>(x0.nbRows()),
                                 static_cast<double>(x0.nbColumns()),
                                 static_cast<double>(f.nbRows()),
                                 static_cast<double>(f.nbColumns()),
                                 static_cast<double>(star.nbRows()),
                                 static_cast<double>(star.nbColumns()),
                                 sub.getValueOrDefault(0)};
        for (std::size_t j = 0; j < 8; ++j)
            row(0, j).setNumber(values[j]);
        return row;
    });
}

// Throws, by what: 1 an Excel abort, 2 an uncalculated value, 3 a stack
// overflow, 4 a kit message, 5 a standard exception, 6 bad_alloc, 7 an
// errorText buffer (char*), 8 a fixed text (const char*), 9 an int,
// 10 "Reached a never get here point", 11 a cell asked for a number it does
// not hold; anything else returns an empty matrix.
XLKIT_EXPORT XlfOperPtr XLKIT_CC xlTestThrow(double what)
{
    return xlkit::runEntryPoint(freeErrorText, [&]() -> CellMatrix {
        switch (xlkit::integerArgument(what)) {
        case 1:
            throw xlkit::XlfExceptionAbort();
        case 2:
            throw xlkit::XlfExceptionUncalculated();
        case 3:
            throw xlkit::XlfExceptionStackOverflow();
        case 4:
            throw xlkit::XlfGeneralException("a kit message");
        case 5:
            throw std::runtime_error("a standard exception");
        case 6:
            throw std::bad_alloc();
        case 7: {
            char* errorText = allocErrorText();
            writeErrorText(errorText, "#ERROR: buffer text %d", 7);
            throw errorText;
        }
        case 8:
            throw "#ERROR: fixed text";
        case 9:
            throw 9;
        case 10:
            throw xlkit::XlfNeverGetHere();
        case 11:
            return CellMatrix(CellValue(CellValue("text").numericValue()));
        default:
            return CellMatrix();
        }
    });
}

XLKIT_EXPORT XlfOperPtr XLKIT_CC xlTestInteger(double x)
{
    return xlkit::runEntryPoint(freeErrorText, [&] { return static_cast<double>(xlkit::integerArgument(x)); });
}

XLKIT_EXPORT XlfOperPtr XLKIT_CC xlTestDouble(double x)
{
    return xlkit::runEntryPoint(freeErrorText, [&] { return x; });
}

// rows by columns, cell (i, j) holding i * columns + j.
XLKIT_EXPORT XlfOperPtr XLKIT_CC xlTestMatrix(double rows, double columns)
{
    return xlkit::runEntryPoint(freeErrorText, [&] {
        const auto nbRows = static_cast<std::size_t>(xlkit::integerArgument(rows));
        const auto nbColumns = static_cast<std::size_t>(xlkit::integerArgument(columns));
        CellMatrix matrix(nbRows, nbColumns);
        for (std::size_t i = 0; i < nbRows; ++i)
            for (std::size_t j = 0; j < nbColumns; ++j)
                matrix(i, j).setNumber(static_cast<double>(i * nbColumns + j));
        return matrix;
    });
}

// A 1 by 1 matrix holding length copies of one byte.
XLKIT_EXPORT XlfOperPtr XLKIT_CC xlTestText(double length, double byte)
{
    return xlkit::runEntryPoint(freeErrorText, [&] {
        const std::string text(static_cast<std::size_t>(xlkit::integerArgument(length)),
                               static_cast<char>(xlkit::integerArgument(byte)));
        return CellMatrix(CellValue(text));
    });
}

XLKIT_EXPORT XlfOperPtr XLKIT_CC xlTestLiveBlocks()
{
    return xlkit::runEntryPoint(freeErrorText, [&] { return static_cast<double>(nbLiveEngineBlocks()); });
}
