// Kriging with a power variogram over all samples, and the work-array holders
// that kriging, local kriging, kriging with a fitted exponent and
// Gaussian-process regression share.
#pragma once

#include "engine/engine.h"
#include "engine/kriging_system.h"
#include "engine/memory.h"

#include <cstdint>
#include <memory>

// The four work arrays of one kriging system (allocKrigingSystem), released
// by freeKrigingSystem when the holder goes, whatever path the call took.
struct KrigingSystemArrays {
    double* matrix = nullptr;
    double* solution = nullptr;
    double* factor = nullptr;
    std::int32_t* pivots = nullptr;

    KrigingSystemArrays() = default;
    KrigingSystemArrays(const KrigingSystemArrays&) = delete;
    KrigingSystemArrays& operator=(const KrigingSystemArrays&) = delete;
    ~KrigingSystemArrays() { freeKrigingSystem(matrix, solution, factor, pivots); }

    // allocKrigingSystem for n points; false when an allocation failed (the
    // arrays obtained so far are still released by the destructor).
    [[nodiscard]] bool allocate(std::int32_t n) noexcept
    {
        return allocKrigingSystem(n, matrix, solution, factor, pivots) == 0;
    }
};

struct EngineFreeDeleter {
    void operator()(void* block) const noexcept { engineFree(block); }
};

// A work array from the engine's heap, released through engineFree.
template <class T>
using EngineArray = std::unique_ptr<T[], EngineFreeDeleter>;

// nbElements elements from engineAllocArray; empty when the heap refuses.
template <class T>
EngineArray<T> allocEngineArray(std::int64_t nbElements) noexcept
{
    return EngineArray<T>(engineAllocArray<T>(nbElements));
}

// Kriging over all nbData samples with the record's beta. Status 0, 1 (more
// than maxKrigingPoints samples), 1000 (out of memory) or 10 (the solver
// refused the system).
std::int32_t globalKriging(DataSet& ds, char* errorText) noexcept;

// The part that kriging over all samples and kriging with a fitted exponent
// share, on arrays already obtained for nbData points: clears the
// right-hand-side slot dataF[nbData], solves the system of all samples with
// dataF as the right-hand side and, when INFO is 0, writes every starF.
// Status 0, or 10 with the singular-matrix message.
std::int32_t krigeAllSamples(DataSet& ds, double beta, KrigingSystemArrays& system, char* errorText) noexcept;
