// Any bytes as an interchange file: the reader either splits it into
// segments or throws EdiError, and the validator reports on whatever it gets,
// against our guideline and against a partner's. Whatever 850s it holds are
// read into invoice fields as the window would.
#include "cli/FindingOutput.h"
#include "edi/EdiError.h"
#include "edi/Guideline.h"
#include "edi/Validator.h"
#include "edi/X12Reader.h"
#include "form/PurchaseOrder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {
constexpr std::size_t kFormatted = 8;

// Each guideline is read once per process, not once per input.
const edi::Guideline& Own()
{
    static const auto g = edi::ReadGuideline(KESTRANE_SOURCE_DIR "/data/810_X12-4010.sef");
    return *g;
}
const edi::Guideline& Partner()
{
    static const auto g = edi::ReadGuideline(KESTRANE_SOURCE_DIR "/tests/data/partner-810.sef");
    return *g;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    edi::X12File file;
    try {
        file = edi::ParseX12(std::string(reinterpret_cast<const char*>(data), size), "fuzz.x12");
    } catch (const edi::EdiError&) {
        return 0;
    }
    for (const edi::Guideline* g : {&Own(), &Partner()}) {
        const std::vector<edi::Finding> findings = edi::Validate(file, *g);
        // Formatting is the same code for every finding: the first few and the
        // last exercise it, and the run's time goes to the reader and the checks.
        for (std::size_t i = 0; i < findings.size(); ++i) {
            if (i >= kFormatted && i + 1 != findings.size())
                continue;
            (void)kestrane::check::FormatFinding(findings[i], "fuzz.x12");
            (void)kestrane::check::FindingToJson(findings[i], "fuzz.x12");
        }
    }
    for (const kestrane::PurchaseOrder& order : kestrane::FindPurchaseOrders(file))
        (void)kestrane::InvoiceFromPurchaseOrder(file, order);
    return 0;
}
