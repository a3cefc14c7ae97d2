// kestrane-check's output of findings: one compiler-style line each, or one
// JSON object each.
#pragma once

#include "edi/Finding.h"

#include <string>
#include <string_view>

namespace kestrane::check {

// "FILE:LINE:COL: error: MESSAGE [set 000000001 IT1(8)\IT1 IT102]" (the
// bracket holds what is known of the place); "warning:" for warnings.
std::string FormatFinding(const edi::Finding& finding, std::string_view file);

// text as a JSON string literal, quotes included: UTF-8 kept as it is,
// control characters escaped, and bytes that are not UTF-8 as U+FFFD, so that
// any file name gives valid JSON.
std::string JsonString(std::string_view text);

// A JSON object for one finding, with "file", "line", "column", "severity",
// "set", "controlNumber", "path", "element", "position", "subPosition" and
// "message".
std::string FindingToJson(const edi::Finding& finding, std::string_view file);

} // namespace kestrane::check
