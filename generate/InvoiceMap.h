// The invoice map: which element of an 810 invoice set each window field,
// each fixed value and each computed value goes into. The one place that
// says so: Generate's procedures put their part of it, the field checks
// check each field against the elements it feeds, and the tests and the
// benchmark read it.
//
// A field is named by its control's objectName; a grid column's, without
// the "(row)", stands for its box on every line. Rows are in the order
// Generate puts them: each procedure puts its part from top to bottom and
// selects a segment once for the rows of it that follow one another.
//
// What is written: a segment is written only when one of the fields it takes
// holds a value (a terms segment of its fixed codes alone says nothing); a
// party's name loop only when one of its fields does; a segment the set
// requires (a Required row) and a used line's segments always, so that what
// they lack is marked at its field. A segment that takes no field is
// written as it stands, the summary's unit only when every used line has it.
//
// Adding a field that goes into an existing segment takes one row here,
// beside the field's control row and its place in the focus order
// (form/frmKestrane.cpp).
#pragma once

#include "edi/SegmentPath.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kestrane {

// The procedure of Generate that puts a row, in the order they run: the
// heading, the three parties, the terms, each used line item and the summary.
enum class MapPart : std::uint8_t { Heading, ShipTo, BillTo, RemitTo, Terms, LineItem, Summary };

// Where an element's value comes from.
enum class ValueSource : std::uint8_t {
    Literal,     // the row's text, the same in every invoice
    Field,       // the field's text as typed
    InvoiceDate, // the field's month/day/year date as CCYYMMDD
    Cents,       // the field's amount in whole cents; refused while it shows "Overflow"
    Units,       // the field's count of units as typed; refused while it shows "Overflow"
    LineCount,   // the number of line items written
    // The qualifier of the id in the field named by value: the order's
    // qualifier while the field holds the order's id unchanged, else the
    // row's code. Put only when that field holds a value, so that a
    // qualifier never stands without its id.
    IdQualifier,
    // The unit every used line has (txtUnit). When the lines' units differ
    // or one is empty the row's segment is not written at all.
    LinesUnit,
    // The order's line number (PO101) of the line whose field value names,
    // while that field holds the order's text unchanged.
    OrderLine,
};

// When a row is put.
enum class MapCondition : std::uint8_t {
    Always,   // when the segment holds a value (see "What is written" above)
    LineUsed, // only on a grid row whose catalogue number (kLineUsedField) is filled
    Required, // whatever its fields hold: the set requires the segment
};

struct MapRow {
    MapPart part;
    // The segment's path in the set. A line item's rows name the first IT1
    // loop; Generate numbers it by the line it writes.
    std::string_view segment;
    int position;
    ValueSource source;
    std::string_view value; // the field's objectName, or the literal; empty for a count or a unit
    MapCondition when = MapCondition::Always;
    std::string_view code = {}; // an IdQualifier's code for an id typed or changed by the clerk
    // Put only with a trading partner, and only when its field holds a value:
    // what the window shows but the sample envelope never sends.
    bool partnerOnly = false;

    // Whether the row puts the text of its field (value) into its element.
    constexpr bool FromField() const
    {
        return source != ValueSource::Literal && source != ValueSource::LineCount && source != ValueSource::IdQualifier
               && source != ValueSource::LinesUnit && source != ValueSource::OrderLine;
    }
};

// The grid column whose text decides whether a line is used; it feeds no element.
inline constexpr std::string_view kLineUsedField = "txtCatalogNo";
// The field that names the order, by which Generate asks before it replaces
// the invoice of another.
inline constexpr std::string_view kPONumberField = "txtPONumber";

namespace invoice_map {

using enum MapPart;
using enum ValueSource;
inline constexpr MapCondition kLine = MapCondition::LineUsed;
inline constexpr MapCondition Always = MapCondition::Always;
inline constexpr MapCondition Required = MapCondition::Required;
inline constexpr bool kPartner = true;

// clang-format off
inline constexpr MapRow kRows[] = {
    {Heading, "BIG", 1, InvoiceDate, "txtShippedDate", Required},
    {Heading, "BIG", 2, Field, "txtInvoiceNo", Required},
    {Heading, "BIG", 3, InvoiceDate, "txtPODate", Required, {}, kPartner},
    {Heading, "BIG", 4, Field, "txtPONumber", Required},
    // The partner's vendor number for the supplier, and the bill of lading.
    {Heading, "REF", 1, Literal, "IA", Always, {}, kPartner},
    {Heading, "REF", 2, Field, "txtVendorIDNo", Always, {}, kPartner},
    {Heading, "REF(2)", 1, Literal, "BM", Always, {}, kPartner},
    {Heading, "REF(2)", 2, Field, "txtBOLNo", Always, {}, kPartner},

    // N103 "9", D-U-N-S with suffix, for an id the clerk typed; the order's
    // own qualifier for the id it gave.
    {ShipTo, "N1\\N1", 1, Literal, "ST"},
    {ShipTo, "N1\\N1", 2, Field, "txtShipToName"},
    {ShipTo, "N1\\N1", 3, IdQualifier, "txtShipToDUNS", Always, "9"},
    {ShipTo, "N1\\N1", 4, Field, "txtShipToDUNS"},
    {ShipTo, "N1\\N3", 1, Field, "txtShipToAddress"},
    {ShipTo, "N1\\N4", 1, Field, "txtShipToCity"},
    {ShipTo, "N1\\N4", 2, Field, "txtShipToState"},
    {ShipTo, "N1\\N4", 3, Field, "txtShipToZip"},

    {BillTo, "N1(2)\\N1", 1, Literal, "BT"},
    {BillTo, "N1(2)\\N1", 2, Field, "txtBillToName"},
    {BillTo, "N1(2)\\N1", 3, IdQualifier, "txtBillToDUNS", Always, "9"},
    {BillTo, "N1(2)\\N1", 4, Field, "txtBillToDUNS"},
    {BillTo, "N1(2)\\N3", 1, Field, "txtBillToAddress"},
    {BillTo, "N1(2)\\N4", 1, Field, "txtBillToCity"},
    {BillTo, "N1(2)\\N4", 2, Field, "txtBillToState"},
    {BillTo, "N1(2)\\N4", 3, Field, "txtBillToZip"},

    {RemitTo, "N1(3)\\N1", 1, Literal, "RE"},
    {RemitTo, "N1(3)\\N1", 2, Field, "txtRemitToName"},
    {RemitTo, "N1(3)\\N1", 3, IdQualifier, "txtRemitToID", Always, "9"},
    {RemitTo, "N1(3)\\N1", 4, Field, "txtRemitToID"},
    {RemitTo, "N1(3)\\N3", 1, Field, "txtRemitToAddress"},
    {RemitTo, "N1(3)\\N4", 1, Field, "txtRemitToCity"},
    {RemitTo, "N1(3)\\N4", 2, Field, "txtRemitToState"},
    {RemitTo, "N1(3)\\N4", 3, Field, "txtRemitToZip"},

    {Terms, "ITD", 1, Literal, "01"},
    {Terms, "ITD", 2, Literal, "3"},
    {Terms, "ITD", 3, Field, "txtDiscountPerc"},
    {Terms, "ITD", 5, Field, "txtDiscountDaysDue"},
    {Terms, "ITD", 7, Field, "txtNetDays"},
    {Terms, "ITD", 12, Field, "txtTermsDesc"},
    {Terms, "DTM", 1, Literal, "011", Always, {}, kPartner},
    {Terms, "DTM", 2, InvoiceDate, "txtShippedDate", Always, {}, kPartner},
    {Terms, "FOB", 1, Literal, "PP"},

    {LineItem, "IT1\\IT1", 1, OrderLine, "txtCatalogNo", kLine, {}, kPartner},
    {LineItem, "IT1\\IT1", 2, Field, "txtQtyShipped", kLine},
    {LineItem, "IT1\\IT1", 3, Field, "txtUnit", kLine},
    {LineItem, "IT1\\IT1", 4, Field, "txtUnitPrice", kLine},
    // IT106 "UA", U.P.C./EAN case code, for an id the clerk typed.
    {LineItem, "IT1\\IT1", 6, IdQualifier, "txtEAN", kLine, "UA"},
    {LineItem, "IT1\\IT1", 7, Field, "txtEAN", kLine},
    {LineItem, "IT1\\PID\\PID", 1, Literal, "F", kLine},
    {LineItem, "IT1\\PID\\PID", 5, Field, "txtDescription", kLine},

    {Summary, "TDS", 1, Cents, "txtTotal", Required},
    {Summary, "CAD", 2, Field, "txtEquipInitial", Always, {}, kPartner},
    {Summary, "CAD", 3, Field, "txtEquipNo", Always, {}, kPartner},
    {Summary, "CAD", 4, Field, "txtRoutingCode", Always, {}, kPartner},
    {Summary, "CAD", 5, Field, "txtRoutingDesc"},
    {Summary, "ISS\\ISS", 1, Units, "txtTotalShipped"},
    {Summary, "ISS\\ISS", 2, LinesUnit, {}},
    {Summary, "CTT", 1, LineCount, {}},
};
// clang-format on

constexpr bool SameSegment(const MapRow& a, const MapRow& b)
{
    return a.part == b.part && a.segment == b.segment;
}

// Each place is fed once, so each pair of a field and an element stands once
// (a field may still feed two places).
constexpr bool EachPlaceOnce()
{
    for (std::size_t i = 0; i < std::size(kRows); ++i)
        for (std::size_t j = i + 1; j < std::size(kRows); ++j) {
            const MapRow& a = kRows[i];
            const MapRow& b = kRows[j];
            if (SameSegment(a, b) && a.position == b.position)
                return false;
        }
    return true;
}
static_assert(EachPlaceOnce(), "an element of the invoice map is fed twice");

// A part's rows stand together, so that each procedure puts one run of them.
constexpr bool PartsInOrder()
{
    for (std::size_t i = 1; i < std::size(kRows); ++i)
        if (kRows[i].part < kRows[i - 1].part)
            return false;
    return true;
}
static_assert(PartsInOrder(), "the rows of the invoice map stand in the order of their procedures");

// Only the line items' rows, and all of them, depend on a used line.
constexpr bool LinesConditional()
{
    for (const MapRow& row : kRows)
        if ((row.part == LineItem) != (row.when == MapCondition::LineUsed))
            return false;
    return true;
}
static_assert(LinesConditional(), "a line item's rows, and only they, are put on a used line");

} // namespace invoice_map

// The whole map, in the order Generate puts it.
inline constexpr std::span<const MapRow> kInvoiceMap = invoice_map::kRows;

// The rows of one procedure, in order.
constexpr std::span<const MapRow> MapRowsOf(MapPart part)
{
    std::size_t first = 0;
    while (first < kInvoiceMap.size() && kInvoiceMap[first].part != part)
        ++first;
    std::size_t end = first;
    while (end < kInvoiceMap.size() && kInvoiceMap[end].part == part)
        ++end;
    return kInvoiceMap.subspan(first, end - first);
}

// The segment path of a row outside the line items, parsed from its text the
// first time it is asked for; a line item's path is made per line (LinePath).
inline const edi::SegmentPath& MapPathOf(const MapRow& row)
{
    static const auto paths = [] {
        std::array<edi::SegmentPath, std::size(invoice_map::kRows)> parsed;
        for (std::size_t i = 0; i < parsed.size(); ++i)
            if (kInvoiceMap[i].part != MapPart::LineItem)
                parsed[i] = edi::SegmentPath::Parse(kInvoiceMap[i].segment);
        return parsed;
    }();
    return paths[static_cast<std::size_t>(&row - kInvoiceMap.data())];
}

// A segment in its outermost loop numbered line, whatever occurrence the
// map names: "IT1\\PID\\PID" and 3 give "IT1(3)\\PID\\PID", "N1(3)\\N4" and 2
// "N1(2)\\N4".
inline edi::SegmentPath LinePath(std::string_view segment, std::uint32_t line)
{
    edi::SegmentPath path;
    path.Add(segment.substr(0, segment.find_first_of("(\\")), line);
    for (std::size_t at = segment.find('\\'); at != std::string_view::npos;) {
        const std::size_t next = segment.find('\\', at + 1);
        path.Add(segment.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
        at = next;
    }
    return path;
}

} // namespace kestrane
