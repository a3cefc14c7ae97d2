// The invoice window: its controls, defaults, notifications, line-item
// arithmetic, messages, and its side of the Generate command.
#include "form/frmKestrane.h"

#include "form/AppFont.h"
#include "form/FieldChecks.h"
#include "form/FieldMarker.h"
#include "form/FieldText.h"
#include "form/MessageWidth.h"
#include "form/OpenPurchaseOrder.h"
#include "form/PurchaseOrder.h"
#include "form/WindowRole.h"
#include "generate/GenerateCommand.h"

#include "edi/EdiError.h"
#include "edi/Guideline.h"
#include "edi/ProgramFiles.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

namespace kestrane {

namespace {

// The horizontal placement of a text box's text. CreateControls reads it for text boxes alone:
// labels are set to top left there, and frames and buttons keep Qt's own alignment, so the value
// in their rows has no effect.
enum class Align { Left, Right, Centre };

// 15 twips are one logical pixel; Qt scales logical pixels to the screen.
constexpr int kTwipsPerPixel = 15;
// Integer division drops any remainder, so a place that is no multiple of 15 would shift by part
// of a pixel unnoticed. The static_assert at the end of Controls() keeps the table exact; for
// instance 2055 twips give 137 pixels.
constexpr int Pixels(int twips)
{
    return twips / kTwipsPerPixel;
}

// The window's size inside its frame, in twips. The table's static_assert does not cover these
// two, so keep them multiples of 15 by hand: 10545 gives 703 pixels and 10575 gives 705.
constexpr int kClientWidth = 10545;
constexpr int kClientHeight = 10575;

// Adds vertical centring to each choice. Left leaves the switch and shares the final return, so
// the function has a result on every path while the compiler can still warn about an enumerator
// the switch does not list.
Qt::Alignment ToQt(Align alignment)
{
    switch (alignment) {
    case Align::Right:
        return Qt::AlignRight | Qt::AlignVCenter;
    case Align::Centre:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case Align::Left:
        break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// The window keeps text as QString; the conversions work on UTF-8.
std::string TextOf(const QLineEdit* box)
{
    return box->text().toStdString();
}

// Setting the text a box already holds emits no textChanged, so the handlers connected in
// ConnectNotifications run for real changes alone. Setting text also moves the cursor to the end,
// which is why WriteFromStart exists.
void Write(QLineEdit* box, std::string_view text)
{
    // The length goes along because a string_view need not end in a null character.
    box->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

// Writes text and shows its start, however long it is.
void WriteFromStart(QLineEdit* box, std::string_view text)
{
    Write(box, text);
    box->setCursorPosition(0);
}

// Whether a figure that shows "Overflow" stands for an overflow: extended
// prices are computed, so the word there is one; shipped quantities are typed,
// so the word there is text like any other and reads as 0.
enum class Figures { Computed, Typed };

// The next partial sum of a total. "Overflow" reads as 0, so a total over a
// computed figure that overflowed, or that already overflowed itself, would
// quietly leave the overflow out unless it is caught by name here.
std::string PartialSum(std::string_view total, std::string_view figure, Figures figures)
{
    // Once the total holds the overflow text it is returned for each later row too, so one
    // overflowing row decides the whole column. A typed figure that happens to be the same word
    // goes on to ReadNumber instead.
    if (total == kOverflowText || (figures == Figures::Computed && figure == kOverflowText))
        return std::string(kOverflowText);
    // With the sample invoice the first two rows take "0" to "197.44" and then "197.44" and
    // "160.42" to "357.86".
    return NumberToText(ReadNumber(total) + ReadNumber(figure));
}

// Writes "0" and then every partial sum over the eight rows into total,
// reading its own text back before each row, so each partial sum is rounded
// to the 15 digits that NumberToText writes.
void SumColumnInto(QLineEdit* total, const frmKestrane::GridColumn& column, Figures figures)
{
    // Each write that changes the text emits textChanged from the total box, so its listeners see
    // the partial sums go by before the final one. Code that listens to a total must cope with
    // these passing values.
    Write(total, IntegerToText(0));
    for (const QLineEdit* box : column)
        Write(total, PartialSum(TextOf(total), TextOf(box), figures));
}

} // namespace

// One control: the member that holds it (its type says the kind of control),
// where it stands in twips, and what it shows.
struct frmKestrane::ControlRow {
    using FrameMember = QGroupBox* frmKestrane::*;
    using LabelMember = QLabel* frmKestrane::*;
    using BoxMember = QLineEdit* frmKestrane::*;
    using ColumnMember = GridColumn frmKestrane::*;
    using ButtonMember = QPushButton* frmKestrane::*;
    using Member = std::variant<FrameMember, LabelMember, BoxMember, ColumnMember, ButtonMember>;
    // The alternative held here decides how CreateControls builds the control and whether
    // FillDefaults, MapField and AllFields see a text field in it. The last branch in
    // CreateControls takes whatever is not a frame, label or button for a text box, so a new kind
    // needs a branch of its own.
    Member member;
    const char* name;               // objectName; a grid box adds "(row)"
    QGroupBox* frmKestrane::*frame; // the frame that holds it; null for the window
    std::int16_t row;               // grid row, -1 outside the grid
    int x, y, width, height;        // twips, from the frame's or the window's corner
    Align alignment;
    bool enabled;
    const char* text;   // caption, or a text box's default text
    const char* spoken; // a text box's accessible name; a grid box adds ", line n"
};

// Gives the first two values of a table row, the member pointer and its spelling, from one word.
// The name that MapField looks up therefore cannot drift from the member it leads to.
#define CONTROL(member) &frmKestrane::member, #member

// The single source for the window's controls: CreateControls, FillDefaults, MapField and
// AllFields all walk this table. Its order is the creation order, so frames must stay ahead of the
// controls that name them as parent. The span points at a static array and stays valid for the
// life of the program.
std::span<const frmKestrane::ControlRow> frmKestrane::Controls()
{
    // A null pointer to member marks a control that stands directly on the window; CreateControls
    // tests for it before it follows the pointer.
    constexpr QGroupBox* frmKestrane::*kWindow = nullptr;
    // clang-format off
    static constexpr ControlRow beforeGrid[] = {
        // Frames, created before what they hold
        {CONTROL(Frame2), kWindow, -1, 240, 1080, 3135, 2055, Align::Left, true, "Bill-to:", nullptr},
        {CONTROL(Frame3), kWindow, -1, 3600, 1080, 3135, 2055, Align::Left, true, "Ship-to:", nullptr},
        {CONTROL(Frame5), kWindow, -1, 6960, 1080, 3135, 2055, Align::Left, true, "Remit-to:", nullptr},
        {CONTROL(Frame1), kWindow, -1, 240, 3240, 9855, 1095, Align::Left, true, "Terms:", nullptr},
        {CONTROL(Frame4), kWindow, -1, 240, 8040, 8055, 2295, Align::Left, true, "Shipment Info:", nullptr},

        // Header
        {CONTROL(Label1), kWindow, -1, 480, 240, 1815, 255, Align::Left, true, "PO Number:", nullptr},
        {CONTROL(txtPONumber), kWindow, -1, 480, 480, 2055, 375, Align::Left, true, "A99999-01", "PO Number"},
        {CONTROL(Label2), kWindow, -1, 3000, 240, 1575, 255, Align::Left, true, "PO Date:", nullptr},
        {CONTROL(txtPODate), kWindow, -1, 3000, 480, 1695, 375, Align::Left, true, "12/07/1997", "PO Date"},
        {CONTROL(Label3), kWindow, -1, 5160, 240, 1815, 255, Align::Left, true, "Vendor ID No:", nullptr},
        {CONTROL(txtVendorIDNo), kWindow, -1, 5160, 480, 2055, 375, Align::Left, true, "54321", "Vendor ID No"},
        {CONTROL(Label7), kWindow, -1, 7680, 240, 1935, 255, Align::Left, true, "Delivery Date:", nullptr},
        {CONTROL(txtDeliveryDate), kWindow, -1, 7680, 480, 2055, 375, Align::Left, true, "12/19/1997", "Delivery Date"},

        // Bill-to
        {CONTROL(txtBillToName), &frmKestrane::Frame2, -1, 240, 360, 2655, 375, Align::Left, true, "BUYSNACKS", "Bill-to name"},
        {CONTROL(txtBillToDUNS), &frmKestrane::Frame2, -1, 240, 720, 2655, 375, Align::Left, true, "1223334444", "Bill-to DUNS number"},
        {CONTROL(txtBillToAddress), &frmKestrane::Frame2, -1, 240, 1080, 2655, 375, Align::Left, true, "P.O. BOX 0000", "Bill-to address"},
        {CONTROL(txtBillToCity), &frmKestrane::Frame2, -1, 240, 1440, 1215, 375, Align::Left, true, "TEMPLE", "Bill-to city"},
        {CONTROL(txtBillToState), &frmKestrane::Frame2, -1, 1440, 1440, 495, 375, Align::Left, true, "TX", "Bill-to state"},
        {CONTROL(txtBillToZip), &frmKestrane::Frame2, -1, 1920, 1440, 975, 375, Align::Left, true, "76503", "Bill-to postal code"},

        // Ship-to
        {CONTROL(txtShipToName), &frmKestrane::Frame3, -1, 240, 360, 2655, 375, Align::Left, true, "BUYSNACKS PORT", "Ship-to name"},
        {CONTROL(txtShipToDUNS), &frmKestrane::Frame3, -1, 240, 720, 2655, 375, Align::Left, true, "1223334445", "Ship-to DUNS number"},
        {CONTROL(txtShipToAddress), &frmKestrane::Frame3, -1, 240, 1080, 2655, 375, Align::Left, true, "1000 N. SAMPLE HIGHWAY", "Ship-to address"},
        {CONTROL(txtShipToCity), &frmKestrane::Frame3, -1, 240, 1440, 1215, 375, Align::Left, true, "ATHENS", "Ship-to city"},
        {CONTROL(txtShipToState), &frmKestrane::Frame3, -1, 1440, 1440, 495, 375, Align::Left, true, "GA", "Ship-to state"},
        {CONTROL(txtShipToZip), &frmKestrane::Frame3, -1, 1920, 1440, 975, 375, Align::Left, true, "30603", "Ship-to postal code"},

        // Remit-to
        {CONTROL(txtRemitToName), &frmKestrane::Frame5, -1, 240, 360, 2655, 375, Align::Left, true, "FOODSELLER", "Remit-to name"},
        {CONTROL(txtRemitToID), &frmKestrane::Frame5, -1, 240, 720, 2655, 375, Align::Left, true, "12345QQQQ", "Remit-to identifier"},
        {CONTROL(txtRemitToAddress), &frmKestrane::Frame5, -1, 240, 1080, 2655, 375, Align::Left, true, "P.O. BOX 222222", "Remit-to address"},
        {CONTROL(txtRemitToCity), &frmKestrane::Frame5, -1, 240, 1440, 1215, 375, Align::Left, true, "DALLAS", "Remit-to city"},
        {CONTROL(txtRemitToState), &frmKestrane::Frame5, -1, 1440, 1440, 495, 375, Align::Left, true, "TX", "Remit-to state"},
        {CONTROL(txtRemitToZip), &frmKestrane::Frame5, -1, 1920, 1440, 975, 375, Align::Left, true, "723224444", "Remit-to postal code"},

        // Terms
        {CONTROL(Label4), &frmKestrane::Frame1, -1, 240, 240, 1695, 255, Align::Left, true, "Discount Percent:", nullptr},
        {CONTROL(txtDiscountPerc), &frmKestrane::Frame1, -1, 240, 480, 1695, 375, Align::Left, true, "1.000", "Discount Percent"},
        {CONTROL(Label5), &frmKestrane::Frame1, -1, 2280, 240, 1695, 255, Align::Left, true, "Discount Days Due:", nullptr},
        {CONTROL(txtDiscountDaysDue), &frmKestrane::Frame1, -1, 2280, 480, 1695, 375, Align::Left, true, "15", "Discount Days Due"},
        {CONTROL(Label6), &frmKestrane::Frame1, -1, 4320, 240, 1935, 255, Align::Left, true, "Net Days:", nullptr},
        {CONTROL(txtNetDays), &frmKestrane::Frame1, -1, 4320, 480, 1935, 375, Align::Left, true, "16", "Net Days"},
        {CONTROL(Label30), &frmKestrane::Frame1, -1, 6600, 240, 2655, 255, Align::Left, true, "Description:", nullptr},
        {CONTROL(txtTermsDesc), &frmKestrane::Frame1, -1, 6600, 480, 3015, 375, Align::Left, true, "1/15 NET 30", "Terms description"},

        // Grid column headers
        {CONTROL(Label12), kWindow, -1, 120, 4560, 855, 255, Align::Left, true, "Catalog No:", nullptr},
        {CONTROL(Label13), kWindow, -1, 1320, 4560, 1095, 255, Align::Left, true, "EAN:", nullptr},
        {CONTROL(Label14), kWindow, -1, 2640, 4560, 855, 375, Align::Left, true, "Description:", nullptr},
        {CONTROL(Label15), kWindow, -1, 4560, 4560, 855, 255, Align::Left, true, "Package:", nullptr},
        {CONTROL(Label11), kWindow, -1, 5400, 4560, 735, 255, Align::Left, true, "Weights:", nullptr},
        {CONTROL(Label8), kWindow, -1, 6240, 4560, 495, 255, Align::Left, true, "Qty:", nullptr},
        {CONTROL(Label9), kWindow, -1, 6840, 4560, 615, 255, Align::Left, true, "Unit:", nullptr},
        {CONTROL(Label10), kWindow, -1, 7680, 4560, 735, 255, Align::Left, true, "Unit Price:", nullptr},
        {CONTROL(Label16), kWindow, -1, 8520, 4560, 735, 255, Align::Left, true, "Ext Price:", nullptr},
        {CONTROL(Label28), kWindow, -1, 9240, 4560, 615, 255, Align::Left, true, "Shipped", nullptr},
        {CONTROL(Label29), kWindow, -1, 9840, 4560, 495, 255, Align::Left, true, "Status", nullptr},
    };

    // The line-item grid: eleven columns of eight boxes, a row every 360
    // twips down from y = 4800.
    struct GridColumnRow {
        // What the eight boxes of a column share. The loop that builds the whole table adds what
        // differs by row: the row number, the y position and the default text. The member and its
        // name come first because CONTROL supplies them as a pair.
        GridColumn frmKestrane::*member;
        const char* name;
        int x, width;
        Align alignment;
        bool enabled;
        const char* spoken;
    };
    // The position of a column here is also its index into each row of the defaults below, so
    // moving, adding or removing a column means the same change in all eight rows of defaults.
    static constexpr GridColumnRow columns[] = {
        {CONTROL(txtCatalogNo), 120, 1215, Align::Left, true, "Catalog No"},
        {CONTROL(txtEAN), 1320, 1335, Align::Left, true, "EAN"},
        {CONTROL(txtDescription), 2640, 1935, Align::Left, true, "Description"},
        {CONTROL(txtPackage), 4560, 855, Align::Left, true, "Package"},
        {CONTROL(txtWeights), 5400, 615, Align::Right, true, "Weights"},
        {CONTROL(txtQty), 6000, 855, Align::Centre, true, "Qty"},
        {CONTROL(txtUnit), 6840, 735, Align::Left, true, "Unit"},
        {CONTROL(txtUnitPrice), 7560, 855, Align::Right, true, "Unit Price"},
        {CONTROL(txtExtPrice), 8400, 855, Align::Right, false, "Ext Price"},
        {CONTROL(txtQtyShipped), 9240, 615, Align::Centre, true, "Shipped"},
        {CONTROL(txtStatusCode), 9840, 495, Align::Left, true, "Status"},
    };
    // Row n stands at 4800 + 360 * n, so the last row, 7, is at 7320 and a ninth would be at 7680,
    // where the totals stand. Changing the top, the pitch or the row count means moving the totals
    // as well.
    constexpr int kGridTop = 4800;
    constexpr int kGridPitch = 360;
    // One pixel (15 twips) more than the pitch, so neighbouring rows overlap by a pixel instead of
    // leaving a gap. The columns do the same: Catalog No ends at 120 + 1215 = 1335 and EAN starts
    // at 1320.
    constexpr int kGridBoxHeight = 375;
    // The sample invoice's line items, by row and column.
    static constexpr const char* defaults[kGridRows][std::size(columns)] = {
        {"000111111", "002840022222", "CRUNCHY CHIPS LSS", "48", "7.89", "16", "CA", "12.34", "197.44", "16", "AC"},
        {"000555555", "002840033333", "NACHO CHIPS LSS", "48", "8.9", "13", "CA", "12.34", "160.42", "13", "AC"},
        {"000666666", "002840044444", "POTATO CHIPS", "72", "6.78", "32", "CA", "12.34", "394.88", "32", "AC"},
        {"000874917", "002840055555", "CORN CHIPS", "48", "8.9", "51", "CA", "12.34", "629.34", "51", "AC"},
        {"000874958", "002840066666", "BBQ CHIPS", "48", "4.5", "9", "CA", "12.34", "111.06", "9", "AC"},
        {"000874990", "002840077777", "GREAT BIG CHIPS LSS", "48", "4.56", "85", "CA", "12.34", "1048.90", "85", "AC"},
        {"000875088", "002840088888", "MINI CHIPS LSS", "48", "4.56", "1", "CA", "12.34", "12.34", "1", "AC"},
        {"", "", "", "", "", "", "", "", "", " ", ""},
    };

    // The invoice total is disabled because it is computed from the extended prices. The shipped
    // total is enabled and can be typed over, but the next change to a shipped quantity sums it
    // afresh.
    static constexpr ControlRow afterGrid[] = {
        // Totals, in the place of a ninth grid row
        {CONTROL(txtTotal), kWindow, -1, 8400, 7680, 855, 375, Align::Right, false, "2554.38", "Invoice total"},
        {CONTROL(txtTotalShipped), kWindow, -1, 9240, 7680, 615, 375, Align::Centre, true, "207", "Total shipped"},

        // Shipment details
        {CONTROL(Label17), &frmKestrane::Frame4, -1, 240, 240, 1575, 255, Align::Left, true, "Shipment No:", nullptr},
        {CONTROL(txtShipmentNo), &frmKestrane::Frame4, -1, 240, 480, 1695, 285, Align::Left, true, "3333", "Shipment No"},
        {CONTROL(Label21), &frmKestrane::Frame4, -1, 2280, 240, 1575, 255, Align::Left, true, "Routing Code:", nullptr},
        {CONTROL(txtRoutingCode), &frmKestrane::Frame4, -1, 2280, 480, 1695, 285, Align::Left, true, "IDCODE", "Routing Code"},
        {CONTROL(Label22), &frmKestrane::Frame4, -1, 4320, 240, 1575, 255, Align::Left, true, "Routing Description:", nullptr},
        {CONTROL(txtRoutingDesc), &frmKestrane::Frame4, -1, 4320, 480, 3495, 285, Align::Left, true, "FREEFORM", "Routing Description"},
        {CONTROL(Label23), &frmKestrane::Frame4, -1, 240, 840, 1455, 255, Align::Left, true, "Equipment Code:", nullptr},
        {CONTROL(txtEquipCode), &frmKestrane::Frame4, -1, 240, 1080, 1695, 285, Align::Left, true, "TN", "Equipment Code"},
        {CONTROL(Label24), &frmKestrane::Frame4, -1, 2280, 840, 1575, 255, Align::Left, true, "Equipment Initial:", nullptr},
        {CONTROL(txtEquipInitial), &frmKestrane::Frame4, -1, 2280, 1080, 1695, 285, Align::Left, true, "BPL3", "Equipment Initial"},
        {CONTROL(Label25), &frmKestrane::Frame4, -1, 4320, 840, 2415, 255, Align::Left, true, "Equipment Number:", nullptr},
        {CONTROL(txtEquipNo), &frmKestrane::Frame4, -1, 4320, 1080, 1575, 285, Align::Left, true, "777777", "Equipment Number"},
        {CONTROL(Label26), &frmKestrane::Frame4, -1, 6120, 840, 1575, 255, Align::Left, true, "Release No:", nullptr},
        {CONTROL(txtReleaseNo), &frmKestrane::Frame4, -1, 6120, 1080, 1695, 285, Align::Left, true, "016900", "Release No"},
        {CONTROL(Label18), &frmKestrane::Frame4, -1, 240, 1440, 1575, 255, Align::Left, true, "Bill of Lading:", nullptr},
        {CONTROL(txtBOLNo), &frmKestrane::Frame4, -1, 240, 1680, 1695, 285, Align::Left, true, "33333", "Bill of Lading"},
        {CONTROL(Label19), &frmKestrane::Frame4, -1, 2280, 1440, 1575, 255, Align::Left, true, "Date Shipped:", nullptr},
        {CONTROL(txtShippedDate), &frmKestrane::Frame4, -1, 2280, 1680, 1695, 285, Align::Left, true, "12/11/1997", "Date Shipped"},
        {CONTROL(Label20), &frmKestrane::Frame4, -1, 4320, 1440, 1575, 255, Align::Left, true, "Estimated Delivery:", nullptr},
        {CONTROL(txtEstDeliveryDate), &frmKestrane::Frame4, -1, 4320, 1680, 1575, 285, Align::Left, true, "12/11/1997", "Estimated Delivery"},
        {CONTROL(Label27), &frmKestrane::Frame4, -1, 6120, 1440, 1575, 255, Align::Left, true, "Invoice No:", nullptr},
        {CONTROL(txtInvoiceNo), &frmKestrane::Frame4, -1, 6120, 1680, 1695, 285, Align::Left, true, "00001", "Invoice No"},

        // Buttons
        {CONTROL(cmdGenerate), kWindow, -1, 8880, 8760, 1335, 495, Align::Left, true, "Generate", nullptr},
        {CONTROL(cmdClose), kWindow, -1, 8880, 9600, 1335, 495, Align::Left, true, "Close", nullptr},
    };
    // clang-format on
    // The whole table in creation order: the grid is created row by row
    // after its column headers, as the form lists it.
    static constexpr auto rows = [] {
        // Sized from the three parts, so a row added to any of them is counted without touching a
        // number; the grid supplies 8 rows of 11 columns, 88 boxes.
        std::array<ControlRow, std::size(beforeGrid) + kGridRows * std::size(columns) + std::size(afterGrid)> all{};
        std::size_t n = 0;
        for (const ControlRow& r : beforeGrid)
            all[n++] = r;
        // Rows outside and columns inside, so all the boxes of one line item follow each other.
        // AllFields hands out the fields in the same order.
        for (std::int16_t row = 0; row < kGridRows; ++row)
            for (std::size_t c = 0; c < std::size(columns); ++c) {
                const GridColumnRow& column = columns[c];
                // For example the Qty box of row 2 gets x 6000 and y 4800 + 360 * 2 = 5520, which
                // is 400 and 368 pixels, and the default text "32".
                all[n++] = {column.member,    column.name,
                            kWindow,          row,
                            column.x,         kGridTop + kGridPitch * row,
                            column.width,     kGridBoxHeight,
                            column.alignment, column.enabled,
                            defaults[row][c], column.spoken};
            }
        for (const ControlRow& r : afterGrid)
            all[n++] = r;
        return all;
    }();
    // Checked while compiling: a place or size with a remainder, such as a width of 1210, stops
    // the build instead of being cut to a smaller pixel count by Pixels().
    static_assert(std::ranges::all_of(rows,
                                      [](const ControlRow& r) {
                                          return r.x % kTwipsPerPixel == 0 && r.y % kTwipsPerPixel == 0
                                                 && r.width % kTwipsPerPixel == 0 && r.height % kTwipsPerPixel == 0;
                                      }),
                  "every place and size is a whole number of pixels");
    // The array is static, so the span handed out does not dangle when the function returns.
    return rows;
}

#undef CONTROL

// The obj members are initialised from generate_, which must therefore be constructed before them;
// C++ follows the order of declaration in the class, not the order of this list. No control exists
// yet at this point. The lookup given to FieldChecks calls MapField at the time it is used, so it
// can be set up before CreateControls has filled the members.
frmKestrane::frmKestrane(QString programFolder, QWidget* parent)
    : QWidget(parent)
    , programFolder_(std::move(programFolder))
    , generate_(std::make_unique<GenerateCommand>(static_cast<InvoiceForm&>(*this), programFolder_))
    , objDocument(generate_->objDocument)
    , objStandard(generate_->objStandard)
    , objInterchange(generate_->objInterchange)
    , objGroup(generate_->objGroup)
    , objTransactionSet(generate_->objTransactionSet)
    , objSegment(generate_->objSegment)
    , checks_(std::make_unique<FieldChecks>(
          [this](std::string_view name, std::int16_t row) { return MapField(name, row); }, kGridRows))
{
    setWindowTitle(QStringLiteral("Generate EDI X12 810"));
    UseWindowRole();
    // Set on the window, which its controls inherit, and not only on the
    // application: a platform theme (qt6ct) replaces the application's font
    // once the event loop runs, and the fixed geometry fits this font alone.
    setFont(ApplicationFont());
    resize(Pixels(kClientWidth), Pixels(kClientHeight));

    // The order of the next calls matters. The controls must exist before they are filled, and the
    // defaults are written before ConnectNotifications, so the sample's extended prices and totals
    // show as the table gives them and are not recomputed. The guideline is loaded before
    // CheckAll, which would otherwise have no rules to check the sample texts against.
    CreateControls();
    FillDefaults();
    LoadCheckGuideline();
    checks_->CheckAll();
    SetFocusOrder();
    ConnectNotifications();
    checks_->Connect(this);
    opening_ = std::make_unique<PurchaseOrderOpening>(
        this, kGridRows,
        [this](const InvoiceFields& invoice, const OrderSource& source) {
            // The fields are filled before the source is recorded, because FillFromPurchaseOrder
            // does not touch orderSource_ itself. InvoiceSource() then names the order whose texts
            // stand in the window.
            FillFromPurchaseOrder(invoice);
            orderSource_ = source;
        },
        [this](MessageKind kind, const QString& text, const QString& informative, const QString& details) {
            ShowMessage(kind, text, informative, details);
        });
    // These callbacks and the ones above capture this. The window owns opening_, so they are not
    // kept beyond the window's life by it.
    opening_->SetAccept([this](const PurchaseOrder& order) { return AcceptOrderFrom(order); });
    opening_->SetDivert([this](const std::string& localPath) { return OpenAcknowledgmentFile(localPath); });
    opening_->SetReceived([this](const std::string& localPath) { AcknowledgePurchaseOrders(localPath); });
    RegisterShortcuts();
    generate_->RemoveAbandonedSaves();
    txtPONumber->setFocus();
}

// Defaulted here and not in the class, since destroying the objects behind the unique_ptr members
// needs their complete types, which this file includes.
frmKestrane::~frmKestrane() = default;

// Builds the controls in one pass over the table, stores each in its member and then sets the
// name, place and enabled state that all kinds share. Qt's parent relation owns the widgets, so
// the members are plain pointers that nobody deletes. It must run once, before any method that
// follows those pointers.
void frmKestrane::CreateControls()
{
    for (const ControlRow& row : Controls()) {
        // Reads a frame member that an earlier turn of this loop has set. A control listed ahead
        // of its frame would pick up a pointer that does not lead to a frame yet.
        QWidget* parent = row.frame ? static_cast<QWidget*>(this->*row.frame) : this;
        QString name = QString::fromLatin1(row.name);
        QWidget* control = std::visit(
            [&](auto member) -> QWidget* {
                using Member = decltype(member);
                // The tests are made at compile time because each assignment below compiles for
                // its own member type alone; with a plain if, storing a QGroupBox in a QLabel
                // member would be an error.
                if constexpr (std::is_same_v<Member, ControlRow::FrameMember>) {
                    auto* frame = new QGroupBox(QString::fromUtf8(row.text), parent);
                    this->*member = frame;
                    return frame;
                } else if constexpr (std::is_same_v<Member, ControlRow::LabelMember>) {
                    auto* label = new QLabel(QString::fromUtf8(row.text), parent);
                    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                    this->*member = label;
                    return label;
                } else if constexpr (std::is_same_v<Member, ControlRow::ButtonMember>) {
                    auto* button = new QPushButton(QString::fromUtf8(row.text), parent);
                    // Neither button answers Enter or Escape.
                    button->setAutoDefault(false);
                    button->setDefault(false);
                    this->*member = button;
                    return button;
                } else {
                    auto* box = new QLineEdit(parent);
                    // A field has no length limit; a line edit's own would cut a long text at 32767.
                    box->setMaxLength(std::numeric_limits<int>::max());
                    box->setAlignment(ToQt(row.alignment));
                    QString spoken = QString::fromUtf8(row.spoken);
                    if constexpr (std::is_same_v<Member, ControlRow::ColumnMember>) {
                        (this->*member)[static_cast<std::size_t>(row.row)] = box;
                        name += QStringLiteral("(%1)").arg(row.row);
                        // Lines are counted from 1, as the invoice numbers its line items.
                        spoken += QStringLiteral(", line %1").arg(row.row + 1);
                    } else {
                        this->*member = box;
                    }
                    box->setAccessibleName(spoken);
                    return box;
                }
            },
            row.member);
        control->setObjectName(name);
        // Relative to the parent, so a control in a frame is placed from the frame's corner. The
        // bill-to state box stands at 96, 96 within Frame2 and is 33 by 25 pixels.
        control->setGeometry(Pixels(row.x), Pixels(row.y), Pixels(row.width), Pixels(row.height));
        control->setEnabled(row.enabled);
    }
}

// Writes the table's default text into single boxes and grid boxes; for frames, labels and buttons
// neither lookup matches, and the null box is skipped. The extended prices and totals come from
// the table too, so anyone who changes a sample quantity or price must change those defaults to
// match.
void frmKestrane::FillDefaults()
{
    for (const ControlRow& row : Controls()) {
        QLineEdit* box = nullptr;
        if (auto single = std::get_if<ControlRow::BoxMember>(&row.member))
            box = this->**single;
        else if (auto column = std::get_if<ControlRow::ColumnMember>(&row.member))
            box = (this->**column)[static_cast<std::size_t>(row.row)];
        if (box) {
            box->setText(QString::fromUtf8(row.text));
            box->setCursorPosition(0); // a text longer than its box shows its start
        }
    }
}

// Finds a text box by its member name and row. A single box wants a negative row and a grid column
// a row from 0 to 7; a mismatch or an unknown name gives null. So "txtQty" with 3 finds a box,
// while "txtQty" with -1 and "txtPONumber" with 0 find none.
QLineEdit* frmKestrane::MapField(std::string_view name, std::int16_t row) const
{
    // The text boxes' members by name, from the control table, once.
    using Member = std::variant<ControlRow::BoxMember, ControlRow::ColumnMember>;
    // Holds pointers to members and not to boxes, so one map serves any window of this class. The
    // string_view keys refer to string literals from the table, which live as long as the program.
    static const auto members = [] {
        std::unordered_map<std::string_view, Member> byName;
        // A grid column comes up once for each of its eight rows; emplace keeps the first entry
        // and ignores the repeats, which carry the same member.
        for (const ControlRow& control : Controls()) {
            if (auto box = std::get_if<ControlRow::BoxMember>(&control.member))
                byName.emplace(control.name, *box);
            else if (auto column = std::get_if<ControlRow::ColumnMember>(&control.member))
                byName.emplace(control.name, *column);
        }
        return byName;
    }();
    const auto found = members.find(name);
    if (found == members.end())
        return nullptr;
    if (auto box = std::get_if<ControlRow::BoxMember>(&found->second))
        return row < 0 ? this->**box : nullptr;
    // The row is compared with both ends before it is used as an index, so a negative row is not
    // turned into a huge unsigned one.
    const auto& column = this->*std::get<ControlRow::ColumnMember>(found->second);
    return row >= 0 && row < kGridRows ? column[static_cast<std::size_t>(row)] : nullptr;
}

// The Tab order, spelled out because it differs from the creation order of the table.
// MarkFileProblems also uses it to decide which field to send the clerk to first. The extended
// prices and the invoice total are absent, being disabled. A new field has to be added here as
// well as to the table.
std::vector<QWidget*> frmKestrane::FocusOrder() const
{
    std::vector<QWidget*> order{
        txtPONumber,       txtPODate,      txtVendorIDNo,   txtDeliveryDate, txtBillToName,   txtBillToDUNS,
        txtBillToAddress,  txtBillToCity,  txtBillToState,  txtBillToZip,    txtShipToName,   txtShipToDUNS,
        txtShipToAddress,  txtShipToCity,  txtShipToState,  txtShipToZip,    txtRemitToName,  txtRemitToID,
        txtRemitToAddress, txtRemitToCity, txtRemitToState, txtRemitToZip,   txtDiscountPerc, txtDiscountDaysDue,
        txtNetDays,        txtTermsDesc,
    };
    for (std::size_t r : {0, 1})
        order.insert(order.end(), {txtCatalogNo[r], txtEAN[r], txtDescription[r], txtPackage[r], txtWeights[r],
                                   txtQty[r], txtUnit[r], txtUnitPrice[r], txtQtyShipped[r], txtStatusCode[r]});
    // The third row differs from the two above it: Unit Price comes after Shipped and Status.
    order.insert(order.end(), {txtCatalogNo[2], txtEAN[2], txtDescription[2], txtPackage[2], txtWeights[2], txtQty[2],
                               txtUnit[2], txtQtyShipped[2], txtStatusCode[2], txtUnitPrice[2]});
    // From the fourth row on the order no longer runs line by line: Status goes down rows 3 to 7,
    // then Shipped comes back up from 7 to 3, and the shipment details follow.
    for (std::size_t r : {3, 4, 5, 6, 7})
        order.push_back(txtStatusCode[r]);
    for (std::size_t r : {7, 6, 5, 4, 3})
        order.push_back(txtQtyShipped[r]);
    order.insert(order.end(), {txtInvoiceNo, txtReleaseNo, txtEstDeliveryDate, txtShippedDate, txtBOLNo, txtShipmentNo,
                               txtRoutingCode, txtRoutingDesc, txtEquipCode, txtEquipInitial, txtEquipNo});
    order.insert(order.end(), {txtWeights[7], txtCatalogNo[7], txtEAN[7], txtDescription[7], txtPackage[7], txtQty[7],
                               txtUnit[7], txtUnitPrice[7]});
    order.push_back(cmdClose);
    // The rest of rows 6 to 3, from the bottom up and with Unit Price first. Row 7 had its
    // remaining boxes before the Close button.
    for (std::size_t r : {6, 5, 4, 3})
        order.insert(order.end(), {txtUnitPrice[r], txtUnit[r], txtQty[r], txtPackage[r], txtDescription[r], txtEAN[r],
                                   txtCatalogNo[r], txtWeights[r]});
    order.push_back(cmdGenerate);
    order.push_back(txtTotalShipped);
    return order;
}

void frmKestrane::SetFocusOrder()
{
    // Qt's focus chain is a ring, so after the last stop Tab comes back to
    // the first; labels, frames and disabled boxes take no focus and are passed.
    const std::vector<QWidget*> order = FocusOrder();
    // Each call places one widget behind the one before it, so the pairs must be linked from front
    // to back; linking them in another order would break the chain apart. It starts at 1 because
    // the first widget has no predecessor.
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// Links the fields to what depends on them. A changed quantity or unit price rewrites the extended
// price of its row, and that change in turn sums the invoice total, all before the first change
// returns. Called after FillDefaults, so the sample texts set none of this off, and called once,
// since a second call would connect every handler twice.
void frmKestrane::ConnectNotifications()
{
    // A text changed by anyone but the flip is no longer the order's. With a
    // partner, a changed field is the next invoice (or a corrected one),
    // which Generate sends under its own number.
    for (const QLineEdit* box : findChildren<QLineEdit*>())
        connect(box, &QLineEdit::textChanged, this, [this, box] {
            // Programmatic writes arrive here as well as typing, which is why
            // FillFromPurchaseOrder records its origins after its last write to those boxes.
            origins_.erase(box);
            // Without a partner an edit leaves the button as the last run left it; after a file
            // without errors it then stays off until FillFromPurchaseOrder turns it on again.
            if (partner_)
                cmdGenerate->setEnabled(true);
        });
    for (std::int16_t row = 0; row < kGridRows; ++row) {
        const auto r = static_cast<std::size_t>(row);
        connect(txtQty[r], &QLineEdit::textChanged, this, [this, row] { UpdateExtPrice(row); });
        connect(txtUnitPrice[r], &QLineEdit::textChanged, this, [this, row] { UpdateExtPrice(row); });
        // Fires when the text really changes. If a new quantity and price give the same product as
        // before, the extended price keeps its text and the total is not summed again.
        connect(txtExtPrice[r], &QLineEdit::textChanged, this, [this] { UpdateTotal(); });
        connect(txtQtyShipped[r], &QLineEdit::textChanged, this, [this] { UpdateTotalShipped(); });
    }
    connect(cmdGenerate, &QPushButton::clicked, this, &frmKestrane::cmdGenerate_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
}

// Multiplies the row's quantity by its unit price and writes the text of the product; in the first
// sample row 16 times 12.34 gives 197.44. It is the shown route by which a purchase order's lines
// get their extended prices, since FillFromPurchaseOrder writes none.
void frmKestrane::UpdateExtPrice(std::int16_t row)
{
    const auto r = static_cast<std::size_t>(row);
    const double p = ReadNumber(TextOf(txtUnitPrice[r]));
    const double q = ReadNumber(TextOf(txtQty[r]));
    const double v = q * p;
    // Raises Change of txtExtPrice(row): UpdateTotal runs inside this write.
    Write(txtExtPrice[r], NumberToText(v));
}

// Sums all eight rows again instead of adding a difference, so no error builds up over many edits.
// The seven filled sample rows come to 2554.38.
void frmKestrane::UpdateTotal()
{
    SumColumnInto(txtTotal, txtExtPrice, Figures::Computed);
}

// Runs on a change to any shipped quantity and replaces whatever the total held, including a
// number typed by hand. The sample rows give 16 + 13 + 32 + 51 + 9 + 85 + 1 = 207.
void frmKestrane::UpdateTotalShipped()
{
    SumColumnInto(txtTotalShipped, txtQtyShipped, Figures::Typed);
}

// The result has three cases: no value leaves the button as it is, true (errors found) keeps it
// enabled for another try, and false disables it so that the same invoice is not generated twice
// by a second press.
void frmKestrane::cmdGenerate_Click()
{
    // A file with errors is no success: the clerk corrects the marked fields
    // and presses again. Warnings alone do not hold it back.
    if (const std::optional<bool> errors = generate_->Generate())
        cmdGenerate->setEnabled(*errors);
}

// Passes straight on to generate_, as do the other Add methods below; the window adds no step or
// check of its own.
void frmKestrane::AddInvoiceContent()
{
    generate_->AddInvoiceContent();
}

void frmKestrane::AddShipTo()
{
    generate_->AddShipTo();
}

void frmKestrane::AddBillTo()
{
    generate_->AddBillTo();
}

void frmKestrane::AddRemitTo()
{
    generate_->AddRemitTo();
}

// The row is handed on as it comes, without the range check that MapField makes.
void frmKestrane::AddLineItem(std::int16_t row)
{
    generate_->AddLineItem(row);
}

void frmKestrane::SetFileCheck(FileCheck check)
{
    generate_->SetFileCheck(std::move(check));
}

void frmKestrane::SetGenerateClock(std::function<QDateTime()> clock)
{
    generate_->SetClock(std::move(clock));
}

// Follows the pointer from MapField without a test, so the field must exist with a fitting row.
// The pairs that AllFields returns meet this.
QString frmKestrane::FieldText(FieldRef field) const
{
    return MapField(field.name, field.row)->text();
}

// Null when the text did not come from a purchase order with a qualifier or line number, or was
// changed since. The pointer leads into origins_, where an edit of the box or the next fill
// removes the entry, so use it at once and do not keep it.
const FieldOrigin* frmKestrane::OriginOf(FieldRef field) const
{
    const auto found = origins_.find(MapField(field.name, field.row));
    return found == origins_.end() ? nullptr : &found->second;
}

QString frmKestrane::FieldName(FieldRef field) const
{
    const QLineEdit* box = MapField(field.name, field.row);
    const QString name = box->accessibleName();
    return name.isEmpty() ? box->objectName() : name;
}

std::int16_t frmKestrane::GridRows() const
{
    return kGridRows;
}

// Takes in disabled boxes too, so the extended prices and the invoice total are among the fields.
// Single boxes carry row -1, the form MapField expects for them.
std::vector<FieldRef> frmKestrane::AllFields() const
{
    std::vector<FieldRef> fields;
    for (const ControlRow& control : Controls()) {
        if (std::holds_alternative<ControlRow::BoxMember>(control.member))
            fields.push_back({control.name, -1});
        else if (std::holds_alternative<ControlRow::ColumnMember>(control.member))
            fields.push_back({control.name, control.row});
    }
    return fields;
}

const std::optional<OrderSource>& frmKestrane::InvoiceSource() const
{
    return orderSource_;
}

// The guideline from the profile comes first, then the one from the command line, leaving out a
// file that holds none. Pointers are compared, so a guideline shared by both is listed once, while
// two separately read copies count as two. The pointers do not own anything and hold until one of
// the two members is replaced.
std::vector<const edi::Guideline*> frmKestrane::PartnerGuidelines() const
{
    std::vector<const edi::Guideline*> guidelines;
    for (const PartnerGuidelineFile* file : {&profileGuideline_, &commandLineGuideline_})
        if (file->guideline && std::ranges::find(guidelines, file->guideline.get()) == guidelines.end())
            guidelines.push_back(file->guideline.get());
    return guidelines;
}

// Points into partner_, so it is no longer good once another partner is chosen.
const partner::PartnerProfile* frmKestrane::ChosenPartner() const
{
    return partner_ ? &*partner_ : nullptr;
}

// Takes off the marks set by MarkFileProblems. The set is emptied by std::exchange before the loop
// starts, so the loop walks its own copy and fileMarked_ is already clear while the checks run.
void frmKestrane::ClearFileMarks()
{
    // Taken off, then checked again: what the field checks find stays marked.
    for (QLineEdit* box : std::exchange(fileMarked_, {})) {
        MarkField(box, {});
        checks_->CheckField(box);
    }
}

// Replaces the marks of the previous run and moves the focus to where the clerk can begin
// correcting. The fields named must exist, since the box is used without a null test. With no
// marks it only clears the old ones and leaves the focus alone.
void frmKestrane::MarkFileProblems(const std::vector<FieldMark>& marks)
{
    ClearFileMarks();
    std::set<QWidget*> candidates;
    for (const FieldMark& mark : marks) {
        QLineEdit* box = MapField(mark.field.name, mark.field.row);
        // The mark goes on the box the problem names, even a disabled one, while the focus
        // candidates are the boxes that can be edited to change it.
        MarkField(box, mark.problems);
        fileMarked_.insert(box);
        for (QLineEdit* feeder : EnabledFeeders(box))
            candidates.insert(feeder);
    }
    // The first stop in Tab order wins, not the first mark. A problem in the extended price of row
    // 0 leads to Qty, but in row 3 to Unit Price, because there the Tab order visits Unit Price
    // first.
    for (QWidget* stop : FocusOrder()) {
        if (candidates.contains(stop)) {
            stop->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

// Blocks until the clerk closes the box, while the event loop keeps running inside exec(). Empty
// informative text is left out; details are passed on in either case.
void frmKestrane::ShowMessage(MessageKind kind, const QString& text, const QString& informative, const QString& details)
{
    QMessageBox box(kind == MessageKind::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    QStringLiteral("Kestrane"), text, QMessageBox::Ok, this);
    if (!informative.isEmpty())
        box.setInformativeText(informative);
    SetMessageDetails(box, details);
    ShowAsPlainText(box);
    FitMessageBox(box);
    box.exec();
}

// Cancel is the default button, so pressing Enter declines. Escape or closing the box also counts
// as Cancel, and true is returned for a click on the accept button alone.
bool frmKestrane::AskMessage(const QString& question, const QString& accept)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Kestrane"), question, QMessageBox::Cancel, this);
    QPushButton* yes = box.addButton(accept, QMessageBox::AcceptRole);
    box.setDefaultButton(QMessageBox::Cancel);
    ShowAsPlainText(box);
    FitMessageBox(box);
    box.exec();
    return box.clickedButton() == yes;
}

bool frmKestrane::UsePartnerGuideline(const QString& path)
{
    return UsePartnerGuidelineFile(QFile::encodeName(path).toStdString());
}

// Reads the file before assigning, so when reading throws, commandLineGuideline_ keeps what it
// had, a message is shown and the checks are left untouched. The return value tells the caller
// which of the two happened.
bool frmKestrane::UsePartnerGuidelineFile(const std::string& localPath)
{
    try {
        commandLineGuideline_ = {localPath, ReadPartnerGuideline(localPath, profileGuideline_)};
    } catch (const edi::EdiError& e) {
        ShowMessage(MessageKind::Warning,
                    tr("Kestrane cannot use the partner's guideline: %1\n\nThe invoice is checked against the shipped "
                       "guideline alone. To check it against the partner's too, start Kestrane again with a "
                       "readable 810 guideline.")
                        .arg(QString::fromStdString(e.what())));
        return false;
    }
    // The rules are compiled before all fields are checked again; in the other order the texts
    // already in the window would be judged by the old rules.
    CompileFieldChecks();
    checks_->CheckAll();
    return true;
}

void frmKestrane::LoadCheckGuideline()
{
    // The guideline Generate reads, from the same place. One that cannot be
    // read leaves the fields unchecked; Generate says what is wrong with it.
    try {
        checkGuideline_ = edi::ReadGuideline(
            edi::FindShippedGuideline(QFile::encodeName(programFolder_).toStdString()).path.string());
    } catch (const edi::EdiError&) {
        // Cleared so that the compile below does not go on with a guideline read earlier.
        checkGuideline_.reset();
    }
    // Runs after success and failure alike. The fields are not checked again here; the constructor
    // calls CheckAll straight afterwards, and another caller would have to do the same.
    CompileFieldChecks();
}

// The boxes a clerk can edit to change this one. An enabled box is its own answer; a disabled
// extended price gives the quantity and unit price of its row, the invoice total gives those of
// all eight rows (16 boxes), and any other disabled box gives none.
std::vector<QLineEdit*> frmKestrane::EnabledFeeders(QLineEdit* box) const
{
    if (box->isEnabled())
        return {box};
    std::vector<QLineEdit*> feeders;
    for (std::size_t r = 0; r < txtExtPrice.size(); ++r)
        if (box == txtTotal || box == txtExtPrice[r])
            feeders.insert(feeders.end(), {txtQty[r], txtUnitPrice[r]});
    return feeders;
}

void frmKestrane::OpenPurchaseOrder(const QString& path)
{
    opening_->Open(path);
}

void frmKestrane::OpenPurchaseOrderFile(const std::string& localPath)
{
    opening_->OpenFile(localPath);
}

void frmKestrane::ChoosePurchaseOrder()
{
    opening_->Choose();
}

// Turns the window into a new invoice for the given order. The old origins and marks go first,
// then the texts are written, then the new origins are recorded, then the totals are summed;
// recording origins any earlier would let the writes erase them. orderSource_ is left to the
// caller.
void frmKestrane::FillFromPurchaseOrder(const InvoiceFields& invoice)
{
    origins_.clear();
    ClearFileMarks();
    WriteFromStart(txtPONumber, invoice.poNumber);
    WriteFromStart(txtPODate, invoice.poDate);
    WriteFromStart(txtVendorIDNo, invoice.vendorIdNo);
    WriteFromStart(txtDeliveryDate, invoice.deliveryDate);

    // Texts and boxes are paired by position, so each call must list its boxes as name,
    // identifier, address, city, state and postal code.
    const auto writeParty = [](const PartyFields& party, std::array<QLineEdit*, 6> boxes) {
        const std::string* texts[] = {&party.name, &party.id, &party.address, &party.city, &party.state, &party.zip};
        for (std::size_t i = 0; i < boxes.size(); ++i)
            WriteFromStart(boxes[i], *texts[i]);
    };
    writeParty(invoice.billTo,
               {txtBillToName, txtBillToDUNS, txtBillToAddress, txtBillToCity, txtBillToState, txtBillToZip});
    writeParty(invoice.shipTo,
               {txtShipToName, txtShipToDUNS, txtShipToAddress, txtShipToCity, txtShipToState, txtShipToZip});
    // An order without a remit-to party leaves the six fields as they stand, unlike the other
    // parties, whose fields are overwritten even with empty text.
    if (invoice.remitTo)
        writeParty(*invoice.remitTo,
                   {txtRemitToName, txtRemitToID, txtRemitToAddress, txtRemitToCity, txtRemitToState, txtRemitToZip});
    WriteFromStart(txtRoutingCode, invoice.routingCode);
    WriteFromStart(txtRoutingDesc, invoice.routingDesc);

    WriteFromStart(txtDiscountPerc, invoice.discountPerc);
    WriteFromStart(txtDiscountDaysDue, invoice.discountDaysDue);
    WriteFromStart(txtNetDays, invoice.netDays);
    WriteFromStart(txtTermsDesc, invoice.termsDesc);

    // A new invoice: what the clerk types for each one starts empty.
    for (QLineEdit* box : {txtShipmentNo, txtEquipCode, txtEquipInitial, txtEquipNo, txtReleaseNo, txtBOLNo,
                           txtShippedDate, txtEstDeliveryDate, txtInvoiceNo})
        WriteFromStart(box, {});

    // Stands in for the lines the order does not have. With three lines, rows 3 to 7 are written
    // empty, so nothing of the previous invoice remains in them.
    const LineFields empty;
    for (std::size_t row = 0; row < static_cast<std::size_t>(kGridRows); ++row) {
        const LineFields& line = row < invoice.lines.size() ? invoice.lines[row] : empty;
        WriteFromStart(txtCatalogNo[row], line.catalogNo);
        WriteFromStart(txtEAN[row], line.ean);
        WriteFromStart(txtDescription[row], line.description);
        WriteFromStart(txtPackage[row], line.package);
        WriteFromStart(txtWeights[row], line.weights);
        // Changing the quantity recomputes the extended price at once, for the moment with the old
        // unit price. The unit price written two lines below corrects it, so the passing value
        // does not last.
        WriteFromStart(txtQty[row], line.qty);
        WriteFromStart(txtUnit[row], line.unit);
        WriteFromStart(txtUnitPrice[row], line.unitPrice);
        WriteFromStart(txtQtyShipped[row], line.qtyShipped);
        WriteFromStart(txtStatusCode[row], line.statusCode);
    }
    // Recorded once the texts stand, so that the writes above clear nothing after.
    const auto origin = [this](const QLineEdit* box, const std::string& qualifier, const std::string& lineNumber) {
        // Skips an empty box and an origin with neither qualifier nor line number, so finding an
        // entry in origins_ means there is something to use in it.
        if (!box->text().isEmpty() && (!qualifier.empty() || !lineNumber.empty()))
            origins_[box] = {qualifier, lineNumber};
    };
    origin(txtShipToDUNS, invoice.shipTo.idQualifier, {});
    origin(txtBillToDUNS, invoice.billTo.idQualifier, {});
    if (invoice.remitTo)
        origin(txtRemitToID, invoice.remitTo->idQualifier, {});
    // Bounded by both counts: an order may have fewer lines than the grid, and the grid arrays
    // must not be read past their eighth row.
    for (std::size_t row = 0; row < invoice.lines.size() && row < static_cast<std::size_t>(kGridRows); ++row) {
        const LineFields& line = invoice.lines[row];
        // The catalogue number gets the order's line number alone; the EAN below it gets its
        // qualifier as well.
        origin(txtCatalogNo[row], {}, line.lineNumber);
        origin(txtEAN[row], line.eanQualifier, line.lineNumber);
    }

    // The rows' changes recomputed what changed; the totals are summed once
    // more so that a shipped total typed by hand does not outlive the flip.
    UpdateTotal();
    UpdateTotalShipped();

    // A run without errors has switched the button off, and without a partner the edits above do
    // not switch it back on.
    cmdGenerate->setEnabled(true);
    // The invoice number was emptied above and has to be typed for each invoice, so the clerk
    // starts there.
    txtInvoiceNo->setFocus();
}

// Uses the same path as an opened order, with empty fields, so origins, marks, totals and the
// button are all reset alike. The source is dropped afterwards because the invoice no longer comes
// from any order.
void frmKestrane::NewInvoice()
{
    FillFromPurchaseOrder(InvoiceFields{});
    orderSource_.reset();
}

// Decides whether an order may be opened under the chosen partner. The order's sender is compared
// with the partner's receiver ids, since the party that sent the order is the one the invoice goes
// to. No partner, or a match of both ids, is accepted without a question; otherwise the clerk
// chooses, and Cancel returns false.
bool frmKestrane::AcceptOrderFrom(const PurchaseOrder& order)
{
    if (!partner_)
        return true;
    const QString senderId = QString::fromStdString(order.senderId);
    const QString groupSender = QString::fromStdString(order.groupSender);
    if (senderId == partner_->receiverId && groupSender == partner_->groupReceiver)
        return true;
    // The partner it names: both ids, else the interchange's alone.
    std::optional<partner::PartnerProfile> named;
    for (const QString& id : partner::PartnerIds()) {
        try {
            partner::PartnerProfile profile = partner::ReadPartnerProfile(id);
            // Without the interchange id a profile is no candidate, even if its group id matches.
            if (profile.receiverId != senderId)
                continue;
            // The first profile with the right interchange id is taken, and a later one replaces
            // it only if it matches the group id too and the one held does not. If A matches the
            // interchange id alone and B and C match both, A is taken, B replaces it and C is
            // passed over.
            const bool both = profile.groupReceiver == groupSender;
            if (!named || (both && named->groupReceiver != groupSender))
                named = std::move(profile);
        } catch (const partner::PartnerProfileError&) {
            // A profile that cannot be read names no one; Ctrl+T says why.
        }
    }
    // All five values go into one arg() call, which fills the places in a single pass. With
    // chained calls, an id that itself contains "%2" would be taken for a place to fill.
    const QString from = tr("This order is from ISA06 \"%1\", GS02 \"%2\", not from %3 (ISA08 \"%4\", GS03 \"%5\"), "
                            "the partner chosen.")
                             .arg(senderId, groupSender, partner_->name, partner_->receiverId, partner_->groupReceiver);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Kestrane"), QString(), QMessageBox::Cancel, this);
    QPushButton* switchTo = nullptr;
    if (named) {
        box.setText(from + QStringLiteral("\n\n")
                    + tr("Switch to %1, which it names, for this invoice?").arg(named->name));
        switchTo = box.addButton(tr("Switch to %1").arg(named->name), QMessageBox::AcceptRole);
    } else {
        box.setText(from + QStringLiteral("\n\n")
                    + tr("No trading partner has these ids. Open it as an invoice for %1 anyway?").arg(partner_->name));
    }
    QPushButton* goOn = box.addButton(tr("Go on with %1").arg(partner_->name), QMessageBox::AcceptRole);
    // Enter therefore neither switches the partner nor opens the order.
    box.setDefaultButton(QMessageBox::Cancel);
    ShowAsPlainText(box);
    FitMessageBox(box);
    box.exec();
    // switchTo is null when no profile matched. Testing it first keeps a null clickedButton() from
    // counting as a switch to a partner that does not exist.
    if (switchTo && box.clickedButton() == switchTo) {
        ChoosePartner(std::move(named)); // for this invoice; the remembered choice stays
        return true;
    }
    return box.clickedButton() == goOn;
}

} // namespace kestrane
