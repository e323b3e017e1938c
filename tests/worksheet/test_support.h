// Helpers of the worksheet tests: worksheet values written as literals, the
// outcome of a worker call (its result or the text it threw), and a fixture
// that proves every engine block obtained during a test was released.
#pragma once

#include "engine/engine.h"
#include "engine/memory.h"
#include "xlkit/cell_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace xlkit {

inline void PrintTo(const CellValue& cell, std::ostream* os)
{
    switch (cell.kind()) {
    case CellValue::Kind::empty: *os << "<empty>"; break;
    case CellValue::Kind::number: *os << cell.numericValue(); break;
    case CellValue::Kind::text: *os << '"' << cell.textValue() << '"'; break;
    case CellValue::Kind::logical: *os << (cell.logicalValue() ? "TRUE" : "FALSE"); break;
    case CellValue::Kind::error: *os << "<error " << cell.errorCode() << '>'; break;
    }
}

inline void PrintTo(const CellMatrix& m, std::ostream* os)
{
    *os << m.nbRows() << 'x' << m.nbColumns() << " {";
    for (std::size_t i = 0; i < m.nbRows(); ++i) {
        *os << (i == 0 ? "{" : ", {");
        for (std::size_t j = 0; j < m.nbColumns(); ++j) {
            if (j > 0)
                *os << ", ";
            PrintTo(m(i, j), os);
        }
        *os << '}';
    }
    *os << '}';
}

} // namespace xlkit

namespace test {

using xlkit::CellMatrix;
using xlkit::CellValue;
using xlkit::DoubleOrNothing;
using xlkit::NCMatrix;

inline const CellValue blank{};
inline const CellValue nullError = CellValue::error(0);
inline const CellValue numError = CellValue::error(36);

// A matrix of cells (CellMatrix) or of numbers (NCMatrix) from its rows,
// every row as long as the first, from one column, or from one row.
template <class Matrix, class Rows>
Matrix matrixOfRows(const Rows& rows)
{
    Matrix m(rows.size(), rows.size() == 0 ? 0 : rows.begin()->size());
    std::size_t i = 0;
    for (const auto& row : rows) {
        std::size_t j = 0;
        for (const auto& value : row)
            m(i, j++) = value;
        ++i;
    }
    return m;
}

template <class Matrix, class Value>
Matrix matrixColumn(const std::vector<Value>& values)
{
    Matrix m(values.size(), 1);
    for (std::size_t i = 0; i < values.size(); ++i)
        m(i, 0) = values[i];
    return m;
}

template <class Matrix, class Value>
Matrix matrixRow(const std::vector<Value>& values)
{
    Matrix m(1, values.size());
    for (std::size_t j = 0; j < values.size(); ++j)
        m(0, j) = values[j];
    return m;
}

inline CellMatrix cells(std::initializer_list<std::initializer_list<CellValue>> rows)
{
    return matrixOfRows<CellMatrix>(rows);
}

inline CellMatrix cellRows(const std::vector<std::vector<CellValue>>& rows)
{
    return matrixOfRows<CellMatrix>(rows);
}

inline CellMatrix cellColumn(const std::vector<CellValue>& values)
{
    return matrixColumn<CellMatrix>(values);
}

inline CellMatrix cellRow(const std::vector<CellValue>& values)
{
    return matrixRow<CellMatrix>(values);
}

// Numbers as cells of one column or one row.
inline CellMatrix valueColumn(const std::vector<double>& values)
{
    return matrixColumn<CellMatrix>(values);
}

inline CellMatrix valueRow(const std::vector<double>& values)
{
    return matrixRow<CellMatrix>(values);
}

inline NCMatrix numbers(std::initializer_list<std::initializer_list<double>> rows)
{
    return matrixOfRows<NCMatrix>(rows);
}

inline NCMatrix numberColumn(const std::vector<double>& values)
{
    return matrixColumn<NCMatrix>(values);
}

inline NCMatrix numberRow(const std::vector<double>& values)
{
    return matrixRow<NCMatrix>(values);
}

inline NCMatrix single(double x)
{
    return numbers({{x}});
}

// The result of a call, or the "#ERROR: " text it threw. A thrown buffer is
// released here, as the entry points do.
struct Outcome {
    std::optional<CellMatrix> result;
    std::string text;

    friend bool operator==(const Outcome&, const Outcome&) = default;
    friend void PrintTo(const Outcome& outcome, std::ostream* os)
    {
        if (outcome.result)
            xlkit::PrintTo(*outcome.result, os);
        else
            *os << '"' << outcome.text << '"';
    }
};

template <class Call>
Outcome outcomeOf(Call call)
{
    try {
        return {call(), {}};
    } catch (char* text) {
        std::string copy = text;
        freeErrorText(text);
        return {std::nullopt, copy};
    } catch (const char* text) {
        return {std::nullopt, text};
    }
}

inline Outcome failure(std::string text)
{
    return {std::nullopt, std::move(text)};
}

inline Outcome success(CellMatrix result)
{
    return {std::move(result), {}};
}

// A call that fails, and the text it must fail with; the test is named after
// the case.
struct FailureCase {
    const char* name;
    std::function<CellMatrix()> call;
    std::string text;

    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

// Every engine block obtained in a test is released by its end.
class NoLeak : public ::testing::Test {
protected:
    void SetUp() override { liveBefore_ = nbLiveEngineBlocks(); }
    void TearDown() override { EXPECT_EQ(nbLiveEngineBlocks(), liveBefore_) << "engine blocks outlived the test"; }

private:
    std::int64_t liveBefore_ = 0;
};

template <class Param>
class NoLeakWithParam : public NoLeak, public ::testing::WithParamInterface<Param> {};

// While a FailingNewScope lives on a thread, the nbBeforeFailure + 1-th
// global operator new of that thread throws std::bad_alloc (the test program
// replaces the global operator new).
class FailingNewScope {
public:
    explicit FailingNewScope(int nbBeforeFailure) noexcept;
    ~FailingNewScope();
    FailingNewScope(const FailingNewScope&) = delete;
    FailingNewScope& operator=(const FailingNewScope&) = delete;
};

// Checks that call succeeds with nbBlocks engine blocks, then refuses each of
// them in turn. Refusing a block of kitFailures (the buffer of an error text)
// ends the call with std::bad_alloc, refusing one of spares (a work array the
// call can do without) changes nothing visible, refusing any other ends it
// with "#ERROR: out of memory"; no refusal leaves a block behind.
template <class Call>
void expectEachEngineBlockRefusedCleanly(const Call& call, int nbBlocks, std::initializer_list<int> kitFailures,
                                         std::initializer_list<int> spares)
{
    int nbCounted = 0;
    {
        AllocationFailureScope counting(1 << 30);
        ASSERT_TRUE(outcomeOf(call).result.has_value());
        nbCounted = counting.nbAllocations();
    }
    ASSERT_EQ(nbCounted, nbBlocks);
    const std::int64_t liveBefore = nbLiveEngineBlocks();
    const auto among = [](std::initializer_list<int> blocks, int k) {
        return std::find(blocks.begin(), blocks.end(), k) != blocks.end();
    };
    for (int k = 0; k < nbBlocks; ++k) {
        SCOPED_TRACE(k);
        AllocationFailureScope fail(k);
        if (among(kitFailures, k))
            EXPECT_THROW((void)call(), std::bad_alloc);
        else if (among(spares, k))
            EXPECT_TRUE(outcomeOf(call).result.has_value());
        else
            EXPECT_EQ(outcomeOf(call), failure("#ERROR: out of memory"));
        EXPECT_EQ(nbLiveEngineBlocks(), liveBefore);
    }
}

// Makes the operator new calls of call fail, the first, then the second, and
// so on (fewer than maxNbNew), until call succeeds. Each failure ends the call
// with std::bad_alloc, or, where outOfMemoryTextToo, possibly with "#ERROR:
// out of memory", and leaves no engine block behind; at least one ends it with
// std::bad_alloc.
template <class Call>
void expectEachFailedNewReleasesEverything(const Call& call, int maxNbNew, bool outOfMemoryTextToo)
{
    const std::int64_t liveBefore = nbLiveEngineBlocks();
    bool resultFailed = false;
    for (int k = 0;; ++k) {
        ASSERT_LT(k, maxNbNew);
        try {
            // The scope ends before a thrown text is copied.
            const Outcome outcome = outcomeOf([&] {
                FailingNewScope fail(k);
                return call();
            });
            if (outcome.result)
                break;
            ASSERT_TRUE(outOfMemoryTextToo) << outcome.text;
            EXPECT_EQ(outcome.text, "#ERROR: out of memory");
        } catch (const std::bad_alloc&) {
            resultFailed = true;
        }
        EXPECT_EQ(nbLiveEngineBlocks(), liveBefore);
    }
    EXPECT_TRUE(resultFailed);
}

} // namespace test
