// Checking an interchange against a loaded guideline, after it is written
// (the window) or on any 004010 file (kestrane-check).
//
// Data flow: X12File (X12Reader.h) + Guideline -> Validate -> findings in
// file order (Finding.h). Validate runs these pieces over every segment, and
// a finding never stops it:
//   CompiledRules.h  the guideline's rules, compiled once per place
//   EnvelopeCheck.h  ISA/GS/ST pairing, counts and control numbers
//   SetWalk.h        placement of each segment by its set's tables
//   ElementCheck.h   each element: marks, type, length, codes, syntax notes
//   SetChecks.h      rules of one transaction set, by its id (the 810's
//                    totals, InvoiceTotals.h)
//   FindingReport.h  where every check reports, in line and column order
#pragma once

#include "Finding.h"
#include "Guideline.h"
#include "X12Reader.h"

#include <string>
#include <vector>

namespace edi {

class RuleBook; // CompiledRules.h

// Checks every segment of file against guideline and hands the findings to
// sink, one transaction set at a time. Never throws for anything found in
// the file.
void Validate(const X12File& file, const Guideline& guideline, FindingSink& sink);
// The same by rules compiled before, which checks on other threads may be
// using at the same time.
void Validate(const X12File& file, const RuleBook& rules, FindingSink& sink);

// Checks the interchange stream reads, window by window, as Validate checks
// a whole file: the same findings in the same order, in memory that does
// not grow with the number of sets. Throws EdiError when the stream cannot
// be read or is not X12 (after handing on what was found before).
void ValidateStream(X12Stream& stream, const Guideline& guideline, FindingSink& sink);

// The findings of Validate, in line and column order.
std::vector<Finding> Validate(const X12File& file, const Guideline& guideline);

// Parses text (source names it) and checks it. Throws EdiError only when
// text is not X12 at all.
std::vector<Finding> ValidateText(std::string text, const Guideline& guideline,
                                  const std::string& source = "interchange");

// Reads the file at path and checks it. Throws EdiError when it cannot be
// read or is not X12 at all.
std::vector<Finding> ValidateFile(const std::string& path, const Guideline& guideline);

} // namespace edi
