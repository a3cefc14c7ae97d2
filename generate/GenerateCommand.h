// The Generate command: builds one interchange of two 810 invoices from the
// invoice map (generate/InvoiceMap.h) and the texts of the fields it names,
// writes it beside the program and checks what it wrote. It reads the
// window through InvoiceForm alone. With a trading partner chosen it writes
// the partner's envelope and one set into the partner's outbound folder
// instead, numbered from the sent log (partner/SentLog.h).
//
// Every failure ends the command where it happens: the pointer comes back,
// the generation context is released, no file is written (the old file is
// replaced whole or not at all; only a prepared file written in place can be
// left incomplete, and the message then says so) and a message says what
// failed and what to do; the button stays enabled so the clerk can correct
// and press again.
#pragma once

#include "edi/Edi.h"
#include "edi/Finding.h"
#include "edi/SegmentPath.h"
#include "generate/FileCheck.h"
#include "generate/InvoiceForm.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kestrane {

enum class MapPart : std::uint8_t;
struct MapRow;

namespace partner {
struct InvoiceFacts;
struct PartnerProfile;
} // namespace partner

class GenerateCommand {
    Q_DECLARE_TR_FUNCTIONS(GenerateCommand)

public:
    using FileCheck = kestrane::FileCheck;

    // programFolder is where the file is written and the guideline looked
    // for first (then in ../share/kestrane, see edi/ProgramFiles.h).
    GenerateCommand(InvoiceForm& form, QString programFolder);

    GenerateCommand(const GenerateCommand&) = delete;
    GenerateCommand& operator=(const GenerateCommand&) = delete;

    // Runs the command and says how it went in the form's messages. Whether
    // the written file holds errors, which keep Generate enabled; empty when
    // no file was written.
    std::optional<bool> Generate();

    // The invoice content of the set in objTransactionSet, in the order the
    // map gives: the heading, the parties, the terms, each used line, the summary.
    void AddInvoiceContent();
    void AddShipTo();
    void AddBillTo();
    void AddRemitTo();
    void AddLineItem(std::int16_t row);

    // The fields that fed the places of findings made elsewhere (a partner's
    // answer to the invoice as sent, its places found in the bytes sent): the
    // set built from the fields as Generate builds it, nothing written, and
    // each finding taken to its field as the check of a written file does.
    // Findings name set "0001", a partner's one set. The lines of the
    // problems at a field, and of those at a place no field fed. Throws a
    // failure worded for the clerk when the set cannot be built.
    struct PlacedFindings {
        std::vector<FieldMark> marks;
        QStringList marked, unfed;
    };
    PlacedFindings PlaceFindings(const std::vector<edi::Finding>& findings);

    void SetFileCheck(FileCheck check);
    // The clock whose local date and time of the press a partner's envelope
    // carries (ISA09/ISA10, GS04/GS05); the system's unless replaced.
    using Clock = std::function<QDateTime()>;
    void SetClock(Clock clock);
    // The clock's reading now: what the 997 answering an order carries too.
    QDateTime Now() const { return clock_(); }
    // Removes what a Generate killed mid-save left in the places the command
    // writes to: temporary files that no live save holds.
    void RemoveAbandonedSaves() const;

    // Generation context: filled while Generate runs, empty otherwise.
    std::optional<edi::EdiDocument> objDocument;
    edi::EdiStandard objStandard;
    edi::EdiInterchange objInterchange;
    edi::EdiGroup objGroup;
    edi::EdiTransactionSet objTransactionSet;
    edi::EdiSegment objSegment;

private:
    // A new 810 set in objGroup with ST02 controlNumber and the invoice content.
    void AddInvoiceSet(const char* controlNumber);
    // Puts the rows of one part of the invoice map, a line item's from its
    // grid row, leaving out what is not written (generate/InvoiceMap.h).
    void PutMapRows(MapPart part, std::int16_t row = -1);
    void PutMapRow(const MapRow& place, std::int16_t row);
    // Whether the segment of rows is written; loopHead for a party's N1.
    bool WritesSegment(std::span<const MapRow> rows, std::int16_t row, bool loopHead) const;
    static FieldRef FieldOf(const MapRow& place, std::int16_t row);
    // Whether the row is put at all: a partner-only one only with a partner.
    bool Active(const MapRow& place) const;
    // Whether the field holds a value: any text, a blank too.
    bool Holds(FieldRef field) const;
    // The unit every used line has; none when they differ, one is empty or
    // blank, or no line is used.
    std::optional<std::string> LinesUnit() const;
    // objSegment = the set's segment at path. The fields put into it are
    // recorded under its path in the written file: inFile, when it is not path.
    void SelectSegment(const edi::SegmentPath& path, const edi::SegmentPath& inFile = {});
    // Puts a field's text, or a fixed value, at a position of objSegment.
    void PutElement(int position, FieldRef field);
    void PutElement(int position, std::string_view value);
    // Records the value the toolkit put at a position of objSegment itself
    // (ST01 with the set), as PutElement records a fixed value.
    void RecordWritten(int position);
    // Records the trailer's control number (SE02, GE02, IEA02), which the
    // file repeats from its header's position.
    void RecordTrailerControlNumber(const char* header, int position, const char* trailer);
    // Puts a value made from source's text; a finding there names source.
    void PutElement(int position, std::string_view value, FieldRef source);
    // What the check of the written file found against the shipped guideline
    // and the partner's, one entry per problem and place; throws what the
    // check throws.
    struct FileProblem;
    std::vector<FileProblem> CheckWrittenFile(const std::string& written) const;
    // The findings (with: found with the partner's guideline) at their fields
    // or at what the program wrote, one entry per problem and place.
    std::vector<FileProblem> ProblemsOf(const std::vector<std::pair<edi::Finding, bool>>& findings) const;
    // The fields of the problems with their lines, for the form to mark.
    std::vector<FieldMark> MarksOf(const std::vector<FileProblem>& problems) const;
    void ReleaseGenerationContext();
    // After a failure no step caught: releases the context and says what
    // failed, after written ("810OUTPUT.x12 was written") when the file was
    // already in place, or that no file was written.
    void ShowUnfinished(const QString& written, const std::exception& failure);
    // Loads the shipped guideline into objDocument; a failure worded for the clerk.
    void LoadShippedStandard(const std::filesystem::path& path);
    // Generate with a partner: its envelope and one set, checked before
    // anything is written; the control number taken from the sent log only
    // then, the file placed as <Outbound>/810-<ISA13>.x12 beside no other
    // and recorded. Returns as Generate.
    std::optional<bool> GenerateForPartner(const partner::PartnerProfile& profile);
    // The fields of the invoice as the sent log keeps them.
    partner::InvoiceFacts FactsOf(const QDateTime& pressedAt) const;
    // True when Generate may write: nothing this run wrote for another
    // purchase order is in the way, or the clerk answers Replace.
    bool ConfirmReplace();
    // Saves the document beside the program (atomically, or into a prepared
    // file in place when the folder takes no new file) or, for an installed
    // copy or when neither works, into the clerk's documents. Gives the path
    // written; throws a failure worded for the clerk.
    QString SaveOutput(const QString& programOutput, bool installedCopy);

    InvoiceForm& form_;
    QString programFolder_;
    FileCheck fileCheck_;
    Clock clock_;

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

    // The field that fed each element, by its place in the written file
    // ("IT1(7)\\IT1", 2), so a finding of the check after saving can name
    // what the clerk typed.
    edi::SegmentPath segmentPath_;
    int lineItemsWritten_ = 0;
    int partyLoopsWritten_ = 0; // the N1 loops written so far, which number the next
    // Of each segment the map repeats outside the loops ("REF", "REF(2)"):
    // how many were written, which number the next.
    std::map<std::string, std::uint32_t> repeatsWritten_;
    std::map<std::pair<edi::SegmentPath, int>, FieldRef> elementFields_;
    // The segments written without data (a used line's with all its fields
    // empty), with the first field that feeds each, which a finding there marks.
    std::map<edi::SegmentPath, FieldRef> emptySegments_;
    bool segmentHasData_ = false;
    // The values the program put at the other places, by the control number
    // of their set ("" in the envelope), place and position, and the grid row
    // of each IT1 loop written, so a finding there can say what was written.
    std::string setControlNumber_;
    std::map<std::tuple<std::string, edi::SegmentPath, int>, std::string> fixedValues_;
    std::vector<std::int16_t> lineItemRows_;
};

} // namespace kestrane
