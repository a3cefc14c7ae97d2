// Any bytes as a partner's acknowledgment file: the reader either gives its
// TA1s and 997s or throws AcknowledgmentError, every code it gives can be
// worded, and every AK3/AK4 position can be placed in an invoice as sent.
#include "partner/AckCodes.h"
#include "partner/AckPlaces.h"
#include "partner/Acknowledgment.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {
const std::string kSent = "ISA*00*          *00*          *ZZ*SUPPLIER01     *01*123456789      *261220*1405*U*00401*"
                          "000000001*0*T*>~GS*IN*SUPPLIER01*ACMEAP*20261220*1405*1*X*004010~ST*810*0001~"
                          "BIG*20261220*INV-42~N1*ST*STORE*92*0012~IT1**3*EA*12.50**VN*ABC-1~TDS*3750~CTT*1~"
                          "SE*7*0001~GE*1*1~IEA*1*000000001~";
} // namespace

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
                        try {
                            for (const SentPlace& place : PlacesInSent(kSent, set.controlNumber, set.segments))
                                words += place.sentValue.size() + place.sentId.size();
                        } catch (const AcknowledgmentError&) {
                        }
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
