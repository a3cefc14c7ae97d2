// The invoice window: the program's only window and the only store of the
// invoice, held as the texts of its text boxes.
//
// The constructor creates the controls from one table, fills their default
// texts, sets the focus order and only then connects the notifications, so
// the texts the window starts with fire no Change. From then on every change
// of a quantity, unit price or shipped quantity recomputes, synchronously and
// nested inside the write: txtQty/txtUnitPrice -> UpdateExtPrice(row) ->
// write txtExtPrice(row) -> UpdateTotal(). The Generate command
// (generate/GenerateCommand.h) reads the fields through the window's
// InvoiceForm side and fills the generation context, which the window's
// obj... names reach.
#pragma once

#include "generate/FileCheck.h"
#include "generate/InvoiceForm.h"
#include "partner/AckMatch.h"
#include "partner/PartnerProfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace edi {
class EdiDocument;
class EdiGroup;
class EdiInterchange;
class EdiSegment;
class EdiStandard;
class EdiTransactionSet;
} // namespace edi

namespace kestrane {

namespace partner {
struct SentInterchange;
}

class FieldChecks;
class GenerateCommand;
class PurchaseOrderOpening;
struct InvoiceFields;
struct PurchaseOrder;

class frmKestrane : public QWidget, private InvoiceForm {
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
    // The same for a file named by its bytes as the system takes them (the
    // command line's), whatever their encoding.
    bool UsePartnerGuidelineFile(const std::string& localPath);

    // Starts a new invoice from the buyer's purchase order in the file at
    // path (form/OpenPurchaseOrder.h); of several, the clerk picks one. A
    // file that cannot be read, is not X12 or holds no 850 is refused with a
    // message, and the window stays as it was. A name that Qt could not
    // decode (it holds U+FFFD and names no file) is refused as unreadable.
    // Never throws.
    void OpenPurchaseOrder(const QString& path);
    // The same for a file named by its bytes as the system takes them (the
    // command line's), whatever their encoding.
    void OpenPurchaseOrderFile(const std::string& localPath);

    // The check of the bytes Generate has written (generate/GenerateCommand.h).
    using FileCheck = kestrane::FileCheck;
    void SetFileCheck(FileCheck check);
    // The clock whose local time a partner's envelope carries
    // (generate/GenerateCommand.h), and by which the history tells overdue.
    void SetGenerateClock(std::function<QDateTime()> clock);

    // Trading partners (form/PartnerChoice.cpp). The partner chosen for this
    // window, whose envelope Generate is to use; nullopt for the sample one.
    const std::optional<partner::PartnerProfile>& Partner() const { return partner_; }
    // Chooses profile for this window, not remembered (nullopt: none): the
    // title names it and its guideline joins the checks.
    void ChoosePartner(std::optional<partner::PartnerProfile> profile);
    // At start-up: the partner of --partner (an id, or "none"), else the one
    // last chosen in the dialog, else none. A profile that cannot be read is
    // named in a message and not used.
    void ChooseStartupPartner(const std::optional<QString>& commandLine);

    // The partner's acknowledgments (form/OpenAcknowledgment.cpp). At
    // start-up with a partner: the new files of its inbound folder read, one
    // message when something new was read, and a note of the interchanges
    // overdue for a 997.
    void ReadInboundAtStartup();
    // The clock that dates what is read and decides what is overdue; the
    // system's unless replaced.
    void SetAcknowledgmentClock(std::function<QDateTime()> clock);

    // The sent log (form/SentHistory.cpp). Loads an invoice that was sent
    // back into the window, as a correction or a template: the window as
    // Ctrl+N leaves it, then every field's text the log kept for sent and
    // where each came from (an order's qualifiers and PO101s, so Generate
    // sends them as before); the computed boxes (extended prices, the total)
    // are summed again by the window. Fields the log did not keep stay as
    // Ctrl+N leaves them; the partner stays as chosen and Generate is
    // enabled, so a press asks about the invoice number sent before. The
    // focus goes to the invoice number. Never throws.
    void LoadSentInvoice(const partner::SentInterchange& sent);

private:
    using OrderSource = kestrane::OrderSource;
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

    // The window's keys (form/Shortcuts.cpp): one table that registers every
    // shortcut and that the F1 help lists, so the two cannot disagree.
    struct ShortcutRow;
    static std::span<const ShortcutRow> Shortcuts();
    void RegisterShortcuts();
    // Shows the help (form/HelpWindow.h), created once and brought forward after.
    void ShowHelp();
    QPointer<QDialog> help_;
    // Ctrl+T: the "Trading partners" dialog (form/PartnersDialog.h); what it
    // chooses is this window's partner and is remembered.
    void ShowPartners();
    // Ctrl+H: the "Sent invoices" dialog (form/SentInvoicesDialog.h) of the
    // chosen partner, its statuses at the Generate clock's now; the entry it
    // opens is loaded by LoadSentInvoice.
    void ShowSentInvoices();
    std::optional<partner::PartnerProfile> partner_;

    // Field checks (form/FieldChecks.h): every field that feeds an element
    // is checked against the rules of that element's place, marked while it
    // holds a problem and cleared when it is right. The shipped guideline is
    // read for them when the window opens.
    void LoadCheckGuideline();
    // The enabled fields that make box's text: box itself when enabled, the
    // rows' Qty and Unit Price for an extended price or the invoice total.
    std::vector<QLineEdit*> EnabledFeeders(QLineEdit* box) const;

    // Line-item arithmetic, run from the Change notifications of the grid.
    void UpdateExtPrice(std::int16_t row);
    void UpdateTotal();
    void UpdateTotalShipped();

    // The Generate command and the invoice content, as the form names them;
    // each runs its namesake of generate_.
    void cmdGenerate_Click();
    void AddInvoiceContent();
    void AddShipTo();
    void AddBillTo();
    void AddRemitTo();
    void AddLineItem(std::int16_t row);

    // What Generate reads and gives back (generate/InvoiceForm.h).
    QString FieldText(FieldRef field) const override;
    QString FieldName(FieldRef field) const override;
    const FieldOrigin* OriginOf(FieldRef field) const override;
    std::int16_t GridRows() const override;
    std::vector<FieldRef> AllFields() const override;
    const std::optional<OrderSource>& InvoiceSource() const override;
    std::vector<const edi::Guideline*> PartnerGuidelines() const override;
    const partner::PartnerProfile* ChosenPartner() const override;
    void MarkFileProblems(const std::vector<FieldMark>& marks) override;
    void ShowMessage(MessageKind kind, const QString& text, const QString& informative = {},
                     const QString& details = {}) override;
    bool AskMessage(const QString& question, const QString& accept) override;

    // Writes the texts of a purchase order's fields (form/OpenPurchaseOrder.h)
    // into the window: a new invoice for that order.
    void FillFromPurchaseOrder(const InvoiceFields& invoice);
    // Ctrl+O: asks for the order's file and opens it.
    void ChoosePurchaseOrder();
    // A file that holds a TA1 or a 997 is read as the partner's
    // acknowledgment and said in a message; false for any other file, which
    // the order opening takes.
    bool OpenAcknowledgmentFile(const std::string& localPath);
    // Ctrl+R: the new files of the chosen partner's inbound folder.
    void ReadInbound();
    // Says in one message what came of readings: folder for a scan of it,
    // empty for one file opened.
    void ShowAcknowledgmentReadings(partner::SentLog& log, const std::vector<partner::AckReading>& readings,
                                    const QString& folder);
    // A rejected set shown at the fields: the invoice sent loaded, and each
    // field that fed an AK3/AK4 position marked with the partner's reason.
    void ShowRejectionAtFields(partner::SentLog& log, const partner::SentInterchange& sent,
                               const partner::AcknowledgmentRecord& record);
    std::function<QDateTime()> acknowledgmentClock_;
    // Ctrl+N: a new invoice, the window as the flip of an order leaves it but
    // with no order: the supplier's remit-to stays, the buyer's fields empty.
    void NewInvoice();
    // At start-up with a partner: NewInvoice, with the remit-to block and
    // the terms of the last invoice sent to this partner, else to any (the
    // sent log's field texts). A log that cannot be read is named in a
    // message and the window starts as Ctrl+N leaves it.
    void StartFromSentLog();
    // With a partner chosen, an order whose ISA06 or GS02 is not that
    // partner's receiver asks whether to switch to the partner it names
    // (when a profile matches) or go on; false on Cancel: not opened.
    bool AcceptOrderFrom(const PurchaseOrder& order);
    // With a partner chosen, a purchase order file from that partner, read
    // whole, is answered with a 997 per functional group
    // (generate/OrderAcknowledgment.h); only a failure is said.
    void AcknowledgePurchaseOrders(const std::string& localPath);

    QString programFolder_;

    // Where the invoice on the window comes from; empty for the invoice typed by hand.
    std::optional<OrderSource> orderSource_;
    // Where the texts of boxes came from, set by a flip; a box's entry goes
    // as soon as its text changes.
    std::map<const QLineEdit*, FieldOrigin> origins_;

    // The Generate command, and its generation context by the form's names.
    std::unique_ptr<GenerateCommand> generate_;
    std::optional<edi::EdiDocument>& objDocument;
    edi::EdiStandard& objStandard;
    edi::EdiInterchange& objInterchange;
    edi::EdiGroup& objGroup;
    edi::EdiTransactionSet& objTransactionSet;
    edi::EdiSegment& objSegment;

    // The guidelines of the field checks, apart from the generation context:
    // the shipped one read at start-up (null when it could not be read, which
    // Generate reports), and the partners': the chosen partner's, which goes
    // with it, and the command line's, which stays for the run. Both apply;
    // each is kept with the file it was read from, so that one file named
    // by both is read once.
    struct PartnerGuidelineFile {
        std::string path;
        std::shared_ptr<const edi::Guideline> guideline;
    };
    // The guideline of the file at localPath, shared with the other's when
    // it is the same file; throws edi::EdiError for one that cannot be read
    // or defines no 810.
    std::shared_ptr<const edi::Guideline> ReadPartnerGuideline(const std::string& localPath,
                                                               const PartnerGuidelineFile& other) const;
    void CompileFieldChecks();
    std::shared_ptr<const edi::Guideline> checkGuideline_;
    PartnerGuidelineFile profileGuideline_;
    PartnerGuidelineFile commandLineGuideline_;
    std::unique_ptr<FieldChecks> checks_;
    // Made once the text boxes exist, which it takes drops for.
    std::unique_ptr<PurchaseOrderOpening> opening_;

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
