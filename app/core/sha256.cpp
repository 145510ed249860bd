#include "sha256.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
#define LUMORA_SHA256_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace lumora {

namespace {

using std::uint32_t;

alignas(16) constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// The message's last bytes (fewer than a block) followed by 0x80, zeros and the length in bits,
// written into `out`; returns how many blocks that makes (1, or 2 when the length no longer fits).
std::size_t padTail(const unsigned char* rest, std::size_t restSize, std::uint64_t messageSize,
                    unsigned char (&out)[128])
{
    if (restSize)
        std::memcpy(out, rest, restSize);
    const std::size_t blocks = restSize < 56 ? 1 : 2;
    const std::size_t end = blocks * 64;
    out[restSize] = 0x80;
    std::memset(out + restSize + 1, 0, end - 8 - restSize - 1);
    const std::uint64_t bits = messageSize * 8;
    for (int i = 0; i < 8; ++i)
        out[end - 1 - std::size_t(i)] = static_cast<unsigned char>(bits >> (8 * i));
    return blocks;
}

// --- plain rounds ------------------------------------------------------------------------------

uint32_t loadBigEndian(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void portableBlocks(uint32_t (&state)[8], const unsigned char* p, std::size_t blocks)
{
    for (; blocks; --blocks, p += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = loadBigEndian(p + 4 * i);
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 =
                std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 =
                std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t sum1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
            const uint32_t choose = (e & f) ^ (~e & g);
            const uint32_t t1 = h + sum1 + choose + kRound[i] + w[i];
            const uint32_t sum0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
            const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + sum0 + majority;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

// --- SHA instructions ------------------------------------------------------------------------
// sha256rnds2 keeps the working variables as two vectors, ABEF and CDGH (A in the top lane), and
// takes two rounds' W+K from the low lanes of its third operand.

#ifdef LUMORA_SHA256_X86
#define LUMORA_SHA_TARGET __attribute__((target("sha,sse4.1")))

LUMORA_SHA_TARGET inline __m128i byteSwapLanes()
{
    return _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
}

// Four rounds with message words `w` (W[4g] in the low lane) and constants of group `g`.
LUMORA_SHA_TARGET inline void fourRounds(__m128i& abef, __m128i& cdgh, __m128i w, int g)
{
    __m128i wk = _mm_add_epi32(w, _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * g)));
    // The first pair leaves the new ABEF in `cdgh` and the old ABEF is the new CDGH; the
    // second pair swaps them back.
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
    wk = _mm_shuffle_epi32(wk, 0x0E);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
}

// The next four message words from the previous sixteen (w0 oldest): W[t-16] + σ0(W[t-15]) +
// W[t-7] + σ1(W[t-2]).
LUMORA_SHA_TARGET inline __m128i nextWords(__m128i w0, __m128i w1, __m128i w2, __m128i w3)
{
    const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(w0, w1), _mm_alignr_epi8(w3, w2, 4));
    return _mm_sha256msg2_epu32(partial, w3);
}

// Four big-endian message words from `p`.
LUMORA_SHA_TARGET inline __m128i loadWords(const unsigned char* p)
{
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), byteSwapLanes());
}

LUMORA_SHA_TARGET void shaBlocks(__m128i& abef, __m128i& cdgh, const unsigned char* p,
                                 std::size_t blocks)
{
    for (; blocks; --blocks, p += 64) {
        const __m128i savedAbef = abef, savedCdgh = cdgh;
        __m128i w0 = loadWords(p);
        __m128i w1 = loadWords(p + 16);
        __m128i w2 = loadWords(p + 32);
        __m128i w3 = loadWords(p + 48);
        fourRounds(abef, cdgh, w0, 0);
        fourRounds(abef, cdgh, w1, 1);
        fourRounds(abef, cdgh, w2, 2);
        fourRounds(abef, cdgh, w3, 3);
        for (int g = 4; g < 16; g += 4) {
            w0 = nextWords(w0, w1, w2, w3);
            fourRounds(abef, cdgh, w0, g);
            w1 = nextWords(w1, w2, w3, w0);
            fourRounds(abef, cdgh, w1, g + 1);
            w2 = nextWords(w2, w3, w0, w1);
            fourRounds(abef, cdgh, w2, g + 2);
            w3 = nextWords(w3, w0, w1, w2);
            fourRounds(abef, cdgh, w3, g + 3);
        }
        abef = _mm_add_epi32(abef, savedAbef);
        cdgh = _mm_add_epi32(cdgh, savedCdgh);
    }
}

LUMORA_SHA_TARGET Sha256Digest shaDigest(const unsigned char* p, std::size_t size)
{
    const uint32_t* s = kInitial;
    __m128i abef = _mm_set_epi32(int(s[0]), int(s[1]), int(s[4]), int(s[5]));
    __m128i cdgh = _mm_set_epi32(int(s[2]), int(s[3]), int(s[6]), int(s[7]));
    const std::size_t whole = size / 64;
    shaBlocks(abef, cdgh, p, whole);
    alignas(16) unsigned char tail[128];
    shaBlocks(abef, cdgh, tail, padTail(p + whole * 64, size % 64, size, tail));

    // Lanes back to A B C D / E F G H (A lowest), then big-endian bytes.
    const __m128i fbea = _mm_shuffle_epi32(abef, 0x1B); // lanes low to high: F E B A -> A B E F
    const __m128i ghcd = _mm_shuffle_epi32(cdgh, 0xB1); // H G D C -> G H C D
    const __m128i abcd = _mm_blend_epi16(fbea, ghcd, 0xF0);
    const __m128i efgh = _mm_alignr_epi8(ghcd, fbea, 8);
    Sha256Digest out;
    const __m128i swap = byteSwapLanes();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data()), _mm_shuffle_epi8(abcd, swap));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + 16), _mm_shuffle_epi8(efgh, swap));
    return out;
}

bool cpuHasShaInstructions()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    const bool ssse3 = ecx & (1u << 9);
    const bool sse41 = ecx & (1u << 19);
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    const bool sha = ebx & (1u << 29);
    return ssse3 && sse41 && sha;
}
#else
bool cpuHasShaInstructions()
{
    return false;
}
#endif

Sha256Digest portableDigest(const unsigned char* p, std::size_t size)
{
    uint32_t state[8];
    std::memcpy(state, kInitial, sizeof state);
    const std::size_t whole = size / 64;
    portableBlocks(state, p, whole);
    unsigned char tail[128];
    portableBlocks(state, tail, padTail(p + whole * 64, size % 64, size, tail));
    Sha256Digest out;
    for (int i = 0; i < 8; ++i) {
        for (int b = 0; b < 4; ++b)
            out[std::size_t(4 * i + b)] = static_cast<unsigned char>(state[i] >> (24 - 8 * b));
    }
    return out;
}

bool hasAccelerated()
{
    static const bool has = cpuHasShaInstructions();
    return has;
}

const unsigned char* bytesOf(QByteArrayView bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

} // namespace

bool sha256HasAccelerated() noexcept
{
    return hasAccelerated();
}

Sha256Digest sha256Portable(QByteArrayView bytes) noexcept
{
    return portableDigest(bytesOf(bytes), std::size_t(bytes.size()));
}

Sha256Digest sha256Accelerated(QByteArrayView bytes) noexcept
{
#ifdef LUMORA_SHA256_X86
    if (hasAccelerated())
        return shaDigest(bytesOf(bytes), std::size_t(bytes.size()));
#endif
    return sha256Portable(bytes);
}

Sha256Digest sha256(QByteArrayView bytes) noexcept
{
    return sha256Accelerated(bytes);
}

} // namespace lumora
