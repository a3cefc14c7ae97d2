// Any bytes as a partner's acknowledgment file: the reader either gives its
// TA1s and 997s or throws AcknowledgmentError, and every code it gives can be
// worded.
#include "partner/AckCodes.h"
#include "partner/Acknowledgment.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kestrane::partner;
    try {
        const AcknowledgmentFile ack
            = ParseAcknowledgment(std::string(reinterpret_cast<const char*>(data), size), "fuzz.997");
        std::size_t words = 0;
        for (const AckInterchange& interchange : ack.interchanges) {
            for (const InterchangeNote& note : interchange.notes)
                words += InterchangeAcknowledgmentText(note.code).size() + InterchangeNoteText(note.noteCode).size();
            for (const AckInterchange::Group& group : interchange.groups)
                for (const GroupResponse& response : group.responses) {
                    words += GroupAcknowledgmentText(response.code).size();
                    for (const std::string& note : response.notes)
                        words += GroupErrorText(note).size();
                    for (const SetResponse& set : response.sets) {
                        words += SetAcknowledgmentText(set.code).size();
                        for (const std::string& note : set.notes)
                            words += SetErrorText(note).size();
                        for (const SegmentNote& segment : set.segments) {
                            if (segment.position < 1)
                                __builtin_trap(); // the reader refuses a position that is none
                            words += SegmentErrorText(segment.code).size();
                            for (const ElementNote& element : segment.elements)
                                words += ElementErrorText(element.code).size();
                        }
                    }
                }
        }
        if (ack.interchanges.empty() && words == 0)
            __builtin_trap(); // a file read holds at least its interchange
    } catch (const AcknowledgmentError&) {
    }
    return 0;
}
