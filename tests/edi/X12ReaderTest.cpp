// The interchange reader: delimiters from each ISA, where each segment and
// element stands, and clear errors for what is not X12 or cannot be read.
#include "edi/X12Reader.h"
#include "edi/EdiError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The reader: delimiters from the ISA, line and column of what it finds.
TEST(X12ReaderTest, DelimitersAndPlaces)
{
    // Ends at ISA16, the ">", with no segment terminator: 105 bytes, so each case appends the
    // terminator and line ends it is about.
    const std::string isa
        = "ISA*00*          *00*          *ZZ*SENDERISA      *ZZ*RECEIVERISA    *960807*1548*U*00401*000000020*0*T*>";
    struct Case {
        const char* name;
        std::string text;
        char element, composite, segment;
        int gsLine, gsColumn; // of the GS segment
        // "GS*IN*" is six characters, so GS02 stands six columns after the GS: 7 when the GS is at
        // column 1, 113 when it is at 107.
        int gs02Column;
    };
    std::string piped = isa;
    // The header holds "*" only as its separator, so replacing each one changes the delimiter and
    // no data.
    for (char& c : piped)
        if (c == '*')
            c = '|';
    // The last character is ISA16, which declares the composite separator.
    piped.back() = '^';
    const Case cases[] = {
        {"CR LF after each terminator", isa + "~\r\nGS*IN*SENDERDEPT~\r\n", '*', '>', '~', 2, 1, 7},
        {"LF after each terminator", isa + "~\nGS*IN*SENDERDEPT~\n", '*', '>', '~', 2, 1, 7},
        {"all on one line", isa + "~GS*IN*SENDERDEPT~", '*', '>', '~', 1, 107, 113},
        {"other delimiters", piped + "\nGS|IN|SENDERDEPT\n", '|', '^', '\n', 2, 1, 7},
        {"an ISA padded differently", "ISA*00**00**ZZ*S*ZZ*R*960807*1548*U*00401*000000020*0*T*>~\r\nGS*IN*SENDERDEPT~",
         '*', '>', '~', 2, 1, 7},
        // Trimmed, so that the element separator after GS's IN falls where a
        // fixed-width ISA has its 16th one.
        {"an ISA with its padding trimmed",
         "ISA*00*          *00*          "
         "*ZZ*SENDERISA*ZZ*RECEIVERISA*960807*1548*U*00401*000000020*0*T*>~\r\nGS*IN*SENDERDEPT~",
         '*', '>', '~', 2, 1, 7},
    };
    for (const Case& c : cases) {
        // The cases share the same assertions, so a failure's line alone would not tell which case
        // it came from; the trace adds the name.
        SCOPED_TRACE(c.name);
        const edi::X12File file = edi::ParseX12(c.text, "test");
        // Exactly two, though some texts end in a line end: what follows the last terminator must
        // not become an empty third segment. It is an ASSERT because the indexing below needs
        // both.
        ASSERT_EQ(file.segments.size(), 2u);
        const edi::X12Segment& isaSeg = file.segments[0];
        EXPECT_EQ(isaSeg.delimiters.element, c.element);
        EXPECT_EQ(isaSeg.delimiters.composite, c.composite);
        EXPECT_EQ(isaSeg.delimiters.segment, c.segment);
        // The id is not counted among the elements: 16 for an ISA, and 2 for "GS*IN*SENDERDEPT",
        // where index 1 is therefore GS02.
        EXPECT_EQ(file.ElementsOf(isaSeg).size(), 16u);
        const edi::X12Segment& gs = file.segments[1];
        EXPECT_EQ(gs.id, "GS");
        EXPECT_EQ(gs.line, c.gsLine);
        EXPECT_EQ(gs.column, c.gsColumn);
        ASSERT_EQ(file.ElementsOf(gs).size(), 2u);
        EXPECT_EQ(file.ElementsOf(gs)[1].value, "SENDERDEPT");
        // An element's place is asked for by the address of its first character, so the value must
        // still point into the text its segment was read from.
        const edi::X12Position gs02 = edi::X12File::PositionOf(gs, file.ElementsOf(gs)[1].value.data());
        EXPECT_EQ(gs02.line, c.gsLine);
        EXPECT_EQ(gs02.column, c.gs02Column);
    }
}

// Blanks and line ends between a terminator and the next segment id are
// layout: the id starts at its first letter, and its place counts them.
// A blank that is a delimiter of the interchange is that delimiter still.
TEST(X12ReaderTest, BlanksBetweenSegmentsAreLayout)
{
    // An ISA with the given separators, 105 bytes before its terminator.
    const auto isa = [](char element, char composite) {
        std::string s = "ISA*00*          *00*          *ZZ*SENDERISA      *ZZ*RECEIVERISA    *960807*1548*U*00401*"
                        "000000020*0*T*>";
        for (char& c : s)
            if (c == '*')
                c = element;
        // Set after the loop, so the composite separator is stored as given, whatever the element
        // separator is.
        s.back() = composite;
        return s;
    };
    // A tab counts as one column, like a blank: after "~ \t GS" the three blanks take 107 to 109
    // and the GS stands at 110. Where the tab is the element separator, "~  \tGS\tIN~" skips two
    // blanks, then finds an empty id at 109 with GS and IN as its two elements. Where a blank is
    // the composite separator it is no layout, so the id is " GS", at 107.
    const struct {
        const char* name;
        std::string text;
        std::string id; // of the segment after the ISA
        int line, column;
        std::size_t elements;
    } cases[] = {
        {"a space and a tab before the line end", isa('*', '>') + "~ \t\r\nGS*IN~", "GS", 2, 1, 1},
        {"blanks and tabs after the line end", isa('*', '>') + "~\r\n\t  \tGS*IN~", "GS", 2, 5, 1},
        {"blanks on both sides of line ends", isa('*', '>') + "~ \r\n \n\t GS*IN~", "GS", 3, 3, 1},
        {"blanks on one line", isa('*', '>') + "~ \t GS*IN~", "GS", 1, 110, 1},
        {"a tab as element separator", isa('\t', '>') + "~\tGS\tIN~", "", 1, 107, 2},
        {"a tab as element separator, blanks before it", isa('\t', '>') + "~  \tGS\tIN~", "", 1, 109, 2},
        {"a tab as segment terminator, then a blank", isa('*', '>') + "\t GS*IN\t", "GS", 1, 108, 1},
        {"a tab as segment terminator, twice", isa('*', '>') + "\t\tGS*IN\t", "", 1, 107, 0},
        {"a blank as composite separator", isa('*', ' ') + "~ GS*IN~", " GS", 1, 107, 1},
        {"a tab as composite separator", isa('*', '\t') + "~ \tGS*IN~", "\tGS", 1, 108, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const edi::X12File file = edi::ParseX12(c.text, "test");
        // At least two, not exactly: with a tab as terminator written twice, the second tab closes
        // an empty segment at column 107 and the GS becomes the third.
        ASSERT_GE(file.segments.size(), 2u);
        const edi::X12Segment& next = file.segments[1];
        EXPECT_EQ(next.id, c.id);
        EXPECT_EQ((edi::X12Position{next.line, next.column}), (edi::X12Position{c.line, c.column}));
        EXPECT_EQ(file.ElementsOf(next).size(), c.elements);
    }
}

// A stream may be longer than any int, all on one line: a scanner that goes
// on from bytes before its text (here, from far along the stream) counts
// its lines and columns past that, and elements' places follow from their
// segments', across line feeds inside a segment too.
TEST(X12ReaderTest, PlacesPastAnyInt)
{
    // Unlike the headers above, this one includes its terminator: 106 bytes, so the GS starts 106
    // columns after the origin.
    const std::string isa
        = "ISA*00*          *00*          *ZZ*SENDERISA      *ZZ*RECEIVERISA    *960807*1548*U*00401*000000020*0*T*>~";
    // One line feed stands between segments and one inside the N1, before its second separator, so
    // both ways of reaching a new line are covered.
    const std::string text = isa + "GS*IN*SENDERDEPT~\nST*810*0001~N1*ST\n*BUYSNACKS~";
    // 3 << 30 is past a signed 32-bit integer but fits an unsigned one; 5 << 32 fits neither, and
    // its low 32 bits are zero, so a place cut to 32 bits would lose the origin altogether. The
    // operand is made 64 bits wide before the shift, since an int cannot be shifted that far.
    const struct {
        const char* name;
        edi::X12Origin origin;
    } cases[] = {
        {"the start", {1, 1}},
        {"a column past 2^31", {1, std::int64_t{3} << 30}},
        {"a column past 2^32", {1, std::int64_t{5} << 32}},
        {"a line past 2^32", {std::int64_t{5} << 32, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t line = c.origin.line, column = c.origin.column;
        edi::X12File file;
        edi::X12Scanner scanner("test", {}, c.origin);
        // The count returned equals the length of the text: nothing is left over for a further
        // call.
        EXPECT_EQ(scanner.Scan(text, true, file), text.size());
        ASSERT_EQ(file.segments.size(), 4u);
        const edi::X12Segment& gs = file.segments[1];
        EXPECT_EQ((edi::X12Position{gs.line, gs.column}), (edi::X12Position{line, column + 106}));
        EXPECT_EQ(edi::X12File::PositionOf(gs, file.ElementsOf(gs)[1].value.data()),
                  (edi::X12Position{line, column + 112}));
        // The end of a segment is the place of its terminator: GS02 starts at offset 112 and is
        // ten characters long, so the "~" is at 122.
        EXPECT_EQ((edi::X12Position{gs.endLine, gs.endColumn}), (edi::X12Position{line, column + 122}));
        const edi::X12Segment& st = file.segments[2];
        // A line feed sets the column back to 1, so the origin's column matters on the first line
        // only, while its line carries on through the rest.
        EXPECT_EQ((edi::X12Position{st.line, st.column}), (edi::X12Position{line + 1, 1}));
        const edi::X12Segment& n1 = file.segments[3];
        EXPECT_EQ((edi::X12Position{n1.line, n1.column}), (edi::X12Position{line + 1, 13}));
        EXPECT_EQ(edi::X12File::PositionOf(n1, file.ElementsOf(n1)[0].value.data()), (edi::X12Position{line + 1, 16}));
        // The line feed comes before the separator, which takes column 1 of the next line, so N102
        // starts at column 2. Its nine characters end at 10 and the terminator stands at 11.
        EXPECT_EQ(edi::X12File::PositionOf(n1, file.ElementsOf(n1)[1].value.data()), (edi::X12Position{line + 2, 2}));
        EXPECT_EQ((edi::X12Position{n1.endLine, n1.endColumn}), (edi::X12Position{line + 2, 11}));
    }
}

// Two wordings are kept apart: text that does not begin with an ISA is "not an X12 interchange",
// while one that does but has a faulty header is "not a readable" one. The name passed to the
// reader opens each message.
TEST(X12ReaderTest, NotX12IsAClearError)
{
    // "ISAX00" is also too short for a header, yet its message is about the separator, so that
    // check comes before the one for 16 elements. A printable character is quoted as it is; a line
    // feed is named with its hex code.
    const struct {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"empty", "", "in is not an X12 interchange: it does not begin with an ISA segment."},
        {"a guideline", ".VER 1.6\n.INI\n", "in is not an X12 interchange: it does not begin with an ISA segment."},
        {"ISA cut short", "ISA*00*",
         "in is not a readable X12 interchange: the ISA segment does not have its 16 elements and a segment "
         "terminator."},
        {"letter as element separator", "ISAX00",
         "in is not a readable X12 interchange: the character after \"ISA\" (\"X\") cannot be an element separator."},
        {"line feed as element separator", "ISA\n00",
         "in is not a readable X12 interchange: the character after \"ISA\" (a line feed (0x0A)) cannot be an element "
         "separator."},
        {"terminator equal to a separator",
         "ISA*00*          *00*          *ZZ*SENDERISA      *ZZ*RECEIVERISA    *960807*1548*U*00401*000000020*0*T*>*",
         "in is not a readable X12 interchange: the character after ISA16 (\"*\") cannot be a segment terminator."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            edi::ParseX12(c.text, "in");
            // Reached only when the call returns without throwing. It records the failure and lets
            // the remaining cases run.
            ADD_FAILURE() << "no error";
        } catch (const edi::EdiError& e) {
            // Both sides are C strings, so the texts must be compared; EXPECT_EQ would compare the
            // pointers.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Here the path itself opens the message, followed by the step that failed, opening or reading,
// and the reason.
TEST(X12ReaderTest, AFileThatCannotBeReadSaysWhy)
{
    // The missing file gives the system's own error text. A folder can be opened for reading on
    // POSIX systems, so its message has to come from a check of what the path names.
    const struct {
        const char* name;
        std::string path;
        std::string message;
    } cases[] = {
        {"missing", KESTRANE_SOURCE_DIR "/tests/data/no-such-file.x12",
         KESTRANE_SOURCE_DIR "/tests/data/no-such-file.x12: cannot open the interchange: No such file or directory."},
        {"a folder", KESTRANE_SOURCE_DIR "/tests/data",
         KESTRANE_SOURCE_DIR
         "/tests/data: cannot read the interchange: it is a folder, not a regular file; name a file saved on disk."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            edi::ReadX12(c.path);
            ADD_FAILURE() << "no error";
        } catch (const edi::EdiError& e) {
            // The expected message is a std::string, so this compares the contents, not addresses.
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

} // namespace
