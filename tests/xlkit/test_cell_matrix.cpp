#include "xlkit/cell_matrix.h"

#include "xlkit/exceptions.h"
#include "xlkit/temp_memory.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using xlkit::CellMatrix;
using xlkit::CellValue;
using xlkit::NCMatrix;
using xlkit::TempMemory;
using xlkit::TempMemoryScope;

// One cell of every kind; the text longer than any string keeps inline.
std::vector<CellValue> everyKind()
{
    return {CellValue(), CellValue(-0.0), CellValue(std::string(100, 't')), CellValue(""), CellValue(true),
            CellValue(false), CellValue::error(42)};
}

// A cell of a text owns it: copies, moves and overwrites leave every other
// cell as it was (AddressSanitizer catches a text released twice or never).
TEST(CellValue, CopiesMovesAndOverwritesKeepEveryKind)
{
    const std::vector<CellValue> cells = everyKind();
    for (std::size_t a = 0; a < cells.size(); ++a) {
        SCOPED_TRACE(a);
        CellValue copy(cells[a]);
        EXPECT_EQ(copy, cells[a]);
        for (std::size_t b = 0; b < cells.size(); ++b) {
            CellValue target(cells[b]);
            target = copy;
            EXPECT_EQ(target, cells[a]);
            CellValue moved(std::move(target));
            EXPECT_EQ(moved, cells[a]);
            target = cells[b];  // a moved-from cell takes a new value
            EXPECT_EQ(target, cells[b]);
            target = std::move(moved);
            EXPECT_EQ(target, cells[a]);
            EXPECT_EQ(a == b, cells[a] == cells[b]);
        }
        copy.setNumber(3);
        EXPECT_EQ(copy, CellValue(3));
        copy = cells[a];
        copy.setError(7);
        EXPECT_EQ(copy, CellValue::error(7));
    }
    EXPECT_EQ(cells[2].textValue(), std::string(100, 't'));
    EXPECT_EQ(cells[1].textValue(), "");
    EXPECT_TRUE(cells[4].logicalValue());
    EXPECT_EQ(cells[6].errorCode(), 42);
    EXPECT_EQ(cells[1].numericValue(), 0.0);
    EXPECT_THROW((void)cells[2].numericValue(), xlkit::XlfGeneralException);
    EXPECT_EQ(sizeof(CellValue), 16u);
}

// A matrix built for a call takes scratch memory inside an entry point and
// the heap elsewhere; its copy lives on the heap and outlives the call.
TEST(CellMatrix, CellsForThisCall)
{
    const std::vector<CellValue> cells = everyKind();
    const auto filled = [&](CellMatrix matrix) {
        for (std::size_t k = 0; k < cells.size(); ++k)
            matrix(k / 2, k % 2) = cells[k];
        return matrix;
    };
    const CellMatrix onHeap = filled(CellMatrix(4, 2));
    EXPECT_EQ(filled(CellMatrix::forThisCall(4, 2)), onHeap);

    CellMatrix kept;
    NCMatrix numbers;
    {
        const TempMemoryScope scope;
        const std::size_t before = TempMemory::forThisThread().nbBytesInUse();
        CellMatrix inScratch = filled(CellMatrix::forThisCall(4, 2));
        NCMatrix values = NCMatrix::forThisCall(2, 3);
        values(1, 2) = 5;
        EXPECT_GE(TempMemory::forThisThread().nbBytesInUse(), before + 8 * sizeof(CellValue) + 6 * sizeof(double));
        EXPECT_EQ(inScratch, onHeap);
        EXPECT_EQ(inScratch(3, 1), CellValue());
        kept = inScratch;
        numbers = values;
        CellMatrix moved = std::move(inScratch);
        EXPECT_EQ(moved, onHeap);
    }
    const TempMemoryScope next;  // recycles the scratch memory of the call
    TempMemory::forThisThread().allocate(1024);
    EXPECT_EQ(kept, onHeap);
    EXPECT_EQ(numbers(1, 2), 5);
    EXPECT_EQ(numbers(0, 0), 0);
    EXPECT_NE(kept, CellMatrix(4, 2));
    EXPECT_NE(CellMatrix(4, 2), CellMatrix(2, 4));
}

// Cells made in place: each exactly as made, texts included; a text written
// later, or made before a failure, is released with the rest (under
// AddressSanitizer a text left behind is a leak).
TEST(CellMatrix, CellsMadeInPlace)
{
    const std::vector<CellValue> cells = everyKind();
    for (const bool inside : {false, true}) {
        std::optional<TempMemoryScope> scope;
        if (inside)
            scope.emplace();
        const CellMatrix made = CellMatrix::forThisCall(cells.size(), 1, [&](std::size_t k) { return cells[k]; });
        for (std::size_t k = 0; k < cells.size(); ++k)
            EXPECT_EQ(made(k, 0), cells[k]);
        CellMatrix numbers = CellMatrix::forThisCall(2, 2, [](std::size_t k) { return CellValue(static_cast<int>(k)); });
        numbers(1, 1) = CellValue(std::string(100, 'x'));
        CellMatrix moved = std::move(numbers);
        EXPECT_EQ(moved(1, 1).textValue(), std::string(100, 'x'));
        moved = CellMatrix::forThisCall(1, 1, [](std::size_t) { return CellValue(1.5); });
        EXPECT_EQ(moved, CellMatrix(CellValue(1.5)));
        const auto failing = [&](std::size_t k) {
            if (k == 3)
                throw std::runtime_error("refused");
            return cells[2];
        };
        EXPECT_THROW(CellMatrix::forThisCall(5, 1, failing), std::runtime_error);
        const NCMatrix values = NCMatrix::forThisCall(2, 1, [](std::size_t k) { return 0.5 * static_cast<double>(k); });
        EXPECT_EQ(values(1, 0), 0.5);
    }
}

} // namespace
