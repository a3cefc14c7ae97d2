// kestrane-check's output of findings, one writer per form behind one
// interface: compiler-style text lines, one JSON document, or a SARIF 2.1.0
// log. Each writer owns its envelope and appends to a string its caller
// empties into standard output, so findings are written as they come and
// memory does not grow with them.
//
// Order of calls: Begin, then per file File and its Findings, or FileError
// for a file (or the guideline) that could not be read or checked; End.
#pragma once

#include "edi/Finding.h"

#include <memory>
#include <string>
#include <string_view>

namespace kestrane::check {

class FindingWriter {
public:
    virtual ~FindingWriter() = default;
    virtual void Begin() = 0;
    // The file whose findings follow, as the user named it.
    virtual void File(std::string_view file) = 0;
    virtual void Finding(const edi::Finding& finding) = 0;
    // message says what went wrong and names the file already.
    virtual void FileError(std::string_view file, std::string_view message) = 0;
    virtual void End() = 0;
};

enum class Format { Text, Json, Sarif };

// What a SARIF log says of its tool and where relative file names start.
struct RunInfo {
    std::string version;       // as --version prints it
    std::string currentFolder; // absolute; file names under it become relative URIs
};

// A writer of format appending to out, which must outlive it.
//   Text: "FILE:LINE:COL: error: MESSAGE [set 000000001 IT1(8)\IT1 IT102]" a
//   line ("warning:" for warnings; the bracket holds what is known of the
//   place), one line of printable text whatever the file holds; errors are
//   the caller's to print on standard error.
//   Json: {"findings":[...],"errors":[{"file":..,"message":..}]}, a finding
//   a line, each with "file", "line", "column", "severity", "set",
//   "controlNumber", "path", "element", "position", "subPosition",
//   "message" and "kind" (its rule id) in that order; UTF-8 kept as it is, control characters
//   escaped, bytes that are not UTF-8 as U+FFFD, so any file gives valid JSON.
//   Sarif: a SARIF 2.1.0 log of one run, a rule per finding kind, the files
//   that could not be read as notifications of the invocation, which then
//   did not succeed (see SarifWriter.cpp).
std::unique_ptr<FindingWriter> MakeFindingWriter(Format format, std::string& out, const RunInfo& run = {});

// MakeFindingWriter's Sarif writer (SarifWriter.cpp).
std::unique_ptr<FindingWriter> MakeSarifWriter(std::string& out, const RunInfo& run);

// One finding in the Text and Json forms, as those writers write it (no line
// feed), for callers that want a single line.
std::string FormatFinding(const edi::Finding& finding, std::string_view file);
std::string FindingToJson(const edi::Finding& finding, std::string_view file);

// text as a JSON string, quotes included, as every writer escapes it.
void AppendJsonString(std::string& out, std::string_view text);

} // namespace kestrane::check
