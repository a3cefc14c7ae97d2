// kestrane-check's output of findings: one compiler-style line each, or one
// small JSON object each, written as the findings come. The Append forms
// give the same bytes as the others, written into one buffer.
#pragma once

#include "edi/Finding.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace kestrane::check {

// "FILE:LINE:COL: error: MESSAGE [set 000000001 IT1(8)\IT1 IT102]" (the
// bracket holds what is known of the place); "warning:" for warnings. One
// line of printable text whatever the file holds.
std::string FormatFinding(const edi::Finding& finding, std::string_view file);

// A JSON object for one finding, with "file", "line", "column", "severity",
// "set", "controlNumber", "path", "element", "position", "subPosition",
// "message" and "kind" (its rule id), in that order.
nlohmann::ordered_json FindingObject(const edi::Finding& finding, std::string_view file);

// json as one line of JSON text: UTF-8 kept as it is, control characters
// escaped, and bytes that are not UTF-8 as U+FFFD, so that any file name or
// file content gives valid JSON.
std::string JsonText(const nlohmann::ordered_json& json);

// JsonText(FindingObject(finding, file)).
std::string FindingToJson(const edi::Finding& finding, std::string_view file);

// The same forms appended straight to out, for output of many findings
// without a string per finding. file is the file name as Prepared made it.
struct PreparedFile {
    std::string text; // as FormatFinding shows it
    std::string json; // as a JSON string, quotes included
};
PreparedFile Prepare(std::string_view file);
// FormatFinding(finding, file) and a line feed.
void AppendFinding(std::string& out, const edi::Finding& finding, const PreparedFile& file);
// FindingToJson(finding, file).
void AppendFindingJson(std::string& out, const edi::Finding& finding, const PreparedFile& file);

} // namespace kestrane::check
