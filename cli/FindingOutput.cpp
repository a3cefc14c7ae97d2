#include "cli/FindingOutput.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace kestrane::check {

std::string FormatFinding(const edi::Finding& f, std::string_view file)
{
    // One line per finding whatever the file holds: a control character in
    // the file name, or a byte of the file outside the X12 character set in
    // the place, shows as '?'. UTF-8 file names stay readable.
    std::string s(file);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    std::string where;
    const auto add = [&where](std::string_view part) {
        if (part.empty())
            return;
        if (!where.empty())
            where += ' ';
        where += part;
    };
    if (!f.controlNumber.empty())
        add("set " + f.controlNumber);
    add(f.path.Text());
    add(f.element);
    std::string said = f.message;
    if (!where.empty())
        said += " [" + where + "]";
    for (char& c : said)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = '?';
    s += ':';
    s += std::to_string(f.line);
    s += ':';
    s += std::to_string(f.column);
    s += ": ";
    s += f.severity == edi::Severity::Error ? "error: " : "warning: ";
    return s + said;
}

nlohmann::ordered_json FindingObject(const edi::Finding& f, std::string_view file)
{
    return {
        {"file", file},           {"line", f.line},
        {"column", f.column},     {"severity", f.severity == edi::Severity::Error ? "error" : "warning"},
        {"set", f.setId},         {"controlNumber", f.controlNumber},
        {"path", f.path.Text()},  {"element", f.element},
        {"position", f.position}, {"subPosition", f.subPosition},
        {"message", f.message},
    };
}

std::string JsonText(const nlohmann::ordered_json& json)
{
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string FindingToJson(const edi::Finding& finding, std::string_view file)
{
    return JsonText(FindingObject(finding, file));
}

namespace {

void AppendNumber(std::string& out, int n)
{
    char digits[16];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, end);
}

// Each byte outside printable ASCII as '?'.
// Whether every byte of text is at least 0x20 and below top, eight bytes at
// a time: a byte below n sets its top bit in (x - n) & ~x, a byte of top or
// more in (x + (0x80 - top)) | x. A carry or borrow starts only at a byte
// that is itself outside, so the answer is exact.
template <unsigned char top> bool AllBetween(std::string_view text)
{
    constexpr std::uint64_t ones = 0x0101010101010101u;
    std::uint64_t outside = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t x;
        std::memcpy(&x, text.data() + i, 8);
        outside |= ((x - ones * 0x20) & ~x) | ((x + ones * (0x80 - top)) | x);
    }
    if (outside & (ones * 0x80))
        return false;
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) < 0x20 || static_cast<unsigned char>(text[i]) >= top)
            return false;
    return true;
}

bool AllPrintable(std::string_view text)
{
    return AllBetween<0x7F>(text);
}

void AppendPrintable(std::string& out, std::string_view text)
{
    const std::size_t at = out.size();
    out += text;
    if (AllPrintable(text))
        return;
    for (std::size_t i = at; i < out.size(); ++i)
        if (static_cast<unsigned char>(out[i]) < 0x20 || static_cast<unsigned char>(out[i]) > 0x7E)
            out[i] = '?';
}

// text as JsonText writes a string. Printable ASCII, the common case, is
// escaped here; anything else goes through the library, so the bytes stay
// the same.
void AppendJsonString(std::string& out, std::string_view text)
{
    if (!AllBetween<0x80>(text)) { // printable ASCII or DEL
        out += JsonText(nlohmann::ordered_json(std::string(text)));
        return;
    }
    out += '"';
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"' || text[i] == '\\') {
            out.append(text.data() + from, i - from);
            out += '\\';
            out += text[i];
            from = i + 1;
        }
    }
    out.append(text.data() + from, text.size() - from);
    out += '"';
}

} // namespace

PreparedFile Prepare(std::string_view file)
{
    PreparedFile p;
    p.text = std::string(file);
    for (char& c : p.text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    AppendJsonString(p.json, file);
    return p;
}

void AppendFinding(std::string& out, const edi::Finding& f, const PreparedFile& file)
{
    out += file.text;
    out += ':';
    AppendNumber(out, f.line);
    out += ':';
    AppendNumber(out, f.column);
    out += f.severity == edi::Severity::Error ? ": error: " : ": warning: ";
    AppendPrintable(out, f.message);
    const std::string& path = f.path.Text();
    if (!f.controlNumber.empty() || !path.empty() || !f.element.empty()) {
        out += " [";
        bool first = true;
        const auto add = [&](std::string_view lead, std::string_view part) {
            if (part.empty())
                return;
            if (!first)
                out += ' ';
            first = false;
            out += lead;
            AppendPrintable(out, part);
        };
        add("set ", f.controlNumber);
        add({}, path);
        add({}, f.element);
        out += ']';
    }
    out += '\n';
}

void AppendFindingJson(std::string& out, const edi::Finding& f, const PreparedFile& file)
{
    out += "{\"file\":";
    out += file.json;
    out += ",\"line\":";
    AppendNumber(out, f.line);
    out += ",\"column\":";
    AppendNumber(out, f.column);
    out += f.severity == edi::Severity::Error ? ",\"severity\":\"error\",\"set\":"
                                              : ",\"severity\":\"warning\",\"set\":";
    AppendJsonString(out, f.setId);
    out += ",\"controlNumber\":";
    AppendJsonString(out, f.controlNumber);
    out += ",\"path\":";
    AppendJsonString(out, f.path.Text());
    out += ",\"element\":";
    AppendJsonString(out, f.element);
    out += ",\"position\":";
    AppendNumber(out, f.position);
    out += ",\"subPosition\":";
    AppendNumber(out, f.subPosition);
    out += ",\"message\":";
    AppendJsonString(out, f.message);
    out += '}';
}

} // namespace kestrane::check
