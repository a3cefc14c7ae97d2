// kestrane-check's two forms of a finding: the compiler-style line and the
// JSON object.
#include "cli/FindingOutput.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using edi::Finding;

// The text form is one line of printable text whatever the place holds; a
// UTF-8 file name stays readable.
TEST(FindingOutputTest, TextFindingIsOneLine)
{
    Finding f;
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
        Finding f;
        const std::string text = kestrane::check::FindingToJson(f, c.file);
        EXPECT_NE(text.find(c.written), std::string::npos) << text;
        const auto json = nlohmann::json::parse(text);
        EXPECT_EQ(json.at("file"), c.readBack);
    }
}

// Every field of a finding, under its name, in the documented order.
TEST(FindingOutputTest, JsonHoldsEveryFieldInOrder)
{
    Finding f;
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
    f.kind = edi::FindingKind::CodeNotInList;
    EXPECT_EQ(kestrane::check::FindingToJson(f, "in.x12"),
              "{\"file\":\"in.x12\",\"line\":30,\"column\":5,\"severity\":\"warning\",\"set\":\"810\","
              "\"controlNumber\":\"000000001\",\"path\":\"IT1(2)\\\\SLN\",\"element\":\"SLN05-01\",\"position\":5,"
              "\"subPosition\":1,\"message\":\"A message.\",\"kind\":\"code-not-in-list\"}");
}

// kestrane-check writes its findings straight into one buffer: the same
// bytes as the forms above, for every kind of byte a field may hold, on
// either side of the eight bytes the check for plain text takes at a time.
TEST(FindingOutputTest, AppendedFormsAreTheSameBytes)
{
    const std::string odd[] = {
        "",
        "plain",
        "exactly8",
        "a longer plain message of many words.",
        "quote \" and backslash \\ here",
        "tab\tand line feed\n",
        "DEL \x7F",
        std::string("NUL \0 inside", 13),
        "UTF-8 fa\xC3\xA7"
        "ade \xE2\x82\xAC",
        "not UTF-8 \xFF\xC3 cut",
        "cut at the end \xE2\x82",
        "0123456\x1F",
        "01234567\x80",
    };
    for (const std::string& text : odd) {
        SCOPED_TRACE(text);
        Finding f;
        f.severity = text.size() % 2 ? edi::Severity::Warning : edi::Severity::Error;
        f.line = 123456;
        f.column = 7;
        f.setId = text;
        f.controlNumber = text;
        f.path = edi::SegmentPath().Add(text);
        f.element = text;
        f.message = text;
        for (const std::string& file : {std::string("in.x12"), text}) {
            const kestrane::check::PreparedFile prepared = kestrane::check::Prepare(file);
            std::string line = "before|";
            kestrane::check::AppendFinding(line, f, prepared);
            EXPECT_EQ(line, "before|" + kestrane::check::FormatFinding(f, file) + "\n");
            std::string json = "before|";
            kestrane::check::AppendFindingJson(json, f, prepared);
            EXPECT_EQ(json, "before|" + kestrane::check::FindingToJson(f, file));
        }
    }
    // A stream on one line goes past any int; the widest places are written whole.
    Finding far;
    far.line = 9000000000;
    far.column = 9223372036854775807;
    far.setId = "810";
    far.controlNumber = "000000001";
    far.path = edi::SegmentPath().Add("BIG");
    far.element = "BIG01";
    far.position = 1;
    far.message = "Far.";
    std::string farLine, farJson;
    kestrane::check::AppendFinding(farLine, far, kestrane::check::Prepare("f"));
    EXPECT_EQ(farLine, "f:9000000000:9223372036854775807: error: Far. [set 000000001 BIG BIG01]\n");
    EXPECT_EQ(farLine, kestrane::check::FormatFinding(far, "f") + "\n");
    kestrane::check::AppendFindingJson(farJson, far, kestrane::check::Prepare("f"));
    EXPECT_EQ(farJson, kestrane::check::FindingToJson(far, "f"));
    EXPECT_NE(farJson.find("\"line\":9000000000,\"column\":9223372036854775807,"), std::string::npos) << farJson;
    // Every kind's id, the longest among them, on the widest place.
    for (const edi::FindingKindInfo& kind : edi::kFindingKinds) {
        SCOPED_TRACE(kind.id);
        far.kind = kind.kind;
        far.severity = edi::Severity::Warning;
        std::string json;
        kestrane::check::AppendFindingJson(json, far, kestrane::check::Prepare("f"));
        EXPECT_EQ(json, kestrane::check::FindingToJson(far, "f"));
        EXPECT_EQ(nlohmann::json::parse(json).at("kind"), kind.id);
        far.message = "Far \x01"; // a control character takes the fallback
        json.clear();
        kestrane::check::AppendFindingJson(json, far, kestrane::check::Prepare("f"));
        EXPECT_EQ(json, kestrane::check::FindingToJson(far, "f"));
        far.message = "Far.";
    }

    Finding bare; // nothing known of the place: no bracket
    bare.message = "Empty.";
    std::string line;
    kestrane::check::AppendFinding(line, bare, kestrane::check::Prepare("f"));
    EXPECT_EQ(line, "f:0:0: error: Empty.\n");
}

} // namespace
