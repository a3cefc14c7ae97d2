// Where a 997's AK3/AK4 positions stand in the bytes that were sent: the
// segment at that position of the answered set and the element's value, read
// from the sent file itself (the log keeps its bytes), not from a file made
// again from the fields. Qt-free.
#pragma once

#include "partner/Acknowledgment.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrane::partner {

// One AK3 (element null) or AK4 placed in the file that was sent.
struct SentPlace {
    const SegmentNote* segment = nullptr;
    const ElementNote* element = nullptr; // null for the AK3 as a whole
    // The set holds a segment at that position with the AK3's id (and, for an
    // AK4, the position is within the segment or just past its last element,
    // where a missing element would stand).
    bool found = false;
    std::string sentId;           // the id at that position; empty when the set is shorter
    std::size_t segmentIndex = 0; // among the sent file's segments, from 0
    std::int64_t line = 0;        // of the segment, or of the element's value
    std::int64_t column = 0;
    std::string sentValue; // the element's (or component's) value as sent
};

// The places of segments (an AK2's AK3s and AK4s) in the set st02 of the
// interchange sent as sentBytes, one per AK3 and one per AK4, in their order.
// AcknowledgmentError when sentBytes is no X12 or holds no set st02.
std::vector<SentPlace> PlacesInSent(const std::string& sentBytes, const std::string& st02,
                                    const std::vector<SegmentNote>& segments);

} // namespace kestrane::partner
