// The toolkit's byte-level fast paths, each beside the plain loop it must
// equal, and the one rule for byte order: a word loaded from text holds its
// first byte lowest, on every machine. KESTRANE_PORTABLE sends every call to
// the plain loop and turns the SSE2 paths off.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if !defined(KESTRANE_PORTABLE) && defined(__SSE2__)
#define KESTRANE_SSE2 1
#include <emmintrin.h>
#else
#define KESTRANE_SSE2 0
#endif

namespace edi::detail {

#if defined(KESTRANE_PORTABLE)
inline constexpr bool kPortable = true;
#else
inline constexpr bool kPortable = false;
#endif
// Whether any SIMD path is compiled in; the portable build has none.
inline constexpr bool kSimd = KESTRANE_SSE2 != 0;

// c in every byte of a word.
constexpr std::uint64_t RepeatByte(unsigned char c)
{
    return 0x0101010101010101ull * c;
}

// The bytes of w in the opposite order (compilers make this one instruction).
constexpr std::uint64_t ByteSwap(std::uint64_t w)
{
    w = ((w & 0x00000000FFFFFFFFull) << 32) | ((w & 0xFFFFFFFF00000000ull) >> 32);
    w = ((w & 0x0000FFFF0000FFFFull) << 16) | ((w & 0xFFFF0000FFFF0000ull) >> 16);
    return ((w & 0x00FF00FF00FF00FFull) << 8) | ((w & 0xFF00FF00FF00FF00ull) >> 8);
}

// Load-word: the eight bytes at p, p[0] lowest.
inline std::uint64_t LoadWordScalar(const char* p)
{
    std::uint64_t w = 0;
    for (int i = 7; i >= 0; --i)
        w = w << 8 | static_cast<unsigned char>(p[i]);
    return w;
}
inline std::uint64_t LoadWord(const char* p)
{
    if constexpr (kPortable)
        return LoadWordScalar(p);
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big)
        w = ByteSwap(w);
    return w;
}

// Stores w at p as LoadWord reads it.
inline void StoreWordScalar(char* p, std::uint64_t w)
{
    for (int i = 0; i < 8; ++i, w >>= 8)
        p[i] = static_cast<char>(w & 0xFF);
}
inline void StoreWord(char* p, std::uint64_t w)
{
    if constexpr (kPortable) {
        StoreWordScalar(p, w);
        return;
    }
    if constexpr (std::endian::native == std::endian::big)
        w = ByteSwap(w);
    std::memcpy(p, &w, sizeof w);
}

// A word whose bytes are all among the n bytes at p, 0 < n <= 8, and that
// holds each of them: for the tests of "any byte" and the hashes over short
// texts, where reading past p + n is not allowed. Two overlapping loads of
// four bytes, or the first, middle and last of one to three.
inline std::uint64_t LoadCoverScalar(const char* p, std::size_t n)
{
    const auto at = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
    if (n >= 8)
        return LoadWordScalar(p);
    if (n >= 4)
        return at(0) | at(1) << 8 | at(2) << 16 | at(3) << 24 | at(n - 4) << 32 | at(n - 3) << 40 | at(n - 2) << 48
               | at(n - 1) << 56;
    const std::uint64_t x = at(0) | at(n / 2) << 8 | at(n - 1) << 16;
    return x | x << 24 | (x & 0xFFFF) << 48;
}
inline std::uint64_t LoadCover(const char* p, std::size_t n)
{
    if constexpr (kPortable)
        return LoadCoverScalar(p, n);
    if (n >= 8)
        return LoadWord(p);
    if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        if constexpr (std::endian::native == std::endian::big) {
            a = static_cast<std::uint32_t>(ByteSwap(a) >> 32);
            b = static_cast<std::uint32_t>(ByteSwap(b) >> 32);
        }
        return a | std::uint64_t{b} << 32;
    }
    return LoadCoverScalar(p, n);
}

// Find-byte: 0x80 in each byte of w that equals the byte repeated in
// pattern (RepeatByte), 0 in the others. Exact per byte: no carry crosses
// from one byte to the next, so the hits can be counted and located.
inline std::uint64_t BytesEqualScalar(std::uint64_t w, std::uint64_t pattern)
{
    std::uint64_t hits = 0;
    for (int i = 0; i < 64; i += 8)
        if (((w >> i) & 0xFF) == (pattern & 0xFF))
            hits |= std::uint64_t{0x80} << i;
    return hits;
}
inline std::uint64_t BytesEqual(std::uint64_t w, std::uint64_t pattern)
{
    if constexpr (kPortable)
        return BytesEqualScalar(w, pattern);
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t x = w ^ pattern;
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}
inline std::uint64_t BytesEqual(std::uint64_t w, char c)
{
    return BytesEqual(w, RepeatByte(static_cast<unsigned char>(c)));
}

// Range test: 0x80 in each byte of w outside [low, high), 0 in the others,
// for low <= high <= 0x80. Exact per byte, as BytesEqual.
inline std::uint64_t BytesOutsideScalar(std::uint64_t w, unsigned char low, unsigned char high)
{
    std::uint64_t hits = 0;
    for (int i = 0; i < 64; i += 8) {
        const auto b = static_cast<unsigned char>(w >> i);
        if (b < low || b >= high)
            hits |= std::uint64_t{0x80} << i;
    }
    return hits;
}
inline std::uint64_t BytesOutside(std::uint64_t w, unsigned char low, unsigned char high)
{
    if constexpr (kPortable)
        return BytesOutsideScalar(w, low, high);
    // Per byte, (b & 0x7F) + (0x80 - n) reaches 0x80 exactly when the low
    // seven bits reach n, and never carries out of the byte.
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t kHigh = ~kLow7;
    const std::uint64_t seven = w & kLow7;
    const std::uint64_t atLeastLow = (seven + RepeatByte(0x80 - low)) | w;
    const std::uint64_t atLeastHigh = (seven + RepeatByte(0x80 - high)) | w;
    return (~atLeastLow | atLeastHigh) & kHigh;
}

// Which of the 16 bytes at p equal any of the count bytes in patterns, as
// bits, first byte lowest. The SSE2 path tests all sixteen at once.
struct BytePattern {
    char byte = 0;
#if KESTRANE_SSE2
    __m128i vector = _mm_setzero_si128();
#endif
};
inline BytePattern MakeBytePattern(char c)
{
    BytePattern pattern;
    pattern.byte = c;
#if KESTRANE_SSE2
    pattern.vector = _mm_set1_epi8(c);
#endif
    return pattern;
}
inline unsigned MatchMask16Scalar(const char* p, const BytePattern* patterns, std::size_t count)
{
    unsigned mask = 0;
    for (unsigned k = 0; k < 16; ++k)
        for (std::size_t d = 0; d < count; ++d)
            if (p[k] == patterns[d].byte)
                mask |= 1u << k;
    return mask;
}
inline unsigned MatchMask16(const char* p, const BytePattern* patterns, std::size_t count)
{
#if KESTRANE_SSE2
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_cmpeq_epi8(x, patterns[0].vector);
    for (std::size_t d = 1; d < count; ++d)
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, patterns[d].vector));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
#else
    return MatchMask16Scalar(p, patterns, count);
#endif
}

// Which of the 16 bytes at p have their top bit set (are not ASCII), as
// bits, first byte lowest.
inline unsigned HighMask16Scalar(const char* p)
{
    unsigned mask = 0;
    for (unsigned k = 0; k < 16; ++k)
        if (static_cast<unsigned char>(p[k]) & 0x80)
            mask |= 1u << k;
    return mask;
}
inline unsigned HighMask16(const char* p)
{
#if KESTRANE_SSE2
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
#else
    return HighMask16Scalar(p);
#endif
}

} // namespace edi::detail
