// Every test process runs in home and XDG folders of its own: made for this
// process, none of them the real home, the runtime folder private.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The home the password entry names, which no test may write into.
fs::path RealHome()
{
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? fs::path(entry->pw_dir) : fs::path();
}

bool Inside(const fs::path& path, const fs::path& folder)
{
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

TEST(TemporaryHome, EachFolderIsThisProcessesOwn)
{
    const std::string process = "/kestrane-test-" + std::to_string(::getpid()) + "-";
    const fs::path realHome = RealHome();
    std::set<fs::path> seen;
    for (const char* variable :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        SCOPED_TRACE(variable);
        const char* value = std::getenv(variable);
        ASSERT_NE(value, nullptr) << "unset";
        const fs::path path = fs::weakly_canonical(value);
        EXPECT_TRUE(fs::is_directory(path)) << path;
        EXPECT_NE(std::string(value).find(process), std::string::npos) << value << " is not made for this process";
        if (!realHome.empty() && realHome != "/") {
            EXPECT_NE(path, fs::weakly_canonical(realHome));
            EXPECT_FALSE(Inside(path, fs::weakly_canonical(realHome))) << path << " lies in the real home";
        }
        EXPECT_TRUE(seen.insert(path).second) << path << " is shared with another variable";
        struct stat info { };
        ASSERT_EQ(::stat(value, &info), 0);
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_EQ(info.st_mode & 0777, 0700u) << "others may enter " << value;
    }
}

} // namespace
