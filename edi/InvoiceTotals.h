// The 810 invoice's reconciliation: TDS01, the total in cents, against the
// sum of the lines' IT102 (quantity shipped) times IT104 (unit price); a
// difference is a warning, since partners reconcile the two.
#pragma once

#include "SetChecks.h"

namespace edi {

class InvoiceTotals : public SetCheck {
public:
    void Start() override;
    void Segment(const X12File& file, const X12Segment& segment, const Where& where, FindingReport& report) override;

private:
    double lineSum_ = 0;
    bool linesReadable_ = true;
};

} // namespace edi
