#include "cli/FindingOutput.h"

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

} // namespace kestrane::check
