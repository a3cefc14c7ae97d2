// Home and XDG folders of a test process's own (see TemporaryHome.h).
#include "tests/support/TemporaryHome.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrane::testing {
namespace {

// Gives a process its own home: the constructor makes a uniquely named root, creates one subfolder
// per table row and points that row's environment variable at it. The destructor first restores
// owner access throughout the tree, then deletes it. The variables are not set back afterwards.
struct Folder {
    const char* variable;
    const char* name;
};

constexpr Folder kFolders[] = {
    {"HOME", "home"},
    {"XDG_CONFIG_HOME", "config"},
    {"XDG_DATA_HOME", "data"},
    {"XDG_CACHE_HOME", "cache"},
    {"XDG_STATE_HOME", "state"},
    {"XDG_RUNTIME_DIR", "runtime"},
};

// A test may leave folders it made unwritable; the owner may always open them again.
void MakeRemovable(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    // Each folder is opened up before the iterator's next increment descends into it, so its
    // contents can be reached.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // is_directory follows links, so without the second test a link could change the
        // permissions of a folder outside root.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
}

} // namespace

TemporaryHome::TemporaryHome()
    : owner_(static_cast<int>(::getpid()))
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    // With TMPDIR unset or empty and process 4321 this gives /tmp/kestrane-test-4321-XXXXXX;
    // TemporaryHomeTest looks for the part up to the last dash.
    pattern += "/kestrane-test-" + std::to_string(owner_) + "-XXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        error_ = "cannot make a temporary home in " + pattern + ": " + std::strerror(errno);
        return;
    }
    root_ = name.data();
    for (const Folder& folder : kFolders) {
        const std::filesystem::path path = root_ / folder.name;
        // 0700: Qt refuses a runtime folder that others can enter.
        if (::mkdir(path.c_str(), 0700) != 0 || ::setenv(folder.variable, path.c_str(), 1) != 0) {
            error_ = "cannot make " + path.string() + " for " + folder.variable + ": " + std::strerror(errno);
            return;
        }
    }
}

TemporaryHome::~TemporaryHome()
{
    // A forked child inherits this object but has another process id, so it leaves the parent's
    // folders alone.
    if (root_.empty() || static_cast<int>(::getpid()) != owner_)
        return;
    MakeRemovable(root_);
    std::error_code error;
    std::filesystem::remove_all(root_, error);
    if (error)
        std::cerr << "the temporary home " << root_ << " was not removed: " << error.message() << '\n';
}

} // namespace kestrane::testing
