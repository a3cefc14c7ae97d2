// kestrane-check's text and JSON lines for findings, in plain and appending forms that give the same bytes.
#include "cli/FindingOutput.h"

#include "edi/detail/Bytes.h"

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
        {"message", f.message},   {"kind", edi::RuleId(f.kind)},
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

void AppendNumber(std::string& out, std::int64_t n)
{
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, end);
}

// Whether every byte of text is at least 0x20 and below top, eight bytes at
// a time.
template <unsigned char top> bool AllBetween(std::string_view text)
{
    std::uint64_t outside = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8)
        outside |= edi::detail::BytesOutside(edi::detail::LoadWord(text.data() + i), 0x20, top);
    if (outside)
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

namespace {

// Writes a finding into room made at the end of a string, with no check of
// capacity per piece; the string is cut to what was written at the end.
class Cursor {
public:
    Cursor(std::string& out, std::size_t room)
        : out_(out)
        , start_(out.size())
    {
        out.resize(start_ + room);
        p_ = out.data() + start_;
    }
    ~Cursor() { out_.resize(static_cast<std::size_t>(p_ - out_.data())); }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    template <std::size_t N> void Literal(const char (&text)[N])
    {
        std::memcpy(p_, text, N - 1);
        p_ += N - 1;
    }
    void Text(std::string_view text)
    {
        std::memcpy(p_, text.data(), text.size());
        p_ += text.size();
    }
    // text with each byte outside printable ASCII as '?'.
    void Printable(std::string_view text)
    {
        char* const from = p_;
        Text(text);
        if (!AllPrintable(text))
            for (char* c = from; c < p_; ++c)
                if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) > 0x7E)
                    *c = '?';
    }
    void Number(std::int64_t n) { p_ = std::to_chars(p_, p_ + 21, n).ptr; }
    // text as a JSON string when it is printable ASCII or DEL, which needs no
    // escape but of '"' and '\\', eight bytes at a time; false, having
    // written nothing that stays, for any other text.
    bool Json(std::string_view text)
    {
        namespace bytes = edi::detail;
        *p_++ = '"';
        std::size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            const std::uint64_t x = bytes::LoadWord(text.data() + i);
            if (bytes::BytesOutside(x, 0x20, 0x80))
                return false;
            if ((bytes::BytesEqual(x, '"') | bytes::BytesEqual(x, '\\')) == 0) {
                bytes::StoreWord(p_, x);
                p_ += 8;
                continue;
            }
            for (std::size_t k = i; k < i + 8; ++k)
                Escape(text[k]);
        }
        for (; i < text.size(); ++i) {
            const auto u = static_cast<unsigned char>(text[i]);
            if (u < 0x20 || u >= 0x80)
                return false;
            Escape(text[i]);
        }
        *p_++ = '"';
        return true;
    }
    void Undo() { p_ = out_.data() + start_; }
    // The place and severity that open a finding in either form: the file,
    // the line and the column, each after its own lead-in, then the
    // severity's words.
    template <std::size_t A, std::size_t B, std::size_t C, std::size_t D>
    void Opening(std::string_view file, const char (&beforeLine)[A], const edi::Finding& f,
                 const char (&beforeColumn)[B], const char (&error)[C], const char (&warning)[D])
    {
        Text(file);
        Literal(beforeLine);
        Number(f.line);
        Literal(beforeColumn);
        Number(f.column);
        if (f.severity == edi::Severity::Error)
            Literal(error);
        else
            Literal(warning);
    }

private:
    void Escape(char c)
    {
        if (c == '"' || c == '\\')
            *p_++ = '\\';
        *p_++ = c;
    }

    std::string& out_;
    std::size_t start_;
    char* p_;
};

} // namespace

void AppendFinding(std::string& out, const edi::Finding& f, const PreparedFile& file)
{
    const std::string& path = f.path.Text();
    Cursor c(out, file.text.size() + f.message.size() + f.controlNumber.size() + path.size() + f.element.size() + 96);
    c.Opening(file.text, ":", f, ":", ": error: ", ": warning: ");
    c.Printable(f.message);
    if (!f.controlNumber.empty() || !path.empty() || !f.element.empty()) {
        c.Literal(" [");
        bool first = true;
        const auto add = [&](std::string_view part, bool set) {
            if (part.empty())
                return;
            if (!first)
                c.Literal(" ");
            first = false;
            if (set)
                c.Literal("set ");
            c.Printable(part);
        };
        add(f.controlNumber, true);
        add(path, false);
        add(f.element, false);
        c.Literal("]");
    }
    c.Literal("\n");
}

void AppendFindingJson(std::string& out, const edi::Finding& f, const PreparedFile& file)
{
    const std::string& path = f.path.Text();
    {
        // Plain text, the common case, is written here at once.
        Cursor c(out,
                 file.json.size()
                     + 2 * (f.setId.size() + f.controlNumber.size() + path.size() + f.element.size() + f.message.size())
                     + 320);
        c.Literal("{\"file\":");
        c.Opening(file.json, ",\"line\":", f,
                  ",\"column\":", ",\"severity\":\"error\",\"set\":", ",\"severity\":\"warning\",\"set\":");
        bool plain = c.Json(f.setId);
        c.Literal(",\"controlNumber\":");
        plain = plain && c.Json(f.controlNumber);
        c.Literal(",\"path\":");
        plain = plain && c.Json(path);
        c.Literal(",\"element\":");
        plain = plain && c.Json(f.element);
        c.Literal(",\"position\":");
        c.Number(f.position);
        c.Literal(",\"subPosition\":");
        c.Number(f.subPosition);
        c.Literal(",\"message\":");
        plain = plain && c.Json(f.message);
        c.Literal(",\"kind\":\"");
        c.Text(edi::RuleId(f.kind));
        c.Literal("\"}");
        if (plain)
            return;
        c.Undo();
    }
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
    AppendJsonString(out, path);
    out += ",\"element\":";
    AppendJsonString(out, f.element);
    out += ",\"position\":";
    AppendNumber(out, f.position);
    out += ",\"subPosition\":";
    AppendNumber(out, f.subPosition);
    out += ",\"message\":";
    AppendJsonString(out, f.message);
    out += ",\"kind\":\"";
    out += edi::RuleId(f.kind);
    out += "\"}";
}

} // namespace kestrane::check
