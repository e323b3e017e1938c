// The stand-in Excel with the Tavlera add-in loaded, once per generation.
#pragma once

#include "tests/host/host_fixture.h"

namespace hosttest {

// Parameter: the version the host reports.
class TavleraTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        excel.emplace(GetParam());
        excel->loadAddIn(TAVLERA_ADDIN);
    }

    void TearDown() override
    {
        if (excel->hasAddIn())
            excel->removeAddIn();
        excel.reset();
    }

    bool isNew() const { return excel->isNewGeneration(); }

    // The value a worksheet function answers; nothing for no value.
    std::optional<WorksheetValue> call(const std::string& function, const std::vector<WorksheetValue>& arguments)
    {
        return excel->call(function, arguments).value;
    }

    std::optional<xlhost::ExcelHost> excel;
};

} // namespace hosttest
