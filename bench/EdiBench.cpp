// Benchmarks of the X12 toolkit. Figures are printed, never asserted.
#include "edi/Edi.h"
#include "edi/EdiError.h"
#include "edi/FileRead.h"
#include "edi/Guideline.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace {

// ---- Guideline loading --------------------------------------------------
// Every Generate loads our guideline, and kestrane-check loads whichever it is
// given: our partner's, or the industry guideline when it is beside the
// repository. Target: at least 150 MB/s on each, printed beside the figure.
// The file is read into memory once, so only ParseGuideline (parsing and the
// cross checks) is timed. Beside each load stands one memchr pass over the
// same bytes counting its lines, the least any reader of the text must spend.

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Seconds per memchr pass over text, the best of a few runs of many passes.
double MemchrPassSeconds(const std::string& text)
{
    constexpr int kPasses = 200;
    double best = 1e9;
    std::size_t lines = 0;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        for (int pass = 0; pass < kPasses; ++pass) {
            const char* p = text.data();
            const char* const end = p + text.size();
            while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
                ++lines;
                ++p;
            }
            benchmark::DoNotOptimize(lines);
        }
        best = std::min(best, Seconds(start, Clock::now()) / kPasses);
    }
    return best;
}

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
    const double memchr = MemchrPassSeconds(text);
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
// copied 1, 1,000 and 10,000 times into one group. Targets: at least 2
// million element puts per second; 10,000 sets (about 8 MB) built and saved
// in under 100 ms; SaveAs within 3x of one write() of the same bytes; peak
// memory at most 8x the output. The guideline is read once, outside the timing.

// Counts the bytes held by operator new, so that a build's peak can be set
// against its output. Counting only between Start and Stop.
struct HeapCounter {
    static inline std::atomic<bool> on{false};
    static inline std::atomic<std::int64_t> current{0};
    static inline std::atomic<std::int64_t> peak{0};

    static void Start()
    {
        current = 0;
        peak = 0;
        on = true;
    }
    static std::int64_t Stop()
    {
        on = false;
        return peak;
    }
    static void Add(void* p)
    {
        if (!on.load(std::memory_order_relaxed) || !p)
            return;
        const auto now = current.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed)
                         + static_cast<std::int64_t>(malloc_usable_size(p));
        if (now > peak.load(std::memory_order_relaxed))
            peak.store(now, std::memory_order_relaxed);
    }
    static void Remove(void* p)
    {
        if (on.load(std::memory_order_relaxed) && p)
            current.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    }
};

std::string ExecutableFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

const std::shared_ptr<const edi::Guideline>& Guideline810()
{
    static const auto guideline = edi::ReadGuideline(ExecutableFolder() + "/810_X12-4010.sef");
    return guideline;
}

struct Row {
    const char* ean;
    const char* description;
    const char* shipped;
};

constexpr Row kRows[] = {
    {"002840022222", "CRUNCHY CHIPS LSS", "16"}, {"002840033333", "NACHO CHIPS LSS", "13"},
    {"002840044444", "POTATO CHIPS", "32"},      {"002840055555", "CORN CHIPS", "51"},
    {"002840066666", "BBQ CHIPS", "9"},          {"002840077777", "GREAT BIG CHIPS LSS", "85"},
    {"002840088888", "MINI CHIPS LSS", "1"},
};

struct Party {
    const char *code, *name, *id, *address, *city, *state, *zip;
};

constexpr Party kParties[] = {
    {"ST", "BUYSNACKS PORT", "1223334445", "1000 N. SAMPLE HIGHWAY", "ATHENS", "GA", "30603"},
    {"BT", "BUYSNACKS", "1223334444", "P.O. BOX 0000", "TEMPLE", "TX", "76503"},
    {"RE", "FOODSELLER", "12345QQQQ", "P.O. BOX 222222", "DALLAS", "TX", "723224444"},
};

struct BuildCounts {
    std::int64_t segmentAts = 0;
    std::int64_t puts = 0;
};

// The content of one invoice set, put as the Generate command puts it. The
// command itself cannot run here: it is part of the window, reads its fields
// as Qt text and writes two sets, where this benchmark times the Qt-free
// toolkit alone on up to 10,000 sets; so it replays the command's calls.
// GenerateTest's golden file pins what the command puts.
void AddDefaultInvoice(edi::EdiTransactionSet& set, BuildCounts& n)
{
    auto at = [&](std::string_view path) {
        ++n.segmentAts;
        return set.SegmentAt(path);
    };
    auto put = [&](edi::EdiSegment& segment, int position, std::string_view value) {
        ++n.puts;
        segment.DataElementValue(position, value);
    };
    edi::EdiSegment s = at("BIG");
    put(s, 1, "19971211");
    put(s, 2, "00001");
    put(s, 4, "A99999-01");
    static const char* const kPartyPaths[3][3] = {{"N1\\N1", "N1\\N3", "N1\\N4"},
                                                  {"N1(2)\\N1", "N1(2)\\N3", "N1(2)\\N4"},
                                                  {"N1(3)\\N1", "N1(3)\\N3", "N1(3)\\N4"}};
    for (int p = 0; p < 3; ++p) {
        const Party& party = kParties[p];
        s = at(kPartyPaths[p][0]);
        put(s, 1, party.code);
        put(s, 2, party.name);
        put(s, 3, "9");
        put(s, 4, party.id);
        s = at(kPartyPaths[p][1]);
        put(s, 1, party.address);
        s = at(kPartyPaths[p][2]);
        put(s, 1, party.city);
        put(s, 2, party.state);
        put(s, 3, party.zip);
    }
    s = at("ITD");
    put(s, 1, "01");
    put(s, 2, "3");
    put(s, 3, "1.000");
    put(s, 5, "15");
    put(s, 7, "16");
    put(s, 12, "1/15 NET 30");
    s = at("FOB");
    put(s, 1, "PP");
    for (int row = 0; row < 7; ++row) {
        // The command builds its paths from the row number each time.
        const std::string n1 = std::to_string(row + 1);
        s = at("IT1(" + n1 + ")\\IT1");
        put(s, 2, kRows[row].shipped);
        put(s, 3, "CA");
        put(s, 4, "12.34");
        put(s, 6, "UA");
        put(s, 7, kRows[row].ean);
        s = at("IT1(" + n1 + ")\\PID\\PID");
        put(s, 1, "F");
        put(s, 5, kRows[row].description);
    }
    s = at("TDS");
    put(s, 1, "255438");
    s = at("CAD");
    put(s, 5, "FREEFORM");
    s = at("ISS\\ISS");
    put(s, 1, "207");
    put(s, 2, "CA");
    s = at("CTT");
    put(s, 1, "7");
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
    for (int k = 1; k <= copies; ++k) {
        edi::EdiTransactionSet set = group.CreateTransactionSet("810");
        std::snprintf(control, sizeof control, "%09d", k);
        set.HeaderSegment().DataElementValue("329", control);
        ++n.puts;
        AddDefaultInvoice(set, n);
    }
    return doc;
}

// One write() of the bytes to a fresh file, optionally followed by fsync.
double TimeSingleWrite(const std::string& path, const std::string& bytes, bool sync)
{
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    const bool ok
        = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && (!sync || ::fsync(fd) == 0);
    ::close(fd);
    return ok ? Seconds(start, Clock::now()) : 0;
}

void BM_BuildAndSave(benchmark::State& state)
{
    const int copies = static_cast<int>(state.range(0));
    if (!Guideline810()) {
        state.SkipWithError("no guideline");
        return;
    }
    const std::string folder = ExecutableFolder() + "/bench-out";
    std::filesystem::create_directories(folder);
    const std::string target = folder + "/810OUTPUT.x12";
    const std::string baseline = folder + "/baseline.x12";
    double build = 0, save = 0, toX12 = 0, write = 0, writeSync = 0;
    std::int64_t peak = 0;
    std::size_t size = 0;
    BuildCounts n;
    for (auto _ : state) {
        n = {};
        HeapCounter::Start();
        const auto t0 = Clock::now();
        {
            edi::EdiDocument doc = BuildInterchange(copies, n);
            const auto t1 = Clock::now();
            doc.SaveAs(target);
            const auto t2 = Clock::now();
            build += Seconds(t0, t1);
            save += Seconds(t1, t2);
        }
        peak = std::max(peak, HeapCounter::Stop());

        state.PauseTiming();
        {
            BuildCounts unused;
            edi::EdiDocument doc = BuildInterchange(copies, unused);
            const auto t3 = Clock::now();
            const std::string bytes = doc.ToX12();
            toX12 += Seconds(t3, Clock::now());
            size = bytes.size();
            write += TimeSingleWrite(baseline, bytes, false);
            writeSync += TimeSingleWrite(baseline, bytes, true);
        }
        state.ResumeTiming();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["segment_at_per_s"] = benchmark::Counter(static_cast<double>(n.segmentAts) * iterations / build);
    state.counters["puts_per_s"] = benchmark::Counter(static_cast<double>(n.puts) * iterations / build);
    state.counters["build_ms"] = 1000 * build / iterations;
    state.counters["save_ms"] = 1000 * save / iterations;
    state.counters["to_x12_ms"] = 1000 * toX12 / iterations;
    state.counters["write_ms"] = 1000 * write / iterations;
    state.counters["write_fsync_ms"] = 1000 * writeSync / iterations;
    state.counters["save_x_write"] = save / write;
    state.counters["save_x_write_fsync"] = save / writeSync;
    state.counters["output_MB"] = static_cast<double>(size) / 1e6;
    state.counters["peak_x_output"] = static_cast<double>(peak) / static_cast<double>(size);
    state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_BuildAndSave)->Arg(1)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Peak memory of a build is counted through the global allocation functions.
// Kept out of line, so that the compiler does not pair an inlined new with
// an inlined free.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    HeapCounter::Add(p);
    return p;
}

[[gnu::noinline]] void operator delete(void* p) noexcept
{
    HeapCounter::Remove(p);
    std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept
{
    HeapCounter::Remove(p);
    std::free(p);
}

BENCHMARK_MAIN();
