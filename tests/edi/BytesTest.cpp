// The byte-level fast paths against their plain loops, the byte order of
// words, and the portable build's want of any SIMD path.
#include "edi/detail/Bytes.h"
#include "edi/PackedId.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace edi::detail {
// Compiled into the library: whether its own code has the SIMD paths.
bool LibraryHasSimd();
} // namespace edi::detail

namespace {

using namespace edi::detail;

// Words that put every byte value, and the edges of every range, in every
// lane, then many from a fixed seed.
std::vector<std::uint64_t> Words()
{
    std::vector<std::uint64_t> words;
    for (unsigned b = 0; b < 256; ++b)
        for (int lane = 0; lane < 8; ++lane) {
            words.push_back(std::uint64_t{b} << (8 * lane));
            words.push_back((RepeatByte(0x41) & ~(std::uint64_t{0xFF} << (8 * lane))) | std::uint64_t{b} << (8 * lane));
            words.push_back(~(std::uint64_t{0xFF} << (8 * lane)) | std::uint64_t{b} << (8 * lane));
        }
    std::mt19937_64 random(24);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t w = random();
        // Half of them with bytes near the boundaries the callers test.
        if (i % 2)
            w = (w & RepeatByte(0x0F)) + RepeatByte(static_cast<unsigned char>(0x18 + 8 * (i % 14)));
        words.push_back(w);
    }
    return words;
}

std::string BytesOf(std::uint64_t w)
{
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[i] = static_cast<char>(w >> (8 * i));
    return s;
}

TEST(Bytes, WordsHoldTheirFirstByteLowestOnEveryMachine)
{
    const char text[] = "\x01\x02\x03\x04\x05\x06\x07\x08\x09";
    std::uint64_t composed = 0;
    for (int i = 0; i < 8; ++i)
        composed |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    EXPECT_EQ(LoadWord(text), composed);
    EXPECT_EQ(LoadWordScalar(text), composed);
    EXPECT_EQ(LoadWord(text + 1), LoadWordScalar(text + 1));

    char out[8];
    StoreWord(out, composed);
    EXPECT_EQ(std::string(out, 8), std::string(text, 8));
    StoreWordScalar(out, composed);
    EXPECT_EQ(std::string(out, 8), std::string(text, 8));

    // The writer stores packed segment ids this way: their text must come out.
    for (const char* id : {"N1", "BIG", "IT1", "CTT", "ABCDEFG"}) {
        char buf[8];
        StoreWord(buf, edi::PackId(id));
        EXPECT_EQ(std::string(buf, std::char_traits<char>::length(id)), id) << id;
    }
}

TEST(Bytes, FastPathsEqualTheirPlainLoops)
{
    const std::vector<std::uint64_t> words = Words();
    const std::array<unsigned char, 8> bytes{0x00, 0x0A, 0x20, 0x2A, 0x7E, 0x7F, 0x80, 0xFF};
    const std::array<std::pair<unsigned char, unsigned char>, 6> ranges{
        {{0x20, 0x7F}, {0x20, 0x80}, {0x00, 0x80}, {0x00, 0x00}, {0x30, 0x3A}, {0x80, 0x80}}};
    for (const std::uint64_t w : words) {
        const std::string s = BytesOf(w);
        ASSERT_EQ(LoadWord(s.data()), LoadWordScalar(s.data()));
        for (const unsigned char c : bytes)
            ASSERT_EQ(BytesEqual(w, RepeatByte(c)), BytesEqualScalar(w, RepeatByte(c)))
                << std::hex << w << " " << int(c);
        for (const auto& [low, high] : ranges)
            ASSERT_EQ(BytesOutside(w, low, high), BytesOutsideScalar(w, low, high))
                << std::hex << w << " " << int(low) << "-" << int(high);
        for (std::size_t n = 1; n <= 8; ++n)
            ASSERT_EQ(LoadCover(s.data(), n), LoadCoverScalar(s.data(), n)) << std::hex << w << " " << n;
    }
}

TEST(Bytes, ShortTextsAreCoveredWholly)
{
    // Every byte of a short text is in its cover word, and nothing else.
    const std::string text = "ABCDEFGH";
    for (std::size_t n = 1; n <= 8; ++n) {
        const std::uint64_t cover = LoadCover(text.data(), n);
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ(BytesEqual(cover, text[i]) != 0, i < n) << n << " " << i;
    }
}

TEST(Bytes, SixteenByteMatchEqualsItsPlainLoop)
{
    const std::array<BytePattern, 3> patterns{MakeBytePattern('*'), MakeBytePattern('~'), MakeBytePattern('\n')};
    std::mt19937 random(16);
    const std::string alphabet = "*~\nAB1 \x80\xFF";
    for (int i = 0; i < 20000; ++i) {
        char block[16];
        for (char& c : block)
            c = alphabet[random() % alphabet.size()];
        for (std::size_t count = 1; count <= patterns.size(); ++count)
            ASSERT_EQ(MatchMask16(block, patterns.data(), count), MatchMask16Scalar(block, patterns.data(), count));
        ASSERT_EQ(HighMask16(block), HighMask16Scalar(block));
    }
}

#if defined(KESTRANE_PORTABLE)
TEST(Bytes, PortableBuildRunsNoSimdPath)
{
    static_assert(kPortable && !kSimd && KESTRANE_SSE2 == 0);
    EXPECT_FALSE(LibraryHasSimd()) << "the library was built with a SIMD path";
}
#else
TEST(Bytes, FastBuildHasTheSimdPathsTheMachineOffers)
{
#if defined(__SSE2__)
    EXPECT_TRUE(kSimd);
#endif
    EXPECT_EQ(LibraryHasSimd(), kSimd);
}
#endif

} // namespace
