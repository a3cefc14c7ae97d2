// What the Generate command needs of the invoice window and gives back to it:
// the texts and spoken names of the fields the invoice map names, where the
// invoice comes from, marks at the fields a partner may reject, and the
// window's messages. The window implements it, so generate/ never sees the
// window itself.
#pragma once

#include <QString>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace edi {
class Guideline;
}

namespace kestrane::partner {
struct PartnerProfile;
}

namespace kestrane {

// A field as the invoice map names it: its objectName, with its grid row (0
// to 7) for a box of a grid column and -1 for any other.
struct FieldRef {
    std::string_view name;
    std::int16_t row = -1;

    friend bool operator==(const FieldRef&, const FieldRef&) = default;
    friend auto operator<=>(const FieldRef&, const FieldRef&) = default;
};

// Where the invoice on the window comes from: an order of a file, told apart
// from others by the file's identity and the order's place in it, since two
// orders may both lack a PO number. None for the invoice typed by hand, which
// is an order of its own.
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

// Where a field's text came from, kept while the field holds that text
// unchanged: the qualifier the order gave the id (N103, PO1's), the order's
// line number (PO101). Empty parts are not known.
struct FieldOrigin {
    std::string qualifier;
    std::string lineNumber;
};

// A field's origin in the sent log's words, "qualifier 9, PO101 3"; empty
// when nothing is known of it (typed by the clerk).
QString OriginText(const FieldOrigin& origin);
// Reads OriginText's words back; an empty origin for an empty text or words
// it does not know.
FieldOrigin ReadOriginText(const QString& text);

// What a partner may reject at one field, a line each.
struct FieldMark {
    FieldRef field;
    QString problems;
};

enum class MessageKind { Information, Warning };

class InvoiceForm {
public:
    // The field's text, and its name as the window speaks of it ("Bill-to
    // name", "Shipped, line 8").
    virtual QString FieldText(FieldRef field) const = 0;
    virtual QString FieldName(FieldRef field) const = 0;
    // Where the field's text came from; null when the clerk typed it or has
    // changed it since.
    virtual const FieldOrigin* OriginOf(FieldRef field) const = 0;
    // The rows of the line-item grid.
    virtual std::int16_t GridRows() const = 0;
    // Every text box of the invoice, the grid's row by row: what the sent log
    // keeps, so that a sent invoice can be loaded back whole.
    virtual std::vector<FieldRef> AllFields() const = 0;
    virtual const std::optional<OrderSource>& InvoiceSource() const = 0;
    // The partners' guidelines the written file is checked against beside the
    // shipped one, each once: the chosen partner's, then the command line's.
    // Empty when there is none.
    virtual std::vector<const edi::Guideline*> PartnerGuidelines() const = 0;
    // The trading partner the invoice is sent to; null for the sample envelope.
    virtual const partner::PartnerProfile* ChosenPartner() const = 0;
    // Marks the fields, in the order given, and moves the focus to the first of them.
    virtual void MarkFileProblems(const std::vector<FieldMark>& marks) = 0;
    // The one place that shows a modal message captioned with the program's title.
    virtual void ShowMessage(MessageKind kind, const QString& text, const QString& informative, const QString& details)
        = 0;
    // The same for a question; true when the clerk presses accept, false on Cancel.
    virtual bool AskMessage(const QString& question, const QString& accept) = 0;

protected:
    ~InvoiceForm() = default;
};

} // namespace kestrane
