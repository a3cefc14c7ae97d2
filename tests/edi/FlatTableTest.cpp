// The toolkit's one hash table: entries found by their key through growth and
// colliding hashes, the first of equal keys kept, dictionary entries kept in
// place and in order.
#include "edi/detail/FlatTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using edi::detail::FlatIndex;
using edi::detail::HashBytes;
using edi::detail::IdTable;

// prefix and i, appended (GCC 12 warns wrongly about Key("S", i)).
std::string Key(const char* prefix, int i)
{
    std::string key = prefix;
    key += std::to_string(i);
    return key;
}

TEST(FlatIndex, FindsEveryEntryThroughGrowthAndKeepsTheFirstOfEqualKeys)
{
    // Hashes given here, so that whole runs of entries collide.
    struct Case {
        const char* name;
        std::uint64_t (*hash)(const std::string&);
    };
    const Case cases[] = {
        {"the one hash", [](const std::string& key) { return HashBytes(key); }},
        {"every hash alike", [](const std::string&) { return std::uint64_t{42} << 32; }},
        {"a few hashes", [](const std::string& key) { return std::uint64_t{key.size() % 3} << 32; }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> keys;
        FlatIndex<std::uint32_t> index;
        for (int i = 0; i < 700; ++i) {
            const std::string key = Key("K", i);
            const auto number = static_cast<std::uint32_t>(keys.size());
            const auto [n, added] = index.Insert(c.hash(key), number, [&](std::uint32_t e) { return keys[e] == key; });
            ASSERT_TRUE(added) << c.name << " " << key;
            ASSERT_EQ(n, number);
            keys.push_back(key);
        }
        for (std::uint32_t e = 0; e < keys.size(); ++e) {
            const std::string& key = keys[e];
            EXPECT_EQ(index.Find(c.hash(key), [&](std::uint32_t n) { return keys[n] == key; }), e) << c.name;
            // A second entry of the key finds the first.
            const auto [n, added] = index.Insert(c.hash(key), 9999, [&](std::uint32_t m) { return keys[m] == key; });
            EXPECT_FALSE(added) << c.name;
            EXPECT_EQ(n, e) << c.name;
        }
        const std::string missing = "K700";
        EXPECT_EQ(index.Find(c.hash(missing), [&](std::uint32_t n) { return keys[n] == missing; }),
                  FlatIndex<std::uint32_t>::kNone)
            << c.name;
        EXPECT_EQ(index.size(), keys.size()) << c.name;
    }
}

TEST(FlatIndex, AnEmptyIndexFindsNothing)
{
    const FlatIndex<std::uint32_t> index;
    EXPECT_EQ(index.Find(HashBytes("N1"), [](std::uint32_t) { return true; }), FlatIndex<std::uint32_t>::kNone);
}

TEST(HashBytes, TellsTextsOfEveryLengthApart)
{
    // Texts that differ in one byte or only in length, across the short
    // and word-at-a-time paths, hash apart.
    std::vector<std::uint64_t> seen;
    for (std::size_t n = 0; n <= 24; ++n) {
        const std::string text(n, 'A');
        seen.push_back(HashBytes(text));
        for (std::size_t i = 0; i < n; ++i) {
            std::string other = text;
            other[i] = 'B';
            EXPECT_NE(HashBytes(other), HashBytes(text)) << n << " " << i;
        }
    }
    for (std::size_t a = 0; a < seen.size(); ++a)
        for (std::size_t b = a + 1; b < seen.size(); ++b)
            EXPECT_NE(seen[a], seen[b]) << a << " " << b;
    EXPECT_NE(HashBytes("N1", 1), HashBytes("N1", 2)); // a seed tells keys of one text apart
}

TEST(IdTable, KeepsEntriesInPlaceAndInTheOrderAdded)
{
    IdTable<int> table;
    std::vector<const int*> where;
    for (int i = 0; i < 500; ++i) {
        auto [it, added] = table.try_emplace(Key("S", i));
        ASSERT_TRUE(added);
        it->second = i;
        where.push_back(&it->second);
    }
    EXPECT_FALSE(table.try_emplace("S7").second);
    int expected = 0;
    for (const auto& [id, value] : table) {
        EXPECT_EQ(id, Key("S", expected));
        EXPECT_EQ(value, expected);
        ++expected;
    }
    EXPECT_EQ(expected, 500);
    for (int i = 0; i < 500; ++i) {
        const auto it = table.find(Key("S", i));
        ASSERT_NE(it, table.end());
        EXPECT_EQ(&it->second, where[static_cast<std::size_t>(i)]) << "entry " << i << " moved";
    }
    EXPECT_EQ(table.find("S500"), table.end());
}

} // namespace
