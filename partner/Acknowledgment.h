// A partner's acknowledgment read from its file: the TA1 interchange
// acknowledgments and the 997 functional acknowledgments of X12 004010, as
// they stand, with no judgement of what they answer. Qt-free.
//
// Data flow: file -> ReadAcknowledgment (edi::ReadWholeFile, edi::ParseX12,
// the toolkit's envelope check) -> AcknowledgmentFile, one AckInterchange
// per ISA with its ids, its TA1s and its 997s. AckMatch.h matches them to
// the sent log.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrane::partner {

// A file that holds no acknowledgment Kestrane can read: what() names the
// file, what is wrong and what to do.
class AcknowledgmentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// TA1: the partner's answer to an interchange's envelope.
struct InterchangeNote {
    std::string controlNumber; // TA101: the acknowledged ISA13
    std::string date, time;    // TA102, TA103: of the acknowledged interchange
    std::string code;          // TA104 (I17): A, E or R
    std::string noteCode;      // TA105 (I18): 000 to 031
};

// AK4: an element of a segment in error.
struct ElementNote {
    int position = 0;          // AK401-1: the element's position in its segment
    int componentPosition = 0; // AK401-2: 0 for a simple element
    std::string reference;     // AK402: the data element reference number
    std::string code;          // AK403 (723)
    std::string badValue;      // AK404: a copy of the value in error
};

// AK3 with its AK4s: a segment of the set in error.
struct SegmentNote {
    std::string segmentId; // AK301
    int position = 0;      // AK302: counted from the ST, which is 1
    std::string loopId;    // AK303
    std::string code;      // AK304 (720); empty when the segment's elements alone are in error
    std::vector<ElementNote> elements;
};

// AK2 to AK5: the answer to one transaction set.
struct SetResponse {
    std::string setId;         // AK201
    std::string controlNumber; // AK202: the acknowledged ST02
    std::vector<SegmentNote> segments;
    std::string code;               // AK501 (717)
    std::vector<std::string> notes; // AK502 to AK506 (718), those given
};

// One 997 set: the answer to one functional group.
struct GroupResponse {
    std::string setControlNumber; // the 997's own ST02, for messages
    std::string functionalId;     // AK101: the acknowledged GS01
    std::string controlNumber;    // AK102: the acknowledged GS06
    std::vector<SetResponse> sets;
    std::string code;                                // AK901 (715)
    std::optional<int> included, received, accepted; // AK902, AK903, AK904
    std::vector<std::string> notes;                  // AK905 to AK909 (716), those given
};

// One interchange of the file: who sent it and what it answers.
struct AckInterchange {
    std::string senderQualifier, senderId;     // ISA05, ISA06 without their padding
    std::string receiverQualifier, receiverId; // ISA07, ISA08 without their padding
    std::string controlNumber;                 // ISA13, the acknowledgment's own
    std::vector<InterchangeNote> notes;        // its TA1s
    struct Group {
        std::string functionalId;     // GS01, "FA"
        std::string sender, receiver; // GS02, GS03
        std::vector<GroupResponse> responses;
    };
    std::vector<Group> groups;
};

struct AcknowledgmentFile {
    std::string source; // the file's name, for messages
    std::vector<AckInterchange> interchanges;
};

// Reads the file at path. AcknowledgmentError when it cannot be read, is no
// X12 interchange, is not whole or its envelope is broken, holds no TA1 and
// no 997, or holds another kind of set (a 999, an order) in place of a 997.
AcknowledgmentFile ReadAcknowledgment(const std::string& path);

// The same for the bytes of a file named source.
AcknowledgmentFile ParseAcknowledgment(std::string bytes, const std::string& source);

} // namespace kestrane::partner
