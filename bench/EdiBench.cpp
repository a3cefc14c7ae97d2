// Benchmarks of the X12 toolkit. Figures are printed, never asserted.
#include "bench/BenchSupport.h"
#include "edi/Edi.h"
#include "edi/EdiError.h"
#include "edi/FileRead.h"
#include "edi/Guideline.h"
#include "edi/SegmentPath.h"
#include "form/FieldText.h"
#include "generate/InvoiceMap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// ---- Guideline loading --------------------------------------------------
// Every Generate loads our guideline, and kestrane-check loads whichever it is
// given: our partner's, or the industry guideline when it is beside the
// repository. Target: at least 150 MB/s on each, printed beside the figure.
// The file is read into memory once, so only ParseGuideline (parsing and the
// cross checks) is timed. Beside each load stands one memchr pass over the
// same bytes counting its lines, the least any reader of the text must spend.

using kestrane::bench::Clock;
using kestrane::bench::MemchrPassSeconds;
using kestrane::bench::Seconds;

constexpr double kLoadTargetMBPerSecond = 150;

void BM_LoadGuideline(benchmark::State& state, const std::string& path)
{
    if (!std::filesystem::exists(path)) {
        state.SkipWithError((path + " is absent; this case needs it").c_str());
        return;
    }
    std::string text;
    try {
        text = edi::ReadWholeFile(path, "the guideline", edi::kGuidelineSizeLimit);
    } catch (const edi::EdiError& e) {
        state.SkipWithError(e.what());
        return;
    }
    double load = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto guideline = edi::ParseGuideline(text, path);
        benchmark::DoNotOptimize(guideline.get());
        load += Seconds(start, Clock::now());
        // Releasing the model is not part of loading it.
        state.PauseTiming();
        guideline.reset();
        state.ResumeTiming();
    }
    const double perLoad = load / static_cast<double>(state.iterations());
    const double memchr = MemchrPassSeconds(text, 200);
    const auto size = static_cast<double>(text.size());
    state.counters["file_KB"] = size / 1e3;
    state.counters["load_ms"] = 1000 * perLoad;
    state.counters["load_MB_per_s"] = size / perLoad / 1e6;
    state.counters["target_MB_per_s"] = kLoadTargetMBPerSecond;
    state.counters["memchr_MB_per_s"] = size / memchr / 1e6;
    state.counters["load_x_memchr"] = perLoad / memchr;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// The build places our guideline beside this program.
BENCHMARK_CAPTURE(BM_LoadGuideline, own_810_4010,
                  std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/810_X12-4010.sef")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadGuideline, partner_810, std::string(KESTRANE_SOURCE_DIR "/tests/data/partner-810.sef"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadGuideline, eidx_810_4010, std::string(KESTRANE_SHARED_DIR "/guidelines/eidx-810-4010.sef"))
    ->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// ---- Building and saving interchanges ----------------------------------
// The default invoice (seven line items) as the Generate command builds it,
// copied 1,000, 10,000 and 100,000 times into one group, built and saved with
// SaveAs. Beside each save, in the same round and into the same folder, stands
// the least a save must spend: one write() of the same bytes, and that write
// followed by fsync. Goals: build + SaveAs within 2.5x of write()+fsync, a
// cost per set that stays the same as the sets grow, and a peak memory (the
// peak RSS of a child process that builds and saves, grown from the smaller
// size to the larger) at most 2x the output. The guideline is read once,
// outside the timing.

std::string ExecutableFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

const std::shared_ptr<const edi::Guideline>& Guideline810()
{
    static const auto guideline = edi::ReadGuideline(ExecutableFolder() + "/810_X12-4010.sef");
    return guideline;
}

// The sample invoice's texts that the invoice map reads, by objectName (a
// grid column's by its line); a box not listed is empty, as a cleared box.
struct SampleText {
    const char* field;
    int line; // from 1; 0 outside the grid
    const char* text;
};

constexpr SampleText kSample[] = {
    {"txtShippedDate", 0, "12/11/1997"}, {"txtInvoiceNo", 0, "00001"},
    {"txtPONumber", 0, "A99999-01"},     {"txtShipToName", 0, "BUYSNACKS PORT"},
    {"txtShipToDUNS", 0, "1223334445"},  {"txtShipToAddress", 0, "1000 N. SAMPLE HIGHWAY"},
    {"txtShipToCity", 0, "ATHENS"},      {"txtShipToState", 0, "GA"},
    {"txtShipToZip", 0, "30603"},        {"txtBillToName", 0, "BUYSNACKS"},
    {"txtBillToDUNS", 0, "1223334444"},  {"txtBillToAddress", 0, "P.O. BOX 0000"},
    {"txtBillToCity", 0, "TEMPLE"},      {"txtBillToState", 0, "TX"},
    {"txtBillToZip", 0, "76503"},        {"txtRemitToName", 0, "FOODSELLER"},
    {"txtRemitToID", 0, "12345QQQQ"},    {"txtRemitToAddress", 0, "P.O. BOX 222222"},
    {"txtRemitToCity", 0, "DALLAS"},     {"txtRemitToState", 0, "TX"},
    {"txtRemitToZip", 0, "723224444"},   {"txtDiscountPerc", 0, "1.000"},
    {"txtDiscountDaysDue", 0, "15"},     {"txtNetDays", 0, "16"},
    {"txtTermsDesc", 0, "1/15 NET 30"},  {"txtTotal", 0, "2554.38"},
    {"txtRoutingDesc", 0, "FREEFORM"},   {"txtTotalShipped", 0, "207"},
};

struct SampleLine {
    const char* ean;
    const char* description;
    const char* shipped;
};

constexpr SampleLine kLines[] = {
    {"002840022222", "CRUNCHY CHIPS LSS", "16"}, {"002840033333", "NACHO CHIPS LSS", "13"},
    {"002840044444", "POTATO CHIPS", "32"},      {"002840055555", "CORN CHIPS", "51"},
    {"002840066666", "BBQ CHIPS", "9"},          {"002840077777", "GREAT BIG CHIPS LSS", "85"},
    {"002840088888", "MINI CHIPS LSS", "1"},
};

std::string SampleTextOf(std::string_view field, int line)
{
    if (line > 0) {
        const SampleLine& l = kLines[line - 1];
        if (field == "txtEAN")
            return l.ean;
        if (field == "txtDescription")
            return l.description;
        if (field == "txtQtyShipped")
            return l.shipped;
        if (field == "txtUnit")
            return "CA";
        if (field == "txtUnitPrice")
            return "12.34";
        return {};
    }
    for (const SampleText& t : kSample)
        if (field == t.field)
            return t.text;
    return {};
}

// One segment the command selects and the values it puts there: a fixed
// path as the command keeps it parsed (kestrane::MapPathOf), or a line
// item's built from its line number, as the command builds it for each line.
struct PlannedSegment {
    const kestrane::MapRow* row;
    std::uint32_t line = 0; // a line item's IT1 loop; 0 elsewhere
    std::vector<std::pair<int, std::string>> puts;
};

// The sample invoice as the Generate command puts it: the invoice map's
// rows in their order, the fields' texts converted as the command converts
// them. Made once, outside the timing.
const std::vector<PlannedSegment>& DefaultInvoicePlan()
{
    static const std::vector<PlannedSegment> plan = [] {
        using kestrane::MapPart;
        using kestrane::ValueSource;
        constexpr int kLineCount = static_cast<int>(std::size(kLines));
        std::vector<PlannedSegment> segments;
        const auto part = [&](MapPart p, int line) {
            std::string_view selected;
            for (const kestrane::MapRow& row : kestrane::MapRowsOf(p)) {
                if (row.partnerOnly) // the sample envelope's invoice
                    continue;
                if (selected.empty() || row.segment != selected) {
                    selected = row.segment;
                    segments.push_back({&row, static_cast<std::uint32_t>(line), {}});
                }
                const std::string text = SampleTextOf(row.value, line);
                std::string value;
                switch (row.source) {
                case ValueSource::Literal:
                    value = std::string(row.value);
                    break;
                case ValueSource::LineCount:
                    value = kestrane::IntegerToText(static_cast<std::int16_t>(kLineCount));
                    break;
                case ValueSource::InvoiceDate:
                    value = kestrane::DateToYYYYMMDD(text).value_or("");
                    break;
                case ValueSource::Cents:
                    value = kestrane::TotalToCents(text).value_or("");
                    break;
                case ValueSource::Field:
                case ValueSource::Units:
                    value = text;
                    break;
                case ValueSource::IdQualifier:
                    // The sample's ids are all typed, none from an order.
                    value = std::string(row.code);
                    break;
                case ValueSource::LinesUnit:
                    value = SampleTextOf("txtUnit", 1); // the sample's lines are all of one unit
                    break;
                case ValueSource::OrderLine: // partner-only, skipped above
                    break;
                }
                segments.back().puts.emplace_back(row.position, std::move(value));
            }
        };
        for (MapPart p : {MapPart::Heading, MapPart::ShipTo, MapPart::BillTo, MapPart::RemitTo, MapPart::Terms})
            part(p, 0);
        for (int line = 1; line <= kLineCount; ++line)
            part(MapPart::LineItem, line);
        part(MapPart::Summary, 0);
        return segments;
    }();
    return plan;
}

struct BuildCounts {
    std::int64_t segmentAts = 0;
    std::int64_t puts = 0;
};

// The content of one invoice set, put as the Generate command puts it. The
// command itself cannot run here: it is part of the window, reads its fields
// as Qt text and writes two sets, where this benchmark times the Qt-free
// toolkit alone on up to 100,000 sets; so it replays the command's calls
// from the invoice map. GenerateTest's golden file pins what the command puts.
//
// The calls are counted in the first set only (n), every set making the same,
// so that the timed puts do no bookkeeping of the benchmark's own, as the
// command does none.
void AddDefaultInvoice(edi::EdiTransactionSet& set, BuildCounts* n)
{
    // One handle reaches every segment, as the command's objSegment does.
    // The command passes each path's text: a fixed one parsed once, a line
    // item's built from the line number.
    edi::EdiSegment s;
    for (const PlannedSegment& segment : DefaultInvoicePlan()) {
        if (n)
            ++n->segmentAts;
        if (segment.line > 0)
            set.SegmentAt(kestrane::LinePath(segment.row->segment, segment.line).Text(), s);
        else
            set.SegmentAt(kestrane::MapPathOf(*segment.row).Text(), s);
        for (const auto& [position, value] : segment.puts) {
            if (n)
                ++n->puts;
            s.DataElementValue(position, value);
        }
    }
}

edi::EdiDocument BuildInterchange(int copies, BuildCounts& n)
{
    edi::EdiDocument doc;
    doc.UseStandard(Guideline810());
    doc.SegmentTerminator("~\r\n");
    doc.ElementSeparator("*");
    doc.CompositeSeparator(">");
    edi::EdiInterchange interchange = doc.CreateInterchange("X", "004010");
    edi::EdiSegment isa = interchange.HeaderSegment();
    const char* const isaValues[] = {"00",     nullptr, "00", nullptr, "ZZ",        "SENDERISA", "ZZ", "RECEIVERISA",
                                     "960807", "1548",  "U",  "00401", "000000020", "0",         "T",  ">"};
    for (int p = 1; p <= 16; ++p)
        if (isaValues[p - 1])
            isa.DataElementValue(p, isaValues[p - 1]);
    edi::EdiGroup group = interchange.CreateGroup("004010");
    edi::EdiSegment gs = group.HeaderSegment();
    const char* const gsValues[] = {"IN", "SENDERDEPT", "007326879", "19960807", "1548", "000001", "X", "004010"};
    for (int p = 1; p <= 8; ++p)
        gs.DataElementValue(p, gsValues[p - 1]);
    char control[16];
    BuildCounts perSet{0, 1}; // ST02
    for (int k = 1; k <= copies; ++k) {
        edi::EdiTransactionSet set = group.CreateTransactionSet("810");
        std::snprintf(control, sizeof control, "%09d", k);
        set.HeaderSegment().DataElementValue("329", control);
        AddDefaultInvoice(set, k == 1 ? &perSet : nullptr);
    }
    n.segmentAts += perSet.segmentAts * copies;
    n.puts += perSet.puts * copies;
    return doc;
}

// One write() of the bytes, optionally followed by fsync;
// the seconds it took, or a negative number when the system refused.
double TimeSingleWrite(const std::string& path, const std::string& bytes, bool sync)
{
    // Over the file of the last round, as a save replaces its target.
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    const bool ok = done == bytes.size() && (!sync || ::fsync(fd) == 0);
    ::close(fd);
    return ok ? Seconds(start, Clock::now()) : -1;
}

// Page faults of this process so far, each a page of fresh memory touched.
double MinorFaults()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt);
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string BenchFolder()
{
    const std::string folder = ExecutableFolder() + "/bench-out";
    std::filesystem::create_directories(folder);
    return folder;
}

// Each round builds and saves, then writes the same bytes into the same
// folder with write() alone and with fsync; the figures are the medians of
// the rounds, so that a slow fsync of the disk weighs on both sides alike.
void BM_BuildAndSave(benchmark::State& state)
{
    const int copies = static_cast<int>(state.range(0));
    if (!Guideline810()) {
        state.SkipWithError("no guideline");
        return;
    }
    const std::string folder = BenchFolder();
    const std::string target = folder + "/810OUTPUT.x12";
    // As the save replaces the synced file of the last round, write()+fsync
    // replaces its own synced file, since freeing the old file's blocks costs
    // milliseconds; write() alone goes into a new file, removed at once.
    const std::string baseline = folder + "/baseline-write.x12";
    const std::string syncedBaseline = folder + "/baseline-fsync.x12";
    std::vector<double> builds, saves, totals, writes, writeSyncs, buildFaults, saveFaults;
    std::size_t size = 0;
    BuildCounts n;
    for (auto _ : state) {
        n = {};
        const double f0 = MinorFaults();
        const auto t0 = Clock::now();
        edi::EdiDocument doc = BuildInterchange(copies, n);
        const auto t1 = Clock::now();
        const double f1 = MinorFaults();
        doc.SaveAs(target);
        const auto t2 = Clock::now();
        buildFaults.push_back(f1 - f0);
        saveFaults.push_back(MinorFaults() - f1);
        builds.push_back(Seconds(t0, t1));
        saves.push_back(Seconds(t1, t2));
        totals.push_back(Seconds(t0, t2));

        state.PauseTiming();
        {
            const std::string bytes = doc.ToX12();
            doc = edi::EdiDocument(); // the tree goes before the baseline, as it would after a save
            size = bytes.size();
            const double w = TimeSingleWrite(baseline, bytes, false);
            // Its pages, never flushed, go at once, so that no round syncs them.
            std::filesystem::remove(baseline);
            const double ws = TimeSingleWrite(syncedBaseline, bytes, true);
            if (w < 0 || ws < 0) {
                state.SkipWithError(("cannot write " + (w < 0 ? baseline : syncedBaseline)).c_str());
                break;
            }
            writes.push_back(w);
            writeSyncs.push_back(ws);
        }
        state.ResumeTiming();
    }
    const double build = Median(builds), save = Median(saves), total = Median(totals);
    const double write = Median(writes), writeSync = Median(writeSyncs);
    state.counters["sets"] = copies;
    state.counters["output_MB"] = static_cast<double>(size) / 1e6;
    state.counters["puts_per_s"] = static_cast<double>(n.puts) / build;
    state.counters["build_ms"] = 1000 * build;
    state.counters["save_ms"] = 1000 * save;
    state.counters["total_ms"] = 1000 * total;
    state.counters["per_set_us"] = 1e6 * total / copies;
    // What a set costs beyond the limit: the fixed cost of a sync (a journal
    // commit whatever the size) weighs on per_set_us at few sets, not here.
    state.counters["build_per_set_us"] = 1e6 * build / copies;
    state.counters["beyond_limit_per_set_us"] = 1e6 * (total - writeSync) / copies;
    // Fresh memory touched: a fault per page, the same at any size when the
    // arena's blocks are huge pages.
    state.counters["build_faults"] = Median(buildFaults);
    state.counters["save_faults"] = Median(saveFaults);
    state.counters["write_ms"] = 1000 * write;
    state.counters["write_fsync_ms"] = 1000 * writeSync;
    state.counters["save_x_write_fsync"] = save / writeSync;
    state.counters["total_x_write_fsync"] = total / writeSync; // goal: at most 2.5
    state.SetLabel("on " + kestrane::bench::FileSystemOf(folder)
                   + "; limits in the same folder: write() into a new file; open(O_TRUNC) over the last"
                     " round's synced file, write(), fsync"
                   + "; goal total_x_write_fsync <= 2.5");
    state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
    std::filesystem::remove(target);
    std::filesystem::remove(baseline);
    std::filesystem::remove(syncedBaseline);
}

BENCHMARK(BM_BuildAndSave)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
// 100,000 sets (about 84 MB) take a second or so a round: a few rounds suffice.
BENCHMARK(BM_BuildAndSave)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The child process of BM_PeakMemory: builds copies sets, saves them at path
// and writes its peak RSS into report. The peak is read from the process's
// own VmHWM, since the peak its parent is told of after an exec may be the
// parent's own.
int BuildChild(int copies, const std::string& path, const std::string& report)
{
    try {
        BuildCounts n;
        BuildInterchange(copies, n).SaveAs(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const long long peakKb = kestrane::bench::PeakResidentKb();
    std::FILE* out = std::fopen(report.c_str(), "w");
    if (!out)
        return 1;
    std::fprintf(out, "%lld\n", peakKb);
    return std::fclose(out) == 0 && peakKb > 0 ? 0 : 1;
}

constexpr const char* kChildFlag = "--build-child";

struct ChildRun {
    double peakBytes = 0;
    double outputBytes = 0;
};

// Runs this program as a child that builds and saves copies sets; its peak
// RSS and the size of what it wrote, or nothing when it failed.
std::optional<ChildRun> RunChild(int copies, const std::string& path)
{
    const std::string report = path + ".peak";
    if (!kestrane::bench::RunThisProgram({kChildFlag, std::to_string(copies), path, report}))
        return std::nullopt;
    long long peakKb = -1;
    if (std::FILE* in = std::fopen(report.c_str(), "r")) {
        if (std::fscanf(in, "%lld", &peakKb) != 1)
            peakKb = -1;
        std::fclose(in);
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    std::filesystem::remove(path, error);
    std::filesystem::remove(report, error);
    if (peakKb <= 0 || size == 0)
        return std::nullopt;
    return ChildRun{static_cast<double>(peakKb) * 1024, static_cast<double>(size)};
}

// Peak RSS of a child process at two sizes: what grows with the sets, per
// byte of output, leaving out the program, the guideline and the buffers
// that do not grow. Goal: at most 2.
void BM_PeakMemory(benchmark::State& state)
{
    const int small = static_cast<int>(state.range(0));
    const int large = static_cast<int>(state.range(1));
    const std::string path = BenchFolder() + "/peak.x12";
    std::optional<ChildRun> a, b;
    for (auto _ : state) {
        a = RunChild(small, path);
        b = RunChild(large, path);
        if (!a || !b) {
            state.SkipWithError("the child process failed");
            return;
        }
    }
    state.counters["small_sets"] = small;
    state.counters["large_sets"] = large;
    state.counters["small_peak_MB"] = a->peakBytes / 1e6;
    state.counters["large_peak_MB"] = b->peakBytes / 1e6;
    state.counters["large_output_MB"] = b->outputBytes / 1e6;
    state.counters["peak_x_output"] = b->peakBytes / b->outputBytes;
    state.counters["growth_per_output_byte"] = (b->peakBytes - a->peakBytes) / (b->outputBytes - a->outputBytes);
    state.SetLabel("goal growth_per_output_byte <= 2");
}

BENCHMARK(BM_PeakMemory)->Args({10000, 100000})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], kChildFlag) == 0)
        return BuildChild(std::atoi(argv[2]), argv[3], argv[4]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
