// A structure-aware fuzz test: random but well-formed worksheet calls of all
// eleven functions through the stand-in Excel, in both generations, on
// several threads at once. Every answer must be a documented message or a
// result of the promised shape holding finite numbers and error values only
// (fuzz::judge); every call must return within the watchdog's limit; a call
// made on all threads at once must give every thread the same answer; and
// under AddressSanitizer nothing may be read out of bounds or leak.
//
// Deterministic from a seed (with one standard library). The environment
// steers a run:
//   TAVLERA_FUZZ_SEED=S         the seed (default fixed)
//   TAVLERA_FUZZ_SECONDS=T      run for T seconds per generation (default: a fixed number of rounds)
//   TAVLERA_FUZZ_ROUNDS=R       rounds per generation when no time is given (default 800: 22400
//                               calls, some 20 s under AddressSanitizer on a loaded machine)
//   TAVLERA_FUZZ_THREADS=N      calculation threads (default 4)
//   TAVLERA_FUZZ_REPLAY=T:I     make only call I of stream T (as a failure names it) and print it
//   TAVLERA_FUZZ_CALL_SECONDS=L the watchdog's limit per call
//   TAVLERA_FUZZ_LOG=FILE       append every fault, with its replay line, to FILE
//   TAVLERA_FUZZ_VERBOSE=1      also count the messages answered, to see what the calls reach
// scripts/fuzz.sh runs it for a given time under the sanitizers.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "tests/host/fuzz_support.h"
#include "tests/host/tavlera_fixture.h"

namespace {

// A reusable barrier whose last arriving thread runs the completion before
// the others go on. std::barrier is not used: mingw's libstdc++ 12 build of it
// hangs under Wine.
template <typename Completion>
class PhaseBarrier {
public:
    // Turns a seed, a stream and an index into one random but well-formed worksheet call through
    // Generator, whose own engine makes each call reproducible on its own. Each answer is judged
    // by fuzz::judge and, for calls with known values, by differs. The Fuzz test keeps several
    // threads in step with PhaseBarrier. The last thread to arrive runs betweenPhases: it first
    // decides whether to stop and generates the shared call, then judges and compares the threads'
    // answers to it. Between rounds each thread makes its own calls, and faults are gathered under
    // one mutex and reported after the threads join.
    PhaseBarrier(int nbThreads, Completion completion) : nbThreads_(nbThreads), completion_(std::move(completion)) {}

    // Arrivals are counted under the mutex. The last one of a phase runs the completion while
    // still holding the lock, then resets the count and opens the next generation, so a thread
    // that loops round and arrives again is counted in the new phase, not the one just ended.
    void arrive_and_wait()
    {
        std::unique_lock lock(mutex_);
        // Waiters compare against the generation read on arrival; waiting on it rather than on
        // nbArrived_ keeps spurious wake-ups and the reset to 0 from releasing a thread early.
        const std::uint64_t generation = generation_;
        if (++nbArrived_ == nbThreads_) {
            // The completion runs before any waiter is released, so whatever it writes is seen by
            // every thread once its wait returns.
            completion_();
            nbArrived_ = 0;
            ++generation_;
            // Unlocked before notify_all so that woken threads do not block at once on the mutex.
            lock.unlock();
            allArrived_.notify_all();
            return;
        }
        allArrived_.wait(lock, [&] { return generation_ != generation; });
    }

private:
    const int nbThreads_;
    Completion completion_;
    std::mutex mutex_;
    std::condition_variable allArrived_;
    int nbArrived_ = 0;
    std::uint64_t generation_ = 0;
};

using fuzz::Call;
using fuzz::WorksheetValue;

const double inf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------- random calls

std::uint64_t mix(std::uint64_t x)
{
    // Scrambles a 64-bit value with an add and xor-shift-multiply steps, so that neighbouring
    // inputs such as consecutive indices give widely different outputs. Generator mixes seed,
    // stream and index separately before combining them.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Makes one call from its own random stream, so that any call of a run can be
// made again from (seed, stream, index) alone.
class Generator {
public:
    Generator(std::uint64_t seed, std::uint64_t stream, std::uint64_t index)
        : rng_(mix(mix(seed) ^ mix(stream + 0x1234567ull) ^ mix(index * 0x10001ull + 77)))
    {
    }

    // 8% of calls are throughSamples calls with known answers. The rest pick one of the eleven
    // functions uniformly and hand it to the builder for its argument layout.
    Call next()
    {
        // Cleared first so that expected() is empty for every call except one built by
        // throughSamples, the only builder that fills it.
        expected_.clear();
        if (chance(0.08))
            return throughSamples();
        // The chance that a data cell is replaced by an odd cell, fixed for the whole call: 0 in
        // 70% of calls, 0.02 in 19.5% and 0.3 in 10.5%.
        cellNoise_ = chance(0.7) ? 0 : chance(0.65) ? 0.02 : 0.3;
        static const char* const functions[] = {"Interp1d",    "Interp2d",  "Interp2dTab", "Interp3d",
                                                "Interp4d",    "InterpNd",  "GpRegressNd", "GpVariogram",
                                                "GpStatsNd",   "CsApprox2d", "CsApprox2dTab"};
        const std::string function = functions[integer(0, 10)];
        if (function == "GpVariogram")
            return gpVariogram();
        if (function == "GpStatsNd" || function == "InterpNd" || function == "GpRegressNd")
            return nd(function);
        if (function == "Interp2dTab" || function == "CsApprox2dTab")
            return table(function);
        return perParameter(function);
    }

    // The values the last call must answer, cell by cell (empty: not known).
    [[nodiscard]] const std::vector<double>& expected() const noexcept { return expected_; }

private:
    // A call whose answer is known: the interpolation methods pass through
    // their samples, so targets at the samples give back the samples' values.
    Call throughSamples()
    {
        // nbDim is 1 to 3, with at least nbDim + 2 points and at most 60. The method list grows by
        // values offered only for 1 and 2 dimensions.
        const int nbDim = integer(1, 3);
        const int n = integer(nbDim + 2, 60);
        std::vector<double> methods = {0, 1, 1.5, 1.99, 1.3};
        if (nbDim == 1)
            methods.insert(methods.end(), {-1, -2});
        if (nbDim == 2)
            methods.push_back(-3);
        const double method = methods[static_cast<std::size_t>(integer(0, static_cast<int>(methods.size()) - 1))];
        std::vector<WorksheetValue> x, f;
        for (int k = 0; k < n; ++k) {
            double value = 0;
            for (int d = 0; d < nbDim; ++d) {
                // A point's value is the sum of sin(0.7 * x * (d + 1)) over its coordinates, so it
                // is at most nbDim in size, and the tolerance in differs stays between 1e-6 and
                // 3e-6.
                x.push_back(WorksheetValue::number(uniform(0, 10)));
                value += std::sin(0.7 * x.back().asNumber() * (d + 1));
            }
            f.push_back(WorksheetValue::number(value));
            expected_.push_back(value);
        }
        const auto un = static_cast<std::size_t>(n), ud = static_cast<std::size_t>(nbDim);
        // The same matrix serves as the samples' coordinates and as the targets, so the answer
        // must reproduce f cell for cell.
        const WorksheetValue xValues = WorksheetValue::array(un, ud, std::move(x));
        WorksheetValue subKriging = WorksheetValue::missing();
        // For methods of 1 and above, half the calls pass a neighbour count from nbDim + 1 to n;
        // differs then lets error cells of code 0 pass.
        if (method >= 1 && chance(0.5))
            subKriging = WorksheetValue::number(integer(nbDim + 1, n));
        return Call{"InterpNd",
                    {WorksheetValue::number(method), WorksheetValue::number(integer(0, 1)), xValues,
                     WorksheetValue::array(un, 1, std::move(f)), xValues, subKriging}};
    }

    // ---- primitives
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    // Both bounds are included, so integer(0, 10) has eleven outcomes.
    int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // Half-open: hi itself is never drawn.
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N])
    {
        return items[integer(0, static_cast<int>(N) - 1)];
    }

    // Mostly one of a fixed list of finite values, else, in 2% of draws, infinity, minus infinity
    // or NaN.
    double edgeNumber()
    {
        static const double edges[] = {
            0.0, -0.0, 4.9406564584124654e-324, -4.9406564584124654e-324, 2.2250738585072014e-308,
            1e-300, -1e-300, 1e-12, 2e-12, 0.5, 1 - DBL_EPSILON, 1 + DBL_EPSILON, 1e308, -1e308, DBL_MAX,
            -DBL_MAX, 9e307, -9e307, 1e307, 2e307, 3e307, 9007199254740993.0, 1e15, 1e18, 2147483647.0,
            2147483648.0, -2147483649.0, 4294967296.0, 1e300, -1e300, 1e154, 1.5e154};
        if (chance(0.02))  // another host than Excel may send them
            return pick<double>({inf, -inf, std::numeric_limits<double>::quiet_NaN()});
        return pick(edges);
    }

    std::string shortText()
    {
        static const char* const texts[] = {"1.5", " 2 ", "abc", "1e308", "-0", "TRUE", "#N/A", "inf", "nan",
                                            "0x10", "1,5", "", "\xc3\xa9t\xc3\xa9", "3e-400", "1e400"};
        return pick(texts);
    }

    // 90% short texts. Otherwise a long text, some at or just past the text limits 255 and 32767
    // tested for the two generations.
    std::string text()
    {
        if (chance(0.9))
            return shortText();
        const std::size_t length = static_cast<std::size_t>(pick<int>({255, 256, 1000, 32767, 40000}));
        std::string out(length, 'x');
        // Every 1 to 51 positions a random letter replaces an 'x', so the text is not one repeated
        // character.
        for (std::size_t i = 0; i < length; i += 1 + static_cast<std::size_t>(integer(0, 50)))
            out[i] = static_cast<char>('a' + integer(0, 25));
        return out;
    }

    // Integer 0 to 6, with numbers on the default branch: three sevenths of odd cells are still
    // numbers from edgeNumber, and one seventh each text, logical, error and empty.
    WorksheetValue oddCell()
    {
        switch (integer(0, 6)) {
        case 0: return WorksheetValue::text(text());
        case 1: return WorksheetValue::logical(chance(0.5));
        case 2: return WorksheetValue::error(pick<int>({0, 7, 15, 23, 29, 36, 42, 43}));
        case 3: return WorksheetValue::empty();
        default: return WorksheetValue::number(edgeNumber());
        }
    }

    // A cell holding x, or now and then something else.
    WorksheetValue cell(double x) { return chance(cellNoise_) ? oddCell() : WorksheetValue::number(x); }

    // A number argument: mostly one of the usual values, else anything.
    WorksheetValue numberArgument(std::initializer_list<double> usual)
    {
        // 85% one of the usual values, picked uniformly, so a value listed twice is twice as
        // likely. 8% an edge or uniform number. The last 7% a non-number, a missing argument or a
        // two-cell row.
        const double p = uniform(0, 1);
        if (p < 0.85)
            return WorksheetValue::number(usual.begin()[integer(0, static_cast<int>(usual.size()) - 1)]);
        if (p < 0.93)
            return WorksheetValue::number(chance(0.5) ? edgeNumber() : uniform(-200, 200));
        switch (integer(0, 5)) {
        case 0: return WorksheetValue::text(shortText());
        case 1: return WorksheetValue::logical(chance(0.5));
        case 2: return WorksheetValue::error(pick<int>({7, 15, 42}));
        case 3: return WorksheetValue::empty();
        case 4: return WorksheetValue::missing();
        default: return WorksheetValue::array(1, 2, {WorksheetValue::number(1), WorksheetValue::number(2)});
        }
    }

    // An optional number: left out, empty, one of the usual values, or anything.
    WorksheetValue optionalArgument(std::initializer_list<double> usual)
    {
        // The thresholds give 40% missing, 7% empty, 43% a usual value and 10% an unusual one. The
        // unusual ones include a 1 by 1 array of the first usual value and a two-cell column.
        const double p = uniform(0, 1);
        if (p < 0.4)
            return WorksheetValue::missing();
        if (p < 0.47)
            return WorksheetValue::empty();
        if (p < 0.9)
            return WorksheetValue::number(usual.begin()[integer(0, static_cast<int>(usual.size()) - 1)]);
        switch (integer(0, 4)) {
        case 0: return WorksheetValue::number(edgeNumber());
        case 1: return WorksheetValue::array(1, 1, {WorksheetValue::number(usual.begin()[0])});
        case 2: return WorksheetValue::array(2, 1, {WorksheetValue::number(1), WorksheetValue::number(2)});
        default: return oddCell();
        }
    }

    // 70% up to 30 points, 20% 30 to 100 and 10% 100 to 200. Zero is possible, and line then turns
    // the data into empty cells.
    int nbPoints()
    {
        const double p = uniform(0, 1);
        return p < 0.7 ? integer(0, 30) : p < 0.9 ? integer(30, 100) : integer(100, 200);
    }

    // ---- samples: nbPoints points of nbDim coordinates, and their values
    struct Samples {
        std::vector<std::vector<double>> x;  // x[k][d]
        // f[k] is the value at point k, one per row of x.
        std::vector<double> f;
    };

    Samples samples(int nbDim, int n)
    {
        Samples s;
        s.x.assign(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(nbDim)));
        // Geometry 0, plain uniform, in 40% of calls; the other 60% spread evenly over kinds 1 to
        // 9.
        const int geometry = chance(0.4) ? 0 : integer(1, 9);
        // Scale and offset matter only for geometry 1, which places points at offset + scale * u.
        // An offset such as 1e15 leaves little precision for the spread.
        const double scale = chance(0.5) ? 1 : pick<double>({1e-300, 1e-150, 1e-12, 1e-5, 1e5, 1e12, 1e150, 1e300});
        const double offset = pick<double>({0, 0, 0, 1e15, -1e300, 1e10, 7});
        std::vector<double> direction(static_cast<std::size_t>(nbDim)), centre(direction);
        for (int d = 0; d < nbDim; ++d) {
            direction[d] = uniform(-1, 1);
            centre[d] = uniform(0, 10);
        }
        // Points per side of a regular grid of n points: n = 10 in 2 dimensions gives ceil(3.16) =
        // 4. max(n, 1) and max(1, ...) keep side at 1 or more when n is 0, so the modulo below
        // never divides by zero.
        const int side = std::max(1, static_cast<int>(std::ceil(std::pow(std::max(n, 1), 1.0 / nbDim))));
        for (int k = 0; k < n; ++k) {
            auto& p = s.x[k];
            for (int d = 0; d < nbDim; ++d) {
                switch (geometry) {
                case 0: p[d] = uniform(0, 10); break;
                case 1: p[d] = offset + scale * uniform(0, 10); break;
                case 2: p[d] = integer(0, 20); break;
                case 3: p[d] = centre[d] + direction[d] * uniform(-5, 5); break;  // replaced below: collinear
                case 4: p[d] = centre[d] + pick<double>({1e-10, 1e-6, 1e-13}) * uniform(-1, 1); break;
                case 5: {
                    const double sign = chance(0.5) ? 1 : -1;
                    p[d] = sign * std::pow(10.0, uniform(-300, 300));
                    break;
                }
                // Coordinate d is digit d of k written in base side: with side 4, point 7 is (3,
                // 1).
                case 6: p[d] = (k / static_cast<int>(std::pow(side, d))) % side; break;
                default: p[d] = uniform(0, 10); break;
                }
            }
            if (geometry == 3) {  // every point on one line
                const double t = uniform(-5, 5);
                for (int d = 0; d < nbDim; ++d)
                    p[d] = centre[d] + direction[d] * t;
            }
        }
        if (n > 0) {
            if (geometry == 7) {  // duplicates, exact or within the duplicate tolerance
                // Only earlier points are copied, so point 0 stays as drawn, and the 1e-13 shift
                // moves coordinate 0 alone.
                for (int k = 1; k < n; ++k)
                    if (chance(0.3)) {
                        s.x[k] = s.x[integer(0, k - 1)];
                        if (chance(0.5))
                            s.x[k][0] += 1e-13;
                    }
            } else if (geometry == 8) {  // one parameter constant
                const int d = integer(0, nbDim - 1);
                for (auto& p : s.x)
                    p[d] = 3;
            } else if (geometry == 9 || chance(0.05)) {  // an outlier
                s.x[integer(0, n - 1)][integer(0, nbDim - 1)] = edgeNumber();
            }
        }
        // The values are a sum of sines, a constant, noise, noise of random sign kept away from
        // zero, the sum of the coordinates, or alternating +1 and -1. All are scaled by one
        // amplitude, which may be tiny or huge.
        const int kind = integer(0, 5);
        const double amplitude = pick<double>({1, 1, 1e-310, 1e300, 1e308});
        for (int k = 0; k < n; ++k) {
            const auto& p = s.x[k];
            double v = 0;
            switch (kind) {
            case 0:
                for (int d = 0; d < nbDim; ++d)
                    v += std::sin(0.7 * p[d] * (d + 1));
                break;
            case 1: v = 2.5; break;
            case 2: v = uniform(-1, 1); break;
            case 3: {
                const double sign = chance(0.5) ? 1 : -1;
                v = sign * uniform(0.5, 1);
                break;
            }
            case 4:
                for (int d = 0; d < nbDim; ++d)
                    v += p[d];
                break;
            default: v = k % 2 == 0 ? 1 : -1; break;
            }
            s.f.push_back(amplitude * v);
        }
        return s;
    }

    // A line of n cells (a column, or a row when across is set).
    static WorksheetValue line(std::vector<WorksheetValue> cells, bool across)
    {
        const std::size_t n = cells.size();
        // With no cells the argument becomes one empty cell, so zero points never produce an array
        // with a zero dimension.
        if (n == 0)
            return WorksheetValue::empty();
        return across ? WorksheetValue::array(1, n, std::move(cells)) : WorksheetValue::array(n, 1, std::move(cells));
    }

    // Spoils a data argument's shape now and then.
    WorksheetValue misshapen(WorksheetValue value)
    {
        // Only 1.5% of array arguments are spoiled; single cells are returned as they are.
        if (!chance(0.015) || !value.isArray())
            return value;
        std::vector<WorksheetValue> cells = value.elements();
        switch (integer(0, 2)) {
        case 0:  // transposed
            // The same cells in the same order with the dimensions swapped: for a line this is its
            // transpose, while in a block the cells fall into new places.
            return WorksheetValue::array(value.nbColumns(), value.nbRows(), std::move(cells));
        case 1:  // one cell more
        {
            cells.push_back(WorksheetValue::number(1));
            const std::size_t n = cells.size();
            // The extra cell keeps the line's orientation, so this line is one cell longer than
            // the others.
            return value.nbRows() == 1 ? WorksheetValue::array(1, n, std::move(cells))
                                       : WorksheetValue::array(n, 1, std::move(cells));
        }
        default:  // a block
            // Six cells become 2 by 3; an odd count, or fewer than four cells, gives up the array
            // for the number 1.
            if (const std::size_t n = cells.size(); n % 2 == 0 && n >= 4)
                return WorksheetValue::array(2, n / 2, std::move(cells));
            return WorksheetValue::number(1);
        }
    }

    // A coordinate for a target near the samples' extent in one parameter.
    double near(const Samples& s, int d)
    {
        // 5% of targets are edge numbers. With no samples there is no extent, so the target is a
        // plain uniform value.
        if (chance(0.05))
            return edgeNumber();
        if (s.x.empty())
            return uniform(0, 10);
        double lo = inf, hi = -inf;
        for (const auto& p : s.x) {
            lo = std::min(lo, p[d]);
            hi = std::max(hi, p[d]);
        }
        // 20% sit exactly on some sample's coordinate.
        if (chance(0.2))
            return s.x[integer(0, static_cast<int>(s.x.size()) - 1)][d];
        // t runs 20% past each end: with lo 0 and hi 10, t = 1.1 gives 11. When hi - lo overflows,
        // as from -1e308 to 1e308, or t = 0 meets an infinite span, the value is not finite and lo
        // is used.
        const double t = uniform(-0.2, 1.2);
        const double value = lo + t * (hi - lo);
        return std::isfinite(value) ? value : lo;
    }

    WorksheetValue targetCell(double x)
    {
        // Target cells are spoiled far less often than data cells, at 3% of cellNoise_: never when
        // it is 0, and in 0.9% of cells when it is 0.3.
        if (!chance(cellNoise_ * 0.03))
            return WorksheetValue::number(x);
        // Half of the spoiled targets are odd cells, a quarter are texts (mostly "2.5") and a
        // quarter logicals.
        switch (integer(0, 3)) {
        case 0: return WorksheetValue::text(chance(0.7) ? "2.5" : shortText());
        case 1: return WorksheetValue::logical(chance(0.5));
        default: return oddCell();
        }
    }

    // Target arguments of the per-parameter form: singles, rows and columns
    // forming a grid of at most 12 x 12, now and then a shape that forms none.
    std::vector<WorksheetValue> gridTargets(const Samples& s, int nbDim)
    {
        // Every row-shaped target has nbAcross cells and every column nbDown, so the targets that
        // are lines always span one grid of at most 12 by 12.
        const int nbDown = integer(2, 12), nbAcross = integer(2, 12);
        std::vector<WorksheetValue> targets;
        for (int d = 0; d < nbDim; ++d) {
            // 40% a single cell, 28% a row, 29% a column, and 3% one of six shapes that form no
            // grid or hold no numbers.
            const double p = uniform(0, 1);
            if (p < 0.4) {
                targets.push_back(targetCell(near(s, d)));
            } else if (p < 0.97) {
                const bool across = p < 0.68;
                const int n = across ? nbAcross : nbDown;
                std::vector<WorksheetValue> cells;
                for (int k = 0; k < n; ++k)
                    cells.push_back(targetCell(near(s, d)));
                targets.push_back(line(std::move(cells), across));
            } else {
                switch (integer(0, 5)) {
                case 0: targets.push_back(WorksheetValue::missing()); break;
                case 1: targets.push_back(WorksheetValue::empty()); break;
                case 2: targets.push_back(WorksheetValue::error(42)); break;
                case 3:
                    targets.push_back(WorksheetValue::array(
                        2, 2, {targetCell(near(s, d)), targetCell(near(s, d)), targetCell(1), targetCell(2)}));
                    break;
                case 4: targets.push_back(WorksheetValue::text(text())); break;
                default: {
                    const bool across = chance(0.5);
                    targets.push_back(line({targetCell(near(s, d)), targetCell(near(s, d)), targetCell(0)}, across));
                    break;
                }
                }
            }
        }
        return targets;
    }

    // 5% non-integer or nearly integer methods; otherwise a usual one, with 0 and 1 listed twice
    // to double their weight.
    WorksheetValue method()
    {
        if (chance(0.05))
            return WorksheetValue::number(
                pick<double>({-3.5, -2.5, -1.5, -0.5, 1e-12, -1e-12, 0.99999999, 1.99000001, 99.5, 100.5}));
        return numberArgument({-3, -2, -1, 0, 0, 1, 1.5, 1.99, 1.3, 100});
    }

    WorksheetValue scaling() { return numberArgument({0, 1, 0, 1, -1, 0.7}); }

    // 25% a neighbour count from 1 to n + 3, so sometimes more than there are samples, or a
    // negative fraction. Otherwise an optional argument from usual values that include ±1e308.
    WorksheetValue subKriging(int n)
    {
        if (chance(0.25))
            return WorksheetValue::number(chance(0.6) ? integer(1, n + 3) : -uniform(0.01, 10));
        return optionalArgument({0, 5, 1, -1, 1e308, -1e308, 3});
    }

    // ---- the functions
    Call perParameter(const std::string& function)
    {
        // Interp2d and CsApprox2d take two parameters.
        const int nbDim = function == "Interp1d" ? 1 : function == "Interp3d" ? 3 : function == "Interp4d" ? 4 : 2;
        const bool spline = function == "CsApprox2d";
        const int n = nbPoints();
        const Samples s = samples(nbDim, n);
        const bool across = chance(0.35);
        std::vector<WorksheetValue> data;
        // nbDim + 1 lines of n cells each: one per parameter, then, at d == nbDim, the values. All
        // share one orientation, and each may be spoiled on its own.
        for (int d = 0; d <= nbDim; ++d) {
            std::vector<WorksheetValue> cells;
            for (int k = 0; k < n; ++k)
                cells.push_back(cell(d < nbDim ? s.x[k][d] : s.f[k]));
            data.push_back(misshapen(line(std::move(cells), across)));
        }
        Call call{function, {}};
        // The spline takes three leading numbers instead of a method and scaling, and has no
        // neighbour count at the end.
        if (spline) {
            call.arguments = {numberArgument({1, 2, 3, 3, 5, 5, 10, static_cast<double>(n), n + 1.0, 0}),
                              numberArgument({140, 140, 140, 1, 10, 1000000, 1000001, 0, -3}), scaling()};
        } else {
            call.arguments.push_back(method());
            if (nbDim > 1)
                call.arguments.push_back(scaling());
        }
        for (auto& d : data)
            call.arguments.push_back(std::move(d));
        if (nbDim == 1) {
            // A one-parameter target is one block: each dimension is 1 half the time, else 1 to
            // 12.
            const int nbRows = chance(0.5) ? 1 : integer(1, 12), nbColumns = chance(0.5) ? 1 : integer(1, 12);
            // 8% of such calls give no target at all, only missing or empty.
            if (chance(0.08)) {
                call.arguments.push_back(chance(0.5) ? WorksheetValue::missing() : WorksheetValue::empty());
            } else {
                std::vector<WorksheetValue> cells;
                for (int k = 0; k < nbRows * nbColumns; ++k)
                    cells.push_back(targetCell(near(s, 0)));
                // A 1 by 1 target is passed as the bare cell, not as an array.
                call.arguments.push_back(nbRows * nbColumns == 1
                                             ? cells.front()
                                             : WorksheetValue::array(static_cast<std::size_t>(nbRows),
                                                                     static_cast<std::size_t>(nbColumns),
                                                                     std::move(cells)));
            }
        } else {
            for (auto& t : gridTargets(s, nbDim))
                call.arguments.push_back(std::move(t));
        }
        if (!spline)
            call.arguments.push_back(subKriging(n));
        return trimmed(std::move(call));
    }

    // A table: one row of first-parameter values, one column of second, R x C values.
    Call table(const std::string& function)
    {
        // nbRows and nbColumns run from 1 to 12 each. The first-parameter axis runs across the top
        // with nbColumns values, and the second down the side with nbRows.
        const int nbRows = integer(1, 12), nbColumns = integer(1, 12);
        const auto axis = [&](int n) {
            std::vector<double> values;
            // 40% evenly spaced from 0; otherwise unsorted, descending, each value twice (k / 2),
            // a last value from edgeNumber, or squares.
            const int kind = chance(0.4) ? 0 : integer(1, 5);
            const double scale = chance(0.7) ? 1 : pick<double>({1e-300, 1e300, 1e-12, 1e-5});
            for (int k = 0; k < n; ++k) {
                switch (kind) {
                case 0: values.push_back(scale * k); break;
                case 1: values.push_back(scale * uniform(0, 10)); break;                     // unsorted
                case 2: values.push_back(scale * (n - k)); break;                           // descending
                case 3: values.push_back(scale * (k / 2)); break;                           // repeated
                case 4: values.push_back(k == n - 1 ? edgeNumber() : scale * k); break;  // an extreme end
                default: values.push_back(scale * k * k); break;
                }
            }
            return values;
        };
        const std::vector<double> x0 = axis(nbColumns), x1 = axis(nbRows);
        std::vector<WorksheetValue> x0Cells, x1Cells, fCells;
        for (const double x : x0)
            x0Cells.push_back(cell(x));
        for (const double x : x1)
            x1Cells.push_back(cell(x));
        // The table values are a smooth surface, a constant or noise, scaled by one amplitude.
        const double amplitude = pick<double>({1, 1, 1e300, 1e-310});
        const int kind = integer(0, 2);
        for (int r = 0; r < nbRows; ++r)
            for (int c = 0; c < nbColumns; ++c)
                fCells.push_back(cell(amplitude * (kind == 0   ? std::sin(0.3 * c) + 0.1 * r * r
                                                   : kind == 1 ? 4.0
                                                               : uniform(-1, 1))));
        // Every (x0, x1) pair of the table in one Samples, used only by near() to place targets; f
        // is left empty.
        Samples s;  // the table's points, for targets near them
        for (const double b : x1)
            for (const double a : x0)
                s.x.push_back({a, b});
        Call call{function, {}};
        if (function == "CsApprox2dTab")
            call.arguments = {numberArgument({1, 2, 3, 3, 5, 5, static_cast<double>(nbRows * nbColumns), 0}),
                              numberArgument({140, 140, 140, 1, 10, 1000000, 1000001, 0}), scaling()};
        else
            call.arguments = {method(), scaling()};
        // x0 as a row, x1 as a column and f as an nbRows by nbColumns block, each possibly
        // spoiled.
        call.arguments.push_back(misshapen(line(std::move(x0Cells), true)));
        call.arguments.push_back(misshapen(line(std::move(x1Cells), false)));
        call.arguments.push_back(misshapen(WorksheetValue::array(static_cast<std::size_t>(nbRows),
                                                                 static_cast<std::size_t>(nbColumns),
                                                                 std::move(fCells))));
        for (auto& t : gridTargets(s, 2))
            call.arguments.push_back(std::move(t));
        // Only Interp2dTab ends with a neighbour count, drawn against the table's R * C points.
        if (function == "Interp2dTab")
            call.arguments.push_back(subKriging(nbRows * nbColumns));
        return trimmed(std::move(call));
    }

    // InterpNd, GpRegressNd, GpStatsNd: one matrix of parameters, points by rows or by columns.
    Call nd(const std::string& function)
    {
        const int nbDim = integer(1, 5);
        // At least one point, since max(1, ...) replaces a draw of 0.
        const int n = std::max(1, nbPoints());
        const Samples s = samples(nbDim, n);
        // In 60% of calls each point is one row of the parameter matrix, otherwise one column. f
        // runs along the points: a column when points are rows.
        const bool byRows = chance(0.6);
        std::vector<WorksheetValue> xCells, fCells;
        const auto un = static_cast<std::size_t>(n), ud = static_cast<std::size_t>(nbDim);
        // Cells are filled row-major for either shape: n by nbDim takes s.x[i][j], and nbDim by n
        // takes s.x[j][i].
        for (std::size_t i = 0; i < (byRows ? un : ud); ++i)
            for (std::size_t j = 0; j < (byRows ? ud : un); ++j)
                xCells.push_back(cell(byRows ? s.x[i][j] : s.x[j][i]));
        for (const double f : s.f)
            fCells.push_back(cell(f));
        WorksheetValue xValues = misshapen(byRows ? WorksheetValue::array(un, ud, std::move(xCells))
                                                  : WorksheetValue::array(ud, un, std::move(xCells)));
        WorksheetValue fValues = misshapen(line(std::move(fCells), !byRows));
        // With one point, f is reduced to its first cell, passed bare.
        if (n == 1)
            fValues = fValues.isArray() ? fValues.elements().front() : fValues;

        Call call{function, {}};
        if (function == "GpStatsNd") {
            // 3% of class counts are one of six fixed unusual values. Otherwise 80% are 1 to 30
            // and 20% one of 0, -1, 100 and 1000.
            const double nbClass =
                chance(0.03) ? pick<double>({65535, 65536, 2147483647.0, -2147483648.0, 5.9, -0.5})
                             : static_cast<double>(chance(0.8) ? integer(1, 30) : pick<int>({0, -1, 100, 1000}));
            // GpStatsNd takes no targets: only the class count, scaling, x and f.
            call.arguments = {chance(0.95) ? WorksheetValue::number(nbClass) : numberArgument({3}), scaling(),
                              std::move(xValues), std::move(fValues)};
            return trimmed(std::move(call));
        }
        // InterpNd starts with a method; GpRegressNd starts with a variogram model and has
        // per-point errors after f.
        if (function == "InterpNd")
            call.arguments = {method(), scaling(), std::move(xValues), std::move(fValues)};
        else
            call.arguments = {variogram(), scaling(), std::move(xValues), std::move(fValues), errValues(n, byRows)};

        // Targets: m points by rows or by columns, one cell, or a shape that fits none.
        const int m = integer(1, 12);
        // 10% one cell, 50% m points by rows, 33% by columns, 7% one of four fixed shapes.
        const double p = uniform(0, 1);
        std::vector<WorksheetValue> starCells;
        WorksheetValue xStar;
        if (p < 0.1) {
            xStar = targetCell(near(s, 0));
        } else if (p < 0.93) {
            const bool starByRows = p < 0.6;
            // starCells is filled point by point at index i * nbDim + d. For the column form it is
            // regrouped parameter by parameter: with nbDim 2 and m 3, p0d0 p0d1 p1d0 ... becomes
            // p0d0 p1d0 p2d0 p0d1 ...
            for (int i = 0; i < m; ++i)
                for (int d = 0; d < nbDim; ++d)
                    starCells.push_back(targetCell(near(s, d)));
            if (!starByRows) {  // column i is point i
                std::vector<WorksheetValue> transposed;
                for (int d = 0; d < nbDim; ++d)
                    for (int i = 0; i < m; ++i)
                        transposed.push_back(starCells[static_cast<std::size_t>(i * nbDim + d)]);
                starCells = std::move(transposed);
            }
            xStar = starByRows ? WorksheetValue::array(static_cast<std::size_t>(m), ud, std::move(starCells))
                               : WorksheetValue::array(ud, static_cast<std::size_t>(m), std::move(starCells));
            // m = 1 with nbDim = 1 gives one element, which is passed as the bare cell.
            if (xStar.elements().size() == 1)
                xStar = xStar.elements().front();
        } else {
            xStar = pick<WorksheetValue>({WorksheetValue::missing(), WorksheetValue::empty(),
                                          WorksheetValue::row({1, 2, 3, 4, 5, 6, 7}),
                                          WorksheetValue::array(2, 2, {targetCell(1), targetCell(2), targetCell(3),
                                                                       targetCell(4)})});
        }
        call.arguments.push_back(std::move(xStar));
        if (function == "InterpNd") {
            call.arguments.push_back(subKriging(n));
        } else {
            // GpRegressNd then takes three variogram parameters chosen to suit the model in its
            // first argument, and CalcError.
            for (auto& a : variogramParameters(call.arguments.front(), true))
                call.arguments.push_back(std::move(a));
            call.arguments.push_back(optionalArgument({1, 0, 1e-12, 2e-12, -1}));  // CalcError
        }
        return trimmed(std::move(call));
    }

    WorksheetValue errValues(int n, bool byRows)
    {
        // 55% one number for all points, 35% a line of n per-point values laid out like f, and 10%
        // an odd cell.
        const double p = uniform(0, 1);
        if (p < 0.55)
            return WorksheetValue::number(pick<double>({0, 0, 0.01, 1, 1e-300, 1e300, -1}));
        if (p < 0.9) {
            std::vector<WorksheetValue> cells;
            for (int k = 0; k < n; ++k)
                cells.push_back(cell(chance(0.5) ? 0.0 : uniform(0, 0.5)));
            return misshapen(line(std::move(cells), !byRows));
        }
        return oddCell();
    }

    // The first four values are listed twice, to weigh them over 10.7, 0 and 7.
    WorksheetValue variogram() { return numberArgument({3, 5, 9, 10, 3, 5, 9, 10, 10.7, 0, 7}); }

    // RangeOrBeta, SillOrAlpha, Nugget: mostly usable for the model, else anything.
    std::vector<WorksheetValue> variogramParameters(const WorksheetValue& model, bool optional)
    {
        // The power form is chosen when the model's integer part is 10, so 10.7 counts too.
        const bool power = model.isNumber() && std::trunc(model.asNumber()) == 10;
        const auto one = [&](std::initializer_list<double> usable, std::initializer_list<double> any) {
            // Only in the optional form with the power model are the first two parameters left
            // out, in 30% of draws.
            if (optional && power && chance(0.3))
                return WorksheetValue::missing();  // fitted to the samples
            // Otherwise 80% a usable value and 20% anything numberArgument or optionalArgument
            // gives.
            if (chance(0.8))
                return WorksheetValue::number(usable.begin()[integer(0, static_cast<int>(usable.size()) - 1)]);
            return optional ? optionalArgument(any) : numberArgument(any);
        };
        std::vector<WorksheetValue> parameters;
        if (power) {
            parameters.push_back(one({1, 1.5, 1.99, 1.2}, {2, 0.5, 1e-300, -1, 1e300}));
            parameters.push_back(one({1, 0.5, 2, 1e-3}, {1e300, 1e-300, -1, 0}));
        } else {
            parameters.push_back(one({1, 2, 5, 0.5, 10}, {1e-300, 1e300, -1, 0, 1e154}));
            parameters.push_back(one({1, 2, 3}, {1e300, 1e-300, -1, 0, 0.5}));
        }
        // The third parameter is missing half the time; otherwise it is mostly 0, 0.1 or 0.5.
        parameters.push_back(chance(0.5) ? WorksheetValue::missing()
                                         : WorksheetValue::number(chance(0.8) ? pick<double>({0, 0.1, 0.5})
                                                                              : edgeNumber()));
        return parameters;
    }

    Call gpVariogram()
    {
        // GpVariogram takes the model and one number, then the three parameters as required
        // arguments.
        Call call{"GpVariogram", {variogram(), numberArgument({0, 1, 0.5, 2, 3, -1, 1e300, 1e-300, 1e154})}};
        for (auto& a : variogramParameters(call.arguments.front(), false))
            call.arguments.push_back(std::move(a));
        return trimmed(std::move(call));
    }

    // Now and then the last argument is left out, as a user may (mostly an
    // optional one).
    Call trimmed(Call call)
    {
        const fuzz::Signature* signature = fuzz::signature(call.function);
        const bool optional = signature->arguments.back().kind == fuzz::ArgumentKind::optional;
        // Only the last argument is ever dropped, and at most once: in 10% of calls when it is
        // optional, and in 1% when it is required.
        if (chance(optional ? 0.1 : 0.01))
            call.arguments.pop_back();
        return call;
    }

    // Each Generator has its own engine, so calls on different threads need no lock and do not
    // depend on scheduling.
    std::mt19937_64 rng_;
    // Set by next() for each call except throughSamples, which makes no noisy cells.
    double cellNoise_ = 0;
    std::vector<double> expected_;
};

// ---------------------------------------------------------------- settings

std::uint64_t environmentNumber(const char* name, std::uint64_t fallback)
{
    const char* text = std::getenv(name);
    // Base 0 accepts decimal, 0x hexadecimal or leading-0 octal. An unset or empty variable gives
    // the fallback, and text with no digits gives 0.
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : fallback;
}

struct Settings {
    std::uint64_t seed = environmentNumber("TAVLERA_FUZZ_SEED", 20260314);
    // Whole seconds only, since the value is parsed as an integer; 0 selects the round count
    // instead.
    double seconds = static_cast<double>(environmentNumber("TAVLERA_FUZZ_SECONDS", 0));
    std::uint64_t nbRounds = environmentNumber("TAVLERA_FUZZ_ROUNDS", 800);
    // At least 2, so the shared call is always compared between two threads.
    int nbThreads = static_cast<int>(std::max<std::uint64_t>(2, environmentNumber("TAVLERA_FUZZ_THREADS", 4)));
    // With the default 4 threads each round makes 4 shared and 4 * 6 private calls, 28 in all, and
    // 800 rounds give 22400 calls.
    static constexpr int nbPrivateCallsPerRound = 6;
};

// The stream of the calls that every thread makes at once.
constexpr std::uint64_t sharedStream = 1000;

// ---------------------------------------------------------------- the run

class Fuzz : public hosttest::TavleraTest {
protected:
    std::string context(std::uint64_t stream, std::uint64_t index) const
    {
        return std::string(GetParam()) + " seed " + std::to_string(settings.seed) + " stream " +
               std::to_string(stream) + " index " + std::to_string(index);
    }

    // The call under the watchdog; its answer.
    std::optional<WorksheetValue> watchedCall(const Call& call, const std::string& where)
    {
        const auto guard = watchdog.watch(call, where);
        return excel->call(call.function, call.arguments).value;
    }

    void record(const std::string& where, const Call& call, const std::string& fault)
    {
        // faultLock guards the fault list and count. The log file is appended while holding it, so
        // lines from different threads do not interleave.
        const std::lock_guard guard(faultLock);
        ++nbFaults;
        if (const char* log = std::getenv("TAVLERA_FUZZ_LOG"))
            std::ofstream(log, std::ios::app) << where << ": " << call.function << " answered " << fault << "\n"
                                              << fuzz::callLine(call) << "\n";
        // Only the first 20 faults are kept for the report, with call lines over 4000 characters
        // cut. nbFaults and the log still take every fault.
        if (faults.size() < 20) {
            std::string line = fuzz::callLine(call);
            if (line.size() > 4000)
                line = line.substr(0, 4000) + " ... (replay with TAVLERA_FUZZ_REPLAY)";
            faults.push_back(where + ": " + call.function + " answered " + fault + "\n  " + line);
        }
    }

    void judged(const Call& call, const std::optional<WorksheetValue>& answer, const std::string& where,
                const std::vector<double>& expected = {})
    {
        {
            const std::lock_guard guard(faultLock);
            // Per function, a text answer counts as a message, and anything else, including no
            // answer, counts as a result.
            auto& [nbResults, nbMessages] = tally[call.function];
            ++(answer && answer->isText() ? nbMessages : nbResults);
            // Messages are grouped by their first 60 characters, so texts that differ only further
            // on count together.
            if (answer && answer->isText())
                ++messages[call.function + ": " + answer->asText().substr(0, 60)];
        }
        // The lock is released before judging, so judging runs on all threads at once. differs is
        // checked only when judge found nothing, so one answer gives at most one fault.
        if (const auto fault = fuzz::judge(call, answer, excel->isNewGeneration()))
            record(where, call, *fault);
        else if (const auto wrong = differs(call, answer, expected))
            record(where, call, *wrong);
    }

    // A fault when a result of known values has others.
    static std::optional<std::string> differs(const Call& call, const std::optional<WorksheetValue>& answer,
                                              const std::vector<double>& expected)
    {
        if (expected.empty())
            return std::nullopt;
        // Kriging may refuse samples that lie almost together: its system is then
        // too near singular to solve, and saying so is a right answer. Over the
        // nearest samples the refusal concerns one target: its cell shows #NULL!.
        if (answer && answer->isText() && answer->asText().starts_with("#ERROR: singular Kriging matrix"))
            return std::nullopt;
        // Only throughSamples fills expected, and its first argument is always a number, so
        // asNumber reads a number here.
        const bool localKriging = call.arguments[0].asNumber() >= 1 && call.arguments.size() > 5 &&
                                  call.arguments[5].isNumber();
        // The answer must be an array with exactly one cell per sample; anything else is a fault,
        // shown cut to 200 characters.
        if (!answer || !answer->isArray() || answer->elements().size() != expected.size())
            return "no result where the values are known: " +
                   (answer ? xlhost::format(*answer).substr(0, 200) : std::string("(none)"));
        // The tolerance is 1e-6 times the largest |expected|, and never below 1e-6: with values up
        // to 2.5, a cell may be off by 2.5e-6.
        double scale = 1;
        for (const double x : expected)
            scale = std::max(scale, std::abs(x));
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const WorksheetValue& cell = answer->elements()[k];
            if (localKriging && cell.kind() == WorksheetValue::Kind::error && cell.errorCode() == 0)
                continue;
            if (!cell.isNumber() || std::abs(cell.asNumber() - expected[k]) > 1e-6 * scale)
                return "cell " + std::to_string(k) + " = " + xlhost::format(cell) + " at a sample whose value is " +
                       xlhost::format(WorksheetValue::number(expected[k]));
        }
        return std::nullopt;
    }

    Settings settings;
    fuzz::Watchdog watchdog{fuzz::callLimit(15)};
    // Guards faults, nbFaults, tally and messages, which all threads update.
    std::mutex faultLock;
    std::vector<std::string> faults;
    std::int64_t nbFaults = 0;
    std::map<std::string, std::pair<int, int>> tally;  // per function: results, messages
    std::map<std::string, int> messages;
};

// Random calls on several threads; at each round first one call that every
// thread makes at once, whose answers must agree, then calls of each
// thread's own stream.
TEST_P(Fuzz, RandomCallsGiveDocumentedAnswersOnEveryThread)
{
    // Replay mode: one call from TAVLERA_FUZZ_REPLAY, where "2:15" gives stream 2 and index 15. It
    // is made on this thread alone with the same judge, and no rounds or threads run.
    if (const char* replay = std::getenv("TAVLERA_FUZZ_REPLAY")) {
        const std::string text = replay;
        const std::uint64_t stream = std::strtoull(text.c_str(), nullptr, 10);
        // Without a colon, find gives npos, npos + 1 wraps to 0, and the index is read from the
        // whole text, so it equals the stream.
        const std::uint64_t index = std::strtoull(text.substr(text.find(':') + 1).c_str(), nullptr, 10);
        Generator generator(settings.seed, stream, index);
        const Call call = generator.next();
        std::printf("%s\n", fuzz::callLine(call).c_str());
        std::fflush(stdout);  // the watchdog ends a call that hangs without flushing
        const auto answer = watchedCall(call, context(stream, index));
        std::printf("answer: %s\n", answer ? xlhost::format(*answer).substr(0, 2000).c_str() : "(none)");
        judged(call, answer, context(stream, index), generator.expected());
        for (const std::string& fault : faults)
            ADD_FAILURE() << fault;
        return;
    }

    const int nbThreads = settings.nbThreads;
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t round = 0;
    bool stop = false;
    Call shared;
    std::vector<double> sharedExpected;
    // One slot per thread. Each is written only by its own thread and read only in the phase-1
    // completion.
    std::vector<std::optional<WorksheetValue>> sharedAnswers(static_cast<std::size_t>(nbThreads));
    std::atomic<std::int64_t> nbCalls{0};
    // 0 before the shared call and 1 after it; betweenPhases flips it each time the barrier
    // completes.
    int phase = 0;
    // Runs on the last thread to arrive, while the barrier holds its mutex. So shared,
    // sharedExpected, stop and round are written by one thread at a time, and the others read them
    // after their wait returns.
    const auto betweenPhases = [&]() noexcept {
        if (phase == 0) {
            // The stop test runs only at the start of a round, so a timed run finishes the round
            // under way and may pass its time by one round.
            stop = settings.seconds > 0
                       ? std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(settings.seconds)
                       : round >= settings.nbRounds;
            if (!stop) {
                // The shared call comes from stream 1000 at index round, so every thread gets the
                // same call, and a replay of that stream and index rebuilds it.
                Generator generator(settings.seed, sharedStream, round);
                shared = generator.next();
                sharedExpected = generator.expected();
            }
        } else {
            const std::string where = context(sharedStream, round);
            // Thread 0's answer is judged, then every other answer must equal it; only the first
            // difference of a round is recorded.
            judged(shared, sharedAnswers[0], where, sharedExpected);
            for (int t = 1; t < nbThreads; ++t)
                if (sharedAnswers[static_cast<std::size_t>(t)] != sharedAnswers[0]) {
                    const auto& other = sharedAnswers[static_cast<std::size_t>(t)];
                    record(where, shared,
                           "differently on two threads at once: " +
                               (sharedAnswers[0] ? xlhost::format(*sharedAnswers[0]).substr(0, 300) : "(none)") +
                               " and " + (other ? xlhost::format(*other).substr(0, 300) : "(none)"));
                    break;
                }
            // round advances only after this round's answers are judged; it is also the round
            // count printed at the end.
            ++round;
        }
        phase = 1 - phase;
    };
    PhaseBarrier sync(nbThreads, betweenPhases);

    std::vector<std::thread> threads;
    for (int t = 0; t < nbThreads; ++t) {
        threads.emplace_back([&, t] {
            const auto stream = static_cast<std::uint64_t>(t);
            for (std::uint64_t myRound = 0;; ++myRound) {
                // Phase 0: every thread waits here until the shared call exists.
                sync.arrive_and_wait();
                // Every thread reads the same stop after the same completion, so all leave
                // together. One leaving alone would leave the others waiting at the barrier
                // forever.
                if (stop)
                    break;
                // myRound keeps step with round, since no thread can start a round before all have
                // ended the one before.
                sharedAnswers[static_cast<std::size_t>(t)] = watchedCall(shared, context(sharedStream, myRound));
                ++nbCalls;
                // Phase 1: the completion judges the shared answers only after every slot is
                // written.
                sync.arrive_and_wait();
                // The private calls are not synchronised; a thread that ends them early waits at
                // the next phase 0.
                for (int k = 0; k < Settings::nbPrivateCallsPerRound; ++k) {
                    // Private calls of stream t are numbered 0, 1, 2, ... with no gap: round 3,
                    // call 2 is index 20.
                    const std::uint64_t index = myRound * Settings::nbPrivateCallsPerRound + static_cast<unsigned>(k);
                    Generator generator(settings.seed, stream, index);
                    const Call call = generator.next();
                    const std::string where = context(stream, index);
                    judged(call, watchedCall(call, where), where, generator.expected());
                    ++nbCalls;
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::printf("fuzz %s: seed %llu, %lld calls in %llu rounds on %d threads, %.1f s, %lld faults\n", GetParam(),
                static_cast<unsigned long long>(settings.seed), static_cast<long long>(nbCalls.load()),
                static_cast<unsigned long long>(round), nbThreads,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                static_cast<long long>(nbFaults));
    for (const auto& [function, counts] : tally)
        std::printf("  %-14s %6d results %6d messages\n", function.c_str(), counts.first, counts.second);
    if (std::getenv("TAVLERA_FUZZ_VERBOSE") != nullptr)
        for (const auto& [message, count] : messages)
            std::printf("  %6d  %s\n", count, message.c_str());
    for (const std::string& fault : faults)
        ADD_FAILURE() << fault;
    EXPECT_EQ(nbFaults, 0);
    EXPECT_EQ(excel->nbUnfreedValues(), 0);
}

INSTANTIATE_FOR_BOTH_GENERATIONS(Fuzz);

// Faults the fuzz test found, each shrunk to a small call (a script line, as a
// failing run prints it), with what went wrong.
struct Regression {
    // The test name, printed by PrintTo and used in the instantiated test names.
    const char* name;
    // A call line in the form fuzz::parseCallLine reads and a failing run prints.
    const char* line;
};

const Regression regressions[] = {
    // Samples 0..40 in a row with outliers in both parameters (x0 1e308 and
    // -1e300, x1 2e307): the spline's search for data around a cell never ends.
    {"SplineWithOutliersInBothParameters",
         "call CsApprox2d n:1 n:1 n:0 m:1:41:n:0|n:1|n:1e+308|n:3|n:4|n:5|n:6|n:7|n:8|n:9|n:10|n:11|n:12|n:13|"
         "n:14|n:15|n:16|n:17|n:18|n:19|n:20|n:21|n:22|n:23|n:24|n:25|n:26|n:27|n:28|n:29|n:30|n:31|n:32|n:33|"
         "n:34|n:-1.0000000000000001e+300|n:36|n:37|n:38|n:39|n:40 m:1:41:n:0|n:1|n:2|n:3|n:4|n:5|n:6|n:7|n:8|"
         "n:9|n:10|n:11|n:12|n:13|n:14|n:15|n:16|n:17|n:18|n:2e+307|n:20|n:21|n:22|n:23|n:24|n:25|n:26|n:27|n:28|"
         "n:29|n:30|n:31|n:32|n:33|n:34|n:35|n:36|n:37|n:38|n:39|n:40 m:1:41:n:0|n:1|n:2|n:3|n:4|n:5|n:6|n:7|n:8|"
         "n:9|n:10|n:11|n:12|n:13|n:14|n:15|n:16|n:17|n:18|n:19|n:20|n:21|n:22|n:23|n:24|n:25|n:26|n:27|n:28|n:29|"
         "n:30|n:31|n:32|n:33|n:34|n:35|n:36|n:37|n:38|n:39|n:40 n:2 n:2"},
};

// Lets googletest print a Regression by its name in messages instead of its raw bytes.
void PrintTo(const Regression& regression, std::ostream* out)
{
    *out << regression.name;
}

// The parameter is a generation name and one regression; every regression runs in both
// generations.
class FuzzRegression : public ::testing::TestWithParam<std::tuple<const char*, Regression>> {};

TEST_P(FuzzRegression, AnswersAsDocumented)
{
    const auto& [version, regression] = GetParam();
    // A host of its own rather than a fixture's, with the add-in loaded before the single call and
    // removed after it.
    xlhost::ExcelHost excel(version);
    excel.loadAddIn(TAVLERA_ADDIN);
    fuzz::Watchdog watchdog(fuzz::callLimit(15));
    const Call call = fuzz::parseCallLine(regression.line);
    const std::string where = std::string(version) + " " + regression.name;
    std::optional<WorksheetValue> answer;
    {
        // The guard lives only as long as the call, so the watchdog stops watching before the
        // answer is judged.
        const auto guard = watchdog.watch(call, where);
        answer = excel.call(call.function, call.arguments).value;
    }
    const auto fault = fuzz::judge(call, answer, excel.isNewGeneration());
    // The streamed *fault is evaluated only when the expectation fails, that is, when fault holds
    // a value.
    EXPECT_FALSE(fault) << where << ": " << call.function << " answered " << *fault;
    excel.removeAddIn();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FuzzRegression,
    ::testing::Combine(::testing::Values(hosttest::newGeneration, hosttest::oldGeneration),
                       ::testing::ValuesIn(regressions)),
    [](const ::testing::TestParamInfo<FuzzRegression::ParamType>& info) {
        // Names each test after the regression and its generation, for example
        // SplineWithOutliersInBothParameters_Excel2003.
        return std::string(std::get<1>(info.param).name) +
               (std::string(std::get<0>(info.param)) == hosttest::newGeneration ? "_Excel2007AndLater"
                                                                                 : "_Excel2003");
    });

} // namespace
