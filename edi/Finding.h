// What a check of an interchange finds, and where the findings go.
//
// Data flow: Validate or ValidateStream (Validator.h) -> FindingSink, one
// transaction set at a time, each batch already in line and column order. A finding carries its
// place as data; turning it into text or JSON is the caller's business.
#pragma once

#include "FindingKind.h"
#include "SegmentPath.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace edi {

enum class Severity { Error, Warning };

// An element's or a component's position in its segment.
struct ElementPosition {
    int position = 0;
    int subPosition = 0; // 0 for a simple element
};

// One problem found. Its kind says which rule it is about; its wording is
// for a clerk, stable for tests, but callers decide by the kind. There is no
// finding without a kind: one made without naming it would report some real
// rule it is not about, so the kind is the one thing a finding is made from.
struct Finding {
    explicit Finding(FindingKind kind)
        : kind(kind)
    {
    }

    Severity severity = Severity::Error;
    FindingKind kind;
    std::int64_t line = 0;            // 1-based, in the file
    std::int64_t column = 0;          // 1-based, in bytes; a file on one line may go past any int
    std::int64_t codePointColumn = 0; // 1-based, in Unicode code points (edi::X12Place)
    std::uint64_t offset = 0;         // bytes before it in the file
    std::string setId;                // ST01 ("810") of the set it is in; empty in the envelope
    std::string controlNumber;        // ST02 of that set; empty in the envelope
    // Where in the set: "IT1(8)\IT1", "N1(2)\N3", "IT1\PID\PID", "BIG".
    // Envelope segments are "ISA", "GS", "GE", "IEA".
    SegmentPath path;
    std::string element; // "IT102", "SLN05-01"; empty when about the whole segment
    int position = 0;    // element position from 1; 0 when about the whole segment
    int subPosition = 0; // component position in a composite; 0 otherwise
    // For a syntax rule: every position it names, in its order, the one above
    // among them, so that a caller that cannot change that one may point at
    // another it can. Empty for other findings.
    std::vector<ElementPosition> rulePositions;
    std::string message; // one sentence for a clerk
};

// Receives findings in file order: each call brings those of one transaction
// set (with the envelope segments read since the last call), sorted by line
// and column; a set with thousands of findings comes in several calls, each
// ending at a segment. The sink may move from them.
class FindingSink {
public:
    virtual ~FindingSink() = default;
    virtual void Take(std::span<Finding> findings) = 0;
};

} // namespace edi
