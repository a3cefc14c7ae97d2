// The invoice window: the program's only window and the only store of the
// invoice, held as the texts of its text boxes.
//
// The constructor creates the controls from one table, fills their default
// texts, sets the focus order and only then connects the notifications, so
// the texts the window starts with fire no Change. From then on every change
// of a quantity, unit price or shipped quantity recomputes, synchronously and
// nested inside the write: txtQty/txtUnitPrice -> UpdateExtPrice(row) ->
// write txtExtPrice(row) -> UpdateTotal(). The Generate command
// (generate/GenerateCommand.cpp) reads the fields and fills the generation
// context below.
#pragma once

#include "edi/Edi.h"
#include "edi/SegmentPath.h"
#include "edi/Validator.h"
#include "form/PurchaseOrder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrane {

enum class MapPart : std::uint8_t;

class frmKestrane : public QWidget {
    Q_OBJECT

public:
    static constexpr std::int16_t kGridRows = 8;
    // One column of the line-item grid, indexed by the grid row 0 to 7.
    using GridColumn = std::array<QLineEdit*, kGridRows>;

    // Builds the window with the sample invoice. programFolder is where the
    // Generate command writes its file and looks for the guideline first
    // (then in ../share/kestrane, see edi/ProgramFiles.h).
    explicit frmKestrane(QString programFolder = QCoreApplication::applicationDirPath(), QWidget* parent = nullptr);
    ~frmKestrane() override;

    frmKestrane(const frmKestrane&) = delete;
    frmKestrane& operator=(const frmKestrane&) = delete;

    // Adds the partner's guideline at path to the field checks and to the
    // check of the written file; the file is still written by the shipped
    // guideline alone. When it cannot be read, a message says why and the
    // window goes on without it. Returns whether it was read.
    bool UsePartnerGuideline(const QString& path);

    // Starts a new invoice from the buyer's purchase order in the file at
    // path (form/OpenPurchaseOrder.cpp); of several, the clerk picks one. A
    // file that cannot be read, is not X12 or holds no 850 is refused with a
    // message, and the window stays as it was. Never throws.
    void OpenPurchaseOrder(const QString& path);

    // The check of the bytes Generate has written, against the guideline it
    // loaded; edi::ValidateText unless replaced. The bytes, not the file: a
    // file rewritten in place may hold another writer's by then. It may
    // throw: the file is written by then, and the message says so.
    using FileCheck = std::function<std::vector<edi::Finding>(const std::string& written, const edi::Guideline&)>;
    void SetFileCheck(FileCheck check);

private:
    struct ControlRow;
    static std::span<const ControlRow> Controls();

    void CreateControls();
    void FillDefaults();
    void SetFocusOrder();
    void ConnectNotifications();
    // The enabled text boxes and the buttons in the order Tab visits them.
    std::vector<QWidget*> FocusOrder() const;
    // The text box a row of the invoice map names by its objectName: a grid
    // column's box on row (0 to 7), any other field's with row -1. Null for a
    // name that is no text box.
    QLineEdit* MapField(std::string_view name, std::int16_t row = -1) const;

    // Field checks (form/FieldChecks.cpp): every field that feeds an element
    // is checked against the rules of that element's place, marked while it
    // holds a problem and cleared when it is right.
    struct FieldChecks;
    void LoadCheckGuideline();
    void CompileFieldChecks();
    void ConnectFieldChecks();
    void CheckAllFields();
    void CheckField(QLineEdit* box);
    void CheckRow(std::int16_t row);
    // The enabled fields that make box's text: box itself when enabled, the
    // rows' Qty and Unit Price for an extended price or the invoice total.
    std::vector<QLineEdit*> EnabledFeeders(QLineEdit* box) const;

    // Line-item arithmetic, run from the Change notifications of the grid.
    void UpdateExtPrice(std::int16_t row);
    void UpdateTotal();
    void UpdateTotalShipped();

    // The Generate command and the invoice content (generate/GenerateCommand.cpp).
    void cmdGenerate_Click();
    void AddInvoiceContent();
    void AddShipTo();
    void AddBillTo();
    void AddRemitTo();
    void AddLineItem(std::int16_t row);
    // Puts the rows of one part of the invoice map (generate/InvoiceMap.h),
    // a line item's from its grid row.
    void PutMapRows(MapPart part, std::int16_t row = -1);
    // objSegment = the set's segment at path. The fields put into it are
    // recorded under its path in the written file: inFile, when it is not path.
    void SelectSegment(const edi::SegmentPath& path, const edi::SegmentPath& inFile = {});
    void SelectSegment(std::string_view path);
    // Puts a field's text, or a fixed value, at a position of objSegment.
    void PutElement(int position, QLineEdit* field);
    void PutElement(int position, std::string_view value);
    // Puts a value made from source's text; a finding there names source.
    void PutElement(int position, std::string_view value, QLineEdit* source);
    // What the check of the written file found against the shipped guideline
    // and the partner's, one entry per problem and place; throws what the
    // check throws.
    struct FileProblem;
    std::vector<FileProblem> CheckWrittenFile(const std::string& written) const;
    // Marks the fields of the problems and moves the focus to the first of them.
    void MarkFileProblems(const std::vector<FileProblem>& problems);
    void ReleaseGenerationContext();
    // True when Generate may write: nothing this run wrote for another
    // purchase order is in the way, or the clerk answers Replace.
    bool ConfirmReplace();
    enum class MessageKind { Information, Warning };
    // The one place that shows a modal message captioned with the program's title.
    void ShowMessage(MessageKind kind, const QString& text, const QString& informative = {},
                     const QString& details = {});
    // The same for a question; true when the clerk presses accept, false on Cancel.
    bool AskMessage(const QString& question, const QString& accept);

    // Opening a purchase order (form/OpenPurchaseOrder.cpp): Ctrl+O, and file
    // drops taken for the whole window by the event filter.
    void ConnectPurchaseOrderOpening();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void ChoosePurchaseOrder();
    // The index of the order the clerk picks; empty on Cancel.
    std::optional<std::size_t> PickPurchaseOrder(const QString& fileName, const std::vector<PurchaseOrder>& orders);
    void FillFromPurchaseOrder(const InvoiceFields& invoice);
    struct OrderSource;
    // The identity of the file at path (device, inode, size, modification
    // time); not known when it cannot be read.
    static OrderSource IdentityOf(const std::string& path);
    // Saves the document beside the program (atomically, or into a prepared
    // file in place when the folder takes no new file) or, for an installed
    // copy or when neither works, into the clerk's documents. Gives the path
    // written; throws a failure worded for the clerk.
    QString SaveOutput(const QString& programOutput, bool installedCopy);
    // Removes what a Generate killed mid-save left in the places SaveOutput
    // writes to: temporary files that no live save holds.
    void RemoveAbandonedSaves() const;

    QString programFolder_;
    FileCheck fileCheck_ = [](const std::string& written, const edi::Guideline& guideline) {
        return edi::ValidateText(written, guideline, "810OUTPUT.x12");
    };

    // Where the invoice on the window comes from: an order of a file, told
    // apart from others by the file's identity and the order's place in it,
    // since two orders may both lack a PO number. Empty for the invoice typed
    // by hand, which is an order of its own.
    struct OrderSource {
        bool known = false; // false when the file could not be identified: equal to no other
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNs = 0;
        std::size_t order = 0; // among the file's 850s
        QString fileName;      // with the order's place when it holds several; for the question only, not the identity
        bool operator==(const OrderSource& other) const
        {
            return known && other.known && device == other.device && inode == other.inode && size == other.size
                   && modifiedNs == other.modifiedNs && order == other.order;
        }
    };
    std::optional<OrderSource> orderSource_;

    // The file this run wrote last: for which order and PO number, where, and
    // its time on disk, so that a later Generate for another order asks
    // before replacing it.
    struct WrittenInvoice {
        std::optional<OrderSource> source;
        QString poNumber;
        QString path;
        QDateTime modified;
    };
    std::optional<WrittenInvoice> written_;

    // Generation context: filled while Generate runs, empty otherwise.
    std::optional<edi::EdiDocument> objDocument;
    edi::EdiStandard objStandard;
    edi::EdiInterchange objInterchange;
    edi::EdiGroup objGroup;
    edi::EdiTransactionSet objTransactionSet;
    edi::EdiSegment objSegment;
    // The field that fed each element, by its place in the written file
    // ("IT1(7)\\IT1", 2), so a finding of the check after saving can name
    // what the clerk typed.
    edi::SegmentPath segmentPath_;
    int lineItemsWritten_ = 0;
    std::map<std::pair<edi::SegmentPath, int>, QLineEdit*> elementFields_;
    // The fixed values put at the other places, and the grid row of each IT1
    // loop written, so a finding there can say what the program wrote.
    std::map<std::pair<edi::SegmentPath, int>, std::string> fixedValues_;
    std::vector<std::int16_t> lineItemRows_;

    // The guidelines of the field checks, apart from the generation context:
    // the shipped one read at start-up (null when it could not be read, which
    // Generate reports), and a partner's, when one is given.
    std::shared_ptr<const edi::Guideline> checkGuideline_;
    std::shared_ptr<const edi::Guideline> partnerGuideline_;
    std::unique_ptr<FieldChecks> checks_;

    // Frames
    QGroupBox* Frame1{};
    QGroupBox* Frame2{};
    QGroupBox* Frame3{};
    QGroupBox* Frame4{};
    QGroupBox* Frame5{};

    // Labels
    QLabel* Label1{};
    QLabel* Label2{};
    QLabel* Label3{};
    QLabel* Label4{};
    QLabel* Label5{};
    QLabel* Label6{};
    QLabel* Label7{};
    QLabel* Label8{};
    QLabel* Label9{};
    QLabel* Label10{};
    QLabel* Label11{};
    QLabel* Label12{};
    QLabel* Label13{};
    QLabel* Label14{};
    QLabel* Label15{};
    QLabel* Label16{};
    QLabel* Label17{};
    QLabel* Label18{};
    QLabel* Label19{};
    QLabel* Label20{};
    QLabel* Label21{};
    QLabel* Label22{};
    QLabel* Label23{};
    QLabel* Label24{};
    QLabel* Label25{};
    QLabel* Label26{};
    QLabel* Label27{};
    QLabel* Label28{};
    QLabel* Label29{};
    QLabel* Label30{};

    // Header
    QLineEdit* txtPONumber{};
    QLineEdit* txtPODate{};
    QLineEdit* txtVendorIDNo{};
    QLineEdit* txtDeliveryDate{};

    // Parties
    QLineEdit* txtBillToName{};
    QLineEdit* txtBillToDUNS{};
    QLineEdit* txtBillToAddress{};
    QLineEdit* txtBillToCity{};
    QLineEdit* txtBillToState{};
    QLineEdit* txtBillToZip{};
    QLineEdit* txtShipToName{};
    QLineEdit* txtShipToDUNS{};
    QLineEdit* txtShipToAddress{};
    QLineEdit* txtShipToCity{};
    QLineEdit* txtShipToState{};
    QLineEdit* txtShipToZip{};
    QLineEdit* txtRemitToName{};
    QLineEdit* txtRemitToID{};
    QLineEdit* txtRemitToAddress{};
    QLineEdit* txtRemitToCity{};
    QLineEdit* txtRemitToState{};
    QLineEdit* txtRemitToZip{};

    // Terms
    QLineEdit* txtDiscountPerc{};
    QLineEdit* txtDiscountDaysDue{};
    QLineEdit* txtNetDays{};
    QLineEdit* txtTermsDesc{};

    // Line-item grid
    GridColumn txtCatalogNo{};
    GridColumn txtEAN{};
    GridColumn txtDescription{};
    GridColumn txtPackage{};
    GridColumn txtWeights{};
    GridColumn txtQty{};
    GridColumn txtUnit{};
    GridColumn txtUnitPrice{};
    GridColumn txtExtPrice{};
    GridColumn txtQtyShipped{};
    GridColumn txtStatusCode{};

    // Totals
    QLineEdit* txtTotal{};
    QLineEdit* txtTotalShipped{};

    // Shipment details
    QLineEdit* txtShipmentNo{};
    QLineEdit* txtRoutingCode{};
    QLineEdit* txtRoutingDesc{};
    QLineEdit* txtEquipCode{};
    QLineEdit* txtEquipInitial{};
    QLineEdit* txtEquipNo{};
    QLineEdit* txtReleaseNo{};
    QLineEdit* txtBOLNo{};
    QLineEdit* txtShippedDate{};
    QLineEdit* txtEstDeliveryDate{};
    QLineEdit* txtInvoiceNo{};

    // Buttons
    QPushButton* cmdGenerate{};
    QPushButton* cmdClose{};
};

} // namespace kestrane
