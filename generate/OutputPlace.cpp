// Choosing where 810OUTPUT.x12 goes when the program's folder cannot take
// it: the clerk's documents folder, and the home it lies in.
#include "generate/OutputPlace.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace kestrane {

namespace {

bool IsHome(const std::string& folder)
{
    return !folder.empty() && folder != "/";
}

} // namespace

bool HomeIsKnown()
{
    const char* home = std::getenv("HOME");
    return home != nullptr && IsHome(home);
}

QString DocumentsOutputFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        return {};
    // Without a home Qt names "<root>/Documents": taken by nobody's choice.
    if (!HomeIsKnown()
        && QDir::cleanPath(documents) == QDir::cleanPath(QDir::rootPath() + QStringLiteral("/Documents")))
        return {};
    return QDir(documents).filePath(QStringLiteral("Kestrane"));
}

std::string PasswordEntryHome()
{
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    while ((error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE
           && buffer.size() < (std::size_t{1} << 20))
        buffer.resize(buffer.size() * 2);
    if (error != 0 || found == nullptr || found->pw_dir == nullptr)
        return {};
    return found->pw_dir;
}

void UseHomeWhenUnset(const std::string& home)
{
    const char* current = std::getenv("HOME");
    if ((current == nullptr || *current == '\0') && IsHome(home))
        ::setenv("HOME", home.c_str(), 1);
}

} // namespace kestrane
