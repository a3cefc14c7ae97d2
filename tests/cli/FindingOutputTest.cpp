// kestrane-check's writers of findings: the text line and the JSON document,
// each compared byte for byte with a plain form of its own (the JSON one
// built with nlohmann-json), over findings with every kind of byte a field
// may hold.
#include "cli/FindingOutput.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

namespace {

using edi::Finding;
using kestrane::check::Format;
using kestrane::check::MakeFindingWriter;

// The text line as the writer's contract words it, one piece at a time.
std::string PlainText(const Finding& f, std::string_view file)
{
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
    return s + ":" + std::to_string(f.line) + ":" + std::to_string(f.column) + ": "
           + (f.severity == edi::Severity::Error ? "error: " : "warning: ") + said;
}

// One line of JSON text as nlohmann-json writes it, bytes that are not UTF-8
// replaced.
std::string Dump(const nlohmann::ordered_json& json)
{
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::ordered_json PlainObject(const Finding& f, std::string_view file)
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

// Texts with every kind of byte a field may hold, on either side of the
// eight bytes the writers take at a time.
std::vector<std::string> AwkwardTexts()
{
    std::vector<std::string> odd = {
        "",
        "plain",
        "exactly8",
        "a longer plain message of many words.",
        "quote \" and backslash \\ here",
        "\"\\\"\\\"\\\"\\\"\\",
        "tab\tand line feed\n, CR\r, backspace\b, form feed\f",
        "DEL \x7F",
        std::string("NUL \0 inside", 13),
        "\x01\x02\x1F\x1E",
        "UTF-8 fa\xC3\xA7"
        "ade \xE2\x82\xAC \xF0\x9F\x99\x82",
        "not UTF-8 \xFF\xC3 cut",
        "cut at the end \xE2\x82",
        "overlong \xC0\xAF and \xE0\x80\xAF, surrogate \xED\xA0\x80, past U+10FFFF \xF4\x90\x80\x80",
        "stray continuations \x80\xBF\x80",
        "0123456\x1F",
        "01234567\x80",
        std::string(10000, 'x') + "\"" + std::string(9999, 'y') + "\xC3",
    };
    // More, made from the awkward bytes by a fixed seed.
    const std::string alphabet = "a*~\"\\\t\n\x01\x7F\x80\xBF\xC2\xC3\xA9\xE0\xE2\x82\xAC\xED\xA0\xF0\x90\xF4\x8F\xFF";
    std::mt19937 random(24);
    for (int i = 0; i < 500; ++i) {
        std::string s(random() % 24, ' ');
        for (char& c : s)
            c = alphabet[random() % alphabet.size()];
        odd.push_back(s);
    }
    return odd;
}

Finding Filled(const std::string& text, std::int64_t line)
{
    Finding f(edi::kFindingKinds[static_cast<std::size_t>(line) % edi::kFindingKinds.size()].kind);
    f.severity = text.size() % 2 ? edi::Severity::Warning : edi::Severity::Error;
    f.line = line;
    f.column = 7;
    f.setId = text;
    f.controlNumber = text;
    f.path = edi::SegmentPath().Add(text);
    f.element = text;
    f.position = 3;
    f.subPosition = 1;
    f.message = text;
    return f;
}

// Each finding as its plain form gives it, file names as awkward as the
// fields included.
TEST(FindingOutputTest, WritersGiveThePlainFormsBytes)
{
    for (const std::string& text : AwkwardTexts()) {
        SCOPED_TRACE(nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
        const Finding f = Filled(text, 123456);
        for (const std::string& file : {std::string("in.x12"), text}) {
            ASSERT_EQ(kestrane::check::FormatFinding(f, file), PlainText(f, file));
            ASSERT_EQ(kestrane::check::FindingToJson(f, file), Dump(PlainObject(f, file)));
            std::string json = "before|";
            kestrane::check::AppendJsonString(json, text);
            ASSERT_EQ(json, "before|" + Dump(text));
        }
    }
    // A stream on one line goes past any int; the widest places are written whole.
    Finding far(edi::FindingKind::InvalidDate);
    far.line = 9000000000;
    far.column = 9223372036854775807;
    far.setId = "810";
    far.controlNumber = "000000001";
    far.path = edi::SegmentPath().Add("BIG");
    far.element = "BIG01";
    far.position = 1;
    far.message = "Far.";
    EXPECT_EQ(kestrane::check::FormatFinding(far, "f"),
              "f:9000000000:9223372036854775807: error: Far. [set 000000001 BIG BIG01]");
    EXPECT_EQ(kestrane::check::FindingToJson(far, "f"), Dump(PlainObject(far, "f")));
    // Every kind's id, the longest among them, on the widest place.
    for (const edi::FindingKindInfo& kind : edi::kFindingKinds) {
        SCOPED_TRACE(kind.id);
        far.kind = kind.kind;
        for (const char* message : {"Far.", "Far \x01"}) {
            far.message = message;
            const std::string json = kestrane::check::FindingToJson(far, "f");
            EXPECT_EQ(json, Dump(PlainObject(far, "f")));
            EXPECT_EQ(nlohmann::json::parse(json).at("kind"), kind.id);
        }
    }

    Finding bare(edi::FindingKind::SegmentNotInSet); // nothing known of the place: no bracket
    bare.message = "Empty.";
    EXPECT_EQ(kestrane::check::FormatFinding(bare, "f"), "f:0:0: error: Empty.");
}

// The text form is one line of printable text whatever the place holds; a
// UTF-8 file name stays readable.
TEST(FindingOutputTest, TextFindingIsOneLine)
{
    Finding f(edi::FindingKind::SegmentNotInSet);
    f.line = 2;
    f.column = 1;
    f.controlNumber = "0001\r";
    f.path = edi::SegmentPath().Add("N\n1\xE2\x80");
    f.message = "Segment \"N?1??\" is not part of transaction set 810 in this guideline.";
    const struct {
        const char* name;
        std::string file;
        std::string shown;
    } cases[] = {
        {"plain name", "in.x12", "in.x12"},
        {"UTF-8 name",
         "fa\xC3\xA7"
         "ade.x12",
         "fa\xC3\xA7"
         "ade.x12"},
        {"line feed in the name", "in\n.x12", "in?.x12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kestrane::check::FormatFinding(f, c.file),
                  c.shown + ":2:1: error: " + f.message + " [set 0001? N?1??]");
    }
}

// File names are the user's bytes: UTF-8 names stay readable in the JSON
// output, control characters are escaped, and what is not UTF-8 still gives
// valid JSON, read back with U+FFFD in its place.
TEST(FindingOutputTest, JsonKeepsTheFileName)
{
    const struct {
        const char* name;
        std::string file;
        std::string readBack;
        std::string written; // a part of the JSON text
    } cases[] = {
        {"plain", "plain.x12", "plain.x12", "{\"file\":\"plain.x12\","},
        {"UTF-8 letters",
         "fa\xC3\xA7"
         "ade-\xE2\x82\xAC.x12",
         "fa\xC3\xA7"
         "ade-\xE2\x82\xAC.x12",
         "\"fa\xC3\xA7"
         "ade-\xE2\x82\xAC.x12\""},
        {"quote, backslash and tab", "a\"b\\c\td.x12", "a\"b\\c\td.x12", "\"a\\\"b\\\\c\\td.x12\""},
        {"control character",
         std::string("a\x01"
                     "b"),
         std::string("a\x01"
                     "b"),
         "\"a\\u0001b\""},
        {"not UTF-8", "\xFF\xC3.x12", "\xEF\xBF\xBD\xEF\xBF\xBD.x12", "\"\xEF\xBF\xBD\xEF\xBF\xBD.x12\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Finding f(edi::FindingKind::SegmentNotInSet);
        const std::string text = kestrane::check::FindingToJson(f, c.file);
        EXPECT_NE(text.find(c.written), std::string::npos) << text;
        const auto json = nlohmann::json::parse(text);
        EXPECT_EQ(json.at("file"), c.readBack);
    }
}

// Every field of a finding, under its name, in the documented order.
TEST(FindingOutputTest, JsonHoldsEveryFieldInOrder)
{
    Finding f(edi::FindingKind::CodeNotInList);
    f.severity = edi::Severity::Warning;
    f.line = 30;
    f.column = 5;
    f.setId = "810";
    f.controlNumber = "000000001";
    f.path = edi::SegmentPath::Parse("IT1(2)\\SLN");
    f.element = "SLN05-01";
    f.position = 5;
    f.subPosition = 1;
    f.message = "A message.";
    EXPECT_EQ(kestrane::check::FindingToJson(f, "in.x12"),
              "{\"file\":\"in.x12\",\"line\":30,\"column\":5,\"severity\":\"warning\",\"set\":\"810\","
              "\"controlNumber\":\"000000001\",\"path\":\"IT1(2)\\\\SLN\",\"element\":\"SLN05-01\",\"position\":5,"
              "\"subPosition\":1,\"message\":\"A message.\",\"kind\":\"code-not-in-list\"}");
}

// Whole outputs: the findings of several files and the errors of others, in
// each writer's envelope, against the envelope built from the plain forms.
TEST(FindingOutputTest, EachWriterOwnsItsEnvelope)
{
    const std::vector<std::string> texts = AwkwardTexts();
    struct File {
        std::string name;
        std::vector<Finding> findings;
        std::string error; // when it could not be read
    };
    std::vector<File> files
        = {{"none.x12", {}, {}}, {"gone.x12", {}, "gone.x12: cannot read the interchange: No such file or directory."}};
    for (std::size_t i = 0; i < texts.size(); i += 50) {
        File file{texts[i].empty() ? "empty" : texts[i], {}, {}};
        for (std::size_t k = i; k < std::min(i + 50, texts.size()); ++k)
            file.findings.push_back(Filled(texts[k], static_cast<std::int64_t>(k)));
        files.push_back(file);
    }
    files.push_back({"odd \"name\"\n\xFF", {}, "odd \"name\"\n\xFF: not X12 \x01."});

    const auto write = [&](Format format) {
        std::string out;
        const auto writer = MakeFindingWriter(format, out);
        writer->Begin();
        for (const File& file : files) {
            if (!file.error.empty()) {
                writer->FileError(file.name, file.error);
                continue;
            }
            writer->File(file.name);
            for (const Finding& f : file.findings)
                writer->Finding(f);
        }
        writer->End();
        return out;
    };
    std::string text, json = "{\"findings\":[", errors;
    bool any = false;
    for (const File& file : files) {
        if (!file.error.empty()) {
            errors += (errors.empty() ? "" : ",") + Dump({{"file", file.name}, {"message", file.error}});
            continue;
        }
        for (const Finding& f : file.findings) {
            text += PlainText(f, file.name) + "\n";
            json += (any ? ",\n  " : "\n  ") + Dump(PlainObject(f, file.name));
            any = true;
        }
    }
    json += (any ? "\n],\"errors\":[" : "],\"errors\":[") + errors + "]}\n";
    EXPECT_EQ(write(Format::Text), text);
    EXPECT_EQ(write(Format::Json), json);
    EXPECT_TRUE(nlohmann::json::accept(json));
    // SARIF: the same findings, their texts read back as the JSON gives them.
    const std::string sarif = write(Format::Sarif);
    ASSERT_TRUE(nlohmann::json::accept(sarif)) << sarif.substr(0, 2000);
    const auto findings = nlohmann::json::parse(json).at("findings");
    const auto run = nlohmann::json::parse(sarif).at("runs").at(0);
    ASSERT_EQ(run.at("results").size(), findings.size());
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const auto& result = run.at("results")[i];
        EXPECT_EQ(result.at("message").at("text"), findings[i].at("message"));
        EXPECT_EQ(result.at("ruleId"), findings[i].at("kind"));
        EXPECT_EQ(result.at("level"), findings[i].at("severity"));
        EXPECT_EQ(result.at("properties").at("controlNumber"), findings[i].at("controlNumber"));
    }
    const auto& invocation = run.at("invocations").at(0);
    EXPECT_EQ(invocation.at("executionSuccessful"), false);
    ASSERT_EQ(invocation.at("toolExecutionNotifications").size(), 2u);
    EXPECT_EQ(invocation.at("toolExecutionNotifications")[1].at("message").at("text"),
              nlohmann::json::parse(json).at("errors")[1].at("message"));

    // No findings and no errors: an empty document, and no text at all.
    files = {{"clean.x12", {}, {}}};
    EXPECT_EQ(write(Format::Text), "");
    EXPECT_EQ(write(Format::Json), "{\"findings\":[],\"errors\":[]}\n");
    EXPECT_EQ(nlohmann::json::parse(write(Format::Sarif)).at("runs")[0].at("results"), nlohmann::json::array());
}

} // namespace
