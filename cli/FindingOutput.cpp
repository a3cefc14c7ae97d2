// kestrane-check's text and JSON writers, and the one JSON string escape every writer uses.
#include "cli/FindingOutput.h"

#include "edi/Text.h"
#include "edi/detail/Bytes.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace kestrane::check {

namespace {

namespace bytes = edi::detail;

// Whether every byte of text is at least 0x20 and below 0x7F, eight bytes at
// a time.
bool AllPrintable(std::string_view text)
{
    std::uint64_t outside = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8)
        outside |= bytes::BytesOutside(bytes::LoadWord(text.data() + i), 0x20, 0x7F);
    if (outside)
        return false;
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) < 0x20 || static_cast<unsigned char>(text[i]) >= 0x7F)
            return false;
    return true;
}

// Writes into room made at the end of a string, with no check of capacity
// per piece: the room asked for holds the pieces as plain text and their
// escapes of '"' and '\\'; a JSON string that needs more (a control
// character, a byte that is not ASCII) adds room for the worst of its rest
// when it meets one. The string is cut to what was written at the end.
class Cursor {
public:
    Cursor(std::string& out, std::size_t room)
        : out_(out)
    {
        const std::size_t start = out.size();
        out.resize(start + room);
        p_ = out.data() + start;
        end_ = out.data() + out.size();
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
    // The n < 8 bytes at from, by stores of fixed size (overlapping when n
    // is not 4 or 1): a call of memcpy costs more than these few bytes.
    void Short(const char* from, std::size_t n)
    {
        if (n >= 4) {
            std::memcpy(p_, from, 4);
            std::memcpy(p_ + n - 4, from + n - 4, 4);
        } else {
            p_[0] = from[0];
            p_[n / 2] = from[n / 2];
            p_[n - 1] = from[n - 1];
        }
        p_ += n;
    }
    void Number(std::int64_t n) { p_ = std::to_chars(p_, p_ + 21, n).ptr; }
    // text as a JSON string: '"', '\\' and control characters escaped
    // (\b \t \n \f \r, else \u00xx), DEL and UTF-8 kept, and each longest
    // start of a character that is not UTF-8 as one U+FFFD. Printable ASCII,
    // the common case, goes eight bytes at a time.
    [[gnu::always_inline]] void Json(std::string_view text)
    {
        *p_++ = '"';
        const char* const s = text.data();
        const std::size_t n = text.size();
        bool grown = false;
        for (std::size_t i = 0; i < n;) {
            if (i + 8 > n) {
                // The last bytes, when they need no escape.
                std::size_t k = i;
                while (k < n && static_cast<unsigned char>(s[k]) >= 0x20 && static_cast<unsigned char>(s[k]) < 0x80
                       && s[k] != '"' && s[k] != '\\')
                    *p_++ = s[k++];
                i = k;
                if (i == n)
                    break;
            } else {
                const std::uint64_t x = bytes::LoadWord(s + i);
                if (bytes::BytesOutside(x, 0x20, 0x80) == 0) {
                    const std::uint64_t escapes = bytes::BytesEqual(x, '"') | bytes::BytesEqual(x, '\\');
                    bytes::StoreWord(p_, x);
                    if (escapes == 0) {
                        p_ += 8;
                        i += 8;
                        continue;
                    }
                    // The plain bytes before the first '"' or '\\' are stored
                    // already; it follows escaped, and the loop goes on after it
                    // (a path's '\\' comes every few bytes).
                    const std::size_t k = static_cast<std::size_t>(std::countr_zero(escapes)) / 8;
                    p_ += k;
                    *p_++ = '\\';
                    *p_++ = s[i + k];
                    i += k + 1;
                    continue;
                }
            }
            const auto c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c < 0x80) {
                if (c == '"' || c == '\\')
                    *p_++ = '\\';
                *p_++ = static_cast<char>(c);
                ++i;
                continue;
            }
            // Six bytes more for each one left is enough for any of them.
            if (!grown) {
                Grow(6 * (n - i) + 1);
                grown = true;
            }
            if (c >= 0x80) {
                const edi::Utf8Character u = edi::FirstUtf8Character(text.substr(i));
                if (u.valid)
                    Text(text.substr(i, u.size));
                else
                    Literal("\xEF\xBF\xBD");
                i += u.size;
                continue;
            }
            ++i;
            *p_++ = '\\';
            switch (c) {
            case '\b':
                *p_++ = 'b';
                break;
            case '\t':
                *p_++ = 't';
                break;
            case '\n':
                *p_++ = 'n';
                break;
            case '\f':
                *p_++ = 'f';
                break;
            case '\r':
                *p_++ = 'r';
                break;
            default:
                Literal("u00");
                *p_++ = "0123456789abcdef"[c >> 4];
                *p_++ = "0123456789abcdef"[c & 15];
            }
        }
        *p_++ = '"';
    }

private:
    // n bytes more room, beside what was asked for before.
    void Grow(std::size_t n)
    {
        const std::size_t at = static_cast<std::size_t>(p_ - out_.data());
        out_.resize(out_.size() + n);
        p_ = out_.data() + at;
        end_ = out_.data() + out_.size();
    }

    std::string& out_;
    char* p_;
    char* end_;
};

// Room for the plain forms of a finding's texts and their escapes of '"'
// and '\\', and for the fixed parts beside them.
std::size_t RoomFor(const edi::Finding& f, std::size_t file)
{
    return file
           + 2 * (f.setId.size() + f.controlNumber.size() + f.path.Text().size() + f.element.size() + f.message.size())
           + 320;
}

// The file name as a text line shows it: control characters and DEL as '?',
// so that the line stays one; UTF-8 stays readable.
std::string ShownFile(std::string_view file)
{
    std::string s(file);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return s;
}

std::string JsonString(std::string_view text)
{
    std::string s;
    AppendJsonString(s, text);
    return s;
}

void AppendTextFinding(std::string& out, const edi::Finding& f, std::string_view shownFile)
{
    const std::string& path = f.path.Text();
    // A text line has no escapes: each piece once, beside the two numbers and
    // the fixed words (under 70 bytes). Less room is less to clear.
    Cursor c(out, shownFile.size() + f.message.size() + f.controlNumber.size() + path.size() + f.element.size() + 96);
    c.Text(shownFile);
    c.Literal(":");
    c.Number(f.line);
    c.Literal(":");
    c.Number(f.column);
    if (f.severity == edi::Severity::Error)
        c.Literal(": error: ");
    else
        c.Literal(": warning: ");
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

// jsonFile: the file name as a JSON string already.
void AppendJsonFinding(std::string& out, const edi::Finding& f, std::string_view jsonFile)
{
    Cursor c(out, RoomFor(f, jsonFile.size()));
    c.Literal("{\"file\":");
    c.Text(jsonFile);
    c.Literal(",\"line\":");
    c.Number(f.line);
    c.Literal(",\"column\":");
    c.Number(f.column);
    if (f.severity == edi::Severity::Error)
        c.Literal(",\"severity\":\"error\",\"set\":");
    else
        c.Literal(",\"severity\":\"warning\",\"set\":");
    c.Json(f.setId);
    c.Literal(",\"controlNumber\":");
    c.Json(f.controlNumber);
    c.Literal(",\"path\":");
    c.Json(f.path.Text());
    c.Literal(",\"element\":");
    c.Json(f.element);
    c.Literal(",\"position\":");
    c.Number(f.position);
    c.Literal(",\"subPosition\":");
    c.Number(f.subPosition);
    c.Literal(",\"message\":");
    c.Json(f.message);
    c.Literal(",\"kind\":\"");
    c.Text(edi::RuleId(f.kind)); // plain ASCII
    c.Literal("\"}");
}

class TextWriter final : public FindingWriter {
public:
    explicit TextWriter(std::string& out)
        : out_(out)
    {
    }
    void Begin() override { }
    void File(std::string_view file) override { file_ = ShownFile(file); }
    void Finding(const edi::Finding& finding) override { AppendTextFinding(out_, finding, file_); }
    void FileError(std::string_view, std::string_view) override { }
    void End() override { }

private:
    std::string& out_;
    std::string file_;
};

class JsonWriter final : public FindingWriter {
public:
    explicit JsonWriter(std::string& out)
        : out_(out)
    {
    }
    void Begin() override { out_ += "{\"findings\":["; }
    void File(std::string_view file) override { file_ = JsonString(file); }
    void Finding(const edi::Finding& finding) override
    {
        out_ += any_ ? ",\n  " : "\n  ";
        any_ = true;
        AppendJsonFinding(out_, finding, file_);
    }
    // Kept for the end, after the findings.
    void FileError(std::string_view file, std::string_view message) override
    {
        errors_ += errors_.empty() ? "{\"file\":" : ",{\"file\":";
        AppendJsonString(errors_, file);
        errors_ += ",\"message\":";
        AppendJsonString(errors_, message);
        errors_ += '}';
    }
    void End() override
    {
        out_ += any_ ? "\n],\"errors\":[" : "],\"errors\":[";
        out_ += errors_;
        out_ += "]}\n";
    }

private:
    std::string& out_;
    std::string file_;
    std::string errors_;
    bool any_ = false;
};

} // namespace

void AppendJsonString(std::string& out, std::string_view text)
{
    Cursor c(out, 2 * text.size() + 2);
    c.Json(text);
}

std::unique_ptr<FindingWriter> MakeFindingWriter(Format format, std::string& out, const RunInfo& run)
{
    switch (format) {
    case Format::Text:
        return std::make_unique<TextWriter>(out);
    case Format::Json:
        return std::make_unique<JsonWriter>(out);
    case Format::Sarif:
        return MakeSarifWriter(out, run);
    }
    return std::make_unique<TextWriter>(out);
}

std::string FormatFinding(const edi::Finding& finding, std::string_view file)
{
    std::string s;
    AppendTextFinding(s, finding, ShownFile(file));
    s.pop_back(); // the line feed
    return s;
}

std::string FindingToJson(const edi::Finding& finding, std::string_view file)
{
    std::string s;
    AppendJsonFinding(s, finding, JsonString(file));
    return s;
}

} // namespace kestrane::check
