// Rules of one transaction set beyond its guideline, registered by the set's
// id, so the generic walk names no set. Each check sees every segment of its
// set that was placed and whose content was checked, in file order.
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
};

// A fresh check for sets with this ST01; nullptr when none is registered.
std::unique_ptr<SetCheck> MakeSetCheck(std::string_view setId);

} // namespace edi
