// The X12 object model: one interchange held as objects, written as X12.
//
// An EdiDocument loads a guideline (LoadStandard), takes its delimiters,
// creates one interchange (ISA/IEA), which creates groups (GS/GE), which
// create transaction sets (ST/SE), whose segments are reached by path with
// SegmentAt ("BIG", "N1(2)\N3", "IT1(3)\PID\PID"). Element values are put by
// position or by element reference number. SaveAs writes the whole tree in
// guideline order, with trailers, counts and control numbers computed then.
//
// Ownership: the document owns the tree and every value put into it. Every
// handle below (EdiDocument included) is a small value that shares ownership
// of the whole document, so a handle stays valid as long as it lives, and
// handles can be copied and dropped in any order, the document's first. A
// default-constructed handle is empty; using it throws EdiError. A document
// and its handles belong to one thread at a time.
#pragma once

#include "EdiError.h"
#include "Guideline.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace edi {

// What a delimiter character does in the written file.
enum class Delimiter : std::uint8_t { None, Element, Composite, Terminator, CarriageReturn, LineFeed };

// A delimiter character found in a value, and what it does.
struct HeldDelimiter {
    char character = 0;
    Delimiter role = Delimiter::None;
};

namespace detail {
struct DocumentData;
struct InterchangeData;
struct GroupData;
struct SetData;
struct Node;
} // namespace detail

class EdiSegment {
public:
    EdiSegment() = default;

    // Segment id ("BIG"). Throws when the handle is empty.
    std::string Id() const;
    // Puts value at a 1-based position, replacing what was there. Throws when
    // the position is below 1 or beyond the guideline's element count for this
    // segment, or when value holds a delimiter character of the document
    // (ISA16 takes only the composite separator itself).
    void DataElementValue(int position, std::string_view value);
    // Puts value at the position of the element with this reference number
    // ("329" is ST02). Throws when the segment has no such element.
    void DataElementValue(std::string_view referenceNumber, std::string_view value);
    // The value at a 1-based position; empty when unset. Throws on a bad position.
    std::string DataElementValue(int position) const;

private:
    friend class EdiInterchange;
    friend class EdiGroup;
    friend class EdiTransactionSet;
    EdiSegment(std::shared_ptr<detail::DocumentData> doc, detail::Node* node);
    detail::Node& Checked() const;
    std::shared_ptr<detail::DocumentData> doc_;
    detail::Node* node_ = nullptr;
};

class EdiTransactionSet {
public:
    EdiTransactionSet() = default;

    // The ST segment.
    EdiSegment HeaderSegment() const;
    // Gets the segment at path, creating it (and the loop occurrences on the
    // way) when missing. Path: loop components, each a loop id with an
    // optional occurrence from 1 ("N1(2)"), joined by "\" and ending in the
    // segment's id, which may carry an occurrence too ("N1(2)\N3", "BIG").
    // Throws when the path is malformed, names a loop or segment that the
    // guideline's set has not at that place, or an occurrence beyond the
    // guideline's maximum use or repeat; "SE" is written, never put.
    EdiSegment SegmentAt(std::string_view path);
    // SegmentAt(path), put into segment, which is returned. When segment
    // already refers to this document nothing changes hands but the place,
    // which spares a build that reaches one segment after another through
    // one handle the sharing of ownership each time. Throws like
    // SegmentAt(path), leaving segment as it was.
    EdiSegment& SegmentAt(std::string_view path, EdiSegment& segment);

private:
    friend class EdiGroup;
    EdiTransactionSet(std::shared_ptr<detail::DocumentData> doc, detail::SetData* set);
    detail::SetData& Checked() const;
    std::shared_ptr<detail::DocumentData> doc_;
    detail::SetData* set_ = nullptr;
};

class EdiGroup {
public:
    EdiGroup() = default;

    // The GS segment.
    EdiSegment HeaderSegment() const;
    // Creates a transaction set after the group's others, with ST01 = id.
    // Throws when the loaded guideline defines no such set.
    EdiTransactionSet CreateTransactionSet(std::string_view id);

private:
    friend class EdiInterchange;
    EdiGroup(std::shared_ptr<detail::DocumentData> doc, detail::GroupData* group);
    detail::GroupData& Checked() const;
    std::shared_ptr<detail::DocumentData> doc_;
    detail::GroupData* group_ = nullptr;
};

class EdiInterchange {
public:
    EdiInterchange() = default;

    // The ISA segment.
    EdiSegment HeaderSegment() const;
    // Creates a functional group after the others, with GS07 = the
    // interchange's agency and GS08 = version ("004010"). Throws when the
    // version is not the guideline's.
    EdiGroup CreateGroup(std::string_view version);

private:
    friend class EdiDocument;
    EdiInterchange(std::shared_ptr<detail::DocumentData> doc, detail::InterchangeData* interchange);
    detail::InterchangeData& Checked() const;
    std::shared_ptr<detail::DocumentData> doc_;
    detail::InterchangeData* interchange_ = nullptr;
};

class EdiStandard {
public:
    EdiStandard() = default;

    // The loaded guideline; throws when the handle is empty.
    const Guideline& Model() const;

private:
    friend class EdiDocument;
    explicit EdiStandard(std::shared_ptr<const Guideline> guideline);
    std::shared_ptr<const Guideline> g_;
};

class EdiDocument {
public:
    // A new, empty document with delimiters "~", "*" and ">".
    EdiDocument();

    // Loads the SEF guideline at path; option is reserved and must be 0.
    // Throws when the option is not 0, the file is missing, unreadable or
    // malformed, or an interchange already uses the current guideline.
    EdiStandard LoadStandard(const std::string& path, int option = 0);
    // Uses a guideline read before, so that many documents can share one
    // reading of it. Throws like LoadStandard when an interchange exists.
    EdiStandard UseStandard(std::shared_ptr<const Guideline> guideline);

    // Delimiters. The terminator is one character, optionally followed by
    // CR LF or LF ("~\r\n"); each separator is one character. Throws when a
    // value has another form, is a letter, digit or space, or coincides with
    // another delimiter.
    void SegmentTerminator(std::string_view value);
    void ElementSeparator(std::string_view value);
    void CompositeSeparator(std::string_view value);
    std::string SegmentTerminator() const;
    std::string ElementSeparator() const;
    std::string CompositeSeparator() const;
    // The first character of value that is one of the delimiters, with its
    // role; nothing when value holds none, so it can be put as it is.
    std::optional<HeldDelimiter> FindDelimiter(std::string_view value) const;

    // Creates the document's interchange for agency ("X") and version
    // ("004010"), with ISA12 taken from the version ("00401"). Throws when no
    // guideline is loaded, the guideline is for another agency or version,
    // or the interchange already exists.
    EdiInterchange CreateInterchange(std::string_view agency, std::string_view version);

    // The whole interchange as X12 text, in guideline order, with SE, GE and
    // IEA and their counts and control numbers. Throws when there is no
    // interchange, a fixed-width ISA value does not fit, a value holds a
    // delimiter, or a loop lacks its first segment.
    std::string ToX12() const;
    // Writes ToX12() to path atomically: an existing file is replaced whole
    // or left as it was. A symbolic link at path stays and the file it leads
    // to is replaced (or created), keeping that file's permissions without
    // setuid, setgid or sticky bits. Throws naming the path and the reason
    // when the target is no regular file, the link loops or the system refuses.
    void SaveAs(const std::string& path) const;
    // SaveAs, but returns false, having changed nothing, when the target's
    // folder takes no new file (its permissions or a read-only file system
    // refuse the temporary file). Throws every other failure like SaveAs.
    bool TrySaveAs(const std::string& path) const;
    // For a folder that takes no new file but holds a file prepared to be
    // written: rewrites that file (through its links) in place, keeping its
    // owner and permissions. The room is reserved before the old contents are
    // cut. Returns false, having changed nothing, when there is no such file
    // or it cannot be opened for writing. Throws naming the path: with "the
    // file is unchanged" when it fails before the old contents are touched,
    // and "the file is incomplete" when it fails after.
    bool TrySaveInPlace(const std::string& path) const;
    // Removes the temporary files (".810OUTPUT.x12.tmp-PID-N") that saves at
    // path left beside the file it leads to when their program was killed;
    // a live save's file is locked and stays. Every save does this first; a
    // program calls it at start-up too. Never throws: what cannot be removed
    // stays.
    static void RemoveAbandonedSaves(const std::string& path);

private:
    std::shared_ptr<detail::DocumentData> d_;
};

} // namespace edi
