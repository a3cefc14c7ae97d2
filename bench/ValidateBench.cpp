// Validation speed: a 10,000-set interchange, made of the default invoice
// set with its own control numbers, read and checked against a guideline.
// Target: at least 50 MB/s against our own guideline.
#include "bench/BenchSupport.h"
#include "edi/Guideline.h"
#include "edi/Validator.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

using kestrane::bench::ReadText;

// Takes the sample's text before its first set as the envelope header, appends the first set once
// per number from 1 to sets, then writes trailers that match.
std::string Interchange(int sets)
{
    const std::string file = ReadText(KESTRANE_SOURCE_DIR "/tests/data/default-810.x12");
    // The sample must hold both sets: the text between the two ST headers is one whole set, line
    // endings included.
    const auto st = file.find("ST*810*000000001");
    const auto end = file.find("ST*810*000000002");
    const std::string set = file.substr(st, end - st);
    std::string text = file.substr(0, st);
    text.reserve(static_cast<std::size_t>(sets) * set.size() + 200);
    for (int n = 1; n <= sets; ++n) {
        std::string control = std::to_string(n);
        // Pads to nine digits, so 42 becomes 000000042 and each replacement keeps the set's
        // length. A number of more than nine digits would make the count wrap.
        control.insert(0, 9 - control.size(), '0');
        std::string copy = set;
        // The first match is in the ST header; the search from the end then reaches the number
        // that closes the set, as the two must agree.
        copy.replace(copy.find("000000001"), 9, control);
        copy.replace(copy.rfind("000000001"), 9, control);
        text += copy;
    }
    // GE counts the sets written, and both control numbers must equal those in the sample's GS and
    // ISA.
    text += "GE*" + std::to_string(sets) + "*000001~\r\nIEA*1*000000020~\r\n";
    return text;
}

// Guideline and text are made before the loop, so only ValidateText is timed. With expectClean,
// the first finding ends the run as an error.
void Validate(benchmark::State& state, const std::string& guidelinePath, bool expectClean)
{
    const auto guideline = edi::ReadGuideline(guidelinePath);
    const std::string text = Interchange(10000);
    for (auto _ : state) {
        auto findings = edi::ValidateText(text, *guideline, "bench.x12");
        if (expectClean && !findings.empty()) {
            const edi::Finding& f = findings.front();
            state.SkipWithError(("line " + std::to_string(f.line) + ": " + f.message).c_str());
            break;
        }
        benchmark::DoNotOptimize(findings);
    }
    // Total bytes over all iterations, from which the library derives the throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["sets"] = 10000;
}

void BM_Validate10000SetsOwnGuideline(benchmark::State& state)
{
    // The build places our guideline beside this program.
    Validate(state, std::filesystem::read_symlink("/proc/self/exe").parent_path() / "810_X12-4010.sef", true);
}
BENCHMARK(BM_Validate10000SetsOwnGuideline)->Unit(benchmark::kMillisecond);

// Our partner's guideline finds 4 things in every set, the industry
// guideline 15: the cost of reporting.
void BM_Validate10000SetsPartnerGuideline(benchmark::State& state)
{
    Validate(state, KESTRANE_SOURCE_DIR "/tests/data/partner-810.sef", false);
}
BENCHMARK(BM_Validate10000SetsPartnerGuideline)->Unit(benchmark::kMillisecond);

void BM_Validate10000SetsIndustryGuideline(benchmark::State& state)
{
    const char* industry = KESTRANE_SHARED_DIR "/guidelines/eidx-810-4010.sef";
    if (!std::filesystem::exists(industry)) {
        state.SkipWithError((std::string(industry) + " is absent; this case needs it").c_str());
        return;
    }
    Validate(state, industry, false);
}
BENCHMARK(BM_Validate10000SetsIndustryGuideline)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
