// The 810 totals check: exact sums of the lines, charges and taxes against TDS01.
#include "InvoiceTotals.h"

#include "ElementCheck.h"
#include "PackedId.h"

#include <vector>

namespace edi {

namespace {

constexpr ElementPlace kTds01{"TDS01", 1, 0};

std::string Counted(int n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Parts are set apart by commas, the last by " and " alone: three give "a, b and c", two give "a
// and b", and a single one comes back as it is.
std::string Joined(const std::vector<std::string>& parts)
{
    std::string s;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            s += i + 1 == parts.size() ? " and " : ", ";
        s += parts[i];
    }
    return s;
}

// An amount of element at position of segment: nothing counted when empty,
// false when it is no number (the element check reports that).
bool AddAmount(const X12File& file, const X12Segment& segment, int position, int impliedDecimals, bool subtract,
               DecimalSum& sum, int& counted)
{
    const std::string_view v = file.ValueAt(segment, position);
    if (v.empty())
        return true;
    const auto amount = ReadExactDecimal(v, impliedDecimals);
    // No amount means either text that is no number or a number too large to read exactly, and
    // NumberDigits tells the two apart. Only the first returns false; the second marks the sum and
    // is still counted.
    if (!amount && !NumberDigits(v, impliedDecimals == 0))
        return false;
    if (!amount)
        sum.MarkOutOfRange();
    else if (subtract)
        sum.Subtract(*amount);
    else
        sum.Add(*amount);
    ++counted;
    return true;
}

} // namespace

// Clears the sums, counts and any waiting TDS01, so that nothing of one set reaches the next.
void InvoiceTotals::Start()
{
    lines_ = {};
    extras_ = {};
    charges_ = allowances_ = taxes_ = 0;
    linesReadable_ = extrasReadable_ = true;
    waiting_.reset();
}

// Sums the amounts as the segments pass and reports nothing itself; a TDS01 that differs from the
// lines stays in waiting_ until End or Yield settles it.
void InvoiceTotals::Segment(const X12File& file, const X12Segment& seg, const Where& where, FindingReport& report)
{
    const std::uint64_t key = PackId(seg.id);
    if (key == PackId("IT1")) {
        // One quantity or price that is no number makes the lines unreadable for the rest of the
        // set, and Settle then stays silent; one that is too large only marks the sum, which
        // Settle does report.
        const auto q = ReadExactDecimal(file.ValueAt(seg, 2));
        const auto p = ReadExactDecimal(file.ValueAt(seg, 4));
        if (q && p)
            lines_.AddProduct(*q, *p);
        else if (NumberDigits(file.ValueAt(seg, 2), true) && NumberDigits(file.ValueAt(seg, 4), true))
            lines_.MarkOutOfRange();
        else
            linesReadable_ = false;
    } else if (key == PackId("SAC")) {
        // Any other kind is passed over with its amount unread. The &= keeps an earlier failure
        // and still calls AddAmount after one.
        const std::string_view kind = file.ValueAt(seg, 1);
        if (kind == "C")
            extrasReadable_ &= AddAmount(file, seg, 5, 2, false, extras_, charges_);
        else if (kind == "A")
            extrasReadable_ &= AddAmount(file, seg, 5, 2, true, extras_, allowances_);
    } else if (key == PackId("TXI")) {
        extrasReadable_ &= AddAmount(file, seg, 2, 0, false, extras_, taxes_);
    } else if (key == PackId("TDS") && linesReadable_ && !waiting_) {
        const std::string_view v = file.ValueAt(seg, 1);
        // Has to come first, because the next line dereferences its reading without testing it.
        if (!NumberDigits(v, false) || v.size() > 15)
            return;
        const Int128 cents = ReadExactDecimal(v)->units;
        // The lines alone settle it at once; anything else waits for the summary's charges and taxes.
        if (const auto lines = lines_.Hundredths(); lines && *lines == cents)
            return;
        // Place and path are taken now, since End and Yield are given neither the segment nor its
        // where.
        waiting_ = Waiting{cents, report.PlaceOf(seg, kTds01), where.Path()};
    }
}

void InvoiceTotals::End(FindingReport& report)
{
    Settle(report, true);
}

// Settles before the set is complete. Settle empties waiting_, so a later End adds no second
// finding for the same TDS01.
void InvoiceTotals::Yield(FindingReport& report)
{
    Settle(report, false);
}

// When whole is false, a difference cannot be called a mismatch, because a charge or tax still to
// come might explain it.
void InvoiceTotals::Settle(FindingReport& report, bool whole)
{
    if (!waiting_)
        return;
    const Waiting tds = std::move(*waiting_);
    waiting_.reset();
    const auto lines = lines_.Hundredths();
    DecimalSum all = lines_;
    all.Add(extras_);
    const auto total = all.Hundredths();
    // Lines of 100.00 and a charge with 500 in SAC05 make 105.00, so a TDS01 of 10500 passes here
    // although it differed from the lines alone.
    if (!linesReadable_ || (total && *total == tds.cents))
        return;
    // Charges or taxes that are no number: their own findings say so, and nothing can be said of the sum.
    if (!extrasReadable_)
        return;
    // Decided by counts, not by the sum: a charge and an equal allowance cancel out, yet the
    // message must still name them.
    const bool extras = charges_ + allowances_ + taxes_ > 0;
    const std::string shown = ToDecimalText(tds.cents);
    std::string message;
    FindingKind kind = FindingKind::TotalsNotChecked;
    if (!whole) {
        message = "TDS01 was not checked: the set holds too many other findings after it to wait for its charges "
                  "and taxes; correct those and check again.";
    } else if (!lines || !total) {
        // The extras are named only when the lines alone still add up; otherwise the lines are
        // already the cause.
        message = std::string("TDS01 was not checked: the lines' IT102 times IT104")
                  + (extras && lines ? " with the charges, allowances and taxes" : "")
                  + " add up to more digits than can be added exactly; check the invoice total by hand.";
    } else if (!extras) {
        kind = FindingKind::TotalsMismatch;
        message = "TDS01 is " + shown + " cents but the lines' IT102 times IT104 add up to " + ToDecimalText(*lines)
                  + " cents; check the shipped quantities against the invoice total.";
    } else {
        kind = FindingKind::TotalsMismatch;
        // Two charges and one tax read "with 2 charges and 1 tax (SAC05 and TXI02)".
        std::vector<std::string> counted, elements, checked{"shipped quantities"};
        if (charges_) {
            counted.push_back(Counted(charges_, "charge", "charges"));
            checked.push_back("charges");
        }
        if (allowances_) {
            counted.push_back(Counted(allowances_, "allowance", "allowances"));
            checked.push_back("allowances");
        }
        if (charges_ || allowances_)
            elements.push_back("SAC05");
        if (taxes_) {
            counted.push_back(Counted(taxes_, "tax", "taxes"));
            elements.push_back("TXI02");
            checked.push_back("taxes");
        }
        message = "TDS01 is " + shown + " cents but the lines' IT102 times IT104 add up to " + ToDecimalText(*lines)
                  + " cents, and with " + Joined(counted) + " (" + Joined(elements) + ") to " + ToDecimalText(*total)
                  + " cents; check the " + Joined(checked) + " against the invoice total.";
    }
    report.AtPosition(tds.at, tds.path, kTds01, kind, std::move(message), Severity::Warning);
}

} // namespace edi
