// A small SHA-256 (FIPS 180-4) for the tools: gifinspect prints a digest of every frame's
// pixels so that two runs, or two readers, can be compared without dumping the pixels.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace animora {

// Computes a SHA-256 digest over bytes that may arrive in pieces of any size. Update gathers them
// in Block and runs Compress each time 64 are there, which folds the block into State; HexDigest
// pads the message through the same Update and prints State. Nothing resets the object afterwards,
// so one object serves one message, and Of wraps the whole sequence for data already in memory.
class TSha256 {
public:
    void Update(const std::uint8_t* data, std::size_t count)
    {
        Length += count;
        // Filled is below 64 whenever the loop starts, so n is at least 1 and the loop ends. With
        // Filled at 60 and 10 bytes given, 4 complete the block and 6 start the next one.
        while (count > 0) {
            const std::size_t n = std::min(count, Block.size() - Filled);
            std::memcpy(Block.data() + Filled, data, n);
            Filled += n;
            data += n;
            count -= n;
            if (Filled == Block.size()) {
                Compress();
                Filled = 0;
            }
        }
    }

    // The digest as 64 lower-case hexadecimal digits. Ends the computation.
    std::string HexDigest()
    {
        // Taken before the padding, because the Update calls below add to Length too, and the
        // digest must cover the message's own length in bits.
        const std::uint64_t bits = Length * 8;
        const std::uint8_t one = 0x80, zero = 0;
        Update(&one, 1);
        // Leaves exactly 8 bytes of the block for the length. A 3-byte message takes 52 zeros
        // here; a 60-byte one takes 3 to finish its block, then 56 in another.
        while (Filled != 56)
            Update(&zero, 1);
        // Most significant byte first; the eighth byte fills the block, so Update runs the last
        // Compress before State is read.
        for (int shift = 56; shift >= 0; shift -= 8) {
            const std::uint8_t byte = std::uint8_t(bits >> shift);
            Update(&byte, 1);
        }
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (std::uint32_t word : State)
            for (int shift = 28; shift >= 0; shift -= 4)
                hex += digits[(word >> shift) & 0xF];
        return hex;
    }

    static std::string Of(const std::uint8_t* data, std::size_t count)
    {
        TSha256 sha;
        sha.Update(data, count);
        return sha.HexDigest();
    }

private:
    // n must stay within 1 to 31: with 0 the left shift would be by 32, which is undefined for a
    // 32-bit value.
    static std::uint32_t Rotate(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

    void Compress()
    {
        static constexpr std::uint32_t K[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        std::uint32_t w[64];
        // Assembled by shifts, so the words are big-endian whatever the byte order of the machine.
        for (int i = 0; i < 16; ++i)
            w[i] = std::uint32_t(Block[4 * i]) << 24 | std::uint32_t(Block[4 * i + 1]) << 16 |
                   std::uint32_t(Block[4 * i + 2]) << 8 | std::uint32_t(Block[4 * i + 3]);
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = State[0], b = State[1], c = State[2], d = State[3];
        std::uint32_t e = State[4], f = State[5], g = State[6], h = State[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 =
                h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
            const std::uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Added to the old values, not stored over them, so each block's result depends on all
        // blocks before it; sums wrap modulo 2^32.
        State[0] += a;
        State[1] += b;
        State[2] += c;
        State[3] += d;
        State[4] += e;
        State[5] += f;
        State[6] += g;
        State[7] += h;
    }

    std::array<std::uint32_t, 8> State = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<std::uint8_t, 64> Block{};
    std::size_t Filled = 0;
    std::uint64_t Length = 0;
};

} // namespace animora
