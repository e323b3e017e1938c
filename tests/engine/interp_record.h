// A DataSet record for the interpolation tests, made, filled and checked the
// way a worker does it, and released when the test ends.
#pragma once

#include "engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace interp_test {

using Values = std::vector<double>;

class Record
{
public:
    Record() : ds_(allocDataSetRecord()) {}
    ~Record()
    {
        if (allocated_)
            freeDataSet(*ds_);
        freeDataSetRecord(ds_);
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    DataSet& operator*() { return *ds_; }
    DataSet* operator->() { return ds_; }

    // Sets the counts as a worker does before choosing the method.
    void prepare(std::int32_t nbDim, std::size_t nbData, std::size_t nbStar)
    {
        ds_->nbDim = nbDim;
        ds_->nbData = static_cast<std::int32_t>(nbData);
        ds_->nbTabX0 = 0;
        ds_->nbTabX1 = 0;
        ds_->scaling = 0;
        ds_->nbStar = static_cast<std::int32_t>(nbStar);
        ds_->subKriging = 0;
    }

    void allocate()
    {
        ASSERT_EQ(allocDataSet(*ds_), 0);
        allocated_ = true;
    }

    Values results() const { return Values(ds_->starF, ds_->starF + ds_->nbStar); }
    Values abscissae(std::size_t from, std::size_t count) const
    {
        return Values(ds_->dataX + from, ds_->dataX + from + count);
    }
    Values values(std::size_t from, std::size_t count) const
    {
        return Values(ds_->dataF + from, ds_->dataF + from + count);
    }

private:
    DataSet* ds_;
    bool allocated_ = false;
};

// One-parameter samples (x, f) and targets, with the given Method value.
inline void fillOneDim(Record& record, double method, const Values& x, const Values& f, const Values& targets)
{
    record.prepare(1, x.size(), targets.size());
    char errorText[errorTextSize];
    ASSERT_EQ(setMethod(*record, method, errorText), 0);
    record.allocate();
    std::copy(x.begin(), x.end(), record->dataX);
    std::copy(f.begin(), f.end(), record->dataF);
    ASSERT_EQ(checkDataSet(*record, errorText), 0) << errorText;
    std::copy(targets.begin(), targets.end(), record->starX);
}

} // namespace interp_test
