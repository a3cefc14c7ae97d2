// kestrane-check's SARIF 2.1.0 writer: one run, a rule per finding kind, a result per finding.
//
// The log is written as the findings come: the tool and its rules first,
// then the results, and the invocation last, since whether it succeeded is
// known only at the end. A file is named by a URI relative to the current
// folder (the run's "%SRCROOT%") when it lies under it, else by an absolute
// file:// URI; standard input has no URI, only a description. Columns are
// in Unicode code points, as the run's columnKind says, beside the byte
// offset.
#include "cli/FindingOutput.h"

#include "edi/FindingKind.h"

#include <charconv>
#include <filesystem>

namespace kestrane::check {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBase = "%SRCROOT%";

void AppendNumber(std::string& out, std::int64_t n)
{
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// path with every byte but the unreserved ones and '/' as %XX (RFC 3986).
std::string PercentEncoded(std::string_view path)
{
    std::string s;
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~' || c == '/') {
            s += c;
        } else {
            s += '%';
            s += "0123456789ABCDEF"[u >> 4];
            s += "0123456789ABCDEF"[u & 15];
        }
    }
    return s;
}

// The artifactLocation object of a file as the user named it.
std::string ArtifactLocation(std::string_view file, const std::string& currentFolder)
{
    std::string s = "{";
    if (file == "-") {
        s += "\"description\":{\"text\":\"standard input\"}}";
        return s;
    }
    const fs::path named{std::string(file)};
    if (currentFolder.empty() && named.is_relative()) {
        // No folder to resolve it against: the name as it stands.
        s += "\"uri\":";
        AppendJsonString(s, PercentEncoded(named.lexically_normal().generic_string()));
        return s + "}";
    }
    const fs::path folder(currentFolder);
    const fs::path absolute = (named.is_absolute() ? named : folder / named).lexically_normal();
    const fs::path relative = currentFolder.empty() ? fs::path() : absolute.lexically_relative(folder);
    if (!relative.empty() && *relative.begin() != "..") {
        s += "\"uri\":";
        AppendJsonString(s, PercentEncoded(relative.generic_string()));
        s += ",\"uriBaseId\":\"";
        s += kBase;
        s += "\"}";
    } else {
        s += "\"uri\":";
        AppendJsonString(s, "file://" + PercentEncoded(absolute.generic_string()));
        s += "}";
    }
    return s;
}

class SarifWriter final : public FindingWriter {
public:
    SarifWriter(std::string& out, RunInfo run)
        : out_(out)
        , run_(std::move(run))
    {
    }

    void Begin() override
    {
        out_ += "{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":\"2.1.0\",\"runs\":[{";
        out_ += "\"tool\":{\"driver\":{\"name\":\"kestrane-check\",\"version\":";
        AppendJsonString(out_, run_.version);
        out_ += ",\"rules\":[";
        for (const edi::FindingKindInfo& kind : edi::kFindingKinds) {
            if (kind.kind != edi::kFindingKinds.front().kind)
                out_ += ',';
            out_ += "\n  {\"id\":";
            AppendJsonString(out_, kind.id);
            out_ += ",\"shortDescription\":{\"text\":";
            AppendJsonString(out_, kind.description);
            out_ += "}}";
        }
        out_ += "\n]}},";
        if (!run_.currentFolder.empty()) {
            std::string folder = run_.currentFolder;
            if (!folder.ends_with('/'))
                folder += '/';
            out_ += "\"originalUriBaseIds\":{\"";
            out_ += kBase;
            out_ += "\":{\"uri\":";
            AppendJsonString(out_, "file://" + PercentEncoded(folder));
            out_ += "}},";
        }
        out_ += "\"columnKind\":\"unicodeCodePoints\",\"results\":[";
    }

    void File(std::string_view file) override { artifact_ = ArtifactLocation(file, run_.currentFolder); }

    void Finding(const edi::Finding& f) override
    {
        out_ += any_ ? ",\n  " : "\n  ";
        any_ = true;
        out_ += "{\"ruleId\":\"";
        out_ += edi::RuleId(f.kind);
        out_ += "\",\"ruleIndex\":";
        AppendNumber(out_, static_cast<std::int64_t>(f.kind));
        out_ += f.severity == edi::Severity::Error ? ",\"level\":\"error\"" : ",\"level\":\"warning\"";
        out_ += ",\"message\":{\"text\":";
        AppendJsonString(out_, f.message);
        out_ += "},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":";
        out_ += artifact_;
        if (f.line >= 1 && f.codePointColumn >= 1) {
            out_ += ",\"region\":{\"startLine\":";
            AppendNumber(out_, f.line);
            out_ += ",\"startColumn\":";
            AppendNumber(out_, f.codePointColumn);
            out_ += ",\"byteOffset\":";
            AppendNumber(out_, static_cast<std::int64_t>(f.offset));
            out_ += '}';
        }
        out_ += '}';
        if (!f.path.Text().empty()) {
            // The segment's place in the set: loops and segment ids, an
            // element of the document's tree.
            out_ += ",\"logicalLocations\":[{\"fullyQualifiedName\":";
            AppendJsonString(out_, f.path.Text());
            out_ += ",\"kind\":\"element\"}]";
        }
        out_ += "}],\"properties\":{\"set\":";
        AppendJsonString(out_, f.setId);
        out_ += ",\"controlNumber\":";
        AppendJsonString(out_, f.controlNumber);
        out_ += ",\"element\":";
        AppendJsonString(out_, f.element);
        out_ += ",\"position\":";
        AppendNumber(out_, f.position);
        out_ += ",\"subPosition\":";
        AppendNumber(out_, f.subPosition);
        out_ += "}}";
    }

    void FileError(std::string_view file, std::string_view message) override
    {
        notifications_ += notifications_.empty() ? "\n  " : ",\n  ";
        notifications_ += "{\"level\":\"error\",\"message\":{\"text\":";
        AppendJsonString(notifications_, message);
        notifications_ += "},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":";
        notifications_ += ArtifactLocation(file, run_.currentFolder);
        notifications_ += "}}]}";
    }

    void End() override
    {
        out_
            += any_ ? "\n],\"invocations\":[{\"executionSuccessful\":" : "],\"invocations\":[{\"executionSuccessful\":";
        out_ += notifications_.empty() ? "true" : "false";
        if (!notifications_.empty()) {
            out_ += ",\"toolExecutionNotifications\":[";
            out_ += notifications_;
            out_ += "\n]";
        }
        out_ += "}]}]}\n";
    }

private:
    std::string& out_;
    RunInfo run_;
    std::string artifact_;
    std::string notifications_;
    bool any_ = false;
};

} // namespace

std::unique_ptr<FindingWriter> MakeSarifWriter(std::string& out, const RunInfo& run)
{
    return std::make_unique<SarifWriter>(out, run);
}

} // namespace kestrane::check
