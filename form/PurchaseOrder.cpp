// Reading an 850 purchase order into the texts of the invoice window's fields.
#include "form/PurchaseOrder.h"

#include "edi/FileRead.h"

#include <chrono>

namespace kestrane {

namespace {

using edi::X12File;
using edi::X12Segment;

// The value at a 1-based element position; empty beyond the segment's end.
std::string_view Element(const X12File& file, const X12Segment& segment, std::size_t position)
{
    const auto elements = file.ElementsOf(segment);
    return position >= 1 && position <= elements.size() ? elements[position - 1].value : std::string_view{};
}

bool IsDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

int Number(std::string_view digits)
{
    int value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

// Segments of the header's N1 loop after its N1 (X12 004010 850).
bool InPartyLoop(std::string_view id)
{
    for (std::string_view member :
         {"N2", "N3", "N4", "NX2", "REF", "PER", "SI", "FOB", "TD1", "TD5", "TD3", "TD4", "PKG"})
        if (id == member)
            return true;
    return false;
}

// Header loops that hold a REF, DTM or ITD of their own; from the first of
// them on, those segments no longer speak for the whole order.
bool OpensHeaderLoop(std::string_view id)
{
    for (std::string_view loop : {"AMT", "N9", "N1", "LM", "SPI", "ADV"})
        if (id == loop)
            return true;
    return false;
}

LineFields LineFrom(const X12File& file, const X12Segment& po1, bool& hasProductId)
{
    LineFields line;
    // PO106/PO107 to PO124/PO125: qualifier and product id in pairs.
    std::string_view first, vendor, ua, en, up;
    for (std::size_t qualifier = 6; qualifier + 1 <= 25; qualifier += 2) {
        const std::string_view code = Element(file, po1, qualifier);
        const std::string_view id = Element(file, po1, qualifier + 1);
        if (id.empty())
            continue;
        if (first.empty())
            first = id;
        if (vendor.empty() && (code == "VN" || code == "VC" || code == "VP"))
            vendor = id;
        if (ua.empty() && code == "UA")
            ua = id;
        if (en.empty() && code == "EN")
            en = id;
        if (up.empty() && code == "UP")
            up = id;
    }
    hasProductId = !first.empty();
    line.catalogNo = vendor.empty() ? first : vendor;
    line.ean = !ua.empty() ? ua : !en.empty() ? en : up;
    line.qty = Element(file, po1, 2);
    line.qtyShipped = line.qty;
    line.unit = Element(file, po1, 3);
    line.unitPrice = Element(file, po1, 4);
    line.statusCode = "AC";
    return line;
}

} // namespace

edi::X12File ReadPurchaseOrderFile(const std::string& path, std::size_t maxBytes)
{
    return edi::ParseX12(edi::ReadWholeFile(path, "the purchase order", maxBytes), path);
}

std::vector<PurchaseOrder> FindPurchaseOrders(const X12File& file)
{
    std::vector<PurchaseOrder> orders;
    const auto& segments = file.segments;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].id != "ST" || Element(file, segments[i], 1) != "850")
            continue;
        PurchaseOrder order;
        order.firstSegment = i;
        order.controlNumber = Element(file, segments[i], 2);
        std::size_t end = i + 1;
        for (; end < segments.size(); ++end) {
            const std::string_view id = segments[end].id;
            if (id == "SE") {
                ++end;
                break;
            }
            if (id == "ST" || id == "GE" || id == "IEA" || id == "ISA")
                break;
        }
        order.endSegment = end;
        // The list shows what the flip would write.
        const InvoiceFields fields = InvoiceFromPurchaseOrder(file, order, 0);
        order.poNumber = fields.poNumber;
        order.poDate = fields.poDate;
        order.shipToName = fields.shipTo.name;
        orders.push_back(std::move(order));
        i = end - 1;
    }
    return orders;
}

InvoiceFields InvoiceFromPurchaseOrder(const X12File& file, const PurchaseOrder& order, std::size_t gridRows)
{
    InvoiceFields invoice;
    enum class Place { Header, HeaderLoop, Party, Line, Summary } place = Place::Header;
    bool begTaken = false, itdTaken = false, deliveryTaken = false;
    std::string_view vendorIA, vendorVR;
    bool billToTaken = false, shipToTaken = false, remitToTaken = false;
    bool pastParties = false;     // the LM, SPI and ADV loops after the N1 loops have N1 loops of their own
    PartyFields* party = nullptr; // the party loop being read, when it is one of the three
    bool partyHasN3 = false, partyHasN4 = false;
    LineFields* line = nullptr; // the line being read; null for a line not taken
    bool lineInSubline = false, lineHasDescription = false, lineHasPackage = false;
    std::size_t position = 0;

    const std::size_t end = std::min(order.endSegment, file.segments.size());
    for (std::size_t k = order.firstSegment + 1; k < end; ++k) {
        const X12Segment& segment = file.segments[k];
        const std::string_view id = segment.id;
        const auto at = [&](std::size_t p) { return std::string(Element(file, segment, p)); };

        if (id == "PO1") {
            place = Place::Line;
            ++position;
            bool hasProductId = false;
            LineFields fields = LineFrom(file, segment, hasProductId);
            line = nullptr;
            lineInSubline = lineHasDescription = lineHasPackage = false;
            if (!hasProductId) {
                invoice.notTaken.push_back({at(1), position, LineNotTaken::Reason::NoProductId});
            } else if (invoice.lines.size() >= gridRows) {
                invoice.notTaken.push_back({at(1), position, LineNotTaken::Reason::GridFull});
            } else {
                invoice.lines.push_back(std::move(fields));
                line = &invoice.lines.back();
            }
            continue;
        }
        if (id == "CTT" || id == "SE") {
            place = Place::Summary;
            continue;
        }

        if (place == Place::Line) {
            // The SLN loop has a PID and PO4 of its own, for a subline.
            if (id == "SLN")
                lineInSubline = true;
            if (!line || lineInSubline)
                continue;
            if (id == "PID" && Element(file, segment, 1) == "F" && !lineHasDescription) {
                line->description = at(5);
                lineHasDescription = true;
            } else if (id == "PO4" && !lineHasPackage) {
                line->package = at(1);
                line->weights = at(6);
                lineHasPackage = true;
            }
            continue;
        }
        if (place == Place::Summary)
            continue;

        if (place == Place::Party && id != "N1" && !InPartyLoop(id))
            place = Place::HeaderLoop;
        if (id == "LM" || id == "SPI" || id == "ADV")
            pastParties = true;
        if (id == "N1" && !pastParties) {
            place = Place::Party;
            party = nullptr;
            const std::string_view code = Element(file, segment, 1);
            bool* taken = code == "ST"   ? &shipToTaken
                          : code == "BT" ? &billToTaken
                          : code == "RE" ? &remitToTaken
                                         : nullptr;
            if (taken && !*taken) {
                *taken = true;
                if (code == "RE")
                    invoice.remitTo.emplace();
                party = code == "ST" ? &invoice.shipTo : code == "BT" ? &invoice.billTo : &*invoice.remitTo;
                party->name = at(2);
                const std::string_view qualifier = Element(file, segment, 3);
                if (qualifier == "1" || qualifier == "9")
                    party->id = at(4);
                partyHasN3 = partyHasN4 = false;
            }
            continue;
        }
        if (place == Place::Party) {
            if (!party)
                continue;
            if (id == "N3" && !partyHasN3) {
                party->address = at(1);
                partyHasN3 = true;
            } else if (id == "N4" && !partyHasN4) {
                party->city = at(1);
                party->state = at(2);
                party->zip = at(3);
                partyHasN4 = true;
            }
            continue;
        }
        if (OpensHeaderLoop(id))
            place = Place::HeaderLoop;
        if (place != Place::Header) {
            continue;
        }

        if (id == "BEG" && !begTaken) {
            invoice.poNumber = at(3);
            invoice.poDate = ShownDate(Element(file, segment, 5));
            begTaken = true;
        } else if (id == "REF") {
            const std::string_view qualifier = Element(file, segment, 1);
            if (qualifier == "IA" && vendorIA.empty())
                vendorIA = Element(file, segment, 2);
            else if (qualifier == "VR" && vendorVR.empty())
                vendorVR = Element(file, segment, 2);
        } else if (id == "ITD" && !itdTaken) {
            invoice.discountPerc = at(3);
            invoice.discountDaysDue = at(5);
            invoice.netDays = at(7);
            invoice.termsDesc = at(12);
            itdTaken = true;
        } else if (id == "DTM" && Element(file, segment, 1) == "002" && !deliveryTaken) {
            invoice.deliveryDate = ShownDate(Element(file, segment, 2));
            deliveryTaken = true;
        }
    }
    invoice.vendorIdNo = std::string(vendorIA.empty() ? vendorVR : vendorIA);
    return invoice;
}

std::string ShownDate(std::string_view x12Date)
{
    if (!IsDigits(x12Date) || (x12Date.size() != 8 && x12Date.size() != 6))
        return std::string(x12Date);
    int year = 0;
    std::string_view rest;
    if (x12Date.size() == 8) {
        year = Number(x12Date.substr(0, 4));
        rest = x12Date.substr(4);
    } else {
        const int yy = Number(x12Date.substr(0, 2));
        year = yy < 50 ? 2000 + yy : 1900 + yy;
        rest = x12Date.substr(2);
    }
    const int month = Number(rest.substr(0, 2));
    const int day = Number(rest.substr(2, 2));
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    if (year == 0 || !date.ok())
        return std::string(x12Date);
    std::string shown(rest.substr(0, 2));
    shown += '/';
    shown += rest.substr(2, 2);
    shown += '/';
    shown += std::to_string(year);
    return shown;
}

} // namespace kestrane
