// Small helpers shared by the benchmark programs.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrane::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Seconds of one memchr pass over text counting its line feeds, the least
// any reader of the text must spend: the best of five runs of `passes`
// passes each (many for a small text, whose one pass is too short to time).
inline double MemchrPassSeconds(const std::string& text, int passes = 1)
{
    double best = 1e9;
    std::size_t lines = 0;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        for (int pass = 0; pass < passes; ++pass) {
            const char* p = text.data();
            const char* const end = p + text.size();
            while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
                ++lines;
                ++p;
            }
            benchmark::DoNotOptimize(lines);
        }
        best = std::min(best, Seconds(start, Clock::now()) / passes);
    }
    return best;
}

// The file system under path, by name: an fsync, and a read, cost
// differently on each, so every figure that touches a disk names it.
inline std::string FileSystemOf(const std::string& path)
{
    struct statfs fs { };
    if (::statfs(path.c_str(), &fs) != 0)
        return "unknown";
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x01021994:
        return "tmpfs";
    case 0xEF53:
        return "ext4";
    case 0x794C7630:
        return "overlay";
    case 0x9123683E:
        return "btrfs";
    case 0x58465342:
        return "xfs";
    case 0x6969:
        return "nfs";
    case 0x65735546:
        return "fuse";
    default: {
        char hex[32];
        std::snprintf(hex, sizeof hex, "type 0x%lx", static_cast<unsigned long>(fs.f_type));
        return hex;
    }
    }
}

// The whole of a test data file; benchmarks read only the repository's own.
inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// This process's peak resident memory in kB (VmHWM), the figure a child
// process reports to its parent; -1 when it cannot be read.
inline long long PeakResidentKb()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long long peakKb = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %lld kB", &peakKb) == 1)
            break;
    std::fclose(status);
    return peakKb;
}

// Runs this program again with args and waits for it; true when it ended
// with status 0. A benchmark measures a child's memory this way, apart from
// its own.
inline bool RunThisProgram(const std::vector<std::string>& args)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv{const_cast<char*>(self.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace kestrane::bench
