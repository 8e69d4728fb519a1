#include "peerlink/Base64.h"

#include <array>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VV_X86_VECTORS 1
#endif

namespace vv::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The scalar kernel works from wide tables with no branch per character.

// Encoding: twelve bits give two characters at once.
using CharPair = std::array<char, 2>;
constexpr std::array<CharPair, 4096> pairTable() {
    std::array<CharPair, 4096> t{};
    for (int i = 0; i < 4096; ++i)
        t[std::size_t(i)] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
    return t;
}
constexpr auto kPairs = pairTable();

// Decoding: one table per position in a group of four, each holding the character's six bits
// already shifted into place, or kBad for a character outside the alphabet. OR-ing the four
// gives the three bytes, and kBad survives the OR.
constexpr std::uint32_t kBad = 0x80000000u;
constexpr std::array<std::uint32_t, 256> decodeTable(int shift) {
    std::array<std::uint32_t, 256> t{};
    for (auto &v : t)
        v = kBad;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = std::uint32_t(i) << shift;
    return t;
}
constexpr auto kD0 = decodeTable(18), kD1 = decodeTable(12), kD2 = decodeTable(6),
               kD3 = decodeTable(0);

void encodeScalar(const unsigned char *p, std::size_t groups, char *out) {
    for (std::size_t g = 0; g < groups; ++g, p += 3, out += 4) {
        const std::uint32_t v = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
        std::memcpy(out, kPairs[v >> 12].data(), 2);
        std::memcpy(out + 2, kPairs[v & 0xfff].data(), 2);
    }
}

std::size_t decodeScalar(const unsigned char *p, std::size_t groups, unsigned char *o) {
    std::size_t g = 0;
    for (; g < groups; ++g, p += 4, o += 3) {
        const std::uint32_t v = kD0[p[0]] | kD1[p[1]] | kD2[p[2]] | kD3[p[3]];
        if (v & kBad)
            break;
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
    }
    return g;
}

#if VV_X86_VECTORS
// Set during static initialisation, which may run before the compiler's own feature probe.
const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
// Twenty-four bytes to 32 characters per step, after Mula and Lemire: a shuffle spreads each
// group of three bytes over four, multiplies move the six-bit fields into bytes, and an offset
// table maps each field's range onto its part of the alphabet.
__attribute__((target("avx2"))) inline void encodeStepAvx2(__m256i in, char *to) {
    const __m256i spread = _mm256_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1, 14,
                                           15, 13, 14, 11, 12, 10, 11, 8, 9, 7, 8, 5, 6, 4, 5);
    const __m256i offsets =
        _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65, 71, -4,
                         -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    in = _mm256_shuffle_epi8(in, spread);
    const __m256i t0 = _mm256_and_si256(in, _mm256_set1_epi32(0x0FC0FC00));
    const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
    const __m256i t2 = _mm256_and_si256(in, _mm256_set1_epi32(0x003F03F0));
    const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
    const __m256i six = _mm256_or_si256(t1, t3);
    __m256i index = _mm256_subs_epu8(six, _mm256_set1_epi8(51));
    index = _mm256_sub_epi8(index, _mm256_cmpgt_epi8(six, _mm256_set1_epi8(25)));
    const __m256i chars = _mm256_add_epi8(six, _mm256_shuffle_epi8(offsets, index));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), chars);
}

// Each step reads its 24 bytes as 32 starting 4 bytes early (the first starts at p and moves the
// bytes up instead). Gives how many groups it encoded.
__attribute__((target("avx2"))) std::size_t encodeAvx2(const unsigned char *p, std::size_t groups,
                                                       char *out) {
    if (groups < 11) // the first step reads 32 bytes
        return 0;
    encodeStepAvx2(
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)),
                                    _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6)),
        out);
    std::size_t g = 8;
    for (; g + 10 <= groups; g += 8) // reads up to 28 bytes past the step's start
        encodeStepAvx2(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + g * 3 - 4)),
                       out + g * 4);
    return g;
}

// Eight groups (32 characters to 24 bytes) per step, after Mula and Lemire: two nibble tables
// classify every character (a stray one has a bit in both), a third gives the offset that turns
// the character into its six bits, and multiply-adds pack the bits. Gives how many groups it
// decoded: it stops at the first step that holds a stray character.
__attribute__((target("avx2"))) std::size_t decodeAvx2(const unsigned char *p, std::size_t groups,
                                                       unsigned char *o) {
    const __m256i lutLo =
        _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                         0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                         0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lutHi =
        _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i lutRoll =
        _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                         -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i mask2F = _mm256_set1_epi8(0x2f);
    const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                          1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0);
    std::size_t g = 0;
    for (; g + 8 <= groups; g += 8, p += 32, o += 24) {
        __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(in, 4), mask2F);
        const __m256i loNibbles = _mm256_and_si256(in, mask2F);
        const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
        const __m256i lo = _mm256_shuffle_epi8(lutLo, loNibbles);
        if (!_mm256_testz_si256(lo, hi))
            return g;
        const __m256i eq2F = _mm256_cmpeq_epi8(in, mask2F);
        const __m256i roll = _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(eq2F, hiNibbles));
        in = _mm256_add_epi8(in, roll);
        const __m256i pairs = _mm256_maddubs_epi16(in, _mm256_set1_epi32(0x01400140));
        __m256i out = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        out = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(out, pack), lanes);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(out));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(o + 16), _mm256_extracti128_si256(out, 1));
    }
    return g;
}

#endif

} // namespace

bool runs(Kernel kernel) {
    switch (kernel) {
    case Kernel::Scalar:
        return true;
#if VV_X86_VECTORS
    case Kernel::Avx2:
        return kHasAvx2;
#else
    case Kernel::Avx2:
        return false;
#endif
    }
    return false;
}

Kernel widest() {
    static const Kernel k = runs(Kernel::Avx2) ? Kernel::Avx2 : Kernel::Scalar;
    return k;
}

void encodeGroups(const unsigned char *p, std::size_t groups, char *out, Kernel kernel) {
#if VV_X86_VECTORS
    // The vector kernel leaves the groups short of a whole step to the scalar one.
    std::size_t done = 0;
    if (kernel == Kernel::Avx2 && kHasAvx2)
        done = encodeAvx2(p, groups, out);
    p += done * 3;
    out += done * 4;
    groups -= done;
#else
    (void)kernel;
#endif
    encodeScalar(p, groups, out);
}

void encodeTail(const unsigned char *p, std::size_t n, char *out) {
    std::uint32_t v = std::uint32_t(p[0]) << 16;
    if (n == 2)
        v |= std::uint32_t(p[1]) << 8;
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = n == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out[3] = '=';
}

std::size_t decodeGroups(const unsigned char *p, std::size_t groups, unsigned char *o,
                         Kernel kernel) {
    std::size_t done = 0;
#if VV_X86_VECTORS
    // The vector kernel stops at the step with a stray; the scalar one finds its group.
    if (kernel == Kernel::Avx2 && kHasAvx2)
        done = decodeAvx2(p, groups, o);
#else
    (void)kernel;
#endif
    return done + decodeScalar(p + done * 4, groups - done, o + done * 3);
}

std::size_t decodePaddedGroup(const unsigned char *p, std::size_t pad, unsigned char *o) {
    const std::uint32_t v = kD0[p[0]] | kD1[p[1]] | (pad == 1 ? kD2[p[2]] : 0);
    if (v & kBad)
        return 0;
    o[0] = static_cast<unsigned char>(v >> 16);
    if (pad == 1)
        o[1] = static_cast<unsigned char>(v >> 8);
    return 3 - pad;
}

} // namespace vv::base64
