// Placing a 997's AK3/AK4 positions in the interchange as it was sent.
#include "partner/AckPlaces.h"

#include "edi/EdiError.h"
#include "edi/X12Reader.h"

namespace kestrane::partner {

// Finds, for each AK3 and AK4 of an answered set, the segment and value it points at in the
// interchange as sent. It parses the sent bytes, bounds the set from its ST to its SE, turns each
// position into an index and copies out what stands there. A position that fits nothing still
// gives a place, with found false, so the result keeps the order and number of the notes. Places
// point into segments, which the caller must keep alive and unchanged while using them.
std::vector<SentPlace> PlacesInSent(const std::string& sentBytes, const std::string& st02,
                                    const std::vector<SegmentNote>& segments)
{
    edi::X12File file;
    try {
        file = edi::ParseX12(sentBytes, "the interchange as sent");
    } catch (const edi::EdiError& error) {
        throw AcknowledgmentError(error.what());
    }
    // The set's segments: from its ST to its SE (or the end).
    std::size_t first = file.segments.size();
    for (std::size_t i = 0; i < file.segments.size(); ++i)
        if (file.segments[i].id == "ST" && file.ValueAt(file.segments[i], 2) == st02) {
            first = i;
            break;
        }
    if (first == file.segments.size())
        throw AcknowledgmentError("the interchange as sent holds no transaction set " + st02
                                  + ", so the acknowledgment's positions cannot be placed in it.");
    std::size_t end = first;
    while (end < file.segments.size() && file.segments[end].id != "SE")
        ++end;
    // One past the SE, so that the SE can be placed too; without an SE it stays at the file's
    // size.
    end = std::min(end + 1, file.segments.size());

    std::vector<SentPlace> places;
    for (const SegmentNote& note : segments) {
        SentPlace place;
        place.segment = &note;
        // Position 1 is the ST itself: with the ST at index 2, position 4 is index 5. The next
        // line tests the position before it trusts the index.
        const std::size_t index = first + static_cast<std::size_t>(note.position) - 1;
        const edi::X12Segment* segment = note.position >= 1 && index < end ? &file.segments[index] : nullptr;
        if (segment) {
            place.sentId = std::string(segment->id);
            place.segmentIndex = index;
            place.line = segment->line;
            place.column = segment->column;
            place.found = segment->id == note.segmentId;
        }
        places.push_back(place);
        for (const ElementNote& element : note.elements) {
            SentPlace at = place;
            at.element = &element;
            if (segment && place.found) {
                const auto position = static_cast<std::size_t>(element.position);
                at.found = element.position >= 1 && position <= segment->elementCount + 1;
                // One short of the test above: with 5 elements, position 6 is found but has no
                // value to copy, and keeps the segment's line and column.
                if (position >= 1 && position <= segment->elementCount) {
                    std::string_view value = file.ValueAt(*segment, position);
                    const edi::X12Position where = edi::X12File::PositionOf(*segment, value.data());
                    at.line = where.line;
                    at.column = where.column;
                    if (element.componentPosition > 0) {
                        // The component of a composite; the first is the value of a simple element.
                        const char separator = segment->delimiters.composite;
                        // Each turn cuts off one leading component: for component 2 of "A:B:C" one
                        // turn leaves "B:C", and the cut after the loop leaves "B". Too few
                        // components leave an empty value.
                        for (int c = 1; c < element.componentPosition && !value.empty(); ++c) {
                            const std::size_t cut = value.find(separator);
                            value = cut == std::string_view::npos ? std::string_view{} : value.substr(cut + 1);
                        }
                        value = value.substr(0, value.find(separator));
                    }
                    at.sentValue = std::string(value);
                }
            }
            places.push_back(at);
        }
    }
    return places;
}

} // namespace kestrane::partner
