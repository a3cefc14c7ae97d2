// Rules of one transaction set beyond its guideline, registered by the set's
// id, so the generic walk names no set. Each check sees every segment of its
// set that was placed and whose content was checked, in file order, and may
// report at an earlier segment of the set until the set ends or it yields.
#pragma once

#include "FindingReport.h"
#include "X12Reader.h"

#include <memory>
#include <string_view>

namespace edi {

class SetCheck {
public:
    virtual ~SetCheck() = default;
    // A new set of this check's id begins.
    virtual void Start() = 0;
    virtual void Segment(const X12File& file, const X12Segment& segment, const Where& where, FindingReport& report) = 0;
    // The set ends, at its SE or cut short: what waited for the rest of it is reported now.
    virtual void End(FindingReport&) { }
    // The report is about to hand on the set's findings before its end, so
    // nothing may be reported later at an earlier place: what waits is
    // decided now, as far as it can be without the rest of the set.
    virtual void Yield(FindingReport&) { }
};

// A fresh check for sets with this ST01; nullptr when none is registered.
std::unique_ptr<SetCheck> MakeSetCheck(std::string_view setId);

} // namespace edi
