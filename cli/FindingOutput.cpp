#include "cli/FindingOutput.h"

namespace kestrane::check {

namespace {

// The length of the well-formed UTF-8 sequence at s[i], or 0 when there is none.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else return 0;
    if (i + n > s.size() || at(i + 1) < low || at(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return n;
}

} // namespace

std::string JsonString(std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20 || u == 0x7F) {
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 0xF];
            } else if (u < 0x80) {
                out += c;
            } else if (const std::size_t n = Utf8Length(s, i)) {
                out.append(s.substr(i, n));
                i += n - 1;
            } else {
                out += "\\ufffd";
            }
        }
    }
    return out + "\"";
}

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
    s += ':' + std::to_string(f.line) + ':' + std::to_string(f.column) + ": ";
    s += f.severity == edi::Severity::Error ? "error: " : "warning: ";
    return s + said;
}
std::string FindingToJson(const edi::Finding& f, std::string_view file) {
    std::string s = "{\"file\":" + JsonString(file);
    s += ",\"line\":" + std::to_string(f.line);
    s += ",\"column\":" + std::to_string(f.column);
    s += std::string(",\"severity\":") + (f.severity == edi::Severity::Error ? "\"error\"" : "\"warning\"");
    s += ",\"set\":" + JsonString(f.setId);
    s += ",\"controlNumber\":" + JsonString(f.controlNumber);
    s += ",\"path\":" + JsonString(f.path.Text());
    s += ",\"element\":" + JsonString(f.element);
    s += ",\"position\":" + std::to_string(f.position);
    s += ",\"subPosition\":" + std::to_string(f.subPosition);
    s += ",\"message\":" + JsonString(f.message) + "}";
    return s;
}

} // namespace kestrane::check
