// Checking an interchange against a loaded guideline, after it is written
// (the window) or on any 004010 file (kestrane-check).
//
// Data flow: X12File (X12Reader.h) + Guideline -> Validate -> findings in
// file order. Checked: the envelope (ISA widths, SE01 count, SE02 = ST02,
// GE01, GE02 = GS06, IEA01, IEA02 = ISA13, GS08 against the guideline's
// version); the placement of each segment by its set's tables (unexpected,
// out of place, mandatory missing, maximum use and loop repeat); each
// element (count, mandatory, type AN ID Nn R DT TM, length, codes, syntax
// notes P R C E L, the X12 character set); a partner guideline's usage marks,
// masks and code restrictions; and, as a warning, an 810 whose TDS01 differs
// from the sum of its IT102 times IT104 in cents. A finding never stops the
// check: every segment is looked at.
#pragma once

#include "Guideline.h"
#include "X12Reader.h"

#include <string>
#include <string_view>
#include <vector>

namespace edi {

enum class Severity { Error, Warning };

// One problem found. Its wording is stable: tools and tests may match it.
struct Finding {
    Severity severity = Severity::Error;
    int line = 0;   // 1-based, in the file
    int column = 0; // 1-based, in bytes
    std::string setId;         // ST01 ("810") of the set it is in; empty in the envelope
    std::string controlNumber; // ST02 of that set; empty in the envelope
    // Where in the set, in the object model's path syntax (loop IDs with an
    // occurrence when it is not the first, joined by "\"): "IT1(8)\IT1",
    // "N1(2)\N3", "IT1\PID\PID", "BIG". Envelope segments are "ISA", "GS",
    // "GE", "IEA".
    std::string path;
    std::string element; // "IT102", "SLN05-01"; empty when about the whole segment
    int position = 0;    // element position from 1; 0 when about the whole segment
    int subPosition = 0; // component position in a composite; 0 otherwise
    std::string message; // one sentence for a clerk
};

// Checks every segment of file against guideline. Never throws for anything
// found in the file; the result is sorted by line and column.
std::vector<Finding> Validate(const X12File& file, const Guideline& guideline);

// Parses text (source names it) and checks it. Throws EdiError only when
// text is not X12 at all.
std::vector<Finding> ValidateText(std::string text, const Guideline& guideline,
                                  const std::string& source = "interchange");

// Reads the file at path and checks it. Throws EdiError when it cannot be
// read or is not X12 at all.
std::vector<Finding> ValidateFile(const std::string& path, const Guideline& guideline);

// The occurrence of the loop loopId that a finding's path passes through
// ("IT1(8)\IT1" and "IT1" give 8, "IT1\PID\PID" and "IT1" give 1), or 0
// when the path passes through no such loop. The last component, the
// segment, is not a loop.
int LoopOccurrence(std::string_view path, std::string_view loopId);

// "FILE:LINE:COL: error: MESSAGE [set 000000001 IT1(8)\IT1 IT102]" (the
// bracket holds what is known of the place); "warning:" for warnings.
std::string FormatFinding(const Finding& finding, std::string_view file);

// text as a JSON string literal, quotes included: UTF-8 kept as it is,
// control characters escaped, and bytes that are not UTF-8 as U+FFFD, so that
// any file name gives valid JSON.
std::string JsonString(std::string_view text);

// A JSON object for one finding, with "file", "line", "column", "severity",
// "set", "controlNumber", "path", "element", "position", "subPosition" and
// "message".
std::string FindingToJson(const Finding& finding, std::string_view file);

} // namespace edi
