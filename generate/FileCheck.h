// The check of the bytes Generate has written, against the guideline it
// loaded; edi::ValidateText unless replaced. The bytes, not the file: a file
// rewritten in place may hold another writer's by then. It may throw: the
// file is written by then, and the message says so.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace edi {
struct Finding;
class Guideline;
} // namespace edi

namespace kestrane {

using FileCheck = std::function<std::vector<edi::Finding>(const std::string& written, const edi::Guideline&)>;

} // namespace kestrane
