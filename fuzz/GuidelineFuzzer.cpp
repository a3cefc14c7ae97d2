// Any bytes as a SEF guideline: the reader either builds a model or throws
// EdiError. A model it builds must then carry the validator through the
// default interchange without a fault, however odd its tables are.
#include "cli/FindingOutput.h"
#include "edi/EdiError.h"
#include "edi/Guideline.h"
#include "edi/Validator.h"
#include "edi/X12Reader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {
const edi::X12File& Interchange()
{
    static const edi::X12File file = edi::ReadX12(KESTRANE_SOURCE_DIR "/tests/data/default-810.x12");
    return file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::shared_ptr<const edi::Guideline> guideline;
    try {
        guideline = edi::ParseGuideline(text, "fuzz.sef");
    } catch (const edi::EdiError&) {
        return 0;
    }
    for (const edi::Finding& f : edi::Validate(Interchange(), *guideline))
        (void)kestrane::check::FormatFinding(f, "fuzz.x12");
    return 0;
}
