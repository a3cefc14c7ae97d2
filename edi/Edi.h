// The X12 object model: one interchange held as objects, written as X12.
//
// An EdiDocument loads a guideline (LoadStandard), takes its delimiters,
// creates one interchange (ISA/IEA), which creates groups (GS/GE), which
// create transaction sets (ST/SE), whose segments are reached by path with
// SegmentAt ("BIG", "N1(2)\N3", "IT1(3)\PID\PID"). Element values are put by
// position or by element reference number. SaveAs writes the whole tree in
// guideline order, with trailers, counts and control numbers computed then.
//
// Ownership: the document owns the tree. Every handle below is a small value
// that shares ownership of the document, so handles stay valid and can be
// dropped in any order, the document's first. A default-constructed handle
// is empty; using it throws EdiError.
#pragma once

#include "EdiError.h"
#include "Guideline.h"

#include <memory>
#include <string>
#include <string_view>

namespace edi {

namespace detail {
struct DocumentData;
struct InterchangeData;
struct GroupData;
struct SetData;
struct SegmentData;
} // namespace detail

class EdiSegment {
public:
    EdiSegment() = default;

    // Segment id ("BIG").
    std::string Id() const;
    // Puts value at a 1-based position. Throws when the position is beyond
    // the guideline's element count for this segment, or when value holds a
    // delimiter character of the document.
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
    explicit EdiSegment(std::shared_ptr<detail::SegmentData> data);
    std::shared_ptr<detail::SegmentData> d_;
};

class EdiTransactionSet {
public:
    EdiTransactionSet() = default;

    // The ST segment.
    EdiSegment HeaderSegment() const;
    // Gets or creates the segment at path. Throws when the path is malformed
    // or names a loop or segment that the guideline's set has not at that place,
    // or an occurrence beyond the guideline's maximum.
    EdiSegment SegmentAt(std::string_view path);

private:
    friend class EdiGroup;
    explicit EdiTransactionSet(std::shared_ptr<detail::SetData> data);
    std::shared_ptr<detail::SetData> d_;
};

class EdiGroup {
public:
    EdiGroup() = default;

    // The GS segment.
    EdiSegment HeaderSegment() const;
    // Creates a transaction set with ST01 = id. Throws when the loaded
    // guideline defines no such set.
    EdiTransactionSet CreateTransactionSet(std::string_view id);

private:
    friend class EdiInterchange;
    explicit EdiGroup(std::shared_ptr<detail::GroupData> data);
    std::shared_ptr<detail::GroupData> d_;
};

class EdiInterchange {
public:
    EdiInterchange() = default;

    // The ISA segment.
    EdiSegment HeaderSegment() const;
    // Creates a functional group for the given version ("004010").
    EdiGroup CreateGroup(std::string_view version);

private:
    friend class EdiDocument;
    explicit EdiInterchange(std::shared_ptr<detail::InterchangeData> data);
    std::shared_ptr<detail::InterchangeData> d_;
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
    // Throws when the file is missing, unreadable or malformed.
    EdiStandard LoadStandard(const std::string& path, int option = 0);

    // Delimiters. The terminator may be followed by CR LF or LF ("~\r\n").
    // Throws when a separator is not one character, or when two coincide.
    void SegmentTerminator(std::string_view value);
    void ElementSeparator(std::string_view value);
    void CompositeSeparator(std::string_view value);
    std::string SegmentTerminator() const;
    std::string ElementSeparator() const;
    std::string CompositeSeparator() const;

    // Creates the document's interchange for agency ("X") and version
    // ("004010"). Throws when no guideline is loaded or one already exists.
    EdiInterchange CreateInterchange(std::string_view agency, std::string_view version);

    // The whole interchange as X12 text. Throws when there is no interchange
    // or a fixed-width ISA value does not fit.
    std::string ToX12() const;
    // Writes ToX12() to path atomically: an existing file is replaced whole
    // or left as it was. Throws naming the path and the system's reason.
    void SaveAs(const std::string& path) const;

private:
    std::shared_ptr<detail::DocumentData> d_;
};

} // namespace edi
