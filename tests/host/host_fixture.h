// A stand-in Excel with the test add-in loaded, once per generation.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/excel_host.h"
#include "xlkit/excel_types.h"

namespace hosttest {

using xlhost::WorksheetValue;

inline WorksheetValue number(double x)
{
    return WorksheetValue::number(x);
}
inline WorksheetValue text(std::string t)
{
    return WorksheetValue::text(std::move(t));
}
inline WorksheetValue logical(bool b)
{
    return WorksheetValue::logical(b);
}
inline WorksheetValue error(int code)
{
    return WorksheetValue::error(code);
}
inline WorksheetValue empty()
{
    return WorksheetValue::empty();
}
inline WorksheetValue missing()
{
    return WorksheetValue::missing();
}
inline WorksheetValue array(std::size_t rows, std::size_t columns, std::vector<WorksheetValue> elements)
{
    return WorksheetValue::array(rows, columns, std::move(elements));
}
// A 1 by 1 array, the form every function but a double one returns.
inline WorksheetValue single(WorksheetValue element)
{
    return array(1, 1, {std::move(element)});
}
// A value written as in a formula: parseValue("{1,2;3,4}").
inline WorksheetValue value(const char* formula)
{
    return xlhost::parseValue(formula);
}

inline constexpr const char* newGeneration = "16.0";
inline constexpr const char* oldGeneration = "11.0";

// The stand-in Excel with one add-in loaded. Parameter: the version the host
// reports, which picks the generation of Excel's values.
class AddInTest : public ::testing::TestWithParam<const char*> {
protected:
    explicit AddInTest(const char* addInPath) : addInPath_(addInPath) {}

    void SetUp() override
    {
        excel.emplace(GetParam());
        excel->loadAddIn(addInPath_);
    }

    void TearDown() override
    {
        if (excel->hasAddIn())
            excel->removeAddIn();
        excel.reset();
    }

    bool isNew() const { return excel->isNewGeneration(); }

    // The value a function answers; nothing for a null pointer.
    std::optional<WorksheetValue> call(const std::string& function, const std::vector<WorksheetValue>& arguments)
    {
        return excel->call(function, arguments).value;
    }

    std::optional<xlhost::ExcelHost> excel;

private:
    const char* addInPath_;
};

// The test add-in, built from the kit with test functions of its own.
class HostTest : public AddInTest {
protected:
    HostTest() : AddInTest(TAVLERA_TEST_ADDIN) {}
};

inline std::string generationName(const ::testing::TestParamInfo<const char*>& info)
{
    return std::string(info.param) == newGeneration ? "Excel2007AndLater" : "Excel2003";
}

#define INSTANTIATE_FOR_BOTH_GENERATIONS(Suite)                                                                 \
    INSTANTIATE_TEST_SUITE_P(Generations, Suite, ::testing::Values(hosttest::newGeneration, hosttest::oldGeneration), \
                             hosttest::generationName)

} // namespace hosttest

// gtest prints a WorksheetValue as it would stand in a formula.
namespace xlhost {
inline void PrintTo(const WorksheetValue& value, std::ostream* out)
{
    *out << format(value);
}
} // namespace xlhost
