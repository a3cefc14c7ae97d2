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
// Private to the window: the feeds of every field are the invoice map's
// (generate/InvoiceMap.h), their rules compiled once from each guideline
// when the window opens or a partner's is added.
#pragma once

#include "form/frmKestrane.h"

#include "edi/CompiledRules.h"
#include "generate/InvoiceMap.h"

#include <QString>

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace kestrane {

struct frmKestrane::FieldChecks {
    struct Rule {
        edi::ElementRule element; // named after the field, so its findings speak of the field
        bool partner = false;     // from the partner's guideline
    };
    struct Check {
        std::vector<Rule> rules; // one per element fed and guideline
        // How the field's text becomes its element's value (generate/FieldConversion.h).
        ValueSource source = ValueSource::Field;
        std::int16_t row = -1; // the grid row, -1 outside the grid
    };
    std::unordered_map<QLineEdit*, Check> byField;
    // Carries the delimiters Generate sets, to say which one a text holds.
    edi::EdiDocument delimiters;

    // What is wrong with box's text for the elements it feeds, in the
    // clerk's words, one sentence a line; empty when nothing is.
    QString Problem(const QLineEdit* box, const Check& check) const;
};

} // namespace kestrane
