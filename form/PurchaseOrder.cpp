// Reading an 850 purchase order into the texts of the invoice window's fields.
#include "form/PurchaseOrder.h"

#include "edi/CompiledRules.h"
#include "edi/EnvelopeCheck.h"
#include "edi/FileRead.h"
#include "edi/FindingReport.h"
#include "edi/Guideline.h"
#include "edi/PackedId.h"
#include "edi/Text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <span>
#include <utility>

namespace kestrane {

namespace {

// An ISA value without the spaces that pad it to its width.
std::string Trimmed(std::string_view value)
{
    const std::size_t first = value.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return std::string(value.substr(first, value.find_last_not_of(' ') - first + 1));
}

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

// Whether a count element (N0, so "03" is 3) says n.
bool SaysCount(std::string_view text, std::size_t n)
{
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value == n;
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

// The length of an element's text as the check of the invoice counts it:
// in bytes, the X12 character set being one byte a character.
std::size_t Characters(std::string_view text)
{
    return text.size();
}

// X12 004010 lengths of the invoice's elements the flip joins texts into.
constexpr std::size_t kNameLength = 60;    // N102
constexpr std::size_t kAddressLength = 55; // N301

LineFields LineFrom(const X12File& file, const X12Segment& po1, bool& hasProductId)
{
    LineFields line;
    // The catalogue number and the EAN box, each in the order of preference
    // of its qualifiers; the first id of the line when no vendor's id is there.
    constexpr std::string_view kVendorIds[] = {"VN", "VA", "VC", "VP"};
    constexpr std::string_view kItemIds[] = {"UA", "UK", "EN", "UP", "UI"};
    std::string_view first;
    std::size_t vendorRank = std::size(kVendorIds), itemRank = std::size(kItemIds);
    std::string_view vendor, item, itemQualifier;
    // PO106/PO107 to PO124/PO125: qualifier and product id in pairs.
    for (std::size_t qualifier = 6; qualifier + 1 <= 25; qualifier += 2) {
        const std::string_view code = Element(file, po1, qualifier);
        const std::string_view id = Element(file, po1, qualifier + 1);
        if (id.empty())
            continue;
        if (first.empty())
            first = id;
        for (std::size_t rank = 0; rank < vendorRank; ++rank)
            if (code == kVendorIds[rank]) {
                vendor = id;
                vendorRank = rank;
            }
        for (std::size_t rank = 0; rank < itemRank; ++rank)
            if (code == kItemIds[rank]) {
                item = id;
                itemQualifier = code;
                itemRank = rank;
            }
    }
    hasProductId = !first.empty();
    line.catalogNo = vendor.empty() ? first : vendor;
    line.ean = item;
    line.eanQualifier = itemQualifier;
    line.qty = Element(file, po1, 2);
    line.qtyShipped = line.qty;
    line.unit = Element(file, po1, 3);
    line.unitPrice = Element(file, po1, 4);
    line.statusCode = "AC";
    line.lineNumber = Element(file, po1, 1);
    return line;
}

// The fields of one 850, fed its segments after the ST one at a time, so
// that a file held whole and a stream read the same. gridRows 0 reads the
// header only (the pick list's summary) and keeps nothing of the lines but
// their count.
class InvoiceReader {
public:
    explicit InvoiceReader(std::size_t gridRows)
        : gridRows_(gridRows)
    {
    }

    void Take(const X12File& file, const X12Segment& segment);

    // The fields read; the reader is done with.
    InvoiceFields Done()
    {
        invoice_.vendorIdNo = !vendorIA_.empty() ? vendorIA_ : !vendorVR_.empty() ? vendorVR_ : vendorN9_;
        invoice_.deliveryDate = ShownDate(!delivery002_.empty() ? delivery002_ : delivery010_);
        return std::move(invoice_);
    }
    const InvoiceFields& Fields() const { return invoice_; }
    // The header ship-to's N104 under any qualifier, which names the order in a pick list.
    const std::string& ShipToN104() const { return shipToN104_; }
    std::size_t Lines() const { return position_; }
    const std::optional<std::string>& Ctt01() const { return ctt01_; }
    // Where the segments taken so far end.
    OrderPlace StopsAt() const { return {invoice_.poNumber, position_, lineNumber_, place_ == Place::Summary}; }

private:
    enum class Place { Header, HeaderLoop, Party, Line, Summary };

    std::size_t gridRows_;
    InvoiceFields invoice_;
    Place place_ = Place::Header;
    bool begTaken_ = false, itdTaken_ = false, routingTaken_ = false;
    std::string delivery002_, delivery010_;
    std::string vendorIA_, vendorVR_, vendorN9_;
    bool billToTaken_ = false, shipToTaken_ = false, remitToTaken_ = false;
    bool pastParties_ = false;     // the LM, SPI and ADV loops after the N1 loops have N1 loops of their own
    PartyFields* party_ = nullptr; // the party loop being read, when it is one of the three
    LeftOut::Party partyKind_ = LeftOut::Party::ShipTo;
    bool partyHasN3_ = false, partyHasN4_ = false;
    LineFields* line_ = nullptr; // the line being read; null for a line not taken
    bool lineInSubline_ = false, lineHasDescription_ = false, lineHasPackage_ = false, lineHasPrice_ = false;
    std::size_t position_ = 0;
    std::string lineNumber_;
    std::optional<std::string> ctt01_;
    std::string shipToN104_;
};

void InvoiceReader::Take(const X12File& file, const X12Segment& segment)
{
    const std::string_view id = segment.id;
    const auto at = [&](std::size_t p) { return std::string(Element(file, segment, p)); };

    if (id == "PO1") {
        place_ = Place::Line;
        ++position_;
        lineNumber_ = at(1);
        line_ = nullptr;
        lineInSubline_ = lineHasDescription_ = lineHasPackage_ = lineHasPrice_ = false;
        if (gridRows_ == 0)
            return;
        bool hasProductId = false;
        LineFields fields = LineFrom(file, segment, hasProductId);
        const bool taken = hasProductId && invoice_.lines.size() < gridRows_;
        if (!taken && invoice_.notTaken.size() >= kMaxLinesListed) {
            ++invoice_.notTakenUnlisted;
        } else if (!hasProductId) {
            invoice_.notTaken.push_back({lineNumber_, position_, LineNotTaken::Reason::NoProductId});
        } else if (invoice_.lines.size() >= gridRows_) {
            invoice_.notTaken.push_back({lineNumber_, position_, LineNotTaken::Reason::GridFull});
        } else {
            invoice_.lines.push_back(std::move(fields));
            line_ = &invoice_.lines.back();
        }
        return;
    }
    if (id == "CTT" || id == "SE") {
        if (id == "CTT" && !ctt01_)
            ctt01_ = at(1);
        place_ = Place::Summary;
        return;
    }

    if (place_ == Place::Line) {
        // The SLN loop has a PID and PO4 of its own, for a subline.
        if (id == "SLN")
            lineInSubline_ = true;
        if (!line_ || lineInSubline_)
            return;
        if (id == "PID" && Element(file, segment, 1) == "F" && !lineHasDescription_) {
            line_->description = at(5);
            lineHasDescription_ = true;
        } else if (id == "PO4" && !lineHasPackage_) {
            line_->package = at(1);
            line_->weights = at(6);
            lineHasPackage_ = true;
        } else if (id == "CTP" && Element(file, segment, 2) == "UCP" && !lineHasPrice_) {
            // The unit price, where the buyer gives it here rather than in PO104.
            if (line_->unitPrice.empty())
                line_->unitPrice = at(3);
            lineHasPrice_ = true;
        }
        return;
    }
    if (place_ == Place::Summary)
        return;

    if (place_ == Place::Party && id != "N1" && !InPartyLoop(id))
        place_ = Place::HeaderLoop;
    if (id == "LM" || id == "SPI" || id == "ADV")
        pastParties_ = true;
    if (id == "N1" && !pastParties_) {
        place_ = Place::Party;
        party_ = nullptr;
        const std::string_view code = Element(file, segment, 1);
        bool* taken = code == "ST"   ? &shipToTaken_
                      : code == "BT" ? &billToTaken_
                      : code == "RE" ? &remitToTaken_
                                     : nullptr;
        if (taken && !*taken) {
            *taken = true;
            if (code == "RE")
                invoice_.remitTo.emplace();
            party_ = code == "ST" ? &invoice_.shipTo : code == "BT" ? &invoice_.billTo : &*invoice_.remitTo;
            partyKind_ = code == "ST"   ? LeftOut::Party::ShipTo
                         : code == "BT" ? LeftOut::Party::BillTo
                                        : LeftOut::Party::RemitTo;
            party_->name = at(2);
            if (code == "ST")
                shipToN104_ = at(4);
            const std::string_view qualifier = Element(file, segment, 3);
            if (std::ranges::find(kPartyIdQualifiers, qualifier) != std::end(kPartyIdQualifiers)
                && !Element(file, segment, 4).empty()) {
                party_->id = at(4);
                party_->idQualifier = qualifier;
            }
            partyHasN3_ = partyHasN4_ = false;
        }
        return;
    }
    if (place_ == Place::Party) {
        if (!party_)
            return;
        if (id == "N2") {
            // Further names go after the name, as long as N102 holds them.
            std::string names = at(1);
            if (const std::string second = at(2); !second.empty())
                names += (names.empty() ? "" : " ") + second;
            if (names.empty())
                return;
            const std::string joined = party_->name.empty() ? names : party_->name + " " + names;
            if (Characters(joined) <= kNameLength)
                party_->name = joined;
            else
                invoice_.leftOut.push_back({partyKind_, "N2", names});
        } else if (id == "N3" && !partyHasN3_) {
            party_->address = at(1);
            if (const std::string second = at(2); !second.empty()) {
                const std::string joined = party_->address.empty() ? second : party_->address + ", " + second;
                if (Characters(joined) <= kAddressLength)
                    party_->address = joined;
                else
                    invoice_.leftOut.push_back({partyKind_, "N302", second});
            }
            partyHasN3_ = true;
        } else if (id == "N4" && !partyHasN4_) {
            party_->city = at(1);
            party_->state = at(2);
            party_->zip = at(3);
            partyHasN4_ = true;
        }
        return;
    }
    // The vendor's number in a reference loop of the header, used when no REF gives it.
    if (id == "N9" && Element(file, segment, 1) == "VR" && vendorN9_.empty() && !pastParties_)
        vendorN9_ = at(2);
    if (OpensHeaderLoop(id))
        place_ = Place::HeaderLoop;
    if (place_ != Place::Header)
        return;

    if (id == "BEG" && !begTaken_) {
        invoice_.poNumber = at(3);
        invoice_.poDate = ShownDate(Element(file, segment, 5));
        begTaken_ = true;
    } else if (id == "REF") {
        const std::string_view qualifier = Element(file, segment, 1);
        if (qualifier == "IA" && vendorIA_.empty())
            vendorIA_ = at(2);
        else if (qualifier == "VR" && vendorVR_.empty())
            vendorVR_ = at(2);
    } else if (id == "ITD" && !itdTaken_) {
        invoice_.discountPerc = at(3);
        invoice_.discountDaysDue = at(5);
        invoice_.netDays = at(7);
        invoice_.termsDesc = at(12);
        itdTaken_ = true;
    } else if (id == "DTM") {
        // Delivery requested, else the ship date requested.
        const std::string_view qualifier = Element(file, segment, 1);
        std::string* date = qualifier == "002" ? &delivery002_ : qualifier == "010" ? &delivery010_ : nullptr;
        if (date && date->empty())
            *date = at(2);
    } else if (id == "TD5" && !routingTaken_) {
        invoice_.routingCode = at(3);
        invoice_.routingDesc = at(5);
        routingTaken_ = true;
    }
}

class DiscardFindings final : public edi::FindingSink {
public:
    void Take(std::span<edi::Finding>) override { }
};

// The first pass over a file: the envelope check follows the interchange,
// and every 850 it opens is read for its summary (the first one whole).
// Fed the segments of one X12File, which may be a stream's window.
class OrderScan final : public edi::SetListener {
public:
    OrderScan(const X12File& file, std::size_t gridRows)
        : file_(file)
        , gridRows_(gridRows)
        , rules_(noGuideline_)
        , report_(file, discard_)
        , envelope_(file, rules_, memos_, report_, *this)
    {
    }

    // The segment at index among the file's segments, counted from 0.
    void Segment(const X12Segment& segment, std::size_t index)
    {
        index_ = index;
        if (segment.id == "ISA") {
            senderQualifier_ = Trimmed(file_.ValueAt(segment, 5));
            senderId_ = Trimmed(file_.ValueAt(segment, 6));
        } else if (segment.id == "GS") {
            groupSender_ = std::string(file_.ValueAt(segment, 2));
        }
        // The envelope check's own findings are not shown: what it finds
        // missing or miscounted comes through the listener.
        if (!segment.id.empty() || segment.elementCount > 0) {
            const std::uint64_t key = edi::PackId(segment.id);
            if (envelope_.Take(segment, key) == edi::EnvelopeCheck::Role::InSet) {
                if (reader_)
                    reader_->Take(file_, segment);
                if (key == edi::PackId("SE")) {
                    envelope_.CloseSet(segment);
                    EndOrder(index + 1);
                }
            }
        }
        // Only the last segment can lack its terminator; where it stands
        // counts it in.
        if (!segment.terminated)
            Cut().unterminated = true;
        report_.Flush();
    }

    // The file ends after last, whose id and places are all that is read of it.
    void End(const X12Segment* last)
    {
        index_ = last ? index_ + 1 : 0; // past the last segment
        if (last)
            envelope_.AtFileEnd(*last);
        EndOrder(index_);
        report_.Flush();
        std::sort(result_.otherSets.begin(), result_.otherSets.end());
    }

    PurchaseOrderFile& Result() { return result_; }

    void SetOpened(const X12Segment& st, const std::string& setId) override
    {
        EndOrder(index_);
        if (setId != "850") {
            std::vector<std::string>& others = result_.otherSets;
            if (!setId.empty() && std::find(others.begin(), others.end(), setId) == others.end())
                others.push_back(setId);
            return;
        }
        PurchaseOrder order;
        order.firstSegment = index_;
        order.controlNumber = std::string(file_.ValueAt(st, 2));
        order.senderQualifier = senderQualifier_;
        order.senderId = senderId_;
        order.groupSender = groupSender_;
        result_.orders.push_back(std::move(order));
        reader_.emplace(result_.orders.size() == 1 ? gridRows_ : 0);
    }

    void SetCut(const X12Segment&, bool) override
    {
        if (!reader_)
            return;
        CutShort& cut = Cut();
        cut.missing.push_back("SE");
        if (!cut.inOrder)
            cut.inOrder = reader_->StopsAt();
        EndOrder(index_);
    }

    void TrailerMissing(const X12Segment&, std::string_view trailer) override { Cut().missing.emplace_back(trailer); }

    void CountDiffers(const X12Segment&, std::string_view element, std::string_view said, int counted) override
    {
        CountDisagreement disagreement{std::string(element), std::string(said), static_cast<std::size_t>(counted)};
        if (element == "SE01") {
            if (reader_)
                result_.orders.back().counts.push_back(std::move(disagreement));
        } else {
            result_.envelopeCounts.push_back(std::move(disagreement));
        }
    }

private:
    CutShort& Cut()
    {
        if (!result_.cut) {
            result_.cut.emplace();
            if (reader_)
                result_.cut->inOrder = reader_->StopsAt();
        }
        return *result_.cut;
    }

    // The order being read ends before the segment at end.
    void EndOrder(std::size_t end)
    {
        if (!reader_)
            return;
        PurchaseOrder& order = result_.orders.back();
        order.endSegment = end;
        const std::optional<std::string>& ctt01 = reader_->Ctt01();
        if (ctt01 && !ctt01->empty() && !SaysCount(*ctt01, reader_->Lines()))
            order.counts.push_back({"CTT01", *ctt01, reader_->Lines()});
        const std::string shipToN104 = reader_->ShipToN104();
        InvoiceFields fields = reader_->Done();
        reader_.reset();
        order.poNumber = fields.poNumber;
        order.poDate = fields.poDate;
        // Something to tell the orders apart by, when the ship-to has no name.
        const PartyFields& shipTo = fields.shipTo;
        order.shipToName = !shipTo.name.empty() ? shipTo.name : !shipToN104.empty() ? shipToN104 : shipTo.city;
        if (result_.orders.size() == 1 && gridRows_ > 0)
            result_.first = std::move(fields);
    }

    const X12File& file_;
    std::size_t gridRows_;
    const edi::Guideline noGuideline_{}; // the envelope's structure is all that is checked
    const edi::RuleBook rules_;
    edi::RuleMemos memos_;
    DiscardFindings discard_;
    edi::FindingReport report_;
    edi::EnvelopeCheck envelope_;
    std::optional<InvoiceReader> reader_; // the 850 being read
    std::size_t index_ = 0;
    // The sender of the interchange and of the group being read.
    std::string senderQualifier_, senderId_, groupSender_;
    PurchaseOrderFile result_;
};

// A purchase order file read window by window, no more than maxBytes of it.
class SegmentStream {
public:
    SegmentStream(const std::string& path, std::size_t maxBytes)
        : input_(path, "the purchase order")
        , stream_(
              [this, path, maxBytes](char* into, std::size_t size) {
                  const std::size_t n = input_.Read(into, size);
                  read_ += n;
                  if (read_ > maxBytes)
                      throw edi::EdiError(path + ": cannot read the purchase order: it holds more than the "
                                          + (maxBytes % (std::size_t{1} << 20) == 0
                                                 ? std::to_string(maxBytes >> 20) + " MiB"
                                                 : std::to_string(maxBytes) + " bytes")
                                          + " that the purchase order may have.");
                  return n;
              },
              path)
    {
    }
    SegmentStream(const SegmentStream&) = delete;
    SegmentStream& operator=(const SegmentStream&) = delete;

    // The window the segments stand in; the same object for the whole read.
    const X12File& Window() const { return stream_.Window(); }

    // Hands each segment and its index among the file's segments to take,
    // until take returns false or the file ends. The file's last segment
    // stays readable by its id and places (Last()).
    template <typename Take> void ForEach(Take&& take)
    {
        std::size_t index = 0;
        while (stream_.Next()) {
            for (const X12Segment& segment : stream_.Window().segments)
                if (!take(segment, index++))
                    return;
            KeepLast(stream_.Window().segments.back());
        }
    }

    // The file's last segment, without its elements, once ForEach has read
    // to the end; nullptr for a file without one.
    const X12Segment* Last() const { return hasLast_ ? &last_ : nullptr; }

private:
    void KeepLast(const X12Segment& segment)
    {
        last_ = segment;
        lastId_.assign(segment.id);
        last_.id = lastId_;
        last_.firstElement = last_.elementCount = 0;
        hasLast_ = true;
    }

    edi::InputFile input_;
    std::uint64_t read_ = 0;
    edi::X12Stream stream_;
    X12Segment last_;
    std::string lastId_;
    bool hasLast_ = false;
};

} // namespace

edi::X12File ReadPurchaseOrderFile(const std::string& path, std::size_t maxBytes)
{
    return edi::ParseX12(edi::ReadWholeFile(path, "the purchase order", maxBytes), path);
}

PurchaseOrderFile ListPurchaseOrders(const std::string& path, std::size_t gridRows, std::size_t maxBytes)
{
    SegmentStream stream(path, maxBytes);
    OrderScan scan(stream.Window(), gridRows);
    stream.ForEach([&](const X12Segment& segment, std::size_t index) {
        scan.Segment(segment, index);
        return true;
    });
    scan.End(stream.Last());
    return std::move(scan.Result());
}

InvoiceFields ReadPurchaseOrder(const std::string& path, const PurchaseOrderFile& list, std::size_t order,
                                std::size_t gridRows)
{
    const PurchaseOrder& wanted = list.orders.at(order);
    if (order == 0 && list.first)
        return *list.first;
    SegmentStream stream(path, kMaxPurchaseOrderFileBytes);
    InvoiceReader reader(gridRows);
    bool found = false;
    stream.ForEach([&](const X12Segment& segment, std::size_t index) {
        if (index >= wanted.endSegment)
            return false;
        if (index == wanted.firstSegment)
            found = segment.id == "ST" && stream.Window().ValueAt(segment, 1) == "850"
                    && stream.Window().ValueAt(segment, 2) == wanted.controlNumber;
        else if (index > wanted.firstSegment)
            reader.Take(stream.Window(), segment);
        return true;
    });
    InvoiceFields fields = reader.Done();
    if (!found || fields.poNumber != wanted.poNumber)
        throw edi::EdiError(path + ": the file changed while it was read: the purchase order "
                            + edi::ShowValue(wanted.poNumber) + " is no longer where it was. Open it again.");
    return fields;
}

std::vector<PurchaseOrder> FindPurchaseOrders(const X12File& file)
{
    OrderScan scan(file, 0);
    for (std::size_t i = 0; i < file.segments.size(); ++i)
        scan.Segment(file.segments[i], i);
    scan.End(file.segments.empty() ? nullptr : &file.segments.back());
    return std::move(scan.Result().orders);
}

InvoiceFields InvoiceFromPurchaseOrder(const X12File& file, const PurchaseOrder& order, std::size_t gridRows)
{
    InvoiceReader reader(gridRows);
    const std::size_t end = std::min(order.endSegment, file.segments.size());
    for (std::size_t k = order.firstSegment + 1; k < end; ++k)
        reader.Take(file, file.segments[k]);
    return reader.Done();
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
    // Four digits as the order gives them, so that year 123 is not read as 1923 or 2023.
    shown += x12Date.size() == 8 ? std::string(x12Date.substr(0, 4)) : std::to_string(year);
    return shown;
}

} // namespace kestrane
