// The Generate command: builds one interchange of two 810 invoices from the
// window's fields, writes it beside the program and checks what it wrote.
//
// Every failure ends the command where it happens: the pointer comes back,
// the generation context is released, no file is written (the old file is
// replaced whole or not at all; only a prepared file written in place can be
// left incomplete, and the message then says so) and a message says what
// failed and what to do; the button stays enabled so the clerk can correct
// and press again.
#include "form/FieldText.h"
#include "form/frmKestrane.h"
#include "generate/OutputPlace.h"

#include "edi/ProgramFiles.h"
#include "edi/Validator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace kestrane {

namespace {

// A failure already worded for the clerk.
class GenerateFailure : public std::runtime_error {
public:
    explicit GenerateFailure(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Busy pointer for the guard's lifetime, so every exit restores it.
class BusyPointer {
public:
    BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { Restore(); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
    void Restore()
    {
        if (active_)
            QApplication::restoreOverrideCursor();
        active_ = false;
    }

private:
    bool active_ = true;
};

constexpr const char* kGuidelineFile = edi::kShippedGuidelineFile;
constexpr const char* kOutputFile = "810OUTPUT.x12";

struct FixedElement {
    int position;
    const char* value;
};

// The interchange header, the same in every file; ISA02 and ISA04 stay unset.
constexpr FixedElement kInterchangeHeader[] = {
    {1, "00"}, {3, "00"}, {5, "ZZ"}, {6, "SENDERISA"}, {7, "ZZ"}, {8, "RECEIVERISA"},
    {9, "960807"}, {10, "1548"}, {11, "U"}, {12, "00401"}, {13, "000000020"},
    {14, "0"}, {15, "T"}, {16, ">"},
};

// The functional group header: invoice information from SENDERDEPT.
constexpr FixedElement kGroupHeader[] = {
    {1, "IN"}, {2, "SENDERDEPT"}, {3, "007326879"}, {4, "19960807"},
    {5, "1548"}, {6, "000001"}, {7, "X"}, {8, "004010"},
};

std::string LocalPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString FromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// How the window shows a field: its accessible name ("Bill-to name",
// "Shipped, line 8").
QString FieldName(const QLineEdit* field)
{
    const QString name = field->accessibleName();
    return name.isEmpty() ? field->objectName() : name;
}

// A field's text as a message quotes it: a long one by its start, so the
// message stays short enough to read and to answer.
QString Quoted(const QString& text)
{
    constexpr qsizetype kShown = 32;
    if (text.size() <= kShown)
        return text;
    const qsizetype cut = text.at(kShown - 1).isHighSurrogate() ? kShown - 1 : kShown;
    return text.left(cut) + QChar(0x2026); // an ellipsis
}

// What a delimiter does in an X12 file, in the clerk's words; empty for a
// character that is none of the document's delimiters.
QString DelimiterRole(char c, const edi::EdiDocument& document)
{
    const auto has = [c](const std::string& delimiters) { return delimiters.find(c) != std::string::npos; };
    if (c == '\r' || c == '\n')
        return has(document.SegmentTerminator()) ? QStringLiteral("a line break, which ends segments in an X12 file")
                                                 : QString();
    const QString shown = QStringLiteral("\"%1\"").arg(QChar::fromLatin1(c));
    if (has(document.SegmentTerminator()))
        return shown + QStringLiteral(", which ends segments in an X12 file");
    if (has(document.ElementSeparator()))
        return shown + QStringLiteral(", which separates elements in an X12 file");
    if (has(document.CompositeSeparator()))
        return shown + QStringLiteral(", which separates components in an X12 file");
    return {};
}

// Where text holds a character that shows nothing in a box and has no place
// in an X12 file: a C0 control other than the line breaks (those end segments
// and are refused as delimiters), DEL or a C1 control. -1 when there is none.
qsizetype InvisibleControlAt(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if ((c < 0x20 && c != u'\r' && c != u'\n') || (c >= 0x7F && c <= 0x9F))
            return i;
    }
    return -1;
}

// "IT1(1)\PID\PID" and "IT1\PID\PID" name the same place; the check reports
// first occurrences without a number.
std::string WithoutFirstOccurrences(std::string path)
{
    for (std::size_t at; (at = path.find("(1)")) != std::string::npos;)
        path.erase(at, 3);
    return path;
}

} // namespace

void frmKestrane::cmdGenerate_Click()
{
    bool written = false; // the new file is in place, so no message may say otherwise
    try {
        const QDir folder(m_programFolder);
        const edi::ShippedGuideline shipped = edi::FindShippedGuideline(LocalPath(m_programFolder));
        const std::string guidelinePath = shipped.path.string();
        const QString outputPath = folder.filePath(QString::fromLatin1(kOutputFile));
        if (!ConfirmReplace())
            return;

        BusyPointer busy;
        const QString poNumber = txtPONumber->text();

        objDocument.emplace();
        try {
            objStandard = objDocument->LoadStandard(guidelinePath, 0);
        } catch (const edi::EdiError& e) {
            // Named where it was read: an installed copy reads it from share/kestrane, not beside itself.
            throw GenerateFailure(tr("Kestrane cannot use its guideline: %1\n\nPut an intact copy of %2 "
                                     "into %3 and press Generate again.")
                                      .arg(FromUtf8(e.what()), QString::fromLatin1(kGuidelineFile),
                                           QDir::toNativeSeparators(FromUtf8(shipped.path.parent_path().string()))));
        }

        objDocument->SegmentTerminator("~\r\n");
        objDocument->ElementSeparator("*");
        objDocument->CompositeSeparator(">");

        objInterchange = objDocument->CreateInterchange("X", "004010");

        objSegment = objInterchange.HeaderSegment();
        m_segmentPath = "ISA";
        for (const auto& [position, value] : kInterchangeHeader)
            PutElement(position, value);

        objGroup = objInterchange.CreateGroup("004010");

        objSegment = objGroup.HeaderSegment();
        m_segmentPath = "GS";
        for (const auto& [position, value] : kGroupHeader)
            PutElement(position, value);

        for (const char* controlNumber : {"000000001", "000000002"}) {
            objTransactionSet = objGroup.CreateTransactionSet("810");
            objSegment = objTransactionSet.HeaderSegment();
            objSegment.DataElementValue("329", controlNumber);
            AddInvoiceContent();
        }

        const QString savedPath = SaveOutput(outputPath, shipped.installed);
        const std::string output = LocalPath(savedPath);
        written = true;
        m_written = WrittenInvoice{poNumber, savedPath, QFileInfo(savedPath).lastModified()};
        // The check only reports on a file already in place: its failure is said with the findings.
        QString findings;
        try {
            findings = DescribeFindings(output);
        } catch (const std::exception& e) {
            findings = tr("%1 was written, but it could not be checked: %2")
                           .arg(QString::fromLatin1(kOutputFile), FromUtf8(e.what()));
        }

        busy.Restore();
        // Written anywhere but beside the program, the clerk is told where.
        const QString where = savedPath == outputPath ? QString() : tr("The invoice file was written to %1").arg(savedPath);
        ShowMessage(MessageKind::Information, QStringLiteral("Done"), where, findings);
        ReleaseGenerationContext();
        cmdGenerate->setEnabled(false);
    } catch (const GenerateFailure& e) {
        ReleaseGenerationContext();
        ShowMessage(MessageKind::Warning, FromUtf8(e.what()));
    } catch (const std::exception& e) {
        ReleaseGenerationContext();
        if (written)
            ShowMessage(MessageKind::Warning, tr("%1 was written, but Kestrane could not finish: %2")
                                                  .arg(QString::fromLatin1(kOutputFile), FromUtf8(e.what())));
        else
            ShowMessage(MessageKind::Warning, tr("Kestrane could not build the invoice file: %1\n\nNo file was "
                                                 "written.")
                                                  .arg(FromUtf8(e.what())));
    }
}

QString frmKestrane::SaveOutput(const QString& programOutput, bool installedCopy)
{
    const QString name = QString::fromLatin1(kOutputFile);
    if (!installedCopy) {
        const std::string path = LocalPath(programOutput);
        try {
            if (objDocument->TrySaveAs(path))
                return programOutput;
        } catch (const std::exception& e) {
            throw GenerateFailure(tr("Kestrane could not write the invoice file: %1\n\nAny earlier %2 is unchanged. "
                                     "Correct what is named, or make room on the disk, then press Generate again.")
                                      .arg(FromUtf8(e.what()), name));
        }
        // The folder takes no new file; a file prepared there is written where it stands.
        try {
            if (objDocument->TrySaveInPlace(path))
                return programOutput;
        } catch (const std::exception& e) {
            throw GenerateFailure(tr("Kestrane could not write the invoice file: %1\n\nMake room on the disk, then "
                                     "press Generate again.")
                                      .arg(FromUtf8(e.what())));
        }
    }

    const QString documents = DocumentsOutputFolder();
    if (documents.isEmpty() || !QDir().mkpath(documents))
        throw GenerateFailure(tr("Kestrane cannot write %1 into the program's folder %2, and cannot create the folder "
                                 "\"%3\" in your documents either.\n\nAsk for one of them to be made writable, then "
                                 "press Generate again.")
                                  .arg(name, QDir::toNativeSeparators(m_programFolder),
                                       documents.isEmpty() ? tr("Kestrane") : documents));
    const QString documentsOutput = QDir(documents).filePath(name);
    try {
        objDocument->SaveAs(LocalPath(documentsOutput));
    } catch (const std::exception& e) {
        throw GenerateFailure(tr("Kestrane could not write the invoice file into your documents: %1\n\nAny earlier "
                                 "%2 there is unchanged. Check that \"%3\" can be written and has room, then press "
                                 "Generate again.")
                                  .arg(FromUtf8(e.what()), name, documents));
    }
    return documentsOutput;
}

void frmKestrane::AddInvoiceContent()
{
    SelectSegment("BIG");
    const std::optional<std::string> invoiceDate = DateToYYYYMMDD(txtShippedDate->text().toStdString());
    if (!invoiceDate)
        throw GenerateFailure(tr("%1 \"%2\" is not a month/day/year date.\n\nType it as month/day/year with "
                                 "a four-digit year, for example 12/11/1997, and press Generate again.")
                                  .arg(FieldName(txtShippedDate), Quoted(txtShippedDate->text())));
    PutElement(1, *invoiceDate);
    m_elementFields[{m_segmentPath, 1}] = txtShippedDate;
    PutElement(2, txtInvoiceNo);
    PutElement(4, txtPONumber);

    AddShipTo();
    AddBillTo();
    AddRemitTo();

    SelectSegment("ITD");
    PutElement(1, "01");
    PutElement(2, "3");
    PutElement(3, txtDiscountPerc);
    PutElement(5, txtDiscountDaysDue);
    PutElement(7, txtNetDays);
    PutElement(12, txtTermsDesc);

    SelectSegment("FOB");
    PutElement(1, "PP");

    std::int16_t lineItems = 0;
    for (std::int16_t row = 0; row < kGridRows; ++row) {
        if (IsFilled(txtCatalogNo[row]->text().toStdString())) {
            AddLineItem(row);
            ++lineItems;
        }
    }

    SelectSegment("TDS");
    // A total that could not be computed must not reach the partner as an amount.
    if (txtTotal->text() == QLatin1String(kOverflowText))
        throw GenerateFailure(tr("The invoice total is \"%1\", which cannot be sent as an amount.\n\nCorrect the "
                                 "quantities and unit prices until the total shows a number, then press Generate "
                                 "again.")
                                  .arg(Quoted(txtTotal->text())));
    // TDS01 counts whole cents: the total as its box shows it, rounded as accounting does.
    const std::optional<std::string> cents = TotalToCents(txtTotal->text().toStdString());
    if (!cents)
        throw GenerateFailure(tr("The invoice total \"%1\" is too large to be sent as an amount in cents, which "
                                 "may have at most %2 digits.\n\nCorrect the quantities and unit prices, then press "
                                 "Generate again.")
                                  .arg(Quoted(txtTotal->text()))
                                  .arg(kMaxCentsDigits));
    PutElement(1, *cents);
    m_elementFields[{m_segmentPath, 1}] = txtTotal;

    SelectSegment("CAD");
    PutElement(5, txtRoutingDesc);

    SelectSegment("ISS\\ISS");
    // The box can be typed in, so the word is refused whoever put it there.
    if (txtTotalShipped->text() == QLatin1String(kOverflowText))
        throw GenerateFailure(tr("%1 is \"%2\", which cannot be sent as a number of units.\n\nCorrect the shipped "
                                 "quantities until it shows a number, then press Generate again.")
                                  .arg(FieldName(txtTotalShipped), Quoted(txtTotalShipped->text())));
    PutElement(1, txtTotalShipped);
    PutElement(2, "CA");

    SelectSegment("CTT");
    PutElement(1, IntegerToText(lineItems));
}

void frmKestrane::AddShipTo()
{
    SelectSegment("N1\\N1");
    PutElement(1, "ST");
    PutElement(2, txtShipToName);
    PutElement(3, "9");
    PutElement(4, txtShipToDUNS);
    SelectSegment("N1\\N3");
    PutElement(1, txtShipToAddress);
    SelectSegment("N1\\N4");
    PutElement(1, txtShipToCity);
    PutElement(2, txtShipToState);
    PutElement(3, txtShipToZip);
}

void frmKestrane::AddBillTo()
{
    SelectSegment("N1(2)\\N1");
    PutElement(1, "BT");
    PutElement(2, txtBillToName);
    PutElement(3, "9");
    PutElement(4, txtBillToDUNS);
    SelectSegment("N1(2)\\N3");
    PutElement(1, txtBillToAddress);
    SelectSegment("N1(2)\\N4");
    PutElement(1, txtBillToCity);
    PutElement(2, txtBillToState);
    PutElement(3, txtBillToZip);
}

void frmKestrane::AddRemitTo()
{
    SelectSegment("N1(3)\\N1");
    PutElement(1, "RE");
    PutElement(2, txtRemitToName);
    PutElement(3, "9");
    PutElement(4, txtRemitToID);
    SelectSegment("N1(3)\\N3");
    PutElement(1, txtRemitToAddress);
    SelectSegment("N1(3)\\N4");
    PutElement(1, txtRemitToCity);
    PutElement(2, txtRemitToState);
    PutElement(3, txtRemitToZip);
}

void frmKestrane::AddLineItem(std::int16_t row)
{
    const std::string occurrence = IntegerToText(static_cast<std::int16_t>(row + 1));

    SelectSegment("IT1(" + occurrence + ")\\IT1");
    PutElement(2, txtQtyShipped[row]);
    PutElement(3, txtUnit[row]);
    PutElement(4, txtUnitPrice[row]);
    PutElement(6, "UA");
    PutElement(7, txtEAN[row]);

    SelectSegment("IT1(" + occurrence + ")\\PID\\PID");
    PutElement(1, "F");
    PutElement(5, txtDescription[row]);
}

void frmKestrane::SelectSegment(const std::string& path)
{
    objSegment = objTransactionSet.SegmentAt(path);
    m_segmentPath = WithoutFirstOccurrences(path);
}

void frmKestrane::PutElement(int position, std::string_view value)
{
    objSegment.DataElementValue(position, value);
}

void frmKestrane::PutElement(int position, const QLineEdit* field)
{
    const QString text = field->text();
    if (const qsizetype at = InvisibleControlAt(text); at >= 0)
        throw GenerateFailure(tr("%1 contains an invisible control character (U+%2) at character %3.\n\nRemove it "
                                 "from the field, or clear the field and type it again, then press Generate again.")
                                  .arg(FieldName(field))
                                  .arg(QStringLiteral("%1").arg(text.at(at).unicode(), 4, 16, QLatin1Char('0')).toUpper())
                                  .arg(at + 1));
    const std::string value = text.toStdString();
    try {
        objSegment.DataElementValue(position, value);
    } catch (const edi::EdiError& e) {
        for (const char c : value) {
            const QString role = DelimiterRole(c, *objDocument);
            if (!role.isEmpty())
                throw GenerateFailure(tr("%1 contains %2.\n\nRemove it from the field and press Generate again.")
                                          .arg(FieldName(field), role));
        }
        throw GenerateFailure(tr("%1 cannot go into the invoice: %2").arg(FieldName(field), FromUtf8(e.what())));
    }
    m_elementFields[{m_segmentPath, position}] = field;
}

QString frmKestrane::DescribeFindings(const std::string& outputPath) const
{
    const std::vector<edi::Finding> findings = m_fileCheck(outputPath, objStandard.Model());

    // The file holds the used rows as consecutive IT1 loops; map the k-th back to its row.
    std::vector<std::int16_t> usedRows;
    for (std::int16_t row = 0; row < kGridRows; ++row)
        if (IsFilled(txtCatalogNo[row]->text().toStdString()))
            usedRows.push_back(row);

    QStringList lines;
    for (const edi::Finding& finding : findings) {
        std::string path = finding.path;
        // The IT1 loop is the first step of a line item's path ("IT1(7)\PID\PID").
        const int loop = path.starts_with("IT1") ? edi::LoopOccurrence(path, "IT1") : 0;
        const std::size_t rest = path.find('\\');
        if (loop >= 1 && static_cast<std::size_t>(loop) <= usedRows.size() && rest != std::string::npos) {
            path = WithoutFirstOccurrences("IT1(" + std::to_string(usedRows[static_cast<std::size_t>(loop) - 1] + 1)
                                           + ")" + path.substr(rest));
        }
        QString line = finding.severity == edi::Severity::Error ? tr("Error") : tr("Warning");
        if (!finding.controlNumber.empty())
            line += tr(", invoice set %1").arg(FromUtf8(finding.controlNumber));
        const auto field = m_elementFields.find({path, finding.position});
        if (field != m_elementFields.end())
            line += QStringLiteral(", %1").arg(FieldName(field->second));
        else if (!finding.element.empty())
            line += QStringLiteral(", %1").arg(FromUtf8(finding.element));
        else if (!finding.path.empty())
            line += QStringLiteral(", %1").arg(FromUtf8(finding.path));
        lines << line + QStringLiteral(": ") + FromUtf8(finding.message);
    }
    return lines.join(QLatin1Char('\n'));
}

void frmKestrane::SetFileCheck(FileCheck check)
{
    m_fileCheck = std::move(check);
}

void frmKestrane::ReleaseGenerationContext()
{
    objDocument.reset();
    objStandard = {};
    objInterchange = {};
    objGroup = {};
    objTransactionSet = {};
    objSegment = {};
    m_segmentPath.clear();
    m_elementFields.clear();
}

bool frmKestrane::ConfirmReplace()
{
    if (!m_written || m_written->poNumber == txtPONumber->text())
        return true;
    // A file that is gone, or that another program has written since, is not
    // the invoice this run would lose.
    const QFileInfo file(m_written->path);
    if (!file.exists() || file.lastModified() != m_written->modified)
        return true;
    const auto order = [](const QString& poNumber) {
        return poNumber.isEmpty() ? tr("an order without a PO number") : tr("PO %1").arg(Quoted(poNumber));
    };
    return AskMessage(tr("%1 holds the invoice for %2, written at %3.\n\nReplace it with the invoice for %4?")
                          .arg(QString::fromLatin1(kOutputFile), order(m_written->poNumber),
                               m_written->modified.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")),
                               order(txtPONumber->text())),
                      tr("Replace"));
}

void frmKestrane::ShowMessage(MessageKind kind, const QString& text, const QString& informative,
                              const QString& details)
{
    QMessageBox box(kind == MessageKind::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    QStringLiteral("Kestrane"), text, QMessageBox::Ok, this);
    if (!informative.isEmpty())
        box.setInformativeText(informative);
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.exec();
}

bool frmKestrane::AskMessage(const QString& question, const QString& accept)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Kestrane"), question, QMessageBox::Cancel, this);
    QPushButton* yes = box.addButton(accept, QMessageBox::AcceptRole);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace kestrane
