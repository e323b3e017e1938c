// The interpolation engine: the DataSet record, the method codes and the
// steps that validate, prepare and evaluate one computation.
//
// Conventions shared by every step:
// - A checking or computing step takes the record and a caller-provided
//   errorText of errorTextSize characters, returns 0 on success and a nonzero
//   status on failure, in which case it has written one zero-terminated
//   message beginning with "#ERROR: " into the buffer. The nonzero statuses
//   tell the failures apart and are listed with each step (1000 and above:
//   out of memory); tests assert them. The throwing wrappers look only at
//   zero against nonzero, and interpolate reports every failed method as 1.
// - A throwing wrapper (name ending in OrThrow) creates the buffer with
//   allocErrorText, calls the step, and on failure releases what the record
//   owns at that point and throws the buffer itself as a char*. Fixed texts
//   are thrown as const char*. A catcher takes both, and releases a thrown
//   char* with freeErrorText once it has copied the text.
// - A failure that concerns one target only is no failure: that target's
//   starF element is NaN.
#pragma once

#include <cstdint>

// Method code held in DataSet::methodCode.
enum InterpMethod : std::int32_t {
    noMethod = 0,
    linear1d = 1,
    bilinear = 2,
    akima = 3,
    nearestNeighbor = 10,
    kriging = 20,
    naturalNeighbor = 30,
    krigingBestFit = 100,
};

// The record of one computation. It is a plain heap block without
// construction (see allocDataSetRecord): the worker sets the counts, the
// engine's allocDataSet creates the arrays and freeDataSet releases them.
struct DataSet {
    std::int32_t nbDim;       // parameters of every sample and target
    std::int32_t nbData;      // samples offered (sizes the arrays), then samples taken
    std::int32_t nbTabX0;     // table columns (Interp2dTab), else 0
    std::int32_t nbTabX1;     // table rows (Interp2dTab), else 0
    std::int32_t nbSub;       // nearest samples of local kriging
    std::int32_t methodCode;  // an InterpMethod
    std::int32_t scaling;     // 1: scale every parameter by its range
    std::int32_t nbStar;      // targets; 0 for a computation without targets
    double beta;              // power-variogram exponent of kriging, else 0
    double subKriging;        // the SubKriging argument, 0 when absent
    double distance;          // selection distance of local kriging
    double* dataX;            // (nbData + 1) * nbDim sample coordinates, sample after sample
    double* tabX0;            // nbTabX0 table axis values of the first parameter
    double* tabX1;            // nbTabX1 table axis values of the second parameter
    double* dataF;            // nbData + 1 sample values (the extra slot is work space)
    double* starX;            // nbStar * nbDim target coordinates, target after target
    double* starF;            // nbStar results, NaN where a target has no value
    std::int32_t* isConstant; // per parameter: 1 when constant over the samples
    double* xMin;             // per parameter: smallest sample value (0 when constant)
    double* xRange;           // per parameter: largest minus smallest (1 when constant)
};

// ---------------------------------------------------------------- errorText

inline constexpr int errorTextSize = 128;

// A fresh errorText from the engine's heap; throws std::bad_alloc when even
// that cannot be had.
char* allocErrorText();
// Releases a buffer from allocErrorText (also one caught as a thrown char*).
void freeErrorText(char* errorText) noexcept;
// Writes one message, formatted like printf, into an errorText.
void writeErrorText(char* errorText, const char* format, ...) noexcept
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The fixed text of every failed allocation of a record or its arrays.
inline constexpr const char* outOfMemoryText = "#ERROR: out of memory";

// ---------------------------------------------------------------- the record

// A record from the engine's heap, its fields unset; null when the heap
// refuses it.
DataSet* allocDataSetRecord() noexcept;
// Releases a record alone (not its arrays), for the steps that run before
// its arrays exist.
void releaseDataSetRecord(DataSet& ds) noexcept;
// allocDataSetRecord, throwing outOfMemoryText when the heap refuses it.
DataSet* allocDataSetRecordOrThrow();

// Allocates the arrays by the counts in the record. Returns 0, or the status
// of the first allocation that failed (1, 2, 3, 4, 8, 9, 10, 11, 12); the
// arrays after it stay null.
std::int32_t allocDataSet(DataSet& ds) noexcept;
// Releases the arrays, deciding by nbStar, nbTabX0 and nbTabX1; the fields
// are not reset and the record stays.
void freeDataSet(DataSet& ds) noexcept;
// Releases the arrays and the record.
void releaseDataSet(DataSet& ds) noexcept;
// allocDataSet; on failure releases the arrays and the record and throws
// outOfMemoryText.
void allocDataSetOrThrow(DataSet& ds);

// The throwing wrapper around one step: a fresh errorText, the step, and on
// failure release(ds) and the buffer thrown as char*. When even the buffer
// cannot be had, release(ds) runs before std::bad_alloc leaves, so that
// nothing outlives the throw. Step is called with the buffer and returns a
// status; Release is releaseDataSet or releaseDataSetRecord.
template <class Step, class Release>
void runStepOrThrow(DataSet& ds, Step step, Release release)
{
    char* errorText;
    try {
        errorText = allocErrorText();
    } catch (...) {
        release(ds);
        throw;
    }
    if (step(errorText) != 0) {
        release(ds);
        throw errorText;
    }
    freeErrorText(errorText);
}

inline constexpr const char* nonFiniteParameterText = "#ERROR: non-finite value in the set of parameters";

// Refuses too few samples, a sample coordinate that is not finite, and
// duplicates, in this order, each with status 1; fills xMin, xRange and
// isConstant.
std::int32_t checkDataSet(DataSet& ds, char* errorText) noexcept;
void checkDataSetOrThrow(DataSet& ds);

// ---------------------------------------------------------------- utilities
// Points are held point after point: coordinate k of point i at i * d + k.

void computeRanges(std::int32_t d, std::int32_t n, const double* points, double* xMin, double* xRange,
                   std::int32_t* isConstant) noexcept;
// (x - xMin) / xRange for each parameter whose range is finite; the others
// stay as they are.
void scaleParameters(std::int32_t d, std::int32_t n, double* points, const double* xMin,
                     const double* xRange) noexcept;
void zeroConstantParameters(std::int32_t d, std::int32_t n, double* points,
                            const std::int32_t* isConstant) noexcept;
// Scales the samples and the targets by the samples' ranges (xMin, xRange);
// a range that overflowed to infinity scales by halves of the coordinates.
void scaleCoordinates(DataSet& ds) noexcept;
// Prepares the coordinates of the samples and the targets for a method: both
// scaled by the samples' ranges when scale is set, then the parameters that
// are constant over the samples zeroed in both.
void prepareCoordinates(DataSet& ds, bool scale) noexcept;
// 1 when some two points agree within 1e-12 (strictly) in every coordinate.
std::int32_t hasDuplicates(std::int32_t d, std::int32_t n, const double* points) noexcept;
// The answer of hasDuplicates by the plain pairwise scan, in its order.
std::int32_t hasDuplicatesPairwise(std::int32_t d, std::int32_t n, const double* points) noexcept;
// The sum over k = 0 .. d - 1, in order, of (a[k] - b[k])^2. Inline: it is the
// innermost step of every distance-based method.
inline double squaredDistance(std::int32_t d, const double* a, const double* b) noexcept
{
    double sum = 0;
    for (std::int32_t k = 0; k < d; ++k) {
        const double delta = a[k] - b[k];
        sum += delta * delta;
    }
    return sum;
}

// The sample nearest to the target by the scan of every sample: the first
// one, replaced only by a strictly nearer one. Nearest-neighbour
// interpolation uses it where it builds no index.
std::int32_t nearestSampleByScan(std::int32_t d, std::int32_t nbData, const double* dataX,
                                 const double* target) noexcept;

// For linear and Akima interpolation of one parameter (nbDim 1, methodCode
// set), whose results do not depend on the samples' order since they sort
// the samples by x themselves: puts the samples (x with its value) in
// ascending order of x once, before checkDataSet, so that the duplicate check
// and the method find them in order and skip their own sorts. Any other
// record, samples that ascend already, an abscissa that is not finite, or
// work space the heap refuses leave the samples as they are.
void sortOneParameterSamples(DataSet& ds) noexcept;

// ---------------------------------------------------------------- method selection and dispatch

// Sets methodCode from the Method argument, beta (the exponent of kriging,
// else 0), and scaling 0 for linear, bilinear and Akima interpolation.
// Status 1 for a value that names no method, or linear interpolation of more
// than two parameters.
std::int32_t setMethod(DataSet& ds, double method, char* errorText) noexcept;
// On failure releases the record alone (its arrays do not exist yet).
void setMethodOrThrow(DataSet& ds, double method);
// Scales (when asked and nbDim > 1), zeroes constant parameters and runs the
// entry of methodCode.
std::int32_t interpolate(DataSet& ds, char* errorText) noexcept;
void interpolateOrThrow(DataSet& ds);

// ---------------------------------------------------------------- method entries
// Each writes one result per target into starF and returns 0, or writes its
// message and returns one of the statuses listed with it.

// Never fails.
void nearestNeighborInterp(DataSet& ds) noexcept;
// 1000: the index array refused.
std::int32_t linearInterp(DataSet& ds, char* errorText) noexcept;
// 2: a constant parameter, or samples not given as a table; 1000: an index
// array refused.
std::int32_t bilinearInterp(DataSet& ds, char* errorText) noexcept;
// 1: more than one parameter; 2: fewer than 3 samples; 1000: the slopes or
// derivatives refused; 1001: the sort's arrays refused (samples unmoved).
std::int32_t akimaInterp(DataSet& ds, char* errorText) noexcept;
// 1 for every failure.
std::int32_t krigingInterp(DataSet& ds, char* errorText) noexcept;
// 1: not two parameters; 2: a constant parameter; 4: the triangulation
// failed; 1000: out of memory.
std::int32_t naturalNeighborInterp(DataSet& ds, char* errorText) noexcept;
// 1: more than maxKrigingPoints samples; 5: no exponent fitted; 10: the
// solver refused the system; 1000: out of memory.
std::int32_t krigingBestFitInterp(DataSet& ds, char* errorText) noexcept;
