// The 810 invoice's reconciliation: TDS01, the total in cents, against what
// the set adds up to. That is the lines' IT102 (quantity shipped) times IT104
// (unit price), plus every SAC05 of the lines and the summary (in cents; a
// charge, SAC01 "C", adds, an allowance, "A", subtracts), plus every TXI02
// (a tax, in currency), added exactly and rounded once to whole cents, half
// away from zero, as TDS01 is. TDS01 equal to that or to the lines alone
// passes; a difference is a warning, since partners reconcile the two. A sum
// too large to add exactly is a warning that TDS01 was not checked.
//
// The summary's charges and taxes follow TDS, so a TDS01 that does not match
// the lines alone waits for the set's end.
#pragma once

#include "DecimalSum.h"
#include "SetChecks.h"

#include <optional>
#include <string>

namespace edi {

class InvoiceTotals : public SetCheck {
public:
    void Start() override;
    void Segment(const X12File& file, const X12Segment& segment, const Where& where, FindingReport& report) override;
    void End(FindingReport& report) override;
    void Yield(FindingReport& report) override;

private:
    void Settle(FindingReport& report, bool whole);

    DecimalSum lines_;  // IT102 times IT104
    DecimalSum extras_; // SAC05 and TXI02
    int charges_ = 0, allowances_ = 0, taxes_ = 0;
    bool linesReadable_ = true;
    bool extrasReadable_ = true;

    // A TDS01 that waits for the rest of the set.
    struct Waiting {
        Int128 cents = 0;
        X12Place at;
        SegmentPath path;
    };
    std::optional<Waiting> waiting_;
};

} // namespace edi
