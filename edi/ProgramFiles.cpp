// Finding the guideline shipped with a program: beside it, then in the installed share folder.
#include "ProgramFiles.h"

#include "EdiError.h"

#include <system_error>

namespace edi {

// On Linux /proc/self/exe is a link to the running executable, so its target without the file name
// is the folder.
std::filesystem::path ProgramFolder()
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        throw EdiError("cannot find the program's own folder: /proc/self/exe: " + ec.message());
    return self.parent_path();
}

ShippedGuideline FindShippedGuideline(const std::filesystem::path& programFolder, const char* file)
{
    // An error while looking counts as not found, so the search goes on to the next place instead
    // of throwing.
    const auto exists = [](const std::filesystem::path& path) {
        std::error_code ec;
        return std::filesystem::exists(path, ec);
    };
    const auto beside = programFolder / file;
    if (exists(beside))
        return {beside, false};
    // A program in /usr/bin looks in /usr/share/kestrane.
    const auto installed = programFolder.parent_path() / "share" / "kestrane" / file;
    if (exists(installed))
        return {installed, true};
    return {beside, false};
}

} // namespace edi
