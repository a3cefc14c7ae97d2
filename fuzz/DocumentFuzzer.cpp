// Any bytes as a series of puts into an 810 ("path TAB position TAB value"
// per line, or "ElementSeparator TAB TAB value"): each put either lands or
// throws EdiError, and whatever the writer then produces must read back as
// X12 with the counts it claims.
#include "edi/Edi.h"
#include "edi/Validator.h"
#include "edi/X12Reader.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const std::shared_ptr<const edi::Guideline>& Own()
{
    static const auto g = edi::ReadGuideline(KESTRANE_SOURCE_DIR "/data/810_X12-4010.sef");
    return g;
}

void Put(edi::EdiSegment segment, std::initializer_list<std::pair<int, const char*>> values)
{
    for (const auto& [position, value] : values)
        segment.DataElementValue(position, value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    edi::EdiDocument doc;
    doc.UseStandard(Own());
    doc.SegmentTerminator("~\r\n");
    edi::EdiInterchange interchange = doc.CreateInterchange("X", "004010");
    Put(interchange.HeaderSegment(), {{1, "00"},
                                      {3, "00"},
                                      {5, "ZZ"},
                                      {6, "S"},
                                      {7, "ZZ"},
                                      {8, "R"},
                                      {9, "960807"},
                                      {10, "1548"},
                                      {11, "U"},
                                      {12, "00401"},
                                      {13, "000000020"},
                                      {14, "0"},
                                      {15, "T"},
                                      {16, ">"}});
    edi::EdiGroup group = interchange.CreateGroup("004010");
    Put(group.HeaderSegment(),
        {{1, "IN"}, {2, "S"}, {3, "R"}, {4, "19960807"}, {5, "1548"}, {6, "1"}, {7, "X"}, {8, "004010"}});
    edi::EdiTransactionSet set = group.CreateTransactionSet("810");
    set.HeaderSegment().DataElementValue("329", "0001");

    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos)
            continue;
        int position = 0;
        std::from_chars(line.data() + tab1 + 1, line.data() + tab2, position);
        try {
            // A line for "ElementSeparator" changes it between the puts, which
            // rewrites the values put so far.
            if (line.substr(0, tab1) == "ElementSeparator")
                doc.ElementSeparator(line.substr(tab2 + 1));
            else
                set.SegmentAt(line.substr(0, tab1)).DataElementValue(position, line.substr(tab2 + 1));
        } catch (const edi::EdiError&) {
        }
    }

    std::string x12;
    try {
        x12 = doc.ToX12();
    } catch (const edi::EdiError&) {
        return 0; // refused as a whole (a loop without its first segment, say)
    }
    const edi::X12File file = edi::ParseX12(x12, "written.x12"); // throws, and so fails, if the writer broke X12
    for (const edi::Finding& f : edi::Validate(file, *Own()))
        if (f.element == "SE01" || f.element == "GE01" || f.element == "IEA01" || f.path.Text() == "ISA")
            std::abort(); // the writer's own counts and envelope must hold whatever was put
    return 0;
}
