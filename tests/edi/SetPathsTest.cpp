// The places of a set's segments in the guideline's loops, as the validator
// names them: what turns a partner's AK3 position into the place the writer
// recorded. The expected paths are written by hand from the 810's tables.
#include "edi/SetPaths.h"
#include "edi/Guideline.h"
#include "edi/X12Reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kOwnGuideline = KESTRANE_SOURCE_DIR "/data/810_X12-4010.sef";

constexpr const char* kInvoice
    = "ISA*00*          *00*          *ZZ*SENDERISA      *ZZ*RECEIVERISA    *960807*1548*U*00401*000000020*0*T*>~"
      "GS*IN*SENDERDEPT*007326879*19960807*1548*1*X*004010~"
      "ST*810*0001~"
      "BIG*19971211*00001~"
      "N1*ST*BUYSNACKS PORT~"
      "N3*1000 N. SAMPLE HIGHWAY~"
      "N1*BT*BUYSNACKS~"
      "N4*TEMPLE*TX*76503~"
      "IT1**16*CA*12.34**UA*002840022222~"
      "PID*F****CRUNCHY CHIPS LSS~"
      "IT1**13*CA*12.34**UA*002840033333~"
      "PID*F****NACHO CHIPS LSS~"
      "PID*F****SECOND LINE~"
      "ZZZ*NOT IN THE SET~"
      "TDS*255438~"
      "CTT*2~"
      "SE*16*0001~"
      "ST*810*0002~"
      "BIG*19971211*00002~"
      "TDS*100~"
      "SE*4*0002~"
      "GE*2*1~"
      "IEA*1*000000020~";

std::vector<std::string> Texts(const std::vector<edi::SegmentPath>& paths)
{
    std::vector<std::string> texts;
    for (const edi::SegmentPath& path : paths)
        texts.push_back(path.Text());
    return texts;
}

TEST(SetPaths, EachSegmentOfTheSetHasItsPlaceInTheLoops)
{
    const auto guideline = edi::ReadGuideline(kOwnGuideline);
    const edi::X12File file = edi::ParseX12(kInvoice, "invoice");
    EXPECT_EQ(Texts(edi::SegmentPathsOfSet(file, 2, *guideline)),
              (std::vector<std::string>{"ST", "BIG", "N1\\N1", "N1\\N3", "N1(2)\\N1", "N1(2)\\N4", "IT1\\IT1",
                                        "IT1\\PID\\PID", "IT1(2)\\IT1", "IT1(2)\\PID\\PID", "IT1(2)\\PID(2)\\PID",
                                        "ZZZ", "TDS", "CTT", "SE"}));
    // The second set starts over, and ends at its own SE.
    EXPECT_EQ(Texts(edi::SegmentPathsOfSet(file, 17, *guideline)),
              (std::vector<std::string>{"ST", "BIG", "TDS", "SE"}));
    // No ST there, or a set the guideline does not define: no places.
    EXPECT_TRUE(edi::SegmentPathsOfSet(file, 3, *guideline).empty());
    EXPECT_TRUE(edi::SegmentPathsOfSet(file, 99, *guideline).empty());
    std::string order = kInvoice;
    order.replace(order.find("ST*810*0001"), 11, "ST*850*0001");
    const edi::X12File orderFile = edi::ParseX12(order, "order");
    EXPECT_TRUE(edi::SegmentPathsOfSet(orderFile, 2, *guideline).empty());
}

} // namespace
