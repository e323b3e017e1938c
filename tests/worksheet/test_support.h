// Helpers of the worksheet tests: worksheet values written as literals, the
// outcome of a worker call (its result or the text it threw), and a fixture
// that proves every engine block obtained during a test was released.
#pragma once

#include "engine/engine.h"
#include "engine/memory.h"
#include "xlkit/cell_matrix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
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

// Rows of cells; every row as long as the first.
inline CellMatrix cells(std::initializer_list<std::initializer_list<CellValue>> rows)
{
    CellMatrix m(rows.size(), rows.size() == 0 ? 0 : rows.begin()->size());
    std::size_t i = 0;
    for (const auto& row : rows) {
        std::size_t j = 0;
        for (const auto& cell : row)
            m(i, j++) = cell;
        ++i;
    }
    return m;
}

inline CellMatrix cellRows(const std::vector<std::vector<CellValue>>& rows)
{
    CellMatrix m(rows.size(), rows.empty() ? 0 : rows.front().size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j)
            m(i, j) = rows[i][j];
    return m;
}

inline CellMatrix cellColumn(const std::vector<CellValue>& values)
{
    CellMatrix m(values.size(), 1);
    for (std::size_t i = 0; i < values.size(); ++i)
        m(i, 0) = values[i];
    return m;
}

inline CellMatrix cellRow(const std::vector<CellValue>& values)
{
    CellMatrix m(1, values.size());
    for (std::size_t j = 0; j < values.size(); ++j)
        m(0, j) = values[j];
    return m;
}

inline NCMatrix numbers(std::initializer_list<std::initializer_list<double>> rows)
{
    NCMatrix m(rows.size(), rows.size() == 0 ? 0 : rows.begin()->size());
    std::size_t i = 0;
    for (const auto& row : rows) {
        std::size_t j = 0;
        for (double x : row)
            m(i, j++) = x;
        ++i;
    }
    return m;
}

inline NCMatrix numberColumn(const std::vector<double>& values)
{
    NCMatrix m(values.size(), 1);
    for (std::size_t i = 0; i < values.size(); ++i)
        m(i, 0) = values[i];
    return m;
}

inline NCMatrix numberRow(const std::vector<double>& values)
{
    NCMatrix m(1, values.size());
    for (std::size_t j = 0; j < values.size(); ++j)
        m(0, j) = values[j];
    return m;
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

} // namespace test
