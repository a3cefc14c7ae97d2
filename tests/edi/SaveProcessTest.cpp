// Saves in real processes: the lock of an in-place rewrite against a
// kestrane-check run alongside, and the temporary file of a save that is
// ended by a signal. A child pauses its save at the moment under test and
// says so through a pipe; the test acts on that message, never on time.
#include "edi/AtomicSave.h"
#include "edi/Edi.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kDeadlineMs = 60'000; // for an event that comes at once, on a machine however busy

const std::string kDefaultFile = KESTRANE_SOURCE_DIR "/tests/data/default-810.x12";

using kestrane::testing::FolderEntries;
using kestrane::testing::ReadFile;
using kestrane::testing::WriteFile;

// The child's ends of its two pipes, for the pause hook, which takes no context.
int saidFd = -1;
int releaseFd = -1;

// Says which file the save holds, then waits until the test releases it.
void PauseHere(const std::string& file)
{
    const std::string line = file + "\n";
    (void)!::write(saidFd, line.data(), line.size());
    char byte = 0;
    while (::read(releaseFd, &byte, 1) < 0 && errno == EINTR) {
    }
}

// A child process running save, paused where the save holds its file.
class PausedSave {
public:
    explicit PausedSave(const std::function<void()>& save)
    {
        int said[2];
        int release[2];
        if (::pipe(said) != 0 || ::pipe(release) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(said[0]);
            ::close(release[1]);
            saidFd = said[1];
            releaseFd = release[0];
            edi::detail::SetSavePauseHook(PauseHere);
            try {
                save();
            } catch (const std::exception& e) {
                std::fputs(e.what(), stderr);
                ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(said[1]);
        ::close(release[0]);
        said_ = said[0];
        release_ = release[1];
    }
    ~PausedSave()
    {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(said_);
        ::close(release_);
    }
    PausedSave(const PausedSave&) = delete;
    PausedSave& operator=(const PausedSave&) = delete;

    // The file the paused save holds, once it says so; empty when it does
    // not within the deadline or ends first.
    std::string Held()
    {
        std::string line;
        while (line.find('\n') == std::string::npos) {
            pollfd p{said_, POLLIN, 0};
            if (::poll(&p, 1, kDeadlineMs) <= 0)
                return {};
            char buffer[256];
            const ssize_t n = ::read(said_, buffer, sizeof buffer);
            if (n <= 0)
                return {};
            line.append(buffer, static_cast<std::size_t>(n));
        }
        return line.substr(0, line.find('\n'));
    }
    void Release() { (void)!::write(release_, "go", 1); }
    void Signal(int signal) const { ::kill(pid_, signal); }
    // The child's wait status once it has ended; nullopt when it has not
    // within the deadline.
    std::optional<int> Ended()
    {
        // A descriptor that polls readable once the child has ended.
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            const int ready = ::poll(&p, 1, kDeadlineMs);
            ::close(pidfd);
            if (ready <= 0)
                return std::nullopt;
        }
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_)
            return std::nullopt;
        reaped_ = true;
        return status;
    }
    bool Started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int said_ = -1;
    int release_ = -1;
};

struct CheckRun {
    int status = -1;
    std::string err;
};

// kestrane-check run on file as a script would run it.
CheckRun RunCheck(const fs::path& file, const fs::path& errFile)
{
    const std::string command
        = std::string("'") + KESTRANE_CHECK + "' '" + file.string() + "' >/dev/null 2>'" + errFile.string() + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(errFile)};
}

void SaveText(const fs::path& path, const std::string& text)
{
    edi::detail::SaveBytes(path.string(), [&](edi::detail::ByteSink& sink) { sink.Write(text, true); });
}

class SaveProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "kestrane-save-process-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        target_ = folder_ / "810OUTPUT.x12";
        invoice_ = ReadFile(kDefaultFile);
        ASSERT_FALSE(invoice_.empty());
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
    fs::path target_;
    std::string invoice_;
};

// While a prepared file is rewritten in place, a check of it waits for the
// rewrite; one that cannot wait long enough says so instead of reporting the
// half-written bytes as findings. Once the rewrite is done the file checks clean.
TEST_F(SaveProcess, KestraneCheckRefusesAFileBeingRewrittenInPlace)
{
    WriteFile(target_, "an earlier interchange that is longer than nothing\r\n");
    PausedSave writer([&] { edi::detail::WriteBytesInPlace(target_.string(), invoice_); });
    ASSERT_TRUE(writer.Started());
    ASSERT_EQ(writer.Held(), target_.string()) << "the rewrite did not pause at its file";

    const CheckRun during = RunCheck(target_, folder_ / "stderr.txt");
    EXPECT_EQ(during.status, 2) << during.err;
    EXPECT_NE(during.err.find(target_.string() + ": "), std::string::npos) << during.err;
    EXPECT_NE(during.err.find("is being rewritten"), std::string::npos) << during.err;
    EXPECT_NE(during.err.find("try again"), std::string::npos) << during.err;

    writer.Release();
    const std::optional<int> status = writer.Ended();
    ASSERT_TRUE(status) << "the rewrite did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const CheckRun after = RunCheck(target_, folder_ / "stderr.txt");
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(ReadFile(target_), invoice_);
}

// A second rewrite does not write into the first's half-written file: it
// waits, and when the first holds on, it gives up with the file unchanged by it.
TEST_F(SaveProcess, ARewriteInPlaceWaitsForTheOneInProgress)
{
    WriteFile(target_, "an earlier interchange\r\n");
    PausedSave writer([&] { edi::detail::WriteBytesInPlace(target_.string(), invoice_); });
    ASSERT_TRUE(writer.Started());
    ASSERT_EQ(writer.Held(), target_.string());
    const std::string during = ReadFile(target_);
    try {
        edi::detail::WriteBytesInPlace(target_.string(), "the second writer's bytes");
        ADD_FAILURE() << "written beside a rewrite in progress";
    } catch (const edi::EdiError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("another program is writing or checking it"), std::string::npos) << message;
        EXPECT_NE(message.find("the file is unchanged"), std::string::npos) << message;
    }
    EXPECT_TRUE(ReadFile(target_) == during) << "the second writer kept out";
    writer.Release();
    ASSERT_TRUE(writer.Ended());
    EXPECT_EQ(ReadFile(target_), invoice_);
}

// Ended by SIGTERM, SIGINT or SIGHUP while its temporary file exists, a save
// removes that file and ends as the signal asks; the old file stays.
TEST_F(SaveProcess, ASaveEndedByASignalRemovesItsTemporaryFile)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        WriteFile(target_, "the old invoice\r\n");
        PausedSave save([&] { SaveText(target_, invoice_); });
        ASSERT_TRUE(save.Started());
        const std::string temporary = save.Held();
        ASSERT_FALSE(temporary.empty()) << "the save did not pause at its temporary file";
        EXPECT_TRUE(fs::exists(temporary));

        save.Signal(signal);
        const std::optional<int> status = save.Ended();
        ASSERT_TRUE(status) << "the save did not end";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << "ends as the signal asks";
        EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"810OUTPUT.x12"});
        EXPECT_EQ(ReadFile(target_), "the old invoice\r\n");
    }
}

// SIGKILL cannot be answered: its temporary file stays until the next save
// beside it, which removes it, as it removes nothing a live save holds.
TEST_F(SaveProcess, AKilledSavesTemporaryFileIsRemovedByTheNextSaveButALiveOnesIsKept)
{
    WriteFile(target_, "the old invoice\r\n");
    std::string killed;
    {
        PausedSave save([&] { SaveText(target_, invoice_); });
        ASSERT_TRUE(save.Started());
        killed = save.Held();
        ASSERT_FALSE(killed.empty());
        save.Signal(SIGKILL);
        ASSERT_TRUE(save.Ended());
    }
    ASSERT_TRUE(fs::exists(killed)) << "SIGKILL leaves the temporary file";

    PausedSave live([&] { SaveText(target_, "the live save's invoice\r\n"); });
    ASSERT_TRUE(live.Started());
    const std::string held = live.Held();
    ASSERT_FALSE(held.empty());

    SaveText(target_, invoice_);
    EXPECT_FALSE(fs::exists(killed)) << "the killed save's file is removed";
    EXPECT_TRUE(fs::exists(held)) << "the live save's file is kept";
    EXPECT_EQ(ReadFile(target_), invoice_);

    live.Release();
    const std::optional<int> status = live.Ended();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "the live save completes";
    EXPECT_EQ(ReadFile(target_), "the live save's invoice\r\n");
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"810OUTPUT.x12"});
}

// What a program does at start-up, before any save: the same clean-up,
// through the link that routes the file, in the folder the link leads to.
TEST_F(SaveProcess, RemovingAbandonedSavesAtStartUpKeepsALiveOne)
{
    const fs::path outbound = folder_ / "outbound";
    fs::create_directory(outbound);
    const fs::path routed = outbound / "invoice.x12";
    WriteFile(routed, "the old invoice\r\n");
    const fs::path link = folder_ / "810OUTPUT.x12";
    fs::create_symlink(routed, link);

    std::string killed;
    {
        PausedSave save([&] { SaveText(link, invoice_); });
        ASSERT_TRUE(save.Started());
        killed = save.Held();
        ASSERT_EQ(fs::path(killed).parent_path(), outbound) << "beside the file the link leads to";
        save.Signal(SIGKILL);
        ASSERT_TRUE(save.Ended());
    }
    // Not ours to remove: another file's, a name merely alike, a folder.
    const std::vector<std::string> others
        = {".other.x12.tmp-1-1", ".invoice.x12.tmp-1-1.keep", ".invoice.x12.tmp-x-1", "invoice.x12.tmp-1-1"};
    for (const std::string& other : others)
        WriteFile(outbound / other, "someone else's\r\n");
    fs::create_directory(outbound / ".invoice.x12.tmp-2-2");
    PausedSave live([&] { SaveText(link, "the live save's invoice\r\n"); });
    ASSERT_TRUE(live.Started());
    const std::string held = live.Held();
    ASSERT_FALSE(held.empty());

    edi::EdiDocument::RemoveAbandonedSaves(link.string());

    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(held));
    for (const std::string& other : others)
        EXPECT_TRUE(fs::exists(outbound / other)) << other;
    EXPECT_TRUE(fs::is_directory(outbound / ".invoice.x12.tmp-2-2"));
    EXPECT_EQ(ReadFile(routed), "the old invoice\r\n") << "the invoice itself is untouched";
    edi::EdiDocument::RemoveAbandonedSaves((folder_ / "missing" / "810OUTPUT.x12").string()); // no throw
}

} // namespace
