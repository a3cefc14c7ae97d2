// The Generate command: builds one interchange of two 810 invoices from the
// window's fields, writes it beside the program and checks what it wrote.
//
// Every failure ends the command where it happens: the pointer comes back,
// the generation context is released, no file is written (the old file is
// replaced whole or not at all; only a prepared file written in place can be
// left incomplete, and the message then says so) and a message says what
// failed and what to do; the button stays enabled so the clerk can correct
// and press again.
#include "form/Delimiters.h"
#include "form/FieldMarker.h"
#include "form/FieldText.h"
#include "form/MessageWidth.h"
#include "form/frmKestrane.h"
#include "generate/OutputPlace.h"

#include "edi/ProgramFiles.h"
#include "edi/Validator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace kestrane {

namespace {

// A failure already worded for the clerk.
class GenerateFailure : public std::runtime_error {
public:
    explicit GenerateFailure(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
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
constexpr int kDetailsWidth = 520; // pixels

struct FixedElement {
    int position;
    const char* value;
};

// The interchange header, the same in every file; ISA02 and ISA04 stay unset.
constexpr FixedElement kInterchangeHeader[] = {
    {1, "00"},    {3, "00"}, {5, "ZZ"},     {6, "SENDERISA"},  {7, "ZZ"}, {8, "RECEIVERISA"}, {9, "960807"},
    {10, "1548"}, {11, "U"}, {12, "00401"}, {13, "000000020"}, {14, "0"}, {15, "T"},          {16, ">"},
};

// The functional group header: invoice information from SENDERDEPT.
constexpr FixedElement kGroupHeader[] = {
    {1, "IN"},   {2, "SENDERDEPT"}, {3, "007326879"}, {4, "19960807"},
    {5, "1548"}, {6, "000001"},     {7, "X"},         {8, "004010"},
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

// Shows every label of box as plain text: its texts quote file names, paths
// and what was typed, which must not be read as markup. setTextFormat
// reaches the main text only; the informative text has a label of its own.
void ShowAsPlainText(QMessageBox& box)
{
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
}

} // namespace

// One line of the details: a problem at one place, listed once for both
// invoice sets and both guidelines.
struct frmKestrane::FileProblem {
    edi::Severity severity = edi::Severity::Error;
    QLineEdit* field = nullptr; // the field that fed the element; null where none did
    QString place;              // the field's name, or what the program wrote there
    QString message;
    QStringList sets;      // control numbers of the sets it holds in; empty in the envelope
    bool standard = false; // found with the shipped guideline
    bool partner = false;  // found with the partner's

    QString Line(bool partnerGuideline) const
    {
        QString line = severity == edi::Severity::Error ? tr("Error") : tr("Warning");
        if (!place.isEmpty())
            line += QStringLiteral(", ") + place;
        if (sets.size() > 1)
            line += tr(", both invoice sets");
        else if (sets.size() == 1)
            line += tr(", invoice set %1").arg(sets.front());
        if (partnerGuideline)
            line += standard && partner ? tr(", both guidelines")
                    : partner           ? tr(", partner guideline")
                                        : tr(", shipped guideline");
        return line + QStringLiteral(": ") + message;
    }
};

namespace {

// How many problems there are, and how many of them are marked at a field.
QString ProblemsSummary(std::size_t count, std::size_t marked)
{
    const QString start = frmKestrane::tr("The file was written, but a partner may reject it: ");
    if (count == 1)
        return start
               + (marked ? frmKestrane::tr("1 problem, marked at its field.")
                         : frmKestrane::tr("1 problem, named in the details."));
    if (marked == count)
        return start + frmKestrane::tr("%1 problems, marked at their fields.").arg(count);
    if (marked == 0)
        return start + frmKestrane::tr("%1 problems, named in the details.").arg(count);
    return start
           + (marked == 1 ? frmKestrane::tr("%1 problems, 1 marked at its field and the others named in the details.")
                                .arg(count)
                          : frmKestrane::tr("%1 problems, %2 marked at their fields and the others named in the "
                                            "details.")
                                .arg(count)
                                .arg(marked));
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

} // namespace

void frmKestrane::cmdGenerate_Click()
{
    bool written = false; // the new file is in place, so no message may say otherwise
    try {
        const QDir folder(programFolder_);
        const edi::ShippedGuideline shipped = edi::FindShippedGuideline(LocalPath(programFolder_));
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

        UseInvoiceDelimiters(*objDocument);

        objInterchange = objDocument->CreateInterchange("X", "004010");

        objSegment = objInterchange.HeaderSegment();
        segmentPath_ = edi::SegmentPath().Add("ISA");
        for (const auto& [position, value] : kInterchangeHeader)
            PutElement(position, value);

        objGroup = objInterchange.CreateGroup("004010");

        objSegment = objGroup.HeaderSegment();
        segmentPath_ = edi::SegmentPath().Add("GS");
        for (const auto& [position, value] : kGroupHeader)
            PutElement(position, value);

        for (const char* controlNumber : {"000000001", "000000002"}) {
            objTransactionSet = objGroup.CreateTransactionSet("810");
            objSegment = objTransactionSet.HeaderSegment();
            objSegment.DataElementValue("329", controlNumber);
            setControlNumber_ = controlNumber;
            segmentPath_ = edi::SegmentPath().Add("ST");
            RecordWritten(1);
            RecordWritten(2);
            RecordTrailerControlNumber("ST", 2, "SE");
            AddInvoiceContent();
        }
        setControlNumber_.clear();
        RecordTrailerControlNumber("GS", 6, "GE");
        RecordTrailerControlNumber("ISA", 13, "IEA");

        const QString savedPath = SaveOutput(outputPath, shipped.installed);
        written = true;
        written_ = WrittenInvoice{orderSource_, poNumber, savedPath, QFileInfo(savedPath).lastModified()};
        // The check only reports on a file already in place: its failure is said in the details.
        std::vector<FileProblem> problems;
        QString unchecked;
        try {
            // What the save wrote, made again from the same tree, byte for byte.
            problems = CheckWrittenFile(objDocument->ToX12());
        } catch (const std::exception& e) {
            unchecked = tr("%1 was written, but it could not be checked: %2")
                            .arg(QString::fromLatin1(kOutputFile), FromUtf8(e.what()));
        }

        busy.Restore();
        MarkFileProblems(problems);
        // Written anywhere but beside the program, the clerk is told where.
        const QString where
            = savedPath == outputPath ? QString() : tr("The invoice file was written to %1").arg(savedPath);
        if (problems.empty()) {
            ShowMessage(MessageKind::Information, QStringLiteral("Done"), where, unchecked);
        } else {
            QStringList lines;
            for (const FileProblem& problem : problems)
                lines << problem.Line(partnerGuideline_ != nullptr);
            QString summary
                = ProblemsSummary(problems.size(), static_cast<std::size_t>(std::ranges::count_if(
                                                       problems, [](const FileProblem& p) { return p.field; })));
            if (!where.isEmpty())
                summary += QStringLiteral("\n\n") + where;
            ShowMessage(MessageKind::Warning, QStringLiteral("Done"), summary, lines.join(QLatin1Char('\n')));
        }
        ReleaseGenerationContext();
        // A file with errors is no success: the clerk corrects the marked
        // fields and presses again. Warnings alone do not hold it back.
        cmdGenerate->setEnabled(
            std::ranges::any_of(problems, [](const FileProblem& p) { return p.severity == edi::Severity::Error; }));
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
            // No room, or another program writing or checking the file at this moment.
            throw GenerateFailure(tr("Kestrane could not write the invoice file: %1\n\nDo what is named, or make "
                                     "room on the disk, then press Generate again.")
                                      .arg(FromUtf8(e.what())));
        }
    }

    const QString documents = DocumentsOutputFolder();
    // What the clerk can change is the documents folder or the home; a
    // program's folder (/usr/bin for an installed copy) is no place for an invoice.
    const QString program = QDir::toNativeSeparators(programFolder_);
    if (documents.isEmpty() && !HomeIsKnown()) {
        const QString unwritten = installedCopy
                                      ? tr("Kestrane cannot write %1").arg(name)
                                      : tr("Kestrane cannot write %1 into the program's folder %2").arg(name, program);
        throw GenerateFailure(tr("%1, and has no documents folder to write it into: your home folder is not known "
                                 "(HOME is not set, and your user account names none).\n\nStart Kestrane with HOME "
                                 "set to your home folder, then press Generate again.")
                                  .arg(unwritten));
    }
    if (documents.isEmpty() || !QDir().mkpath(documents)) {
        const QString folder = documents.isEmpty() ? tr("Kestrane") : QDir::toNativeSeparators(documents);
        const QString remedy = tr("Check that your documents folder exists, that you may create folders in it and "
                                  "that the disk has room, then press Generate again.");
        if (installedCopy)
            throw GenerateFailure(tr("Kestrane puts %1 into the folder \"%2\" in your documents, but cannot create "
                                     "it.\n\n%3")
                                      .arg(name, folder, remedy));
        throw GenerateFailure(tr("Kestrane cannot write %1 into the program's folder %2, nor create the folder "
                                 "\"%3\" in your documents.\n\n%4")
                                  .arg(name, program, folder, remedy));
    }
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

void frmKestrane::RemoveAbandonedSaves() const
{
    const QString name = QString::fromLatin1(kOutputFile);
    edi::EdiDocument::RemoveAbandonedSaves(LocalPath(QDir(programFolder_).filePath(name)));
    if (const QString documents = DocumentsOutputFolder(); !documents.isEmpty())
        edi::EdiDocument::RemoveAbandonedSaves(LocalPath(QDir(documents).filePath(name)));
}

void frmKestrane::AddInvoiceContent()
{
    lineItemsWritten_ = 0;
    SelectSegment("BIG");
    const std::optional<std::string> invoiceDate = DateToYYYYMMDD(txtShippedDate->text().toStdString());
    if (!invoiceDate)
        throw GenerateFailure(tr("%1 \"%2\" is not a month/day/year date.\n\nType it as month/day/year with "
                                 "a four-digit year, for example 12/11/1997, and press Generate again.")
                                  .arg(FieldName(txtShippedDate), Quoted(txtShippedDate->text())));
    PutElement(1, *invoiceDate, txtShippedDate);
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
    PutElement(1, *cents, txtTotal);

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
    AddParty(1, "ST", txtShipToName, txtShipToDUNS, txtShipToAddress, txtShipToCity, txtShipToState, txtShipToZip);
}

void frmKestrane::AddBillTo()
{
    AddParty(2, "BT", txtBillToName, txtBillToDUNS, txtBillToAddress, txtBillToCity, txtBillToState, txtBillToZip);
}

void frmKestrane::AddRemitTo()
{
    AddParty(3, "RE", txtRemitToName, txtRemitToID, txtRemitToAddress, txtRemitToCity, txtRemitToState, txtRemitToZip);
}

void frmKestrane::AddParty(std::uint32_t loop, const char* qualifier, QLineEdit* name, QLineEdit* id,
                           QLineEdit* address, QLineEdit* city, QLineEdit* state, QLineEdit* zip)
{
    const auto at = [loop](const char* segment) { return edi::SegmentPath().Add("N1", loop).Add(segment); };
    SelectSegment(at("N1"));
    PutElement(1, qualifier);
    PutElement(2, name);
    PutElement(3, "9"); // the identifier is a DUNS number
    PutElement(4, id);
    SelectSegment(at("N3"));
    PutElement(1, address);
    SelectSegment(at("N4"));
    PutElement(1, city);
    PutElement(2, state);
    PutElement(3, zip);
}

void frmKestrane::AddLineItem(std::int16_t row)
{
    using edi::SegmentPath;
    const auto loop = static_cast<std::uint32_t>(row + 1);
    // The file numbers its IT1 loops in the order they are written, whatever
    // rows they come from; the check's findings name that number.
    const auto written = static_cast<std::uint32_t>(++lineItemsWritten_);
    lineItemRows_.resize(std::max(lineItemRows_.size(), std::size_t{written}));
    lineItemRows_[written - 1] = row;

    SelectSegment(SegmentPath().Add("IT1", loop).Add("IT1"), SegmentPath().Add("IT1", written).Add("IT1"));
    PutElement(2, txtQtyShipped[row]);
    PutElement(3, txtUnit[row]);
    PutElement(4, txtUnitPrice[row]);
    PutElement(6, "UA");
    PutElement(7, txtEAN[row]);

    SelectSegment(SegmentPath().Add("IT1", loop).Add("PID").Add("PID"),
                  SegmentPath().Add("IT1", written).Add("PID").Add("PID"));
    PutElement(1, "F");
    PutElement(5, txtDescription[row]);
}

void frmKestrane::SelectSegment(std::string_view path)
{
    SelectSegment(edi::SegmentPath::Parse(path));
}

void frmKestrane::SelectSegment(const edi::SegmentPath& path, const edi::SegmentPath& inFile)
{
    objTransactionSet.SegmentAt(path.Text(), objSegment);
    segmentPath_ = inFile.Empty() ? path : inFile;
}

void frmKestrane::PutElement(int position, std::string_view value)
{
    objSegment.DataElementValue(position, value);
    fixedValues_[{setControlNumber_, segmentPath_, position}] = std::string(value);
}

void frmKestrane::RecordWritten(int position)
{
    fixedValues_[{setControlNumber_, segmentPath_, position}] = objSegment.DataElementValue(position);
}

void frmKestrane::RecordTrailerControlNumber(const char* header, int position, const char* trailer)
{
    const auto value = fixedValues_.find({setControlNumber_, edi::SegmentPath().Add(header), position});
    if (value != fixedValues_.end())
        fixedValues_[{setControlNumber_, edi::SegmentPath().Add(trailer), 2}] = std::string(value->second);
}

void frmKestrane::PutElement(int position, QLineEdit* field)
{
    const QString text = field->text();
    if (const qsizetype at = InvisibleControlAt(text); at >= 0)
        throw GenerateFailure(
            tr("%1 contains an invisible control character (U+%2) at character %3.\n\nRemove it "
               "from the field, or clear the field and type it again, then press Generate again.")
                .arg(FieldName(field))
                .arg(QStringLiteral("%1").arg(text.at(at).unicode(), 4, 16, QLatin1Char('0')).toUpper())
                .arg(at + 1));
    PutElement(position, text.toStdString(), field);
}

void frmKestrane::PutElement(int position, std::string_view value, QLineEdit* source)
{
    try {
        objSegment.DataElementValue(position, value);
    } catch (const edi::EdiError& e) {
        if (const auto held = objDocument->FindDelimiter(value))
            throw GenerateFailure(tr("%1 contains %2.\n\nRemove it from the field and press Generate again.")
                                      .arg(FieldName(source), DelimiterInWords(*held)));
        throw GenerateFailure(tr("%1 cannot go into the invoice: %2").arg(FieldName(source), FromUtf8(e.what())));
    }
    elementFields_[{segmentPath_, position}] = source;
}

std::vector<frmKestrane::FileProblem> frmKestrane::CheckWrittenFile(const std::string& written) const
{
    std::vector<std::pair<edi::Finding, bool>> findings; // with: found with the partner's guideline
    for (edi::Finding& f : fileCheck_(written, objStandard.Model()))
        findings.emplace_back(std::move(f), false);
    if (partnerGuideline_)
        for (edi::Finding& f : fileCheck_(written, *partnerGuideline_))
            findings.emplace_back(std::move(f), true);
    // In file order, the shipped guideline's first where both find the same.
    std::ranges::stable_sort(findings, [](const auto& a, const auto& b) {
        return std::pair(a.first.line, a.first.column) < std::pair(b.first.line, b.first.column);
    });

    std::vector<FileProblem> problems;
    for (const auto& [finding, partner] : findings) {
        FileProblem problem;
        problem.severity = finding.severity;
        problem.message = FromUtf8(finding.message);
        auto field = elementFields_.find({finding.path, finding.position});
        // A syntax rule's finding may point at a place no field feeds while
        // the clerk's fix is another of its positions: that one is marked.
        for (const edi::ElementPosition& other : finding.rulePositions)
            if (field == elementFields_.end() && other.subPosition == 0)
                field = elementFields_.find({finding.path, other.position});
        if (field != elementFields_.end()) {
            problem.field = field->second;
            problem.place = FieldName(field->second);
        } else if (!finding.path.Empty()) {
            // A place no field feeds: say what the program wrote there.
            const std::string& path = finding.path.Text();
            std::string segment = path.substr(path.rfind('\\') + 1);
            segment = segment.substr(0, segment.find('('));
            QString where
                = finding.element.empty() ? tr("segment %1").arg(FromUtf8(segment)) : FromUtf8(finding.element);
            const std::uint32_t loop = finding.path.LoopOccurrence("IT1");
            if (loop >= 1 && loop <= lineItemRows_.size())
                where += tr(" on line %1").arg(lineItemRows_[loop - 1] + 1);
            const auto fixed = fixedValues_.find({finding.controlNumber, finding.path, finding.position});
            // The trailers' counts are made as the file is written.
            const bool trailer = segment == "SE" || segment == "GE" || segment == "IEA";
            if (finding.position > 0 && fixed != fixedValues_.end())
                problem.place = tr("%1 \"%2\", written by the program, which cannot be changed here")
                                    .arg(where, Quoted(FromUtf8(fixed->second)));
            else if (finding.position > 0 && !trailer)
                problem.place = tr("%1, which the program leaves empty; it cannot be changed here").arg(where);
            else
                problem.place = tr("%1, written by the program, which cannot be changed here").arg(where);
        }

        const auto same = std::ranges::find_if(problems, [&](const FileProblem& p) {
            return p.severity == problem.severity && p.place == problem.place && p.message == problem.message;
        });
        FileProblem& listed = same != problems.end() ? *same : problems.emplace_back(std::move(problem));
        const QString set = FromUtf8(finding.controlNumber);
        if (!set.isEmpty() && !listed.sets.contains(set))
            listed.sets << set;
        (partner ? listed.partner : listed.standard) = true;
    }
    return problems;
}

void frmKestrane::MarkFileProblems(const std::vector<FileProblem>& problems)
{
    std::map<QLineEdit*, QStringList> byField;
    for (const FileProblem& problem : problems)
        if (problem.field)
            byField[problem.field] << problem.Line(partnerGuideline_ != nullptr);

    std::set<QWidget*> candidates;
    for (const auto& [field, lines] : byField) {
        MarkField(field, lines.join(QLatin1Char('\n')));
        for (QLineEdit* feeder : EnabledFeeders(field))
            candidates.insert(feeder);
    }
    for (QWidget* stop : FocusOrder()) {
        if (candidates.contains(stop)) {
            stop->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

void frmKestrane::SetFileCheck(FileCheck check)
{
    fileCheck_ = std::move(check);
}

void frmKestrane::ReleaseGenerationContext()
{
    objDocument.reset();
    objStandard = {};
    objInterchange = {};
    objGroup = {};
    objTransactionSet = {};
    objSegment = {};
    segmentPath_ = {};
    elementFields_.clear();
    fixedValues_.clear();
    lineItemRows_.clear();
}

bool frmKestrane::ConfirmReplace()
{
    // The same order again, by where it came from and by its PO number, is a
    // corrected invoice for it.
    if (!written_ || (written_->source == orderSource_ && written_->poNumber == txtPONumber->text()))
        return true;
    // A file that is gone, or that another program has written since, is not
    // the invoice this run would lose.
    const QFileInfo file(written_->path);
    if (!file.exists() || file.lastModified() != written_->modified)
        return true;
    // Without a PO number, the file it came from is what tells two orders apart.
    const auto order = [](const QString& poNumber, const std::optional<OrderSource>& source) {
        if (!poNumber.isEmpty())
            return tr("PO %1").arg(Quoted(poNumber));
        if (source && !source->fileName.isEmpty())
            return tr("an order without a PO number from %1").arg(source->fileName);
        return tr("an order without a PO number");
    };
    return AskMessage(tr("%1 holds the invoice for %2, written at %3.\n\nReplace it with the invoice for %4?")
                          .arg(QString::fromLatin1(kOutputFile), order(written_->poNumber, written_->source),
                               written_->modified.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")),
                               order(txtPONumber->text(), orderSource_)),
                      tr("Replace"));
}

void frmKestrane::ShowMessage(MessageKind kind, const QString& text, const QString& informative, const QString& details)
{
    QMessageBox box(kind == MessageKind::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    QStringLiteral("Kestrane"), text, QMessageBox::Ok, this);
    if (!informative.isEmpty())
        box.setInformativeText(informative);
    if (!details.isEmpty()) {
        box.setDetailedText(details);
        // Wide enough that a line of the details, a sentence each, reads in one or two lines.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addItem(new QSpacerItem(kDetailsWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                          0, 1, grid->columnCount());
    }
    ShowAsPlainText(box);
    FitMessageBox(box);
    box.exec();
}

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

} // namespace kestrane
