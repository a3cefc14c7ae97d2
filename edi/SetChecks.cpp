// The registry of rules that belong to one transaction set.
#include "SetChecks.h"

#include "InvoiceTotals.h"

namespace edi {

namespace {

struct Registration {
    std::string_view setId;
    std::unique_ptr<SetCheck> (*make)();
};

constexpr Registration kRegistered[] = {
    {"810", [] { return std::unique_ptr<SetCheck>(std::make_unique<InvoiceTotals>()); }},
};

} // namespace

std::unique_ptr<SetCheck> MakeSetCheck(std::string_view setId)
{
    for (const Registration& r : kRegistered)
        if (r.setId == setId)
            return r.make();
    return nullptr;
}

} // namespace edi
