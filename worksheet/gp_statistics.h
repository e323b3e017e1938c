// Distance-class statistics of the pairs of samples: the empirical variogram
// behind the worksheet function GpStatsNd.
#pragma once

#include "engine/engine.h"
#include "xlkit/cell_matrix.h"

#include <cstdint>

// The most classes: with the row "Global", the table fills the 1,048,576 rows
// of a worksheet.
inline constexpr std::int32_t maxNbClass = 1048575;

// The text with which a number of classes below 1 or above maxNbClass is
// refused.
inline constexpr const char* nbClassOutOfRangeText = "#ERROR: NbClass out of range (1 <= NbClass <= 1048575)";

// The table of the nbClass classes of equal width between 0 and the largest
// pair distance, over the nbData checked samples of ds, followed by the row
// "Global" over all pairs: per row the class number, upper bound, centre,
// mean distance, semivariance (#N/A for both in an empty class) and number of
// pairs. Scales the samples first when ds.scaling is set, whatever the number
// of parameters, and zeroes the constant parameters; changes nothing else in
// ds. Throws nbClassOutOfRangeText for nbClass outside 1 .. maxNbClass
// (before anything is done) and outOfMemoryText when the work arrays or the
// result cannot be had, also when the number of pairs does not fit in 32 bits.
//
// Two passes over the pairs, none of them held: the first finds the largest
// distance, which fixes the class bounds; the second adds each pair to its
// class. The row "Global" sums in pair order; each class sums its pairs in
// short runs and the runs with compensation, so its means hardly depend on
// the order of its pairs (1e-13 relative at most, far less as a rule).
xlkit::CellMatrix gpStatistics(DataSet& ds, std::int32_t nbClass);
