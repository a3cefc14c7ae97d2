// The compiled rules of a place in a set, found by the place's path.
#include "edi/CompiledRules.h"
#include "edi/EdiError.h"
#include "edi/Guideline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The rules of a place by its path, as the window's field checks look them
// up: every occurrence has the rules of the first, with a partner's narrowing.
TEST(RuleBook, RulesOfAPlaceByItsPath)
{
    // The shipped guideline with IT103 narrowed to EA.
    const auto partner = edi::ReadGuideline(KESTRANE_SOURCE_DIR "/tests/data/partner-ea-810.sef");
    edi::RuleBook book(*partner);
    const edi::SetRules* set = book.Set("810");
    ASSERT_NE(set, nullptr);

    const edi::SegmentRules* n4 = book.AtPath("N1(2)\\N4", *set);
    ASSERT_NE(n4, nullptr);
    EXPECT_EQ(n4, book.AtPath("N1\\N4", *set));
    EXPECT_EQ(n4->positions.at(1).element.name, "N402");
    EXPECT_EQ(n4->positions.at(1).element.minLength, 2);

    const edi::SegmentRules* it1 = book.AtPath("IT1(8)\\IT1", *set);
    ASSERT_NE(it1, nullptr);
    ASSERT_NE(it1->positions.at(2).element.narrowed, nullptr);
    EXPECT_EQ(*it1->positions.at(2).element.narrowed, std::vector<std::string>{"EA"});
    ASSERT_NE(book.AtPath("IT1\\PID\\PID", *set), nullptr);
    EXPECT_EQ(book.AtPath("IT1\\PID\\PID", *set)->id, "PID");

    for (const char* elsewhere : {"N4", "N1\\IT1", "ZZZ", "IT1\\PID", "BIG\\BIG"}) {
        SCOPED_TRACE(elsewhere);
        EXPECT_EQ(book.AtPath(elsewhere, *set), nullptr);
    }
    EXPECT_THROW(book.AtPath("N1\\", *set), edi::EdiError);
}

} // namespace
