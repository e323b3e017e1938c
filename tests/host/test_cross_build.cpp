// Every build of the add-in, Linux, 64-bit and 32-bit Windows, gives the same
// bits for the calls of the cross-build table: each call's digest is pinned
// here and every build runs this test.
#include "tests/bits_digest.h"
#include "tests/host/cross_build_calls.h"
#include "tests/host/tavlera_fixture.h"

#include <bit>
#include <cstdint>
#include <map>

using namespace hosttest;

namespace {

// FNV-1a over the shape, then over every cell: its kind, and a number's bits,
// an error's code or a text's characters.
std::uint64_t digestOf(const WorksheetValue& result, int& nbNumbers)
{
    BitsDigest digest;
    const auto add = [&](std::uint64_t word) { digest.add(word); };
    const WorksheetValue grid = result.isArray() ? result : WorksheetValue::array(1, 1, {result});
    add(grid.nbRows());
    add(grid.nbColumns());
    for (std::size_t i = 0; i < grid.nbRows(); ++i)
        for (std::size_t j = 0; j < grid.nbColumns(); ++j) {
            const WorksheetValue& cell = grid(i, j);
            add(static_cast<std::uint64_t>(cell.kind()));
            if (cell.isNumber()) {
                ++nbNumbers;
                add(std::bit_cast<std::uint64_t>(cell.asNumber()));
            } else if (cell.isText()) {
                for (const char c : cell.asText())
                    add(static_cast<unsigned char>(c));
            } else if (cell.kind() == WorksheetValue::Kind::error) {
                add(static_cast<std::uint64_t>(cell.errorCode()));
            }
        }
    return digest.value();
}

// The digest of each call, by its name; the variogram models over all their
// lags together.
const std::map<std::string, std::uint64_t> expectedDigests = {
    {"Gaussian model", 0xbe23f1edb8d4a85e},
    {"exponential model", 0xab43b75f142b9744},
    {"kriging, exponent 1.37, scaled", 0xaa6a735272360d4f},
    {"kriging, exponent 1.99", 0x1baa6b41fb311c68},
    {"kriging, fitted exponent", 0x6842197eb17492a7},
    {"kriging, fitted exponent, 5 parameters", 0x2ee3c17404d9ab96},
    {"local kriging, exponent 1.7, 16 nearest", 0x5f1d5aebac0258d2},
    {"natural neighbour", 0x113b33463f71ede},
    {"power model 1.37", 0xfaa07a0b1a2338ed},
    {"regression, Gaussian model, standard errors", 0x5dc1c8bcca8bfb50},
    {"regression, exponential model, 5 parameters, standard errors", 0x80d085c9ff5d3c25},
    {"regression, exponential model, standard errors", 0xe8bb79e1ad9b49e5},
    {"regression, power model 1.37, standard errors", 0x9bc8bcec09d3df5a},
    {"regression, power model fitted, standard errors", 0x489d5c5dfdfd8b7},
    {"regression, spherical model, standard errors", 0xea6ac3cd4d9d9bf4},
    {"spline", 0xd54b9424af6ff385},
    {"spline, scaled, smoother", 0xc60ef054dd19c8e3},
};

class CrossBuild : public TavleraTest {};

TEST_P(CrossBuild, EveryBuildGivesTheSameBits)
{
    std::map<std::string, std::uint64_t> digests;
    std::map<std::string, int> nbNumbers;
    for (const CrossBuildCall& c : crossBuildCalls()) {
        const auto result = call(c.function, c.arguments);
        ASSERT_TRUE(result) << c.name;
        int n = 0;
        const std::uint64_t d = digestOf(*result, n);
        // Chained, so that each lag of a model counts in order.
        digests[c.name] = digests.contains(c.name) ? digests[c.name] * BitsDigest::prime ^ d : d;
        nbNumbers[c.name] += n;
    }
    // Both ways: a call that no digest pins, and a pinned digest that no call
    // computes any more, fail as much as a digest that differs.
    for (const auto& [name, digest] : digests) {
        EXPECT_GT(nbNumbers[name], 0) << name << " computed no number";
        const auto expected = expectedDigests.find(name);
        if (expected == expectedDigests.end()) {
            ADD_FAILURE() << name << ": digest 0x" << std::hex << digest << ", which no entry of expectedDigests pins";
        } else {
            EXPECT_EQ(digest, expected->second)
                << name << ": digest 0x" << std::hex << digest << ", pinned 0x" << expected->second;
        }
    }
    for (const auto& [name, expected] : expectedDigests) {
        EXPECT_TRUE(digests.contains(name))
            << name << ": pinned digest 0x" << std::hex << expected << ", which no call of crossBuildCalls() computes";
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, CrossBuild, ::testing::Values(newGeneration), generationName);

} // namespace
