// kestrane-check: checks X12 interchange files against a SEF guideline and
// prints the findings compiler-style, as JSON or as SARIF.
//
// Exit status: 0 when every file is clean, 1 when there are findings, 2 when
// a file or the guideline cannot be read, standard output cannot be written,
// or the command line is wrong.
#include "cli/FindingOutput.h"
#include "edi/EdiError.h"
#include "edi/FileRead.h"
#include "edi/Guideline.h"
#include "edi/ProgramFiles.h"
#include "edi/Validator.h"
#include "edi/X12Reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr std::string_view kUsage = "usage: kestrane-check FILE... [--guideline SEF] [--format text|json|sarif]\n"
                                    "       kestrane-check --help | --version\n"
                                    "\n"
                                    "Checks each X12 interchange FILE (- for standard input) against an\n"
                                    "implementation guideline in Standard Exchange Format and prints one\n"
                                    "line per finding:\n"
                                    "  FILE:LINE:COLUMN: error: MESSAGE [set CONTROL-NUMBER PATH ELEMENT]\n"
                                    "\n"
                                    "  --guideline SEF  the guideline to check against (default: the shipped\n"
                                    "                   810_X12-4010.sef, next to kestrane-check or in\n"
                                    "                   ../share/kestrane from its folder)\n"
                                    "  --format FORMAT  text: the lines above (the default); json: one JSON\n"
                                    "                   object; sarif: a SARIF 2.1.0 log, as code-scanning\n"
                                    "                   services take it\n"
                                    "  --json           the same as --format json\n"
                                    "  --help           show this text\n"
                                    "  --version        show the version\n"
                                    "\n"
                                    "Exit status: 0 when every file is clean, 1 when there are findings,\n"
                                    "2 when a file or the guideline cannot be read, the output cannot be\n"
                                    "written or the command line is wrong.\n";

// Standard output, written in large pieces. A failed write is remembered
// and checked once at the end: findings that were never written must not
// pass as a clean run.
class Output {
public:
    ~Output() { Flush(); }
    std::string& Buffer() { return buffer_; }
    void Write(std::string_view text)
    {
        buffer_ += text;
        FlushWhenFull();
    }
    void FlushWhenFull()
    {
        if (buffer_.size() >= kFlushAt)
            Flush();
    }
    void Flush()
    {
        std::size_t done = 0;
        while (done < buffer_.size() && error_ == 0) {
            const ssize_t n = ::write(STDOUT_FILENO, buffer_.data() + done, buffer_.size() - done);
            if (n >= 0)
                done += static_cast<std::size_t>(n);
            else if (errno != EINTR)
                error_ = errno;
        }
        buffer_.clear();
    }
    int Error() const { return error_; }

private:
    static constexpr std::size_t kFlushAt = std::size_t{1} << 20;
    std::string buffer_;
    int error_ = 0;
};

Output out;

// Whether a read of fd would return at once (data, its end or an error).
bool ReadyToRead(int fd)
{
    pollfd p{fd, POLLIN, 0};
    int n;
    while ((n = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
    }
    return n > 0;
}

int Finish(int status)
{
    out.Flush();
    if (out.Error() == 0)
        return status;
    std::cerr << "kestrane-check: cannot write to standard output: " << std::strerror(out.Error()) << ".\n";
    return 2;
}

// Hands each finding to the writer as the check hands it on, so that memory
// does not grow with the findings of a large file.
class PrintFindings final : public edi::FindingSink {
public:
    PrintFindings(kestrane::check::FindingWriter& writer, bool& anyPrinted)
        : writer_(writer)
        , anyPrinted_(anyPrinted)
    {
    }
    void Take(std::span<edi::Finding> findings) override
    {
        for (const edi::Finding& f : findings) {
            writer_.Finding(f);
            anyPrinted_ = true;
            out.FlushWhenFull();
        }
    }

private:
    kestrane::check::FindingWriter& writer_;
    bool& anyPrinted_;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    std::string guidelinePath;
    kestrane::check::Format format = kestrane::check::Format::Text;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            out.Write(kUsage);
            return Finish(0);
        } else if (arg == "--version") {
            out.Write("kestrane-check " KESTRANE_VERSION "\n");
            return Finish(0);
        } else if (arg == "--json") {
            format = kestrane::check::Format::Json;
        } else if (arg == "--format" || arg.starts_with("--format=")) {
            if (arg == "--format" && i + 1 == argc) {
                std::cerr << "kestrane-check: --format needs text, json or sarif.\n" << kUsage;
                return 2;
            }
            const std::string_view name = arg == "--format" ? std::string_view(argv[++i]) : arg.substr(9);
            if (name == "text") {
                format = kestrane::check::Format::Text;
            } else if (name == "json") {
                format = kestrane::check::Format::Json;
            } else if (name == "sarif") {
                format = kestrane::check::Format::Sarif;
            } else {
                std::cerr << "kestrane-check: --format takes text, json or sarif, not \"" << name << "\".\n" << kUsage;
                return 2;
            }
        } else if (arg == "--guideline" || arg.starts_with("--guideline=")) {
            if (arg == "--guideline" && i + 1 == argc) {
                std::cerr << "kestrane-check: --guideline needs the path of a SEF file.\n" << kUsage;
                return 2;
            }
            guidelinePath = arg == "--guideline" ? std::string(argv[++i]) : std::string(arg.substr(12));
            // An unset variable in a script, never a request for the default.
            if (guidelinePath.empty()) {
                std::cerr << "kestrane-check: --guideline is empty; name the SEF file to check against.\n" << kUsage;
                return 2;
            }
        } else if (arg.starts_with("-") && arg != "-") {
            std::cerr << "kestrane-check: unknown option " << arg << ".\n" << kUsage;
            return 2;
        } else {
            files.emplace_back(arg);
        }
    }
    if (files.empty()) {
        std::cerr << "kestrane-check: name at least one interchange file to check.\n" << kUsage;
        return 2;
    }
    // A second read of standard input would find it empty.
    if (std::count(files.begin(), files.end(), "-") > 1) {
        std::cerr << "kestrane-check: - (standard input) is named more than once; it can be read only once, so name "
                     "it once.\n"
                  << kUsage;
        return 2;
    }
    // SARIF names files relative to where the check runs; a folder that is
    // gone leaves them as they were named.
    std::error_code noFolder;
    const std::string currentFolder = std::filesystem::current_path(noFolder).string();
    const std::unique_ptr<kestrane::check::FindingWriter> writer
        = kestrane::check::MakeFindingWriter(format, out.Buffer(), {KESTRANE_VERSION, currentFolder});
    std::shared_ptr<const edi::Guideline> guideline;
    try {
        if (guidelinePath.empty())
            guidelinePath = edi::FindShippedGuideline(edi::ProgramFolder()).path.string();
        guideline = edi::ReadGuideline(guidelinePath);
    } catch (const std::exception& e) {
        std::cerr << "kestrane-check: " << e.what() << "\n";
        writer->Begin();
        writer->FileError(guidelinePath, e.what());
        writer->End();
        return Finish(2);
    }

    bool unreadable = false;
    bool found = false;
    PrintFindings print(*writer, found);
    writer->Begin();
    for (const std::string& file : files) {
        std::string error;
        try {
            edi::InputFile input(file, "the interchange");
            // A named file is a regular file, whose reads do not wait.
            const bool mayWait = file == "-";
            edi::X12Stream stream(
                [&input, mayWait](char* into, std::size_t size) {
                    // Findings of the sets done are written before a read waits.
                    if (mayWait && !ReadyToRead(STDIN_FILENO))
                        out.Flush();
                    return input.Read(into, size);
                },
                file);
            writer->File(file);
            edi::ValidateStream(stream, *guideline, print);
        } catch (const edi::EdiError& e) {
            error = e.what(); // names the file already
        } catch (const std::exception& e) {
            error = file + ": cannot check it: " + e.what() + ".";
        }
        if (!error.empty()) {
            unreadable = true;
            writer->FileError(file, error);
            std::cerr << "kestrane-check: " << error << "\n";
        }
    }
    writer->End();
    return Finish(unreadable ? 2 : found ? 1 : 0);
}
