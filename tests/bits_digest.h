// FNV-1a over 64-bit words, a byte at a time from the lowest: the digests
// that the tests pin to tie every build to the same bits.
#pragma once

#include <cstdint>

class BitsDigest {
public:
    void add(std::uint64_t word) noexcept
    {
        for (int b = 0; b < 64; b += 8) {
            value_ ^= (word >> b) & 0xff;
            value_ *= prime;
        }
    }

    [[nodiscard]] std::uint64_t value() const noexcept { return value_; }

    static constexpr std::uint64_t prime = 0x100000001b3;

private:
    std::uint64_t value_ = 0xcbf29ce484222325;
};
