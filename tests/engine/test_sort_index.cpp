/*
 * Tests sortIndex, which reorders an inclusive range of an index array by the keys the index
 * entries point at, against referenceSort, a std::sort on the tuple (NaN flag, key, index).
 * keyPattern builds key columns by name, and sorted and referenceSorted run both sorts on an
 * identity index, so each test compares two index vectors. Further tests sort a range inside a
 * shuffled index, and run sortIndex under AllocationFailureScope with nbLiveEngineBlocks to check
 * that refused work space changes neither the order nor the count of live blocks.
 */
#include "engine/memory.h"
#include "engine/sort_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Index = std::vector<std::int32_t>;

// The order every input must end in: by key, NaN keys after every number,
// then by index.
void referenceSort(const double* key, std::int32_t* index, std::int32_t first, std::int32_t last)
{
    // The tuple puts NaN keys last, since false < true, and gives them the key 0.0 so the
    // comparison never involves NaN; the index breaks every tie, so there is a single correct
    // order.
    const auto rank = [key](std::int32_t i) {
        const bool isNan = std::isnan(key[i]);
        return std::make_tuple(isNan, isNan ? 0.0 : key[i], i);
    };
    // last is inclusive, hence the + 1.
    std::sort(index + first, index + last + 1, [&](std::int32_t a, std::int32_t b) { return rank(a) < rank(b); });
}

Index identity(std::size_t n)
{
    Index index(n);
    std::iota(index.begin(), index.end(), 0);
    return index;
}

Index sorted(const std::vector<double>& key)
{
    Index index = identity(key.size());
    // The range is inclusive, so it ends at size - 1.
    sortIndex(key.data(), index.data(), 0, static_cast<std::int32_t>(key.size()) - 1);
    return index;
}

Index referenceSorted(const std::vector<double>& key)
{
    Index index = identity(key.size());
    referenceSort(key.data(), index.data(), 0, static_cast<std::int32_t>(key.size()) - 1);
    return index;
}

// Key patterns: what a worksheet column usually holds, and what each route
// of the sort takes (monotone keys, ties, signed zeros, NaN).
std::vector<double> keyPattern(const std::string& name, std::size_t n, std::mt19937& random)
{
    // Zero-filled, so a name matching no branch below gives all-zero keys.
    std::vector<double> key(n);
    std::uniform_real_distribution<double> uniform(-1, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<double>(i);
        // Each branch draws from the shared generator only if it uses it, so a key set depends on
        // the patterns drawn before it.
        if (name == "random")
            key[i] = uniform(random);
        else if (name == "few values")
            key[i] = static_cast<double>(random() % 5);
        else if (name == "ascending")
            key[i] = x;
        else if (name == "descending")
            key[i] = -x;
        else if (name == "ascending pairs")
            key[i] = std::floor(x / 2);
        else if (name == "descending pairs")
            key[i] = -std::floor(x / 2);
        else if (name == "ascending runs of 7")
            key[i] = std::floor(x / 7);
        else if (name == "all equal")
            key[i] = 3;
        else if (name == "organ pipe")
            key[i] = std::min(x, static_cast<double>(n) - x);
        else if (name == "sawtooth")
            key[i] = static_cast<double>(i % 37);
        else if (name == "ascending, last smallest")
            key[i] = i + 1 == n ? -1 : x;
        else if (name == "ascending, one tie")
            key[i] = i == n / 2 ? x - 1 : x;
        else if (name == "descending, one tie")
            key[i] = i == n / 3 ? -(x - 1) : -x;
        else if (name == "nearly ascending")
            key[i] = x + 20 * uniform(random);
        else if (name == "rounded ascending")
            key[i] = std::round(x / 3 + 2 * uniform(random));
        else if (name == "signed zeros")
            key[i] = i % 3 == 0 ? 0.0 : (i % 3 == 1 ? -0.0 : uniform(random));
        else if (name == "some NaN")
            key[i] = i % 11 == 4 ? nan : static_cast<double>(random() % 9);
        else if (name == "infinities")
            key[i] = i % 5 == 0 ? std::numeric_limits<double>::infinity()
                                : (i % 5 == 1 ? -std::numeric_limits<double>::infinity() : x);
    }
    return key;
}

// These strings must match keyPattern's branches exactly.
const char* const patternNames[] = {
    "random",           "few values",         "ascending",           "descending",
    "ascending pairs",  "descending pairs",   "ascending runs of 7", "all equal",
    "organ pipe",       "sawtooth",           "ascending, last smallest",
    "ascending, one tie", "descending, one tie", "nearly ascending",  "rounded ascending",
    "signed zeros",     "some NaN",           "infinities",
};

} // namespace

TEST(SortIndex, WorkedOrders)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Keys 1 sit at indices 1 and 3 and keys 2 at 0 and 2; equal keys keep index order.
    EXPECT_EQ(sorted({2, 1, 2, 1}), (Index{1, 3, 0, 2}));
    EXPECT_EQ(sorted({5, 5, 5}), (Index{0, 1, 2}));
    // Numbers first (0 at index 3, then 1 at index 1), then the NaN keys by index.
    EXPECT_EQ(sorted({nan, 1, nan, 0}), (Index{3, 1, 0, 2}));
    // -0.0 and 0.0 compare equal, so after -1 at index 2 they go by index.
    EXPECT_EQ(sorted({0.0, -0.0, -1}), (Index{2, 0, 1}));
}

TEST(SortIndex, SinglePositionAndEmptyRangeLeaveTheIndexAlone)
{
    const double key[] = {3, 1, 2};
    Index index{2, 0, 1};
    // first == last is one position; the next call has first > last, an empty range.
    sortIndex(key, index.data(), 1, 1);
    sortIndex(key, index.data(), 2, 1);
    EXPECT_EQ(index, (Index{2, 0, 1}));
}

// Every pattern at sizes on both sides of the internal thresholds (the sort
// in place of short ranges, the radix sort's buckets finished by insertion),
// up to sizes where the radix sort goes several bytes deep.
TEST(SortIndex, GivesTheOrderOfKeyAndIndexForEveryPattern)
{
    // A fixed seed makes a failing pattern and size reproducible.
    std::mt19937 random(20240611);
    const std::size_t sizes[] = {2, 3, 5, 16, 33, 48, 49, 50, 64, 65, 97, 200, 513, 1000, 4099, 100000};
    for (const char* name : patternNames)
        for (std::size_t n : sizes) {
            const std::vector<double> key = keyPattern(name, n, random);
            EXPECT_EQ(sorted(key), referenceSorted(key)) << name << ", n = " << n;
        }
}

TEST(SortIndex, GivesTheOrderOfKeyAndIndexForRandomMixtures)
{
    // Runs of ascending, descending and equal keys of random lengths and
    // values, each run drawn from a narrow set so that runs tie with each other.
    std::mt19937 random(99);
    for (int trial = 0; trial < 150; ++trial) {
        // n runs from 50 to 1549.
        const std::size_t n = 50 + random() % 1500;
        std::vector<double> key;
        while (key.size() < n) {
            const std::size_t length = 1 + random() % 200;
            const int kind = static_cast<int>(random() % 4);
            const double base = static_cast<double>(random() % 50);
            for (std::size_t i = 0; i < length && key.size() < n; ++i) {
                // i % 25 restarts a longer run every 25 keys, making more ties.
                const auto step = static_cast<double>(i % 25);
                // kind 0 ascends from base, 1 descends, 2 repeats base, 3 draws a fresh value each
                // time.
                key.push_back(kind == 0 ? base + step : kind == 1 ? base - step : kind == 2 ? base
                                                                                        : double(random() % 50));
            }
        }
        // ASSERT stops at the first failing trial.
        ASSERT_EQ(sorted(key), referenceSorted(key)) << "trial " << trial;
    }
}

TEST(SortIndex, SortsOnlyTheGivenRangeOfAnyStartingOrder)
{
    std::mt19937 random(3);
    for (const char* name : {"few values", "ascending pairs", "random", "descending"}) {
        const std::vector<double> key = keyPattern(name, 700, random);
        Index start = identity(key.size());
        // The index entries need not be the identity: sortIndex must work on any starting order.
        std::shuffle(start.begin(), start.end(), random);
        if (std::string(name) != "random")  // keep the pattern's order in the range
            std::sort(start.begin() + 100, start.begin() + 600);
        Index expected = start;
        Index index = start;
        // Positions outside 100 to 599 must stay as they were, so the whole vectors are compared.
        referenceSort(key.data(), expected.data(), 100, 599);
        sortIndex(key.data(), index.data(), 100, 599);
        EXPECT_EQ(index, expected) << name;
    }
}

// Whichever work space the heap refuses (one block, or every block from
// some point on), the same order comes out and nothing is left behind.
TEST(SortIndex, SameOrderWhenTheHeapRefusesWorkSpace)
{
    std::mt19937 random(5);
    for (const char* name : {"few values", "ascending pairs", "random", "some NaN"})
        for (const bool failAllAfter : {false, true}) {
            const std::vector<double> key = keyPattern(name, 600, random);
            const Index expected = referenceSorted(key);
            // Each pass refuses allocation number failing, or every one from it on; the loop ends
            // after the pass whose failing is at least the number of allocations made, so the last
            // pass ran with nothing refused.
            for (int failing = 0;; ++failing) {
                // Taken before the run so that any block kept afterwards shows.
                const std::int64_t liveBefore = nbLiveEngineBlocks();
                Index index = identity(key.size());
                int nbAllocations;
                {
                    // The scope closes before the checks, and nbAllocations is read inside it.
                    AllocationFailureScope failure(failing, failAllAfter);
                    sortIndex(key.data(), index.data(), 0, static_cast<std::int32_t>(key.size()) - 1);
                    nbAllocations = failure.nbAllocations();
                }
                EXPECT_EQ(index, expected) << name << ", allocation " << failing << " failing";
                EXPECT_EQ(nbLiveEngineBlocks(), liveBefore);
                if (failing >= nbAllocations)
                    break;
            }
        }
}
