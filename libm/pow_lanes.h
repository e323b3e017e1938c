// pow(x[j], y) for every lane j of a vector of doubles, the same bits as
// tavlera_pow (portable_math.h) gives for each lane alone: the same
// operations on the same tables in the same order, lane by lane, with no
// fused multiply-add. The lanes' table lookups and arithmetic then overlap,
// where the scalar function computes one argument after the other.
//
// Only the common case runs in lanes: x positive and normal, a regular y
// (2^-65 <= |y| < 2^63), and a product y log(x) whose high part is neither
// below 2^-54 in magnitude (x^y next to 1) nor 512 or more (x^y near
// overflow or underflow). Any other lane, and every lane when y is
// irregular, is computed by tavlera_pow itself.
//
// The includer compiles this for the instruction set of Vec, a GCC vector of
// doubles (vector_size 16, 32 or 64), and with -ffp-contract=off, as the
// project compiles every file (CMakeLists.txt).
#pragma once

#include "libm/portable_math.h"
#include "libm/pow_tables.h"

#include <cstdint>

namespace portable {

namespace lanes {
// The unsigned and signed 64-bit integers of a vector of `bytes` bytes.
template <int bytes> struct Bits;
template <> struct Bits<16> {
    typedef std::uint64_t Unsigned __attribute__((vector_size(16)));
    typedef std::int64_t Signed __attribute__((vector_size(16)));
};
template <> struct Bits<32> {
    typedef std::uint64_t Unsigned __attribute__((vector_size(32)));
    typedef std::int64_t Signed __attribute__((vector_size(32)));
};
template <> struct Bits<64> {
    typedef std::uint64_t Unsigned __attribute__((vector_size(64)));
    typedef std::int64_t Signed __attribute__((vector_size(64)));
};
} // namespace lanes

// Always inlined, and so compiled for the caller's instruction set; no
// vector passes by value, which for vectors wider than the baseline's would
// be a call the baseline cannot make.
template <typename Vec>
inline __attribute__((always_inline)) void powLanes(const Vec& x, double y, Vec& result) noexcept
{
    constexpr int nbLanes = sizeof(Vec) / sizeof(double);
    using Bits = typename lanes::Bits<sizeof(Vec)>::Unsigned;
    using SignedBits = typename lanes::Bits<sizeof(Vec)>::Signed;

    const std::uint64_t iy = __builtin_bit_cast(std::uint64_t, y);
    const std::uint32_t topy = static_cast<std::uint32_t>(iy >> 52) & 0x7ff;
    if (topy - 0x3be >= 0x43e - 0x3be) {
        for (int j = 0; j < nbLanes; ++j)
            result[j] = tavlera_pow(x[j], y);
        return;
    }

    const tavlera_pow_log_layout& L = tavlera_pow_log_data;
    const tavlera_exp_layout& E = tavlera_exp_data;

    // x = 2^k z with z in [off, 2 off); log(x) = k ln2 + log(c) + log1p(z/c - 1)
    // for the table's c near z, computed as hi + lo.
    const Bits ix = reinterpret_cast<Bits>(x);
    const auto special = (ix >> 52) - 1 >= 0x7fe;  // zero, negative, subnormal, infinite or NaN
    const Bits tmp = ix - 0x3fe6955500000000;
    const Bits i = (tmp >> (52 - TAVLERA_POW_LOG_TABLE_BITS)) % (1 << TAVLERA_POW_LOG_TABLE_BITS);
    const SignedBits k = reinterpret_cast<SignedBits>(tmp) >> 52;
    const Bits iz = ix - (tmp & (0xfffULL << 52));
    const Vec z = reinterpret_cast<Vec>(iz);
    // k as a double, exactly: |k| < 2^11.
    const Vec kd = reinterpret_cast<Vec>(reinterpret_cast<Bits>(k + 0x4338000000000000)) - 0x1.8p52;
    Vec invc, logc, logctail;
    for (int j = 0; j < nbLanes; ++j) {
        invc[j] = L.tab[i[j]].invc;
        logc[j] = L.tab[i[j]].logc;
        logctail[j] = L.tab[i[j]].logctail;
    }
    // z split so that rhi, rlo and rhi * rhi are exact.
    const Vec zhi = reinterpret_cast<Vec>((iz + (1ULL << 31)) & (~0ULL << 32));
    const Vec zlo = z - zhi;
    const Vec rhi = zhi * invc - 1.0;
    const Vec rlo = zlo * invc;
    const Vec r = rhi + rlo;
    const Vec t1 = kd * L.ln2hi + logc;
    const Vec t2 = t1 + r;
    const Vec lo1 = kd * L.ln2lo + logctail;
    const Vec lo2 = t1 - t2 + r;
    const double* A = L.poly;
    const Vec ar = A[0] * r;
    const Vec ar2 = r * ar;
    const Vec ar3 = r * ar2;
    const Vec arhi = A[0] * rhi;
    const Vec arhi2 = rhi * arhi;
    const Vec hi = t2 + arhi2;
    const Vec lo3 = rlo * (ar + arhi);
    const Vec lo4 = t2 - hi + arhi2;
    const Vec poly = ar3 * (A[1] + r * A[2] + ar2 * (A[3] + r * A[4] + ar2 * (A[5] + r * A[6])));
    const Vec lo = lo1 + lo2 + lo3 + lo4 + poly;
    const Vec logHi = hi + lo;
    const Vec logLo = hi - logHi + lo;

    // y log(x) as ehi + elo, from y and log(x) split into halves whose
    // products are exact.
    const double yhi = __builtin_bit_cast(double, iy & (~0ULL << 27));
    const double ylo = y - yhi;
    const Vec lhi = reinterpret_cast<Vec>(reinterpret_cast<Bits>(logHi) & (~0ULL << 27));
    const Vec llo = logHi - lhi + logLo;
    const Vec ehi = yhi * lhi;
    const Vec elo = ylo * lhi + y * llo;

    // exp(ehi + elo) = 2^(m/N) exp(r) with m = round(ehi N / ln2), |r| <= ln2 / 2N.
    const Bits abstop = (reinterpret_cast<Bits>(ehi) >> 52) & 0x7ff;
    const auto outOfRange = abstop - 0x3c9 >= 0x408 - 0x3c9;  // |ehi| < 2^-54 or >= 512, or NaN
    const Vec zn = E.invln2N * ehi;
    Vec md = zn + E.shift;
    const Bits mi = reinterpret_cast<Bits>(md);
    md = md - E.shift;
    Vec re = ehi + md * E.negln2hiN + md * E.negln2loN;
    re = re + elo;
    const Bits idx = 2 * (mi % (1 << TAVLERA_EXP_TABLE_BITS));
    const Bits top = mi << (52 - TAVLERA_EXP_TABLE_BITS);
    Vec tail;
    Bits sbits;
    for (int j = 0; j < nbLanes; ++j) {
        tail[j] = __builtin_bit_cast(double, E.tab[idx[j]]);
        sbits[j] = E.tab[idx[j] + 1];
    }
    sbits = sbits + top;
    const Vec r2 = re * re;
    const Vec t = tail + re + r2 * (E.poly[0] + re * E.poly[1]) + r2 * r2 * (E.poly[2] + re * E.poly[3]);
    const Vec scale = reinterpret_cast<Vec>(sbits);
    Vec p = scale + scale * t;

    const auto scalar = special | outOfRange;
    for (int j = 0; j < nbLanes; ++j)
        if (__builtin_expect(scalar[j] != 0, 0))
            p[j] = tavlera_pow(x[j], y);
    result = p;
}

} // namespace portable
