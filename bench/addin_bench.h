// Whole entry-point calls for benchmarks: the add-in loaded into the stand-in
// Excel of the new generation, and worksheet values built once the way Excel
// holds them (arrays of Oper12), so that a timed call pays what Excel's call
// pays: the argument conversions, the worker and the result's conversion.
//
// The data come from a small deterministic generator that bench/peers/*.py
// implement too, so that the peers run on the same numbers.
#pragma once

#include "host/excel_host.h"
#include "xlkit/excel_types.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace addinbench {

// splitmix64: the k-th draw (k = 1, 2, ...) of seed s mixes s + k * 0x9E3779B97F4A7C15.
class UnitGenerator {
public:
    explicit UnitGenerator(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() noexcept
    {
        state_ += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1), a multiple of 2^-53.
    double unit() noexcept { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

private:
    std::uint64_t state_;
};

// n ascending abscissae over [0, 1): one uniform draw in each of n equal
// cells, kept in the cell's first 0.8 so that neighbours stay apart (plain
// uniform draws would put two of a million samples within 1e-12, which the
// sample check refuses as duplicates).
inline std::vector<double> stratifiedAxis(std::int32_t n, std::uint64_t seed)
{
    UnitGenerator random(seed);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = (i + 0.8 * random.unit()) / n;
    return x;
}

// n equally spaced points from 0 to 1, both included.
inline std::vector<double> gridAxis(std::int32_t n)
{
    std::vector<double> t(static_cast<std::size_t>(n));
    for (std::int32_t k = 0; k < n; ++k)
        t[static_cast<std::size_t>(k)] = static_cast<double>(k) / (n - 1);
    return t;
}

// Excel values of the new generation that live as long as this object.
class ExcelValues {
public:
    using Oper = xlkit::Oper12;

    Oper* numbers(std::size_t nbRows, std::size_t nbColumns, const std::vector<double>& values)
    {
        if (values.size() != nbRows * nbColumns)
            throw std::invalid_argument("the values do not fill the shape");
        Oper* elements = block(values.size());
        for (std::size_t k = 0; k < values.size(); ++k) {
            elements[k].val.num = values[k];
            elements[k].xltype = xlkit::typeNumber;
        }
        Oper* array = block(1);
        array->val.array.lparray = elements;
        array->val.array.rows = static_cast<xlkit::Row12>(nbRows);
        array->val.array.columns = static_cast<xlkit::Column12>(nbColumns);
        array->xltype = xlkit::typeArray;
        return array;
    }
    Oper* column(const std::vector<double>& values) { return numbers(values.size(), 1, values); }
    Oper* row(const std::vector<double>& values) { return numbers(1, values.size(), values); }
    Oper* missing()
    {
        Oper* value = block(1);
        value->xltype = xlkit::typeMissing;
        return value;
    }

private:
    Oper* block(std::size_t n)
    {
        blocks_.push_back(std::make_unique<Oper[]>(n));
        return blocks_.back().get();
    }
    std::vector<std::unique_ptr<Oper[]>> blocks_;
};

// The add-in, opened once for the whole program.
inline xlhost::ExcelHost& excelWithAddIn()
{
    static xlhost::ExcelHost* excel = [] {
        auto* host = new xlhost::ExcelHost("16.0");
        host->loadAddIn(TAVLERA_ADDIN);
        return host;
    }();
    return *excel;
}

template <class Function>
Function* entryPoint(const char* name)
{
    void* found = excelWithAddIn().symbol(name);
    if (found == nullptr)
        throw std::runtime_error(std::string("the add-in does not export ") + name);
    return reinterpret_cast<Function*>(found);
}

// Fails the benchmark unless value is an array of nbRows by nbColumns whose
// first element is a number.
inline void checkNumberArray(benchmark::State& state, const void* value, std::size_t nbRows,
                             std::size_t nbColumns)
{
    const auto* oper = static_cast<const xlkit::Oper12*>(value);
    if (oper == nullptr || (oper->xltype & ~xlkit::typeFlags) != xlkit::typeArray) {
        state.SkipWithError(oper != nullptr && (oper->xltype & ~xlkit::typeFlags) == xlkit::typeText
                                ? "the call failed with a text"
                                : "the call answered no array");
        return;
    }
    if (static_cast<std::size_t>(oper->val.array.rows) != nbRows ||
        static_cast<std::size_t>(oper->val.array.columns) != nbColumns ||
        (oper->val.array.lparray[0].xltype & ~xlkit::typeFlags) != xlkit::typeNumber)
        state.SkipWithError("the call answered an array of another shape or kind");
}

// On a shared machine the fastest of several repetitions
// (--benchmark_repetitions=N) is the figure least disturbed by other work.
inline double fastest(const std::vector<double>& times)
{
    return *std::min_element(times.begin(), times.end());
}

// The settings of the benchmarks of the kit: milliseconds, half a second of
// warm-up, and over repetitions the fastest as a statistic of its own ("min").
inline void settings(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->ComputeStatistics("min", fastest);
}

} // namespace addinbench
