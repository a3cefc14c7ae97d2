// kestrane-check: checks X12 interchange files against a SEF guideline and
// prints the findings compiler-style, or as JSON.
//
// Exit status: 0 when every file is clean, 1 when there are findings, 2 when
// a file or the guideline cannot be read (or the command line is wrong).
#include "edi/EdiError.h"
#include "edi/Guideline.h"
#include "edi/ProgramFiles.h"
#include "edi/Validator.h"

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kUsage =
    "usage: kestrane-check FILE... [--guideline SEF] [--json]\n"
    "       kestrane-check --help | --version\n"
    "\n"
    "Checks each X12 interchange FILE against an implementation guideline in\n"
    "Standard Exchange Format and prints one line per finding:\n"
    "  FILE:LINE:COLUMN: error: MESSAGE [set CONTROL-NUMBER PATH ELEMENT]\n"
    "\n"
    "  --guideline SEF  the guideline to check against (default: the shipped\n"
    "                   810_X12-4010.sef, next to kestrane-check or in\n"
    "                   ../share/kestrane from its folder)\n"
    "  --json           print the findings as one JSON object instead\n"
    "  --help           show this text\n"
    "  --version        show the version\n"
    "\n"
    "Exit status: 0 when every file is clean, 1 when there are findings,\n"
    "2 when a file or the guideline cannot be read.\n";

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::string guidelinePath;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--version") {
            std::cout << "kestrane-check " KESTRANE_VERSION "\n";
            return 0;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--guideline") {
            if (i + 1 == argc) {
                std::cerr << "kestrane-check: --guideline needs the path of a SEF file.\n" << kUsage;
                return 2;
            }
            guidelinePath = argv[++i];
        } else if (arg.starts_with("--guideline=")) {
            guidelinePath = std::string(arg.substr(12));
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
    std::shared_ptr<const edi::Guideline> guideline;
    try {
        if (guidelinePath.empty()) guidelinePath = edi::FindShippedGuideline(edi::ProgramFolder()).path.string();
        guideline = edi::ReadGuideline(guidelinePath);
    } catch (const std::exception& e) {
        std::cerr << "kestrane-check: " << e.what() << "\n";
        return 2;
    }

    bool unreadable = false;
    bool found = false;
    std::string jsonFindings, jsonErrors;
    for (const std::string& file : files) {
        std::vector<edi::Finding> findings;
        try {
            findings = edi::ValidateFile(file, *guideline);
        } catch (const std::exception& e) {
            unreadable = true;
            if (json) jsonErrors += (jsonErrors.empty() ? "" : ",") + std::string("{\"file\":") + edi::JsonString(file) +
                                    ",\"message\":" + edi::JsonString(e.what()) + "}";
            std::cerr << "kestrane-check: " << e.what() << "\n";
            continue;
        }
        found = found || !findings.empty();
        for (const edi::Finding& f : findings) {
            if (json) jsonFindings += (jsonFindings.empty() ? "\n  " : ",\n  ") + edi::FindingToJson(f, file);
            else std::cout << edi::FormatFinding(f, file) << "\n";
        }
    }
    if (json) std::cout << "{\"findings\":[" << jsonFindings << (jsonFindings.empty() ? "" : "\n") << "],\"errors\":["
                        << jsonErrors << "]}\n";
    std::cout.flush();
    if (unreadable) return 2;
    return found ? 1 : 0;
}
