// kestrane-check run as a child process, as a CI script runs it: what it
// does with inputs that are not regular files, with an empty option, with an
// output it cannot write, and with bytes that would break its one line per
// finding. A child that blocks is caught by the test's timeout.
#include "edi/FindingKind.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kDefaultFile = KESTRANE_SOURCE_DIR "/tests/data/default-810.x12";
const std::string kOwnGuideline = KESTRANE_SOURCE_DIR "/data/810_X12-4010.sef";

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// An argument for sh, quoted so that any bytes pass as they are.
std::string Shell(const std::string& arg)
{
    std::string s = "'";
    for (char c : arg)
        s += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return s + "'";
}

struct CheckRun {
    int status = -1;
    std::string out; // standard output
    std::string err; // standard error
};

class KestraneCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "kestrane-check-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        pipe_ = (folder_ / "pipe.x12").string();
        ASSERT_EQ(mkfifo(pipe_.c_str(), 0600), 0);
        // One warning: TDS01 no longer matches the lines.
        std::string text = ReadText(kDefaultFile);
        text.replace(text.find("TDS*255438"), 10, "TDS*255439");
        warned_ = (folder_ / "warned.x12").string();
        WriteText(warned_, text);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Runs kestrane-check with args; standard output goes to stdoutTo when
    // it is given (a device), else it is captured; standard input is piped
    // from the file stdinFrom when it is given.
    // It runs in the folder from when it is given.
    CheckRun Run(const std::vector<std::string>& args, const std::string& stdoutTo = "",
                 const std::string& stdinFrom = "", const std::string& from = "") const
    {
        const std::string errFile = (folder_ / "stderr.txt").string();
        std::string command = from.empty() ? std::string() : "cd " + Shell(from) + " && ";
        // Standard input is a pipe from cat, so that it is no regular file.
        command += stdinFrom.empty() ? std::string() : "cat " + Shell(stdinFrom) + " | ";
        command += Shell(KESTRANE_CHECK);
        for (const std::string& a : args)
            command.append(" ").append(Shell(a));
        command.append(" 2>").append(Shell(errFile));
        if (!stdoutTo.empty())
            command.append(" >").append(Shell(stdoutTo));
        CheckRun r;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return r;
        std::array<char, 4096> buf{};
        while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe))
            r.out.append(buf.data(), n);
        const int status = pclose(pipe);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.err = ReadText(errFile);
        return r;
    }

    fs::path folder_;
    std::string pipe_;
    std::string warned_; // a file with one finding
};

std::string WarningLine(const std::string& file)
{
    return file + ":30:5: warning: TDS01 is 255439 cents";
}

// A file that is not a regular file is refused like an unreadable one: the
// message names it, the exit status is 2, and the other files are checked.
TEST_F(KestraneCheckTest, InputsThatAreNotRegularFiles)
{
    const std::string folder = folder_.string();
    const struct {
        const char* name;
        std::string file;
        std::string message;
    } cases[] = {
        {"a device without end", "/dev/zero",
         "/dev/zero: cannot read the interchange: it is a character device, not a regular file"},
        {"a device of random bytes", "/dev/urandom",
         "/dev/urandom: cannot read the interchange: it is a character device, not a regular file"},
        {"an empty device", "/dev/null",
         "/dev/null: cannot read the interchange: it is a character device, not a regular file"},
        {"a named pipe no one writes to", pipe_,
         pipe_ + ": cannot read the interchange: it is a named pipe, not a regular file"},
        {"a folder", folder, folder + ": cannot read the interchange: it is a folder, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CheckRun r = Run({c.file, warned_});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("kestrane-check: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_EQ(r.out.rfind(WarningLine(warned_), 0), 0u) << "the other file is still checked: " << r.out;
    }
}

TEST_F(KestraneCheckTest, GuidelinesThatAreNotRegularFiles)
{
    const std::string folder = folder_.string();
    const struct {
        const char* name;
        std::string guideline;
        std::string message;
    } cases[] = {
        {"a named pipe", pipe_, pipe_ + ": cannot read the guideline: it is a named pipe, not a regular file"},
        {"a device without end", "/dev/zero",
         "/dev/zero: cannot read the guideline: it is a character device, not a regular file"},
        {"a folder", folder, folder + ": cannot read the guideline: it is a folder, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool json : {false, true}) {
            SCOPED_TRACE(json ? "JSON" : "text");
            std::vector<std::string> args{"--guideline", c.guideline, kDefaultFile};
            if (json)
                args.insert(args.begin(), "--json");
            const CheckRun r = Run(args);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err.rfind("kestrane-check: " + c.message, 0), 0u) << r.err;
            if (json) {
                // The one JSON object, with the guideline's error in "errors".
                EXPECT_EQ(r.out.rfind("{\"findings\":[],\"errors\":[{\"file\":\"" + c.guideline + "\",\"message\":\""
                                          + c.message,
                                      0),
                          0u)
                    << r.out;
                EXPECT_EQ(r.out.substr(r.out.size() - 5), "\"}]}\n") << r.out;
            } else {
                EXPECT_EQ(r.out, "");
            }
        }
    }
}

TEST_F(KestraneCheckTest, JsonNamesAGuidelineThatCannotBeRead)
{
    const CheckRun r = Run({"--json", "--guideline", "/no/such.sef", kDefaultFile});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "{\"findings\":[],\"errors\":[{\"file\":\"/no/such.sef\",\"message\":"
                     "\"/no/such.sef: cannot open the guideline: No such file or directory.\"}]}\n");
    EXPECT_EQ(r.err, "kestrane-check: /no/such.sef: cannot open the guideline: No such file or directory.\n");
}

// An unset variable in a script gives an empty option; it must not fall back
// to the default guideline and pass files as clean.
TEST_F(KestraneCheckTest, AnEmptyGuidelineIsAUsageError)
{
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"separate argument", {"--guideline", "", kDefaultFile}},
        {"after an equals sign", {"--guideline=", kDefaultFile}},
        {"after an explicit one", {"--guideline", kOwnGuideline, "--guideline=", kDefaultFile}},
        {"as JSON", {"--json", "--guideline=", kDefaultFile}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CheckRun r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("kestrane-check: --guideline is empty; name the SEF file to check against.\n", 0), 0u)
            << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// Output that cannot be written is an error, never a silent success.
TEST_F(KestraneCheckTest, OutputThatCannotBeWritten)
{
    const std::string full = "/dev/full";
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        bool message;
    } cases[] = {
        {"JSON of a clean file", {"--json", kDefaultFile}, 2, true},
        {"JSON with findings", {"--json", warned_}, 2, true},
        {"findings as text", {warned_}, 2, true},
        {"the usage", {"--help"}, 2, true},
        {"a clean file as text writes nothing", {kDefaultFile}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CheckRun r = Run(c.args, full);
        EXPECT_EQ(r.status, c.status);
        if (c.message)
            EXPECT_EQ(r.err, "kestrane-check: cannot write to standard output: No space left on device.\n");
        else
            EXPECT_EQ(r.err, "");
    }
}

// Each finding is one line of printable text, whatever bytes the file holds;
// the JSON is the count to compare with.
TEST_F(KestraneCheckTest, OneFindingPerLine)
{
    const std::string text = ReadText(kDefaultFile);
    std::string ellipses; // a three-byte UTF-8 "…" where each terminator is
    for (char c : text)
        ellipses += c == '~' ? std::string("\xE2\x80\xA6") : std::string(1, c);
    std::string lineFeed = text; // a segment id holding a line feed
    lineFeed.replace(lineFeed.find("N1*ST"), 2, "N\n1");
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"a UTF-8 ellipsis as the terminator", ellipses},
        {"a line feed in a segment id", lineFeed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = (folder_ / "odd.x12").string();
        WriteText(file, c.text);
        const CheckRun asText = Run({file});
        const CheckRun asJson = Run({"--json", file});
        EXPECT_EQ(asText.status, 1) << asText.err;
        std::size_t findings = 0;
        for (std::size_t at = asJson.out.find("{\"file\":"); at != std::string::npos;
             at = asJson.out.find("{\"file\":", at + 1))
            ++findings;
        ASSERT_GT(findings, 0u) << asJson.out;
        std::istringstream lines(asText.out);
        std::size_t count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            EXPECT_EQ(line.rfind(file + ":", 0), 0u) << line;
            for (unsigned char b : line)
                EXPECT_TRUE(b >= 0x20 && b < 0x7F) << "byte " << int(b) << " in " << line;
        }
        EXPECT_EQ(count, findings) << asText.out;
    }
}

// The exit status says what was found; findings go to standard output and
// everything else to standard error, each worded in full.
TEST_F(KestraneCheckTest, ExitStatusAndOutput)
{
    const std::string missing = KESTRANE_SOURCE_DIR "/tests/data/no-such-file.x12";
    const std::string usage = Run({"--help"}).out;
    ASSERT_EQ(usage.rfind("usage: kestrane-check FILE... [--guideline SEF] [--format text|json|sarif]\n", 0), 0u)
        << usage;
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"clean against the guideline beside it", {kDefaultFile}, 0, "", ""},
        {"a finding",
         {warned_},
         1,
         WarningLine(warned_)
             + " but the lines' IT102 times IT104 add up to 255438 cents; check the shipped "
               "quantities against the invoice total. [set 000000001 TDS TDS01]\n",
         ""},
        {"a file that cannot be read",
         {kDefaultFile, missing},
         2,
         "",
         "kestrane-check: " + missing + ": cannot open the interchange: No such file or directory.\n"},
        {"a file that is not X12",
         {kOwnGuideline},
         2,
         "",
         "kestrane-check: " + kOwnGuideline + " is not an X12 interchange: it does not begin with an ISA segment.\n"},
        {"a guideline that cannot be read",
         {"--guideline", "/no/such.sef", kDefaultFile},
         2,
         "",
         "kestrane-check: /no/such.sef: cannot open the guideline: No such file or directory.\n"},
        {"no file", {}, 2, "", "kestrane-check: name at least one interchange file to check.\n" + usage},
        {"an unknown option", {"--jsn", kDefaultFile}, 2, "", "kestrane-check: unknown option --jsn.\n" + usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CheckRun r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// The totals reconciled with a summary charge pass; a syntax rule points at
// its first empty position, as before the finding carried all of them.
TEST_F(KestraneCheckTest, ChargesInTheTotalAndWhereASyntaxRulePoints)
{
    const std::string original = ReadText(kDefaultFile);
    const auto edited = [&](const std::string& name, std::vector<std::pair<std::string, std::string>> edits) {
        std::string text = original;
        for (const auto& [from, to] : edits)
            text.replace(text.find(from), from.size(), to);
        const std::string path = (folder_ / name).string();
        WriteText(path, text);
        return path;
    };
    const std::string charged
        = edited("charged.x12",
                 {{"TDS*255438~\r\nCAD*****FREEFORM~\r\n", "TDS*256038~\r\nCAD*****FREEFORM~\r\nSAC*C*G830***600~\r\n"},
                  {"SE*32*000000001", "SE*33*000000001"}});
    const std::string undescribed = edited("undescribed.x12", {{"PID*F****CRUNCHY CHIPS LSS", "PID*F"}});
    const struct {
        const char* name;
        std::string file;
        int status;
        std::string out;
    } cases[] = {
        {"a summary charge that TDS01 includes", charged, 0, ""},
        {"a line without a description", undescribed, 1,
         undescribed
             + ":17:6: error: At least one of PID04 and PID05 must be filled (syntax rule R0405). [set 000000001 "
               "IT1\\PID\\PID PID04]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CheckRun r = Run({c.file});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

// Blanks and tabs between segments are layout: the default file laid out
// with them is as clean as the default file, and a finding keeps its words.
TEST_F(KestraneCheckTest, BlanksBetweenSegmentsAreLayout)
{
    // text with every line end after a terminator replaced by to.
    const auto laidOut = [](std::string text, const std::string& to) {
        for (std::size_t at = 0; (at = text.find("~\r\n", at)) != std::string::npos; at += to.size())
            text.replace(at, 3, to);
        return text;
    };
    const std::string clean = ReadText(kDefaultFile);
    const std::string rest = " but the lines' IT102 times IT104 add up to 255438 cents; check the shipped quantities "
                             "against the invoice total. [set 000000001 TDS TDS01]\n";
    const std::string file = (folder_ / "laid-out.x12").string();
    const struct {
        const char* name;
        std::string text;
        int status;
        std::string out; // with FILE for the file's name
    } cases[] = {
        {"a space and a tab after each terminator", laidOut(clean, "~ \t\r\n"), 0, ""},
        {"indented with blanks and tabs", laidOut(clean, "~\r\n \t  "), 0, ""},
        {"blanks on one line", laidOut(clean, "~\t "), 0, ""},
        {"a finding after blanks", laidOut(ReadText(warned_), "~ \t\r\n"), 1, WarningLine("FILE") + rest},
        {"a finding after indentation", laidOut(ReadText(warned_), "~\r\n\t "), 1,
         "FILE:30:7: warning: TDS01 is 255439 cents" + rest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(file, c.text);
        for (const bool piped : {false, true}) {
            SCOPED_TRACE(piped ? "piped" : "named");
            const std::string name = piped ? "-" : file;
            std::string out = c.out;
            if (const auto at = out.find("FILE"); at != std::string::npos)
                out.replace(at, 4, name);
            const CheckRun r = Run({name}, "", piped ? file : "");
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_EQ(r.out, out);
            EXPECT_EQ(r.err, "");
        }
    }
}

// A segment with no data is an error naming it, named or piped.
TEST_F(KestraneCheckTest, AnEmptySegmentIsAnError)
{
    std::string text = ReadText(kDefaultFile);
    text.replace(text.find("N4*ATHENS*GA*30603~"), 19, "N4~");
    const std::string file = (folder_ / "empty-n4.x12").string();
    WriteText(file, text);
    for (const bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "piped" : "named");
        const std::string name = piped ? "-" : file;
        const CheckRun r = Run({name}, "", piped ? file : "");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, name
                             + ":7:3: error: Segment N4 has no data, which X12 does not allow; fill in at least one of "
                               "its elements or remove it. [set 000000001 N1\\N4 N401]\n");
        EXPECT_EQ(r.err, "");
    }
}

// The JSON output is one document, whatever was found: findings with every
// field, and the files that could not be read.
TEST_F(KestraneCheckTest, JsonIsOneDocument)
{
    const std::string missing = KESTRANE_SOURCE_DIR "/tests/data/no-such-file.x12";
    const CheckRun clean = Run({"--json", kDefaultFile});
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(nlohmann::json::parse(clean.out), nlohmann::json::parse(R"({"findings":[],"errors":[]})"));

    const CheckRun r = Run({"--json", warned_, missing, warned_});
    EXPECT_EQ(r.status, 2);
    const auto json = nlohmann::json::parse(r.out);
    ASSERT_EQ(json.at("findings").size(), 2u) << r.out;
    for (const auto& f : json.at("findings")) {
        EXPECT_EQ(f.at("file"), warned_);
        EXPECT_EQ(f.at("line"), 30);
        EXPECT_EQ(f.at("column"), 5);
        EXPECT_EQ(f.at("severity"), "warning");
        EXPECT_EQ(f.at("set"), "810");
        EXPECT_EQ(f.at("controlNumber"), "000000001");
        EXPECT_EQ(f.at("path"), "TDS");
        EXPECT_EQ(f.at("element"), "TDS01");
        EXPECT_EQ(f.at("position"), 1);
        EXPECT_EQ(f.at("subPosition"), 0);
        EXPECT_EQ(f.at("message").get<std::string>().rfind("TDS01 is 255439 cents", 0), 0u);
    }
    EXPECT_EQ(json.at("errors"),
              nlohmann::json::parse(R"([{"file":")" + missing + R"(","message":")" + missing
                                    + R"(: cannot open the interchange: No such file or directory."}])"));
}

// "-" reads standard input, a pipe here, and names it "-" in what it says;
// the named files beside it are checked as before.
TEST_F(KestraneCheckTest, ADashReadsStandardInput)
{
    const std::string empty = (folder_ / "empty.x12").string();
    WriteText(empty, "");
    const std::string rest = " but the lines' IT102 times IT104 add up to 255438 cents; check the shipped quantities "
                             "against the invoice total. [set 000000001 TDS TDS01]\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"a finding", {"-"}, warned_, 1, WarningLine("-") + rest, ""},
        {"a clean file", {"-"}, kDefaultFile, 0, "", ""},
        {"beside a named file", {warned_, "-"}, warned_, 1, WarningLine(warned_) + rest + WarningLine("-") + rest, ""},
        {"nothing on it",
         {"-"},
         empty,
         2,
         "",
         "kestrane-check: - is not an X12 interchange: it does not begin with an ISA segment.\n"},
        {"as JSON",
         {"--json", "-"},
         warned_,
         1,
         "{\"findings\":[\n  {\"file\":\"-\",\"line\":30,\"column\":5,\"severity\":\"warning\",\"set\":\"810\","
         "\"controlNumber\":\"000000001\",\"path\":\"TDS\",\"element\":\"TDS01\",\"position\":1,\"subPosition\":0,"
         "\"message\":\"TDS01 is 255439 cents"
             + rest.substr(0, rest.find(" [")) + "\",\"kind\":\"totals-mismatch\"}\n],\"errors\":[]}\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CheckRun r = Run(c.args, "", c.input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// kestrane-check reading standard input through pipes this test holds both
// ends of, so that it can write part of the input and watch what comes out
// before writing the rest.
class PipedCheck {
public:
    explicit PipedCheck(const std::vector<std::string>& args)
    {
        // A child that ends early makes a write fail rather than end the test.
        ::signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<std::string> all = {KESTRANE_CHECK};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, KESTRANE_CHECK, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~PipedCheck()
    {
        CloseInput();
        if (out_ >= 0)
            ::close(out_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return pid_ > 0; }
    bool Write(const std::string& text)
    {
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
            if (n < 0 && errno != EINTR)
                return false;
            done += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        return true;
    }
    void CloseInput()
    {
        if (in_ >= 0)
            ::close(in_);
        in_ = -1;
    }
    // Reads standard output until it holds `what` or ends, for at most
    // `deadline`; true when it holds `what`.
    bool WaitFor(const std::string& what, std::chrono::seconds deadline)
    {
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (out_ >= 0 && output_.find(what) == std::string::npos) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            ReadSome(static_cast<int>(left.count()));
        }
        return output_.find(what) != std::string::npos;
    }
    // Reads standard output to its end (for at most a minute) and waits for
    // the exit status.
    int Finish()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (out_ >= 0 && std::chrono::steady_clock::now() < until)
            ReadSome(1000);
        int status = -1;
        if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_)
            pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Output() const { return output_; }

private:
    // What standard output holds within timeout milliseconds; closes it at its end.
    void ReadSome(int timeout)
    {
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, timeout) <= 0)
            return;
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n > 0) {
            output_.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            ::close(out_);
            out_ = -1;
        }
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string output_;
};

// A pipe that stalls after a set does not hold back that set's findings:
// they are written before kestrane-check waits for more, in text and in
// JSON alike.
TEST_F(KestraneCheckTest, FindingsOfASetAreWrittenBeforeAStalledPipeGoesOn)
{
    const std::string text = ReadText(warned_);
    const std::size_t cut = text.find("ST*810*000000002");
    const std::string rest = " but the lines' IT102 times IT104 add up to 255438 cents";
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "JSON" : "text");
        PipedCheck check(json ? std::vector<std::string>{"--json", "-"} : std::vector<std::string>{"-"});
        ASSERT_TRUE(check.Started());
        ASSERT_TRUE(check.Write(text.substr(0, cut)));
        const std::string first = json ? "\"line\":30,\"column\":5," : WarningLine("-") + rest;
        EXPECT_TRUE(check.WaitFor(first, std::chrono::seconds(20)))
            << "the first set's finding was not written while the pipe stalled after it; written: " << check.Output();
        ASSERT_TRUE(check.Write(text.substr(cut)));
        check.CloseInput();
        EXPECT_EQ(check.Finish(), 1);
        if (json) {
            const auto parsed = nlohmann::json::parse(check.Output());
            EXPECT_EQ(parsed.at("findings").size(), 1u) << check.Output();
        } else {
            EXPECT_EQ(check.Output().rfind(WarningLine("-") + rest, 0), 0u) << check.Output();
            EXPECT_EQ(std::count(check.Output().begin(), check.Output().end(), '\n'), 1) << check.Output();
        }
    }
}

// Standard input can be read once: a second "-" would be checked as an empty
// file and reported as not X12, so naming it twice is a usage error.
TEST_F(KestraneCheckTest, StandardInputNamedTwiceIsAUsageError)
{
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"side by side", {"-", "-"}},
        {"with a file between", {"-", kDefaultFile, "-"}},
        {"as JSON", {"--json", "-", "-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CheckRun r = Run(c.args, "", warned_);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("kestrane-check: - (standard input) is named more than once; it can be read only once, "
                              "so name it once.\n",
                              0),
                  0u)
            << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A file far larger than the memory kestrane-check keeps is read as a
// stream: every set's finding comes out, in order, whether the file is named
// or piped in.
TEST_F(KestraneCheckTest, ALargeFileIsCheckedAsAStream)
{
    const std::string text = ReadText(warned_);
    const auto st = text.find("ST*810*000000001");
    const auto ge = text.find("GE*2*");
    const std::string set = text.substr(st, text.find("ST*810*000000002") - st);
    std::string big = text.substr(0, st);
    constexpr int kSets = 3000;
    for (int n = 0; n < kSets; ++n)
        big += set;
    big += "GE*" + std::to_string(kSets) + text.substr(ge + 4);
    const std::string file = (folder_ / "big.x12").string();
    WriteText(file, big);
    for (const bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "piped" : "named");
        const CheckRun r = Run({piped ? "-" : file}, "", piped ? file : "");
        EXPECT_EQ(r.status, 1) << r.err;
        std::istringstream lines(r.out);
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            const std::string at
                = std::string(":").append(std::to_string(30 + 32 * count)).append(":5: warning: TDS01 is 255439 cents");
            ASSERT_NE(line.find(at), std::string::npos) << line;
        }
        EXPECT_EQ(count, kSets);
    }
}

// --format picks the writer; --json stays --format json, and the last one
// given counts. A format it does not know is a usage error, as other ones.
TEST_F(KestraneCheckTest, FormatOption)
{
    const CheckRun text = Run({warned_});
    const CheckRun json = Run({"--json", warned_});
    const CheckRun sarif = Run({"--format", "sarif", warned_});
    ASSERT_EQ(text.status, 1);
    ASSERT_EQ(json.status, 1);
    ASSERT_EQ(sarif.status, 1);
    ASSERT_NE(json.out, text.out);
    ASSERT_NE(sarif.out, json.out);
    const struct {
        const char* name;
        std::vector<std::string> args;
        const CheckRun& same;
    } same[] = {
        {"text", {"--format", "text", warned_}, text},
        {"json", {"--format=json", warned_}, json},
        {"sarif after an equals sign", {"--format=sarif", warned_}, sarif},
        {"the last counts", {"--json", "--format", "text", warned_}, text},
        {"--json after --format", {"--format", "sarif", "--json", warned_}, json},
    };
    for (const auto& c : same) {
        SCOPED_TRACE(c.name);
        const CheckRun r = Run(c.args);
        EXPECT_EQ(r.status, c.same.status);
        EXPECT_EQ(r.out, c.same.out);
    }
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string said;
    } wrong[] = {
        {"unknown", {"--format", "xml", warned_}, "kestrane-check: --format takes text, json or sarif, not \"xml\".\n"},
        {"empty", {"--format=", warned_}, "kestrane-check: --format takes text, json or sarif, not \"\".\n"},
        {"in capitals",
         {"--format", "SARIF", warned_},
         "kestrane-check: --format takes text, json or sarif, not \"SARIF\".\n"},
        {"missing", {warned_, "--format"}, "kestrane-check: --format needs text, json or sarif.\n"},
    };
    for (const auto& c : wrong) {
        SCOPED_TRACE(c.name);
        const CheckRun r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind(c.said + "usage: kestrane-check FILE...", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_NE(Run({"--help"}).out.find("--format FORMAT"), std::string::npos);
}

// Files for the SARIF tests, in folder: a clean one, one with findings of
// several kinds (and a warning), one whose findings stand after a non-ASCII
// name on their line, and one in a folder with a space and a letter outside
// ASCII in its name.
struct SarifFiles {
    std::string clean, many, accented, oddName;
};

SarifFiles WriteSarifFiles(const fs::path& folder)
{
    const std::string d = ReadText(kDefaultFile);
    const auto edited = [](std::string text, const std::vector<std::pair<std::string, std::string>>& edits) {
        for (const auto& [from, to] : edits) {
            const auto at = text.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos)
                text.replace(at, from.size(), to);
        }
        return text;
    };
    SarifFiles f;
    f.clean = "clean.x12";
    f.many = "many.x12";
    f.accented = "accented.x12";
    f.oddName = "odd folder \xC3\xA9/in #1.x12";
    WriteText(folder / f.clean, d);
    WriteText(folder / f.many, edited(d, {{"N1*ST*BUYSNACKS PORT*9*", "N1*QQ*BUYSNACKS PORT*9*"},
                                          {"TDS*255438", "TDS*255439"},
                                          {"CTT*7", "CTT*8"},
                                          {"ISS*207*CA~", "ISS*207*CA>B>C>D~"},
                                          {"SE*32*000000001", "SE*31*000000001"}}));
    WriteText(folder / f.accented, edited(d, {{"N1*ST*BUYSNACKS PORT*9*", "N1*ST*B\xC3\x9CYSN\xE2\x82\xAC"
                                                                          "CKS*Q9*"}}));
    fs::create_directory(folder / "odd folder \xC3\xA9");
    WriteText(folder / f.oddName, edited(d, {{"TDS*255438", "TDS*255439"}}));
    return f;
}

// kestrane-check --format sarif: one run of the tool, named with its
// version and a rule per finding kind; a result per finding with its rule,
// level, message, the file as a URI relative to the current folder, the
// line, the column in code points and the byte offset, and the segment's
// path; files that cannot be read as notifications of an invocation that did
// not succeed; the exit status as for text.
TEST_F(KestraneCheckTest, SarifFollowsTheFindings)
{
    const SarifFiles files = WriteSarifFiles(folder_);
    const fs::path outside = folder_ / "outside";
    fs::create_directory(outside);
    const std::string version = Run({"--version"}).out;
    ASSERT_EQ(version.rfind("kestrane-check ", 0), 0u);

    // The text form says what the SARIF must hold.
    const CheckRun text = Run({files.many, files.accented}, "", "", folder_.string());
    ASSERT_EQ(text.status, 1);
    const CheckRun r
        = Run({"--format", "sarif", files.many, files.accented, files.clean, "gone.x12"}, "", "", folder_.string());
    EXPECT_EQ(r.status, 2) << r.err;
    const auto log = nlohmann::json::parse(r.out);
    EXPECT_EQ(log.at("version"), "2.1.0");
    ASSERT_EQ(log.at("runs").size(), 1u);
    const auto& run = log.at("runs")[0];
    const auto& driver = run.at("tool").at("driver");
    EXPECT_EQ(driver.at("name"), "kestrane-check");
    EXPECT_EQ(driver.at("version"), version.substr(15, version.size() - 16));
    EXPECT_EQ(run.at("columnKind"), "unicodeCodePoints");
    EXPECT_EQ(run.at("originalUriBaseIds").at("%SRCROOT%").at("uri"),
              "file://" + fs::canonical(folder_).string() + "/");
    std::vector<std::string> ruleIds;
    for (const auto& rule : driver.at("rules")) {
        ruleIds.push_back(rule.at("id"));
        EXPECT_FALSE(rule.at("shortDescription").at("text").get<std::string>().empty());
    }
    // Every kind, in its order, so that ruleIndex is the kind's number.
    ASSERT_EQ(ruleIds.size(), edi::kFindingKinds.size());
    for (std::size_t i = 0; i < ruleIds.size(); ++i)
        EXPECT_EQ(ruleIds[i], edi::kFindingKinds[i].id);

    // One result per line of text, in its order, at its place.
    std::vector<std::string> lines;
    std::istringstream in(text.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const auto& results = run.at("results");
    ASSERT_EQ(results.size(), lines.size()) << r.out;
    std::set<std::string> kinds;
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const auto& result = results[i];
        const std::string ruleId = result.at("ruleId");
        kinds.insert(ruleId);
        ASSERT_LT(result.at("ruleIndex").get<std::size_t>(), ruleIds.size());
        EXPECT_EQ(ruleIds[result.at("ruleIndex").get<std::size_t>()], ruleId);
        const std::string level = result.at("level");
        EXPECT_NE(lines[i].find(": " + level + ": "), std::string::npos);
        const std::string message = result.at("message").at("text");
        EXPECT_NE(lines[i].find(": " + level + ": " + message), std::string::npos);
        const auto& location = result.at("locations")[0];
        const auto& physical = location.at("physicalLocation");
        const std::string uri = physical.at("artifactLocation").at("uri");
        EXPECT_EQ(physical.at("artifactLocation").at("uriBaseId"), "%SRCROOT%");
        EXPECT_EQ(lines[i].rfind(uri + ":", 0), 0u);
        const auto& region = physical.at("region");
        const std::int64_t line = region.at("startLine");
        const std::string contents = ReadText(folder_ / uri);
        const std::size_t offset = region.at("byteOffset");
        // The byte offset is the line and byte column the text names.
        std::size_t lineStart = 0;
        for (std::int64_t k = 1; k < line; ++k)
            lineStart = contents.find('\n', lineStart) + 1;
        const std::string place = uri + ":" + std::to_string(line) + ":" + std::to_string(offset - lineStart + 1) + ":";
        EXPECT_EQ(lines[i].rfind(place, 0), 0u) << place;
        // On an ASCII line the column in code points is the byte column.
        const std::string before = contents.substr(lineStart, offset - lineStart);
        const bool ascii = std::all_of(before.begin(), before.end(), [](char c) { return (c & 0x80) == 0; });
        if (ascii) {
            EXPECT_EQ(region.at("startColumn").get<std::size_t>(), offset - lineStart + 1);
        }
        const auto bracket = lines[i].find(" [");
        if (bracket != std::string::npos) {
            EXPECT_NE(
                lines[i].find(location.at("logicalLocations")[0].at("fullyQualifiedName").get<std::string>(), bracket),
                std::string::npos);
        }
    }
    EXPECT_GE(kinds.size(), 5u) << r.out;
    EXPECT_TRUE(kinds.count("code-not-in-list") && kinds.count("totals-mismatch") && kinds.count("count-mismatch"));

    // "B\xC3\x9CYSN\xE2\x82\xAC" "CKS" is 12 bytes and 9 code points: Q9 at byte 20.
    const auto n103 = std::find_if(results.begin(), results.end(), [](const auto& result) {
        return result.at("locations")[0].at("physicalLocation").at("artifactLocation").at("uri") == "accented.x12"
               && result.at("properties").at("element") == "N103";
    });
    ASSERT_NE(n103, results.end()) << r.out;
    const auto& accented = (*n103).at("locations")[0].at("physicalLocation").at("region");
    EXPECT_EQ(accented.at("startLine"), 5);
    EXPECT_EQ(accented.at("startColumn"), 17);
    EXPECT_EQ(ReadText(folder_ / files.accented).compare(accented.at("byteOffset").get<std::size_t>(), 3, "Q9*"), 0);
    EXPECT_EQ((*n103).at("locations")[0].at("logicalLocations")[0].at("fullyQualifiedName"), "N1\\N1");

    const auto& invocation = run.at("invocations")[0];
    EXPECT_EQ(invocation.at("executionSuccessful"), false);
    ASSERT_EQ(invocation.at("toolExecutionNotifications").size(), 1u);
    const auto& gone = invocation.at("toolExecutionNotifications")[0];
    EXPECT_EQ(gone.at("level"), "error");
    EXPECT_EQ(gone.at("message").at("text"), "gone.x12: cannot open the interchange: No such file or directory.");
    EXPECT_EQ(gone.at("locations")[0].at("physicalLocation").at("artifactLocation").at("uri"), "gone.x12");

    // Where a file lies decides its URI.
    const struct {
        const char* name;
        std::string file, from;
        std::string uri; // empty: none, standard input
        bool relative;
    } places[] = {
        {"under the current folder", "./" + files.oddName, folder_.string(), "odd%20folder%20%C3%A9/in%20%231.x12",
         true},
        {"named absolute, under it", (folder_ / files.many).string(), folder_.string(), "many.x12", true},
        {"outside it", "../" + files.many, outside.string(), "file://" + fs::canonical(folder_).string() + "/many.x12",
         false},
        {"standard input", "-", folder_.string(), "", false},
    };
    for (const auto& c : places) {
        SCOPED_TRACE(c.name);
        const CheckRun p
            = Run({"--format=sarif", c.file}, "", c.file == "-" ? (folder_ / files.many).string() : "", c.from);
        EXPECT_EQ(p.status, 1) << p.err;
        const auto artifact = nlohmann::json::parse(p.out)
                                  .at("runs")[0]
                                  .at("results")[0]
                                  .at("locations")[0]
                                  .at("physicalLocation")
                                  .at("artifactLocation");
        if (c.uri.empty()) {
            EXPECT_FALSE(artifact.contains("uri"));
            EXPECT_EQ(artifact.at("description").at("text"), "standard input");
            continue;
        }
        EXPECT_EQ(artifact.at("uri"), c.uri);
        EXPECT_EQ(artifact.contains("uriBaseId"), c.relative);
    }

    // A clean file: no results, a run that succeeded, exit status 0.
    const CheckRun clean = Run({"--format", "sarif", files.clean}, "", "", folder_.string());
    EXPECT_EQ(clean.status, 0);
    const auto cleanRun = nlohmann::json::parse(clean.out).at("runs")[0];
    EXPECT_TRUE(cleanRun.at("results").empty());
    EXPECT_EQ(cleanRun.at("invocations")[0].at("executionSuccessful"), true);
    EXPECT_FALSE(cleanRun.at("invocations")[0].contains("toolExecutionNotifications"));
}

// The published SARIF 2.1.0 schema, with python3-jsonschema: both come from
// the set-up (tools/dev.sh), so the test skips, saying which is missing,
// where they are not installed.
TEST_F(KestraneCheckTest, SarifIsValidAgainstThePublishedSchema)
{
    const std::string schema = KESTRANE_SARIF_SCHEMA;
    if (!fs::exists(schema))
        GTEST_SKIP() << "the SARIF 2.1.0 schema is not at " << schema << "; tools/dev.sh fetches it";
    if (std::system("/usr/bin/python3 -c 'import jsonschema' 2>/dev/null") != 0)
        GTEST_SKIP() << "/usr/bin/python3 has no jsonschema module; tools/dev.sh installs python3-jsonschema";

    const SarifFiles files = WriteSarifFiles(folder_);
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string stdinFrom;
    } cases[] = {
        {"a clean file", {files.clean}, 0, ""},
        {"findings of several kinds", {files.many}, 1, ""},
        {"a line that is not ASCII", {files.accented}, 1, ""},
        {"a file that cannot be read, beside others", {files.many, "gone.x12", files.oddName}, 2, ""},
        {"a guideline that cannot be read", {"--guideline", "/no/such.sef", files.many}, 2, ""},
        {"standard input", {"-"}, 1, (folder_ / files.many).string()},
        {"a file outside the current folder", {(folder_ / ".." / folder_.filename() / files.many).string()}, 1, ""},
    };
    std::vector<std::string> logs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--format", "sarif"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CheckRun r = Run(args, "", c.stdinFrom, folder_.string());
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string log = (folder_ / ("log" + std::to_string(logs.size()) + ".sarif")).string();
        WriteText(log, r.out);
        logs.push_back(log);
    }
    std::string command
        = "/usr/bin/python3 " + Shell(KESTRANE_SOURCE_DIR "/tests/cli/validate-sarif.py") + " " + Shell(schema);
    for (const std::string& log : logs)
        command += " " + Shell(log);
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe))
        said.append(buf.data(), n);
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_NE(said.find(": 0 violation(s) in " + std::to_string(logs.size()) + " log(s)"), std::string::npos) << said;
}

} // namespace
