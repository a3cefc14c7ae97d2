// Any bytes as an interchange file: the reader either splits it into
// segments or throws EdiError, and the validator reports on whatever it gets,
// against our guideline and against a partner's. Whatever 850s it holds are
// read into invoice fields as the window would, and checked as the 997 that
// answers them reports, whole and streamed alike.
#include "cli/FindingOutput.h"
#include "edi/EdiError.h"
#include "edi/GroupSyntax.h"
#include "edi/Guideline.h"
#include "edi/Validator.h"
#include "edi/X12Reader.h"
#include "form/PurchaseOrder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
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
const edi::Guideline& Acknowledgment()
{
    static const auto g = edi::ReadGuideline(KESTRANE_SOURCE_DIR "/data/997_X12-4010.sef");
    return *g;
}

// What the 997's check found, as text, for comparing two checks of the same bytes.
std::string Answered(const std::vector<edi::GroupSyntax>& groups)
{
    std::string text;
    for (const edi::GroupSyntax& g : groups) {
        text += "AK1 " + g.functionalId + " " + g.controlNumber + "\n";
        for (const edi::SetSyntax& set : g.sets) {
            text += "AK2 " + set.id + " " + set.controlNumber + " " + set.acknowledgment + "\n";
            for (const edi::SegmentSyntaxError& segment : set.segments) {
                text += "AK3 " + segment.id + " " + std::to_string(segment.position) + " " + segment.code + "\n";
                for (const edi::ElementSyntaxError& element : segment.elements)
                    text += "AK4 " + std::to_string(element.position) + " " + element.code + " " + element.copy + "\n";
            }
            for (const std::string& e : set.errors)
                text += "AK5 " + e + "\n";
        }
        text += "AK9 " + std::string(1, g.acknowledgment) + " " + g.included + " " + std::to_string(g.received) + " "
                + std::to_string(g.accepted) + "\n";
    }
    return text;
}

// A finding as a line with its byte offset and column in code points, for
// comparing two checks of the same bytes.
std::string Line(const edi::Finding& f)
{
    return kestrane::check::FormatFinding(f, "fuzz.x12") + " @" + std::to_string(f.offset) + " "
           + std::to_string(f.codePointColumn) + "\n";
}

struct Lines final : edi::FindingSink {
    std::string text;
    void Take(std::span<edi::Finding> findings) override
    {
        for (const edi::Finding& f : findings)
            text += Line(f);
    }
};

std::string Joined(const std::vector<edi::Finding>& findings)
{
    std::string text;
    for (const edi::Finding& f : findings)
        text += Line(f);
    return text;
}

// Reads text in pieces of at most piece bytes, at counting what was read.
auto Pieces(const std::string& text, std::size_t piece, std::size_t& at)
{
    return [&text, piece, &at](char* into, std::size_t n) {
        n = std::min({n, piece, text.size() - at});
        text.copy(into, n, at);
        at += n;
        return n;
    };
}

// The same bytes read as a stream in small pieces must give the same
// findings, or the same error, as the whole text.
std::string Streamed(const std::string& text, const edi::Guideline& g, std::size_t piece)
{
    std::size_t at = 0;
    edi::X12Stream stream(Pieces(text, piece, at), "fuzz.x12", piece);
    Lines lines;
    try {
        edi::ValidateStream(stream, g, lines);
    } catch (const edi::EdiError& e) {
        return e.what();
    }
    return lines.text;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t piece = size > 0 ? 1 + data[0] % 61 : 1;
    edi::X12File file;
    try {
        file = edi::ParseX12(text, "fuzz.x12");
    } catch (const edi::EdiError& e) {
        if (Streamed(text, Own(), piece) != e.what())
            __builtin_trap();
        return 0;
    }
    for (const edi::Guideline* g : {&Own(), &Partner()}) {
        const std::vector<edi::Finding> findings = edi::Validate(file, *g);
        if (Streamed(text, *g, piece) != Joined(findings))
            __builtin_trap();
        // Formatting is the same code for every finding: the first few and the
        // last exercise it, and the run's time goes to the reader and the checks.
        for (std::size_t i = 0; i < findings.size(); ++i) {
            if (i >= kFormatted && i + 1 != findings.size())
                continue;
            (void)kestrane::check::FormatFinding(findings[i], "fuzz.x12");
            (void)kestrane::check::FindingToJson(findings[i], "fuzz.x12");
            // A byte offset past the file, or a column in code points past
            // the byte column, is a place no tool can jump to.
            if (findings[i].offset > text.size() || findings[i].codePointColumn > findings[i].column
                || findings[i].codePointColumn < 1)
                __builtin_trap();
        }
        std::string sarif;
        const auto writer = kestrane::check::MakeFindingWriter(kestrane::check::Format::Sarif, sarif, {"0", "/fuzz"});
        writer->Begin();
        writer->File("fuzz.x12");
        for (std::size_t i = 0; i < std::min(findings.size(), kFormatted); ++i)
            writer->Finding(findings[i]);
        writer->End();
    }
    for (const kestrane::PurchaseOrder& order : kestrane::FindPurchaseOrders(file))
        (void)kestrane::InvoiceFromPurchaseOrder(file, order);
    std::size_t at = 0;
    edi::X12Stream stream(Pieces(text, piece, at), "fuzz.x12", piece);
    if (Answered(edi::CheckGroupSyntax(stream, Acknowledgment()))
        != Answered(edi::CheckGroupSyntax(file, Acknowledgment())))
        __builtin_trap();
    return 0;
}
