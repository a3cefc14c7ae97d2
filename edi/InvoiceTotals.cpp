// The 810 rule that reconciles TDS01 with the invoice lines.
#include "InvoiceTotals.h"

#include "ElementCheck.h"
#include "PackedId.h"

#include <charconv>
#include <cmath>

namespace edi {

void InvoiceTotals::Start()
{
    lineSum_ = 0;
    linesReadable_ = true;
}

void InvoiceTotals::Segment(const X12File& file, const X12Segment& seg, const Where& where, FindingReport& report)
{
    const std::uint64_t key = PackId(seg.id);
    if (key == PackId("IT1")) {
        const auto qty = ReadDecimal(file.ValueAt(seg, 2));
        const auto price = ReadDecimal(file.ValueAt(seg, 4));
        if (qty && price)
            lineSum_ += *qty * *price;
        else
            linesReadable_ = false;
    } else if (key == PackId("TDS") && linesReadable_) {
        const std::string_view v = file.ValueAt(seg, 1);
        if (!NumberDigits(v, false) || v.size() > 15)
            return;
        long long tds = 0;
        std::from_chars(v.data(), v.data() + v.size(), tds);
        const double cents = std::round(lineSum_ * 100.0);
        if (std::fabs(cents) > 9e15 || static_cast<long long>(cents) == tds)
            return;
        report.AtElement(seg, {"TDS01", 1, 0}, where,
                         "TDS01 is " + std::string(v) + " cents but the lines' IT102 times IT104 add up to "
                             + std::to_string(static_cast<long long>(cents))
                             + " cents; check the shipped quantities against the invoice total.",
                         Severity::Warning);
    }
}

} // namespace edi
