// Distance-class statistics of the pairs of samples: the empirical variogram
// behind the worksheet function GpStatsNd.
#pragma once

#include "engine/engine.h"
#include "xlkit/cell_matrix.h"

#include <cstdint>

// One class of pair distances; class c (counted from 0) holds the pairs whose
// distance is below its upper bound and not below the bound of class c - 1.
struct DistanceClass {
    std::int32_t classNumber;  // c + 1
    double upperBound;
    double centre;
    double sumDistance;        // over the pairs of the class
    double sumSquaredDiff;     // of the two values of each pair
    std::int32_t nbPairs;
};

// The text with which a number of classes below 1 is refused.
inline constexpr const char* nbClassOutOfRangeText = "#ERROR: NbClass out of range (1 <= NbClass)";

// The table of the nbClass classes of equal width between 0 and the largest
// pair distance, over the nbData checked samples of ds, followed by the row
// "Global" over all pairs: per row the class number, upper bound, centre,
// mean distance, semivariance (#N/A for both in an empty class) and number of
// pairs. Scales the samples first when ds.scaling is set, whatever the number
// of parameters, and zeroes the constant parameters; changes nothing else in
// ds. Throws nbClassOutOfRangeText for nbClass < 1 (before anything is done)
// and outOfMemoryText when the work arrays cannot be had, also when the
// number of pairs does not fit in 32 bits.
xlkit::CellMatrix gpStatistics(DataSet& ds, std::int32_t nbClass);
