// Small helpers shared by the benchmark programs.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <sys/statfs.h>

namespace kestrane::bench {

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

} // namespace kestrane::bench
