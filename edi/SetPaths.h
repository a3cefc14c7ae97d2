// Where each segment of one transaction set stands in its guideline's
// tables, as the validator names places ("N1(2)\N3", "IT1(3)\IT1"): for a
// partner's answer that counts a segment's position from the ST, to be
// turned into the place the file's writer recorded.
#pragma once

#include "Guideline.h"
#include "SegmentPath.h"
#include "X12Reader.h"

#include <cstddef>
#include <vector>

namespace edi {

// The paths of file's segments from the ST at index st to its SE (or the
// file's end), one per segment in their order; a segment the walk finds no
// place for is its id alone. Empty when the guideline does not define the
// set or st is no ST.
std::vector<SegmentPath> SegmentPathsOfSet(const X12File& file, std::size_t st, const Guideline& guideline);

} // namespace edi
