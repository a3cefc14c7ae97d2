// The syntax check of a received interchange whose result a functional
// acknowledgment (997) carries: per functional group its AK1 and AK9, per
// transaction set its AK2 and AK5, and the segments (AK3) and elements (AK4)
// found at fault.
//
// Data flow: X12File or X12Stream -> CheckGroupSyntax -> one GroupSyntax per
// functional group of every whole interchange, in file order. The check is
// X12 syntax and the envelope, never a guideline of the set's content, so
// that a buyer's valid orders are not refused for what a guideline got wrong:
//   the envelope check (EnvelopeCheck.h): SE01, SE02 = ST02, GE01, GE02 = GS06, trailers;
//   every segment id: two or three capitals or digits, a capital first (AK304 1);
//   every element: the X12 character set (AK403 6);
//   ST and SE: their elements by the envelope guideline's dictionary.
// Loops are a set's guideline's business, so no AK303 is known. An
// interchange that is not whole (a trailer missing, its last segment cut)
// gives no group: it was not received, so nothing is acknowledged.
#pragma once

#include "Guideline.h"
#include "X12Reader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace edi {

// An AK4: an element at fault.
struct ElementSyntaxError {
    int position = 0;      // AK401, the element's position in its segment
    std::string reference; // AK402, the element's reference number; empty when not known
    std::string code;      // AK403, 723
    std::string copy;      // AK404, the bad value; empty when it cannot be copied (a character outside X12)
};

// An AK3: a segment at fault.
struct SegmentSyntaxError {
    std::string id;            // AK301, as the file holds it
    std::int64_t position = 0; // AK302, in the set, ST being 1
    std::string code;          // AK304, 720
    std::vector<ElementSyntaxError> elements;
};

// An AK2 with its AK5.
struct SetSyntax {
    std::string id;            // ST01
    std::string controlNumber; // ST02
    std::vector<SegmentSyntaxError> segments;
    std::vector<std::string> errors; // AK502 to AK506, 718, in the order found
    // AK501, 717: 'A' accepted; 'E' accepted with segment or element errors
    // noted; 'R' rejected, its own envelope broken (SE01, SE02, ST01, ST02).
    char acknowledgment = 'A';
};

// An AK1 with its AK9, and whom to answer.
struct GroupSyntax {
    std::string senderQualifier, senderId;     // ISA05, ISA06, without the padding
    std::string receiverQualifier, receiverId; // ISA07, ISA08, without the padding
    std::string interchangeControlNumber;      // ISA13
    std::string usage;                         // ISA15: "T" test or "P" production
    std::string functionalId;                  // GS01
    std::string groupSender, groupReceiver;    // GS02, GS03
    std::string controlNumber;                 // GS06
    std::vector<SetSyntax> sets;
    std::vector<std::string> errors; // AK905 to AK909, 716, in the order found
    std::string included;            // AK902: GE01 when it is a count, else the sets received
    int received = 0;                // AK903
    int accepted = 0;                // AK904: the sets acknowledged A or E
    // AK901, 715: 'A' every set accepted and nothing noted; 'E' every set
    // accepted, errors noted; 'P' some rejected; 'R' none accepted.
    char acknowledgment = 'A';
};

// The most AK3s kept for one set and AK4s for one segment, as the 997 holds them.
inline constexpr std::size_t kMaxSegmentErrors = 999;
inline constexpr std::size_t kMaxElementErrors = 99;

// Checks every segment of file; envelope is a guideline whose dictionary
// defines ISA, GS, GE, IEA, ST and SE. Never throws for what the file holds.
std::vector<GroupSyntax> CheckGroupSyntax(const X12File& file, const Guideline& envelope);

// The same for the interchange stream reads, in bounded memory. Throws
// EdiError when the stream cannot be read or is not X12.
std::vector<GroupSyntax> CheckGroupSyntax(X12Stream& stream, const Guideline& envelope);

} // namespace edi
