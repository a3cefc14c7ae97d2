// The invoice from the buyer's purchase order: what an X12 850 gives the
// invoice window's fields. Qt-free, so the mapping is tested on its own.
//
// Data flow: a file -> ReadPurchaseOrderFile (an edi::X12File) ->
// FindPurchaseOrders (each 850 in it, with what a pick list shows) ->
// InvoiceFromPurchaseOrder (the texts of the fields, as plain strings) ->
// the window writes them. The segments of a set are read in their order,
// without a guideline of the 850: a header N1 loop runs from its N1 to the
// next N1 or the first segment outside the loop, a line from its PO1 to the
// next PO1 or CTT. Values are taken as they stand; only dates are shown as
// month/day/year, as the form writes them.
#pragma once

#include "edi/X12Reader.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The six fields of one party frame: N102, N104, N301, N401, N402, N403.
// id holds N104 only when N103 says it is a D-U-N-S number ("1" or "9"),
// because the invoice sends that box under the qualifier "9".
struct PartyFields {
    std::string name;
    std::string id;
    std::string address;
    std::string city;
    std::string state;
    std::string zip;
};

// One grid row from one PO1 loop.
struct LineFields {
    std::string catalogNo;   // the vendor's product id (VN, VC, VP), else the line's first
    std::string ean;         // the id qualified UA, else EN, else UP, else empty
    std::string description; // PID05 of the loop's first PID*F
    std::string package;     // PO401
    std::string weights;     // PO406
    std::string qty;         // PO102
    std::string unit;        // PO103
    std::string unitPrice;   // PO104
    std::string qtyShipped;  // PO102: the clerk corrects what did not ship
    std::string statusCode;  // "AC"
};

// A PO line that did not become a grid row.
struct LineNotTaken {
    enum class Reason { GridFull, NoProductId };
    std::string lineNumber; // PO101, empty when the PO does not number the line
    std::size_t position;   // 1-based among the set's PO1 segments
    Reason reason;
};

// Every field that a flip writes. A field the PO does not carry is empty;
// remitTo is empty unless the PO carries an N1*RE loop, since remit-to is the
// supplier's own party and otherwise stays as the window holds it.
struct InvoiceFields {
    std::string poNumber;               // BEG03
    std::string poDate;                 // BEG05
    std::string vendorIdNo;             // REF02 of REF*IA, else of REF*VR
    std::string deliveryDate;           // DTM02 of DTM*002
    PartyFields billTo;                 // N1*BT
    PartyFields shipTo;                 // N1*ST
    std::optional<PartyFields> remitTo; // N1*RE
    std::string discountPerc;           // ITD03
    std::string discountDaysDue;        // ITD05
    std::string netDays;                // ITD07
    std::string termsDesc;              // ITD12
    std::vector<LineFields> lines;      // at most the grid's rows, in the PO's order
    std::vector<LineNotTaken> notTaken;
};

// One 850 of a file, with what the pick list shows of it.
struct PurchaseOrder {
    std::size_t firstSegment = 0; // its ST in X12File::segments
    std::size_t endSegment = 0;   // one past its SE (or past its last segment when SE is missing)
    std::string controlNumber;    // ST02
    std::string poNumber;         // BEG03
    std::string poDate;           // BEG05, shown as month/day/year
    std::string shipToName;       // N102 of the header's N1*ST
};

// The largest file taken as a purchase order file; far above any real one.
inline constexpr std::size_t kMaxPurchaseOrderFileBytes = std::size_t{64} << 20;

// Reads and splits the file at path. Throws edi::EdiError naming the path when
// it is not a regular file (a folder, pipe or device), is larger than
// maxBytes or cannot be read (as edi::ReadWholeFile), or is not X12 (as
// edi::ParseX12).
edi::X12File ReadPurchaseOrderFile(const std::string& path, std::size_t maxBytes = kMaxPurchaseOrderFileBytes);

// The 850 sets of the file, in file order; empty when it holds none.
std::vector<PurchaseOrder> FindPurchaseOrders(const edi::X12File& file);

// The field texts that one of file's purchase orders gives the invoice, the
// first gridRows lines of it in the grid; never fails.
InvoiceFields InvoiceFromPurchaseOrder(const edi::X12File& file, const PurchaseOrder& order, std::size_t gridRows = 8);

// An X12 date as the form shows it: "19971207" (CCYYMMDD) and "971207"
// (YYMMDD of older versions, 00-49 taken as 20YY, 50-99 as 19YY) give
// "12/07/1997". Any other text, a day the calendar has not included, comes
// back as it stands, so the clerk sees what the buyer sent.
std::string ShownDate(std::string_view x12Date);

} // namespace kestrane
