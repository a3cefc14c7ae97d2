// The field checks: each field that feeds an element of the invoice is
// checked, as it changes, against the rules of that element's place in the
// shipped guideline and in a partner's, by the same element check as the
// file check after Generate (edi/ElementCheck.h). A field with a problem is
// marked (form/FieldMarker.h); the marker goes when the text is right.
//
// A grid field feeds its elements only while its row is used, so it is
// checked only then; a change of a catalogue number checks its whole row. A
// field that reaches its element through a conversion is checked by what
// reaches the file: the shipped date as BIG01, the invoice total in cents as
// TDS01.
//
// The feeds of every field are the invoice map's (generate/InvoiceMap.h);
// their rules are compiled once from each guideline when the window opens or
// a partner's is added. The window gives its text boxes by the map's names.
#pragma once

#include "edi/CompiledRules.h"
#include "edi/Edi.h"
#include "generate/InvoiceMap.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

class QLineEdit;
class QObject;

namespace edi {
class Guideline;
}

namespace kestrane {

class FieldChecks {
    Q_DECLARE_TR_FUNCTIONS(FieldChecks)

public:
    // The transaction set whose rules the fields are checked by.
    static constexpr std::string_view kCheckedSet = "810";

    // The text box a map row names: a grid column's on row (0 to gridRows -
    // 1), any other field's with row -1.
    using BoxOf = std::function<QLineEdit*(std::string_view name, std::int16_t row)>;

    FieldChecks(BoxOf boxOf, std::int16_t gridRows);

    // Compiles the checks from the shipped guideline (null when it could not
    // be read) and the partners' (none or more); a field is checked against
    // those there are.
    void Compile(const edi::Guideline* shipped, std::span<const edi::Guideline* const> partners);
    // Checks a field as it changes, and a row's fields as its catalogue
    // number does; the connections live as long as context.
    void Connect(QObject* context);
    void CheckAll();
    void CheckField(QLineEdit* box);
    void CheckRow(std::int16_t row);

private:
    struct Rule {
        edi::ElementRule element; // named after the field, so its findings speak of the field
        bool partner = false;     // from a partner's guideline
    };
    struct Check {
        std::vector<Rule> rules; // one per element fed and guideline
        // How the field's text becomes its element's value (generate/FieldConversion.h).
        ValueSource source = ValueSource::Field;
        // A grid field's row's catalogue number, which says whether the row is
        // used; null outside the grid.
        const QLineEdit* lineUsed = nullptr;
    };

    // What is wrong with box's text for the elements it feeds, in the
    // clerk's words, one sentence a line; empty when nothing is.
    QString Problem(const QLineEdit* box, const Check& check) const;
    // Calls visit(place, box, row) for every box that a row of the map with
    // a field names, a grid column's on every row.
    void ForEachFedBox(const std::function<void(const MapRow&, QLineEdit*, std::int16_t)>& visit) const;

    BoxOf boxOf_;
    std::int16_t gridRows_;
    std::unordered_map<QLineEdit*, Check> byField_;
    // Carries the delimiters Generate sets, to say which one a text holds.
    edi::EdiDocument delimiters_;
};

} // namespace kestrane
