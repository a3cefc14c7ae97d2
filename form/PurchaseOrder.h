// The invoice from the buyer's purchase order: what an X12 850 gives the
// invoice window's fields. Qt-free, so the mapping is tested on its own.
//
// Data flow: a file -> ListPurchaseOrders (the streaming reader: each 850
// in it with what a pick list shows, whether the interchange is whole and
// which counts disagree; the segments are not kept) -> ReadPurchaseOrder
// (the fields of the order picked, read again from the file) -> the window
// writes them. ReadPurchaseOrderFile, FindPurchaseOrders and
// InvoiceFromPurchaseOrder do the same on a file held whole. The segments
// of a set are read in their order, without a guideline of the 850: a
// header N1 loop runs from its N1 to the next N1 or the first segment
// outside the loop, a line from its PO1 to the next PO1 or CTT. Values are
// taken as they stand; only dates are shown as month/day/year, as the form
// writes them.
#pragma once

#include "edi/X12Reader.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The six fields of one party frame: N102 (with N2's names after a blank
// when they fit), N104, N301 (with ", " and N302 when they fit), N401,
// N402, N403. id holds N104 when N103 is a qualifier an invoice's N1 takes
// for a party's id (kPartyIdQualifiers); idQualifier is that N103, which the
// invoice repeats while the id stands unchanged.
struct PartyFields {
    std::string name;
    std::string id;
    std::string address;
    std::string city;
    std::string state;
    std::string zip;
    std::string idQualifier;
};

// N103 codes whose N104 is taken as the party's id: D-U-N-S (1), D-U-N-S
// with suffix (9), assigned by the buyer (92) or the seller (91), UCC/EAN
// location code (UL), mutually defined (ZZ).
inline constexpr std::string_view kPartyIdQualifiers[] = {"1", "9", "92", "91", "UL", "ZZ"};

// One grid row from one PO1 loop.
struct LineFields {
    std::string catalogNo;    // the vendor's product id (VN, VA, VC, VP), else the line's first
    std::string ean;          // the id qualified UA, else UK, EN, UP, UI; else empty
    std::string eanQualifier; // the qualifier of ean in the order
    std::string description;  // PID05 of the loop's first PID*F
    std::string package;      // PO401
    std::string weights;      // PO406
    std::string qty;          // PO102
    std::string unit;         // PO103
    std::string unitPrice;    // PO104, else CTP03 of the loop's first CTP*?*UCP
    std::string qtyShipped;   // PO102: the clerk corrects what did not ship
    std::string statusCode;   // "AC"
    std::string lineNumber;   // PO101, where the line came from
};

// A text of the order that does not fit the box it would go into, and was
// left out of it.
struct LeftOut {
    enum class Party { ShipTo, BillTo, RemitTo } party;
    std::string element; // "N2" (its names) or "N302"
    std::string text;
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
    std::string vendorIdNo;             // REF02 of REF*IA, else of REF*VR, else N902 of N9*VR
    std::string deliveryDate;           // DTM02 of DTM*002, else of DTM*010
    std::string routingCode;            // TD503 of the header's first TD5
    std::string routingDesc;            // TD505 of the same
    PartyFields billTo;                 // N1*BT
    PartyFields shipTo;                 // N1*ST
    std::optional<PartyFields> remitTo; // N1*RE
    std::string discountPerc;           // ITD03
    std::string discountDaysDue;        // ITD05
    std::string netDays;                // ITD07
    std::string termsDesc;              // ITD12
    std::vector<LineFields> lines;      // at most the grid's rows, in the PO's order
    std::vector<LineNotTaken> notTaken; // the first kMaxLinesListed of them
    std::size_t notTakenUnlisted = 0;   // lines not taken after those, counted only
    std::vector<LeftOut> leftOut;       // in the order's order
};

// How many lines not taken an invoice lists; the rest are counted, so that
// memory stays bounded whatever the order holds. Far more than a clerk reads.
inline constexpr std::size_t kMaxLinesListed = 100000;

// A count of the file that says otherwise than what was read: a line or a
// set may be missing.
struct CountDisagreement {
    std::string element; // "SE01", "CTT01", "GE01" or "IEA01"
    std::string said;    // as the file gives it
    std::size_t counted; // segments, PO1 lines, sets or groups read
};

// One 850 of a file, with what the pick list shows of it.
struct PurchaseOrder {
    std::size_t firstSegment = 0;          // its ST among the file's segments, counted from 0
    std::size_t endSegment = 0;            // one past its SE (or past its last segment when SE is missing)
    std::string controlNumber;             // ST02
    std::string poNumber;                  // BEG03
    std::string poDate;                    // BEG05, shown as month/day/year
    std::string shipToName;                // the ship-to's name as the flip writes it, else its N104, else its city
    std::vector<CountDisagreement> counts; // its SE01 and CTT01, when they disagree
    // Who sent it: its interchange's ISA05 and ISA06 (without the padding)
    // and its group's GS02.
    std::string senderQualifier;
    std::string senderId;
    std::string groupSender;
};

// Where a purchase order stops when the interchange is not whole.
struct OrderPlace {
    std::string poNumber;   // BEG03; empty when it stops before
    std::size_t line = 0;   // the PO1 line it stops in, from 1; 0 in the header
    std::string lineNumber; // that line's PO101
    bool inSummary = false; // past the lines (CTT)
};

// Why an interchange is not whole: it was cut, or is still being written.
struct CutShort {
    bool unterminated = false;         // the last segment has no segment terminator
    std::vector<std::string> missing;  // the trailers not there, in the order found: "SE", "GE", "IEA"
    std::optional<OrderPlace> inOrder; // where the file stops inside a purchase order
};

// What the streaming read of a purchase order file found.
struct PurchaseOrderFile {
    std::vector<PurchaseOrder> orders;             // the 850s, in file order
    std::vector<std::string> otherSets;            // ST01 of the other sets, sorted, each once
    std::optional<CutShort> cut;                   // set when the interchange is not whole
    std::vector<CountDisagreement> envelopeCounts; // GE01 and IEA01, when they disagree
    // The first order's fields (for the gridRows asked), read on the way, so a file
    // of one order is read once.
    std::optional<InvoiceFields> first;
};

// The largest file taken as a purchase order file; far above any real one.
inline constexpr std::size_t kMaxPurchaseOrderFileBytes = std::size_t{64} << 20;

// Reads and splits the file at path. Throws edi::EdiError naming the path when
// it is not a regular file (a folder, pipe or device), is larger than
// maxBytes or cannot be read (as edi::ReadWholeFile), or is not X12 (as
// edi::ParseX12).
edi::X12File ReadPurchaseOrderFile(const std::string& path, std::size_t maxBytes = kMaxPurchaseOrderFileBytes);

// Reads the file at path a window at a time, as kestrane-check does: its
// 850s' summaries, not their segments, and what the envelope check finds
// missing or miscounted, and the first order's fields with gridRows lines
// in the grid. Throws edi::EdiError naming the path when it
// cannot be read or is not a regular file (as edi::InputFile), is larger
// than maxBytes, is not X12 or holds a segment beyond edi::X12Stream's
// limits.
PurchaseOrderFile ListPurchaseOrders(const std::string& path, std::size_t gridRows = 8,
                                     std::size_t maxBytes = kMaxPurchaseOrderFileBytes);

// The field texts of list.orders[order], list being what ListPurchaseOrders
// read from path: the first order's as read then, any other's read from the
// file again. Throws edi::EdiError as ListPurchaseOrders does, or when the
// file no longer holds that order where it stood.
InvoiceFields ReadPurchaseOrder(const std::string& path, const PurchaseOrderFile& list, std::size_t order,
                                std::size_t gridRows = 8);

// The 850 sets of the file, in file order; empty when it holds none.
std::vector<PurchaseOrder> FindPurchaseOrders(const edi::X12File& file);

// The field texts that one of file's purchase orders gives the invoice, the
// first gridRows lines of it in the grid; never fails.
InvoiceFields InvoiceFromPurchaseOrder(const edi::X12File& file, const PurchaseOrder& order, std::size_t gridRows = 8);

// An X12 date as the form shows it: "19971207" (CCYYMMDD) and "971207"
// (YYMMDD of older versions, 00-49 taken as 20YY, 50-99 as 19YY) give
// "12/07/1997"; a year below 1000 keeps its four digits ("01/23/0123").
// Any other text, a day the calendar has not included, comes
// back as it stands, so the clerk sees what the buyer sent.
std::string ShownDate(std::string_view x12Date);

} // namespace kestrane
