// The Generate command: the interchange built from the invoice map, its
// save, the check of the written file and their messages.
#include "generate/GenerateCommand.h"

#include "form/FieldText.h"
#include "generate/Delimiters.h"
#include "generate/FieldConversion.h"
#include "generate/InvoiceMap.h"
#include "generate/OutboundFile.h"
#include "generate/OutputPlace.h"
#include "partner/PartnerProfile.h"
#include "partner/SentLog.h"

#include "edi/ProgramFiles.h"
#include "edi/Validator.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>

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
    // Holds the message as UTF-8, which FromUtf8 turns back when it is caught. Both generating
    // methods catch this type ahead of std::exception, so the clerk sees the text as it stands,
    // without the "could not build the invoice file" frame that ShowUnfinished puts around other
    // errors.
    explicit GenerateFailure(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// Busy pointer for the guard's lifetime, so every exit restores it.
class BusyPointer {
public:
    // Qt keeps override cursors on a stack: this pushes one and Restore pops one. Copies are
    // forbidden because two guards for one push would pop twice and take off a cursor that
    // somebody else had set.
    BusyPointer() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyPointer() { Restore(); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
    // Called by hand before a message is shown, so the clerk does not face it with a wait cursor.
    // The flag makes the destructor's later call do nothing, which keeps pushes and pops equal.
    void Restore()
    {
        if (active_)
            QGuiApplication::restoreOverrideCursor();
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
    {1, "00"},    {3, "00"}, {5, "ZZ"},     {6, "SENDERISA"},  {7, "ZZ"}, {8, "RECEIVERISA"}, {9, "960807"},
    {10, "1548"}, {11, "U"}, {12, "00401"}, {13, "000000020"}, {14, "0"}, {15, "T"},          {16, ">"},
};

// The functional group header: invoice information from SENDERDEPT.
constexpr FixedElement kGroupHeader[] = {
    {1, "IN"},   {2, "SENDERDEPT"}, {3, "007326879"}, {4, "19960807"},
    {5, "1548"}, {6, "000001"},     {7, "X"},         {8, "004010"},
};

// Paths handed to the edi library take Qt's encoding for file names, whereas texts for messages
// are UTF-8 and come back through FromUtf8. The two are not interchangeable on a system whose file
// names are encoded otherwise.
std::string LocalPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString FromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// One line of the details: a problem at one place, listed once for both
// invoice sets and every guideline.
struct GenerateCommand::FileProblem {
    edi::Severity severity = edi::Severity::Error;
    // Decides where the problem shows up: MarksOf marks only problems with a field, and the
    // summary counts the rest as named in the details.
    std::optional<FieldRef> field; // the field that fed the element; none where none did
    // Also part of what makes two problems the same in ProblemsOf, together with severity and
    // message, so a change to its wording can join or split entries.
    QString place;                 // the field's name, or what the program wrote there
    QString message;
    QStringList sets;      // control numbers of the sets it holds in; empty in the envelope
    // This and partner are not exclusive: ProblemsOf sets both on one entry when the shipped
    // guideline and a partner's find the same thing.
    bool standard = false; // found with the shipped guideline
    bool partner = false;  // found with a partner's

    // Builds one line from the parts that apply, for example "Error, PO Number, both invoice sets,
    // shipped guideline: " and the message. The guideline is named only when partnerGuideline says
    // that a partner's was checked as well; otherwise there is just one it could be. More than one
    // set can be worded as both, because Generate writes two and a partner's press one.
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
    // Callers come here only with at least one problem, and marked is at most count. The single
    // problem is settled first, so the wordings after it can use the plural; three problems of
    // which one has a field give "3 problems, 1 marked at its field and the others named in the
    // details."
    const QString start = GenerateCommand::tr("The file was written, but a partner may reject it: ");
    if (count == 1)
        return start
               + (marked ? GenerateCommand::tr("1 problem, marked at its field.")
                         : GenerateCommand::tr("1 problem, named in the details."));
    if (marked == count)
        return start + GenerateCommand::tr("%1 problems, marked at their fields.").arg(count);
    if (marked == 0)
        return start + GenerateCommand::tr("%1 problems, named in the details.").arg(count);
    return start
           + (marked == 1
                  ? GenerateCommand::tr("%1 problems, 1 marked at its field and the others named in the details.")
                        .arg(count)
                  : GenerateCommand::tr("%1 problems, %2 marked at their fields and the others named in the "
                                        "details.")
                        .arg(count)
                        .arg(marked));
}

// Where text holds a character that shows nothing in a box and has no place
// in an X12 file: a C0 control other than the line breaks (those end segments
// and are refused as delimiters), DEL or a C1 control. -1 when there is none.
qsizetype InvisibleControlAt(const QString& text)
{
    // Gives an index in UTF-16 units, counted from 0; the caller adds 1 for the clerk. A tab
    // (0x09) counts as invisible here, while a carriage return or line feed passes on to the
    // delimiter check in PutElement.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if ((c < 0x20 && c != u'\r' && c != u'\n') || (c >= 0x7F && c <= 0x9F))
            return i;
    }
    return -1;
}

} // namespace

// The validator and the system clock are only defaults, replaced through SetFileCheck and
// SetClock. The document and the other objects of a generation are not made here but on each
// press.
GenerateCommand::GenerateCommand(InvoiceForm& form, QString programFolder)
    : form_(form)
    , programFolder_(std::move(programFolder))
    , fileCheck_([](const std::string& written, const edi::Guideline& guideline) {
        // The output file's name goes along as a label for the text; what is checked are the bytes
        // in written.
        return edi::ValidateText(written, guideline, kOutputFile);
    })
    , clock_([] { return QDateTime::currentDateTime(); })
{
}

// Replaces any document from before with a fresh one, so delimiters, interchange and segments must
// all be set up after this call. Only an EdiError is reworded for the clerk; other exceptions go
// on to the caller as they are.
void GenerateCommand::LoadShippedStandard(const std::filesystem::path& path)
{
    objDocument.emplace();
    try {
        objStandard = objDocument->LoadStandard(path.string(), 0);
    } catch (const edi::EdiError& e) {
        // Named where it was read: an installed copy reads it from share/kestrane, not beside itself.
        throw GenerateFailure(tr("Kestrane cannot use its guideline: %1\n\nPut an intact copy of %2 "
                                 "into %3 and press Generate again.")
                                  .arg(FromUtf8(e.what()), QString::fromLatin1(kGuidelineFile),
                                       QDir::toNativeSeparators(FromUtf8(path.parent_path().string()))));
    }
}

// True means that problems of error severity were found, false that the file was written with
// warnings at most or with none. No value means that the press was declined or ended in a failure,
// which may also have come after the file was written. With a chosen partner, true means that
// nothing was written at all.
std::optional<bool> GenerateCommand::Generate()
{
    // A chosen partner takes the press over completely: ConfirmReplace is not asked and the file
    // in the program's folder is not touched, since that path writes into the partner's outbound
    // folder under a name of its own.
    if (const partner::PartnerProfile* profile = form_.ChosenPartner())
        return GenerateForPartner(*profile);
    bool written = false; // the new file is in place, so no message may say otherwise
    try {
        const QDir folder(programFolder_);
        const edi::ShippedGuideline shipped = edi::FindShippedGuideline(LocalPath(programFolder_));
        const QString outputPath = folder.filePath(QString::fromLatin1(kOutputFile));
        if (!ConfirmReplace())
            return std::nullopt;

        BusyPointer busy;
        const QString poNumber = form_.FieldText({kPONumberField});

        LoadShippedStandard(shipped.path);

        UseInvoiceDelimiters(*objDocument);

        objInterchange = objDocument->CreateInterchange("X", "004010");

        // objSegment and segmentPath_ have to be moved together. PutElement writes into the first
        // but records the value under the second, so a stale path would make a later finding name
        // the wrong place.
        objSegment = objInterchange.HeaderSegment();
        segmentPath_ = edi::SegmentPath().Add("ISA");
        for (const auto& [position, value] : kInterchangeHeader)
            PutElement(position, value);

        objGroup = objInterchange.CreateGroup("004010");

        objSegment = objGroup.HeaderSegment();
        segmentPath_ = edi::SegmentPath().Add("GS");
        for (const auto& [position, value] : kGroupHeader)
            PutElement(position, value);

        // Both sets are filled from the same fields and differ in their control number. A mistake
        // in a field is therefore found twice, and ProblemsOf joins the two findings into one
        // entry that lists both sets.
        for (const char* controlNumber : {"000000001", "000000002"})
            AddInvoiceSet(controlNumber);
        // AddInvoiceSet has emptied setControlNumber_ by now, as is right for values that belong
        // to the envelope and to no set. GS06 is noted as the value of GE02 here, and ISA13 as
        // that of IEA02 below.
        RecordTrailerControlNumber("GS", 6, "GE");
        RecordTrailerControlNumber("ISA", 13, "IEA");

        const QString savedPath = SaveOutput(outputPath, shipped.installed);
        written = true;
        // Recorded before the check, so a check that throws still leaves ConfirmReplace knowing
        // whose invoice the file holds. The modification time is taken right after the save, to
        // tell later whether another program has written the file since.
        written_ = WrittenInvoice{form_.InvoiceSource(), poNumber, savedPath, QFileInfo(savedPath).lastModified()};
        // The check only reports on a file already in place: its failure is said in the details.
        std::vector<FileProblem> problems;
        QString unchecked;
        try {
            // What the save wrote, made again from the same tree, byte for byte.
            problems = CheckWrittenFile(objDocument->ToX12());
        } catch (const std::exception& e) {
            // problems stays empty in this case, so the clerk gets the plain "Done" with this text
            // in the details, and the press returns false.
            unchecked = tr("%1 was written, but it could not be checked: %2")
                            .arg(QString::fromLatin1(kOutputFile), FromUtf8(e.what()));
        }

        busy.Restore();
        form_.MarkFileProblems(MarksOf(problems));
        // Written anywhere but beside the program, the clerk is told where.
        const QString where
            = savedPath == outputPath ? QString() : tr("The invoice file was written to %1").arg(savedPath);
        if (problems.empty()) {
            form_.ShowMessage(MessageKind::Information, QStringLiteral("Done"), where, unchecked);
        } else {
            QStringList lines;
            for (const FileProblem& problem : problems)
                lines << problem.Line(!form_.PartnerGuidelines().empty());
            QString summary = ProblemsSummary(problems.size(),
                                              static_cast<std::size_t>(std::ranges::count_if(
                                                  problems, [](const FileProblem& p) { return p.field.has_value(); })));
            if (!where.isEmpty())
                summary += QStringLiteral("\n\n") + where;
            form_.ShowMessage(MessageKind::Warning, QStringLiteral("Done"), summary, lines.join(QLatin1Char('\n')));
        }
        // Must come after CheckWrittenFile, which looks findings up in the maps cleared here. The
        // problems own their texts and fields, so the result below can still be worked out from
        // them.
        ReleaseGenerationContext();
        // A file with errors is no success: the clerk corrects the marked
        // fields and presses again. Warnings alone do not hold it back.
        return std::ranges::any_of(problems, [](const FileProblem& p) { return p.severity == edi::Severity::Error; });
    } catch (const GenerateFailure& e) {
        ReleaseGenerationContext();
        form_.ShowMessage(MessageKind::Warning, FromUtf8(e.what()), {}, {});
    } catch (const std::exception& e) {
        // The failure types worded for the clerk were caught above; what arrives here is anything
        // else. The flag picks the wording, because "No file was written" would be untrue once
        // SaveOutput has returned.
        ShowUnfinished(written ? tr("%1 was written").arg(QString::fromLatin1(kOutputFile)) : QString(), e);
    }
    return std::nullopt;
}

// written is the start of a sentence such as "810OUTPUT.x12 was written", or empty when no file is
// in place. The generation's state is released before the message, so nothing of it stays around
// while the message is shown.
void GenerateCommand::ShowUnfinished(const QString& written, const std::exception& failure)
{
    ReleaseGenerationContext();
    const QString what = FromUtf8(failure.what());
    form_.ShowMessage(MessageKind::Warning,
                      written.isEmpty()
                          ? tr("Kestrane could not build the invoice file: %1\n\nNo file was written.").arg(what)
                          : tr("%1, but Kestrane could not finish: %2").arg(written, what),
                      {}, {});
}

// Tries up to three ways in turn: a new file in the program's folder, the existing file there
// written in place, then the documents folder. An installed copy goes straight to the last. The
// path returned is where the file really is, and Generate compares it with the one it asked for to
// decide whether the clerk must be told the place.
QString GenerateCommand::SaveOutput(const QString& programOutput, bool installedCopy)
{
    const QString name = QString::fromLatin1(kOutputFile);
    if (!installedCopy) {
        const std::string path = LocalPath(programOutput);
        try {
            // False and an exception mean different things here. False says this way is not open
            // and the next one is tried; an exception is a failure the clerk has to deal with, so
            // it ends the save without going on to the documents folder.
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
    // Asked before the general case below, which an empty documents path would also match. Advice
    // to check the documents folder does not help when the home folder itself is unknown, so this
    // case names HOME instead.
    if (documents.isEmpty() && !HomeIsKnown()) {
        const QString unwritten = installedCopy
                                      ? tr("Kestrane cannot write %1").arg(name)
                                      : tr("Kestrane cannot write %1 into the program's folder %2").arg(name, program);
        throw GenerateFailure(tr("%1, and has no documents folder to write it into: your home folder is not known "
                                 "(HOME is not set, and your user account names none).\n\nStart Kestrane with HOME "
                                 "set to your home folder, then press Generate again.")
                                  .arg(unwritten));
    }
    // mkpath also succeeds when the folder is already there, so this creates it on the first save
    // and passes on later ones. The folder has to exist before SaveAs is given a path inside it.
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
        // The last place there is, so unlike the attempts above there is no falling through: the
        // save either succeeds or ends the press with a message.
        objDocument->SaveAs(LocalPath(documentsOutput));
    } catch (const std::exception& e) {
        throw GenerateFailure(tr("Kestrane could not write the invoice file into your documents: %1\n\nAny earlier "
                                 "%2 there is unchanged. Check that \"%3\" can be written and has room, then press "
                                 "Generate again.")
                                  .arg(FromUtf8(e.what()), name, documents));
    }
    return documentsOutput;
}

// Covers the two places that SaveOutput can write to, under the same file name, and skips the
// second when no documents folder is known. A new place in SaveOutput needs its line here as well.
void GenerateCommand::RemoveAbandonedSaves() const
{
    const QString name = QString::fromLatin1(kOutputFile);
    edi::EdiDocument::RemoveAbandonedSaves(LocalPath(QDir(programFolder_).filePath(name)));
    if (const QString documents = DocumentsOutputFolder(); !documents.isEmpty())
        edi::EdiDocument::RemoveAbandonedSaves(LocalPath(QDir(documents).filePath(name)));
}

// Runs once for each set, so the counters start over each time. Without that, with three used
// lines, the second set would number its lines from 4 and give a line count of 6. The summary has
// to come last, since its line count reads lineItemsWritten_ after the lines have been added.
void GenerateCommand::AddInvoiceContent()
{
    lineItemsWritten_ = 0;
    partyLoopsWritten_ = 0;
    repeatsWritten_.clear();
    PutMapRows(MapPart::Heading);

    AddShipTo();
    AddBillTo();
    AddRemitTo();

    PutMapRows(MapPart::Terms);

    for (std::int16_t row = 0; row < form_.GridRows(); ++row)
        if (IsFilled(form_.FieldText({kLineUsedField, row}).toStdString()))
            AddLineItem(row);

    PutMapRows(MapPart::Summary);
}

// setControlNumber_ is set before anything is recorded, so that the program's values are kept
// apart for each set, and emptied again at the end. The ST elements are not put through
// PutElement, so RecordWritten reads them back from the segment; ST02 must be recorded before its
// value can be noted for SE02.
void GenerateCommand::AddInvoiceSet(const char* controlNumber)
{
    objTransactionSet = objGroup.CreateTransactionSet("810");
    objSegment = objTransactionSet.HeaderSegment();
    objSegment.DataElementValue("329", controlNumber);
    setControlNumber_ = controlNumber;
    segmentPath_ = edi::SegmentPath().Add("ST");
    RecordWritten(1);
    RecordWritten(2);
    RecordTrailerControlNumber("ST", 2, "SE");
    AddInvoiceContent();
    setControlNumber_.clear();
}

void GenerateCommand::AddShipTo()
{
    PutMapRows(MapPart::ShipTo);
}

void GenerateCommand::AddBillTo()
{
    PutMapRows(MapPart::BillTo);
}

void GenerateCommand::AddRemitTo()
{
    PutMapRows(MapPart::RemitTo);
}

void GenerateCommand::AddLineItem(std::int16_t row)
{
    // The file numbers its IT1 loops in the order they are written, whatever
    // rows they come from; the check's findings name that number.
    const auto written = static_cast<std::uint32_t>(++lineItemsWritten_);
    lineItemRows_.resize(std::max(lineItemRows_.size(), std::size_t{written}));
    lineItemRows_[written - 1] = row;
    PutMapRows(MapPart::LineItem, row);
}

namespace {

bool IsParty(MapPart part)
{
    return part == MapPart::ShipTo || part == MapPart::BillTo || part == MapPart::RemitTo;
}

} // namespace

// Fields outside the grid get row -1 whatever row is passed, so the same field gives the same key
// in the form's lookups and in the maps here. The result names a field only where the map row is
// fed by one; for a literal, value is the text to write.
FieldRef GenerateCommand::FieldOf(const MapRow& place, std::int16_t row)
{
    return {place.value, place.part == MapPart::LineItem ? row : std::int16_t{-1}};
}

bool GenerateCommand::Holds(FieldRef field) const
{
    // A blank is what was typed: written, and the check says what is wrong with it.
    return !form_.FieldText(field).isEmpty();
}

// Gives the unit only when every used line has the same one: EA and EA give EA, while EA and CA
// give nothing. A used line without a unit gives nothing either, and so does a form with no used
// line.
std::optional<std::string> GenerateCommand::LinesUnit() const
{
    std::optional<std::string> unit;
    for (std::int16_t row = 0; row < form_.GridRows(); ++row) {
        if (!IsFilled(form_.FieldText({kLineUsedField, row}).toStdString()))
            continue;
        const std::string text = form_.FieldText({"txtUnit", row}).toStdString();
        if (!IsFilled(text) || (unit && *unit != text))
            return std::nullopt;
        unit = text;
    }
    return unit;
}

bool GenerateCommand::Active(const MapRow& place) const
{
    return !place.partnerOnly || form_.ChosenPartner() != nullptr;
}

// Settles in order: a segment whose rows are all for partners is left out when none is chosen; the
// head of a party's loop and a segment with a conditional row are written; one that needs a common
// unit is left out when the lines have none. After that it depends on whether any of its active
// fields holds something.
bool GenerateCommand::WritesSegment(std::span<const MapRow> rows, std::int16_t row, bool loopHead) const
{
    // What a used line or a required segment lacks is marked at its field.
    if (std::ranges::none_of(rows, [this](const MapRow& place) { return Active(place); }))
        return false;
    if (loopHead || std::ranges::any_of(rows, [](const MapRow& place) { return place.when != MapCondition::Always; }))
        return true;
    if (std::ranges::any_of(rows, [](const MapRow& place) { return place.source == ValueSource::LinesUnit; })
        && !LinesUnit())
        return false;
    bool fed = false;
    for (const MapRow& place : rows) {
        if (!place.FromField() || !Active(place))
            continue;
        if (Holds(FieldOf(place, row)))
            return true;
        fed = true;
    }
    // fed is true when at least one field was looked at and all of them were empty, and then the
    // segment is left out. A segment made of fixed values alone has no field to ask, so it is
    // written.
    return !fed;
}

// Treats neighbouring map rows with the same segment text as one segment, so the rows of a segment
// must stand together in the map. Split up, they would be handled as two segments, each judged and
// selected on its own.
void GenerateCommand::PutMapRows(MapPart part, std::int16_t row)
{
    const std::span<const MapRow> rows = MapRowsOf(part);
    const bool party = IsParty(part);
    if (party) {
        // A party none of whose boxes holds anything is left out whole; the
        // loops after it move up.
        if (std::ranges::none_of(rows,
                                 [&](const MapRow& place) { return place.FromField() && Holds(FieldOf(place, row)); }))
            return;
        // Counts only parties that are written, and the count becomes the N1 loop number. A party
        // mapped to loop 2 takes loop 1 when the one before it was left out, so the loops have no
        // gap.
        ++partyLoopsWritten_;
    }
    for (std::size_t first = 0; first < rows.size();) {
        std::size_t end = first + 1;
        while (end < rows.size() && rows[end].segment == rows[first].segment)
            ++end;
        const std::span<const MapRow> segment = rows.subspan(first, end - first);
        const bool loopHead = party && first == 0;
        // Moved on before the test below, whose continue would otherwise come back to the same
        // segment for ever.
        first = end;
        if (!WritesSegment(segment, row, loopHead))
            continue;
        const std::string_view path = segment.front().segment;
        // A line has two addresses. The document is asked by the form's row, while segmentPath_
        // takes the number the loop gets in the file, as findings name that one. With rows 0 and 2
        // used, the second line is loop 3 in the document and loop 2 in a finding.
        if (part == MapPart::LineItem)
            SelectSegment(LinePath(path, static_cast<std::uint32_t>(row + 1)),
                          LinePath(path, static_cast<std::uint32_t>(lineItemsWritten_)));
        else if (!party && path.find('(') != std::string_view::npos) {
            // A repeat of a segment (the second REF) moves up when the ones before it are left out.
            const std::string_view name = path.substr(0, path.find('('));
            // The number in the map is dropped and the next free one taken. If the unnumbered REF
            // was written, its count is 1 and this one becomes 2; if it was left out, this one
            // becomes 1.
            SelectSegment(edi::SegmentPath().Add(name, ++repeatsWritten_[std::string(name)]));
        } else if (const edi::SegmentPath& mapped = MapPathOf(segment.front());
                   !party || mapped.LoopOccurrence("N1") == static_cast<std::uint32_t>(partyLoopsWritten_))
            SelectSegment(mapped);
        else
            SelectSegment(LinePath(path, static_cast<std::uint32_t>(partyLoopsWritten_)));
        // Starts over for each segment; the PutElement overloads set it as soon as a value that is
        // not empty goes in.
        segmentHasData_ = false;
        for (const MapRow& place : segment)
            if (Active(place))
                PutMapRow(place, row);
        // A segment without a number in its path counts as an occurrence too, so that a numbered
        // repeat of it further on takes the next place and does not write over it.
        if (!party && part != MapPart::LineItem && path.find('(') == std::string_view::npos)
            ++repeatsWritten_[std::string(path)];
        // A used line with nothing in a segment: the fix is any of its fields.
        if (!segmentHasData_)
            for (const MapRow& place : segment)
                if (place.FromField()) {
                    // Keeps the first field of the segment, and emplace leaves an entry from an
                    // earlier set alone. ProblemsOf falls back on it for a finding in this segment
                    // when no element there is tied to a field.
                    emptySegments_.emplace(segmentPath_, FieldOf(place, row));
                    break;
                }
    }
}

// Puts one map row into the segment PutMapRows has selected, so SelectSegment must have run. A
// return without a put leaves the element unset. A GenerateFailure from here ends the whole build,
// and since the building comes before the saving, no file has been touched by then.
void GenerateCommand::PutMapRow(const MapRow& place, std::int16_t row)
{
    const FieldRef field = FieldOf(place, row);
    // What only a partner is sent goes in only when its field holds a value.
    if (place.partnerOnly && place.FromField() && !Holds(field))
        return;
    switch (place.source) {
    case ValueSource::OrderLine: {
        // Only a line that came from an order with a line number of its own has something to send
        // here; for a line typed by hand the element stays unset.
        const FieldOrigin* origin = form_.OriginOf(field);
        if (origin && !origin->lineNumber.empty())
            PutElement(place.position, origin->lineNumber, field);
        return;
    }
    case ValueSource::Literal:
        PutElement(place.position, place.value);
        return;
    case ValueSource::LineCount:
        PutElement(place.position, IntegerToText(static_cast<std::int16_t>(lineItemsWritten_)));
        return;
    case ValueSource::LinesUnit:
        PutElement(place.position, LinesUnit().value_or(std::string()));
        return;
    case ValueSource::IdQualifier: {
        // Written with its id or not at all; a finding there is the id's.
        if (!Holds(field))
            return;
        // The qualifier that came with the id from the order goes before the one in the map, so an
        // id is sent back under the kind it arrived with. The map's code serves ids that have no
        // such origin.
        const FieldOrigin* origin = form_.OriginOf(field);
        const std::string code = origin && !origin->qualifier.empty() ? origin->qualifier : std::string(place.code);
        PutElement(place.position, code, field);
        return;
    }
    case ValueSource::Field:
        PutElement(place.position, field);
        return;
    // Reached by the sources whose text has to be converted or refused first: the date, the cents
    // and the units.
    default: {
        const ConvertedText converted = ConvertFieldText(place.source, form_.FieldName(field), form_.FieldText(field));
        if (!converted.value)
            throw GenerateFailure(converted.message);
        if (place.source == ValueSource::Units)
            PutElement(place.position, field); // a count goes in as typed
        else
            PutElement(place.position, *converted.value, field);
    }
    }
}

// Two paths because the document and the written file may number a loop differently. path finds
// the segment in the document; inFile is what records and findings use, and when it is empty both
// are the same.
void GenerateCommand::SelectSegment(const edi::SegmentPath& path, const edi::SegmentPath& inFile)
{
    objTransactionSet.SegmentAt(path.Text(), objSegment);
    segmentPath_ = inFile.Empty() ? path : inFile;
}

// For values the program supplies. They are recorded by set, place and position, so that a finding
// there can quote what was written; putting the same position again, as a partner's press does
// with the control numbers, replaces the record.
void GenerateCommand::PutElement(int position, std::string_view value)
{
    objSegment.DataElementValue(position, value);
    segmentHasData_ = segmentHasData_ || !value.empty();
    fixedValues_[{setControlNumber_, segmentPath_, position}] = std::string(value);
}

// Reads a value back that the document or a direct put has placed in the segment. Without the
// record, ProblemsOf would say of such an element that the program leaves it empty.
void GenerateCommand::RecordWritten(int position)
{
    fixedValues_[{setControlNumber_, segmentPath_, position}] = objSegment.DataElementValue(position);
}

// The trailers are made as the file is written and never selected here, so the control number they
// repeat is noted from the header's record. The header must have been recorded first under the
// same setControlNumber_; otherwise nothing is noted and a finding there is worded without a
// value.
void GenerateCommand::RecordTrailerControlNumber(const char* header, int position, const char* trailer)
{
    const auto value = fixedValues_.find({setControlNumber_, edi::SegmentPath().Add(header), position});
    if (value != fixedValues_.end())
        fixedValues_[{setControlNumber_, edi::SegmentPath().Add(trailer), 2}] = std::string(value->second);
}

// For a field sent as typed. The check comes first because such a character cannot be seen in the
// box, so the message gives its code and place: a tab as the third character is reported as U+0009
// at character 3.
void GenerateCommand::PutElement(int position, FieldRef field)
{
    const QString text = form_.FieldText(field);
    if (const qsizetype at = InvisibleControlAt(text); at >= 0)
        throw GenerateFailure(
            tr("%1 contains an invisible control character (U+%2) at character %3.\n\nRemove it "
               "from the field, or clear the field and type it again, then press Generate again.")
                .arg(form_.FieldName(field))
                .arg(QStringLiteral("%1").arg(text.at(at).unicode(), 4, 16, QLatin1Char('0')).toUpper())
                .arg(at + 1));
    PutElement(position, text.toStdString(), field);
}

// For a value that a field supplies, so that a refusal can name the field. When the document
// refuses the value, a delimiter in it is looked for first, as the clerk can act on "contains" and
// the character more easily than on the library's own text.
void GenerateCommand::PutElement(int position, std::string_view value, FieldRef source)
{
    try {
        objSegment.DataElementValue(position, value);
        segmentHasData_ = segmentHasData_ || !value.empty();
    } catch (const edi::EdiError& e) {
        if (const auto held = objDocument->FindDelimiter(value))
            throw GenerateFailure(tr("%1 contains %2.\n\nRemove it from the field and press Generate again.")
                                      .arg(form_.FieldName(source), DelimiterInWords(*held)));
        throw GenerateFailure(tr("%1 cannot go into the invoice: %2").arg(form_.FieldName(source), FromUtf8(e.what())));
    }
    // Recorded only after the put has succeeded, and without the set's control number: both sets
    // are fed by the same fields at the same places, so one entry answers findings from either.
    elementFields_[{segmentPath_, position}] = source;
}

// Runs the same bytes through the shipped guideline and then through each partner guideline the
// form gives, and keeps beside each finding which kind it came from. It must run before
// ReleaseGenerationContext, because it needs objStandard and the maps filled while the set was
// built.
std::vector<GenerateCommand::FileProblem> GenerateCommand::CheckWrittenFile(const std::string& written) const
{
    std::vector<std::pair<edi::Finding, bool>> findings; // with: found with a partner's guideline
    for (edi::Finding& f : fileCheck_(written, objStandard.Model()))
        findings.emplace_back(std::move(f), false);
    for (const edi::Guideline* partner : form_.PartnerGuidelines())
        for (edi::Finding& f : fileCheck_(written, *partner))
            findings.emplace_back(std::move(f), true);
    // In file order, the shipped guideline's first where both find the same.
    std::ranges::stable_sort(findings, [](const auto& a, const auto& b) {
        return std::pair(a.first.line, a.first.column) < std::pair(b.first.line, b.first.column);
    });
    return ProblemsOf(findings);
}

// Turns findings, which speak of segments and positions, into problems that speak of the form.
// Each finding is tied to a field if one can be found, else described by what the program wrote
// there, and then joined with an equal problem already listed. The order of the findings is kept,
// by the first of each kind.
std::vector<GenerateCommand::FileProblem>
GenerateCommand::ProblemsOf(const std::vector<std::pair<edi::Finding, bool>>& findings) const
{
    std::vector<FileProblem> problems;
    for (const auto& [finding, partner] : findings) {
        FileProblem problem;
        problem.severity = finding.severity;
        problem.message = FromUtf8(finding.message);
        // The closest match is tried first: the field that fed this very element, then one that
        // fed another position of the same syntax rule, and last the field noted for a segment
        // that went out with no data.
        auto field = elementFields_.find({finding.path, finding.position});
        // A syntax rule's finding may point at a place no field feeds while
        // the clerk's fix is another of its positions: that one is marked.
        for (const edi::ElementPosition& other : finding.rulePositions)
            if (field == elementFields_.end() && other.subPosition == 0)
                field = elementFields_.find({finding.path, other.position});
        std::optional<FieldRef> fed;
        if (field != elementFields_.end())
            fed = field->second;
        else if (const auto empty = emptySegments_.find(finding.path); empty != emptySegments_.end())
            fed = empty->second;
        if (fed) {
            problem.field = *fed;
            problem.place = form_.FieldName(*fed);
        } else if (!finding.path.Empty()) {
            // A place no field feeds: say what the program wrote there.
            const std::string& path = finding.path.Text();
            // Takes the last part of the path without its repeat number: IT1(2)\REF(3) gives REF.
            // In a path with no backslash rfind gives npos, and adding 1 wraps it to 0, so the
            // whole text is kept.
            std::string segment = path.substr(path.rfind('\\') + 1);
            segment = segment.substr(0, segment.find('('));
            QString where
                = finding.element.empty() ? tr("segment %1").arg(FromUtf8(segment)) : FromUtf8(finding.element);
            // The loop number counts lines in the file, so lineItemRows_ turns it back into the
            // form's row, and 1 is added for the clerk. The bounds matter, since a finding outside
            // the line loops, or in a loop the form did not write, has no row to name.
            const std::uint32_t loop = finding.path.LoopOccurrence("IT1");
            if (loop >= 1 && loop <= lineItemRows_.size())
                where += tr(" on line %1").arg(lineItemRows_[loop - 1] + 1);
            const auto fixed = fixedValues_.find({finding.controlNumber, finding.path, finding.position});
            // The trailers' counts are made as the file is written.
            const bool trailer = segment == "SE" || segment == "GE" || segment == "IEA";
            // Quotes the recorded value when there is one. An element with no record was left
            // empty, except in a trailer, whose values arise during writing; there, and for a
            // finding on a whole segment, only the place is named.
            if (finding.position > 0 && fixed != fixedValues_.end())
                problem.place = tr("%1 \"%2\", written by the program, which cannot be changed here")
                                    .arg(where, Quoted(FromUtf8(fixed->second)));
            else if (finding.position > 0 && !trailer)
                problem.place = tr("%1, which the program leaves empty; it cannot be changed here").arg(where);
            else
                problem.place = tr("%1, written by the program, which cannot be changed here").arg(where);
        }

        // The set and the guideline are left out of the comparison on purpose: a finding that
        // differs in these alone is the same problem for the clerk. It is added to the entry's
        // sets and flags below and takes no line of its own.
        const auto same = std::ranges::find_if(problems, [&](const FileProblem& p) {
            return p.severity == problem.severity && p.place == problem.place && p.message == problem.message;
        });
        FileProblem& listed = same != problems.end() ? *same : problems.emplace_back(std::move(problem));
        const QString set = FromUtf8(finding.controlNumber);
        // The same set comes up again when both guidelines find the problem, and listing it twice
        // would make Line speak of both invoice sets.
        if (!set.isEmpty() && !listed.sets.contains(set))
            listed.sets << set;
        (partner ? listed.partner : listed.standard) = true;
    }
    return problems;
}

// Ties findings from elsewhere to the form's fields without writing a file. It builds one set from
// the fields just to fill the maps that ProblemsOf reads. Findings are matched to fields by path
// and position, so the set number used here need not be theirs. A field that cannot be converted
// throws, and the caller has to handle it.
GenerateCommand::PlacedFindings GenerateCommand::PlaceFindings(const std::vector<edi::Finding>& findings)
{
    PlacedFindings placed;
    try {
        const edi::ShippedGuideline shipped = edi::FindShippedGuideline(LocalPath(programFolder_));
        LoadShippedStandard(shipped.path);
        UseInvoiceDelimiters(*objDocument);
        // The set as Generate builds it, for the places its fields feed; no
        // envelope values are needed, since the places lie in the set.
        objInterchange = objDocument->CreateInterchange("X", "004010");
        objGroup = objInterchange.CreateGroup("004010");
        AddInvoiceSet("0001");

        std::vector<std::pair<edi::Finding, bool>> given;
        for (const edi::Finding& finding : findings)
            given.emplace_back(finding, false);
        // Has to happen before the release at the end, which empties the maps. The lines and marks
        // made from the problems are copies and outlast it.
        const std::vector<FileProblem> problems = ProblemsOf(given);
        placed.marks = MarksOf(problems);
        for (const FileProblem& problem : problems)
            (problem.field ? placed.marked : placed.unfed) << problem.Line(false);
    } catch (...) {
        // Other exits release the state as well, and a half-built document left behind would keep
        // its maps filled for the next use. The exception then goes on unchanged, as this method
        // shows no message of its own.
        ReleaseGenerationContext();
        throw;
    }
    ReleaseGenerationContext();
    return placed;
}

// Gives one mark for each field, with its problems on separate lines in the order they were
// listed. Problems without a field are passed over; they appear in the details alone.
std::vector<FieldMark> GenerateCommand::MarksOf(const std::vector<FileProblem>& problems) const
{
    std::map<FieldRef, QStringList> byField;
    for (const FileProblem& problem : problems)
        if (problem.field)
            byField[*problem.field] << problem.Line(!form_.PartnerGuidelines().empty());
    std::vector<FieldMark> marks;
    for (const auto& [field, lines] : byField)
        marks.push_back({field, lines.join(QLatin1Char('\n'))});
    return marks;
}

// The check must not be an empty function: calling one throws std::bad_function_call, which
// Generate would report as a file that could not be checked, and a partner's press as a file that
// could not be built.
void GenerateCommand::SetFileCheck(FileCheck check)
{
    fileCheck_ = std::move(check);
}

void GenerateCommand::SetClock(Clock clock)
{
    clock_ = std::move(clock);
}

// Drops what belongs to one press. written_ is left out on purpose, because ConfirmReplace needs
// it on the next press to know which invoice the file holds.
void GenerateCommand::ReleaseGenerationContext()
{
    objDocument.reset();
    objStandard = {};
    objInterchange = {};
    objGroup = {};
    objTransactionSet = {};
    objSegment = {};
    segmentPath_ = {};
    elementFields_.clear();
    emptySegments_.clear();
    fixedValues_.clear();
    lineItemRows_.clear();
}

// True lets the press go on. The clerk is asked only when this run wrote the file, it still stands
// as written, and the form now holds a different order. A file from an earlier run of the program
// is replaced without a question, since written_ knows nothing of it.
bool GenerateCommand::ConfirmReplace()
{
    // The same order again, by where it came from and by its PO number, is a
    // corrected invoice for it.
    const QString poNumber = form_.FieldText({kPONumberField});
    if (!written_ || (written_->source == form_.InvoiceSource() && written_->poNumber == poNumber))
        return true;
    // A file that is gone, or that another program has written since, is not
    // the invoice this run would lose.
    const QFileInfo file(written_->path);
    // An unchanged modification time is taken as the sign that the file is still the one this run
    // wrote.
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
    return form_.AskMessage(tr("%1 holds the invoice for %2, written at %3.\n\nReplace it with the invoice for %4?")
                                .arg(QString::fromLatin1(kOutputFile), order(written_->poNumber, written_->source),
                                     written_->modified.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")),
                                     order(poNumber, form_.InvoiceSource())),
                            tr("Replace"));
}

namespace {

QString UsageInWords(QChar usage)
{
    return usage == QLatin1Char('P') ? GenerateCommand::tr("production") : GenerateCommand::tr("test");
}

} // namespace

// Collects what the sent log keeps of an invoice: the few values it is known by and the text of
// every field. A total that cannot be converted leaves tds01 empty and raises no error here.
partner::InvoiceFacts GenerateCommand::FactsOf(const QDateTime& pressedAt) const
{
    partner::InvoiceFacts facts;
    facts.pressedAt = pressedAt;
    facts.big02 = form_.FieldText({"txtInvoiceNo"});
    facts.big04 = form_.FieldText({kPONumberField});
    const FieldRef total{"txtTotal"};
    const ConvertedText cents = ConvertFieldText(ValueSource::Cents, form_.FieldName(total), form_.FieldText(total));
    facts.tds01 = cents.value ? FromUtf8(*cents.value) : QString();
    // Every field, not only those the map sends: the quantities, a line's
    // catalogue number and the like are what loads the invoice back whole.
    for (const FieldRef& field : form_.AllFields()) {
        // Lines are told apart by the row, counted from 0 as in the grid: txtUnit in the third row
        // becomes "txtUnit(2)". Fields outside the grid have row -1 and keep their bare name.
        QString name = FromUtf8(std::string(field.name));
        if (field.row >= 0)
            name += QStringLiteral("(%1)").arg(field.row);
        const FieldOrigin* origin = form_.OriginOf(field);
        facts.fields.push_back({name, form_.FieldText(field), origin ? OriginText(*origin) : QString()});
    }
    return facts;
}

// The order of steps carries the guarantees: build with a provisional number, check, ask about an
// invoice already sent, reserve the real numbers, put them in, write the file, then record it as
// written. A number is thus taken only for an invoice that passed, and the log has its reservation
// before any file appears.
std::optional<bool> GenerateCommand::GenerateForPartner(const partner::PartnerProfile& profile)
{
    QString writtenPath; // the file is in place, so no message may say otherwise
    try {
        const edi::ShippedGuideline shipped = edi::FindShippedGuideline(LocalPath(programFolder_));
        BusyPointer busy;
        // Read once, so the dates and times in ISA and GS and the log's entry agree even when the
        // press runs across a minute or midnight.
        const QDateTime pressedAt = clock_();

        LoadShippedStandard(shipped.path);
        UseInvoiceDelimiters(*objDocument);
        // Keeps the tilde, the first character of the window's terminator, and lets the profile
        // choose what follows it. This comes before any segment is made and after
        // UseInvoiceDelimiters, which would set the line break again.
        objDocument->SegmentTerminator(std::string(kSegmentTerminator.substr(0, 1))
                                       + partner::LineEndText(profile.lineEnd));

        // The control numbers are the sent log's, taken once the check passed;
        // the check sees the lowest the profile allows in their place.
        const std::uint32_t provisional = std::max<std::uint32_t>(profile.firstControlNumber, 1);
        objInterchange = objDocument->CreateInterchange("X", "004010");
        objSegment = objInterchange.HeaderSegment();
        segmentPath_ = edi::SegmentPath().Add("ISA");
        // ISA13 is padded to nine digits and GS06 is not: a provisional number of 1 goes in as
        // 000000001 here and as 1 in the group header. Both are put again once the log has given
        // the real numbers.
        const std::pair<int, std::string> interchangeHeader[] = {
            {1, "00"},
            {3, "00"},
            {5, profile.senderQualifier.toStdString()},
            {6, profile.senderId.toStdString()},
            {7, profile.receiverQualifier.toStdString()},
            {8, profile.receiverId.toStdString()},
            {9, pressedAt.toString(QStringLiteral("yyMMdd")).toStdString()},
            {10, pressedAt.toString(QStringLiteral("HHmm")).toStdString()},
            {11, "U"},
            {12, "00401"},
            {13, QStringLiteral("%1").arg(provisional, 9, 10, QLatin1Char('0')).toStdString()},
            {14, profile.acknowledgmentRequested ? "1" : "0"},
            {15, QString(profile.usage).toStdString()},
            {16, ">"},
        };
        for (const auto& [position, value] : interchangeHeader)
            PutElement(position, value);

        objGroup = objInterchange.CreateGroup("004010");
        objSegment = objGroup.HeaderSegment();
        segmentPath_ = edi::SegmentPath().Add("GS");
        const std::pair<int, std::string> groupHeader[] = {
            {1, "IN"},
            {2, profile.groupSender.toStdString()},
            {3, profile.groupReceiver.toStdString()},
            {4, pressedAt.toString(QStringLiteral("yyyyMMdd")).toStdString()},
            {5, pressedAt.toString(QStringLiteral("HHmm")).toStdString()},
            {6, std::to_string(provisional)},
            {7, "X"},
            {8, profile.version.toStdString()},
        };
        for (const auto& [position, value] : groupHeader)
            PutElement(position, value);

        // One invoice, one set: a second would bill the buyer twice.
        AddInvoiceSet("0001");

        // Errors block, warnings do not: nothing reaches the outbound folder
        // and no number is taken before this check passed.
        const std::vector<FileProblem> problems = CheckWrittenFile(objDocument->ToX12());
        QStringList lines;
        for (const FileProblem& problem : problems)
            lines << problem.Line(!form_.PartnerGuidelines().empty());
        const auto errors = static_cast<std::size_t>(
            std::ranges::count_if(problems, [](const FileProblem& p) { return p.severity == edi::Severity::Error; }));
        // Problems that are only warnings pass this point; they are marked and listed after the
        // file has been written.
        if (errors > 0) {
            busy.Restore();
            form_.MarkFileProblems(MarksOf(problems));
            // A name that ends in a period ("ACME Retail Corp.") ends the sentence too.
            const QString to
                = profile.name + (profile.name.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
            const QString text
                = errors == 1
                      ? tr("1 problem must be corrected before this invoice can be sent to %1").arg(to)
                      : tr("%1 problems must be corrected before this invoice can be sent to %2").arg(errors).arg(to);
            form_.ShowMessage(MessageKind::Warning, text,
                              tr("Nothing was written and no control number was used. Correct the marked fields "
                                 "(the details name every problem) and press Generate again."),
                              lines.join(QLatin1Char('\n')));
            ReleaseGenerationContext();
            // True as for Generate's file with errors, so the caller can treat both alike, though
            // here no file exists.
            return true;
        }

        // Settled before the log is opened, so that a profile without a usable folder ends the
        // press with no number taken.
        const QString outbound = partner::OutboundFolder(profile);
        if (outbound.isEmpty())
            throw GenerateFailure(tr("Kestrane has no outbound folder for %1: the profile names none and your "
                                     "documents folder is not known.\n\nName an outbound folder in the partner's "
                                     "profile (Ctrl+T, Edit), then press Generate again. Nothing was written.")
                                      .arg(profile.name));

        partner::SentLog log = partner::SentLog::Open();
        const partner::InvoiceFacts facts = FactsOf(pressedAt);
        // A row only reserved was sent when its file is there (a stop between
        // writing and recording); without the file its press wrote nothing.
        const std::optional<partner::SentInterchange> sent = log.FindInvoice(profile, facts.big02);
        const auto fileOf = [&](const partner::SentInterchange& row) {
            // Only the interchange number is filled in, to ask OutboundFileName for the name that
            // the earlier press would have used. It is looked for in the profile's present
            // outbound folder.
            partner::Reservation numbered;
            numbered.isa13 = row.isa13;
            return QDir(outbound).filePath(partner::OutboundFileName(numbered));
        };
        // A row that was only reserved and has no file is passed over, so the clerk is not asked
        // about an invoice that never went out. Declining here returns before Reserve and leaves
        // the numbers as they were.
        if (sent && (sent->written || QFileInfo::exists(fileOf(*sent)))) {
            busy.Restore();
            if (!form_.AskMessage(tr("Invoice %1 was already sent to %2 on %3 in interchange %4. Send it again?")
                                      .arg(facts.big02, profile.name,
                                           sent->pressedAt.toString(QStringLiteral("MM/dd/yyyy")), sent->isa13),
                                  tr("Send again"))) {
                ReleaseGenerationContext();
                return std::nullopt;
            }
        }

        // From here on a number is taken. If writing the file fails, the number stays unused, as
        // the message for OutboundFileError says, and the next press gets another.
        const partner::Reservation reservation = log.Reserve(profile, facts);
        // Building the set left objSegment on one of its segments, so the headers have to be
        // selected again before the real numbers replace the provisional ones.
        objSegment = objInterchange.HeaderSegment();
        segmentPath_ = edi::SegmentPath().Add("ISA");
        PutElement(13, reservation.isa13.toStdString());
        objSegment = objGroup.HeaderSegment();
        segmentPath_ = edi::SegmentPath().Add("GS");
        PutElement(6, reservation.gs06.toStdString());

        // Made anew, because the text that was checked still held the provisional numbers. The
        // same bytes go to the file and to the log, so the record matches what was sent.
        const std::string text = objDocument->ToX12();
        const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
        const QString path = QDir(outbound).filePath(partner::OutboundFileName(reservation));
        WriteNewOutboundFile(path, bytes);
        // Set between writing and recording: if MarkWritten throws, the handlers below know that
        // the file exists and do not tell the clerk to press again.
        writtenPath = path;
        log.MarkWritten(reservation.row, path, bytes);

        busy.Restore();
        form_.MarkFileProblems(MarksOf(problems));
        const QString where
            = tr("The invoice file was written to %1 (interchange %2 for %3, %4).")
                  .arg(QDir::toNativeSeparators(path), reservation.isa13, profile.name, UsageInWords(profile.usage));
        if (problems.empty()) {
            form_.ShowMessage(MessageKind::Information, QStringLiteral("Done"), where, {});
        } else {
            const QString summary = ProblemsSummary(
                problems.size(), static_cast<std::size_t>(std::ranges::count_if(
                                     problems, [](const FileProblem& p) { return p.field.has_value(); })));
            form_.ShowMessage(MessageKind::Warning, QStringLiteral("Done"), summary + QStringLiteral("\n\n") + where,
                              lines.join(QLatin1Char('\n')));
        }
        ReleaseGenerationContext();
        return false;
    } catch (const GenerateFailure& e) {
        ReleaseGenerationContext();
        form_.ShowMessage(MessageKind::Warning, FromUtf8(e.what()), {}, {});
    } catch (const OutboundFileError& e) {
        ReleaseGenerationContext();
        form_.ShowMessage(MessageKind::Warning, FromUtf8(e.what()),
                          tr("The control number taken for it stays unused; the next press takes the next one."), {});
    } catch (const partner::SentLogError& e) {
        ReleaseGenerationContext();
        // The same error type comes from opening, searching or reserving in the log, before there
        // is a file, and from recording afterwards. The advice is opposite in the two cases, so
        // writtenPath decides between them.
        if (!writtenPath.isEmpty())
            form_.ShowMessage(MessageKind::Warning,
                              tr("The invoice file was written to %1, but the sent log could not record it: %2")
                                  .arg(QDir::toNativeSeparators(writtenPath), FromUtf8(e.what())),
                              tr("The file is complete and can be sent. Do not press Generate again for this "
                                 "invoice, or the buyer receives it twice."),
                              {});
        else
            form_.ShowMessage(MessageKind::Warning, tr("No invoice file was written: %1").arg(FromUtf8(e.what())), {},
                              {});
    } catch (const partner::PartnerProfileError& e) {
        ReleaseGenerationContext();
        form_.ShowMessage(MessageKind::Warning,
                          tr("No invoice file was written: the profile of %1 cannot be used.\n\n%2\n\nCorrect it in "
                             "Trading partners (Ctrl+T, Edit), then press Generate again.")
                              .arg(profile.name, FromUtf8(e.what())),
                          {}, {});
    } catch (const std::exception& e) {
        ShowUnfinished(writtenPath.isEmpty()
                           ? QString()
                           : tr("The invoice file was written to %1").arg(QDir::toNativeSeparators(writtenPath)),
                       e);
    }
    return std::nullopt;
}

} // namespace kestrane
