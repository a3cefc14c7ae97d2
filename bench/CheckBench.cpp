// kestrane-check's speed and memory, each figure beside a limit measured in
// the same run, with the ratio. Interchanges of the default invoice set,
// each set with its own control numbers (as validate_bench makes them), are
// written into a temporary folder, whose file system is printed, and
// removed afterwards.
//
//   in-process read + validate MB/s    vs one memchr pass over the same bytes
//   the same on varied sets (values of their own in each set), so that
//   what is remembered of the set before flatters nothing
//   per-set cost at 1,000 / 10,000 / 100,000 sets, which should stay flat
//   kestrane-check as a child, text and --json to /dev/null
//                                       vs reading the same file in this process
//   peak RSS of that child at 100,000 sets (and 1,000,000 with
//   KESTRANE_BENCH_MILLION=1: an 835 MB file, a minute or so)
//
// The industry guideline cases need ../shared and skip, saying so, without it.
#include "bench/BenchSupport.h"
#include "edi/FileRead.h"
#include "edi/Guideline.h"
#include "edi/Validator.h"
#include "edi/X12Reader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kestrane::bench::Clock;
using kestrane::bench::FileSystemOf;
using kestrane::bench::MemchrPassSeconds;
using kestrane::bench::ReadText;
using kestrane::bench::Seconds;

fs::path ProgramFolder()
{
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// The build places our guideline beside this program.
const fs::path kCheck = KESTRANE_CHECK;
const std::string kOwn = (ProgramFolder() / "810_X12-4010.sef").string();
const std::string kIndustry = KESTRANE_SHARED_DIR "/guidelines/eidx-810-4010.sef";

// A temporary folder of interchanges by their number of sets, made on first
// use and removed at exit.
class Interchanges {
public:
    static Interchanges& Get()
    {
        static Interchanges one;
        return one;
    }
    ~Interchanges()
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // The file of `sets` default sets; written when first asked for. Varied:
    // each set with quantities, prices, names, addresses and numbers of its
    // own (and the total they add up to), as real invoices differ, so that
    // nothing remembered of the set before can make the check look faster.
    const std::string& Path(int sets, bool varied = false)
    {
        const int key = varied ? -sets : sets;
        auto it = files_.find(key);
        if (it != files_.end())
            return it->second;
        const std::string path = (folder_ / ((varied ? "varied" : "sets") + std::to_string(sets) + ".x12")).string();
        Write(path, sets, varied);
        return files_.emplace(key, path).first->second;
    }

private:
    Interchanges()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / "check-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        folder_ = pattern;
        std::printf("interchanges written to %s (%s)\n", folder_.c_str(), FileSystemOf(folder_.string()).c_str());
        std::fflush(stdout);
    }

    // Set n of the varied interchange, from the default set's segments.
    static std::string Varied(const std::string& set, int n)
    {
        static const char* const kNames[] = {"CRUNCHY CHIPS",  "SALTED PRETZELS", "CHEESE PUFFS",  "TORTILLA CHIPS",
                                             "PEANUT BRITTLE", "RICE CRACKERS",   "BBQ CHIPS LSS", "MINI WAFERS"};
        static const char* const kCities[][3] = {{"ATHENS", "GA", "30603"},
                                                 {"TEMPLE", "TX", "76503"},
                                                 {"DALLAS", "TX", "75201"},
                                                 {"OMAHA", "NE", "68102"},
                                                 {"BOISE", "ID", "83702"}};
        const std::string number = std::to_string(n);
        std::string out;
        long long cents = 0;
        int line = 0, party = 0;
        for (std::size_t at = 0; at < set.size();) {
            const std::size_t end = set.find("~\r\n", at);
            std::string seg = set.substr(at, end - at);
            at = end + 3;
            const std::string id = seg.substr(0, seg.find('*'));
            if (id == "BIG") {
                char date[16];
                std::snprintf(date, sizeof date, "1997%02d%02d", 1 + n % 12, 1 + n % 28);
                seg = "BIG*" + std::string(date) + "*I" + number + "**PO" + std::to_string(n * 7 % 100000);
            } else if (id == "N1") {
                seg = seg.substr(0, 6)
                      + (party == 0   ? "BUYSNACKS PORT "
                         : party == 1 ? "BUYSNACKS "
                                      : "SELLER ")
                      + number + "*9*" + std::to_string(1000000000LL + n * 13 + party);
                ++party;
            } else if (id == "N3") {
                seg = "N3*" + std::to_string(100 + n % 9000) + " N. SAMPLE HIGHWAY";
            } else if (id == "N4") {
                const auto& c = kCities[(n + party) % 5];
                seg = std::string("N4*") + c[0] + "*" + c[1] + "*" + c[2];
            } else if (id == "IT1") {
                const int qty = 1 + (n * 7 + line * 13) % 97;
                const int price = 100 + (n * 31 + line * 17) % 9000; // cents
                cents += static_cast<long long>(qty) * price;
                char text[96];
                std::snprintf(text, sizeof text, "IT1**%d*CA*%d.%02d**UA*0028400%05d", qty, price / 100, price % 100,
                              (n * 11 + line) % 100000);
                seg = text;
            } else if (id == "PID") {
                seg = std::string("PID*F****") + kNames[(n + line) % 8] + " " + std::to_string(line + 1);
                ++line;
            } else if (id == "TDS") {
                seg = "TDS*" + std::to_string(cents);
            } else if (id == "CTT") {
                seg = "CTT*" + std::to_string(line);
            }
            out += seg + "~\r\n";
        }
        return out;
    }

    // As ValidateBench's Interchange(), written a set at a time.
    static void Write(const std::string& path, int sets, bool varied)
    {
        const std::string file = ReadText(KESTRANE_SOURCE_DIR "/tests/data/default-810.x12");
        const auto st = file.find("ST*810*000000001");
        const auto end = file.find("ST*810*000000002");
        const std::string set = file.substr(st, end - st);
        std::ofstream out(path, std::ios::binary);
        std::string chunk = file.substr(0, st);
        for (int n = 1; n <= sets; ++n) {
            std::string control = std::to_string(n);
            control.insert(0, 9 - control.size(), '0');
            std::string copy = varied ? Varied(set, n) : set;
            const std::size_t first = copy.find("000000001");
            const std::size_t last = copy.rfind("000000001");
            copy.replace(first, 9, control);
            copy.replace(last, 9, control);
            chunk += copy;
            if (chunk.size() > (1u << 20)) {
                out << chunk;
                chunk.clear();
            }
        }
        chunk += "GE*" + std::to_string(sets) + "*000001~\r\nIEA*1*000000020~\r\n";
        out << chunk;
        if (!out.flush())
            throw std::runtime_error("cannot write " + path);
    }

    fs::path folder_;
    std::map<int, std::string> files_;
};

std::shared_ptr<const edi::Guideline> Guideline(const std::string& path)
{
    static std::map<std::string, std::shared_ptr<const edi::Guideline>> loaded;
    auto& g = loaded[path];
    if (!g)
        g = edi::ReadGuideline(path);
    return g;
}

struct Count final : edi::FindingSink {
    std::size_t findings = 0;
    void Take(std::span<edi::Finding> batch) override { findings += batch.size(); }
};

// Seconds to read the file at path in 1 MiB pieces, the least a checker of
// it spends; the best of three.
double ReadSeconds(const std::string& path)
{
    std::vector<char> buffer(1 << 20);
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error("cannot open " + path);
        const auto start = Clock::now();
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        best = std::min(best, Seconds(start, Clock::now()));
        ::close(fd);
    }
    return best;
}

// In-process: the file read through the stream and checked, as
// kestrane-check does it, without the output.
void BM_CheckInProcess(benchmark::State& state, const std::string& guidelinePath, bool varied = false)
{
    if (!fs::exists(guidelinePath)) {
        state.SkipWithError((guidelinePath + " is absent; this case needs it").c_str());
        return;
    }
    const int sets = static_cast<int>(state.range(0));
    const auto guideline = Guideline(guidelinePath);
    const std::string& path = Interchanges::Get().Path(sets, varied);
    double best = 1e9;
    std::size_t findings = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        edi::InputFile input(path, "the interchange");
        edi::X12Stream stream([&input](char* into, std::size_t size) { return input.Read(into, size); }, path);
        Count count;
        edi::ValidateStream(stream, *guideline, count);
        const double seconds = Seconds(start, Clock::now());
        state.SetIterationTime(seconds);
        best = std::min(best, seconds);
        findings = count.findings;
    }
    const std::string text = ReadText(path);
    const double memchr = MemchrPassSeconds(text);
    const auto size = static_cast<double>(text.size());
    state.counters["MB"] = size / 1e6;
    state.counters["findings"] = static_cast<double>(findings);
    state.counters["check_MB_per_s"] = size / best / 1e6;
    state.counters["memchr_MB_per_s"] = size / memchr / 1e6;
    state.counters["check_x_memchr"] = best / memchr;
    state.counters["ns_per_set"] = best / sets * 1e9;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

struct ChildRun {
    double seconds = 0;
    long peakKiB = 0;
    long parentKiB = 0; // this process's own RSS, the least the child's peak can show
    int status = -1;
};

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// kestrane-check run as a child on path, its output to /dev/null.
ChildRun RunCheck(const std::string& path, const std::string& guideline, bool json)
{
    std::vector<std::string> args{kCheck.string(), "--guideline", guideline};
    if (json)
        args.emplace_back("--json");
    args.push_back(path);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // A spawned child inherits this process's peak RSS until it execs, and
    // keeps it as its own: give back what is free and reset the peak to what
    // is in use, which is printed beside the child's.
    malloc_trim(0);
    if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);
        std::fclose(clear);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = Seconds(start, Clock::now());
    run.peakKiB = usage.ru_maxrss;
    run.parentKiB = ResidentKiB();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

void BM_CheckWholeProcess(benchmark::State& state, const std::string& guidelinePath, bool json, bool varied = false)
{
    if (!fs::exists(guidelinePath)) {
        state.SkipWithError((guidelinePath + " is absent; this case needs it").c_str());
        return;
    }
    const int sets = static_cast<int>(state.range(0));
    const std::string& path = Interchanges::Get().Path(sets, varied);
    double best = 1e9;
    long peak = 0;
    long parent = 0;
    for (auto _ : state) {
        const ChildRun run = RunCheck(path, guidelinePath, json);
        parent = std::max(parent, run.parentKiB);
        if (run.status != 0 && run.status != 1) {
            state.SkipWithError(("kestrane-check exited with status " + std::to_string(run.status)).c_str());
            return;
        }
        state.SetIterationTime(run.seconds);
        best = std::min(best, run.seconds);
        peak = std::max(peak, run.peakKiB);
    }
    const double read = ReadSeconds(path);
    const auto size = static_cast<double>(fs::file_size(path));
    state.counters["MB"] = size / 1e6;
    state.counters["check_MB_per_s"] = size / best / 1e6;
    state.counters["read_MB_per_s"] = size / read / 1e6;
    state.counters["check_x_read"] = best / read;
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
    state.counters["peak_limit_MiB"] = 64;
    state.counters["bench_rss_MiB"] = static_cast<double>(parent) / 1024;
    state.counters["peak_x_limit"] = static_cast<double>(peak) / 1024 / 64;
}

void InProcessSizes(benchmark::internal::Benchmark* b)
{
    b->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}

void WholeProcessSizes(benchmark::internal::Benchmark* b)
{
    b->Arg(100000);
    if (const char* million = std::getenv("KESTRANE_BENCH_MILLION"); million && std::string(million) == "1")
        b->Arg(1000000);
    b->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_CheckWholeProcess, own_text, kOwn, false)->Apply(WholeProcessSizes);
BENCHMARK_CAPTURE(BM_CheckWholeProcess, own_json, kOwn, true)->Apply(WholeProcessSizes);
BENCHMARK_CAPTURE(BM_CheckWholeProcess, industry_text, kIndustry, false)->Apply(WholeProcessSizes);
BENCHMARK_CAPTURE(BM_CheckWholeProcess, industry_json, kIndustry, true)->Apply(WholeProcessSizes);
BENCHMARK_CAPTURE(BM_CheckWholeProcess, own_text_varied, kOwn, false, true)->Apply(WholeProcessSizes);
BENCHMARK_CAPTURE(BM_CheckWholeProcess, own_json_varied, kOwn, true, true)->Apply(WholeProcessSizes);
// After the children, so that the texts read here do not raise the RSS they start from.
BENCHMARK_CAPTURE(BM_CheckInProcess, own, kOwn)->Apply(InProcessSizes);
BENCHMARK_CAPTURE(BM_CheckInProcess, industry, kIndustry)->Apply(InProcessSizes);
BENCHMARK_CAPTURE(BM_CheckInProcess, own_varied, kOwn, true)->Apply(InProcessSizes);

} // namespace

BENCHMARK_MAIN();
