// Reads SEF text in one pass over its lines, with string_views into the text
// and no regular expressions. Every definition is parsed where it stands;
// cross references (set -> segment, segment -> element or composite, masks,
// partner code places) are checked once the whole text is read, because SEF
// allows the sections in any order. Any fault throws EdiError naming the
// source, the line and what is wrong; a Guideline is only returned whole.
#include "detail/SefReader.h"

#include "FileRead.h"

namespace edi::detail::sef {

void Reader::Run()
{
    if (text_.substr(0, 3) == "\xEF\xBB\xBF")
        text_.remove_prefix(3);
    FindLineEnds();
    std::size_t start = 0;
    for (std::size_t k = 0; start < text_.size(); ++k) {
        const std::size_t end = k < lineEnds_.size() ? lineEnds_[k] : text_.size();
        ++line_;
        lineIndex_ = k;
        ReadLine(TrimRight(text_.substr(start, end - start)));
        start = end + 1;
    }
    CheckReferences();
}

void Reader::ReadLine(std::string_view line)
{
    if (section_ == Section::Private) {
        if (line.substr(0, 7) == ".PUBLIC")
            section_ = Section::None;
        return;
    }
    if (!line.empty() && line.front() == '.') {
        StartSection(line);
        return;
    }
    if (line.empty())
        return;
    switch (section_) {
    case Section::Ini:
        if (!iniRead_)
            ReadIni(line);
        return;
    case Section::Sets:
        ReadDefinition(line, "set", [this](auto id, auto& c) { ReadSet(id, c); });
        return;
    case Section::Segs:
        ReadDefinition(line, "segment", [this](auto id, auto& c) { ReadSegment(id, c, false); });
        return;
    case Section::Coms:
        ReadDefinition(line, "composite", [this](auto id, auto& c) { ReadSegment(id, c, true); });
        return;
    case Section::Elms:
        ReadDefinition(line, "element", [this](auto id, auto& c) { ReadElement(id, c); });
        return;
    case Section::Codes:
        ReadDefinition(line, "code list", [this](auto id, auto& c) { ReadCodes(id, c); });
        return;
    case Section::None:
    case Section::Skipped:
    case Section::Private:
        return;
    }
}

// Where every '\n' stands, found in one pass eight bytes at a time: lines
// are short, and a library call per line (twice, with SectionLines) cost
// more than the search itself.
void Reader::FindLineEnds()
{
    const char* const p = text_.data();
    const std::size_t n = text_.size();
    lineEnds_.reserve(n / 32 + 16);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (std::uint64_t m = BytesEqual(LoadWord(p + i), '\n'); m != 0; m &= m - 1)
            lineEnds_.push_back(i + static_cast<std::size_t>(std::countr_zero(m)) / 8);
    for (; i < n; ++i)
        if (p[i] == '\n')
            lineEnds_.push_back(i);
}

// Lines from the next one up to the next section, to size a dictionary
// once instead of rehashing it as it grows.
std::size_t Reader::SectionLines() const
{
    std::size_t lines = 0;
    // Line j starts after the end of line j - 1; the last line may have no end.
    for (std::size_t j = lineIndex_ + 1; j - 1 < lineEnds_.size(); ++j, ++lines) {
        const std::size_t at = lineEnds_[j - 1] + 1;
        if (at >= text_.size() || text_[at] == '.')
            break;
        if (j >= lineEnds_.size())
            return lines + 1;
    }
    return lines;
}

void Reader::StartSection(std::string_view line)
{
    const auto name = line.substr(0, line.find_first_of(" \t,"));
    if (name == ".VER") {
        g_.sefVersion = std::string(Trim(line.substr(name.size())));
        section_ = Section::None;
    } else if (name == ".INI") {
        section_ = Section::Ini;
    } else if (name == ".SETS") {
        section_ = Section::Sets;
        sawSets_ = true;
    } else if (name == ".SEGS") {
        section_ = Section::Segs;
        const std::size_t lines = SectionLines();
        g_.segments.reserve(g_.segments.size() + lines);
        segmentLines_.reserve(segmentLines_.size() + lines);
    } else if (name == ".COMS") {
        section_ = Section::Coms;
    } else if (name == ".ELMS") {
        section_ = Section::Elms;
        const std::size_t lines = SectionLines();
        g_.elements.reserve(g_.elements.size() + lines);
        elementLines_.reserve(elementLines_.size() + lines);
    } else if (name == ".CODES") {
        section_ = Section::Codes;
        const std::size_t lines = SectionLines();
        g_.codes.reserve(g_.codes.size() + lines);
        codeLines_.reserve(codeLines_.size() + lines);
    } else if (name == ".PRIVATE") {
        section_ = Section::Private;
    } else {
        // .PUBLIC, .CTL, .TDVER, .DATE, .STD, .TEXT,*, .SEMREFS, .VALREFS,
        // .VALLISTS, .OBJVARS and whatever later versions add.
        section_ = Section::Skipped;
    }
}

// "AIN4010X,,004 010,X,X12-4010,description": version and agency.
void Reader::ReadIni(std::string_view line)
{
    iniRead_ = true;
    for (char c : Field(line, 2))
        if (c != ' ')
            g_.standardVersion += c;
    g_.agency = std::string(Trim(Field(line, 3)));
}

} // namespace edi::detail::sef

namespace edi {

using detail::sef::Reader;

std::shared_ptr<const Guideline> ParseGuideline(std::string_view text, const std::string& source)
{
    auto guideline = std::make_shared<Guideline>();
    guideline->source = source;
    Reader(text, source, *guideline).Run();
    return guideline;
}

std::shared_ptr<const Guideline> ReadGuideline(const std::string& path)
{
    return ParseGuideline(ReadWholeFile(path, "the guideline", kGuidelineSizeLimit), path);
}

} // namespace edi
